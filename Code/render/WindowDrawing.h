// Window drawing dispatch: the platform's request to draw a rectangle of one of the core's
// windows, handed to that window's drawing routine (scanned page, handwriting view, output image
// view, score page, page manager, detail view, rhythm-errors list), and the current update box
// the drawing routines consult.
#pragma once

#include "platform/WindowHandles.h"

#include <cstdint>

class DrawContext;
struct IntRect;
struct Rect;

// The update box of the drawing under way: left, right and the negated bottom and top of the
// rectangle, and the rectangle itself (view pixels).
struct UpdateBoxRecord {
    std::int32_t left = 0, right = 0, negBottom = 0, negTop = 0;
    std::int32_t top = 0, leftEdge = 0, bottom = 0, rightEdge = 0;
};
extern UpdateBoxRecord CurrentUpdateBox;

// The drawing routines of the windows that live above the renderer; each may be left empty.
struct WindowDrawingClients {
    void (*drawScannedPage)(std::int32_t x, std::int32_t y, DrawContext* context, IntRect& rect) = nullptr;
    void (*drawPageManager)(std::int32_t x, std::int32_t y, DrawContext* context, IntRect& rect, int mode) = nullptr;
    void (*drawDetailView)(std::int32_t x, std::int32_t y) = nullptr;
    void (*drawRhythmErrorList)(std::int32_t x, std::int32_t y, DrawContext* context, IntRect& rect) = nullptr;
};
extern WindowDrawingClients WindowDrawingHooks;

// Widens the 16-bit rectangle (top, left, bottom, right), draws, and writes it back (the drawing
// may have shortened it); answers the rectangle as written back.
Rect RedrawOutputWindow(window_handle window, std::int32_t x, std::int32_t y, DrawContext* context, Rect& rect);
// x, y: the view offsets of the window's content (view pixels).
void DrawWindowContent(window_handle window, std::int32_t x, std::int32_t y, DrawContext* context, IntRect& rect);

void ResetWindowDrawing();   // hooks and update box (tests)
