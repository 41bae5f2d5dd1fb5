// The touch bridge: edge margins, the area's coordinates in each mode, the second touch's interval,
// the pinch threshold and which release reaches the pen.
#include "handwriting/HandwritingTouchBridge.h"
#include "handwriting/HandwritingDeferredCalls.h"
#include "input/InkTestSupport.h"
#include "platform/DrawingServices.h"

#include <string>
#include <vector>

namespace {

int32_t BridgeNow = 0;
std::vector<std::string> PenCalls;

std::string Call(const char* name, int32_t a, int32_t b)
{
    return std::string(name) + " " + std::to_string(a) + "," + std::to_string(b);
}

class TouchBridgeTest : public InkTest
{
protected:
    void SetUp() override
    {
        InkTest::SetUp();
        resetTouchBridge();
        resetDeferredCalls();
        BridgeNow = 5000;
        PenCalls.clear();
        ViewServices().nowMs = [] { return BridgeNow; };
        PenHandlers().onPenPress = [](int32_t x, int32_t y, int32_t) { PenCalls.push_back(Call("press", x, y)); };
        PenHandlers().onPenDrag = [](int32_t x, int32_t y) { PenCalls.push_back(Call("drag", x, y)); };
        PenHandlers().onPenRelease = [] { PenCalls.push_back("release"); };
        PenHandlers().beginTwoFingerTap = [](int32_t x, int32_t y) { PenCalls.push_back(Call("tap2", x, y)); };
        PenHandlers().pinchStart = [](int32_t dx, int32_t dy, int32_t, int32_t) {
            PenCalls.push_back(Call("pinchStart", dx, dy));
        };
        PenHandlers().pinchMove = [](int32_t dx, int32_t dy, int32_t, int32_t) {
            PenCalls.push_back(Call("pinchMove", dx, dy));
        };
        PenHandlers().pinchEnd = [] { PenCalls.push_back("pinchEnd"); };
    }
    void TearDown() override
    {
        resetTouchBridge();
        resetDeferredCalls();
        TheDrawingServices.getInterfaceScale = nullptr;
        InkTest::TearDown();
    }
    // A press as the view makes it: the table reset first.
    static void Press(int32_t x, int32_t y)
    {
        resetHandwritingTouches();
        onHandwritingTouchDown(HandwritingMouseTouchId, x, y, 1);
    }
    static constexpr int32_t HandwritingMouseTouchId = -1;
};

TEST_F(TouchBridgeTest, TouchesWithinTheEdgeMarginAreIgnored)
{
    struct Case {
        float scale;
        int32_t x, y;
        bool reaches;
    };
    const Case cases[] = {
        {1, 5, 300, false}, {1, 6, 300, true},   {1, 500, 5, false}, {1, 500, 6, true},
        {1, 994, 300, true}, {1, 995, 300, false}, {1, 500, 595, false},
        {2, 11, 300, false}, {2, 12, 300, true},   {1.9f, 11, 300, true},   // 6 x 1.9 truncates to 11
    };
    for (const Case& c : cases) {
        static float scale;
        scale = c.scale;
        TheDrawingServices.getInterfaceScale = [] { return scale; };
        PenCalls.clear();
        Press(c.x, c.y);
        EXPECT_EQ(!PenCalls.empty() && PenCalls[0].rfind("press", 0) == 0, c.reaches)
            << c.scale << " " << c.x << "," << c.y;
    }
}

TEST_F(TouchBridgeTest, PressesArriveInTheAreaCoordinatesOfEachMode)
{
    setAreaHeights(250, 250);
    struct Case {
        uint8_t mode;
        int32_t scrollX;
        int32_t y;
        int32_t expectedY;
    };
    const int32_t bottomTop = 600 - 250;   // the strip above a bottom area
    const int32_t topLimit = 250;          // the ink area with its button bar above the strip
    const Case cases[] = {
        {1, 0, bottomTop, 0},          // the top of a bottom area is its y 0
        {1, 40, bottomTop + 30, 30},
        {0, 0, 100, 100},              // inside a top area: unchanged
        {0, 0, topLimit + 20, 20},     // in the strip below it: from the strip's top
        {2, 0, 300, 300},
    };
    for (const Case& c : cases) {
        setHandwritingAreaMode(c.mode);
        setAreaHeights(250, 250);
        setScrollX(c.scrollX, true);
        PenCalls.clear();
        Press(100, c.y);
        std::vector<std::string> expected;
        if (c.mode == 0 && c.y < topLimit)
            expected.push_back("release");   // a press in a top area first finishes a pending pen action
        expected.push_back(Call("press", 100 + getScrollX(), c.expectedY));
        EXPECT_EQ(PenCalls, expected) << int(c.mode) << " " << c.y;
    }
}

TEST_F(TouchBridgeTest, ASecondTouchIsATwoFingerCandidateOnlyWithin499Ms)
{
    struct Case {
        int32_t delay;
        bool candidate;
    };
    for (const Case& c : {Case{400, true}, Case{499, true}, Case{500, false}, Case{600, false}}) {
        resetHandwritingTouches();
        scheduleDeferredCall(kCallPenHold, kPenHoldDelayMs);
        PenCalls.clear();
        onHandwritingTouchDown(1, 100, 100, 1);
        BridgeNow += c.delay;
        onHandwritingTouchDown(2, 200, 100, 1);
        EXPECT_EQ(HandwritingTouches().twoFingerCandidate, c.candidate) << c.delay;
        std::vector<std::string> expected{Call("press", 100, 100)};
        if (c.candidate)
            expected.push_back(Call("tap2", 200, 100));
        EXPECT_EQ(PenCalls, expected) << c.delay;
        EXPECT_FALSE(isDeferredCallScheduled(kCallPenHold)) << c.delay;   // a second finger is no hold
    }
}

TEST_F(TouchBridgeTest, APinchStartsAtFiveUnitsOfMovement)
{
    struct Case {
        int32_t move;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {4, {Call("drag", 104, 100)}},
        {5, {Call("pinchStart", 100, 0), Call("pinchMove", 95, 0)}},
    };
    for (const Case& c : cases) {
        resetHandwritingTouches();
        onHandwritingTouchDown(1, 100, 100, 1);
        onHandwritingTouchDown(2, 200, 100, 1);
        PenCalls.clear();
        onHandwritingTouchMove(1, 100 + c.move, 100);
        EXPECT_EQ(PenCalls, c.calls) << c.move;
    }
    // Once under way the pinch takes every move of either touch and ends with either.
    PenCalls.clear();
    onHandwritingTouchMove(2, 210, 100);
    onHandwritingTouchEnd(2, 210, 100);
    EXPECT_EQ(PenCalls, (std::vector<std::string>{Call("pinchMove", 105, 0), "pinchEnd"}));
    EXPECT_EQ(HandwritingTouches().count, 0);
}

TEST_F(TouchBridgeTest, OnlyTheFirstTouchDrivesAndReleasesThePen)
{
    onHandwritingTouchDown(1, 100, 100, 1);
    BridgeNow += 800;   // too late for two fingers
    onHandwritingTouchDown(2, 300, 100, 1);
    onHandwritingTouchMove(2, 340, 120);
    onHandwritingTouchEnd(2, 340, 120);   // not the first: nothing but the reset
    EXPECT_EQ(PenCalls, (std::vector<std::string>{Call("press", 100, 100)}));
    EXPECT_EQ(HandwritingTouches().count, 0);
    Press(50, 60);
    onHandwritingTouchMove(-1, 70, 80);
    onHandwritingTouchEnd(-1, 70, 80);
    EXPECT_EQ(PenCalls, (std::vector<std::string>{Call("press", 100, 100), Call("press", 50, 60),
                                                  Call("drag", 70, 80), "release"}));
}

TEST_F(TouchBridgeTest, TopModeKeepsTheStripAwayFromThePenAbove)
{
    setHandwritingAreaMode(0);
    setAreaHeights(250, 250);
    onHandwritingTouchDown(1, 100, 100, 1);   // writing in the area
    PenCalls.clear();
    onHandwritingTouchDown(2, 100, 400, 1);   // a palm on the strip
    EXPECT_EQ(HandwritingTouches().count, 1);
    EXPECT_TRUE(PenCalls.empty());
    // The pen moving down into the strip drops nothing it started with and is not a drag there.
    onHandwritingTouchMove(1, 100, 400);
    EXPECT_EQ(HandwritingTouches().count, 1);
    EXPECT_TRUE(PenCalls.empty());
    // An open menu: no sorting into area and strip, and y stays the view's.
    static bool menuOpen;
    menuOpen = true;
    PenHandlers().isCanvasMenuOpen = [] { return menuOpen; };
    Press(100, 400);
    EXPECT_EQ(PenCalls, (std::vector<std::string>{Call("press", 100, 400)}));
}

TEST_F(TouchBridgeTest, ThePointerIsTheFirstTouchWhileOneIsActive)
{
    trackPointerPosition(30, 40);
    EXPECT_EQ(pointerX(), 30);
    EXPECT_EQ(pointerY(), 40);
    onHandwritingTouchDown(-1, 100, 100, 1);
    trackPointerPosition(500, 500);   // a touch is active: not taken
    onHandwritingTouchMove(-1, 120, 130);
    EXPECT_EQ(pointerX(), 120);
    EXPECT_EQ(pointerY(), 130);
    onHandwritingTouchEnd(-1, 120, 130);
    EXPECT_EQ(pointerX(), 120);   // kept after the release
}

} // namespace
