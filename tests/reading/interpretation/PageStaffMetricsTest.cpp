// The stave strip with its lines erased, the page's staff metrics and the cluster statistic.
#include "reading/interpretation/PageStaffMetrics.h"

#include "DrawnStaves.h"

#include "pages/PageStore.h"
#include "pages/SmallHelpers.h"
#include "platform/MemoryBlocks.h"
#include "score/PageData.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"
#include "score/VoiceColumns.h"
#include "reading/task/ReadingTask.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Checks the stave strip, the page's staff metrics and the installation of both. The strip tests
// draw staves into a one-bit page, describe the traced lines in ReadingPageData and call
// CopyStaveStrip, which erases staff lines in a copied strip or in the page itself, depending on
// which pointers are given. The metrics tests turn a staff table into heights kept in the
// interpretation scale, from where they are stored in the score. Much of this state is global, so
// the scale has to be reset before a test and the shapes must be set before a strip is taken.
class StaveStrip : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetInterpretationScale();
        saved = PageStore.CurrentPageIndex;
        PageStore.CurrentPageIndex = 0;
        ReadingActive = false;
        ReadingPageData.resolution = 300;
        std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
    }
    void TearDown() override
    {
        // Stays null in tests that pass no strip pointer and have the page erased instead.
        if (strip)
            Block_Free(strip);
        PageStore.CurrentPageIndex = saved;
        ResetInterpretationScale();
        std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
        ReadingPageData.imageHeight = ReadingPageData.imageWidth = 0;
    }
    // Straight traced lines 20 apart for stave 0.
    void StraightShapes(int32_t gap = 20)
    {
        // Shapes hold offsets from the stave's top, not page rows: with a gap of 20 the fifth line
        // is at 80. Equal values in all samples make the lines level.
        for (int32_t j = 0; j < StaffShapeLines; ++j)
            for (int32_t k = 0; k < StaffShapeSamples; ++k)
                ReadingPageData.lineShapes[0][j][k] = int16_t(j * gap);
        ReadingPageData.shapesValid[0] = 1;
    }
    DrawnStaves Page(int32_t w, int32_t h)
    {
        // CopyStaveStrip is given the row width but no page height, so the global size has to
        // agree with the bitmap drawn here.
        ReadingPageData.imageWidth = w;
        ReadingPageData.imageHeight = h;
        return DrawnStaves(w, h);
    }
    int32_t saved = -1;
    uint32_t* strip = nullptr;
};

TEST_F(StaveStrip, StripRowsFollowTheStaveAndStopAtThePageEdges)
{
    const struct {
        const char* what;
        int16_t top, rightY;
        // The strip reaches one staff height, 4 * 20 = 80, beyond the stave on both sides: a top
        // of 200 gives rows 120 to 360, so 240. A slope widens it by the higher or lower end: with
        // the right end at 170 it starts at 90 and has 270 rows. At 900 it starts at 820 and is
        // cut at the page's 1000, leaving 180.
        int32_t first, rows;
    } cases[] = {
        {"in the page", 200, 200, 120, 240},
        {"at the top", 10, 10, 0, 170},
        {"rising to the right", 200, 170, 90, 270},
        {"falling to the right", 200, 230, 120, 270},
        {"at the bottom", 900, 900, 820, 180},
    };
    DrawnStaves drawn = Page(600, 1000);
    StraightShapes();
    for (const auto& c : cases) {
        TStaveRecord r = DrawnStave(50, 550, c.top, 20, 2);
        r.rightY = c.rightY;
        int32_t rows = -1;
        const int32_t first = CopyStaveStrip(drawn.words.data(), drawn.words.data(), nullptr, drawn.wordsLess1(), -1,
                                             &strip, &r, 1, 0, &rows);
        EXPECT_EQ(first, c.first) << c.what;
        EXPECT_EQ(rows, c.rows) << c.what;
        ASSERT_NE(strip, nullptr);
    }
}

