// The handwriting view's geometry: row templates, area modes, the zoom button, scroll animation and
// momentum on an injected clock, the part-name margin and the offsets of bars from old files.
#include "input/InkTestSupport.h"

#include <vector>

namespace {

int32_t Now = 1000;
std::vector<int32_t> Scheduled;
double Zoom = 1.0;

class ViewGeometryTest : public InkTest
{
protected:
    void SetUp() override
    {
        InkTest::SetUp();
        Now = 1000;
        Scheduled.clear();
        Zoom = 1.0;
        ViewServices().nowMs = [] { return Now; };
        ViewServices().scheduleDeferredCall = [](int32_t id, int32_t) { Scheduled.push_back(id); };
        ViewServices().currentZoom = [] { return Zoom; };
        ViewServices().setZoom = [](bool, double z) { Zoom = z; };
    }
};

TEST_F(ViewGeometryTest, RowTemplates)
{
    EXPECT_EQ(staffRowHeight(0), 0);
    EXPECT_EQ(staffRowHeight(1), 600);
    EXPECT_EQ(staffRowHeight(2), 1012);
    EXPECT_DOUBLE_EQ(staffLineSpacing(0, 1), 37.5);
    EXPECT_DOUBLE_EQ(staffLineSpacing(1, 2), 37.5);
    EXPECT_EQ(staffTopY(1, 2), 225 + 150 + 262);
    EXPECT_EQ(staffTopY(5, 1), staffTopY(0, 1));   // past the last staff: the last
    // A row without staves and a one-line staff have no spacing of their own to divide by.
    EXPECT_DOUBLE_EQ(staffLineSpacing(0, 0), 37.5);
    StaffRowTemplates[1].staves[0].lineCount = 1;
    EXPECT_DOUBLE_EQ(staffLineSpacing(0, 1), 37.5);
}

TEST_F(ViewGeometryTest, ModesAboveThreeAreIgnored)
{
    EXPECT_EQ(HandwritingAreaMode, 2);
    for (int m : {4, 5, 255}) {
        setHandwritingAreaMode(static_cast<uint8_t>(m));
        EXPECT_EQ(HandwritingAreaMode, 2) << m;
    }
    setHandwritingAreaMode(0);
    EXPECT_EQ(HandwritingAreaMode, 0);
    EXPECT_TRUE(isAreaBelowScore());
    EXPECT_EQ(canvasButtonBarHeight(), 50);
}

TEST_F(ViewGeometryTest, TheZoomButtonCyclesOneToFiveInTheOverlay)
{
    std::vector<double> zooms;
    for (int i = 0; i < 6; ++i) {
        stepZoom();
        zooms.push_back(Zoom);
    }
    EXPECT_EQ(zooms, (std::vector<double>{2, 3, 4, 5, 1, 2}));
}

TEST_F(ViewGeometryTest, TheZoomButtonStepsTheStripHeightAndKeepsTheSmallestWithoutRoom)
{
    setHandwritingAreaMode(1);
    setAreaHeights(0, 0);   // clamped up to the smallest
    int32_t lo = minAreaHeight(), hi = maxAreaHeight();
    ASSERT_LT(lo, hi);
    EXPECT_EQ(handwritingAreaHeight(), lo);
    std::vector<int32_t> heights;
    for (int i = 0; i < 5; ++i) {
        stepZoom();
        heights.push_back(handwritingAreaHeight());
    }
    EXPECT_EQ(heights.back(), lo);   // the fifth press returns to the smallest
    EXPECT_EQ(heights[3], lo + (hi - lo) * 4 / 5);
    // A view so low that the largest height lies below the smallest.
    ViewServices().viewFrame = [](int32_t* w, int32_t* h) {
        *w = 1000;
        *h = 60;
    };
    ASSERT_LE(maxAreaHeight(), minAreaHeight());
    stepZoom();
    EXPECT_EQ(handwritingAreaHeight(), minAreaHeight());
}

TEST_F(ViewGeometryTest, AnAnimatedScrollLandsOnItsTarget)
{
    MakeParts(1, 40);
    EXPECT_TRUE(setScrollX(100, true));
    EXPECT_FALSE(setScrollX(100, false));   // the same target: set at once, no animation
    EXPECT_TRUE(Scheduled.empty());
    EXPECT_FALSE(setScrollX(600, false));   // animated: no change yet
    ASSERT_EQ(Scheduled, std::vector<int32_t>{kScrollAnimationCall});
    Now += 75;
    runScrollAnimationStep();
    EXPECT_GT(getScrollX(), 100);
    EXPECT_LT(getScrollX(), 600);
    // Within 4 of the target a step lands on it.
    ScrollAnimation a{0, 100, 1000, 1150};
    int32_t x = 0;
    Now = 1149;
    ASSERT_TRUE(stepScrollAnimation(&a, &x));
    EXPECT_EQ(x, 100);
    Now = 1150;
    EXPECT_FALSE(stepScrollAnimation(&a, &x));
    EXPECT_EQ(x, 100);
    EXPECT_FALSE(isScrollAnimationActive(&a));
}

TEST_F(ViewGeometryTest, MomentumNeedsARecentMove)
{
    MakeParts(1, 40);
    setScrollX(500, true);
    struct Case {
        int32_t stepMs, distance, sinceMove;
        bool starts;
    } cases[] = {{20, 0, 10, false}, {20, 40, 101, false}, {20, 40, 100, true}};
    for (const Case& c : cases) {
        stopScrolling();
        Scheduled.clear();
        startFlingScroll(c.stepMs, c.distance, c.sinceMove);
        EXPECT_EQ(flingVelocity() != 0, c.starts) << c.distance << " " << c.sinceMove;
    }
    // The fling runs at 2 units/ms and slows until a step falls under 4.
    int32_t before = getScrollX();
    Now += 10;
    runFlingStep();
    EXPECT_EQ(getScrollX(), before - 20);
    for (int i = 0; i < 100 && flingVelocity() != 0; ++i) {
        Now += 10;
        runFlingStep();
    }
    EXPECT_EQ(flingVelocity(), 0);
}

TEST_F(ViewGeometryTest, ScrollingIsHeldAtBothEnds)
{
    MakeParts(1, 3);
    setScrollX(-50, true);
    EXPECT_EQ(getScrollX(), 0);
    setScrollX(1000000, true);
    EXPECT_EQ(getScrollX(), getContentWidth() - handwritingViewSize());
}

TEST_F(ViewGeometryTest, ThePartNameMarginMeasuresShortNamesAsXs)
{
    computePartNameMargin();
    EXPECT_EQ(partNameMargin(), 64);
    MakeParts(1, 1);
    static std::u16string measured;
    ViewServices().measureText = [](const char16_t* text) {
        measured = text;
        return 300;
    };
    TrackModel.tracks[0].name[0] = u'O';
    TrackModel.tracks[0].name[1] = u'b';
    computePartNameMargin();
    EXPECT_EQ(measured, u"XX");
    EXPECT_EQ(partNameMargin(), 312);
}

TEST_F(ViewGeometryTest, LegacyBarOffsets)
{
    struct Case {
        uint32_t staves;
        std::vector<InkPoint> points;
        int32_t offset;
    } cases[] = {
        {2, {{0, 431}, {10, 431}}, 158},
        {2, {{0, 430}, {10, 430}}, 75},
        {2, {{0, 400}, {PenLiftMarker, 9999}, {10, 462}}, 158},
        {2, {{PenLiftMarker, 0}}, 75},
        {1, {{0, 900}}, 75},
    };
    for (Case& c : cases) {
        CInkBar bar;
        bar.staffCount = c.staves;
        std::vector<InkPoint> before = c.points;
        EXPECT_EQ(applyLegacyBarOffset(&bar, c.points.data(), static_cast<uint32_t>(c.points.size())), c.offset);
        for (size_t i = 0; i < c.points.size(); ++i)
            EXPECT_EQ(c.points[i].y, before[i].x == PenLiftMarker ? before[i].y : before[i].y + c.offset);
    }
    // A damaged file's point near the 32-bit limit stays at the limit rather than wrapping round.
    CInkBar one;
    InkPoint low[] = {{0, INT32_MAX - 10}, {10, 20}};
    EXPECT_EQ(applyLegacyBarOffset(&one, low, 2), 75);
    EXPECT_EQ(low[0].y, INT32_MAX);
    EXPECT_EQ(low[1].y, 95);
}

} // namespace

