/*
 * Exercises the window layer against the fixture's fake window system, which keeps each window's
 * state and the calls queued for the main thread. A test shows windows through the layer or adds
 * them to the fake directly, calls the layer, then reads the fake or the layer's global records.
 * Queued work takes effect when RunQueued is called, so several tests look both before and after
 * it. The Wimp_ calls measure y upwards, with negative values below the top edge, while WindowBox
 * measures it downwards.
 */
#include "WindowTestSupport.h"

#include "platform/DocumentWindows.h"

#include <thread>

namespace {

using WindowLayer = WindowLayerTest;

TEST_F(WindowLayer, ShowingAPlaceholderMakesTheWindowOnceAndWritesTheHandleBack)
{
    // A copy of the global: the call has to replace the placeholder in both the copy and
    // OutputWindow, which the checks below compare.
    window_handle h = OutputWindow;
    ASSERT_EQ(h, kOutputPlaceholder);
    Wimp_ShowWindow(&h);
    EXPECT_GE(h, kFirstRealWindowHandle);
    EXPECT_EQ(h, OutputWindow);
    const int made = fake.created;  // the output window and its four companions
    EXPECT_EQ(made, 5);

    window_handle again = OutputWindow;
    Wimp_ShowWindow(&again);
    EXPECT_EQ(again, h);
    EXPECT_EQ(fake.created, made);
    EXPECT_TRUE(fake.W(h).shown);
}

TEST_F(WindowLayer, OnlyOneMainWindowIsShownAtATime)
{
    Wimp_SwitchToWindow(OutputWindow);
    Wimp_SwitchToWindow(ScannedWindow);
    Wimp_SwitchToWindow(HandwritingWindow);
    // The list copies the handles, so it is built after the switches; making a window changes the
    // global that held its placeholder.
    const auto mains = {OutputWindow, ScannedWindow, HandwritingWindow};
    EXPECT_EQ(fake.ShownMainWindows(mains), 1);
    EXPECT_TRUE(fake.W(HandwritingWindow).shown);

    Wimp_BringToFront(OutputWindow);
    EXPECT_EQ(fake.ShownMainWindows(mains), 1);
    EXPECT_TRUE(fake.W(OutputWindow).shown);
    EXPECT_GT(fake.W(OutputWindow).menuInstalled, 0);
}

TEST_F(WindowLayer, HidingAMainWindowFocusesTheNextOne)
{
    Wimp_SwitchToWindow(ScannedWindow);
    Wimp_SwitchToWindow(OutputWindow);
    // Makes sure that the window's reappearance below is due to hiding the output window.
    ASSERT_FALSE(fake.W(ScannedWindow).shown);

    OrderWindowOut(OutputWindow);
    EXPECT_FALSE(fake.W(OutputWindow).shown);
    EXPECT_TRUE(fake.W(ScannedWindow).shown);
    EXPECT_TRUE(fake.W(ScannedWindow).key);
    // A plain switch leaves this count at 0, as the next test shows, so the 1 comes from the layer
    // handing focus on.
    EXPECT_EQ(fake.W(ScannedWindow).becameKey, 1);
}

TEST_F(WindowLayer, HidingTheOnlyMainWindowChangesNothingElse)
{
    Wimp_SwitchToWindow(HandwritingWindow);
    OrderWindowOut(HandwritingWindow);
    EXPECT_FALSE(fake.W(HandwritingWindow).shown);
    EXPECT_EQ(fake.W(HandwritingWindow).becameKey, 0);
    // Still the placeholder: looking for a successor must not make a window that was never shown.
    EXPECT_EQ(OutputWindow, kOutputPlaceholder);
}

TEST_F(WindowLayer, OrderWindowOutFromAnotherThreadWaitsForTheMainThread)
{
    Wimp_SwitchToWindow(ScannedWindow);
    const window_handle scanned = ScannedWindow;
    std::thread worker([scanned] { OrderWindowOut(scanned); });
    // Joining first ensures the request has been made, so the window still being shown means that
    // it waits in the queue.
    worker.join();
    EXPECT_TRUE(fake.W(scanned).shown);
    EXPECT_EQ(fake.QueuedCalls(), 1);
    fake.RunQueued();
    EXPECT_FALSE(fake.W(scanned).shown);
}

TEST_F(WindowLayer, RedrawBlockOfTheScrolledOutputWindow)
{
    // WindowBox takes top, left, bottom, right, so this window is 800 wide and 500 high.
    OutputWindow = fake.Add(DocumentWindowKind::Output, WindowBox{100, 50, 600, 850});
    OutputScroll.horizontal = 40;
    OutputScroll.vertical = 100;
    RedrawBlock block;
    block.window = OutputWindow;
    std::uint8_t more = 0;
    Wimp_StartRedraw(&block, &more);
    // The vertical scroll is reported negated. The block's area leaves the scroll out: x runs from
    // 1 to 800 + 1, y from -500 to 0.
    EXPECT_EQ(block.scrollX, 40);
    EXPECT_EQ(block.scrollY, -100);
    EXPECT_EQ(block.x0, 1);
    EXPECT_EQ(block.x1, 801);
    EXPECT_EQ(block.y0, -500);
    EXPECT_EQ(block.y1, 0);
    EXPECT_EQ(more, 1);
    EXPECT_EQ(RedrawClipBox.bottom, 500);
    EXPECT_EQ(RedrawClipBox.right, 800);
    // The whole window is handed out as a single rectangle, so the second request finds no more.
    Wimp_NextRedraw(&block, &more);
    EXPECT_EQ(more, 0);
}

TEST_F(WindowLayer, RedrawAreaOfTheOutputAndScannedWindows)
{
    OutputWindow = fake.Add(DocumentWindowKind::Output, WindowBox{100, 50, 600, 850});
    ScannedWindow = fake.Add(DocumentWindowKind::Scanned, WindowBox{100, 50, 600, 850});
    fake.W(OutputWindow).shown = fake.W(ScannedWindow).shown = true;
    ScannedScroll.horizontal = 5;
    ScannedScroll.vertical = 7;
    // The arguments are x0, y0, x1, y1. Top is -y1 = 20, width 30 - 10 = 20 and height -20 + 50 =
    // 30; for the scanned window its scroll is subtracted, giving left 10 - 5 = 5 and top 20 - 7 =
    // 13.
    Wimp_RedrawArea(OutputWindow, 10, -50, 30, -20);
    Wimp_RedrawArea(ScannedWindow, 10, -50, 30, -20);
    // Redraws are queued even from the main thread, so no rectangle is checked before this.
    fake.RunQueued();
    ASSERT_EQ(fake.W(OutputWindow).redrawRects.size(), 1u);
    const WindowBox r = fake.W(OutputWindow).redrawRects[0];  // x, y, width, height
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 20);
    EXPECT_EQ(r.bottom, 30);
    const WindowBox s = fake.W(ScannedWindow).redrawRects.at(0);
    EXPECT_EQ(s.left, 5);
    EXPECT_EQ(s.top, 13);

