#include "reading/task/PagePreparation.h"

#include "pages/PageStore.h"
#include "platform/AlertBox.h"
#include "platform/FileLayer.h"
#include "TestPages.h"
#include "../../platform/RecordingAlertBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class PagePreparation : public ::testing::Test {
protected:
    void SetUp() override
    {
        PagePreparationHooks() = PagePreparationServices();
        CurrentImagePath[0] = 0;
        OutputPageData.resolution = 300;
    }
    void TearDown() override
    {
        ResetPageImages();
        PagePreparationHooks() = PagePreparationServices();
        CurrentImagePath[0] = 0;
    }
    void SetPath(const fs::path& path)
    {
        const std::u16string p = path.u16string();
        std::copy(p.begin(), p.end(), CurrentImagePath);
        CurrentImagePath[p.size()] = 0;
    }
};

// A page of a few long horizontal lines with a negative margin strip: paper mostly.
SpriteArea* LinesPage(int32_t w, int32_t h)
{
    SpriteArea* area = BlankPage(w, h);
    const PagePixels p = PixelsOf(area);
    for (int32_t y = 60; y < h - 60; y += 20)
        for (int32_t x = 20; x < w - 20; ++x)
            p.setBit(x, y, true);
    return area;
}

// Refused levels leave the page as it was; the box names the image's file, and a scan, which is in
// no file, is named by none.
TEST_F(PagePreparation, LevelsOutOfRangeChangeNothing)
{
    SourceImage = LinesPage(200, 200);
    SpriteArea* loaded = SourceImage;
    const fs::path file = fs::temp_directory_path() / "vt-prep-levels" / "Page 3.tif";
    SetPath(file);
    const std::u16string named = u"\u201C" + file.u16string() + u"\u201D\n";
    const struct {
        int32_t levels;
        bool scan;
    } cases[] = {{1, false}, {257, false}, {1, true}};
    for (const auto& c : cases) {
        ScanOrigin = c.scan;
        RecordingAlertBox boxes;
        EXPECT_FALSE(PreparePageImage(c.levels, false)) << c.levels;
        ScanOrigin = false;
        ASSERT_EQ(boxes.alerts.size(), 1u) << c.levels;
        EXPECT_EQ(boxes.alerts[0].message.rfind(named, 0) == 0, !c.scan) << c.levels << " scan " << c.scan;
    }
    EXPECT_EQ(SourceImage, loaded);
    EXPECT_EQ(CurrentPageImage.load(), nullptr);
}

TEST_F(PagePreparation, UnskewedPageIsMovedNotCopied)
{
    SourceImage = LinesPage(400, 300);
    SpriteArea* loaded = SourceImage;
    ASSERT_TRUE(PreparePageImage(2, false));
    EXPECT_EQ(CurrentPageImage.load(), loaded);
    EXPECT_EQ(SourceImage, nullptr);
    EXPECT_EQ(OutputPageData.imageWidth, 400);
}

TEST_F(PagePreparation, OnSidePageIsTurnedWithAutoRotateOff)
{
    PagePreparationHooks().autoRotate = [] { return false; };
    SpriteArea* area = BlankPage(300, 400);
    const PagePixels p = PixelsOf(area);
    for (int32_t x = 60; x < 240; x += 20)
        for (int32_t y = 20; y < 380; ++y)
            p.setBit(x, y, true);
    SourceImage = area;
    ASSERT_TRUE(PreparePageImage(2, false));
    EXPECT_EQ(OutputPageData.imageWidth, 400);
    EXPECT_EQ(OutputPageData.imageHeight, 300);
}

// A grey page holding two values only is prepared as the 1-bit page of its darker value is: turned,
// deskewed and inverted alike, with every stave line whole.
TEST_F(PagePreparation, TwoValuedGreyPagesPrepareAsTheirOneBitCopies)
{
    struct Case {
        const char* what;
        int32_t w, h;
        double degrees;
        bool vertical;
        uint8_t ink, paper;
    } cases[] = {
        {"black on white", 400, 300, 0, false, 0, 255},
        {"dark grey on light grey", 400, 300, 0, false, 60, 200},
        {"skewed", 600, 400, 1.0, false, 0, 255},
        {"on its side", 300, 400, 0, true, 0, 255},
        {"negative", 400, 300, 0, false, 255, 0},
    };
    for (const Case& c : cases) {
        SpriteArea* lines = LinedPage(c.w, c.h, c.degrees, c.vertical);
        const PagePixels l = PixelsOf(lines);
        SpriteArea* grey = BlankPage(c.w, c.h, 8, c.paper);
        SpriteArea* bits = BlankPage(c.w, c.h);
        const PagePixels g = PixelsOf(grey), b = PixelsOf(bits);
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x) {
                g.row(y)[x] = l.bit(x, y) ? c.ink : c.paper;
                b.setBit(x, y, g.row(y)[x] == std::min(c.ink, c.paper));
            }
        Block_Free(lines);
        SourceImage = bits;
        ASSERT_TRUE(PreparePageImage(2, false)) << c.what;
        const std::vector<std::string> oneBit = Picture(CurrentPageImage.load());
        ResetPageImages();
        SourceImage = grey;
        ASSERT_TRUE(PreparePageImage(256, false)) << c.what;
        EXPECT_EQ(SpriteModeBits(CurrentPageImage.load()->sprite.mode), 1) << c.what;
        EXPECT_TRUE(Picture(CurrentPageImage.load()) == oneBit) << c.what;
        EXPECT_LT(InkCount(CurrentPageImage.load()), int64_t(c.w) * c.h / 4) << c.what;
        ResetPageImages();
    }
}

