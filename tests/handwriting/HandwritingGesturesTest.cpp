// Two-finger swipes and pinches and the typeset view's pen, fed directly on an injected clock: when a
// move decides a direction, when a swipe toggles the view, when a pinch starts to zoom and how far
// the zoom may go, double taps back to the handwriting and swipes that turn the page.
#include "handwriting/HandwritingDeferredCalls.h"
#include "handwriting/HandwritingGestures.h"
#include "handwriting/HandwritingPenInput.h"
#include "handwriting/HandwritingViewGeometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives the gesture and pen entry points directly and checks what they report, with no real
// window or timer. The hooks installed in SetUp capture nothing, so the clock, the view flag, the
// zoom and the log sit at namespace scope, where lambdas and tests both reach them. A test sets
// the clock and the view first, feeds its events, then reads the log, the zoom or the gesture's
// state.
uint32_t GestureNow = 1000;
bool GestureTypeset = false;
double GestureZoom = 1.0;
std::vector<std::string> GestureLog;

class GesturesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetHandwritingView();
        resetDeferredCalls();
        resetPenInput();
        resetGestures();
        GestureNow = 1000;
        GestureTypeset = false;
        GestureZoom = 1.0;
        GestureLog.clear();
        setHandwritingAreaMode(2);
        ViewServices().nowMs = [] { return static_cast<int32_t>(GestureNow); };
        ViewServices().isTypesetView = [] { return GestureTypeset; };
        ViewServices().currentZoom = [] { return GestureZoom; };
        ViewServices().setZoom = [](bool, double z) { GestureZoom = z; };
        GestureHooks().showTypesetView = [] { GestureLog.push_back("show"); };
        GestureHooks().hideTypesetView = [] { GestureLog.push_back("hide"); };
        // Both views' zoom hooks share GestureZoom, so one variable shows a pinch's effect
        // whichever view is on.
        GestureHooks().setTypesetZoom = [](double z, int32_t, int32_t) { GestureZoom = z; };
        GestureHooks().typesetZoom = [] { return GestureZoom; };
        GestureHooks().jumpToHandwritingBarAt = [](int32_t, int32_t) { GestureLog.push_back("jump"); };
        GestureHooks().turnTypesetPage = [](int32_t d) { GestureLog.push_back(d > 0 ? "page+" : "page-"); };
        GestureHooks().setTypesetScroll = [](int32_t, int32_t) { GestureLog.push_back("scroll"); };
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp.
        resetGestures();
        resetPenInput();
        resetDeferredCalls();
        resetHandwritingView();
    }
};

TEST_F(GesturesTest, TwoFingerMovesDecideADirectionAfterFiveUnits)
{
    // Each axis is judged by itself: {4, 4} stays undecided at 1, while {-5, 4} is horizontal (4)
    // and {4, -5} vertical (5). State 6 is a cancelled swipe.
    struct Case {
        std::vector<std::pair<int32_t, int32_t>> moves;   // offsets from the start
        uint8_t state;
    } cases[] = {
        {{{4, 0}}, 1},   {{{0, -4}}, 1},      {{{4, 4}}, 1},          {{{5, 0}}, 4},
        {{{0, 5}}, 5},   {{{-5, 4}}, 4},      {{{4, -5}}, 5},          {{{10, 0}, {20, 0}}, 4},
        {{{10, 0}, {6, 0}}, 6},                // turned back after the decision: cancelled
        {{{0, -10}, {0, -4}}, 6},
        {{{10, 0}, {10, 30}}, 4},              // a vertical step does not cancel a horizontal swipe
    };
    for (const Case& c : cases) {
        // No twoFingerUp comes between cases, so each new press has to start afresh from whatever
        // state the last case left.
        twoFingerDown(100, 100);
        for (auto [dx, dy] : c.moves)
            twoFingerMove(100 + dx, 100 + dy);
        EXPECT_EQ(TwoFingers().state, c.state) << c.moves.size() << " moves, first " << c.moves[0].first << ","
                                               << c.moves[0].second;
    }
}

TEST_F(GesturesTest, AQuickHorizontalSwipeTogglesTheTypesetView)
{
    struct Case {
        bool typeset;
        // Counted from the last move, not from the press: with the move at 1010, lifting at 1110
        // still toggles although the press was 110 ms earlier, and 1111 is too late.
        uint32_t upAfterLastStep;
        const char* expected;
    } cases[] = {{false, 100, "show"}, {false, 101, ""}, {true, 0, "hide"}, {true, 101, ""}};
    for (const Case& c : cases) {
        GestureLog.clear();
        GestureTypeset = c.typeset;
        GestureNow = 1000;
        twoFingerDown(100, 100);
        GestureNow = 1010;
        twoFingerMove(140, 102);
        GestureNow = 1010 + c.upAfterLastStep;
        twoFingerUp();
        EXPECT_EQ(GestureLog.empty() ? std::string() : GestureLog[0], c.expected) << c.typeset << " " << c.upAfterLastStep;
        EXPECT_EQ(TwoFingers().state, 0);
    }
    // A vertical swipe toggles nothing.
    GestureLog.clear();
    // The clock stands still here, so the lift is 0 ms after the move and only the direction can
    // keep the view from toggling.
    twoFingerDown(100, 100);
    twoFingerMove(100, 160);
    twoFingerUp();
    EXPECT_TRUE(GestureLog.empty());
}

