// Page-image files by path: loading by extension or by the first bytes, probing sizes and
// resolutions, and TIFF and BMP files written from sprites and read back (also by libtiff).
#include "ImageTestSupport.h"

#include "platform/Folders.h"
#include "platform/GreyLevelTable.h"
#include "platform/ImageReaders.h"
#include "platform/Sprite.h"
#include "platform/TChar.h"

#include <filesystem>

#include <tiffio.h>
#include <unistd.h>

using namespace imagetest;

namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own and known values for the two page globals. The names
// come in two forms: file() is the narrow path for the standard library and libtiff, path() the
// same one as UTF-16 for the functions under test.
class SpriteFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps two runs of the test program apart. Tests within one process share
        // the name, which works because TearDown removes the folder after each of them.
        folder_ = fs::path(::testing::TempDir()) / ("spritefiles-" + std::to_string(getpid()));
        fs::create_directories(folder_);
        // The writers take resolutions from these process-wide globals, and some tests change
        // them, so each test must begin from the same values.
        CurrentPageImage = nullptr;
        CurrentPageResolution = 300;
    }
    void TearDown() override
    {
        fs::remove_all(folder_);
        // A test may have pointed this at the area of a local AreaBuffer, which is already
        // destroyed when TearDown runs. Clearing it keeps the stale pointer from reaching the next
        // test.
        CurrentPageImage = nullptr;
    }
    std::string file(const std::string& name) { return (folder_ / name).string(); }
    std::u16string path(const std::string& name) { return Utf8ToWide(file(name).c_str()); }
    // Puts a fixture under another name, so a test can pair any content with any extension.
    // Overwriting is needed because the sniffing test reuses two names for three fixtures.
    std::u16string copyOf(const std::string& fixtureName, const std::string& name)
    {
        fs::copy_file(fixture(fixtureName), file(name), fs::copy_options::overwrite_existing);
        return path(name);
    }

    fs::path folder_;
};

std::u16string fixturePath(const std::string& name) { return Utf8ToWide(fixture(name).c_str()); }

// A sprite of the mode filled with a pattern that shows any shift, swap or inversion.
void fillPattern(AreaBuffer& buffer, int32_t width, int32_t height, int32_t mode)
{
    // A failed ASSERT leaves only this helper, not the test that called it; it also needs a
    // function returning void.
    ASSERT_EQ(Sprite_Create(buffer.area(), "page", width, height, mode), nullptr);
    const int64_t row = buffer.rowBytes();
    // Whole rows are filled, padding included, so the padding is not zero. Values step by 29 along
    // a row and 83 between rows, modulo 256: byte 2 of row 1 is 58 + 83 + 7 = 148. As 29 is odd,
    // no value recurs within 256 bytes of a row.
    for (int32_t y = 0; y < height; ++y)
        for (int64_t i = 0; i < row; ++i)
            buffer.image()[y * row + i] = uint8_t(i * 29 + y * 83 + 7);
}

// Compares the pixels (not the padding) of two sprites of the same mode and size.
void expectSamePixels(AreaBuffer& a, AreaBuffer& b)
{
    SpriteInfo ia{}, ib{};
    char name[12];
    // The name is asked from the area because the two sprites can differ in it: fillPattern makes
    // "page", while a loaded file becomes "scanned".
    Sprite_GetName(a.area(), name, 1);
    ASSERT_EQ(Sprite_ReadInfo(a.area(), name, &ia), nullptr);
    Sprite_GetName(b.area(), name, 1);
    ASSERT_EQ(Sprite_ReadInfo(b.area(), name, &ib), nullptr);
    ASSERT_EQ(ia.width, ib.width);
    ASSERT_EQ(ia.height, ib.height);
    ASSERT_EQ(ia.mode, ib.mode);
    // The modes were just found equal, so one depth serves both sprites.
    const int bits = SpriteModeBits(ia.mode);
    for (int y = 0; y < ia.height; ++y)
        for (int x = 0; x < ia.width; ++x) {
            // Going pixel by pixel leaves out unused bits as well as unused bytes: a 1-bit row of
            // 9 pixels uses one bit of its second byte, and the other seven are not compared.
            switch (bits) {
            case 1: ASSERT_EQ(spriteBit(a.row(y), x), spriteBit(b.row(y), x)) << x << "," << y; break;
            case 4: ASSERT_EQ(spriteNibble(a.row(y), x), spriteNibble(b.row(y), x)) << x << "," << y; break;
            default:
                // At 24 bits, pixel 2 covers bytes 6 to 8; at 32 bits the fourth byte is compared
                // too.
                for (int c = 0; c < bits / 8; ++c)
                    ASSERT_EQ(a.row(y)[x * bits / 8 + c], b.row(y)[x * bits / 8 + c]) << x << "," << y;
            }
        }
}

