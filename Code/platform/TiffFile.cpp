// TIFF files through libtiff: reading a page into a sprite, probing, writing a sprite.
#include "platform/ImageReaders.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <tiffio.h>

namespace {

// libtiff reads the image through these, so that files and memory take the same road.
struct TiffClient {
    ImageSource* source;
    uint64_t position;
};

tmsize_t clientRead(thandle_t handle, void* buffer, tmsize_t n)
{
    auto* c = static_cast<TiffClient*>(handle);
    if (n <= 0)
        return 0;
    const std::size_t got = c->source->readAt(c->position, buffer, std::size_t(n));
    c->position += got;
    return tmsize_t(got);
}

tmsize_t clientWrite(thandle_t, void*, tmsize_t) { return 0; }

toff_t clientSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* c = static_cast<TiffClient*>(handle);
    switch (whence) {
    case SEEK_SET: c->position = offset; break;
    case SEEK_CUR: c->position += offset; break;
    case SEEK_END: c->position = c->source->size() + offset; break;
    default: break;
    }
    return c->position;
}

int clientClose(thandle_t) { return 0; }
toff_t clientSize(thandle_t handle) { return static_cast<TiffClient*>(handle)->source->size(); }
int clientMap(thandle_t, void**, toff_t*) { return 0; }
void clientUnmap(thandle_t, void*, toff_t) {}

// libtiff's reports go nowhere: a bad file is told to the user by our own message.
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

TIFFOpenOptions* quietOptions()
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options) {
        TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
        // No single buffer beyond what the largest picture we take can need.
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(MaxImagePixels) * 4 + (1 << 20));
    }
    return options;
}

// Opens the source and selects the page; null when either fails.
TIFF* openTiffPage(TiffClient& client, int page)
{
    TIFFOpenOptions* options = quietOptions();
    TIFF* tif = TIFFClientOpenExt("image", "rm", &client, clientRead, clientWrite, clientSeek, clientClose,
                                  clientSize, clientMap, clientUnmap, options);
    TIFFOpenOptionsFree(options);
    if (!tif)
        return nullptr;
    if (page < 0 || !TIFFSetDirectory(tif, tdir_t(page))) {
        TIFFClose(tif);
        return nullptr;
    }
    return tif;
}

// Rows are read in bands of about this many pixels rather than as one raster of the whole page.
constexpr int64_t BandPixels = 1 << 22;

bool needsVerticalFlip(uint16_t orientation)
{
    return orientation == ORIENTATION_BOTLEFT || orientation == ORIENTATION_BOTRIGHT
        || orientation == ORIENTATION_LEFTBOT || orientation == ORIENTATION_RIGHTBOT;
}

// One grey sample per pixel, 1 or 8 bits, stored top-down in strips: the form scanners and our own
// PDF renderings write. Such a page is decoded strip by strip straight into the sprite's rows; any
// other goes through libtiff's RGBA reader.
bool stripsStraightIntoRows(TIFF* tif, uint16_t bitsPerSample)
{
    uint16_t samples = 1, photometric = 0, orientation = ORIENTATION_TOPLEFT, format = SAMPLEFORMAT_UINT;
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        return false;
    return (bitsPerSample == 1 || bitsPerSample == 8) && samples == 1 && !TIFFIsTiled(tif) &&
           orientation == ORIENTATION_TOPLEFT && format == SAMPLEFORMAT_UINT && planar == PLANARCONFIG_CONTIG &&
           (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK);
}

