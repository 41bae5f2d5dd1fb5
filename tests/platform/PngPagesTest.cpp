#include "platform/PngPages.h"

#include <gtest/gtest.h>

#include <QImage>

#include <tiffio.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Folder {
    fs::path path = fs::temp_directory_path() / ("png-pages-" + std::to_string(::getpid()));
    Folder() { fs::create_directories(path); }
    ~Folder() { fs::remove_all(path); }
};

struct ReadBack {
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 0;
    float dpi = 0;
    std::vector<std::vector<uint8_t>> rows;
};

bool ReadTiff(const fs::path& path, ReadBack& r)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff)
        return false;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &r.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &r.height);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &r.bits);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &r.samples);
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &r.dpi);
    r.rows.assign(r.height, std::vector<uint8_t>(r.width));
    bool ok = true;
    for (uint32_t y = 0; ok && y < r.height; ++y)
        ok = TIFFReadScanline(tiff, r.rows[y].data(), y, 0) == 1;
    TIFFClose(tiff);
    return ok;
}

uint32_t Crc32(const std::string& bytes)
{
    uint32_t crc = 0xffffffffu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? 0xedb88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

std::string BigEndian(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// The file's chunks with its pHYs chunk dropped (unit < 0) or given another unit.
std::string WithPhysUnit(const std::string& png, int unit)
{
    std::string out = png.substr(0, 8);
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
                                uint32_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
        std::string chunk = png.substr(at, length + 12);
        if (chunk.compare(4, 4, "pHYs") == 0) {
            if (unit < 0) {
                at += chunk.size();
                continue;
            }
            std::string body = chunk.substr(4, 4 + length);
            body[4 + 8] = char(unit);
            chunk = BigEndian(length) + body + BigEndian(Crc32(body));
        }
        out += chunk;
        at += chunk.size();
    }
    return out;
}

// The page the picture becomes, saved as a PNG in the folder and made into a grey TIFF there.
::testing::AssertionResult PageOfPicture(const Folder& folder, const QImage& picture, const std::string& name,
                                         ReadBack& r)
{
    const fs::path png = folder.path / (name + ".png"), tiff = folder.path / (name + ".tif");
    if (!picture.save(QString::fromStdString(png.string()), "PNG"))
        return ::testing::AssertionFailure() << name << ": not saved";
    std::string problem;
    if (!ConvertPngToGreyTiff(png.string(), tiff.string(), problem))
        return ::testing::AssertionFailure() << name << ": " << problem;
    if (!ReadTiff(tiff, r))
        return ::testing::AssertionFailure() << name << ": no TIFF to read";
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(PngPages, OnlyAResolutionInPixelsPerMetreIsTakenFromTheFile)
{
    Folder folder;
    QImage picture(16, 16, QImage::Format_Grayscale8);
    picture.fill(255);
    picture.setDotsPerMeterX(7874);   // 200 dpi
    picture.setDotsPerMeterY(7874);
    const fs::path saved = folder.path / "saved.png", png = folder.path / "page.png", tiff = folder.path / "page.tif";
    ASSERT_TRUE(picture.save(QString::fromStdString(saved.string()), "PNG"));
    std::ifstream in(saved, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_NE(bytes.find("pHYs"), std::string::npos);

    // A picture that states nothing is a scan at the usual 300 dpi, not the picture reader's 96.
    const struct {
        int unit;
        float dpi;
    } cases[] = {{1, 200.0f}, {-1, 300.0f}, {0, 300.0f}};
    for (const auto& c : cases) {
        std::ofstream(png, std::ios::binary | std::ios::trunc) << WithPhysUnit(bytes, c.unit);
        std::string problem;
        ASSERT_TRUE(ConvertPngToGreyTiff(png.string(), tiff.string(), problem)) << c.unit << problem;
        ReadBack r;
        ASSERT_TRUE(ReadTiff(tiff, r));
        EXPECT_FLOAT_EQ(r.dpi, c.dpi) << "unit " << c.unit;
    }
}

TEST(PngPages, APictureBecomesAGreyPageWithItsResolutionAndPaperForTransparency)
{
    Folder folder;
    QImage picture(40, 30, QImage::Format_ARGB32);
    picture.fill(qRgba(255, 255, 255, 255));
    for (int y = 5; y < 10; ++y)
        for (int x = 3; x < 8; ++x)
            picture.setPixel(x, y, qRgba(0, 0, 0, 255));   // ink
    picture.setPixel(20, 20, qRgba(0, 0, 0, 0));            // transparent: paper
    picture.setPixel(21, 20, qRgba(100, 100, 100, 255));    // a grey
    picture.setDotsPerMeterX(7874);                          // 200 dpi
    picture.setDotsPerMeterY(7874);
    const fs::path png = folder.path / "page.png", tiff = folder.path / "page.tif";
    ASSERT_TRUE(picture.save(QString::fromStdString(png.string()), "PNG"));

    std::string problem;
    ASSERT_TRUE(ConvertPngToGreyTiff(png.string(), tiff.string(), problem)) << problem;
    ReadBack r;
    ASSERT_TRUE(ReadTiff(tiff, r));
    EXPECT_EQ(r.width, 40u);
    EXPECT_EQ(r.height, 30u);
    EXPECT_EQ(r.bits, 8);
    EXPECT_EQ(r.samples, 1);
    EXPECT_FLOAT_EQ(r.dpi, 200.0f);
    EXPECT_EQ(r.rows[5][3], 0);
    EXPECT_EQ(r.rows[9][7], 0);
    EXPECT_EQ(r.rows[10][7], 255);
    EXPECT_EQ(r.rows[20][20], 255);
    EXPECT_EQ(r.rows[20][21], 100);
}

// A grey picture is taken row by row and an opaque pixel by its grey alone: every way a PNG can hold
// the same page gives the same greys, and only a pixel that lets the paper through is blended.
TEST(PngPages, EveryKindOfPictureGivesTheSameGreys)
{
    Folder folder;
    const int greys[] = {0, 1, 100, 128, 254, 255};
    const struct {
        QImage::Format format;
        const char* name;
    } cases[] = {{QImage::Format_Grayscale8, "grey"},
                 {QImage::Format_RGB32, "rgb"},
                 {QImage::Format_ARGB32, "argb"},
                 {QImage::Format_Indexed8, "palette"}};
    for (const auto& c : cases) {
        QImage grey(6, 3, QImage::Format_Grayscale8);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x)
                grey.scanLine(y)[x] = uint8_t(greys[(x + y) % 6]);
        const QImage picture = grey.convertToFormat(c.format);
        ASSERT_EQ(picture.format(), c.format) << c.name;
        ReadBack r;
        ASSERT_TRUE(PageOfPicture(folder, picture, c.name, r));
        ASSERT_EQ(r.rows.size(), 3u);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x)
                EXPECT_EQ(r.rows[size_t(y)][size_t(x)], greys[(x + y) % 6]) << c.name << " " << x << "," << y;
    }
    // A black-and-white picture is stored with a bit a pixel: black and white stay 0 and 255.
    QImage mono(19, 2, QImage::Format_Mono);
    mono.setColor(0, qRgb(0, 0, 0));
    mono.setColor(1, qRgb(255, 255, 255));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 19; ++x)
            mono.setPixel(x, y, (x + y) % 3 == 0 ? 0 : 1);
    ReadBack m;
    ASSERT_TRUE(PageOfPicture(folder, mono, "mono", m));
    ASSERT_EQ(m.rows.size(), 2u);
    ASSERT_EQ(m.width, 19u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 19; ++x)
            EXPECT_EQ(m.rows[size_t(y)][size_t(x)], (x + y) % 3 == 0 ? 0 : 255) << "mono " << x << "," << y;
    QImage seeThrough(3, 1, QImage::Format_ARGB32);
    seeThrough.setPixel(0, 0, qRgba(0, 0, 0, 128));     // half the ink lets half the paper through
    seeThrough.setPixel(1, 0, qRgba(100, 100, 100, 1));
    seeThrough.setPixel(2, 0, qRgba(100, 100, 100, 254));
    ReadBack r;
    ASSERT_TRUE(PageOfPicture(folder, seeThrough, "see-through", r));
    EXPECT_EQ(r.rows[0][0], (255 * 127 + 127) / 255);
    EXPECT_EQ(r.rows[0][1], (100 * 1 + 255 * 254 + 127) / 255);
    EXPECT_EQ(r.rows[0][2], (100 * 254 + 255 * 1 + 127) / 255);
}

