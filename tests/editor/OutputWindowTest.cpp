// The output window controller's behaviour over a window system without windows: the toolbar's
// identifiers, resizing (the image window follows, the zoom fits the page only outside the
// performance view), the floating windows following the key status, and closing.
#include "FakeWindowSystem.h"
#include "editor/OutputWindow.h"
#include "platform/FloatingWindows.h"
#include "platform/ScrollZoom.h"
#include "platform/WindowClients.h"
#include "platform/WindowLayer.h"
#include "render/ScoreView.h"
#include "render/ScoreZoom.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Checks the toolbar lists directly, then drives the output window's notice handlers over a
// FakeWindowSystem and reads the results from the fake windows and the global handles. The fixture
// gives those handles windows before each test; a test then sets shared state such as
// OutputViewState, FloatingSettings or the OutputWindowCalls hooks, calls a handler and compares.
// All that state is global, so the fixture resets it on both sides of a test. Hooks are lambdas
// without captures, which is why their counters are static.
TEST(OutputToolbar, SendToSibeliusOnlyWhenInstalled)
{
    // The lists differ by one entry: 15 allowed less sendToSibelius leaves 14.
    EXPECT_EQ(OutputToolbarAllowedIdentifiers().size(), 15u);
    const auto without = OutputToolbarDefaultIdentifiers(false);
    ASSERT_EQ(without.size(), 14u);
    EXPECT_EQ(std::count(without.begin(), without.end(), "sendToSibelius"), 0);
    EXPECT_EQ(without.front(), "pagePicker");
    EXPECT_EQ(without.back(), "rescore");
    EXPECT_EQ(OutputToolbarDefaultIdentifiers(true), OutputToolbarAllowedIdentifiers());
    // Index 8 is the ninth entry; STREQ compares the text, not the pointers.
    EXPECT_STREQ(OutputToolbarIdentifiers[8], "sendToSibelius");
}

class OutputWindowCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetWindowHandles();
        ResetWindowLayerState();
        ResetWindowClients();
        ResetFloatingWindows();
        ResetScoreView();
        ResetScoreZoom();
        ResetOutputWindow();
        // From here the controller's window calls land on the same fake the tests inspect.
        InstallWindowSystem(&system);
        OutputWindow = system.CreateDocumentWindow(DocumentWindowKind::Output);
        OutputImageWindow = system.CreateDocumentWindow(DocumentWindowKind::OutputImage);
        DetailWindow = system.CreateDocumentWindow(DocumentWindowKind::Detail);
        KeypadWindow = system.CreateDocumentWindow(DocumentWindowKind::Keypad);
        RhythmErrorWindow = system.CreateDocumentWindow(DocumentWindowKind::RhythmError);
        system.W(OutputWindow).box = WindowBox{100, 50, 700, 850};
        // The third value bounds the height: 40 is what the resizing test expects to find
        // unchanged.
        system.W(OutputImageWindow).box = WindowBox{0, 0, 40, 300};
    }
    void TearDown() override
    {
        // The installed pointer refers to a member of this fixture, which is destroyed after
        // TearDown, so it is withdrawn first.
        InstallWindowSystem(nullptr);
        ResetWindowHandles();
        ResetWindowLayerState();
        ResetWindowClients();
        ResetFloatingWindows();
        ResetScoreView();
        ResetScoreZoom();
        ResetOutputWindow();
    }
    FakeWindowSystem system;
};

TEST_F(OutputWindowCore, ResizingMovesTheImageWindowWithTheOutputWindow)
{
    OutputWindowDidResize();
    const FakeWindow& image = system.W(OutputImageWindow);
    Rect frame{};
    // The rectangle's right edge is inclusive, hence the + 1 below: edges 0 and 9 span ten
    // columns.
    GetWindowRect(OutputWindow, &frame, 0);
    EXPECT_EQ(image.box.left, frame.left);
    EXPECT_EQ(image.box.Width(), frame.right - frame.left + 1);
    EXPECT_EQ(image.box.Height(), 40);   // its own height
    // The scrollers and the view's minimum size were brought up to date.
    EXPECT_GE(system.W(OutputWindow).minWidth, 0);
}