// Decodes the page's strips into the sprite rows as the RGBA road would give them: 1-bit pixels set
// for ink (leftmost in bit 0), 8-bit pixels as their grey with white 255, the rows' padding paper.
// False when a strip does not decode whole; the RGBA road then reads the page as before.
bool readStripsIntoRows(TIFF* tif, uint32_t width, uint32_t height, int bits, uint8_t* image, int64_t row)
{
    uint16_t photometric = 0;
    uint32_t rowsPerStrip = 0;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::max<uint32_t>(1, std::min(rowsPerStrip, height));
    const tmsize_t lineBytes = TIFFScanlineSize(tif);
    const int64_t usedBytes = bits == 1 ? (int64_t(width) + 7) / 8 : int64_t(width);
    if (lineBytes < usedBytes || usedBytes > row)
        return false;
    const uint32_t strips = TIFFNumberOfStrips(tif);
    if (strips < (height + rowsPerStrip - 1) / rowsPerStrip)
        return false;
    // A 1-bit file keeps its leftmost pixel in bit 7 and, read min-is-black, its ink as 0.
    const bool darkIsZero = photometric == PHOTOMETRIC_MINISBLACK;
    // Grey rows stored as the sprite keeps them, without padding: each strip decodes straight into
    // its rows (an A4 page is 8.7 MB that need not pass through the strip buffer).
    if (bits == 8 && darkIsZero && lineBytes == row) {
        for (uint32_t s = 0, y = 0; y < height; ++s, y += rowsPerStrip) {
            const tmsize_t wanted = lineBytes * tmsize_t(std::min(rowsPerStrip, height - y));
            if (TIFFReadEncodedStrip(tif, s, image + std::size_t(y) * std::size_t(row), wanted) != wanted)
                return false;
        }
        return true;
    }
    std::vector<uint8_t> strip(std::size_t(lineBytes) * rowsPerStrip);
    uint8_t bitTable[256];
    for (int b = 0; b < 256; ++b)
        bitTable[b] = uint8_t(reverseBits(uint8_t(darkIsZero ? ~b : b)));
    const uint8_t lastMask = width % 8 ? uint8_t((1u << (width % 8)) - 1) : 0xff;
    for (uint32_t s = 0, y = 0; y < height; ++s, y += rowsPerStrip) {
        const uint32_t rows = std::min(rowsPerStrip, height - y);
        const tmsize_t wanted = lineBytes * tmsize_t(rows);
        if (TIFFReadEncodedStrip(tif, s, strip.data(), wanted) != wanted)
            return false;
        for (uint32_t r = 0; r < rows; ++r) {
            const uint8_t* from = strip.data() + std::size_t(r) * std::size_t(lineBytes);
            uint8_t* to = image + std::size_t(y + r) * std::size_t(row);
            std::memset(to + usedBytes, 0, std::size_t(row - usedBytes));
            if (bits == 1) {
                // Eight bytes a step, each byte's bits mirrored in place, and the rest by the table.
                int64_t i = 0;
                for (; i + 8 <= usedBytes; i += 8) {
                    uint64_t w;
                    std::memcpy(&w, from + i, 8);
                    if (darkIsZero)
                        w = ~w;
                    w = ((w >> 1) & 0x5555555555555555ull) | ((w & 0x5555555555555555ull) << 1);
                    w = ((w >> 2) & 0x3333333333333333ull) | ((w & 0x3333333333333333ull) << 2);
                    w = ((w >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((w & 0x0F0F0F0F0F0F0F0Full) << 4);
                    std::memcpy(to + i, &w, 8);
                }
                for (; i < usedBytes; ++i)
                    to[i] = bitTable[from[i]];
                to[usedBytes - 1] &= lastMask;
            } else if (darkIsZero) {
                std::memcpy(to, from, std::size_t(usedBytes));
            } else {
                for (int64_t i = 0; i < usedBytes; ++i)
                    to[i] = uint8_t(255 - from[i]);
            }
        }
    }
    return true;
}

} // namespace

ErrorBlock* readTiffImage(ImageSource& source, SpriteArea* area, int page, LoadedImage& out)
{
    TiffClient client{&source, 0};
    TIFF* tif = openTiffPage(client, page);
    if (!tif)
        return spriteError("ER_tiffnotread");
    uint32_t width = 0, height = 0;
    uint16_t bitsPerSample = 1;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    if (!imageSizeAcceptable(width, height)) {
        TIFFClose(tif);
        return spriteError(width == 0 || height == 0 ? "ER_tiffnotread" : "ER_imagetoobig");
    }
    // Bilevel pages stay 1 bit deep; every other depth becomes 8-bit grey as it looks, whatever the
    // file's photometric interpretation, so that no page loads as a negative.
    const int bits = bitsPerSample == 1 ? 1 : 8;
    const int64_t row = SpriteRowBytes(bits, width);
    const int64_t imageSize = row * height;
    if (int64_t(area->areaSize) < imageSize + SpriteAreaOverhead) {
        TIFFClose(tif);
        return spriteError("ER_bitmapnomem");
    }

    uint8_t* image = SpriteImage(area);
    // The strips write every row whole, its padding cleared: the page is cleared only for the RGBA road.
    if (stripsStraightIntoRows(tif, bitsPerSample) && readStripsIntoRows(tif, width, height, bits, image, row)) {
        TIFFClose(tif);
        out.width = width;
        out.height = height;
        out.bits = bits;
        return nullptr;
    }
    std::memset(image, 0, std::size_t(imageSize));

    char message[1024];
    TIFFRGBAImage reader;
    if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&reader, tif, 0, message)) {
        TIFFClose(tif);
        return spriteError("ER_tiffnotread");
    }
    reader.req_orientation = ORIENTATION_TOPLEFT;
    // Files stored bottom-up are turned by libtiff over the whole raster only.
    const int64_t band = needsVerticalFlip(reader.orientation)
        ? int64_t(height)
        : std::max<int64_t>(1, std::min<int64_t>(height, BandPixels / width));
    uint32_t* raster = static_cast<uint32_t*>(std::malloc(std::size_t(band) * width * sizeof(uint32_t)));
    if (!raster) {
        TIFFRGBAImageEnd(&reader);
        TIFFClose(tif);
        return spriteError("ER_tiffnomem");
    }
    ErrorBlock* failure = nullptr;
    for (int64_t y = 0; y < int64_t(height) && !failure; y += band) {
        const uint32_t rows = uint32_t(std::min<int64_t>(band, int64_t(height) - y));
        reader.row_offset = int(y);
        reader.col_offset = 0;
        if (!TIFFRGBAImageGet(&reader, raster, width, rows)) {
            failure = spriteError("ER_tiffnotread");
            break;
        }
        for (uint32_t r = 0; r < rows; ++r) {
            const uint32_t* pixels = raster + std::size_t(r) * width;
            uint8_t* line = image + std::size_t(y + r) * std::size_t(row);
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t p = pixels[x];
                const unsigned grey = (TIFFGetR(p) + TIFFGetG(p) + TIFFGetB(p)) / 3;
                if (bits == 8)
                    line[x] = uint8_t(grey);
                else if (grey < 128)
                    line[x / 8] |= uint8_t(1 << (x % 8));
            }
        }
    }
    std::free(raster);
    TIFFRGBAImageEnd(&reader);
    TIFFClose(tif);
    if (failure)
        return failure;
    out.width = width;
    out.height = height;
    out.bits = bits;
    return nullptr;
}

