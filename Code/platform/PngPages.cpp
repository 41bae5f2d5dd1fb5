#include "platform/PngPages.h"

#include "platform/ImageReaders.h"

#include <QImage>
#include <QString>

#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

int QuietTiff(TIFF*, void*, const char*, const char*, va_list) { return 1; }

uint32_t BigEndian32(const unsigned char* b)
{
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

// The resolution the file itself states, in dots per inch, or 300 when it states none. The picture
// reader cannot tell a stated resolution from its own default of 96 dpi, so the chunks before the
// image data are looked at here: only a pHYs chunk in pixels per metre gives a resolution.
double PngResolution(const std::string& path)
{
    constexpr double unstated = 300.0;
    std::ifstream in(path, std::ios::binary);
    unsigned char signature[8];
    if (!in.read(reinterpret_cast<char*>(signature), sizeof signature))
        return unstated;
    for (;;) {
        unsigned char head[8];
        if (!in.read(reinterpret_cast<char*>(head), sizeof head))
            return unstated;
        const uint32_t length = BigEndian32(head);
        const std::string type(reinterpret_cast<const char*>(head + 4), 4);
        if (type == "IDAT" || type == "IEND")
            return unstated;   // the resolution, when there is one, comes before the image data
        if (type == "pHYs") {
            unsigned char data[9];
            if (length != sizeof data || !in.read(reinterpret_cast<char*>(data), sizeof data) || data[8] != 1)
                return unstated;   // unit 0 gives only the pixels' aspect
            const double dpi = BigEndian32(data) * 0.0254;
            return dpi >= 10 && dpi <= 10000 ? std::round(dpi) : unstated;
        }
        // Skip the data and its check sum; past the file's end the next read fails and ends the search.
        if (length > 0x7fffffffu || !in.seekg(std::streamoff(length) + 4, std::ios::cur))
            return unstated;
    }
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
              TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_DEFLATE) &&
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
    // Each pixel's grey laid over white paper by its opacity.
    const QImage colour = picture.convertToFormat(QImage::Format_ARGB32);
    QImage grey(colour.width(), colour.height(), QImage::Format_Grayscale8);
    if (colour.isNull() || grey.isNull()) {
        problem = "not enough memory for the picture";
        return false;
    }
    for (int y = 0; y < colour.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
        uint8_t* out = grey.scanLine(y);
        for (int x = 0; x < colour.width(); ++x) {
            const int alpha = qAlpha(in[x]);
            out[x] = uint8_t((qGray(in[x]) * alpha + 255 * (255 - alpha) + 127) / 255);
        }
    }
    if (!WriteGreyTiff(tiffPath, grey, PngResolution(pngPath))) {
        std::remove(tiffPath.c_str());
        problem = "the page could not be written for reading";
        return false;
    }
    return true;
}
