// The output view without its widget: the frame rule, the press codes and staff-name icons, the
// click record handed to the dispatcher, releases on empty paper, pointer motion, keys, and the
// coordinate examples of the view.
#include "FakeWindowSystem.h"
#include "editor/OutputView.h"
#include "platform/Keys.h"
#include "platform/MouseClicks.h"
#include "platform/WindowClients.h"
#include "platform/WindowLayer.h"
#include "render/EditorDrawState.h"
#include "render/PageDrawing.h"
#include "render/ScoreView.h"
#include "render/StaffNames.h"
#include "score/OutputWindowState.h"
#include "score/ScorePages.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<MouseBlock> clicks;
bool takeClicks = false;
std::vector<std::uint32_t> keypadCodes, keyCommands;
bool keypadTakes = false;
int selectionRedraws = 0, currentDropped = 0;

class OutputViewCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetScoreView();
        ResetOutputView();
        ResetWindowClients();
        ResetWindowHandles();
        ResetWindowLayerState();
        ResetPointerState();
        ResetOutputWindowState();
        ResetStaffNames();
        InstallWindowSystem(&system);
        OutputWindow = system.CreateDocumentWindow(DocumentWindowKind::Output);
        clicks.clear();
        keypadCodes.clear();
        keyCommands.clear();
        takeClicks = keypadTakes = false;
        selectionRedraws = currentDropped = 0;
        CoreWindowClients().OutputWindowClick = [](MouseClickBlock* b) {
            clicks.push_back(b->mouse);
            return takeClicks;
        };
        OutputViewHooks.keypadTakesKey = [](std::uint32_t code) {
            keypadCodes.push_back(code);
            return keypadTakes;
        };
        OutputViewHooks.keyCommand = [](std::uint32_t key) { keyCommands.push_back(key); };
        OutputViewHooks.redrawSelection = [] { ++selectionRedraws; };
        OutputViewHooks.dropCurrentItem = [] { ++currentDropped; };
    }
    void TearDown() override
    {
        CancelMouseTracking();
        ResetOutputView();
        ResetWindowClients();
        ResetWindowHandles();
        ResetPointerState();
        ResetOutputWindowState();
        ResetStaffNames();
        InstallWindowSystem(nullptr);
        ResetScoreView();
    }
    FakeWindowSystem system;
};

struct PressCase {
    int button, clickCount;
    bool option, control;
    std::uint16_t code;
    bool tracks;
};

TEST(OutputViewPress, ButtonCodesByButtonCountAndModifier)
{
    const PressCase cases[] = {
        {0, 1, false, false, 1024, true},  {0, 1, true, false, 256, true},   {0, 1, false, true, 2, true},
        {0, 1, true, true, 2, true},       {0, 2, false, false, 4, false},   {0, 2, true, false, 1, false},
        {0, 3, false, false, 1024, true},  {0, 3, true, false, 256, true},   // a third click is a single press
        {1, 1, false, false, 0xFFFF, false}, {1, 2, true, true, 0xFFFF, false},
    };
    for (const PressCase& c : cases) {
        const OutputPressCode p = OutputViewPressCode(c.button, c.clickCount, c.option, c.control);
        EXPECT_EQ(p.code, c.code) << c.button << " " << c.clickCount << " " << c.option << c.control;
        EXPECT_EQ(p.startsTracking, c.tracks) << c.button << " " << c.clickCount;
    }
}

TEST_F(OutputViewCore, APressOnAStaffNameNamesItsBox)
{
    StaffNameBoxCount = 2;
    StaffNameBoxes[0] = StaffNameBox{100, 10, 120, 60};   // top, left, bottom, right
    StaffNameBoxes[1] = StaffNameBox{200, 10, 220, 60};
    EXPECT_EQ(OutputViewIconAt(20, 110), 4);
    EXPECT_EQ(OutputViewIconAt(20, 210), 5);
    EXPECT_EQ(OutputViewIconAt(100, 110), -1);
    // The boxes are in page pixels: the scroll offsets are added to the view's point.
    OutputScrollY = 100;
    EXPECT_EQ(OutputViewIconAt(20, 110), 5);
    EXPECT_EQ(OutputViewIconAt(20, 10), 4);
}

TEST_F(OutputViewCore, TheClickRecordHasYNegatedAndTheView)
{
    ASSERT_TRUE(IsRealWindowHandle(OutputWindow));
    OutputViewMouseDown(30, 40, 0, 1, false, false);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].x, 30);
    EXPECT_EQ(clicks[0].y, -40);
    EXPECT_EQ(clicks[0].buttons, 1024);
    EXPECT_EQ(clicks[0].window, OutputWindow);
    EXPECT_EQ(clicks[0].icon, -1);
    // Not taken: the press may become a drag.
    EXPECT_TRUE(MouseTracker.pressed);
    OutputViewMouseUp(false);

    takeClicks = true;
    OutputViewMouseDown(30, 40, 0, 1, false, false);
    EXPECT_FALSE(MouseTracker.pressed);
}

TEST_F(OutputViewCore, ARightButtonPressNeverStartsTracking)
{
    OutputViewMouseDown(5, 5, 1, 1, false, false);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].buttons, 0xFFFF);
    EXPECT_FALSE(MouseTracker.pressed);
}

