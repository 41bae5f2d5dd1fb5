/*
 * Turns raw pointer presses, moves and releases into click records and routes each record to the
 * handler of the window it names. A press is only remembered; movement or holding time later
 * promotes it to a drag, which sends one drag click and from then on runs the move callback until
 * the release runs the end callback. Tracker, callbacks and pointer position are plain globals
 * shared by these functions, and only the callbacks run under the drag mutex, so CreateDragMutex
 * has to come before the first drag. The window handlers are optional entries of
 * CoreWindowClients, tested before each call.
 */
#include "platform/MouseClicks.h"

#include "platform/Clocks.h"
#include "platform/FloatingWindows.h"
#include "platform/Keys.h"
#include "platform/WindowClients.h"
#include "platform/WindowLayer.h"

#include <cstdlib>

MouseTrackerState MouseTracker;
DragCallbackPair DragCallbacks;
std::int32_t PointerX = 0, PointerY = 0;
window_handle PointerWindow = 0;
window_handle LastPointerEventWindow = 0;
PointerPoint LastPointerEventPosition;

namespace {

HitTestRecord lastHitTest;
// Never null, since SetInputClock swaps null for the real clock; InputCentiseconds can therefore
// call it untested.
CentisecondSource inputClock = CentisecondClock;

void RunDragCallback(DragCallback callback)
{
    LockDragMutex();
    if (callback)
        callback();
    UnlockDragMutex();
}

void ClearEditorDragModes()
{
    if (CoreWindowClients().ClearEditorDragModes)
        CoreWindowClients().ClearEditorDragModes();
}

}  // namespace

MutexHandle DragMutex;

void CreateDragMutex() { Mutex_Create(&DragMutex); }
void LockDragMutex() { Mutex_Lock(&DragMutex, kMutexWaitForever); }
void UnlockDragMutex() { Mutex_Unlock(&DragMutex); }

void StorePointerPosition(PointerPoint point)
{
    PointerX = point.h;
    PointerY = point.v;
}

// A null block is tolerated, and the answer is 0 either way. A remembered PointerY of 120 is given
// as -120.
int Wimp_ReadPointer(MouseBlock* block)
{
    if (block) {
        block->x = PointerX;
        block->y = -PointerY;
        block->window = PointerWindow;
    }
    return 0;
}

void ReadPointerPosition(std::int32_t out[2])
{
    out[0] = PointerX;
    out[1] = PointerY;
}

void RecordHitTest(PointerPoint screenPoint)
{
    lastHitTest.window = 0;
    lastHitTest.point = screenPoint;
}

HitTestRecord LastHitTest() { return lastHitTest; }

void PointToCoordinates(PointerPoint point, std::int32_t* x, std::int32_t* y)
{
    *x = point.h;
    *y = point.v;
}

void GlobalPointToLocal(PointerPoint point, std::int32_t* x, std::int32_t* y)
{
    PointToCoordinates(point, x, y);
}

// Sends no click itself. The position and time kept here are the origin from which
// TrackMouseDragged measures, and a new press overwrites any earlier one.
void TrackMouseDown(window_handle window, std::int16_t x, std::int16_t y, std::int32_t pressCode)
{
    MouseTracker.window = window;
    MouseTracker.x = x;
    MouseTracker.y = y;
    MouseTracker.pressCode = pressCode;
    MouseTracker.time = InputCentiseconds();
    MouseTracker.pressed = true;
    MouseTracker.dragging = false;
}

bool TrackMouseDragged(window_handle window, std::int32_t x, std::int32_t y, std::int32_t icon)
{
    MouseTrackerState& t = MouseTracker;
    // Entering another window forgets the press, so coming back with the button still down does
    // not resume the drag.
    if (window != t.window) {
        t.pressed = t.dragging = false;
        return false;
    }
    if (t.dragging) {
        RunDragCallback(DragCallbacks.move);
        return false;
    }
    if (!t.pressed)
        return false;
    // A press becomes a drag once the pointer moved more than 3 pixels either way, or the button
    // was held for 20 centiseconds.
    if (std::abs(x - t.x) <= 3 && std::abs(y - t.y) <= 3 && InputCentiseconds() - t.time < 20)
        return false;
    // Set before the click goes out, so a handler that calls RefreshDragView during the dispatch
    // already finds a drag running.
    t.dragging = true;
    MouseClickBlock click;
    // The click carries the place of the press, not the present one: pressed at (100, 40) and
    // dragged to (104, 40), it reports x 100 and y -40.
    click.mouse.x = t.x;
    click.mouse.y = -t.y;
    click.mouse.buttons = IsKeyDown(kKeyOption, 0) ? kClickDragOption : kClickDrag;
    click.mouse.window = window;
    click.mouse.icon = icon;
    dispatchMouseClick(&click, 0);
    return true;
}

