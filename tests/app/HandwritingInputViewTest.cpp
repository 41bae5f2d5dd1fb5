// The handwriting view's events as the handwriting layer receives them: wheel steps by axis,
// Shift, Option and Command; moves, presses and releases as touches of the mouse, with drag
// tracking only for a primary press; keys reaching the window unless a read is being stopped.
#include "FakeWindowSystem.h"

#include "app/HandwritingInputView.h"
#include "pages/ScannedKeys.h"
#include "platform/Keys.h"
#include "platform/MouseClicks.h"
#include "platform/WindowHandles.h"
#include "platform/WindowSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the fake layer reads and records. It stands outside the fixture so that the lambdas without
// captures can reach it, and SetUp therefore resets it for each test.
std::int32_t ScrollX = 0, ScrollY = 0;
std::vector<std::string> Seen;
std::vector<std::int32_t> Keys;
bool Cancelling = false;

// Puts an event into one string, such as "begin -1 5,6" for touch -1 at 5,6, so that a single
// comparison covers kind, touch id, position and order.
void Record(const char* what, std::int32_t touch, std::int32_t x, std::int32_t y)
{
    Seen.push_back(std::string(what) + " " + std::to_string(touch) + " " + std::to_string(x) + "," + std::to_string(y));
}

class HandwritingInputViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Handles, pointer and keys are program-wide; a Shift left down by an earlier test would
        // turn the wheel sideways here.
        ResetWindowHandles();
        ResetPointerState();
        ClearKeyState();
        InstallWindowSystem(&system);
        // Created through the fake, so that system.W can find the window and count its redraws.
        HandwritingWindow = system.CreateDocumentWindow(DocumentWindowKind::Handwriting);
        ScrollX = ScrollY = 1000;
        Seen.clear();
        Keys.clear();
        Cancelling = false;
        HandwritingLayerCalls& h = HandwritingLayer;
        h.getScrollX = [] { return ScrollX; };
        h.getScrollY = [] { return ScrollY; };
        // The check sits in the fake, so each test that scrolls also verifies that the position is
        // set at once.
        h.setScrollX = [](std::int32_t p, bool immediate) {
            ScrollX = p;
            EXPECT_TRUE(immediate);
        };
        h.setScrollY = [](std::int32_t p, bool immediate) {
            ScrollY = p;
            EXPECT_TRUE(immediate);
        };
        h.pointerMove = [](std::int32_t x, std::int32_t y) { Record("pointer", 0, x, y); };
        h.touchBegin = [](std::int32_t t, std::int32_t x, std::int32_t y, std::int32_t flag) {
            // Mouse presses and fingers both pass through here, so both must begin with a flag of
            // 1.
            EXPECT_EQ(flag, 1);
            Record("begin", t, x, y);
        };
        h.touchMove = [](std::int32_t t, std::int32_t x, std::int32_t y) { Record("move", t, x, y); };
        h.touchEnd = [](std::int32_t t, std::int32_t x, std::int32_t y) { Record("end", t, x, y); };
        h.resetTouches = [] { Seen.push_back("reset"); };
        h.updateCursor = [] { Seen.push_back("cursor"); };
        h.readCancelRequested = [] { return Cancelling; };
        HandwritingGlueHooks.keyCommand = [](std::int32_t code) {
            Keys.push_back(code);
            return false;
        };
    }
    void TearDown() override
    {
        ResetHandwritingLayerCalls();
        HandwritingGlueHooks = HandwritingGlueServices{};
        ClearKeyState();
        ResetPointerState();
        // The fake is a member of this fixture and must be uninstalled before it is destroyed.
        InstallWindowSystem(nullptr);
        ResetWindowHandles();
    }
    FakeWindowSystem system;
};

TEST_F(HandwritingInputViewTest, TheWheelScrollsByAxisShiftAndOption)
{
    struct Case {
        const char* what;
        double dx, dy;
        bool shift, option, command;
        std::int32_t moveX, moveY;   // how far each position is lowered
    };
    // A delta of 1 moves 40 positions, and Option makes that 400: 1.5 gives 60, or 600 with
    // Option, and 0.03 gives 1.2, cut to 1. Positive deltas lower the position, so -0.5 takes it
    // from 1000 up to 1020.
    const Case cases[] = {
        {"Shift turns a vertical delta of 1.5 sideways", 0, 1.5, true, false, false, 60, 0},
        {"Shift and Option: ten times as far", 0, 1.5, true, true, false, 600, 0},
        {"diagonal", 1, 2, false, false, false, 40, 80},
        {"Shift leaves a diagonal delta alone", 1, 2, true, false, false, 40, 80},
        {"vertical", 0, -0.5, false, false, false, 0, -20},
        {"Option alone", 0, 1, false, true, false, 0, 400},
        {"steps are cut toward zero", 0.03, 0, false, false, false, 1, 0},
        {"Command: a zoom request, no scroll", 1, 2, false, false, true, 0, 0},
        {"Command with Shift", 0, -1.5, true, true, true, 0, 0},
    };
    for (const Case& c : cases) {
        ScrollX = ScrollY = 1000;
        // Keys stay down until cleared, so without this a case would inherit those of the one
        // before.
        ClearKeyState();
        SetKeyDown(kKeyShift, c.shift);
        SetKeyDown(kKeyCommand, c.command);
        // Option arrives as an argument, while Shift and Command are read from the key state set
        // above.
        HandwritingViewWheel(c.dx, c.dy, c.option);
        EXPECT_EQ(1000 - ScrollX, c.moveX) << c.what;
        EXPECT_EQ(1000 - ScrollY, c.moveY) << c.what;
    }
    // The window is refreshed after a scroll, not after a zoom request.
    system.RunQueued();
    // Redraws queued by the cases above have just been run, so the count from here on belongs to
    // the calls below.
    system.W(HandwritingWindow).redraws = 0;
    ClearKeyState();
    HandwritingViewWheel(0, 1, false);
    // Two wheel calls give three redraws, which fits one for each axis moved: one for the vertical
    // step and two for the diagonal one.
    HandwritingViewWheel(1, 1, false);
    system.RunQueued();
    EXPECT_EQ(system.W(HandwritingWindow).redraws, 3);
    SetKeyDown(kKeyCommand, true);
    HandwritingViewWheel(1, 1, false);
    system.RunQueued();
    EXPECT_EQ(system.W(HandwritingWindow).redraws, 3);
}