void probeTiffImage(ImageSource& source, int page, bool renderedPdfPage, ImageFileInfo& info)
{
    info = ImageFileInfo{};
    TiffClient client{&source, 0};
    TIFF* tif = openTiffPage(client, page);
    if (!tif)
        return;
    uint32_t width = 0, height = 0;
    uint16_t bitsPerSample = 1, unit = RESUNIT_INCH;
    float xResolution = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    const bool resolutionGiven = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xResolution) == 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFClose(tif);
    info.width = width;
    info.height = height;
    // The depth the loader will give the sprite.
    info.bits = bitsPerSample == 1 ? 1 : 8;
    info.rowBytes = SpriteRowBytes(info.bits, width);
    if (renderedPdfPage)
        info.dpi = CurrentPageResolution;
    else if (unit == RESUNIT_NONE)
        info.dpi = 200;
    else if (!resolutionGiven)
        info.dpi = TiffAssumedResolution;   // what most scanners write; the page input says so
    else if (!(xResolution > 0 && xResolution < 1e6f))
        info.dpi = 0;
    else if (unit == RESUNIT_CENTIMETER)
        info.dpi = int32_t(xResolution * 2.54);
    else
        info.dpi = int32_t(xResolution);
}

namespace {

// libtiff writes through these into the caller's stream.
tmsize_t streamRead(thandle_t handle, void* buffer, tmsize_t n)
{
    return n <= 0 ? 0 : tmsize_t(std::fread(buffer, 1, std::size_t(n), static_cast<std::FILE*>(handle)));
}

tmsize_t streamWrite(thandle_t handle, void* buffer, tmsize_t n)
{
    return n <= 0 ? 0 : tmsize_t(std::fwrite(buffer, 1, std::size_t(n), static_cast<std::FILE*>(handle)));
}

toff_t streamSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* stream = static_cast<std::FILE*>(handle);
    if (fseeko(stream, off_t(offset), whence) != 0)
        return toff_t(-1);
    return toff_t(ftello(stream));
}