// A typeset page stored as a JPEG: pure white paper, lines of one flat black but for a little noise,
// and the light fringe beside them. It is prepared as its 1-bit page is, every line whole: the
// cells of nothing but lines held no ink edge there.
TEST_F(PagePreparation, GreyPagesOfPureWhitePaperPrepareAsTheirOneBitCopies)
{
    for (const int32_t thickness : {2, 3, 4}) {
        const int32_t w = 600, h = 400;
        SpriteArea* grey = BlankPage(w, h, 8, 255);
        SpriteArea* bits = BlankPage(w, h);
        const PagePixels g = PixelsOf(grey), b = PixelsOf(bits);
        for (int32_t line = 40; line + thickness < h - 40; line += 24)
            for (int32_t x = 30; x < w - 30; ++x) {
                for (int32_t k = 0; k < thickness; ++k) {
                    g.row(line + k)[x] = uint8_t((x * 7 + k * 3) % 9);
                    b.setBit(x, line + k, true);
                }
                g.row(line - 1)[x] = g.row(line + thickness)[x] = uint8_t(246 + x % 9);
            }
        SourceImage = bits;
        ASSERT_TRUE(PreparePageImage(2, false)) << thickness;
        const std::vector<std::string> oneBit = Picture(CurrentPageImage.load());
        ResetPageImages();
        SourceImage = grey;
        ASSERT_TRUE(PreparePageImage(256, false)) << thickness;
        EXPECT_TRUE(Picture(CurrentPageImage.load()) == oneBit) << "lines " << thickness << " thick";
        ResetPageImages();
    }
}

// On pure white paper a stroke thinner than a pixel is drawn in grey, the lighter the thinner: the
// clean page's hairline stems, stave lines and beam edges. A pixel is ink when it is darker than
// five eighths of the way from the page's darkest value to white, so a line drawn at 150 of 255
// over paper with black ink stays whole, where half grey cut it; a fringe of 200 stays paper.
TEST_F(PagePreparation, HairlinesOnPureWhitePaperStayInk)
{
    const struct { uint8_t darkest, line; bool ink; } cases[] = {
        {0, 100, true}, {0, 150, true}, {0, 200, false}, {60, 175, true}, {60, 210, false},
    };
    for (const auto& c : cases) {
        const int32_t w = 600, h = 400;
        SpriteArea* grey = BlankPage(w, h, 8, 255);
        const PagePixels g = PixelsOf(grey);
        // Black lines three rows thick give the page its darkest value; one-row lines between them.
        for (int32_t top = 40; top + 30 < h - 40; top += 40)
            for (int32_t x = 30; x < w - 30; ++x) {
                for (int32_t k = 0; k < 3; ++k)
                    g.row(top + k)[x] = c.darkest;
                g.row(top + 20)[x] = c.line;
            }
        SourceImage = grey;
        ASSERT_TRUE(PreparePageImage(256, false)) << int(c.line);
        const std::vector<std::string> page = Picture(CurrentPageImage.load());
        int32_t inked = 0, columns = 0;
        for (int32_t top = 40; top + 30 < h - 40; top += 40)
            for (int32_t x = 40; x < w - 40; ++x, ++columns)
                inked += page[size_t(top + 20)][size_t(x)] == '#';
        EXPECT_EQ(inked, c.ink ? columns : 0) << "a line of " << int(c.line) << " over ink of " << int(c.darkest);
        ResetPageImages();
    }
}

