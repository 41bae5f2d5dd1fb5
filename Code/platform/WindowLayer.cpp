/*
 * Turns the core's handle-based window calls into calls on the installed window system. A main
 * window takes the longer path: its zoom is selected, the other main windows are hidden, it is
 * shown and its menu installed. Redraw and state blocks are built from the window's box on screen
 * and from the work areas and scroll states kept here, with y negative downwards. Work handed to
 * the main thread may still be pending when the call returns.
 */
#include "platform/WindowLayer.h"

#include "platform/DialogIcons.h"
#include "platform/DocumentWindows.h"
#include "platform/ScrollZoom.h"
#include "platform/WindowClients.h"

// Wimp_SetWorkArea fills these and Wimp_QueryWindow reports them; they stay zero until the first
// call.
WorkAreaExtent OutputWorkArea, ScannedWorkArea, HandwritingWorkArea;
ScrollState OutputScroll, ScannedScroll, ViewPagesScroll;
WindowBox RedrawClipBox;
window_handle WindowBeingHidden = 0;

void ResetWindowLayerState()
{
    WindowBeingHidden = 0;
    OutputWorkArea = ScannedWorkArea = HandwritingWorkArea = WorkAreaExtent{};
    OutputScroll = ScannedScroll = ViewPagesScroll = ScrollState{};
    RedrawClipBox = WindowBox{};
}

namespace {

// Sides must fit in 16 bits, -32768 to 32767: a right side of 40000 would come back from Widen as
// -25536.
Rect Narrow(const WindowBox& b)
{
    return Rect{static_cast<std::int16_t>(b.top), static_cast<std::int16_t>(b.left),
                static_cast<std::int16_t>(b.bottom), static_cast<std::int16_t>(b.right)};
}

WindowBox Widen(const Rect& r) { return WindowBox{r.top, r.left, r.bottom, r.right}; }

// Windows whose visible area starts at x 1 in their redraw and state blocks.
bool HasShiftedVisibleArea(window_handle w)
{
    return w == OutputWindow || w == OutputImageWindow || w == ScannedWindow ||
           w == HandwritingWindow || w == ViewPagesWindow;
}

// The scroll offsets of a redraw or state block (the handwriting window keeps its own).
void FillScrollOffsets(window_handle w, std::int32_t* scrollX, std::int32_t* scrollY)
{
    *scrollX = *scrollY = 0;
    // ScrollState counts downwards while block y falls downwards, so the vertical offset changes
    // sign: 120 pixels down gives scrollY -120.
    if (w == OutputWindow) {
        *scrollX = OutputScroll.horizontal;
        *scrollY = -OutputScroll.vertical;
    } else if (w == OutputImageWindow) {
        *scrollX = OutputScroll.horizontal;
    } else if (w == ScannedWindow) {
        *scrollX = ScannedScroll.horizontal;
        *scrollY = -ScannedScroll.vertical;
    }
}

// Visible area from the window box, x shifted for the document windows.
void FillVisibleArea(window_handle w, std::int32_t* x0, std::int32_t* y0, std::int32_t* x1,
                     std::int32_t* y1)
{
    WindowBox box;
    Wimp_GetWindowBox(w, &box);
    *x0 = 0;
    *y0 = box.top - box.bottom;
    *x1 = box.right - box.left;
    *y1 = 0;
    // Both edges move, so the width holds: left 100 and right 900 give x 1 to 801 instead of 0 to
    // 800.
    if (HasShiftedVisibleArea(w)) {
        *x0 = 1;
        *x1 = box.right - box.left + 1;
    }
}

void SelectZoomOf(window_handle w)
{
    WindowClients& c = CoreWindowClients();
    // Either hook may be unset, and the scanned window has none here; the zoom in force then stays
    // as it is.
    if (w == OutputWindow && c.UseOutputWindowZoom)
        c.UseOutputWindowZoom();
    else if (w == HandwritingWindow && c.UseHandwritingWindowZoom)
        c.UseHandwritingWindowZoom();
}

bool IsFloatingWindow(window_handle w)
{
    return w == DetailWindow || w == RhythmErrorWindow || w == KeypadWindow;
}

}  // namespace

void GetWindowRect(HWND hwnd, Rect* rect, HWND forWindow)
{
    if (!rect)
        return;
    if (hwnd && forWindow) {
        ReportWindowInternalError("At most one of hwnd & forWindow should be non-NULL");
        return;
    }
    // No window means the visible area of a screen: forWindow's, or the main one when forWindow is
    // no real handle.
    if (hwnd == 0) {
        *rect = Narrow(Windows().ScreenVisibleArea(IsRealWindowHandle(forWindow) ? forWindow : 0));
        return;
    }
    WindowBox box;
    // A window that cannot be found leaves the rectangle as the caller set it, so preset it where
    // that matters.
    if (IsWindowHandle(hwnd) && Windows().ContentBoxOnScreen(hwnd, &box))
        *rect = Narrow(box);
}