TEST_F(SpriteFiles, LoadsByExtensionWhateverItsCase)
{
    for (const char* name : {"page.bmp", "page.BMP", "page.Tif", "page.TIFF", "page.jpeg", "page.JPG"}) {
        const std::string ext = fs::path(name).extension().string();
        // The fixture has to match the extension, since this test is about choosing the reader by
        // name. Both JPEG spellings fall through to the last choice.
        const char* source = ext == ".bmp" || ext == ".BMP" ? "grey8.bmp"
            : ext == ".Tif" || ext == ".TIFF"              ? "grey8-miniblack.tif"
                                                           : "orient6-le.jpg";
        AreaBuffer buffer(1 << 16);
        ASSERT_EQ(Sprite_LoadFile(buffer.area(), copyOf(source, name).c_str(), false), nullptr) << name;
        SpriteInfo info{};
        // The loaded sprite is found as "scanned" whatever the file was called.
        ASSERT_EQ(Sprite_ReadInfo(buffer.area(), "scanned", &info), nullptr);
        EXPECT_EQ(info.mode, SpriteMode8Bit) << name;
        // The JPEG stands on its side: orientation 6 turns its 8 × 5 upright.
        EXPECT_EQ(info.width, std::string(source).find("jpg") != std::string::npos ? 5 : 13) << name;
    }
}

TEST_F(SpriteFiles, APathWithoutAKnownExtensionIsSniffed)
{
    // A fixture with the kind its first bytes should give and the sprite mode it should load as:
    // 18 for one bit per pixel, 21 for eight.
    struct Case {
        const char* fixtureName;
        const char16_t* kind;
        int32_t mode;
    };
    for (const Case c : {Case{"bilevel1.bmp", u".bmp", 18}, Case{"grey8-miniswhite.tif", u".tif", 21},
                         Case{"orient1-be.jpg", u".jpg", 21}}) {
        // One name has no extension and the other an unknown one; both must lead to the content
        // being examined.
        for (const char* name : {"noextension", "wrong.dat"}) {
            const std::u16string p = copyOf(c.fixtureName, name);
            TCHAR sniffed[8];
            SniffImageFileType(p.c_str(), sniffed);
            EXPECT_EQ(std::u16string(sniffed), c.kind);
            AreaBuffer buffer(1 << 16);
            ASSERT_EQ(Sprite_LoadFile(buffer.area(), p.c_str(), false), nullptr) << c.fixtureName;
            EXPECT_EQ(buffer.area()->sprite.mode, c.mode);
        }
    }
    writeBytes(file("doc"), {'%', 'P', 'D', 'F', '-', '1'});
    TCHAR sniffed[8];
    SniffImageFileType(path("doc").c_str(), sniffed);
    EXPECT_EQ(std::u16string(sniffed), u".pdf");
    // Unrecognised content gives an empty kind rather than an error. The buffer still holds ".pdf"
    // from the check before, so this also shows that the result is overwritten.
    writeBytes(file("text"), {'h', 'e', 'l', 'l', 'o'});
    SniffImageFileType(path("text").c_str(), sniffed);
    EXPECT_EQ(std::u16string(sniffed), u"");
    SniffImageFileType(path("missing").c_str(), sniffed);
    EXPECT_EQ(std::u16string(sniffed), u"");
    AreaBuffer buffer(1 << 16);
    // With neither a known extension nor a known kind, the load itself reports the failure.
    EXPECT_TRUE(failedWith(Sprite_LoadFile(buffer.area(), path("text").c_str(), false), "ER_badbitmapfile2"));
}

