#include "platform/PngPages.h"

#include "platform/FileLayer.h"
#include "platform/ImageReaders.h"

#include <QImage>
#include <QString>

#include <tiffio.h>

#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

int QuietTiff(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The resolution the file itself states, in dots per inch, or 300 when it states none. The picture
// reader cannot tell a stated resolution from its own default of 96 dpi, so the chunks before the
// image data are looked at here: only a pHYs chunk in pixels per metre gives a resolution.
double PngResolution(const std::string& path)
{
    constexpr double unstated = 300.0;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return unstated;
    double dpi = unstated;
    char type[4];
    // After the signature, each chunk: its length, its type, the data and a check sum.
    for (bool more = std::fseek(in, 8, SEEK_SET) == 0; more;) {
        const uint32_t length = uint32_t(File_ReadBE32Raw(in));
        if (File_ReadBytes(in, type, 4) != 0 || std::feof(in))
            break;
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0)
            break;   // the resolution, when there is one, comes before the image data
        if (std::memcmp(type, "pHYs", 4) == 0) {
            const uint32_t perMetre = uint32_t(File_ReadBE32Raw(in));
            File_ReadBE32Raw(in);   // the vertical figure: pages have square pixels
            const int unit = File_ReadByte(in);   // 0 gives only the pixels' aspect
            if (length == 9 && unit == 1 && !std::feof(in)) {
                const double stated = perMetre * 0.0254;
                if (stated >= 10 && stated <= 10000)
                    dpi = std::round(stated);
            }
            break;
        }
        // Skip the data and its check sum; past the file's end the next read ends the search.
        more = length <= 0x7fffffffu && std::fseek(in, long(length) + 4, SEEK_CUR) == 0;
    }
    std::fclose(in);
    return dpi;
}

bool WriteGreyTiff(const std::string& path, const QImage& grey, double dpi)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, QuietTiff, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, QuietTiff, nullptr);
    TIFF* tiff = TIFFOpenExt(path.c_str(), "w", options);
    TIFFOpenOptionsFree(options);
    if (!tiff)
        return false;
    const uint32_t width = uint32_t(grey.width()), height = uint32_t(grey.height());
    bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height) &&
              TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) &&
              TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
              TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              // The file lives only until the page is read: packing it would cost more than the page's read.
              TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
              TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0)) &&
              TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
              TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(dpi)) && TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(dpi));
    std::vector<uint8_t> row(width);
    for (uint32_t y = 0; ok && y < height; ++y) {
        const uint8_t* line = grey.constScanLine(int(y));
        row.assign(line, line + width);
        ok = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
    }
    TIFFClose(tiff);   // writes the directory; a failure there leaves a file the readers refuse
    return ok;
}

// qGray of each pixel of a row, (11 red + 16 green + 5 blue) / 32, sixteen pixels at a time where
// the processor has 16-byte registers.
void GreyOfRow(const QRgb* in, uint8_t* out, int width)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i byte = _mm_set1_epi32(0xff);
    auto four = [&](const QRgb* p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i r = _mm_and_si128(_mm_srli_epi32(v, 16), byte), g = _mm_and_si128(_mm_srli_epi32(v, 8), byte),
                      b = _mm_and_si128(v, byte);
        // 11 r + 16 g + 5 b, each product below 2^13: shifts and adds within the 32-bit lanes.
        const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(r, 3), _mm_slli_epi32(r, 1)), r),
                                          _mm_add_epi32(_mm_slli_epi32(g, 4), _mm_add_epi32(_mm_slli_epi32(b, 2), b)));
        return _mm_srli_epi32(sum, 5);
    };
    for (; x + 16 <= width; x += 16) {
        const __m128i low = _mm_packs_epi32(four(in + x), four(in + x + 4));
        const __m128i high = _mm_packs_epi32(four(in + x + 8), four(in + x + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
    }
#endif
    for (; x < width; ++x)
        out[x] = uint8_t(qGray(in[x]));
}

}  // namespace

bool ConvertPngToGreyTiff(const std::string& pngPath, const std::string& tiffPath, std::string& problem)
{
    std::remove(tiffPath.c_str());
    QImage picture;
    if (!picture.load(QString::fromUtf8(pngPath.c_str()), "PNG")) {
        problem = "not a PNG picture that can be read";
        return false;
    }
    if (!imageSizeAcceptable(picture.width(), picture.height())) {
        problem = "the image is too large";
        return false;
    }
    QImage grey(picture.width(), picture.height(), QImage::Format_Grayscale8);
    if (grey.isNull()) {
        problem = "not enough memory for the picture";
        return false;
    }
    const int width = picture.width(), height = picture.height();
    if (picture.format() == QImage::Format_Grayscale8) {
        // A grey picture is opaque and its grey is its value: its rows are the page's.
        for (int y = 0; y < height; ++y)
            std::memcpy(grey.scanLine(y), picture.constScanLine(y), size_t(width));
    } else if (picture.format() == QImage::Format_RGB32) {
        // An opaque colour picture (how a PNG without transparency is read): each pixel's grey.
        for (int y = 0; y < height; ++y)
            GreyOfRow(reinterpret_cast<const QRgb*>(picture.constScanLine(y)), grey.scanLine(y), width);
    } else {
        // Each pixel's grey laid over white paper by its opacity.
        const QImage colour = picture.convertToFormat(QImage::Format_ARGB32);
        if (colour.isNull()) {
            problem = "not enough memory for the picture";
            return false;
        }
        for (int y = 0; y < height; ++y) {
            const QRgb* in = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
            uint8_t* out = grey.scanLine(y);
            for (int x = 0; x < width; ++x) {
                const int alpha = qAlpha(in[x]);
                // Opaque, the blend gives the grey itself; most pages have no other pixel.
                out[x] = alpha == 255 ? uint8_t(qGray(in[x]))
                                      : uint8_t((qGray(in[x]) * alpha + 255 * (255 - alpha) + 127) / 255);
            }
        }
    }
    if (!WriteGreyTiff(tiffPath, grey, PngResolution(pngPath))) {
        std::remove(tiffPath.c_str());
        problem = "the page could not be written for reading";
        return false;
    }
    return true;
}