void GetWindowContentRect(HWND hwnd, Rect* rect, HWND forWindow)
{
    if (!rect)
        return;
    if (hwnd == 0) {
        GetWindowRect(0, rect, forWindow);
        return;
    }
    WindowBox box;
    // Moves the box to the origin: top 100, left 50, bottom 700, right 850 becomes 0, 0, 600, 800.
    if (IsWindowHandle(hwnd) && Windows().ContentBoxOnScreen(hwnd, &box))
        *rect = Narrow(WindowBox{0, 0, box.Height(), box.Width()});
}

QImage* GetWindowGraphicsContext(HWND hwnd)
{
    if (!IsWindowHandle(hwnd) || hwnd == KeypadWindow)
        return nullptr;
    return Windows().GraphicsContext(hwnd);
}

bool WindowIsShown(HWND hwnd) { return IsWindowHandle(hwnd) && Windows().IsShown(hwnd); }
bool WindowIsVisible(HWND hwnd) { return WindowIsShown(hwnd); }

int QueueWindowRedraw(HWND hwnd)
{
    if (IsWindowHandle(hwnd))
        Windows().RunOnMainThread([hwnd] { Windows().RequestRedraw(hwnd); });
    return 0;
}

void CloseNSWindow(HWND hwnd)
{
    if (IsWindowHandle(hwnd))
        Windows().Close(hwnd);
}

void PlaceWindow(HWND hwnd, int order, int left, int top, int width, int height, int flags)
{
    if (!IsWindowHandle(hwnd))
        return;
    WindowSystem& ws = Windows();
    if (!(flags & 2))
        ws.SetSize(hwnd, width, height);
    if (!(flags & 1))
        ws.MoveTopLeft(hwnd, left, top);
    // Orders outside 1 to 6 move nothing. MakeKey below also brings the window forward, so order 5
    // stays at the back only with flag 8.
    if (!(flags & 4)) {
        if (order >= 4 && order <= 6)
            ws.OrderBack(hwnd);
        else if (order >= 1 && order <= 3)
            ws.OrderFront(hwnd);
    }
    if (!(flags & 8))
        ws.MakeKey(hwnd);
}

void OrderWindowFront(HWND hwnd)
{
    if (IsWindowHandle(hwnd))
        Windows().OrderFront(hwnd);
}

void OrderWindowOut(HWND hwnd)
{
    if (!IsWindowHandle(hwnd))
        return;
    // The mark covers only the Hide call, and the old value is put back so that a nested hide does
    // not wipe the outer one's mark. Focus moves on afterwards, and only when hwnd is a main
    // window.
    auto hide = [hwnd] {
        const window_handle before = WindowBeingHidden;
        WindowBeingHidden = hwnd;
        Windows().Hide(hwnd);
        WindowBeingHidden = before;
        Wimp_FocusNextMainWindow(hwnd);
    };
    if (Windows().IsMainThread())
        hide();
    else
        Windows().RunOnMainThread(hide);
}

void Wimp_GetWindowBox(window_handle window, WindowBox* box)
{
    if (!box || !IsWindowHandle(window))
        return;
    // Starts from the caller's box because GetWindowRect writes nothing for a window it cannot
    // find; the old values then come back, cut to 16 bits.
    Rect r = Narrow(*box);
    GetWindowRect(window, &r, 0);
    *box = Widen(r);
}

void Wimp_GetContentBox(window_handle window, WindowBox* box, window_handle forWindow)
{
    if (!box || (window != 0 && !IsWindowHandle(window)))
        return;
    Rect r = Narrow(*box);
    GetWindowContentRect(window, &r, forWindow);
    *box = Widen(r);
}

int Wimp_ShowWindow(window_handle* window)
{
    if (!window || *window == 0)
        return 0;
    window_handle w = *window;
    if (IsMainWindow(w)) {
        if (w == OutputWindow) {
            OpenOutputWindow();
            // The global is read again after opening and goes back through the pointer, so callers
            // must continue with *window, not an older copy.
            w = OutputWindow;
        } else if (w == ScannedWindow) {
            OpenScannedWindow();
            w = ScannedWindow;
        } else {
            OpenQuiverelWindow();
            w = HandwritingWindow;
        }
        *window = w;
        Wimp_SetScroll(w);
        return 0;
    }
    if (!IsWindowHandle(w))
        return 0;
    Wimp_BringToFront(w);
    OrderWindowFront(w);
    Wimp_SetScroll(w);
    return 0;
}

