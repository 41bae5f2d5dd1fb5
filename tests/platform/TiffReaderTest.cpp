// Reading TIFF pages into sprites: pictures look as ImageMagick shows them whatever the photometric
// interpretation and depth, bilevel pages keep 1 bit, pages of a multi-page file, refusals.
#include "ImageTestSupport.h"

#include "platform/ImageReaders.h"

#include <functional>

#include <unistd.h>

#include <tiffio.h>

using namespace imagetest;

namespace {

// Loads in the two steps a caller needs: readTiffImage fills the sprite area, and
// finishLoadedSprite completes it only if reading succeeded. Null means success. Pages count from
// 0, and the sprite is afterwards found under the name "scanned".
ErrorBlock* loadTiff(const std::vector<uint8_t>& bytes, AreaBuffer& buffer, int page = 0)
{
    MemoryImageSource source(bytes.data(), bytes.size());
    LoadedImage image;
    ErrorBlock* e = readTiffImage(source, buffer.area(), page, image);
    if (!e)
        finishLoadedSprite(buffer.area(), image);
    return e;
}

// Writes a TIFF with libtiff: one directory per call of page(tif, index), then answers its bytes.
std::vector<uint8_t> makeTiff(int pages, const std::function<void(TIFF*, int)>& page)
{
    // ctest runs the cases side by side: each writes a file of its own.
    const std::string path = ::testing::TempDir() + "/tiffreader-" + std::to_string(getpid()) + ".tif";
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tif, nullptr);
    for (int i = 0; i < pages; ++i) {
        // The callback sets the tags and writes the rows of the current directory.
        // TIFFWriteDirectory then ends that directory, so the next call starts a fresh page with
        // no tags carried over.
        page(tif, i);
        TIFFWriteDirectory(tif);
    }
    // Closing writes out what libtiff still holds, so it has to come before the file is read back.
    TIFFClose(tif);
    std::vector<uint8_t> bytes = readBytes(path);
    std::remove(path.c_str());
    return bytes;
}

// Writes one page with a single sample per pixel, each value coming from sample(x, y) in stored
// row order. The tags come first because libtiff needs them before the first row. Only depths of 1
// and 8 bits are packed here, and tags such as compression must be set by the caller beforehand.
void greyPage(TIFF* tif, uint32_t width, uint32_t height, int bits, uint16_t photometric,
              const std::function<uint32_t(uint32_t, uint32_t)>& sample, uint16_t orientation = ORIENTATION_TOPLEFT,
              uint32_t rowsPerStrip = 2)
{
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    std::vector<uint8_t> line(std::size_t(width) * 2 + 8);
    for (uint32_t y = 0; y < height; ++y) {
        // One-bit samples are combined into the line with OR, so the bits of the previous row have
        // to be cleared first.
        std::fill(line.begin(), line.end(), 0);
        for (uint32_t x = 0; x < width; ++x) {
            // For 1 bit the value must be 0 or 1, or it would spill into the neighbouring pixels.
            // Pixels run from the highest bit down: x = 10 lands in byte 1, shifted left by 5.
            const uint32_t v = sample(x, y);
            if (bits == 1)
                line[x / 8] |= uint8_t(v << (7 - x % 8));
            else
                line[x] = uint8_t(v);
        }
        TIFFWriteScanline(tif, line.data(), y, 0);
    }
}

// A TIFF fixture and the grey picture it must look like once loaded.
struct LookCase {
    const char* tiff;
    const char* look;
};

class TiffFixture : public ::testing::TestWithParam<LookCase> {};

TEST_P(TiffFixture, LoadsAsImageMagickShowsIt)
{
    const LookCase c = GetParam();
    AreaBuffer buffer(1 << 16);
    ASSERT_EQ(loadTiff(readBytes(fixture(c.tiff)), buffer), nullptr);
    const Picture look = readNetpbm(fixture(c.look));
    SpriteInfo info{};
    ASSERT_EQ(Sprite_ReadInfo(buffer.area(), "scanned", &info), nullptr);
    // Pages of 4 and 16 bits arrive as 8-bit sprites too, so one comparison of bytes serves all
    // the fixtures.
    EXPECT_EQ(info.mode, SpriteMode8Bit);
    // The sizes are asserted before the loops, which index both pictures by the size of the
    // expected one.
    ASSERT_EQ(info.width, look.width);
    ASSERT_EQ(info.height, look.height);
    for (int y = 0; y < look.height; ++y)
        for (int x = 0; x < look.width; ++x)
            ASSERT_EQ(buffer.row(y)[x], look.at(x, y)) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Photometrics, TiffFixture,
                         ::testing::Values(LookCase{"grey8-miniblack.tif", "grey8-miniblack-look.pgm"},
                                           LookCase{"grey8-miniswhite.tif", "grey8-miniswhite-look.pgm"},
                                           LookCase{"grey4.tif", "grey4-look.pgm"},
                                           LookCase{"grey16.tif", "grey16-look.pgm"}));

