// Traced staff-line shapes on drawn pages: the first estimate from the stave's curve, lines followed
// along the ink, symbols not followed, and the fall-back to even copies when lines touch.
#include "reading/interpretation/StaffLineShapes.h"

#include "DrawnStaves.h"

#include "pages/PageStore.h"
#include "pages/SmallHelpers.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

class StaffLineShapes : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetInterpretationScale();
        page = std::make_unique<PageData>();
        page->resolution = 300;
        ReadingPageData.resolution = 300;
        std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
        std::memset(ReadingPageData.shapesEdited, 0, sizeof ReadingPageData.shapesEdited);
    }
    void TearDown() override
    {
        ResetInterpretationScale();
        std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
    }
    // Traces stave r on the drawn page as the page being read, from the curve estimate.
    void Trace(DrawnStaves& drawn, const TStaveRecord& r)
    {
        Interpretation().readImage = drawn.view();
        BuildStaffLineShapes(r, 0, &ReadingPageData, true);
    }
    int32_t RowAt(const TStaveRecord& r, int32_t line, int32_t k) const
    {
        return r.top + ReadingPageData.lineShapes[0][line][k];
    }
    std::unique_ptr<PageData> page;
};

TEST_F(StaffLineShapes, UntouchedCurveValuesGiveAStraightTopLine)
{
    const TStaveRecord r = DrawnStave(100, 1100, 200, 20, 2);
    BuildStaffLineShapes(r, 3, page.get(), true);
    ASSERT_EQ(page->shapesValid[3], 1);
    EXPECT_EQ(page->shapesEdited[3], 0);
    for (int32_t k = 0; k < StaffShapeSamples; ++k) {
        ASSERT_EQ(page->lineShapes[3][0][k], 0) << k;
        ASSERT_EQ(page->lineShapes[3][4][k], 80) << k;
    }
}

TEST_F(StaffLineShapes, ARisingCurveRisesSteadilyToItsRightEnd)
{
    TStaveRecord r = DrawnStave(100, 1100, 200, 20, 2);
    r.rightY = 170;
    r.midY = 185;
    BuildStaffLineShapes(r, 0, page.get(), true);
    EXPECT_NEAR(page->lineShapes[0][0][0], 0, 1);
    EXPECT_NEAR(page->lineShapes[0][0][StaffShapeSamples - 1], -30, 1);
    for (int32_t k = 1; k < StaffShapeSamples; ++k)
        ASSERT_LE(page->lineShapes[0][0][k], page->lineShapes[0][0][k - 1]) << k;
}

TEST_F(StaffLineShapes, GapsBelowOnePixelLeaveTheBlockToBeBuiltAgain)
{
    const struct {
        int16_t lines, gap, thickness;
        bool valid;
    } cases[] = {
        {1, 0, 2, true},    // one line: ten thicknesses
        {1, 0, 0, false},   // one line without a thickness
        {2, 0, 2, false},   // two lines on one row
        {5, 20, 2, true},
    };
    for (const auto& c : cases) {
        page->shapesValid[0] = 0;
        BuildStaffLineShapes(DrawnStave(100, 1100, 200, c.gap, c.thickness, c.lines), 0, page.get(), true);
        EXPECT_EQ(page->shapesValid[0] != 0, c.valid) << c.lines << " lines, gap " << c.gap;
    }
    // Nothing at all while the score is laid out from its tracks.
    page->shapesValid[0] = 0;
    Interpretation().TrackLayoutActive = true;
    BuildStaffLineShapes(DrawnStave(100, 1100, 200, 20, 2), 0, page.get(), true);
    EXPECT_EQ(page->shapesValid[0], 0);
}

TEST_F(StaffLineShapes, BentLinesAreFollowedAlongTheirInk)
{
    DrawnStaves drawn(1300, 500);
    auto wave = [](int32_t x) { return int32_t(std::lround(7 * std::sin(x * 2 * 3.14159265 / 900))); };
    for (int32_t j = 0; j < 5; ++j)
        drawn.line(0, 1300, [&](int32_t x) { return 199 + 20 * j + wave(x); }, 3);
    const TStaveRecord r = DrawnStave(100, 1124, int16_t(200 + wave(100)), 20, 3);
    Trace(drawn, r);
    ASSERT_EQ(ReadingPageData.shapesValid[0], 1);
    EXPECT_EQ(ReadingPageData.shapesEdited[0], 0);
    const double step = double(r.right - r.left) / StaffShapeSamples;
    for (int32_t j = 0; j < 5; ++j)
        for (int32_t k = 0; k < StaffShapeSamples; ++k) {
            const int32_t x = r.left + int32_t(k * step);
            ASSERT_NEAR(RowAt(r, j, k), 200 + 20 * j + wave(x), 1) << "line " << j << " sample " << k;
        }
}

TEST_F(StaffLineShapes, ASymbolWiderThanTwoGapsIsNotFollowed)
{
    DrawnStaves drawn(1300, 500);
    for (int32_t j = 0; j < 5; ++j)
        drawn.line(0, 1300, [&](int32_t) { return 199 + 20 * j; }, 3);
    drawn.box(500, 150, 560, 230);  // a block 60 wide (above 2v = 40) over the top lines
    drawn.box(800, 195, 900, 260);  // and one whose top lies on the top line
    const TStaveRecord r = DrawnStave(100, 1124, 200, 20, 3);
    Trace(drawn, r);
    for (int32_t k = 0; k < StaffShapeSamples; ++k)
        ASSERT_NEAR(RowAt(r, 0, k), 200, 1) << "sample " << k;
}