TEST_F(SpriteFiles, LoadFailures)
{
    AreaBuffer buffer(1 << 16);
    EXPECT_TRUE(failedWith(Sprite_LoadFile(nullptr, fixturePath("grey8.bmp").c_str(), false), "ER_spritenotfound"));
    // A missing file is reported differently by each format: the BMP, TIFF and JPEG paths each
    // have their own error here, and a missing JPEG gives the same one as an empty JPEG.
    EXPECT_TRUE(failedWith(Sprite_LoadFile(buffer.area(), path("none.bmp").c_str(), false), "ER_cantopenfile"));
    EXPECT_TRUE(failedWith(Sprite_LoadFile(buffer.area(), path("none.tif").c_str(), false), "ER_tiffnotread"));
    EXPECT_TRUE(failedWith(Sprite_LoadFile(buffer.area(), path("none.jpg").c_str(), false), "ER_badbitmapfile2"));
    writeBytes(file("empty.jpg"), {});
    EXPECT_TRUE(failedWith(Sprite_LoadFile(buffer.area(), path("empty.jpg").c_str(), false), "ER_badbitmapfile2"));
    EXPECT_TRUE(failedWith(Sprite_LoadFile(buffer.area(), fixturePath("grey8-rle.bmp").c_str(), false),
                           "ER_badbitmapfile3"));
    // The third argument is false here. BmpRoundTrip passes true and does load 24-bit BMP files.
    EXPECT_TRUE(failedWith(Sprite_LoadFile(buffer.area(), fixturePath("colour24.bmp").c_str(), false),
                           "ER_no24bitimages"));
    // A JPEG whose upright picture (5 × 8, rows of 8 bytes) needs one byte more than the area has.
    AreaBuffer small(60 + 8 * 8 - 1);
    EXPECT_TRUE(failedWith(Sprite_LoadFile(small.area(), fixturePath("orient6-le.jpg").c_str(), false),
                           "ER_bitmapnomem"));
    // The limit is exact: 60 bytes besides the pixels and 8 rows of 8 bytes make 124, which
    // succeeds, while 123 failed above. A row of 5 pixels takes 8 bytes because rows are padded to
    // a multiple of 4.
    AreaBuffer exact(60 + 8 * 8);
    EXPECT_EQ(Sprite_LoadFile(exact.area(), fixturePath("orient6-le.jpg").c_str(), false), nullptr);
}

TEST_F(SpriteFiles, TheImageNumberChoosesTheTiffPage)
{
    // Three pages of different widths written by libtiff.
    TIFF* tif = TIFFOpen(file("pages.tif").c_str(), "w");
    ASSERT_NE(tif, nullptr);
    // Width, resolution and grey value all depend on the page number, so reading the wrong page
    // shows up in each of them: page 2 is 12 wide, 300 dpi and filled with 80.
    for (uint32_t page = 0; page < 3; ++page) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 10 + page);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 100.0f * (page + 1));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        std::vector<uint8_t> line(16, uint8_t(page * 40));
        TIFFWriteScanline(tif, line.data(), 0, 0);
        TIFFWriteScanline(tif, line.data(), 1, 0);
        // This ends the current page and starts an empty one, which is why all the fields are set
        // again on each pass.
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    for (int16_t page = 0; page < 3; ++page) {
        AreaBuffer buffer(4096);
        ASSERT_EQ(Sprite_LoadFile(buffer.area(), path("pages.tif").c_str(), false, page), nullptr);
        SpriteInfo info{};
        Sprite_ReadInfo(buffer.area(), "scanned", &info);
        EXPECT_EQ(info.width, 10 + page);
        EXPECT_EQ(buffer.row(0)[0], page * 40);
        int32_t size, width, height, bits, dpi;
        ASSERT_EQ(Sprite_ReadFileInfo(path("pages.tif").c_str(), &size, &width, &height, &bits, &dpi, true, page),
                  nullptr);
        EXPECT_EQ(width, 10 + page);
        EXPECT_EQ(dpi, 100 * (page + 1));
    }
    // Pages count from 0, so 3 is one past the last. Loading it is an error, but probing it
    // succeeds and reports zeros, so callers must look at the values and not just the result.
    AreaBuffer buffer(4096);
    EXPECT_TRUE(failedWith(Sprite_LoadFile(buffer.area(), path("pages.tif").c_str(), false, 3), "ER_tiffnotread"));
    // Starting from 9 proves that the zeros are written by the probe and were not simply left
    // there.
    int32_t size = 9, width = 9, height = 9, bits = 9, dpi = 9;
    EXPECT_EQ(Sprite_ReadFileInfo(path("pages.tif").c_str(), &size, &width, &height, &bits, &dpi, true, 3), nullptr);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(bits, 0);
    EXPECT_EQ(dpi, 0);
    size = width = 9;
    // A missing TIFF is likewise no error for the probe, unlike a missing BMP or JPEG, which
    // ProbesSizesAndResolutions expects to fail.
    EXPECT_EQ(Sprite_ReadFileInfo(path("missing.tif").c_str(), &size, &width, &height, &bits, &dpi, false), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(width, 0);
}