TEST(TiffReader, EightBitPagesNeverLoadAsNegatives)
{
    // The same look stored both ways: 0 as black, and 0 as white with the samples inverted.
    auto look = [](uint32_t x, uint32_t y) { return (x * 29 + y * 7) % 256; };
    const std::vector<uint8_t> black = makeTiff(1, [&](TIFF* t, int) { greyPage(t, 7, 3, 8, PHOTOMETRIC_MINISBLACK, look); });
    const std::vector<uint8_t> white = makeTiff(1, [&](TIFF* t, int) {
        // The second file stores each sample as 255 minus the wanted grey: 188 at x = 6, y = 2 is
        // stored as 67 and must load as 188 again.
        greyPage(t, 7, 3, 8, PHOTOMETRIC_MINISWHITE, [&](uint32_t x, uint32_t y) { return 255 - look(x, y); });
    });
    AreaBuffer a(4096), b(4096);
    ASSERT_EQ(loadTiff(black, a), nullptr);
    ASSERT_EQ(loadTiff(white, b), nullptr);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 7; ++x) {
            EXPECT_EQ(a.row(int(y))[x], look(x, y));
            EXPECT_EQ(b.row(int(y))[x], look(x, y));
        }
}

// Grey rows that fill the sprite's rows exactly decode straight into them; the others pass through
// the strip buffer and get their padding. Either way every sample arrives, the last strip short too.
TEST(TiffReader, GreyRowsArriveWholeWhateverTheirWidthAndStrips)
{
    // At 8 bits a width divisible by 4 fills its sprite row exactly, while 7 and 13 leave 1 and 3
    // bytes of padding. Most row counts do not divide evenly: 7 rows in strips of 3 make 3, 3 and
    // 1.
    struct Case { uint32_t width, height, rowsPerStrip; } cases[] = {
        {8, 5, 2}, {12, 7, 3}, {16, 4, 4}, {4, 9, 1}, {7, 5, 2}, {13, 6, 4},
    };
    for (const Case& c : cases) {
        // Adding the width gives each case its own pattern, and the steps of 37 and 11 make a
        // shifted or swapped row show up as a mismatch.
        auto look = [&](uint32_t x, uint32_t y) { return (x * 37 + y * 11 + c.width) % 251; };
        const std::vector<uint8_t> tiff = makeTiff(1, [&](TIFF* t, int) {
            greyPage(t, c.width, c.height, 8, PHOTOMETRIC_MINISBLACK, look, ORIENTATION_TOPLEFT, c.rowsPerStrip);
        });
        AreaBuffer buffer(4096);
        ASSERT_EQ(loadTiff(tiff, buffer), nullptr) << c.width << "x" << c.height;
        // The row length in the sprite, rounded up to whole 32-bit words: 8 bytes for a width of
        // 7. The bytes between the two must be zero.
        const int64_t row = SpriteRowBytes(8, c.width);
        for (uint32_t y = 0; y < c.height; ++y) {
            for (uint32_t x = 0; x < c.width; ++x)
                ASSERT_EQ(buffer.row(int(y))[x], look(x, y)) << c.width << "x" << c.height << " at " << x << "," << y;
            for (int64_t x = c.width; x < row; ++x)
                EXPECT_EQ(buffer.row(int(y))[x], 0) << "padding of row " << y;
        }
    }
}