// A grey page tilted half a degree or more is deskewed as its 1-bit copy is (turned in grey, then
// binarised), and stays as it lies below that or with "Auto rotate" off; its ink is one flat black
// but for a little noise, as a typeset page stored as grey.
TEST_F(PagePreparation, TiltedGreyPagesAreDeskewedAsTheirOneBitCopies)
{
    const struct {
        double degrees;
        bool autoRotate, deskewed;
    } cases[] = {{1.0, true, true}, {-2.0, true, true}, {0.3, true, false}, {1.0, false, false}};
    for (const auto& c : cases) {
        static bool autoRotate;
        autoRotate = c.autoRotate;
        PagePreparationHooks().autoRotate = [] { return autoRotate; };
        const int32_t w = 900, h = 700;
        SpriteArea* bits = LinedPage(w, h, c.degrees, false);
        SpriteArea* grey = BlankPage(w, h, 8, 255);
        const PagePixels b = PixelsOf(bits), g = PixelsOf(grey);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (b.bit(x, y))
                    g.row(y)[x] = uint8_t((x * 7 + y * 3) % 9);
        // The grey page left as it lies is its 1-bit page prepared without turning.
        SourceImage = bits;
        autoRotate = false;
        ASSERT_TRUE(PreparePageImage(2, false)) << c.degrees;
        const std::vector<std::string> asItLies = Picture(CurrentPageImage.load());
        ResetPageImages();
        autoRotate = c.autoRotate;
        SourceImage = grey;
        ASSERT_TRUE(PreparePageImage(256, false)) << c.degrees;
        EXPECT_EQ(OutputPageData.imageWidth != w, c.deskewed) << c.degrees;
        // Every line runs level: down a column a quarter of the way in and one three quarters in, the
        // rows where ink begins and ends are the same within a row.
        const std::vector<std::string> page = Picture(CurrentPageImage.load());
        const auto edges = [&page](size_t x) {
            std::vector<size_t> rows;
            for (size_t y = 1; y < page.size(); ++y)
                if (x < page[y].size() && (page[y][x] == '#') != (page[y - 1][x] == '#'))
                    rows.push_back(y);
            return rows;
        };
        if (c.deskewed) {
            const size_t width = page.empty() ? 0 : page[0].size();
            const std::vector<size_t> left = edges(width / 4), right = edges(width * 3 / 4);
            ASSERT_EQ(left.size(), right.size()) << c.degrees;
            EXPECT_GE(left.size(), size_t(2 * 25)) << c.degrees;
            for (size_t i = 0; i < left.size(); ++i)
                EXPECT_LE(std::abs(int64_t(left[i]) - int64_t(right[i])), 1) << c.degrees << ", edge " << i;
        } else {
            EXPECT_TRUE(page == asItLies) << c.degrees;
        }
        EXPECT_EQ(SourceImage, nullptr);
        ResetPageImages();
    }
}

TEST_F(PagePreparation, SkewsBelowTheSmallestAngleAndWithoutAutoRotateStay)
{
    struct Case {
        double angle;
        bool autoRotate;
        int64_t largestArea;   // what a new image may take
        bool deskewed;
    } cases[] = {
        {0.05, true, INT32_MAX, false},
        {0.3, true, INT32_MAX, true},
        {-0.3, true, INT32_MAX, true},
        {0.3, false, INT32_MAX, false},
        {1.5, true, 1000, false},   // the rotation cannot allocate: the page goes on unrotated
    };
    for (const Case& c : cases) {
        static bool autoRotate;
        autoRotate = c.autoRotate;
        PagePreparationHooks().autoRotate = [] { return autoRotate; };
        SourceImage = LinedPage(900, 700, c.angle, false);
        SpriteArea* loaded = SourceImage;
        PageAreaLimit.largestArea = c.largestArea;
        ASSERT_TRUE(PreparePageImage(2, false)) << c.angle;
        EXPECT_EQ(CurrentPageImage.load() != loaded, c.deskewed) << c.angle;
        EXPECT_EQ(OutputPageData.imageWidth != 900, c.deskewed) << c.angle;
        EXPECT_EQ(SourceImage, nullptr);
        ResetPageImages();
    }
}

TEST_F(PagePreparation, SideFileSkipsEverythingButTheEdges)
{
    const fs::path dir = fs::temp_directory_path() / "vt-prep-side";
    fs::create_directories(dir);
    std::ofstream(dir / "page.tif.stv") << "x";
    SetPath(dir / "page.tif");
    // A negative page that the pipeline would otherwise invert and clean.
    SpriteArea* area = BitPage(std::vector<std::string>(40, std::string(40, '#')));
    PixelsOf(area).setBit(20, 20, false);
    SourceImage = area;
    ASSERT_TRUE(PreparePageImage(2, true));
    SpriteArea* page = CurrentPageImage.load();
    EXPECT_FALSE(PixelsOf(page).bit(20, 20));   // no pinhole filling, no inversion
    EXPECT_TRUE(PixelsOf(page).bit(2, 2));
    EXPECT_FALSE(PixelsOf(page).bit(1, 5));     // edges cleared
    EXPECT_EQ(OutputPageData.imageWidth, 40);   // not cropped
    fs::remove_all(dir);
}