TEST_F(SpriteFiles, ProbesSizesAndResolutions)
{
    struct Probe {
        int32_t size, width, height, bits, dpi;
    };
    // The flag chooses the units: true asks for pixels and bits per pixel, false for the sprite's
    // own measures, with the mode number in place of the depth.
    auto probe = [&](const std::u16string& p, bool pixels, Probe& out) {
        return Sprite_ReadFileInfo(p.c_str(), &out.size, &out.width, &out.height, &out.bits, &out.dpi, pixels);
    };
    // A BMP of 11811 pixels per metre is a 300 dpi page.
    std::vector<uint8_t> bmp = readBytes(fixture("grey8.bmp"));
    // Stores the value at offset 38 of the header, low byte first: 11811 is 0x2E23, so the bytes
    // are 23 2E 00 00. It works out at 299.9994 dpi, which the probe must report as 300.
    for (int i = 0; i < 4; ++i)
        bmp[38 + i] = uint8_t(11811 >> (8 * i));
    writeBytes(file("dpi.bmp"), bmp);
    Probe p{};
    ASSERT_EQ(probe(path("dpi.bmp"), true, p), nullptr);
    // A row of 13 bytes is padded to 16, and there are 5 rows.
    EXPECT_EQ(p.size, 16 * 5);
    EXPECT_EQ(p.width, 13);
    EXPECT_EQ(p.height, 5);
    EXPECT_EQ(p.bits, 8);
    EXPECT_EQ(p.dpi, 300);
    ASSERT_EQ(probe(path("dpi.bmp"), false, p), nullptr);
    // Without pixel units the size is 1024 bytes larger, the width is 3, one less than the four
    // 4-byte words of a row, and the height is 4, one less than the number of rows.
    EXPECT_EQ(p.size, 16 * 5 + 1024);
    EXPECT_EQ(p.width, 3);
    EXPECT_EQ(p.height, 4);
    EXPECT_EQ(p.bits, 21);

    ASSERT_EQ(probe(fixturePath("bilevel1.bmp"), false, p), nullptr);
    EXPECT_EQ(p.bits, 18);
    // A row that fits in a single word gives width 0, by the same count of words less one.
    EXPECT_EQ(p.width, 0);
    EXPECT_TRUE(failedWith(probe(fixturePath("colour24.bmp"), true, p), "ER_no24bitimages"));
    EXPECT_TRUE(failedWith(probe(fixturePath("grey8-rle.bmp"), true, p), "ER_badbitmapfile3"));
    EXPECT_TRUE(failedWith(probe(path("missing.bmp"), true, p), "ER_cantopenfile"));
    EXPECT_TRUE(failedWith(probe(path("missing.jpg"), true, p), "ER_badbitmapfile2"));

    // JPEG: stored size, 8 bits, 300 dpi.
    ASSERT_EQ(probe(fixturePath("orient6-le.jpg"), true, p), nullptr);
    // The probe does not apply the orientation: this file is reported as 8 × 5 although
    // Sprite_LoadFile turns it to 5 × 8.
    EXPECT_EQ(p.width, 8);
    EXPECT_EQ(p.height, 5);
    EXPECT_EQ(p.bits, 8);
    EXPECT_EQ(p.dpi, 300);
    EXPECT_EQ(p.size, 8 * 5);

    // TIFF resolution units: none gives 200 dpi, centimetres are converted, inches taken as they are.
    struct UnitCase {
        uint16_t unit;
        float resolution;
        int32_t dpi;
    };
    // With no unit the stored 72 is ignored. For centimetres, 118.11 × 2.54 is 299.9994 and the
    // fraction is dropped, giving 299, where the BMP probe gives 300. The inch case must stay
    // last: it leaves unit.tif at 600 dpi, which the rendered-page checks below rely on.
    for (const UnitCase c : {UnitCase{RESUNIT_NONE, 72, 200}, UnitCase{RESUNIT_CENTIMETER, 118.11f, 299},
                             UnitCase{RESUNIT_INCH, 600, 600}}) {
        TIFF* tif = TIFFOpen(file("unit.tif").c_str(), "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, c.resolution);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, c.unit);
        uint8_t line[4] = {};
        TIFFWriteScanline(tif, line, 0, 0);
        TIFFClose(tif);
        ASSERT_EQ(probe(path("unit.tif"), true, p), nullptr);
        EXPECT_EQ(p.dpi, c.dpi) << c.unit;
        EXPECT_EQ(p.bits, 1);
        // Four 1-bit pixels need one byte, padded to a 4-byte row.
        EXPECT_EQ(p.size, 4);
    }
    // A rendered PDF page carries the current page resolution. It is one by lying in the library's
    // "PDF" folder or by page input saying so, never by its name.
    setenv("XDG_DATA_HOME", file("data").c_str(), 1);
    // Must come after XDG_DATA_HOME is set, so that the library folder is placed inside the test
    // folder.
    SetUpFolders();
    TCHAR pdfFolder[kFolderPathUnits];
    GetLibraryPath(pdfFolder, u"PDF");
    fs::create_directories(WideToUtf8(pdfFolder));
    const std::string inLibrary = WideToUtf8(pdfFolder) + "/page.pdf.tif";
    fs::copy_file(file("unit.tif"), inLibrary);
    fs::copy_file(file("unit.tif"), file("page.pdf.tif"));
    CurrentPageResolution = 150;
    // The first two files are equal copies with the same name, so only the folder can explain 600
    // against 150. The third has an ordinary name and place, so only the flag can explain its 150.
    struct Rendered { std::u16string path; bool opening; int32_t dpi; } rendered[] = {
        {path("page.pdf.tif"), false, 600},   // a user's own file keeps its resolution
        {Utf8ToWide(inLibrary.c_str()), false, 150},
        {path("unit.tif"), true, 150},
    };
    for (const Rendered& r : rendered) {
        OpeningRenderedPdfPage = r.opening;
        ASSERT_EQ(probe(r.path, true, p), nullptr);
        EXPECT_EQ(p.dpi, r.dpi) << WideToUtf8(r.path.c_str());
    }
    // SetUp does not reset this flag, so it is cleared here for the tests that follow.
    OpeningRenderedPdfPage = false;
    unsetenv("XDG_DATA_HOME");
}

// One parameter set for the round trips, shared by the BMP and TIFF tests.
struct RoundTrip {
    int32_t mode;
    int32_t width;
    int32_t height;
};

// SpriteFiles is a plain fixture, so the parameter interface has to be added beside it.
class BmpRoundTrip : public SpriteFiles, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(BmpRoundTrip, ReadsBackTheSameImage)
{
    const RoundTrip c = GetParam();
    AreaBuffer original(1 << 16);
    fillPattern(original, c.width, c.height, c.mode);
    ASSERT_EQ(Sprite_SaveBmp(original.area(), path("out.bmp").c_str()), nullptr);
    const std::vector<uint8_t> bytes = readBytes(file("out.bmp"));
    const int bits = SpriteModeBits(c.mode);
    // The two headers take 14 + 40 = 54 bytes. A colour table of 4 bytes per entry follows for the
    // shallow depths: 2 entries end at 62, 16 at 118 and 256 at 1078. Deeper images have no table.
    const std::size_t dataOffset = bits == 1 ? 62 : bits == 4 ? 118 : bits == 8 ? 1078 : 54;
    EXPECT_EQ(bytes.size(), original.rowBytes() * c.height + dataOffset);
    EXPECT_EQ(bytes[28], bits); // the depth the rows have
    AreaBuffer back(1 << 16);
    // The third argument is true so that 24-bit images are accepted and come back unreduced.
    ASSERT_EQ(Sprite_LoadFile(back.area(), path("out.bmp").c_str(), true), nullptr);
    expectSamePixels(original, back);
}

// The widths cover rows with and without padding: 40 pixels at 1 bit are 5 bytes padded to 8, 7
// pixels at 24 bits are 21 padded to 24, and 8 pixels at 24 bits are exactly 24.
INSTANTIATE_TEST_SUITE_P(Modes, BmpRoundTrip,
                         ::testing::Values(RoundTrip{18, 9, 2}, RoundTrip{18, 40, 3}, RoundTrip{20, 9, 3},
                                           RoundTrip{21, 13, 4}, RoundTrip{24, 7, 3}, RoundTrip{24, 8, 2},
                                           RoundTrip{32, 5, 3}));

TEST_F(SpriteFiles, BmpHeaderColourTableAndResolution)
{
    AreaBuffer sprite(4096);
    fillPattern(sprite, 9, 2, 18);
    ASSERT_EQ(Sprite_SaveBmp(sprite.area(), path("one.bmp").c_str()), nullptr);
    std::vector<uint8_t> b = readBytes(file("one.bmp"));
    ASSERT_EQ(b.size(), 4u * 2 + 62);
    // Captures b by reference, so it reads whichever file was loaded into b last. The top byte is
    // widened before the shift because shifting it by 24 as an int could reach the sign bit.
    auto le32 = [&](std::size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; };
    EXPECT_EQ(le32(2), 70u);
    EXPECT_EQ(le32(10), 62u);
    EXPECT_EQ(le32(14), 40u);
    EXPECT_EQ(le32(18), 9u);
    // A positive height means that the rows are stored from the bottom up.
    EXPECT_EQ(le32(22), 2u);
    // This sprite is not the current page image, so it gets 3780 pixels per metre, about 96 dpi,
    // and not the 300 dpi of the page.
    EXPECT_EQ(le32(38), 3780u);
    // Index 0 is white and index 1 black, so a set bit is ink.
    EXPECT_EQ(le32(54), 0x00FFFFFFu);
    EXPECT_EQ(le32(58), 0u);
    // The first file row is the bottom image row, its bits in the file's order.
    EXPECT_EQ(b[62], reverseBits(sprite.row(1)[0]));

    // Once the sprite is the current page image, its file carries the page resolution: 300 /
    // 0.0254 is 11811 pixels per metre.
    CurrentPageImage = sprite.area();
    CurrentPageResolution = 300;
    ASSERT_EQ(Sprite_SaveBmp(sprite.area(), path("page.bmp").c_str()), nullptr);
    b = readBytes(file("page.bmp"));
    EXPECT_EQ(le32(38), 11811u);

    AreaBuffer grey(4096);
    fillPattern(grey, 3, 2, 20);
    ASSERT_EQ(Sprite_SaveBmp(grey.area(), path("four.bmp").c_str()), nullptr);
    b = readBytes(file("four.bmp"));
    // The 16 levels are spread over the full range with 17 × k in each of the three colour bytes:
    // level 2 becomes 0x222222 and level 15 white. Here higher values are lighter, the opposite of
    // the 1-bit table.
    for (uint32_t k = 0; k < 16; ++k)
        EXPECT_EQ(le32(54 + 4 * k), 17 * k * 0x010101u) << k;
}

TEST_F(SpriteFiles, BmpFromABufferIsInverted)
{
    AreaBuffer sprite(4096);
    fillPattern(sprite, 5, 2, 21);
    // Two rows of 5 pixels padded to 8 bytes. The sprite only supplies the shape; its own pattern
    // must not appear in the file.
    std::vector<uint8_t> pixels(16);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 10);
    ASSERT_EQ(Sprite_SaveBmpFromBuffer(sprite.area(), pixels.data(), path("buffer.bmp").c_str()), nullptr);
    AreaBuffer back(4096);
    ASSERT_EQ(Sprite_LoadFile(back.area(), path("buffer.bmp").c_str(), false), nullptr);
    // Pixel 2 of row 1 is byte 8 + 2 = 10 of the buffer, holding 100, so it must read back as 155.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(back.row(y)[x], 255 - pixels[std::size_t(y) * 8 + x]);
}

