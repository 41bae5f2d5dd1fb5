// Staff geometry: line and step positions on traced and evenly spaced staves, the line gap and its
// fallbacks, systems, and the scale metrics of a stave.
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/StaffLineShapes.h"

#include "pages/PageStore.h"
#include "pages/SmallHelpers.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

// Checks the staff-geometry functions on small stave tables built by hand, with results that can
// be worked out on paper. The lookups depend on more than the records passed in: the current page
// index, the reading flag, the global page's traced shapes and the thread's interpretation scale
// also steer them. The fixture sets that state around each test, and a test picks traced, built or
// evenly spaced lines through it before calling.
TStaveRecord Stave(int16_t top, int16_t bottom, int16_t lines, uint16_t kind, int16_t system = 0, int16_t staff = 1)
{
    TStaveRecord r;
    r.left = 100;
    r.right = 1124;
    r.top = top;
    r.bottom = bottom;
    r.lineCount = lines;
    r.kind = kind;
    r.thickness = 2;
    r.system = system;
    r.systemIndex = staff;
    r.midX = int16_t((r.left + r.right) / 2);
    r.midY = r.rightY = top;
    return r;
}

class StaffGeometry : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetInterpretationScale();
        saved = PageStore.CurrentPageIndex;
        ReadingActive = false;
        ReadingPageData.resolution = 300;
        ReadingPageData.imageWidth = 1300;
        ReadingPageData.imageHeight = 1000;
        // The page data is global, so a mark left from another test would make lookups use that
        // test's samples.
        std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
    }
    void TearDown() override
    {
        PageStore.CurrentPageIndex = saved;
        ReadingActive = false;
        ResetInterpretationScale();
        std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
        ReadingPageData.imageHeight = ReadingPageData.imageWidth = 0;
    }
    // Traced shapes of stave n: the lines `gap` apart, straight.
    void Traced(int32_t n, int32_t lines, int32_t gap)
    {
        PageStore.CurrentPageIndex = 0;
        // The samples are offsets from the stave's top, not page rows. Lines the stave lacks get
        // 0, so nothing from an earlier test remains in the block.
        for (int32_t j = 0; j < StaffShapeLines; ++j)
            for (int32_t k = 0; k < StaffShapeSamples; ++k)
                ReadingPageData.lineShapes[n][j][k] = int16_t(j < lines ? j * gap : 0);
        ReadingPageData.shapesValid[n] = 1;
    }
    int32_t saved = -1;
};

// Steps count downwards, half a gap each. Plain steps put the top of five lines at 4, so step 13
// is 300 + (13 - 4) * 10 = 390; extended steps are seven higher, so step 9 is 300 + (9 - 11) * 10
// = 280.
struct StepCase {
    const char* what;
    int16_t lines;
    uint16_t kind;
    int32_t step;
    bool extended;
    int32_t y;
};

// Stave 0 is a five-line stave 20 pixels a gap (rows 100-180); stave 1 the stave under test, with
// its top line at row 300 and its lines 40 apart when it is a percussion stave (two gaps of the
// notional five-line staff), 20 otherwise.
class StaffSteps : public StaffGeometry, public ::testing::WithParamInterface<StepCase> {};