TEST_F(StaveStrip, LinePiecesBetweenHeadsStayWhenShorterThanHalfAGap)
{
    DrawnStaves drawn = Page(1200, 400);
    StraightShapes();
    for (int32_t j = 0; j < 5; ++j)
        drawn.line(0, 1200, [&](int32_t) { return 200 + 20 * j; }, 2);
    // Heads on the middle line: 8 columns apart (under half a gap), then 40 apart.
    drawn.box(300, 230, 325, 249);
    drawn.box(334, 230, 359, 249);
    drawn.box(400, 230, 425, 249);
    // The untouched copy serves as the source while drawn is erased, and later as the reference
    // for finding every changed pixel.
    const std::vector<uint32_t> before = drawn.words;
    const TStaveRecord r = DrawnStave(100, 1100, 200, 20, 2);
    int32_t rows = 0;
    CopyStaveStrip(before.data(), drawn.words.data(), nullptr, drawn.wordsLess1(), -1, nullptr, &r, 1, 0, &rows);
    // With no strip asked for, the count covers the whole page, not the 240 rows of a strip around
    // this stave.
    EXPECT_EQ(rows, 400);
    for (int32_t x = 326; x < 334; ++x)
        EXPECT_TRUE(drawn.ink(x, 240)) << "short piece, column " << x;
    for (int32_t x = 360; x < 400; ++x)
        EXPECT_FALSE(drawn.ink(x, 240)) << "long piece, column " << x;
    // Lines away from the heads are gone; the heads and the page outside the lines are untouched.
    for (int32_t j = 0; j < 5; ++j)
        for (int32_t x = 120; x < 280; ++x)
            ASSERT_FALSE(drawn.ink(x, 200 + 20 * j) || drawn.ink(x, 201 + 20 * j)) << j << " " << x;
    // The heads cover the middle line's rows 240 and 241, which must survive there although the
    // line is erased on either side.
    for (int32_t y = 230; y <= 249; ++y)
        EXPECT_TRUE(drawn.ink(312, y) && drawn.ink(346, y) && drawn.ink(412, y)) << y;
    DrawnStaves original(1200, 400);
    original.words = before;
    for (int32_t y = 0; y < 400; ++y)
        for (int32_t x = 0; x < 1200; ++x)
            if (original.ink(x, y) != drawn.ink(x, y)) {
                // Lines are two rows thick, so only offsets 0 and 1 may change; the last line ends
                // at 280 + 1 = 281.
                const int32_t offset = (y - 200) % 20;
                ASSERT_TRUE(y >= 200 && y <= 281 && (offset == 0 || offset == 1)) << "changed off a line: " << x << "," << y;
            }
}

TEST_F(StaveStrip, TheStripIsErasedAndThePageKept)
{
    DrawnStaves drawn = Page(1200, 400);
    StraightShapes();
    for (int32_t j = 0; j < 5; ++j)
        drawn.line(0, 1200, [&](int32_t) { return 200 + 20 * j; }, 2);
    const std::vector<uint32_t> before = drawn.words;
    const TStaveRecord r = DrawnStave(100, 1100, 200, 20, 2);
    int32_t rows = 0;
    // A null page pointer directs the erasing to the strip alone.
    const int32_t first = CopyStaveStrip(drawn.words.data(), nullptr, nullptr, drawn.wordsLess1(), -1, &strip, &r, 1, 0, &rows);
    EXPECT_EQ(drawn.words, before);
    DrawnStaves copy(1200, rows);
    // The strip keeps the full row width of the page, so it can be copied into a bitmap 1200 wide
    // without realigning.
    std::memcpy(copy.words.data(), strip, size_t(copy.rowBytes * rows));
    // Strip rows count from first: page row 240 is strip row 240 - 120 = 120.
    for (int32_t x = 110; x < 1090; ++x)
        ASSERT_FALSE(copy.ink(x, 240 - first)) << x;
}

TEST_F(StaveStrip, AStaveOnTheLastRowsIsErasedWithoutReadingPastThePage)
{
    DrawnStaves drawn = Page(800, 283);
    StraightShapes();
    for (int32_t j = 0; j < 5; ++j)
        drawn.line(0, 800, [&](int32_t) { return 200 + 20 * j; }, 2);
    TStaveRecord r = DrawnStave(20, 780, 200, 20, 2);
    int32_t rows = 0;
    const int32_t first = CopyStaveStrip(drawn.words.data(), nullptr, nullptr, drawn.wordsLess1(), -1, &strip, &r, 1, 0, &rows);
    EXPECT_EQ(first, 120);
    // A full strip would run to row 360, but the page ends after 283 rows.
    EXPECT_EQ(rows, 283 - 120);
    // Now the single line starts on the page's last row, 282, and its second row would be 283,
    // already outside. Nothing is asserted afterwards; the call has only to return without
    // touching that row.
    r.top = r.bottom = 282;
    r.lineCount = 1;
    r.thickness = 2;
    CopyStaveStrip(drawn.words.data(), drawn.words.data(), nullptr, drawn.wordsLess1(), -1, nullptr, &r, 1, 0, &rows);
}