TEST_F(OutputViewCore, AReleaseOnEmptyPaperEndsTheSelection)
{
    PickedItemIndex = -1;
    SelectedItemCount = 3;
    OutputViewMouseUp(false);
    EXPECT_EQ(SelectedItemCount, 0);
    EXPECT_EQ(selectionRedraws, 1);
    EXPECT_EQ(currentDropped, 1);

    // With Option held, or after picking an item, the selection stays.
    SelectedItemCount = 3;
    OutputViewMouseUp(true);
    PickedItemIndex = 7;
    OutputViewMouseUp(false);
    EXPECT_EQ(SelectedItemCount, 3);
    EXPECT_EQ(selectionRedraws, 1);
}

TEST_F(OutputViewCore, PointerMotionIsRememberedForTheOutputWindow)
{
    OutputViewPointerMoved(12, 34, false);
    EXPECT_EQ(LastPointerEventWindow, OutputWindow);
    EXPECT_EQ(PointerWindow, OutputWindow);
    EXPECT_EQ(LastPointerEventPosition.h, 12);
    EXPECT_EQ(LastPointerEventPosition.v, 34);
    OutputViewPointerExited();
    EXPECT_EQ(PointerWindow, 0u);
}

TEST_F(OutputViewCore, LettersGoStraightToTheKeyCommandsOthersToTheKeypadFirst)
{
    OutputViewKeyDown((0x00u << 8) | 'a');
    EXPECT_TRUE(keypadCodes.empty());
    EXPECT_EQ(keyCommands.size(), 1u);

    OutputViewKeyDown((0x12u << 8) | '1');
    EXPECT_EQ(keypadCodes.size(), 1u);
    EXPECT_EQ(keyCommands.size(), 2u);

    keypadTakes = true;
    OutputViewKeyDown((0x2Bu << 8) | ',');
    EXPECT_EQ(keypadCodes.size(), 2u);
    EXPECT_EQ(keyCommands.size(), 2u);   // the keypad took it

    // A pending stop of the reading task swallows the key.
    keypadTakes = false;
    OutputViewHooks.readCancelRequested = [] { return true; };
    OutputViewKeyDown((0x00u << 8) | 'A');
    EXPECT_EQ(keyCommands.size(), 2u);
}

// The notice of a page without boxes: the view's drawing tells the page drawing whether the page
// has nothing to edit (no trusted boxes, or no score page at all), and only while it draws.
TEST_F(OutputViewCore, TheViewTellsThePageDrawingWhetherThePageHasNothingToEdit)
{
    static std::vector<bool> seen;
    seen.clear();
    ThePageDrawingHooks.setViewOrigin = [](int, int) { seen.push_back(EditorDrawState.emptyScore); };
    for (const bool noBoxes : {true, false, true}) {
        PageHasNoBoxes = noBoxes;
        EXPECT_TRUE(DrawOutputViewRect(nullptr, 0, 0, 10, 10));
        EXPECT_FALSE(EditorDrawState.emptyScore) << "the flag outlived the view's drawing";
    }
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
    ThePageDrawingHooks.setViewOrigin = nullptr;
    PageHasNoBoxes = true;
}

TEST_F(OutputViewCore, NoScoreIsDrawnWhileAnotherMainWindowIsVisible)
{
    EXPECT_TRUE(OutputViewShowsScore());
    HandwritingWindow = system.CreateDocumentWindow(DocumentWindowKind::Handwriting);
    EXPECT_FALSE(OutputViewShowsScore());
    EXPECT_FALSE(DrawOutputViewRect(nullptr, 0, 0, 10, 10));
    system.W(HandwritingWindow).shown = false;
    EXPECT_TRUE(OutputViewShowsScore());
    ScannedWindow = system.CreateDocumentWindow(DocumentWindowKind::Scanned);
    EXPECT_FALSE(OutputViewShowsScore());
    system.W(ScannedWindow).shown = false;
    WindowBeingHidden = OutputWindow;
    EXPECT_FALSE(OutputViewShowsScore());
}

struct CoordinateCase {
    double zoom;
    std::int32_t scrollX, scrollY, x, y;   // the pointer in the view, header removed, y downwards
    double pageX, pageY;
};

TEST(OutputViewCoordinates, PointerToPageAfterSyncingTheOrigin)
{
    const CoordinateCase cases[] = {
        {2.0, 0, 41, 0, 100, 0.5, 70},     // 100 px below the band top at zoom 2, scrolled 41: 70
        {1.0, 10, 0, 30, 0, 41, -1},
        {1.33, 0, 0, 133, 133, 100.75187969924812, 99.24812030075188},
        {4.0, 7, 9, 1, 3, 2.25, 2.75},
    };
    for (const CoordinateCase& c : cases) {
        ResetScoreView();
        OutputZoom = c.zoom;
        OutputScrollX = c.scrollX;
        OutputScrollY = c.scrollY;
        SyncViewOrigin();
        EXPECT_NEAR(ViewToPageX(c.x), c.pageX, 1e-9) << c.zoom;
        EXPECT_NEAR(ViewToPageY(-c.y), c.pageY, 1e-9) << c.zoom;
        // Always (x + scroll x + 1) / zoom across and (y + scroll y − 1) / zoom down.
        EXPECT_NEAR(ViewToPageX(c.x), (c.x + c.scrollX + 1) / c.zoom, 1e-9);
        EXPECT_NEAR(ViewToPageY(-c.y), (c.y + c.scrollY - 1) / c.zoom, 1e-9);
    }
    ResetScoreView();
}

} // namespace