int Wimp_DismissWindow(window_handle window)
{
    if (!IsWindowHandle(window))
        return 0;
    // Main windows are closed and pass the focus on; the others are only hidden, and
    // OrderWindowOut moves no focus for them.
    if (IsMainWindow(window)) {
        CloseNSWindow(window);
        Wimp_FocusNextMainWindow(window);
    } else {
        OrderWindowOut(window);
    }
    return 0;
}

void Wimp_SwitchToWindow(window_handle window)
{
    if (!IsMainWindow(window) || window == 0)
        return;
    SelectZoomOf(window);
    HideOtherMainWindows(window);
    // Updates the local copy, so the menu below goes to the handle that opening left behind, even
    // if it differs from the argument.
    Wimp_ShowWindow(&window);
    InstallWindowMainMenu(window);
}

void Wimp_BringToFront(window_handle window)
{
    if (!IsWindowHandle(window))
        return;
    if (IsFloatingWindow(window) || !IsMainWindow(window)) {
        OrderWindowFront(window);
        return;
    }
    SelectZoomOf(window);
    HideOtherMainWindows(window);
    OrderWindowFront(window);
    InstallWindowMainMenu(window);
}

void Wimp_FocusNextMainWindow(window_handle window)
{
    if (!IsWindowHandle(window) || !IsMainWindow(window))
        return;
    window_handle next = 0;
    // The first match wins, skipping the window that is going away: after the output window comes
    // the scanned one if its handle is above 10, else the handwriting one. Whether the candidate
    // is shown is not tested, since MakeKey shows it.
    if (OutputWindow != window && OutputWindow > 10)
        next = OutputWindow;
    else if (ScannedWindow != window && ScannedWindow > 10)
        next = ScannedWindow;
    else if (HandwritingWindow != window && HandwritingWindow > 10)
        next = HandwritingWindow;
    else
        return;
    SelectZoomOf(next);
    Windows().MakeKey(next);
    Windows().WindowDidBecomeKey(next);
    InstallWindowMainMenu(next);
}

void Wimp_SetTitle(window_handle window, const TCHAR* title)
{
    // Off the main thread the title is dropped, not queued, so callers there must hop first.
    if (!IsWindowHandle(window) || !title || !Windows().IsMainThread())
        return;
    Windows().SetTitle(window, title);
}

void Wimp_SetWorkArea(window_handle window, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                      std::int32_t y1)
{
    if (!IsWindowHandle(window))
        return;
    // Turns y over: y0 -3000, y1 0 and x1 2000 are stored as bottom 3000, right 2000. The 16-bit
    // casts limit the height to 32767.
    WorkAreaExtent extent{static_cast<std::int16_t>(y1), static_cast<std::int16_t>(x0),
                          static_cast<std::int16_t>(-y0), static_cast<std::int16_t>(x1)};
    if (window == OutputWindow)
        OutputWorkArea = extent;
    else if (window == ScannedWindow)
        ScannedWorkArea = extent;
    else if (window == HandwritingWindow)
        HandwritingWorkArea = extent;
    Windows().RunOnMainThread([window] { Wimp_SetScroll(window); });
}

// Hands out the whole visible area as one rectangle: more becomes 1 here and 0 in Wimp_NextRedraw,
// so a loop on it runs once. For a null block or bad handle more is not written, so the caller
// must preset it.
int Wimp_StartRedraw(RedrawBlock* block, std::uint8_t* more)
{
    if (!block || !IsWindowHandle(block->window))
        return 0;
    window_handle w = block->window;
    Wimp_GetContentBox(w, &RedrawClipBox, 0);
    FillVisibleArea(w, &block->x0, &block->y0, &block->x1, &block->y1);
    FillScrollOffsets(w, &block->scrollX, &block->scrollY);
    if (more)
        *more = 1;
    return 0;
}

int Wimp_NextRedraw(RedrawBlock*, std::uint8_t* more)
{
    if (more)
        *more = 0;
    return 0;
}

int Wimp_RedrawArea(window_handle window, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                    std::int32_t y1)
{
    if (!IsWindowHandle(window) || !Windows().IsMainThread() || !WindowIsShown(window))
        return 0;
    // The request needs the upper edge counted downwards, hence -y1: x0 10, y0 -200, x1 110, y1
    // -150 gives the output window x 10, y 150, width 100, height 50. The scanned window also
    // takes off its scrolling: 20 across and 120 down give x -10, y 30.
    int x, y;
    if (window == OutputWindow) {
        x = x0;
        y = -y1;
    } else if (window == ScannedWindow) {
        x = x0 - ScannedScroll.horizontal;
        y = -(y1 + ScannedScroll.vertical);
    } else {
        return 0;
    }
    const int width = x1 - x0, height = y1 - y0;
    Windows().RunOnMainThread(
        [window, x, y, width, height] { Windows().RequestRedrawRect(window, x, y, width, height); });
    return 0;
}