TEST_F(StaveStrip, AGreyCompanionLosesTheErasedLinePixels)
{
    DrawnStaves drawn = Page(640, 300);
    StraightShapes();
    for (int32_t j = 0; j < 5; ++j)
        drawn.line(0, 640, [&](int32_t) { return 100 + 20 * j; }, 2);
    std::vector<uint8_t> grey(size_t(640 * 300), 10);
    for (int32_t x = 0; x < 640; ++x)
        for (int32_t j = 0; j < 5; ++j)
            grey[size_t((100 + 20 * j) * 640 + x)] = grey[size_t((101 + 20 * j) * 640 + x)] = 200;
    const TStaveRecord r = DrawnStave(20, 620, 100, 20, 2);
    int32_t rows = 0;
    // The grey image has one byte per pixel, so a row is 640 / 4 = 160 words, passed less one like
    // the width of the bitmap. The earlier calls have no grey image and pass -1.
    CopyStaveStrip(drawn.words.data(), drawn.words.data(), grey.data(), drawn.wordsLess1(), 640 / 4 - 1, nullptr, &r, 1,
                   0, &rows);
    // Erased grey pixels become 0, not the surrounding 10, while row 150 between two lines keeps
    // its value.
    EXPECT_EQ(grey[size_t(140 * 640 + 300)], 0);
    EXPECT_EQ(grey[size_t(141 * 640 + 300)], 0);
    EXPECT_EQ(grey[size_t(150 * 640 + 300)], 10);
}

struct MetricsCase {
    const char* what;
    int32_t resolution;
    std::vector<std::array<int16_t, 3>> staves;  // top, bottom, lines
    // The last two are in tenths of a millimetre with the fraction cut: 83 pixels at 300 dpi are
    // 70.27 and give 70. For percussion the four gaps make 100 pixels, 84.67, and give 84.
    int32_t normalFive, staffHeight, largest;
};

class PageMetrics : public ::testing::TestWithParam<MetricsCase> {
protected:
    void SetUp() override
    {
        // The expected zeros mean that nothing was set, which holds only if no earlier page's
        // values remain in the scale.
        ResetInterpretationScale();
        ReadingPageData.resolution = 300;
    }
    void TearDown() override { ResetInterpretationScale(); }
};

