#include "platform/PngPages.h"

#include "platform/FileLayer.h"
#include "platform/ImageReaders.h"

#include <QImage>
#include <QString>

#include <png.h>
#include <tiffio.h>
#include <libdeflate.h>
#include <zlib.h>

#include <array>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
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

// The grey rows (width bytes each, rowBytes apart) written as an uncompressed 8-bit grey TIFF.
bool WriteGreyTiff(const std::string& path, const uint8_t* rows, int64_t rowBytes, uint32_t width, uint32_t height,
                   double dpi)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, QuietTiff, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, QuietTiff, nullptr);
    TIFF* tiff = TIFFOpenExt(path.c_str(), "w", options);
    TIFFOpenOptionsFree(options);
    if (!tiff)
        return false;
    bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height) &&
              TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) &&
              TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
              TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              // The file lives only until the page is read: packing it would cost more than the page's read.
              TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
              TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0)) &&
              TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
              TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(dpi)) && TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(dpi));
    // The writer may change the row it is given (it does so for some encodings): each goes over in a copy.
    std::vector<uint8_t> row(width);
    for (uint32_t y = 0; ok && y < height; ++y) {
        const uint8_t* line = rows + rowBytes * int64_t(y);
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

// qGray of each pixel of a row of red, green and blue bytes, which may be read four bytes past its
// end; sixteen pixels at a time where the processor has 16-byte registers.
void GreyOfRgbRow(const uint8_t* in, uint8_t* out, uint32_t width)
{
    uint32_t x = 0;
#if defined(__SSE2__)
    const __m128i pairs = _mm_set1_epi32(0x00ff00ff);
    const __m128i redBlue = _mm_set1_epi32(5 << 16 | 11), green = _mm_set1_epi32(16);
    // Four pixels from the twelve bytes at p, each as the word at its first byte (red, green and blue
    // in its low bytes); the red and blue, and the green, weighed in 16-bit pairs.
    const auto four = [&](const uint8_t* p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i w = _mm_unpacklo_epi64(_mm_unpacklo_epi32(v, _mm_srli_si128(v, 3)),
                                             _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9)));
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(w, pairs), redBlue),
                                          _mm_madd_epi16(_mm_and_si128(_mm_srli_epi32(w, 8), pairs), green));
        return _mm_srli_epi32(sum, 5);
    };
    const __m128i white = _mm_set1_epi8(-1);
    const auto bytes = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    for (; x + 16 <= width; x += 16) {
        const uint8_t* p = in + 3 * size_t(x);
        // Sixteen white pixels, most of a page, are sixteen greys of 255 (11 + 16 + 5 = 32 weighs
        // them back to 255).
        const __m128i all = _mm_and_si128(_mm_and_si128(bytes(p), bytes(p + 16)), bytes(p + 32));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(all, white)) == 0xffff) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), white);
            continue;
        }
        const __m128i low = _mm_packs_epi32(four(p), four(p + 12));
        const __m128i high = _mm_packs_epi32(four(p + 24), four(p + 36));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
    }
#endif
    for (; x < width; ++x) {
        const uint8_t* p = in + 3 * size_t(x);
        out[x] = uint8_t((p[0] * 11 + p[1] * 16 + p[2] * 5) / 32);
    }
}

uint32_t BigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The rows of a PNG's image data, inflated and unfiltered, read from a file that stands at the data of
// its first image data chunk (the PNG library has read and checked the chunks before it). The PNG
// library inflates through zlib and undoes the filters in plain C, its Paeth filter (which LilyPond's
// pages use on a third of their rows) costing more than the inflating: here the image data is inflated
// whole by libdeflate and the filters are undone a row at a time. Every chunk's check sum is tested,
// and the stream's own; a file that breaks off, is damaged or holds anything unusual after its image
// gives no page here (the picture reader then decides).
class ImageData {
public:
    ImageData(std::FILE* file, int pixelBytes, size_t rowBytes, uint32_t rows)
        : file_(file), bpp_(pixelBytes), rowBytes_(rowBytes), rows_(rows)
    {
    }
    ImageData(const ImageData&) = delete;
    ImageData& operator=(const ImageData&) = delete;