TEST_F(GesturesTest, PinchesZoomPastTheirStartDistanceWithinLimitsAndSteps)
{
    // The handwriting needs a change of 64 units either way (264 or 136 from 200), the typeset
    // view only 8 (208 or 192).
    struct Case {
        bool typeset;
        int32_t distance;   // from a start of 200
        bool zooms;
    } cases[] = {{false, 263, false}, {false, 264, true}, {false, 137, false}, {false, 136, true},
                 {true, 207, false},  {true, 208, true},  {true, 193, false},  {true, 192, true}};
    for (const Case& c : cases) {
        GestureTypeset = c.typeset;
        GestureZoom = 1.0;
        GestureNow = 1000;
        pinchStart(200, 0, 50, 50);
        // Exactly 20 ms after the start, the earliest time a move counts.
        GestureNow = 1020;
        pinchMove(c.distance, 0, 50, 50);
        EXPECT_EQ(isPinchZooming(), c.zooms) << c.typeset << " " << c.distance;
        EXPECT_EQ(GestureZoom != 1.0, c.zooms) << c.typeset << " " << c.distance;
        pinchEnd();
        EXPECT_FALSE(isPinchZooming());
    }
    // A move sooner than 20 ms after the last step is left out.
    GestureTypeset = false;
    GestureZoom = 1.0;
    GestureNow = 1000;
    pinchStart(200, 0, 50, 50);
    GestureNow = 1019;
    // A distance of 400 is far past the 264 needed, so only the 19 ms hold the zoom back.
    pinchMove(400, 0, 50, 50);
    EXPECT_FALSE(isPinchZooming());
    pinchEnd();

    // The expected zoom is zoom * distance / start, cut down to hundredths and held within 0.5 and
    // 8: 1339 / 1000 gives 1.33, not 1.34, and 801 / 100 = 8.01 gives 8.
    struct Zoom {
        double distance, start, zoom, expected;
    } zooms[] = {{200, 100, 1, 2}, {133, 100, 1, 1.33}, {1339, 1000, 1, 1.33}, {100, 100, 1.5, 1.5},
                 {10000, 100, 1, 8}, {10, 100, 1, 0.5}, {801, 100, 1, 8}, {49, 100, 1, 0.5}};
    for (const Zoom& z : zooms)
        EXPECT_NEAR(pinchZoom(z.distance, z.start, z.zoom), z.expected, 1e-9) << z.distance << "/" << z.start;
}

TEST_F(GesturesTest, TheTypesetPenJumpsOnADoubleTapAndTurnsThePageOnlyAtAnEdge)
{
    GestureTypeset = true;
    onPenPress(300, 200, 1);
    onPenRelease();
    GestureNow = 1699;
    // The 12 units apply to each axis: this press is 12 off in both, about 17 in a straight line.
    // The jump is logged at the press, before any release.
    onPenPress(312, 212, 1);   // within 699 ms and 12 units
    EXPECT_EQ(GestureLog, std::vector<std::string>{"jump"});
    onPenRelease();
    GestureLog.clear();
    GestureNow = 3000;
    onPenPress(300, 200, 1);
    onPenRelease();
    GestureNow = 3100;
    // Only 100 ms after the last press, so the distance alone makes this a new drag.
    onPenPress(313, 200, 1);   // 13 units away: a new drag
    EXPECT_TRUE(GestureLog.empty());
    EXPECT_EQ(TypesetPen().state, 1);
    onPenRelease();

    // At the left edge a drag to the right turns back a page if it takes at most 100 ms; at 101 ms
    // nothing is logged, not even a scroll. Away from the edge the same drag scrolls.
    struct Swipe {
        bool atLeftEdge;
        uint32_t duration;
        const char* expected;
    } swipes[] = {{true, 100, "page-"}, {true, 101, ""}, {false, 50, "scroll"}};
    uint32_t start = 10000;
    for (const Swipe& s : swipes) {
        GestureLog.clear();
        // Static, so that the captureless lambda below can read it; it is set anew for each case.
        static bool AtLeft;
        AtLeft = s.atLeftEdge;
        GestureHooks().typesetAtLeftEdge = [] { return AtLeft; };
        GestureNow = start;
        onPenPress(100, 200, 1);
        GestureNow = start + s.duration;
        onPenDrag(160, 202);   // to the right
        onPenRelease();
        EXPECT_EQ(GestureLog.empty() ? std::string() : GestureLog[0], s.expected) << s.atLeftEdge << " " << s.duration;
        // Every case presses at the same point, so only the time between them keeps two presses
        // from pairing up.
        start += 5000;   // no double tap into the next case
    }
}

} // namespace