// A colour picture's grey is qGray of each pixel, for every pixel of a row, those past the last
// whole sixteen too.
TEST(PngPages, AColourPictureGivesEachPixelsGrey)
{
    Folder folder;
    QImage picture(37, 4, QImage::Format_RGB32);
    uint32_t seed = 12345;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 37; ++x) {
            seed = seed * 1103515245u + 12345u;
            picture.setPixel(x, y, qRgb(int(seed >> 8) & 255, int(seed >> 16) & 255, int(seed >> 24) & 255));
        }
    picture.setPixel(0, 0, qRgb(255, 255, 255));
    picture.setPixel(1, 0, qRgb(0, 0, 0));
    ReadBack r;
    ASSERT_TRUE(PageOfPicture(folder, picture, "colour", r));
    ASSERT_EQ(r.rows.size(), 4u);
    int wrong = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 37; ++x)
            wrong += r.rows[size_t(y)][size_t(x)] != qGray(picture.pixel(x, y));
    EXPECT_EQ(wrong, 0);
}

// A PNG written here with the filter of each row chosen (the row's number modulo 5, or the one given),
// its image data split over chunks of the size given: the rows' samples (width times samples bytes, or
// a bit a pixel from the top bit) filtered over the row above as the format defines them.
std::string PngWithFilters(uint32_t width, uint32_t height, int depth, int colourType,
                           const std::vector<std::vector<uint8_t>>& rows, size_t chunkBytes, int everyRow = -1)
{
    const size_t bpp = colourType == 2 ? 3 : 1;
    std::string raw;
    std::vector<uint8_t> above(rows[0].size(), 0);
    for (size_t y = 0; y < rows.size(); ++y) {
        const std::vector<uint8_t>& row = rows[y];
        const int filter = everyRow >= 0 ? everyRow : int(y % 5);
        raw += char(filter);
        for (size_t i = 0; i < row.size(); ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0, b = above[i], c = i >= bpp ? above[i - bpp] : 0;
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            const int predictor = filter == 0   ? 0
                                  : filter == 1 ? a
                                  : filter == 2 ? b
                                  : filter == 3 ? (a + b) / 2
                                                : (pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
            raw += char(uint8_t(row[i] - predictor));
        }
        above = row;
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
              uLong(raw.size()), 9);
    packed.resize(packedSize);
    const auto chunk = [](const std::string& type, const std::string& body) {
        return BigEndian(uint32_t(body.size())) + type + body + BigEndian(Crc32(type + body));
    };
    std::string png = "\x89PNG\r\n\x1a\n";
    png += chunk("IHDR", BigEndian(width) + BigEndian(height) + char(depth) + char(colourType) + std::string(3, '\0'));
    png += chunk("tEXt", std::string("Comment") + '\0' + "before the image");
    for (size_t at = 0; at < packed.size(); at += chunkBytes)
        png += chunk("IDAT", packed.substr(at, chunkBytes));
    png += chunk("tEXt", std::string("Comment") + '\0' + "after the image");
    return png + chunk("IEND", "");
}

// Every filter on grey, colour and one-bit rows, the image data in one chunk or in pieces of a few
// bytes: the greys are those the picture reader gives of the same file.
TEST(PngPages, EveryRowFilterGivesThePictureReadersGreys)
{
    Folder folder;
    const struct {
        int depth, colourType;
        const char* name;
    } kinds[] = {{8, 0, "grey"}, {8, 2, "colour"}, {1, 0, "one bit"}};
    uint32_t seed = 2024;
    for (const auto& kind : kinds)
        for (const uint32_t width : {1u, 7u, 37u})
            for (const size_t chunkBytes : {size_t(1) << 20, size_t(5)}) {
                const uint32_t height = 23;
                const size_t rowBytes = kind.depth == 1 ? (width + 7) / 8 : width * (kind.colourType == 2 ? 3 : 1);
                std::vector<std::vector<uint8_t>> rows(height, std::vector<uint8_t>(rowBytes));
                for (auto& row : rows)
                    for (auto& v : row) {
                        seed = seed * 1103515245u + 12345u;
                        // Runs of paper and ink beside noise, as a page has them.
                        const uint32_t draw = seed >> 16;
                        v = draw % 4 == 0 ? 255 : draw % 4 == 1 ? 0 : uint8_t(draw >> 3);
                    }
                const std::string name = std::string(kind.name) + "-" + std::to_string(width) + "-" +
                                         std::to_string(chunkBytes);
                const fs::path png = folder.path / (name + ".png"), tiff = folder.path / (name + ".tif");
                std::ofstream(png, std::ios::binary) << PngWithFilters(width, height, kind.depth, kind.colourType, rows, chunkBytes);
                QImage picture;
                ASSERT_TRUE(picture.load(QString::fromStdString(png.string()), "PNG")) << name;
                // Read without the picture reader, and so made into the page.
                std::vector<uint8_t> greys;
                uint32_t w = 0, h = 0;
                ASSERT_TRUE(ReadPlainPngGreys(png.string(), greys, w, h)) << name;
                ASSERT_EQ(w, width) << name;
                ASSERT_EQ(h, height) << name;
                std::string problem;
                ASSERT_TRUE(ConvertPngToGreyTiff(png.string(), tiff.string(), problem)) << name << ": " << problem;
                ReadBack r;
                ASSERT_TRUE(ReadTiff(tiff, r)) << name;
                ASSERT_EQ(r.width, width) << name;
                ASSERT_EQ(r.height, height) << name;
                int wrong = 0, wrongRead = 0;
                for (uint32_t y = 0; y < height; ++y)
                    for (uint32_t x = 0; x < width; ++x) {
                        wrong += r.rows[y][x] != qGray(picture.pixel(int(x), int(y)));
                        wrongRead += greys[size_t(y) * width + x] != qGray(picture.pixel(int(x), int(y)));
                    }
                EXPECT_EQ(wrong, 0) << name;
                EXPECT_EQ(wrongRead, 0) << name;
            }
}

// Colour rows of Paeth's filter over paper, where stretches of five pixels repeat the pixel left of
// them, broken at every place by ink in the row, by a row above that does not repeat its pixel (by one
// sample only), and by bands of one colour above: the greys are those the picture reader gives.
TEST(PngPages, PaethRowsOfPaperBrokenAnywhereGiveThePictureReadersGreys)
{
    Folder folder;
    for (const uint32_t width : {5u, 6u, 11u, 67u, 200u}) {
        const uint32_t height = 48;
        std::vector<std::vector<uint8_t>> rows(height, std::vector<uint8_t>(width * 3, 255));
        const auto set = [&](uint32_t y, uint32_t x, uint8_t r, uint8_t g, uint8_t b) {
            rows[y][3 * x] = r;
            rows[y][3 * x + 1] = g;
            rows[y][3 * x + 2] = b;
        };
        for (uint32_t y = 0; y < height; ++y) {
            if (y % 4 == 1)
                for (uint32_t x = width / 8; x < width - width / 8; ++x)
                    set(y, x, 40, uint8_t(90 + y), 200);
            set(y, (y * 11) % width, uint8_t(y * 5), 0, uint8_t(255 - y));
            if (y % 3 == 2)
                rows[y][3 * ((y * 13) % width) + y % 3] = 254;
        }
        const std::string name = "paeth-" + std::to_string(width);
        const fs::path png = folder.path / (name + ".png");
        std::ofstream(png, std::ios::binary) << PngWithFilters(width, height, 8, 2, rows, size_t(1) << 20, 4);
        QImage picture;
        ASSERT_TRUE(picture.load(QString::fromStdString(png.string()), "PNG")) << name;
        std::vector<uint8_t> greys;
        uint32_t w = 0, h = 0;
        ASSERT_TRUE(ReadPlainPngGreys(png.string(), greys, w, h)) << name;
        ASSERT_EQ(w, width) << name;
        ASSERT_EQ(h, height) << name;
        int wrong = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                wrong += greys[size_t(y) * width + x] != qGray(picture.pixel(int(x), int(y)));
        EXPECT_EQ(wrong, 0) << name;
    }
}

// A plain picture that is damaged anywhere is not read without the picture reader: a check sum that
// does not hold before, in or after the image data, an unknown row filter, too few rows' data, or
// a file that ends before its end chunk.
TEST(PngPages, ADamagedPlainPictureIsLeftToThePictureReader)
{
    Folder folder;
    const uint32_t width = 9, height = 6;
    std::vector<std::vector<uint8_t>> rows(height, std::vector<uint8_t>(width * 3, 200));
    const std::string sound = PngWithFilters(width, height, 8, 2, rows, 20);
    const auto at = [&](const char* type, size_t nth = 0) {
        size_t p = sound.find(type);
        for (size_t k = 0; k < nth; ++k)
            p = sound.find(type, p + 1);
        return p;
    };
    const auto flipped = [&](size_t byte) {
        std::string s = sound;
        s[byte] = char(s[byte] ^ 0x10);
        return s;
    };
    // The raw rows of a sound picture with one row's filter byte changed, packed again.
    std::string raw;
    for (uint32_t y = 0; y < height; ++y)
        raw += char(y == 3 ? 5 : 0) + std::string(width * 3, char(200));
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
              uLong(raw.size()), 9);
    packed.resize(packedSize);
    const std::string idat = BigEndian(uint32_t(packed.size())) + "IDAT" + packed + BigEndian(Crc32("IDAT" + packed));
    const size_t firstIdat = at("IDAT") - 4, afterIdat = at("tEXt", 1) - 4;
    const std::string badFilter = sound.substr(0, firstIdat) + idat + sound.substr(afterIdat);
    std::vector<std::vector<uint8_t>> fewer(height - 1, rows[0]);
    std::string shortData = PngWithFilters(width, height - 1, 8, 2, fewer, 20);
    shortData.replace(shortData.find("IHDR") + 8, 4, BigEndian(height));
    shortData.replace(shortData.find("IHDR") + 17, 4, BigEndian(Crc32(shortData.substr(shortData.find("IHDR"), 17))));
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {{"sound", sound},
                 {"image data", flipped(at("IDAT", 1) + 6)},
                 {"check sum after the image", flipped(at("IEND") - 6)},
                 {"unknown filter", badFilter},
                 {"too few rows", shortData},
                 {"no end chunk", sound.substr(0, sound.size() - 12)},
                 {"a chunk after the image longer than the file", [&] {
                      std::string s = sound;
                      s.replace(at("tEXt", 1) - 4, 4, BigEndian(0x7ffffff0u));
                      return s;
                  }()}};
    for (const auto& c : cases) {
        const fs::path png = folder.path / "damaged.png";
        std::ofstream(png, std::ios::binary | std::ios::trunc) << c.bytes;
        std::vector<uint8_t> greys;
        uint32_t w = 0, h = 0;
        EXPECT_EQ(ReadPlainPngGreys(png.string(), greys, w, h), std::string(c.name) == "sound") << c.name;
    }
}