    // The image data chunks read and inflated; false when they break off, are damaged or hold other
    // than the rows' bytes.
    bool begin()
    {
        uint8_t header[8];
        if (std::fseek(file_, -8, SEEK_CUR) != 0 || std::fread(header, 1, 8, file_) != 8)
            return false;
        try {
            while (std::memcmp(header + 4, "IDAT", 4) == 0) {
                if (!readChunk(header, &packed_))
                    return false;
                if (std::fread(header, 1, 8, file_) != 8)
                    return false;
            }
            // Each row behind its filter byte, with bytes to spare after the last for the word reads;
            // taken uncleared, the inflating writes every row.
            rawBytes_ = size_t(rows_) * (rowBytes_ + 1);
            raw_.reset(new uint8_t[rawBytes_ + 16]);
            std::fill(raw_.get() + rawBytes_, raw_.get() + rawBytes_ + 16, uint8_t(0));
            zeros_.assign(rowBytes_ + 16, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        std::memcpy(next_, header, 8);
        libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
        if (!inflater)
            return false;
        const libdeflate_result r =
            libdeflate_zlib_decompress(inflater, packed_.data(), packed_.size(), raw_.get(), rawBytes_, nullptr);
        libdeflate_free_decompressor(inflater);
        packed_ = std::vector<uint8_t>();
        return r == LIBDEFLATE_SUCCESS;
    }

    // The next row's samples (rowBytes, with 16 bytes after them that may be read), or null for a row
    // of an unknown filter.
    const uint8_t* nextRow()
    {
        uint8_t* const row = raw_.get() + size_t(row_) * (rowBytes_ + 1) + 1;
        const uint8_t* const above = row_ == 0 ? zeros_.data() : row - (rowBytes_ + 1);
        ++row_;
        return Unfilter(row[-1], row, above) ? row : nullptr;
    }

    // Whether the chunks after the image data are sound, up to the end chunk.
    bool end()
    {
        uint8_t header[8];
        std::memcpy(header, next_, 8);
        for (;;) {
            if (!readChunk(header, nullptr))
                return false;
            if (std::memcmp(header + 4, "IEND", 4) == 0)
                return true;
            if ((header[4] & 0x20) == 0)
                return false;   // a critical chunk after the image
            if (std::fread(header, 1, 8, file_) != 8)
                return false;
        }
    }

private:
    // The data of the chunk whose header was read, kept at the end of into when it is given, and its
    // check sum tested. The length is the file's word: the data is taken a block at a time as the
    // file gives it, so a length the file cannot back costs no more memory than the file holds.
    bool readChunk(const uint8_t* header, std::vector<uint8_t>* into)
    {
        const uint32_t length = BigEndian32(header);
        if (length > 0x7fffffffu)
            return false;
        uLong crc = crc32(crc32(0, nullptr, 0), header + 4, 4);
        uint8_t block[1 << 16];
        for (uint32_t left = length; left > 0;) {
            const uint32_t n = std::min<uint32_t>(left, sizeof block);
            if (std::fread(block, 1, n, file_) != n)
                return false;
            crc = crc32(crc, block, uInt(n));
            if (into)
                into->insert(into->end(), block, block + n);
            left -= n;
        }
        uint8_t stored[4];
        return std::fread(stored, 1, 4, file_) == 4 && BigEndian32(stored) == uint32_t(crc);
    }

    // The filter of a row undone in place over the row above (zeros above the first).
    bool Unfilter(uint8_t filter, uint8_t* row, const uint8_t* above) const
    {
        const size_t n = rowBytes_, bpp = size_t(bpp_);
        switch (filter) {
        case 0:
            return true;
        case 1:
            for (size_t i = bpp; i < n; ++i)
                row[i] = uint8_t(row[i] + row[i - bpp]);
            return true;
        case 2:
            for (size_t i = 0; i < n; ++i)
                row[i] = uint8_t(row[i] + above[i]);
            return true;
        case 3:
            for (size_t i = 0; i < std::min(bpp, n); ++i)
                row[i] = uint8_t(row[i] + (above[i] >> 1));
            for (size_t i = bpp; i < n; ++i)
                row[i] = uint8_t(row[i] + ((row[i - bpp] + above[i]) >> 1));
            return true;
        case 4:
            // The left and upper-left neighbours of the first pixel are zeros: its predictor is above.
            for (size_t i = 0; i < std::min(bpp, n); ++i)
                row[i] = uint8_t(row[i] + above[i]);
#if defined(__SSE2__)
            if (bpp == 3) {
                PaethOfColourRow(row, above, n);
                return true;
            }
#endif
            for (size_t i = bpp; i < n; ++i) {
                const int a = row[i - bpp], b = above[i], c = above[i - bpp];
                const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
                const int predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                row[i] = uint8_t(row[i] + predictor);
            }
            return true;
        default:
            return false;
        }
    }

#if defined(__SSE2__)
    // The Paeth filter of a row of red, green and blue bytes undone a pixel at a time, its three samples
    // side by side in 16-bit lanes (the row's first pixel is done already). The predictor is the one of
    // the left, upper and upper-left samples nearest to left + upper - upper-left, in that order on a tie.
    // Each pixel is read as the word at its first byte (the rows have bytes to spare after them) and
    // written back with the next pixel's first byte as it was.
    static void PaethOfColourRow(uint8_t* row, const uint8_t* above, size_t n)
    {
        const __m128i zero = _mm_setzero_si128();
        const auto word = [](const uint8_t* p) {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        };
        const auto lanes = [&](uint32_t v) { return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), zero); };
        const auto magnitude = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
        const auto choose = [](__m128i when, __m128i yes, __m128i no) {
            return _mm_or_si128(_mm_and_si128(when, yes), _mm_andnot_si128(when, no));
        };
        const __m128i low = _mm_set1_epi16(0xff);
        const auto bytes = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        // Paper: where the filtered bytes of five pixels are zeros and the row above them repeats its
        // pixel (upper equal to upper-left), |upper - upper-left| is 0, the least, so each predictor is
        // the left pixel: the five repeat the pixel left of them. Sixteen bytes are read and written,
        // the sixteenth (the next pixel's first filtered byte) written back as it was.
        const auto paper = [&](size_t i) {
            const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(bytes(row + i), zero),
                                               _mm_cmpeq_epi8(bytes(above + i), bytes(above + i - 3)));
            return (_mm_movemask_epi8(same) & 0x7fff) == 0x7fff;
        };
        const __m128i fifteen = _mm_srli_si128(_mm_set1_epi8(-1), 1);
        __m128i a = lanes(word(row)), c = lanes(word(above));
        for (size_t i = 3; i + 3 <= n; i += 3) {
            if (i + 16 <= n && paper(i)) {
                uint8_t repeated[18];
                for (int k = 0; k < 18; k += 3)
                    std::memcpy(repeated + k, row + i - 3, 3);
                const __m128i five = _mm_and_si128(bytes(repeated), fifteen);
                do {
                    const __m128i kept = _mm_andnot_si128(fifteen, bytes(row + i));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_or_si128(five, kept));
                    i += 15;
                } while (i + 16 <= n && paper(i));
                c = lanes(word(above + i - 3));
                if (i + 3 > n)
                    break;
            }
            const uint32_t raw = word(row + i);
            const __m128i b = lanes(word(above + i));
            const __m128i p = _mm_sub_epi16(b, c), q = _mm_sub_epi16(a, c);
            const __m128i pa = magnitude(p), pb = magnitude(q), pc = magnitude(_mm_add_epi16(p, q));
            const __m128i least = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
            const __m128i predictor =
                choose(_mm_cmpeq_epi16(pa, least), a, choose(_mm_cmpeq_epi16(pb, least), b, c));
            a = _mm_and_si128(_mm_add_epi16(predictor, lanes(raw)), low);
            const uint32_t out = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(a, a)));
            const uint32_t kept = (out & 0x00ffffffu) | (raw & 0xff000000u);
            std::memcpy(row + i, &kept, 4);
            c = b;
        }
    }