TEST_P(PageMetrics, FromTheStaffTable)
{
    const MetricsCase& c = GetParam();
    std::vector<StaffEntry> entries(c.staves.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].top = c.staves[i][0];
        entries[i].bottom = c.staves[i][1];
        entries[i].lineCount = c.staves[i][2];
        // The kind follows from the line count: 0 for five lines, 2 for up to three, 1 for other
        // counts.
        entries[i].kind = c.staves[i][2] == 5 ? 0 : c.staves[i][2] <= 3 ? 2 : 1;
    }
    ComputeStaffTableMetrics(c.resolution, entries.data(), int32_t(entries.size()));
    const InterpretationScale& m = Interpretation();
    EXPECT_EQ(m.NormalStaffMinHeight[5], c.normalFive) << c.what;
    EXPECT_EQ(m.pageStaffHeight, c.staffHeight) << c.what;
    EXPECT_EQ(m.pageLargestStaffHeight, c.largest) << c.what;
    EXPECT_DOUBLE_EQ(m.PixelScale127, 127.0 / c.resolution);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PageMetrics,
    ::testing::Values(
        // 83 pixels at 300 dpi are 7.03 mm.
        MetricsCase{"one stave", 300, {{{100, 183, 5}}}, 80, 70, 70},
        // The cue staves (60) lie below the least normal height of the large one.
        MetricsCase{"a large staff among cue staves", 300, {{{100, 160, 5}}, {{300, 383, 5}}, {{500, 560, 5}}}, 74, 70, 70},
        // Only percussion: four gaps of a twelfth of the resolution each.
        MetricsCase{"percussion only", 300, {{{100, 100, 1}}, {{300, 300, 1}}}, 0, 84, 0},
        MetricsCase{"an empty table", 300, {}, 0, 0, 0}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(PageStaffHeights, OnlyValuesThatAreSetReachTheScore)
{
    ResetInterpretationScale();
    ScoreStaffHeight = 64;
    ScoreStaffWidth = 90;
    // After the reset the page heights are zero, which counts as not set, so the score's 64 stays.
    StoreStaffHeightsInScore();
    EXPECT_EQ(ScoreStaffHeight, 64);
    Interpretation().pageStaffHeight = 70;
    Interpretation().pageLargestStaffHeight = 71;
    StoreStaffHeightsInScore();
    EXPECT_EQ(ScoreStaffHeight, 70);
    // The largest staff height goes into ScoreStaffWidth, whatever that name suggests. The values
    // 70 and 71 differ so that a swap would show.
    EXPECT_EQ(ScoreStaffWidth, 71);
    ScoreStaffHeight = ScoreStaffWidth = 1;
    ResetInterpretationScale();
}

TEST(MeanOfLargestCluster, TheFirstLargestClusterWins)
{
    const struct {
        std::vector<int32_t> values;
        // The mean is an integer division that cuts towards zero: 10 and 11 give 21 / 2 = 10, and
        // -4 and -5 give -9 / 2 = -4. In the second case both clusters have two values and the
        // earlier one wins. An empty list gives 0.
        int32_t tolerance, mean;
    } cases[] = {
        {{10, 11, 30, 31, 32}, 2, 31},
        {{10, 11, 30, 31}, 1, 10},
        {{5}, 0, 5},
        {{}, 3, 0},
        {{-4, -5, 9}, 1, -4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MeanOfLargestCluster(c.values.data(), int32_t(c.values.size()), c.tolerance), c.mean);
}

}  // namespace

namespace {

TEST(StaffGeometryHookup, InstallsTheScoresServicesAndTheReadingSteps)
{
    // These must be copies, not references, because InstallStaffGeometry overwrites the originals
    // and the end of the test puts them back.
    const ReadingStageHooks stages = ReadingStages();
    const ScoreServices services = InstalledScoreServices;
    auto* const spans = ComputeSpannerDurationsHook;
    ResetInterpretationScale();
    InstallStaffGeometry();
    EXPECT_NE(ReadingStages().copyStaveStrip, nullptr);
    EXPECT_NE(ReadingStages().buildStaffLineShapes, nullptr);
    ASSERT_NE(InstalledScoreServices.computePageStaffMetrics, nullptr);
    auto page = std::make_unique<PageData>();
    page->resolution = 300;
    page->staffTableCount = 1;
    page->staves[0].top = 100;
    page->staves[0].bottom = 183;
    const int32_t height = ScoreStaffHeight, width = ScoreStaffWidth;
    // Through the service one call does both steps: it measures the page's staff table and stores
    // the result in the score, hence the saved height and width.
    InstalledScoreServices.computePageStaffMetrics(page.get());
    EXPECT_EQ(ScoreStaffHeight, 70);
    ScoreStaffHeight = height;
    ScoreStaffWidth = width;
    EXPECT_FALSE(InstalledScoreServices.staffLayoutFlagsSet());
    Interpretation().TrackLayoutActive = true;
    EXPECT_TRUE(InstalledScoreServices.staffLayoutFlagsSet());
    uint8_t stream[] = {0x8E, 0xFF, 0xFF, 0, 0};
    int32_t end = 5;
    ASSERT_NE(ComputeSpannerDurationsHook, nullptr);
    ComputeSpannerDurationsHook(stream, 0, &end);
    // The hook rewrites the item in place; 0x8E becomes 0xFE, with the three bits of 0x70 now set.
    EXPECT_EQ(stream[0], 0xFE);
    ReadingStages() = stages;
    InstallScoreServices(services);
    ComputeSpannerDurationsHook = spans;
    ResetInterpretationScale();
}

}  // namespace