TEST_F(SpriteFiles, WriteRefusals)
{
    AreaBuffer sprite(1 << 16);
    EXPECT_TRUE(failedWith(Sprite_SaveBmp(nullptr, path("x.bmp").c_str()), "ER_spritenotfound"));
    EXPECT_TRUE(failedWith(Sprite_SaveTiff(nullptr, path("x.tif").c_str()), "ER_spritenotfound"));
    fillPattern(sprite, 4, 1, 21);
    // The mode is altered in place to one the writers do not accept. It is put back below so that
    // the next calls get as far as creating the file.
    sprite.area()->sprite.mode = 19;
    EXPECT_TRUE(failedWith(Sprite_SaveBmp(sprite.area(), path("x.bmp").c_str()), "ER_badscreenmode"));
    EXPECT_TRUE(failedWith(Sprite_SaveTiff(sprite.area(), path("x.tif").c_str()), "ER_badscreenmode"));
    sprite.area()->sprite.mode = 21;
    EXPECT_TRUE(failedWith(Sprite_SaveBmp(sprite.area(), path("no/such/folder/x.bmp").c_str()), "ER_filenotcreated"));
    EXPECT_TRUE(failedWith(Sprite_SaveTiff(sprite.area(), path("no/such/folder/x.tif").c_str()), "ER_filenotcreated"));
    // Rows longer than the BMP writer takes: 5462 colour pixels are 16,386 bytes.
    AreaBuffer wide(60 + 16388);
    // The 16,386 bytes are padded to 16,388, which is the room the area was given, so creating the
    // sprite succeeds and only the writer can refuse it.
    ASSERT_EQ(Sprite_Create(wide.area(), "wide", 5462, 1, 24), nullptr);
    EXPECT_TRUE(failedWith(Sprite_SaveBmp(wide.area(), path("wide.bmp").c_str()), "ER_bitmaptoowide"));
    // A refused image must not leave a file behind.
    EXPECT_FALSE(fs::exists(file("wide.bmp")));
}