TEST(PngPages, WhatIsNoPngLeavesNoPage)
{
    Folder folder;
    const fs::path notPng = folder.path / "text.png", tiff = folder.path / "page.tif";
    std::ofstream(notPng) << "this is not a picture";
    // A picture whose file breaks off inside its image data.
    QImage page(200, 150, QImage::Format_RGB32);
    uint32_t seed = 99;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) {
            seed = seed * 1103515245u + 12345u;
            page.setPixel(x, y, qRgb(int(seed >> 24), int(seed >> 16) & 255, int(seed >> 8) & 255));
        }
    const fs::path whole = folder.path / "whole.png", cut = folder.path / "cut.png";
    ASSERT_TRUE(page.save(QString::fromStdString(whole.string()), "PNG"));
    {
        std::ifstream in(whole, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    std::ofstream(tiff) << "an older page";   // what stood there goes, so nothing stale is read
    const struct {
        fs::path input;
    } cases[] = {{notPng}, {folder.path / "missing.png"}, {cut}};
    for (const auto& c : cases) {
        std::string problem;
        EXPECT_FALSE(ConvertPngToGreyTiff(c.input.string(), tiff.string(), problem)) << c.input;
        EXPECT_FALSE(problem.empty());
        EXPECT_FALSE(fs::exists(tiff)) << c.input;
    }
}