#endif

    std::FILE* file_;
    const int bpp_;
    const size_t rowBytes_;
    const uint32_t rows_;
    uint32_t row_ = 0;
    std::vector<uint8_t> packed_, zeros_;
    std::unique_ptr<uint8_t[]> raw_;
    size_t rawBytes_ = 0;
    uint8_t next_[8] = {};   // the header of the chunk after the image data
};

// The picture reader's own road for the usual pages, their chunks read by the PNG library and their
// image data here: 8-bit grey or colour, or 1-bit grey, with no transparency and not interlaced. Such a
// picture's pixels are the samples the file holds (the reader applies no gamma of its own), so the
// greys are those the picture reader gives, without its 32-bit copy of the page. Any other picture,
// and any that cannot be read to its end here, is left to the picture reader, which decides what
// becomes of it.
class PlainPng {
public:
    explicit PlainPng(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {}
    ~PlainPng()
    {
        if (png_)
            png_destroy_read_struct(&png_, &info_, nullptr);
        if (file_)
            std::fclose(file_);
    }
    PlainPng(const PlainPng&) = delete;
    PlainPng& operator=(const PlainPng&) = delete;

    // Whether the picture is one of the plain kinds, its size then known.
    bool open()
    {
        uint8_t signature[8];
        if (!file_ || std::fread(signature, 1, 8, file_) != 8 || png_sig_cmp(signature, 0, 8) != 0)
            return false;
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Failed, Quiet);
        info_ = png_ ? png_create_info_struct(png_) : nullptr;
        if (!info_)
            return false;
        // As the picture reader does, a stream that refers back further than its window says is read.
        png_set_option(png_, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
        png_init_io(png_, file_);
        png_set_sig_bytes(png_, 8);
        if (!ReadHeader(png_, info_))
            return false;
        int depth = 0, type = 0, interlace = 0;
        png_get_IHDR(png_, info_, &width_, &height_, &depth, &type, &interlace, nullptr, nullptr);
        if (interlace != PNG_INTERLACE_NONE || png_get_valid(png_, info_, PNG_INFO_tRNS))
            return false;
        colour_ = type == PNG_COLOR_TYPE_RGB && depth == 8;
        if (!colour_ && !(type == PNG_COLOR_TYPE_GRAY && (depth == 8 || depth == 1)))
            return false;
        depth_ = depth;
        // The image data is read here, the PNG library having read the chunks before it: the file
        // stands at the first image data chunk's data.
        return true;
    }

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

    // The page's greys into rows rowBytes apart; false when the file breaks off or is damaged.
    bool read(uint8_t* grey, int64_t rowBytes)
    {
        ImageData data(file_, colour_ ? 3 : 1, colour_ ? size_t(width_) * 3 : depth_ == 1 ? (size_t(width_) + 7) / 8 : width_,
                       height_);
        if (!data.begin())
            return false;
        static const auto spread = [] {
            std::array<std::array<uint8_t, 8>, 256> t{};
            for (int v = 0; v < 256; ++v)
                for (int k = 0; k < 8; ++k)
                    t[size_t(v)][size_t(k)] = (v >> (7 - k) & 1) ? 255 : 0;
            return t;
        }();
        for (uint32_t y = 0; y < height_; ++y) {
            const uint8_t* row = data.nextRow();
            if (!row)
                return false;
            uint8_t* out = grey + rowBytes * int64_t(y);
            if (colour_) {
                GreyOfRgbRow(row, out, width_);
            } else if (depth_ == 8) {
                std::memcpy(out, row, width_);
            } else {
                // A bit a pixel, the leftmost in the top bit: 0 black, 1 white.
                uint32_t x = 0;
                for (; x + 8 <= width_; x += 8)
                    std::memcpy(out + x, spread[row[x >> 3]].data(), 8);
                for (; x < width_; ++x)
                    out[x] = spread[row[x >> 3]][x & 7];
            }
        }
        return data.end();
    }

private:
    [[noreturn]] static void Failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
    static void Quiet(png_structp, png_const_charp) {}

    // The library leaves a failure by a long jump: nothing of ours with a destructor lives in the
    // frames it jumps over.
    static bool ReadHeader(png_structp png, png_infop info)
    {
        if (setjmp(png_jmpbuf(png)))
            return false;
        png_read_info(png, info);
        return true;
    }

    std::FILE* file_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    png_uint_32 width_ = 0, height_ = 0;
    int depth_ = 8;
    bool colour_ = false;
};

}  // namespace