TEST(TiffReader, BilevelPagesKeepOneBitWithInkAsOne)
{
    // Column 12 is always ink, so the last pixel of the 13-wide page is set right beside the
    // padding.
    auto ink = [](uint32_t x, uint32_t y) { return (x + 2 * y) % 3 == 0 || x == 12 || (x * 7 + y) % 11 == 0; };
    // Rows of two bytes, of a whole step of eight and one left over, of two steps and a part byte.
    for (const uint32_t width : {13u, 72u, 137u})
        for (uint16_t photometric : {PHOTOMETRIC_MINISWHITE, PHOTOMETRIC_MINISBLACK}) {
            const std::vector<uint8_t> bytes = makeTiff(1, [&](TIFF* t, int) {
                greyPage(t, width, 5, 1, photometric, [&](uint32_t x, uint32_t y) {
                    // Comparing the two flags gives the stored bit: ink is 1 where 0 means white,
                    // and 0 where 0 means black. Both files therefore have to load as the same
                    // sprite, with ink as 1.
                    return uint32_t(ink(x, y) == (photometric == PHOTOMETRIC_MINISWHITE));
                });
            });
            AreaBuffer buffer(4096);
            ASSERT_EQ(loadTiff(bytes, buffer), nullptr);
            EXPECT_EQ(buffer.area()->sprite.mode, SpriteMode1Bit);
            // What remains of the last 32-bit word: 19 bits for a width of 13, 24 for 72 and 23
            // for 137. The outer remainder would turn 32 into 0 for a width that fills its words.
            EXPECT_EQ(buffer.area()->sprite.unusedBits, int((32 - width % 32) % 32)) << width;
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < int(width); ++x)
                    ASSERT_EQ(spriteBit(buffer.row(y), x), ink(uint32_t(x), uint32_t(y)) ? 1 : 0)
                        << width << " wide, " << photometric << ": " << x << "," << y;
        }
}

TEST(TiffReader, APageOfAMultiPageFileCanBeChosen)
{
    const std::vector<uint8_t> bytes = makeTiff(3, [](TIFF* t, int page) {
        // Each page differs in width and grey, 4, 5 and 6 pixels with 10, 60 and 110, so loading
        // the wrong one cannot pass.
        greyPage(t, 4 + uint32_t(page), 2, 8, PHOTOMETRIC_MINISBLACK, [page](uint32_t, uint32_t) { return uint32_t(50 * page + 10); });
    });
    for (int page = 0; page < 3; ++page) {
        AreaBuffer buffer(4096);
        ASSERT_EQ(loadTiff(bytes, buffer, page), nullptr) << page;
        SpriteInfo info{};
        ASSERT_EQ(Sprite_ReadInfo(buffer.area(), "scanned", &info), nullptr);
        EXPECT_EQ(info.width, 4 + page);
        EXPECT_EQ(buffer.row(1)[0], 50 * page + 10);
    }
    AreaBuffer buffer(4096);
    // Pages count from 0, so 3 is the first number past the end of a file with three pages.
    EXPECT_TRUE(failedWith(loadTiff(bytes, buffer, 3), "ER_tiffnotread"));
}

TEST(TiffReader, BottomUpPagesAreTurnedUpright)
{
    auto look = [](uint32_t x, uint32_t y) { return x * 40 + y * 3; };
    const std::vector<uint8_t> bytes = makeTiff(1, [&](TIFF* t, int) {
        // The file stores the bottom row first: stored row 0 holds row 3 of the look. The loaded
        // sprite must have the top row first again.
        greyPage(t, 5, 4, 8, PHOTOMETRIC_MINISBLACK, [&](uint32_t x, uint32_t y) { return look(x, 3 - y); },
                 ORIENTATION_BOTLEFT);
    });
    AreaBuffer buffer(4096);
    ASSERT_EQ(loadTiff(bytes, buffer), nullptr);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            EXPECT_EQ(buffer.row(int(y))[x], look(x, y)) << x << "," << y;
}

TEST(TiffReader, TallPagesAreReadInBands)
{
    // More rows than one band holds at this width.
    const uint32_t width = 4096, height = 1100;
    const std::vector<uint8_t> bytes = makeTiff(1, [&](TIFF* t, int) {
        greyPage(t, width, height, 8, PHOTOMETRIC_MINISBLACK, [](uint32_t x, uint32_t y) { return (x + y) % 251; });
    });
    // Exactly the 60 bytes of headers and the image, with no spare byte. The width is a multiple
    // of 4, so the rows have no padding to count.
    AreaBuffer buffer(60 + std::size_t(width) * height);
    ASSERT_EQ(loadTiff(bytes, buffer), nullptr);
    // Rows 1023 and 1024 lie on either side of the first 4 MiB of samples (4096 * 1024), and 1099
    // is the last row.
    for (uint32_t y : {0u, 1023u, 1024u, 1099u})
        for (uint32_t x : {0u, 17u, 4095u})
            EXPECT_EQ(buffer.row(int(y))[x], (x + y) % 251) << x << "," << y;
}