class TiffRoundTrip : public SpriteFiles, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(TiffRoundTrip, IsValidAndReadsBack)
{
    const RoundTrip c = GetParam();
    // Differs from the 300 set in SetUp, so the tag is shown to follow the global.
    // CurrentPageImage is null here: unlike the BMP writer, the TIFF writer uses the page
    // resolution without it.
    CurrentPageResolution = 400;
    AreaBuffer original(1 << 16);
    fillPattern(original, c.width, c.height, c.mode);
    ASSERT_EQ(Sprite_SaveTiff(original.area(), path("out.tif").c_str()), nullptr);

    const int bits = SpriteModeBits(c.mode);
    TIFF* tif = TIFFOpen(file("out.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint32_t width = 0, height = 0;
    // Photometric starts at 99 because 0 is a real value, PHOTOMETRIC_MINISWHITE, and a missing
    // tag would otherwise pass for it.
    uint16_t compression = 0, photometric = 99, bitsPerSample = 0, samples = 0;
    float resolution = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &resolution);
    EXPECT_EQ(width, uint32_t(c.width));
    EXPECT_EQ(height, uint32_t(c.height));
    EXPECT_EQ(resolution, 400);
    EXPECT_EQ(compression, bits == 1 ? COMPRESSION_CCITTRLE : COMPRESSION_PACKBITS);
    EXPECT_EQ(photometric, bits == 1 ? PHOTOMETRIC_MINISWHITE : bits >= 24 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    // Sprites of 24 and 32 bits are both written as three 8-bit samples, so the fourth byte of a
    // 32-bit pixel is not kept.
    EXPECT_EQ(bitsPerSample, bits >= 24 ? 8 : bits);
    EXPECT_EQ(samples, bits >= 24 ? 3 : 1);
    // What libtiff itself makes of the pixels (red in the low byte): ink is black, grey as stored.
    std::vector<uint32_t> raster(std::size_t(width) * height);
    // The top-left orientation makes raster[y * width + x] match sprite coordinates; libtiff's
    // plain RGBA call would put the bottom row first.
    ASSERT_TRUE(TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 0));
    TIFFClose(tif);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const uint32_t p = raster[std::size_t(y) * width + x];
            const uint8_t* row = original.row(y);
            switch (bits) {
            case 1: ASSERT_EQ(TIFFGetR(p), spriteBit(row, x) ? 0u : 255u) << x << "," << y; break;
            // A nibble is widened by 17, so 15 becomes 255.
            case 4: ASSERT_EQ(TIFFGetR(p), 17u * spriteNibble(row, x)) << x << "," << y; break;
            case 8: ASSERT_EQ(TIFFGetR(p), row[x]) << x << "," << y; break;
            default:
                // Colour pixels hold blue in their first byte and red in their third.
                ASSERT_EQ(TIFFGetR(p), row[x * bits / 8 + 2]) << x << "," << y;
                ASSERT_EQ(TIFFGetB(p), row[x * bits / 8]) << x << "," << y;
            }
        }