    // Off the main thread the request is dropped.
    std::thread worker([] { Wimp_RedrawArea(OutputWindow, 0, -10, 10, 0); });
    worker.join();
    // Unlike OrderWindowOut, which queues its work when called from another thread.
    EXPECT_EQ(fake.QueuedCalls(), 0);
}

TEST_F(WindowLayer, WorkAreaExtentAndQueuedScrollUpdate)
{
    OutputWindow = fake.Add(DocumentWindowKind::Output, WindowBox{100, 50, 600, 850});
    Wimp_SetWorkArea(OutputWindow, 0, -1200, 900, 0);
    EXPECT_EQ(OutputWorkArea.top, 0);
    EXPECT_EQ(OutputWorkArea.left, 0);
    EXPECT_EQ(OutputWorkArea.bottom, 1200);
    EXPECT_EQ(OutputWorkArea.right, 900);
    // The work area's record changes at once, but the window's height waits for the queue and then
    // becomes 1200 + 1.
    EXPECT_EQ(fake.W(OutputWindow).minHeight, -1);
    fake.RunQueued();
    EXPECT_EQ(fake.W(OutputWindow).minHeight, 1201);

    WindowStateBlock state;
    Wimp_QueryWindow(OutputWindow, &state);
    EXPECT_EQ(state.extentY0, -1200);
    EXPECT_EQ(state.extentX1, 900);
}