int Wimp_RefreshWindow(window_handle window)
{
    if (WindowIsShown(window))
        QueueWindowRedraw(window);
    return 0;
}

void RefreshPageWindows()
{
    QueueWindowRedraw(ViewPagesWindow);
    Wimp_RefreshWindow(ScannedWindow);
}

void FlushRedraws() {}

int Wimp_ReadWindowArea(window_handle window, WindowStateBlock* block)
{
    if (!block)
        return 0;
    if (!IsWindowHandle(window)) {
        block->flags &= ~kWindowShownFlag;
        return 0;
    }
    FillVisibleArea(window, &block->x0, &block->y0, &block->x1, &block->y1);
    FillScrollOffsets(window, &block->scrollX, &block->scrollY);
    // Replaces the zeros from FillScrollOffsets with the offsets the core keeps, negating the
    // vertical one as for the other windows; with the hook unset both stay 0. Wimp_QueryWindow
    // leaves them at 0.
    if (window == HandwritingWindow) {
        std::int32_t h = 0, v = 0;
        if (CoreWindowClients().GetHandwritingScrollOffsets)
            CoreWindowClients().GetHandwritingScrollOffsets(&h, &v);
        block->scrollX = h;
        block->scrollY = -v;
    }
    if (WindowIsShown(window))
        block->flags |= kWindowShownFlag;
    else
        block->flags &= ~kWindowShownFlag;
    return 0;
}

int Wimp_QueryWindow(window_handle window, WindowStateBlock* block)
{
    if (!block)
        return 0;
    block->window = window;
    // For an unknown handle only the handle and the cleared flag are written; area, scroll and
    // extent keep their old contents.
    if (!IsWindowHandle(window)) {
        block->flags &= ~kWindowShownFlag;
        return 0;
    }
    const WorkAreaExtent* extent = window == OutputWindow    ? &OutputWorkArea
                                   : window == ScannedWindow ? &ScannedWorkArea
                                   : window == HandwritingWindow ? &HandwritingWorkArea
                                                                 : nullptr;
    block->extentX0 = 0;
    // Undoes the flip of Wimp_SetWorkArea: bottom 3000 is reported as -3000. Windows without a
    // stored work area report zeros.
    block->extentY0 = extent ? -extent->bottom : 0;
    block->extentX1 = extent ? extent->right : 0;
    block->extentY1 = 0;
    FillScrollOffsets(window, &block->scrollX, &block->scrollY);
    if (WindowIsShown(window))
        block->flags |= kWindowShownFlag;
    else
        block->flags &= ~kWindowShownFlag;
    FillVisibleArea(window, &block->x0, &block->y0, &block->x1, &block->y1);
    return 0;
}

int Wimp_QueryWindowResult(window_handle window, WindowStateBlock* block, int* result)
{
    const int r = Wimp_QueryWindow(window, block);
    if (result)
        *result = r;
    return r;
}

void Wimp_ForceRedraw(WindowStateBlock*) {}

int Icon_PlaceCaret(CaretBlock* caret)
{
    // Selects the range 0 to 32767 instead of setting a point; the block's index and position are
    // not used.
    if (caret)
        Icon_SelectText(caret->window, caret->icon, 0, 0x7FFF);
    return 0;
}

int Wimp_GetCaretPosition(CaretBlock* caret)
{
    if (caret) {
        *caret = CaretBlock{};
        caret->icon = -1;
    }
    return 0;
}

int ReadMemoryAllowance(std::int32_t* current, std::int32_t* next, std::int32_t* free)
{
    // The figures are constants, not measurements: each is 1073741824, and adding two of them
    // already overflows a signed 32-bit integer.
    if (current)
        *current = 0x40000000;
    if (next)
        *next = 0x40000000;
    if (free)
        *free = 0x40000000;
    return 0;
}

void HideOtherMainWindows(window_handle window)
{
    if (window == 0 || !IsMainWindow(window))
        return;
    // The others are hidden directly: hiding through OrderWindowOut would bring the next main
    // window back to the front.
    for (window_handle other : {OutputWindow, ScannedWindow, HandwritingWindow})
        if (other != window && IsRealWindowHandle(other))
            Windows().Hide(other);
}

void InstallWindowMainMenu(window_handle window)
{
    if (IsWindowHandle(window))
        Windows().InstallMainMenu(window);
}