int32_t Preview[4];

TEST_F(PagePreparation, ScanningWritesBoundsAndFailsOnABlankPage)
{
    PagePreparationHooks().scanning = [] { return true; };
    PagePreparationHooks().setScanPreviewArea = [](int32_t t, int32_t l, int32_t b, int32_t r) {
        Preview[0] = t, Preview[1] = l, Preview[2] = b, Preview[3] = r;
    };
    OutputPageData.resolution = 20;
    SourceImage = LinesPage(400, 300);
    ASSERT_TRUE(PreparePageImage(2, false));
    EXPECT_EQ(Preview[0], 50);    // first line at 60, less half an inch
    EXPECT_EQ(Preview[3], 389);   // last ink at 379, plus half an inch
    SourceImage = BlankPage(400, 300);
    EXPECT_FALSE(PreparePageImage(2, false));
}

TEST_F(PagePreparation, UsersPdfNamedImageIsKept)
{
    const fs::path dir = fs::temp_directory_path() / "vt-prep-pdf";
    fs::create_directories(dir);
    const fs::path file = dir / "score.pdf.tif";
    std::ofstream(file) << "not the import's";
    SetPath(file);
    SourceImage = LinesPage(200, 200);
    ASSERT_TRUE(PreparePageImage(2, false));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(std::u16string(CurrentImagePath), file.u16string());
    fs::remove_all(dir);
}

TEST_F(PagePreparation, FailedOneBitAreaKeepsTheGreyImage)
{
    SourceImage = BlankPage(200, 200, 8, 255);
    SpriteArea* loaded = SourceImage;
    PageAreaLimit.largestArea = 100;
    EXPECT_FALSE(PreparePageImage(256, false));
    EXPECT_EQ(SourceImage, loaded);
    PageAreaLimit.reset();
}

TEST_F(PagePreparation, AreasTooLargeForABlockAreRefused)
{
    // Sizes whose bytes overflow 32 bits: refused before anything is allocated.
    EXPECT_EQ(NewPageArea(70000, 70000, 8, "scanned", nullptr), nullptr);
    EXPECT_EQ(NewPageArea(200000, 100000, 1, "scanned", nullptr), nullptr);
    EXPECT_EQ(NewPageArea(-1, 10, 1, "scanned", nullptr), nullptr);
    SpriteArea* fits = NewPageArea(1000, 1000, 8, "scanned", nullptr);
    EXPECT_NE(fits, nullptr);
    Block_Free(fits);
}

TEST_F(PagePreparation, NewAreasHaveTheirWholeHeader)
{
    // The stored page is the area from its header on: a field left unset stored whatever the block
    // held, and the same page came out as other bytes from one read to the next.
    for (int bits : {1, 8}) {
        SpriteArea* area = NewPageArea(300, 200, bits, "scanned", nullptr);
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(area->firstOffset, 16) << bits;
        EXPECT_EQ(area->spriteCount, 1) << bits;
        Block_Free(area);
    }
}

TEST_F(PagePreparation, GreyAndTinyPagesPrepare)
{
    struct Case {
        int32_t w, h, bits, levels;
    } cases[] = {{1, 1, 8, 256}, {1, 20000, 8, 256}, {1, 1, 1, 2}, {1, 20000, 1, 2}, {20000, 1, 1, 2}, {64, 48, 8, 256}};
    for (const Case& c : cases) {
        SourceImage = BlankPage(c.w, c.h, c.bits, 255);
        EXPECT_TRUE(PreparePageImage(c.levels, true)) << c.w << "x" << c.h;
        EXPECT_EQ(SpriteModeBits(CurrentPageImage.load()->sprite.mode), 1);
        EXPECT_EQ(InkCount(CurrentPageImage.load()), 0);
        ResetPageImages();
    }
}

TEST_F(PagePreparation, HistogramSharesOfTheSamples)
{
    SourceImage = BitPage({"#...#...", "........", "........", "........", "#.......", "........", "........", "........"});
    double histogram[2];
    BuildPageHistogram(histogram, 2);
    EXPECT_DOUBLE_EQ(histogram[1], 0.75);
    EXPECT_DOUBLE_EQ(histogram[0], 0.25);
    double none[7] = {1, 1, 1, 1, 1, 1, 1};
    BuildPageHistogram(none, 7);
    EXPECT_EQ(none[6], 0);
}

} // namespace