TEST_F(HandwritingInputViewTest, PointerEventsAreTouchesOfTheMouse)
{
    HandwritingViewPointerMoved(12, 34);
    // The mouse is touch -1. A move reports the pointer first, then the touch, and asks for the
    // cursor last.
    EXPECT_EQ(Seen, (std::vector<std::string>{"pointer 0 12,34", "move -1 12,34", "cursor"}));
    EXPECT_EQ(PointerX, 12);
    EXPECT_EQ(PointerY, 34);
    EXPECT_EQ(PointerWindow, HandwritingWindow);
    EXPECT_EQ(LastPointerEventWindow, HandwritingWindow);

    // A secondary press begins a touch without drag tracking; a primary press of click count 0
    // tracks too.
    Seen.clear();
    HandwritingViewPressed(5, 6, 1, 0);
    // The reset comes before the new touch begins, so nothing left from an earlier press is still
    // down; a press does not update the cursor.
    EXPECT_EQ(Seen, (std::vector<std::string>{"reset", "pointer 0 5,6", "begin -1 5,6"}));
    EXPECT_NE(MouseTracker.window, HandwritingWindow);
    // Of the three presses only the one whose last two arguments are both 0 sets the tracker; 1, 0
    // and 0, 1 leave it alone.
    HandwritingViewPressed(7, 8, 0, 1);
    EXPECT_NE(MouseTracker.window, HandwritingWindow);
    HandwritingViewPressed(7, 8, 0, 0);
    EXPECT_EQ(MouseTracker.window, HandwritingWindow);
    EXPECT_EQ(MouseTracker.x, 7);

    Seen.clear();
    HandwritingViewReleased(9, 10);
    // The release ends the same touch -1 that the press began, with neither a reset nor a cursor
    // update.
    EXPECT_EQ(Seen, (std::vector<std::string>{"pointer 0 9,10", "end -1 9,10"}));
    EXPECT_EQ(PointerX, 9);
}

TEST_F(HandwritingInputViewTest, KeysReachTheWindowUnlessAReadIsBeingStopped)
{
    // The key code sits above the low byte, which holds the character, 27 for Escape.
    const std::uint32_t escape = (kKeyEscape << 8) | 27;
    HandwritingViewKey(escape);
    ASSERT_EQ(Keys.size(), 1u);
    // The window receives the translated code, not the packed one.
    EXPECT_EQ(Keys[0], static_cast<std::int32_t>(TranslateKeyPress(escape)));
    Cancelling = true;
    HandwritingViewKey(escape);
    // The count stays at 1: while a stop is requested the key no longer reaches the window.
    EXPECT_EQ(Keys.size(), 1u);
}

} // namespace

namespace {

// Fingers keep their own ids, a finger the screen numbers -1 is kept apart from the mouse, and a
// cancelled sequence ends every touch at once.
TEST_F(HandwritingInputViewTest, FingersArriveByTheirIdsApartFromTheMouse)
{
    // As the expected events show, phase 0 begins a touch, 1 moves it and 2 ends it.
    struct Step {
        std::int32_t touch;
        int phase;
        std::int16_t x, y;
    };
    // The fingers overlap: 3 moves after 7 has begun, and 7 ends while 3 is still down. Finger -1
    // is passed on as -2, since -1 is the mouse.
    const Step steps[] = {{3, 0, 10, 20}, {7, 0, 90, 20}, {3, 1, 12, 24}, {-1, 0, 40, 40}, {7, 2, 95, 25}};
    for (const Step& s : steps)
        HandwritingViewTouched(s.touch, s.phase, s.x, s.y);
    // Touches 3 and -2 are still down here; they get one common reset instead of an end each.
    HandwritingViewTouchesCancelled();
    EXPECT_EQ(Seen, (std::vector<std::string>{"begin 3 10,20", "cursor", "begin 7 90,20", "cursor", "move 3 12,24",
                                              "cursor", "begin -2 40,40", "cursor", "end 7 95,25", "cursor",
                                              "reset"}));
}

} // namespace