TEST_F(StaffLineShapes, ALineDriftingMoreThanAGapFromItsEstimateSnapsBack)
{
    // One line (gap: ten thicknesses, 20) climbing a row every 40 columns from its estimate.
    DrawnStaves drawn(1300, 400);
    auto row = [](int32_t x) { return 200 - std::max(0, x - 100) / 40; };
    drawn.line(0, 1300, [&](int32_t x) { return row(x); }, 2);
    const TStaveRecord r = DrawnStave(100, 1124, 201, 0, 2, 1);
    Trace(drawn, r);
    const double step = double(r.right - r.left) / StaffShapeSamples;
    for (int32_t k = 0; k < StaffShapeSamples; ++k) {
        const int32_t x = r.left + int32_t(k * step);
        if (x < 880) {
            ASSERT_NEAR(RowAt(r, 0, k), row(x) + 1, 1) << "followed at column " << x;
        } else if (x >= 960) {
            ASSERT_EQ(RowAt(r, 0, k), 201) << "back on the estimate at column " << x;
        }
    }
}

TEST_F(StaffLineShapes, TouchingLinesFallBackToEvenCopiesMarkedDoubtful)
{
    DrawnStaves drawn(1300, 500);
    // The fourth line climbs slowly to one row under the third from column 300 on.
    for (int32_t j = 0; j < 5; ++j)
        drawn.line(0, 1300, [&](int32_t x) { return 199 + 20 * j - (j == 3 ? std::clamp((x - 300) / 40, 0, 16) : 0); }, 3);
    const TStaveRecord r = DrawnStave(100, 1124, 200, 20, 3);
    Trace(drawn, r);
    EXPECT_EQ(ReadingPageData.shapesValid[0], 1);
    EXPECT_EQ(ReadingPageData.shapesEdited[0], 1);
    for (int32_t j = 0; j < 5; ++j)
        for (int32_t k = 0; k < StaffShapeSamples; k += 64)
            EXPECT_EQ(ReadingPageData.lineShapes[0][j][k], 20 * j) << j << " " << k;
}

TEST_F(StaffLineShapes, ABlankPageKeepsTheEstimateAndMarksItDoubtful)
{
    DrawnStaves drawn(1300, 500);
    const TStaveRecord r = DrawnStave(100, 1124, 200, 20, 2);
    Trace(drawn, r);
    EXPECT_EQ(ReadingPageData.shapesEdited[0], 1);
    EXPECT_EQ(ReadingPageData.lineShapes[0][2][500], 40);
}

TEST_F(StaffLineShapes, AStaveAtTheBottomEdgeIsTracedWithinTheImage)
{
    DrawnStaves drawn(1300, 283);
    for (int32_t j = 0; j < 5; ++j)
        drawn.line(0, 1300, [&](int32_t) { return 199 + 20 * j; }, 3);
    const TStaveRecord r = DrawnStave(100, 1124, 200, 20, 3);
    Trace(drawn, r);
    EXPECT_EQ(RowAt(r, 4, 700), 280);
}

// Lines with gaps of one and two pixels, under speckles, across the whole image (the sampled
// columns run off both edges), traced as they were when each row's samples were walked one by one:
// a gap of 20 (81 columns sampled a row) and of 40 (161).
TEST_F(StaffLineShapes, BrokenLinesAcrossTheImageTraceAsPinned)
{
    const struct {
        int16_t gap;
        int32_t width;
        int64_t digest;
        int edited;
    } cases[] = {{20, 701, 442004376, 0}, {40, 903, 857509938, 1}};
    for (const auto& c : cases) {
        DrawnStaves drawn(c.width, 8 * c.gap);
        uint32_t seed = 777;
        auto next = [&](uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % n;
        };
        for (int32_t j = 0; j < 5; ++j)
            for (int32_t x = 0; x < c.width; ++x) {
                if (next(7) == 0) {
                    x += int32_t(next(2));   // a gap of one pixel or two
                    continue;
                }
                const int32_t top = 2 * c.gap - 1 + c.gap * j + int32_t(x * 5 / c.width);
                for (int32_t t = 0; t < 3; ++t)
                    drawn.set(x, top + t);
            }
        for (int32_t i = 0; i < c.width * 2; ++i) {
            // Drawn one after the other, so that every compiler draws the same page.
            const int32_t y = int32_t(next(uint32_t(8 * c.gap))), x = int32_t(next(uint32_t(c.width)));
            drawn.set(x, y);
        }
        const TStaveRecord r = DrawnStave(2, int16_t(c.width - 2), int16_t(2 * c.gap), c.gap, 3);
        Trace(drawn, r);
        int64_t digest = 0;
        for (int32_t j = 0; j < 5; ++j)
            for (int32_t k = 0; k < StaffShapeSamples; ++k)
                digest += int64_t(k + 1) * (j + 1) * ReadingPageData.lineShapes[0][j][k];
        EXPECT_EQ(digest, c.digest) << "gap " << c.gap;
        EXPECT_EQ(ReadingPageData.shapesEdited[0], c.edited) << "gap " << c.gap;
    }
}

}  // namespace