namespace {

enum class PlainRead { NotPlain, TooLarge, NoMemory, Read };

// A plain picture's greys, a byte a pixel; any other picture, and one that cannot be read to its end
// here, is no plain picture.
PlainRead ReadPlainPng(const std::string& pngPath, std::unique_ptr<uint8_t[]>& grey, uint32_t& width,
                       uint32_t& height)
{
    PlainPng plain(pngPath);
    if (!plain.open())
        return PlainRead::NotPlain;
    if (!imageSizeAcceptable(plain.width(), plain.height()))
        return PlainRead::TooLarge;
    // Taken uncleared: every row is written.
    grey.reset(new (std::nothrow) uint8_t[size_t(plain.width()) * plain.height()]);
    if (!grey)
        return PlainRead::NoMemory;
    if (!plain.read(grey.get(), plain.width()))
        return PlainRead::NotPlain;
    width = plain.width(), height = plain.height();
    return PlainRead::Read;
}

}  // namespace

bool ReadPlainPngGreys(const std::string& pngPath, std::vector<uint8_t>& greys, uint32_t& width, uint32_t& height)
{
    std::unique_ptr<uint8_t[]> read;
    if (ReadPlainPng(pngPath, read, width, height) != PlainRead::Read)
        return false;
    greys.assign(read.get(), read.get() + size_t(width) * height);
    return true;
}

bool ConvertPngToGreyTiff(const std::string& pngPath, const std::string& tiffPath, std::string& problem)
{
    std::remove(tiffPath.c_str());
    const double dpi = PngResolution(pngPath);
    {
        std::unique_ptr<uint8_t[]> grey;
        uint32_t w = 0, h = 0;
        const PlainRead plain = ReadPlainPng(pngPath, grey, w, h);
        if (plain == PlainRead::TooLarge) {
            problem = "the image is too large";
            return false;
        }
        if (plain == PlainRead::NoMemory) {
            problem = "not enough memory for the picture";
            return false;
        }
        if (plain == PlainRead::Read) {
            if (!WriteGreyTiff(tiffPath, grey.get(), w, w, h, dpi)) {
                std::remove(tiffPath.c_str());
                problem = "the page could not be written for reading";
                return false;
            }
            return true;
        }
    }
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
    if (!WriteGreyTiff(tiffPath, grey.constBits(), grey.bytesPerLine(), uint32_t(width), uint32_t(height), dpi)) {
        std::remove(tiffPath.c_str());
        problem = "the page could not be written for reading";
        return false;
    }
    return true;
}