#include "handwriting/HandwritingPartRows.h"
#include "handwriting/HandwritingRowPan.h"

namespace {

// A pan of the rows decides its way once the pen has moved the tap distance, moves the rows with
// the pen at most every 20 ms, and ends in a fling that way.
TEST_F(ViewGeometryTest, APanOfTheRowsFollowsThePenOneWayAndFlings)
{
    MakeParts(1, 40);
    setScrollX(500, true);
    startRowPan(300, 100);
    Now += 30;
    continueRowPan(300 - 7, 100 + 3);   // 7 sideways: within the tap distance, nothing yet
    EXPECT_EQ(getScrollX(), 500);
    EXPECT_FALSE(isHorizontalRowPan() || isVerticalRowPan());
    continueRowPan(300 - 20, 100 + 5);
    EXPECT_TRUE(isHorizontalRowPan());
    EXPECT_EQ(getScrollX(), 520) << "the rows follow the pen to the left";
    continueRowPan(300 - 40, 100);      // within 20 ms of the last step: kept for the next
    EXPECT_EQ(getScrollX(), 520);
    Now += 20;
    continueRowPan(300 - 40, 140);      // the way stays sideways
    EXPECT_EQ(getScrollX(), 540);
    EXPECT_TRUE(endRowPan(true));
    EXPECT_NE(flingVelocity(), 0) << "a quick pan flings";
    EXPECT_FALSE(isHorizontalRowPan());
    stopScrolling();
    // A pan that never left the tap distance ends as nothing.
    startRowPan(300, 100);
    EXPECT_FALSE(endRowPan(true));
}

} // namespace

namespace {

// Heights stored before the window had its size (0) are brought into the view's range when a strip
// mode is chosen: the Top strip held the button bar alone, an ink area of one unit.
TEST_F(ViewGeometryTest, ChoosingAStripBringsAStoredHeightIntoTheView)
{
    initAreaHeights();   // no main window frame here: both heights 0
    ASSERT_EQ(portraitAreaHeight(), 0);
    for (uint8_t mode : {0, 1}) {
        setHandwritingAreaMode(2);
        setHandwritingAreaMode(mode);
        EXPECT_GE(handwritingAreaHeight(), minAreaHeight()) << int(mode);
        EXPECT_LE(handwritingAreaHeight(), maxAreaHeight()) << int(mode);
        EXPECT_GT(inkAreaHeight(), 100) << int(mode);
    }
}

} // namespace