TEST_P(StaffSteps, LieWhereTheStaveHasThem)
{
    const StepCase& c = GetParam();
    const int32_t gap = c.kind == 2 ? 40 : 20;
    // A one-line stave has no height, so its steps of 10 rows come from the gap of stave 0.
    TStaveRecord staves[2] = {Stave(100, 180, 5, 0), Stave(300, int16_t(300 + gap * (c.lines - 1)), c.lines, c.kind)};
    Traced(0, 5, 20);
    Traced(1, c.lines, gap);
    const int32_t y = c.extended ? GetStaffStepYExtended(staves, 2, 1, 500, c.step) : GetStaffStepY(staves, 2, 1, 500, c.step);
    EXPECT_EQ(y, c.y) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StaffSteps,
    ::testing::Values(StepCase{"five lines: top line", 5, 0, 4, false, 300},
                      StepCase{"five lines: bottom line", 5, 0, 12, false, 380},
                      StepCase{"five lines: half a gap below", 5, 0, 13, false, 390},
                      StepCase{"five lines: first space", 5, 0, 5, false, 310},
                      StepCase{"five lines: step 3 above", 5, 0, 3, false, 290},
                      StepCase{"five lines: step 0 above", 5, 0, 0, false, 260},
                      StepCase{"extended: top line", 5, 0, 11, true, 300},
                      StepCase{"extended: bottom line", 5, 0, 19, true, 380},
                      StepCase{"extended: below", 5, 0, 20, true, 390},
                      StepCase{"extended: above", 5, 0, 9, true, 280},
                      StepCase{"percussion 1 line: its line", 1, 2, 8, false, 300},
                      StepCase{"percussion 1 line: above", 1, 2, 7, false, 290},
                      StepCase{"percussion 1 line: below", 1, 2, 9, false, 310},
                      StepCase{"percussion 2 lines: upper", 2, 2, 6, false, 300},
                      StepCase{"percussion 2 lines: lower", 2, 2, 10, false, 340},
                      StepCase{"percussion 2 lines: between", 2, 2, 8, false, 320},
                      StepCase{"percussion 2 lines: quarter way", 2, 2, 7, false, 310},
                      StepCase{"percussion 3 lines: top", 3, 2, 4, false, 300},
                      StepCase{"percussion 3 lines: middle", 3, 2, 8, false, 340},
                      StepCase{"percussion 3 lines: bottom", 3, 2, 12, false, 380}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(StaffGeometry, StepsAboveThePageGiveRowZeroAndBelowItTheLastRowUnlessReading)
{
    TStaveRecord staves[1] = {Stave(20, 100, 5, 0)};
    Traced(0, 5, 20);
    // Step -10 would be row 20 + (-10 - 4) * 10 = -120, and step 200 row 100 + (200 - 12) * 10 =
    // 1980 on a page of 1000 rows.
    EXPECT_EQ(GetStaffStepY(staves, 1, 0, 500, -10), 0);
    EXPECT_EQ(GetStaffStepY(staves, 1, 0, 500, 200), 999);
    // Reading lifts the lower limit, so callers must then expect rows beyond the image.
    ReadingActive = true;
    EXPECT_EQ(GetStaffStepY(staves, 1, 0, 500, 200), 20 + 80 + 10 * (200 - 12));
}

TEST_F(StaffGeometry, EvenSpacingDividesByTheLineCount)
{
    // No current page and nothing read: the lines are laid evenly, the height divided by L.
    PageStore.CurrentPageIndex = -1;
    TStaveRecord staves[1] = {Stave(100, 180, 5, 0)};
    // Five lines, not four gaps, divide the height: the bottom line is 16 * 4 + 0.5 = 64.5 below
    // the top, not 80, and rounds to 65.
    EXPECT_FLOAT_EQ(GetStaffLineY(staves, 0, 4, 500), 80.0f / 5 * 4 + 0.5f);
    EXPECT_EQ(GetStaffLineYRounded(staves, 0, 4, 500), 65);
    // Track layout spaces the lines evenly even with a current page: 16 + 0.5 rounds to 17, where
    // a traced line would give 20.
    Interpretation().TrackLayoutActive = true;
    PageStore.CurrentPageIndex = 0;
    EXPECT_EQ(GetStaffLineYRounded(staves, 0, 1, 500), 17);
}

TEST_F(StaffGeometry, ColumnsBesideTheStaveUseTheEndSamplesAndBadEntriesReadEvenly)
{
    TStaveRecord staves[2] = {Stave(100, 180, 5, 0), Stave(300, 380, 9, 0)};
    Traced(0, 5, 20);
    // Odd values at both ends show which sample is read: the first for columns left of the stave,
    // the last for those right of it.
    ReadingPageData.lineShapes[0][0][0] = -3;
    ReadingPageData.lineShapes[0][0][StaffShapeSamples - 1] = 7;
    EXPECT_EQ(GetStaffLineY(staves, 0, 0, 0), -3.0f);
    EXPECT_EQ(GetStaffLineY(staves, 0, 0, 5000), 7.0f);
    // Nine lines do not fit a traced block: even spacing, never a sample outside it.
    ReadingPageData.shapesValid[1] = 1;
    EXPECT_FLOAT_EQ(GetStaffLineY(staves, 1, 8, 500), 80.0f / 9 * 8 + 0.5f);
    // Without a width no column can be mapped to a sample, so the valid block is passed over: 16 *
    // 2 + 0.5 = 32.5.
    staves[0].right = staves[0].left;
    EXPECT_FLOAT_EQ(GetStaffLineY(staves, 0, 2, 500), 80.0f / 5 * 2 + 0.5f);
}

TEST_F(StaffGeometry, AnUnbuiltBlockIsBuiltOnFirstUseAndKept)
{
    PageStore.CurrentPageIndex = 0;
    TStaveRecord staves[1] = {Stave(100, 180, 5, 0)};
    ASSERT_EQ(ReadingPageData.shapesValid[0], 0);
    EXPECT_EQ(GetStaffLineYRounded(staves, 0, 2, 500), 40);
    EXPECT_EQ(ReadingPageData.shapesValid[0], 1);
    // The changed sample tells reading from rebuilding, which would bring back 40. Column 500 is
    // sample 400 because the stave starts at 100 and is 1024 wide.
    ReadingPageData.lineShapes[0][2][400] = 41;
    EXPECT_EQ(GetStaffLineYRounded(staves, 0, 2, 500), 41);
}

struct GapCase {
    const char* what;
    std::vector<TStaveRecord> staves;
    int32_t n;
    double gap;
};

class StaffGaps : public StaffGeometry, public ::testing::WithParamInterface<GapCase> {};

TEST_P(StaffGaps, FollowTheRuleThatApplies)
{
    const GapCase& c = GetParam();
    EXPECT_DOUBLE_EQ(GetStaffSpaceHeight(c.staves.data(), int32_t(c.staves.size()), c.n), c.gap) << c.what;
}

TStaveRecord Spaced(TStaveRecord r, double spacing)
{
    r.spacing = spacing;
    return r;
}

// Five-line and TAB staves divide their own height by their gaps: 80 / 4 and 100 / 5. A one-line
// percussion stave borrows: 84 / 4 = 21 from five lines, a stored 23, or 44 / 2 = 22 and 48 / 2 =
// 24 from two and three lines. With nothing to borrow it takes 300 / 12 = 25.
INSTANTIATE_TEST_SUITE_P(
    Table, StaffGaps,
    ::testing::Values(GapCase{"five lines", {Stave(100, 180, 5, 0)}, 0, 20.0},
                      GapCase{"six-line TAB", {Stave(100, 200, 6, 1)}, 0, 20.0},
                      GapCase{"percussion after a five-line stave", {Stave(100, 184, 5, 0), Stave(300, 300, 1, 2)}, 1, 21.0},
                      GapCase{"percussion with a spacing", {Stave(300, 300, 1, 2), Spaced(Stave(400, 400, 1, 2), 23.0)}, 0, 23.0},
                      GapCase{"percussion beside a two-line stave", {Stave(300, 300, 1, 2), Stave(400, 444, 2, 2)}, 0, 22.0},
                      GapCase{"percussion beside a three-line stave", {Stave(300, 300, 1, 2), Stave(400, 448, 3, 2)}, 0, 24.0},
                      GapCase{"a twelfth of the resolution", {Stave(300, 300, 1, 2)}, 0, 25.0}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(StaffGeometry, PageStaffTableGapsFollowTheSameRule)
{
    StaffEntry entries[2];
    entries[0].top = 100, entries[0].bottom = 180, entries[0].lineCount = 5;
    entries[1].top = 300, entries[1].bottom = 300, entries[1].lineCount = 1, entries[1].kind = 2;
    EXPECT_DOUBLE_EQ(GetPageStaffSpaceHeight(entries, 2, 0), 20.0);
    EXPECT_DOUBLE_EQ(GetPageStaffSpaceHeight(entries, 2, 1), 20.0);
    // Leaving the five-line entry out of the table leaves only the resolution: 300 / 12 = 25.
    EXPECT_DOUBLE_EQ(GetPageStaffSpaceHeight(entries + 1, 1, 0), 25.0);
}

TEST_F(StaffGeometry, SystemsAreSearchedFromTheirFirstStaveOn)
{
    const TStaveRecord staves[5] = {Stave(0, 80, 5, 0, 0, 1), Stave(100, 180, 5, 1, 0, 2), Stave(200, 280, 5, 2, 0, 3),
                                    Stave(300, 380, 5, 0, 1, 1), Stave(400, 480, 5, 0, 1, 2)};
    // `k` counts from 0 at the top of the system, not from `first`: from stave 1, position 2 is
    // still stave 2, while position 0 lies before the start and is not found. Starts outside the
    // table give -1 too.
    struct {
        int32_t first, k, found;
    } finds[] = {{0, 2, 2}, {0, 0, 0}, {1, 0, -1}, {1, 2, 2}, {3, 1, 4}, {3, 2, -1}, {5, 0, -1}, {-1, 0, -1}};
    for (const auto& f : finds)
        EXPECT_EQ(FindStaffInSystem(staves, 5, f.first, f.k), f.found) << f.first << " " << f.k;
    const int32_t positions[] = {0, 1, 2, 0, 1};
    for (int32_t n = 0; n < 5; ++n)
        EXPECT_EQ(GetStaffIndexInSystem(staves, 5, n), positions[n]) << n;
    EXPECT_EQ(GetStaffIndexInSystem(staves, 0, 3), 0);
    EXPECT_EQ(CountSystemStaves(staves, 5, 0), 3);
    // The table length cuts the system short, so two of its three staves count.
    EXPECT_EQ(CountSystemStaves(staves, 2, 0), 2);
    EXPECT_EQ(CountSystemStaves(staves, 5, 3), 2);
    EXPECT_EQ(CountSystemStaves(staves, 3, 3), 0);
    EXPECT_EQ(CountNonTabStavesToSystemEnd(staves, 5, 0), 2);
    EXPECT_EQ(CountNonTabStavesToSystemEnd(staves, 5, 2), 1);
    EXPECT_EQ(CountNonTabStavesToSystemEnd(staves, 5, 5), 0);
}

TEST_F(StaffGeometry, ScaleMetricsPerKind)
{
    // The exact units agree with 4 * 80 / 100 = 3.2, 3 * 100 / 100 = 3.0, 4 * 60 / 100 = 2.4 and,
    // for percussion, 300 / 100 = 3.0. A stave without height has an exact unit of 0 while the
    // whole units stay at 1, so only the whole ones can serve as divisors.
    struct {
        TStaveRecord stave;
        int32_t unit;
        float exact;
        int32_t half;
    } cases[] = {
        {Stave(100, 180, 5, 0), 3, 3.2f, 2},   // a 20-pixel gap
        {Stave(100, 200, 6, 1), 3, 3.0f, 2},   // six-line TAB, 3H
        {Stave(100, 160, 4, 1), 2, 2.4f, 1},   // four-line TAB, 4H
        {Stave(300, 300, 1, 2), 3, 3.0f, 2},   // percussion: the resolution
        {Stave(100, 100, 5, 0), 1, 0.0f, 1},   // never below one
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SetStaffScaleMetrics(&c.stave, 0), c.half);
        EXPECT_EQ(Interpretation().StaffUnit, c.unit);
        EXPECT_FLOAT_EQ(Interpretation().StaffUnitExact, c.exact);
        EXPECT_EQ(Interpretation().StaffHalfUnit, c.half);
    }
}

// The negative tie is the telling case: adding a half and rounding down would turn -2.5 into -2.
TEST_F(StaffGeometry, RoundingIsHalfAwayFromZero)
{
    const struct {
        double v;
        int32_t r;
    } cases[] = {{2.5, 3}, {2.49, 2}, {-2.5, -3}, {-2.49, -2}, {0.0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(RoundHalfAwayFromZero(c.v), c.r) << c.v;
}

TEST_F(StaffGeometry, ScaleRecordsBelongToTheirThread)
{
    TStaveRecord stave = Stave(100, 180, 5, 0);
    SetStaffScaleMetrics(&stave, 0);
    int32_t other = 0;
    // The new thread has set no metrics and sees a unit of 1, so the scale must be computed on the
    // thread that uses it. The join completes the write to `other` before it is compared.
    std::thread([&] { other = Interpretation().StaffUnit; }).join();
    EXPECT_EQ(Interpretation().StaffUnit, 3);
    EXPECT_EQ(other, 1);
}

TEST_F(StaffGeometry, ThePageBeingReadOrTheHandwritingBar)
{
    ReadingPageData.rectangles[3][0] = 11;
    ReadingPageData.rectangles[3][1] = 22;
    EXPECT_EQ(GetPageResolution(), 300);
    EXPECT_EQ(GetReadImageHeight(), 1000);
    EXPECT_EQ(GetReadRectangleLeft(3), 11);
    EXPECT_EQ(GetReadRectangleRight(3), 22);
    // Indices on either side of the rectangle table give 0 instead of reading outside it.
    EXPECT_EQ(GetReadRectangleLeft(-1), 0);
    EXPECT_EQ(GetReadRectangleRight(PageRectangleCapacity), 0);
    Interpretation().HandwritingBarActive = true;
    Interpretation().barImageResolution = 150;
    Interpretation().barImageHeight = 77;
    EXPECT_EQ(GetPageResolution(), 150);
    EXPECT_EQ(GetReadImageHeight(), 77);
    // TearDown leaves the rectangles alone, so the test clears the ones it set.
    ReadingPageData.rectangles[3][0] = ReadingPageData.rectangles[3][1] = 0;
}

}  // namespace