TEST_F(WindowLayer, PlaceWindowFlags)
{
    const window_handle w = fake.Add(DocumentWindowKind::Detail, WindowBox{0, 0, 10, 10});
    // Flags 7 leave the box alone but still make the window key; adding 8, for 15, suppresses that
    // call too. With 8 alone the box takes x 30, y 40, width 200 and height 100.
    PlaceWindow(w, 1, 30, 40, 200, 100, 7);
    EXPECT_EQ(fake.W(w).calls, std::vector<std::string>{"key"});
    EXPECT_EQ(fake.W(w).box.Width(), 10);
    PlaceWindow(w, 1, 30, 40, 200, 100, 15);
    EXPECT_EQ(fake.W(w).calls.size(), 1u);
    PlaceWindow(w, 5, 30, 40, 200, 100, 8);
    EXPECT_EQ(fake.W(w).box.left, 30);
    EXPECT_EQ(fake.W(w).box.top, 40);
    EXPECT_EQ(fake.W(w).box.Width(), 200);
    EXPECT_EQ(fake.W(w).calls.back(), "back");
}

TEST_F(WindowLayer, HandlesBelowTenAreIgnored)
{
    WindowStateBlock state;
    // The shown bit must be cleared for such a handle while the other bits stay, hence the 1 that
    // remains.
    state.flags = kWindowShownFlag | 1;
    Wimp_ReadWindowArea(5, &state);
    EXPECT_EQ(state.flags, 1u);
    Rect r{1, 2, 3, 4};
    GetWindowRect(9, &r, 0);
    EXPECT_EQ(r.bottom, 3);
    EXPECT_EQ(QueueWindowRedraw(3), 0);
    EXPECT_EQ(fake.QueuedCalls(), 0);
    EXPECT_FALSE(WindowIsShown(9));
}

TEST_F(WindowLayer, RectanglesOfWindowsAndScreens)
{
    const window_handle w = fake.Add(DocumentWindowKind::Output, WindowBox{100, 50, 600, 850});
    Rect r;
    GetWindowRect(w, &r, 0);
    EXPECT_EQ(r.top, 100);
    EXPECT_EQ(r.right, 850);
    // The content rectangle starts at the window's own origin: 600 - 100 = 500 high and 850 - 50 =
    // 800 wide.
    GetWindowContentRect(w, &r, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.bottom, 500);
    EXPECT_EQ(r.right, 800);
    // With no window but a forWindow, the answer describes a screen instead of the window's
    // content.
    GetWindowContentRect(0, &r, w);
    EXPECT_EQ(r.top, 25);
    EXPECT_EQ(r.right, 1600);

    // Naming both windows is refused, and the reason is left as text for LastWindowInternalError.
    GetWindowRect(w, &r, w);
    EXPECT_STREQ(LastWindowInternalError(), "At most one of hwnd & forWindow should be non-NULL");
}

TEST_F(WindowLayer, TitlesAreSetOnlyOnTheMainThread)
{
    const window_handle w = fake.Add(DocumentWindowKind::Output, WindowBox{});
    std::thread worker([w] { Wimp_SetTitle(w, u"Elsewhere"); });
    worker.join();
    // The title set from the worker is not applied, whereas the same call on the test's own thread
    // takes effect at once.
    EXPECT_TRUE(fake.W(w).title.empty());
    Wimp_SetTitle(w, u"Score \u00e9");
    EXPECT_EQ(fake.W(w).title, u"Score \u00e9");
}

TEST_F(WindowLayer, DialogHandles)
{
    // Handles count as dialogs by being in this table; the same 500 is then not a program window,
    // and 0 is never a dialog.
    DialogHandleTable[36] = 500;
    DialogHandleTable[3] = 501;
    EXPECT_TRUE(IsDialogHandle(500));
    EXPECT_FALSE(IsProgramWindow(500));
    EXPECT_TRUE(IsProgramDialog(501));
    EXPECT_FALSE(IsDialogHandle(0));
}

}  // namespace