// What libtiff's own RGBA reader shows of the file, as the page's rows: grey 0-255, or for 1-bit
// pages ink where the grey is dark.
std::vector<uint8_t> rgbaLook(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t height, int bits)
{
    // The name differs from the one makeTiff uses and carries the process id, so cases running
    // side by side do not overwrite each other's file.
    const std::string path = ::testing::TempDir() + "/tiffreader-look-" + std::to_string(getpid()) + ".tif";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    // The file is closed before libtiff opens it, so that buffered bytes have reached it.
    std::fclose(out);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    std::vector<uint32_t> raster(std::size_t(width) * height);
    // The orientation is passed explicitly because libtiff's plain RGBA call puts the bottom row
    // first, while the sprite rows compared with this run from the top.
    EXPECT_EQ(TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 0), 1);
    TIFFClose(tif);
    std::remove(path.c_str());
    std::vector<uint8_t> look(raster.size());
    for (std::size_t i = 0; i < raster.size(); ++i) {
        const uint32_t p = raster[i];
        const uint32_t grey = (TIFFGetR(p) + TIFFGetG(p) + TIFFGetB(p)) / 3;
        // Dark pixels become 1, the value a sprite uses for ink, so the result can be compared
        // with spriteBit directly.
        look[i] = bits == 8 ? uint8_t(grey) : uint8_t(grey < 128);
    }
    return look;
}

TEST(TiffReader, StripsReadStraightIntoRowsAsLibtiffShowsThem)
{
    // The forms read strip by strip into the rows, beside ones that take the RGBA road.
    struct Case {
        // Shown when a check fails, but it also picks the orientation: a label containing "bottom"
        // makes the page bottom-up, so rewording one can change what its case tests.
        const char* what;
        int bits;
        uint16_t photometric, compression, fillOrder;
        uint32_t width, rowsPerStrip;
    };
    const Case cases[] = {
        {"1-bit G4, width not whole bytes", 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, FILLORDER_MSB2LSB, 37, 5},
        {"1-bit min-is-black packbits", 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS, FILLORDER_MSB2LSB, 64, 3},
        {"1-bit lowest bit first", 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, FILLORDER_LSB2MSB, 21, 4},
        {"1-bit run lengths, one strip", 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTRLE, FILLORDER_MSB2LSB, 50, 100},
        {"8-bit LZW", 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, FILLORDER_MSB2LSB, 29, 4},
        {"8-bit min-is-white deflate", 8, PHOTOMETRIC_MINISWHITE, COMPRESSION_ADOBE_DEFLATE, FILLORDER_MSB2LSB, 30, 7},
        {"8-bit uncompressed, a strip a row", 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, FILLORDER_MSB2LSB, 17, 1},
        {"8-bit bottom-up (RGBA road)", 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, FILLORDER_MSB2LSB, 9, 2},
    };
    // 23 rows leave a short last strip in most cases: strips of 5 give four full ones and one of
    // 3. With 100 rows per strip the whole page is a single strip.
    const uint32_t height = 23;
    for (const Case& c : cases) {
        const bool bottomUp = std::string(c.what).find("bottom") != std::string::npos;
        const std::vector<uint8_t> bytes = makeTiff(1, [&](TIFF* t, int) {
            // Compression and fill order are set before greyPage because it writes the rows. It
            // packs the highest bit first in either case, and libtiff reverses the bits of the
            // lowest-first file by itself.
            TIFFSetField(t, TIFFTAG_COMPRESSION, c.compression);
            TIFFSetField(t, TIFFTAG_FILLORDER, c.fillOrder);
            greyPage(t, c.width, height, c.bits, c.photometric,
                     [&](uint32_t x, uint32_t y) {
                         const uint32_t v = (x * 37 + y * 11 + x * y) % 256;
                         // The last column is always ink, so a row that loses its final pixel, or
                         // runs on into the padding, shows up.
                         return c.bits == 1 ? uint32_t((x / 3 + y / 2) % 3 == 0 || x == c.width - 1) : v;
                     },
                     bottomUp ? ORIENTATION_BOTLEFT : ORIENTATION_TOPLEFT, c.rowsPerStrip);
        });
        const std::vector<uint8_t> look = rgbaLook(bytes, c.width, height, c.bits);
        AreaBuffer buffer(1 << 16);
        // A sprite area that held another page: nothing of it may show in the rows' padding.
        std::memset(buffer.image(), 0xA5, std::size_t((1 << 16) - (buffer.image() - reinterpret_cast<uint8_t*>(buffer.area()))));
        ASSERT_EQ(loadTiff(bytes, buffer), nullptr) << c.what;
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* row = buffer.row(int(y));
            for (uint32_t x = 0; x < c.width; ++x) {
                const int got = c.bits == 1 ? spriteBit(row, int(x)) : row[x];
                ASSERT_EQ(got, look[std::size_t(y) * c.width + x]) << c.what << ": " << x << "," << y;
            }
            // The bits past the page's width stay paper, and so does the rest of the row.
            for (uint32_t x = c.width; c.bits == 1 && x < (c.width + 7) / 8 * 8; ++x)
                ASSERT_EQ(spriteBit(row, int(x)), 0) << c.what << ": " << x << "," << y;
            // At 1 bit a width of 37 uses 5 bytes of a row of 8. The loop above checks bits 37 to
            // 39 of the fifth byte, and the one below checks the remaining 3 bytes.
            const int64_t used = c.bits == 1 ? (c.width + 7) / 8 : c.width;
            for (int64_t b = used; b < buffer.rowBytes(); ++b)
                ASSERT_EQ(row[b], 0) << c.what << ": padding byte " << b << " of row " << y;
        }
    }
}

