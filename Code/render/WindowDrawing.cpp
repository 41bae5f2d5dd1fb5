/*
 * Routes a request to draw part of a window to the routine for that window. DrawWindowContent
 * first trims the rectangle where scroll bars lie, then records it in CurrentUpdateBox, then
 * switches the shared draw context for the length of the call. RedrawOutputWindow wraps it for
 * callers with 16-bit rectangles. Windows served through WindowDrawingHooks draw nothing while
 * their hook is empty.
 */
#include "WindowDrawing.h"

#include "HandwritingView.h"
#include "OutputImageView.h"
#include "PageDrawing.h"
#include "ScoreZoom.h"
#include "platform/DrawContext.h"
#include "platform/DrawPrimitives.h"
#include "platform/WindowLayer.h"

#include <algorithm>
#include <limits>

UpdateBoxRecord CurrentUpdateBox;
WindowDrawingClients WindowDrawingHooks;

namespace {
// The named window is checked first, so a window that does not exist matches nothing.
bool is(window_handle window, window_handle named) { return IsWindowHandle(named) && window == named; }

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give a negative
// edge.
std::int16_t narrow(std::int32_t v)
{
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, std::numeric_limits<std::int16_t>::min(),
                                                              std::numeric_limits<std::int16_t>::max()));
}

// The scroll bars take the last 15 pixels of the content area.
void limitToContent(window_handle window, IntRect& rect)
{
    Rect content;
    GetWindowContentRect(window, &content, 0);
    // A content height of 600 limits the bottom to 585. A size of zero or less sets no limit.
    if (content.bottom > 0) rect.bottom = std::min<std::int32_t>(rect.bottom, content.bottom - 15);
    if (content.right > 0) rect.right = std::min<std::int32_t>(rect.right, content.right - 15);
}
}

Rect RedrawOutputWindow(window_handle window, std::int32_t x, std::int32_t y, DrawContext* context, Rect& rect)
{
    IntRect wide{rect.top, rect.left, rect.bottom, rect.right};
    DrawWindowContent(window, x, y, context, wide);
    rect = Rect{narrow(wide.top), narrow(wide.left), narrow(wide.bottom), narrow(wide.right)};
    return rect;
}

void DrawWindowContent(window_handle window, std::int32_t x, std::int32_t y, DrawContext* context, IntRect& rect)
{
    if (!IsWindowHandle(window)) return;
    if (is(window, ScannedWindow) || is(window, OutputWindow)) limitToContent(window, rect);
    // Recorded after the trimming, so the drawing routines consult the same rectangle they are
    // handed.
    CurrentUpdateBox = UpdateBoxRecord{rect.left, rect.right, -rect.bottom, -rect.top,
                                       rect.top, rect.left, rect.bottom, rect.right};
    DrawContext* const saved = CurrentDrawContext;
    // Without a context the current one stays in force, but the routines below still receive the
    // null pointer as their argument.
    if (context) CurrentDrawContext = context;
    if (is(window, ScannedWindow)) {
        if (WindowDrawingHooks.drawScannedPage) WindowDrawingHooks.drawScannedPage(x, y, context, rect);
    } else if (is(window, HandwritingWindow)) {
        // The typeset view may shorten the rectangle; the handwriting rows draw on a copy.
        const bool typeset = HandwritingViewHooks.isTypesetView && HandwritingViewHooks.isTypesetView();
        IntRect copy = rect;
        DrawHandwritingView(0, 0, context, typeset ? rect : copy);
    } else if (is(window, OutputImageWindow)) {
        DrawOutputImageView(x, y, rect);
    } else if (is(window, OutputWindow)) {
        // The page takes left, top, right, bottom, a different order from the rectangle's own top,
        // left, bottom, right.
        const std::int32_t update[4] = {rect.left, rect.top, rect.right, rect.bottom};
        DrawScorePage(x, y - GetScoreViewHeaderOffset(), context, update, false, nullptr);
    } else if (is(window, ViewPagesWindow)) {
        if (WindowDrawingHooks.drawPageManager) WindowDrawingHooks.drawPageManager(x, y, context, rect, 3);
    } else if (is(window, DetailWindow)) {
        if (WindowDrawingHooks.drawDetailView) WindowDrawingHooks.drawDetailView(x, y);
    } else if (is(window, RhythmErrorWindow)) {
        if (WindowDrawingHooks.drawRhythmErrorList) WindowDrawingHooks.drawRhythmErrorList(x, y, context, rect);
    }
    CurrentDrawContext = saved;
}

void ResetWindowDrawing()
{
    WindowDrawingHooks = WindowDrawingClients{};
    CurrentUpdateBox = UpdateBoxRecord{};
}