    // Read back: bilevel and 8-bit pages exactly, deeper ones as grey.
    AreaBuffer back(1 << 16);
    ASSERT_EQ(Sprite_LoadFile(back.area(), path("out.tif").c_str(), false), nullptr);
    if (bits == 1 || bits == 8) {
        expectSamePixels(original, back);
        return;
    }
    // The other depths come back as 8-bit sprites, so they cannot go through expectSamePixels,
    // which requires equal modes.
    EXPECT_EQ(back.area()->sprite.mode, SpriteMode8Bit);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const uint8_t* row = original.row(y);
            // Colour becomes the plain mean of the three bytes, rounded down: the first pixel of
            // the pattern is 7, 36, 65, which gives 36.
            const int expected = bits == 4 ? 17 * spriteNibble(row, x)
                                           : (row[x * bits / 8] + row[x * bits / 8 + 1] + row[x * bits / 8 + 2]) / 3;
            ASSERT_EQ(back.row(y)[x], expected) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Modes, TiffRoundTrip,
                         ::testing::Values(RoundTrip{18, 9, 2}, RoundTrip{18, 70, 5}, RoundTrip{20, 9, 3},
                                           RoundTrip{21, 13, 4}, RoundTrip{24, 7, 3}, RoundTrip{32, 5, 3}));