TEST(TiffReader, Refusals)
{
    const std::vector<uint8_t> good = readBytes(fixture("grey8-miniblack.tif"));
    // The page needs 5 rows of 16 bytes after the 60 bytes of headers. One byte less is refused
    // and the exact size is accepted, which fixes the boundary from both sides.
    AreaBuffer small(60 + 16 * 5 - 1);
    EXPECT_TRUE(failedWith(loadTiff(good, small), "ER_bitmapnomem"));
    AreaBuffer exact(60 + 16 * 5);
    EXPECT_EQ(loadTiff(good, exact), nullptr);

    AreaBuffer buffer(1 << 16);
    const std::vector<uint8_t> notTiff(200, 'x');
    EXPECT_TRUE(failedWith(loadTiff(notTiff, buffer), "ER_tiffnotread"));
    // Empty input gets the same error as bytes that are not a TIFF.
    EXPECT_TRUE(failedWith(loadTiff({}, buffer), "ER_tiffnotread"));
    std::vector<uint8_t> cut = good;
    cut.resize(good.size() / 2);
    // Only the failure itself is checked for a file cut in half, not which error it gives.
    EXPECT_NE(loadTiff(cut, buffer), nullptr);

    // The tags claim 100000 by 100000 pixels, 10^10 bytes at 8 bits, but only one row is written,
    // which keeps the file small. The refusal has to come from the claimed size, and with its own
    // error rather than the one for a sprite area that is too small.
    const std::vector<uint8_t> huge = makeTiff(1, [](TIFF* t, int) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 100000);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 100000);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
        std::vector<uint8_t> line(100000, 0);
        TIFFWriteScanline(t, line.data(), 0, 0);
    });
    EXPECT_TRUE(failedWith(loadTiff(huge, buffer), "ER_imagetoobig"));
}

TEST(TiffReader, APageWithoutAResolutionIsTakenAt300Dpi)
{
    // The flag keeps a missing resolution apart from one of 0: without the tags the assumed value
    // is reported, while a 0 written in the file is reported as 0.
    struct Case {
        const char* what;
        bool given;
        float resolution;
        int32_t dpi;
    };
    for (const Case c : {Case{"none given", false, 0, TiffAssumedResolution}, Case{"600 given", true, 600, 600},
                         Case{"0 given", true, 0, 0}}) {
        const std::vector<uint8_t> bytes = makeTiff(1, [&c](TIFF* t, int) {
            if (c.given) {
                TIFFSetField(t, TIFFTAG_XRESOLUTION, c.resolution);
                TIFFSetField(t, TIFFTAG_YRESOLUTION, c.resolution);
                TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
            }
            greyPage(t, 4, 2, 8, PHOTOMETRIC_MINISBLACK, [](uint32_t, uint32_t) { return 255u; });
        });
        MemoryImageSource source(bytes.data(), bytes.size());
        ImageFileInfo info;
        // Probing takes no sprite area: it reports the size and resolution of page 0 without
        // making a sprite.
        probeTiffImage(source, 0, false, info);
        EXPECT_EQ(info.width, 4) << c.what;
        EXPECT_EQ(info.dpi, c.dpi) << c.what;
    }
}

} // namespace
