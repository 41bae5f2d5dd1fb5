// The scan frame of the scanner preview: its drawing, its handles and pointer shapes, and the drags
// that move its edges or draw a new one. The rubber band is an overlay over the last drawing that
// the next redraw of the window removes.
#pragma once

#include <cstdint>

class OverlayCanvas;

struct ScanFrameRect {
    int32_t top = 0, left = 0, bottom = 0, right = 0;
};
extern ScanFrameRect ScanFrame;

struct ScanFrameDragState {
    bool dragging = false;
    int32_t type = 0;          // 1 to 8 handles clockwise from the top-left corner, 9 inside, 10 new
    ScanFrameRect work;
    int32_t pressX = 0, pressY = 0;   // image pixels
    int32_t lastX = 0, lastY = 0;     // view pixels
    bool bandShown = false;
};
extern ScanFrameDragState ScanFrameDrag;

// The handle under a point in image pixels at the zoom (percent): 1 to 8, else 10.
int32_t ScanFrameHandleAt(double x, double y, int32_t zoom);
// Hover: sets the drag type (9 inside, 0 outside when no handle) and the pointer shape.
void HoverScanFrame(double x, double y, int32_t zoom);
// A press in preview mode (image pixels, view pixels, button code).
void ScanFramePress(int32_t x, int32_t y, int32_t viewX, int32_t viewY, int32_t button);
void TrackScanFrameDrag();
void EndScanFrameDrag();
// The working rectangle for the pointer at (px, py) image pixels, clamped to the image.
ScanFrameRect ScanFrameDragged(const ScanFrameRect& frame, int32_t type, int32_t pressX, int32_t pressY,
                               int32_t px, int32_t py, bool order);
void ClampWorkFrame(ScanFrameRect* r, int32_t width, int32_t height);
void ClampScanFrame(ScanFrameRect* r, int32_t width, int32_t height);
void DrawScanFrame(OverlayCanvas* canvas, double left, double top);
// The rubber band drawn by the window's next paint while a frame drag is under way.
void DrawScanFrameRubberBand(OverlayCanvas* canvas, double left, double top);
void DrawXorConnector(OverlayCanvas* canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void ResetScanFrameDrag();