// The table is indexed by a whole byte of packed palette indexes and gives the byte of packed
// levels for them, so several pixels are converted in one lookup at 1 and 4 bits.
TEST(GreyLevelTable, MapsPackedIndexesToPackedLevels)
{
    ColourTriple palette[256] = {};
    palette[0] = makeRgbColour(255, 255, 255);
    palette[1] = makeRgbColour(20, 30, 10);
    // At 1 bit the result says ink or no ink. With a light entry 0 and a dark entry 1 the bits
    // come out unchanged; the dark colour need not be pure black.
    const uint8_t* one = BuildGreyLevelTable(palette, 1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one[0x00], 0x00);
    EXPECT_EQ(one[0xA5], 0xA5); // entry 1 is dark: ink where the index is 1
    palette[1] = makeRgbColour(34, 34, 34);
    palette[2] = makeRgbColour(255, 255, 255);
    const uint8_t* four = BuildGreyLevelTable(palette, 4);
    ASSERT_NE(four, nullptr);
    // The high nibble, index 1, has level 34 = 0x22 and gives 2. The low nibble, index 2, is white
    // and gives F.
    EXPECT_EQ(four[0x12], 0x2F);
    EXPECT_EQ(four[0x00], 0xFF);
    // Entry i has the mean (255 + i) / 3, so index 0 gives 85 and index 90 gives 115.
    for (int i = 0; i < 256; ++i)
        palette[i] = makeRgbColour(i, 255 - i, i);
    const uint8_t* eight = BuildGreyLevelTable(palette, 8);
    ASSERT_NE(eight, nullptr);
    EXPECT_EQ(eight[0], 85);
    EXPECT_EQ(eight[90], (90 + 165 + 90) / 3);
    // A depth of 16 has no table and yields null, so callers must check the result.
    EXPECT_EQ(BuildGreyLevelTable(palette, 16), nullptr);
}

} // namespace