void TrackMouseUp(window_handle window)
{
    MouseTrackerState& t = MouseTracker;
    t.pressed = false;
    // The end callback runs while dragging is still true, and only then are flag and callbacks
    // cleared, so the next drag cannot run this one's callbacks. The early return keeps
    // OutputWindowRelease for releases that end no drag.
    if (t.dragging) {
        RunDragCallback(DragCallbacks.end);
        t.dragging = false;
        DragCallbacks = DragCallbackPair{};
        ClearEditorDragModes();
        return;
    }
    ClearEditorDragModes();
    if (window == OutputWindow && IsWindowHandle(window) && CoreWindowClients().OutputWindowRelease)
        CoreWindowClients().OutputWindowRelease();
}

void CancelMouseTracking() { MouseTracker.pressed = MouseTracker.dragging = false; }

void SetDragCallbacks(DragCallback move, DragCallback end)
{
    DragCallbacks.move = move;
    DragCallbacks.end = end;
}

// Runs the move callback again without any pointer movement, but only for the window in which the
// drag began.
void RefreshDragView(window_handle window)
{
    if (!MouseTracker.dragging || window != MouseTracker.window || !IsWindowHandle(window))
        return;
    RunDragCallback(DragCallbacks.move);
}

bool dispatchMouseClick(MouseClickBlock* block, std::int32_t)
{
    if (!block)
        return false;
    const window_handle w = block->mouse.window;
    const std::int32_t buttons = block->mouse.buttons;
    const WindowClients& c = CoreWindowClients();
    // Asked afresh at each use, because UpdateScannedView below may change the answer between two
    // calls.
    const auto pageImageShown = [&c] { return c.PageImageShown && c.PageImageShown(); };
    if (!IsWindowHandle(w))
        return false;

    if (w == ScannedWindow && IsRealWindowHandle(w) && c.ScannedWindowClick)
        c.ScannedWindowClick(block);
    if (w == OutputWindow && IsRealWindowHandle(w)) {
        // With no staffs in the output, the busy state is ended and the current item set to -1
        // before the click handler runs.
        if (c.OutputStaffCount && c.OutputStaffCount() == 0) {
            if (c.EndScanBusy)
                c.EndScanBusy(1);
            if (c.SetOutputCurrentItem)
                c.SetOutputCurrentItem(-1);
        }
        return c.OutputWindowClick ? c.OutputWindowClick(block) : false;
    }
    if (w == HandwritingWindow && IsRealWindowHandle(w) && c.HandwritingWindowClick)
        c.HandwritingWindowClick(block);
    if (w == ViewPagesWindow && c.ViewPagesWindowClick)
        c.ViewPagesWindowClick(block);
    if (w == OutputImageWindow) {
        if (buttons == kClickSingle && !pageImageShown()) {
            if (c.UpdateScannedView)
                c.UpdateScannedView(1, 1);
            if (pageImageShown()) {
                QueueWindowRedraw(OutputImageWindow);
                QueueWindowRedraw(OutputWindow);
            }
        } else if (buttons == kClickDouble) {
            if (pageImageShown() && c.ShowScannedWindow)
                c.ShowScannedWindow(1);
            return true;
        }
    }
    if (w == DetailWindow && !DetailClicksSuppressed) {
        if (buttons == kClickDouble) {
            if (pageImageShown() && c.ShowScannedWindow)
                c.ShowScannedWindow(1);
        } else if (buttons == kClickSingleOption) {
            SetFloatingWindowSize(&DetailWindowRecord, 170, 220);
        }
    }
    if (w == RhythmErrorWindow && !RhythmErrorClicksSuppressed && buttons != kClickDrag &&
        c.RhythmErrorWindowClick)
        c.RhythmErrorWindowClick(block);
    return false;
}

void SetInputClock(CentisecondSource clock) { inputClock = clock ? clock : CentisecondClock; }
std::int32_t InputCentiseconds() { return inputClock(); }

// The injected clock and the drag mutex are left as they are.
void ResetPointerState()
{
    MouseTracker = MouseTrackerState{};
    DragCallbacks = DragCallbackPair{};
    PointerX = PointerY = 0;
    PointerWindow = LastPointerEventWindow = 0;
    LastPointerEventPosition = PointerPoint{};
    lastHitTest = HitTestRecord{};
}