toff_t streamSize(thandle_t handle)
{
    auto* stream = static_cast<std::FILE*>(handle);
    const off_t here = ftello(stream);
    fseeko(stream, 0, SEEK_END);
    const off_t end = ftello(stream);
    fseeko(stream, here, SEEK_SET);
    return toff_t(end);
}

} // namespace

ErrorBlock* writeTiffImage(std::FILE* out, const SpriteInfo& info, const uint8_t* rows, float resolution)
{
    const int bits = SpriteModeBits(info.mode);
    TIFFOpenOptions* options = quietOptions();
    TIFF* tif = TIFFClientOpenExt("image", "w", out, streamRead, streamWrite, streamSeek, clientClose,
                                  streamSize, clientMap, clientUnmap, options);
    TIFFOpenOptionsFree(options);
    if (!tif)
        return spriteError("ER_filenotcreated");
    const bool colour = bits >= 24;
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, resolution);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, resolution);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(info.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(info.height));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, bits == 1 ? COMPRESSION_CCITTRLE : COMPRESSION_PACKBITS);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, colour ? 8 : bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, colour ? 3 : 1);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // Bilevel pages are stored with 0 as white, as fax readers expect; grey and colour pages as
    // they look, 0 being black.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 bits == 1 ? PHOTOMETRIC_MINISWHITE : colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, uint32_t(info.width)));

    const int64_t rowBytes = SpriteRowBytes(bits, info.width);
    const int bytesPerPixel = bits / 8;
    std::vector<uint8_t> line(std::size_t(colour ? int64_t(info.width) * 3 : rowBytes) + 4);
    bool written = true;
    for (int32_t y = 0; y < info.height && written; ++y) {
        const uint8_t* from = rows + std::size_t(y) * std::size_t(rowBytes);
        if (bits == 1) {
            for (int64_t x = 0; x < rowBytes; ++x)
                line[x] = reverseBits(from[x]);
        } else if (colour) {
            for (int32_t x = 0; x < info.width; ++x) {
                const uint8_t* p = from + std::size_t(x) * bytesPerPixel;
                line[3 * x] = p[2];
                line[3 * x + 1] = p[1];
                line[3 * x + 2] = p[0];
            }
        } else {
            std::memcpy(line.data(), from, std::size_t(rowBytes));
        }
        written = TIFFWriteScanline(tif, line.data(), uint32_t(y), 0) == 1;
    }
    written = written && TIFFFlush(tif) == 1;
    TIFFClose(tif);
    return written ? nullptr : spriteError("ER_bitmapnotsaved");
}