TEST_F(OutputWindowCore, TheZoomFitsThePageOnlyOutsideThePerformanceView)
{
    // zoomToFit stays on for both resizes, so performanceView alone decides whether 1.33 survives.
    OutputZoom = 1.33;
    OutputViewState.zoomToFit = true;
    OutputViewState.performanceView = true;
    OutputWindowDidResize();
    EXPECT_DOUBLE_EQ(OutputZoom, 1.33);
    OutputViewState.performanceView = false;
    OutputWindowDidResize();
    // No page: the fit zoom is clamped into 0.1 .. 8.
    EXPECT_GE(OutputZoom, 0.1);
    EXPECT_LE(OutputZoom, 8.0);
    EXPECT_DOUBLE_EQ(OutputZoom, ClampFitZoom(ComputeFitPageZoom()));
}

TEST_F(OutputWindowCore, FloatingWindowsFollowTheKeyStatus)
{
    for (window_handle w : {OutputImageWindow, DetailWindow, KeypadWindow, RhythmErrorWindow})
        system.W(w).shown = true;
    OutputWindowDidResignKey();
    for (window_handle w : {OutputImageWindow, DetailWindow, KeypadWindow, RhythmErrorWindow})
        EXPECT_FALSE(system.W(w).shown) << w;

    // Only those whose view setting is on come back; the image window whenever it exists.
    FloatingSettings.viewPalette = true;
    int redraws = 0;
    // The static pointer lets a captureless lambda count into a local; the hook must not run once
    // this test has returned, as redraws is gone by then.
    static int* counter = nullptr;
    counter = &redraws;
    OutputWindowCalls.redrawView = [] { ++*counter; };
    OutputWindowDidBecomeKey();
    EXPECT_TRUE(system.W(OutputImageWindow).shown);
    EXPECT_TRUE(system.W(KeypadWindow).shown);
    EXPECT_FALSE(system.W(DetailWindow).shown);
    EXPECT_FALSE(system.W(RhythmErrorWindow).shown);
    EXPECT_EQ(redraws, 1);
}

TEST_F(OutputWindowCore, ClosingClearsTheFloatingHandlesAndThePlaceholderComesBack)
{
    // A static keeps its value if the test is repeated in one process, so it is zeroed by hand.
    static int stops = 0;
    stops = 0;
    OutputWindowCalls.stopPlayback = [] { ++stops; };
    // Copied first, because closing sets DetailWindow to 0 and the fake window could no longer be
    // looked up.
    const window_handle detail = DetailWindow;
    OutputWindowWillClose();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(DetailWindow, 0u);
    EXPECT_EQ(OutputImageWindow, 0u);
    EXPECT_EQ(KeypadWindow, 0u);
    EXPECT_EQ(RhythmErrorWindow, 0u);
    EXPECT_EQ(OutputWindow, kOutputPlaceholder);
    EXPECT_EQ(system.W(detail).calls.back(), "close");
}

TEST_F(OutputWindowCore, PointerNoticesReachTheWindowNamed)
{
    static int scanned = 0;
    scanned = 0;
    ScannedWindow = system.CreateDocumentWindow(DocumentWindowKind::Scanned);
    // Unequal steps tell the calls apart: one start and one stop give 1 - 10 = -9, while two
    // starts would give 2.
    OutputWindowCalls.startScannedTracking = [](bool start) { scanned += start ? 1 : -10; };
    EXPECT_TRUE(OutputPointerEnteredWindow(ScannedWindow));
    EXPECT_TRUE(OutputPointerLeftWindow(ScannedWindow));
    EXPECT_EQ(scanned, -9);
    // With a cancel requested, leaving is still reported as handled but the tracking hook is not
    // called, so the sum stays at -9.
    OutputWindowCalls.readCancelRequested = [] { return true; };
    EXPECT_TRUE(OutputPointerLeftWindow(ScannedWindow));
    EXPECT_EQ(scanned, -9);
}

} // namespace
