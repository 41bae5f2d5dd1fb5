/*
 * Lets the user draw and resize the frame that marks the area to scan, and paints it over the
 * preview. A press picks the handle and registers the tracking and ending callbacks; tracking
 * updates only the working frame shown as a band, and the release writes the result to ScanFrame.
 * Frames are kept in image pixels, while the pointer's last place is in view pixels and is
 * converted at each step.
 */
#include "pages/ScanFrame.h"

#include "pages/ScannedWindow.h"
#include "pages/StaveEditing.h"
#include "pages/StaveOverlay.h"
#include "platform/MouseClicks.h"
#include "platform/WindowLayer.h"
#include "score/PageData.h"

#include <algorithm>
#include <cstdlib>

ScanFrameRect ScanFrame;
ScanFrameDragState ScanFrameDrag;

namespace {

double Zoom() { return ScannedViewState.ScannedZoomPercent / 100.0; }

ScannedCursor CursorOf(int32_t type)
{
    // Types 1 to 8 run clockwise from the top-left corner, odd for corners and even for sides; 9
    // moves the whole frame and 10 draws a new one.
    switch (type) {
    case 2: case 6: return ScannedCursor::UpDown;
    case 4: case 8: return ScannedCursor::LeftRight;
    case 1: case 5: return ScannedCursor::CornerFall;
    case 3: case 7: return ScannedCursor::CornerRise;
    case 10: return ScannedCursor::Cross;
    default: return ScannedCursor::Arrow;
    }
}

void Outline(OverlayCanvas* canvas, const ScanFrameRect& r, double left, double top, OverlayColour a,
             OverlayColour b)
{
    const double z = Zoom();
    // The frame is scaled by the zoom first and then shifted to where the image starts on the
    // canvas. The left and top sides take colour a, the right and bottom sides colour b.
    const double l = left + r.left * z, t = top + r.top * z, rr = left + r.right * z, bb = top + r.bottom * z;
    canvas->line(l, bb, l, t, 1, a, false);
    canvas->line(l, t, rr, t, 1, a, false);
    canvas->line(rr, t, rr, bb, 1, b, false);
    canvas->line(l, bb, rr, bb, 1, b, false);
}

int32_t ImageW() { return OutputPageData.imageWidth; }
int32_t ImageH() { return OutputPageData.imageHeight; }

}  // namespace

int32_t ScanFrameHandleAt(double x, double y, int32_t zoom)
{
    // The reach of a handle is 4 screen pixels at any zoom, so it is 8 image pixels at 50 percent
    // and 2 at 200.
    const double o = 4.0 / (zoom / 100.0);
    const ScanFrameRect& f = ScanFrame;
    const auto near = [o](double v, double edge) { return v > edge - o && v <= edge + o; };
    const bool nl = near(x, f.left), nr = near(x, f.right), nt = near(y, f.top), nb = near(y, f.bottom);
    // Begins exactly where the reach of the left edge ends and stops where that of the right edge
    // begins, so no gap lies between a corner and its side.
    const bool betweenX = x > f.left + o && x <= f.right - o;
    const bool betweenY = y > f.top + o && y <= f.bottom - o;
    // Later matches overwrite earlier ones, which decides the handle when a frame is so small that
    // several are within reach.
    int32_t type = 10;
    if (nl && nt) type = 1;
    if (betweenX && nt) type = 2;
    if (nr && nt) type = 3;
    if (nr && betweenY) type = 4;
    if (nr && nb) type = 5;
    if (betweenX && nb) type = 6;
    if (nl && nb) type = 7;
    if (nl && betweenY) type = 8;
    return type;
}

void HoverScanFrame(double x, double y, int32_t zoom)
{
    int32_t type = ScanFrameHandleAt(x, y, zoom);
    if (type == 10) {
        const ScanFrameRect& f = ScanFrame;
        // The handle test gives 10 for any point away from the edges; hovering splits that into 9
        // inside the frame and 0 outside.
        type = x > f.left && x < f.right && y > f.top && y < f.bottom ? 9 : 0;
        ScannedSetCursor(ScannedCursor::Arrow);
    } else {
        ScannedSetCursor(CursorOf(type));
    }
    ScanFrameDrag.type = type;
}

void ClampWorkFrame(ScanFrameRect* r, int32_t width, int32_t height)
{
    // An image of size 0 gives a limit of 0 rather than -1, since std::clamp needs its upper limit
    // not below its lower one.
    const int32_t w = std::max(width - 1, 0), h = std::max(height - 1, 0);
    r->top = std::clamp(r->top, 0, h);
    r->bottom = std::clamp(r->bottom, 0, h);
    r->left = std::clamp(r->left, 0, w);
    r->right = std::clamp(r->right, 0, w);
}

void ClampScanFrame(ScanFrameRect* r, int32_t width, int32_t height)
{
    // Widened to the right first, then held within the image, then widened to the left if the
    // clamp took the room away: in a width of 1000, 980 to 990 becomes 980 to 1030, then 980 to
    // 999, then 949 to 999.
    if (r->right < r->left + 50) r->right = r->left + 50;
    if (r->bottom < r->top + 50) r->bottom = r->top + 50;
    ClampWorkFrame(r, width, height);
    if (r->right < r->left + 50) r->left = r->right - 50;
    if (r->bottom < r->top + 50) r->top = r->bottom - 50;
}

ScanFrameRect ScanFrameDragged(const ScanFrameRect& frame, int32_t type, int32_t pressX, int32_t pressY,
                               int32_t px, int32_t py, bool order)
{
    // Worked out from the untouched frame and the whole movement since the press, so repeated
    // tracking adds up no errors.
    ScanFrameRect r = frame;
    const int32_t dx = px - pressX, dy = py - pressY;
    switch (type) {
    case 1: r.left += dx; r.top += dy; break;
    case 2: r.top += dy; break;
    case 3: r.right += dx; r.top += dy; break;
    case 4: r.right += dx; break;
    case 5: r.right += dx; r.bottom += dy; break;
    case 6: r.bottom += dy; break;
    case 7: r.left += dx; r.bottom += dy; break;
    case 8: r.left += dx; break;
    case 9: r.top += dy; r.bottom += dy; r.left += dx; r.right += dx; break;
    case 10:
        r.left = pressX; r.right = px; r.top = pressY; r.bottom = py;
        // While dragging, the sides may be crossed. On release they are put in order: a press at
        // 300 drawn back to 100 gives left 100 and right 300.
        if (order) {
            if (r.left > r.right) std::swap(r.left, r.right);
            if (r.top > r.bottom) std::swap(r.top, r.bottom);
        }
        break;
    default: break;
    }
    return r;
}

void ScanFramePress(int32_t x, int32_t y, int32_t viewX, int32_t viewY, int32_t button)
{
    // Set for any button, but only button 64 goes on to start a drag.
    ScanFrameDrag.type = ScanFrameHandleAt(x, y, ScannedViewState.ScannedZoomPercent);
    if (button != 64)
        return;
    ScanFrameDragState& d = ScanFrameDrag;
    d.work = ScanFrame;
    d.dragging = true;
    d.pressX = x;
    d.pressY = y;
    d.lastX = viewX;
    d.lastY = viewY;
    d.bandShown = true;
    SetDragCallbacks(TrackScanFrameDrag, EndScanFrameDrag);
    ScannedRedrawAll();
}

void TrackScanFrameDrag()
{
    ScanFrameDragState& d = ScanFrameDrag;
    if (!d.dragging)
        return;
    ScannedSetCursor(CursorOf(d.type));
    const int32_t vx = ScannedViewState.pointerX, vy = ScannedViewState.pointerY;
    WindowBox box{};
    if (ScannedWindowHooks.windowFrame)
        ScannedWindowHooks.windowFrame(&box);
    const bool inside = vx >= 2 && vy >= 2 && vx <= box.Width() - 2 && vy <= box.Height() - 2;
    // A pointer at rest inside the window needs no work, but one at the margin goes on, so that
    // scrolling continues while it is held there.
    if (vx == d.lastX && vy == d.lastY && inside)
        return;
    ScrollScannedTowardsEdge(vx, vy, 2);
    d.lastX = vx;
    d.lastY = vy;
    // ScanFrame itself is passed in and left unchanged until the release; only the working copy is
    // limited to the image here, with no smallest size.
    d.work = ScanFrameDragged(ScanFrame, d.type, d.pressX, d.pressY, ViewToImageX(vx), ViewToImageY(vy), false);
    ClampWorkFrame(&d.work, ImageW(), ImageH());
    // The band is an overlay of the next paint: the old one goes with the redraw.
    ScannedRedrawAll();
}

void EndScanFrameDrag()
{
    ScanFrameDragState& d = ScanFrameDrag;
    if (!d.dragging)
        return;
    const ScanFrameRect old = ScanFrame;
    // Uses the last place that tracking recorded, or the press if it recorded none, not the
    // pointer's present one.
    ScanFrame = ScanFrameDragged(ScanFrame, d.type, d.pressX, d.pressY, ViewToImageX(d.lastX),
                                 ViewToImageY(d.lastY), true);
    ClampScanFrame(&ScanFrame, ImageW(), ImageH());
    const double z = Zoom();
    const auto strip = [z](int32_t a, int32_t b, bool vertical, const ScanFrameRect& f) {
        if (a == b)
            return;
        // Two pixels are added on both sides to cover the line: an edge moved from 100 to 140 at
        // 50 percent redraws 48 to 72. An edge that did not move redraws nothing.
        const int32_t lo = int32_t(std::min(a, b) * z) - 2, hi = int32_t(std::max(a, b) * z) + 2;
        const int32_t w = int32_t(OutputPageData.imageWidth * z), h = int32_t(OutputPageData.imageHeight * z);
        (void)f;
        if (vertical)
            ScannedRedrawArea(lo, -h, hi, 0);
        else
            ScannedRedrawArea(0, -hi, w, -lo);
    };
    strip(old.left, ScanFrame.left, true, old);
    strip(old.right, ScanFrame.right, true, old);
    strip(old.top, ScanFrame.top, false, old);
    strip(old.bottom, ScanFrame.bottom, false, old);
    // Cleared before the redraw below, so that DrawScanFrame no longer adds the band.
    d.dragging = false;
    d.bandShown = false;
    ScannedRedrawAll();
    ScannedSetCursor(ScannedCursor::Arrow);
}

void DrawScanFrame(OverlayCanvas* canvas, double left, double top)
{
    OverlayColour a, b;
    a.entry = 0;
    b.entry = 3;
    Outline(canvas, ScanFrame, left, top, a, b);
    if (ScanFrameDrag.dragging)
        DrawScanFrameRubberBand(canvas, left, top);
}

void DrawScanFrameRubberBand(OverlayCanvas* canvas, double left, double top)
{
    // Entry 12 combined with entry 7 by exclusive or, as one colour of the band.
    OverlayColour c;
    c.entry = 12 ^ 7;
    Outline(canvas, ScanFrameDrag.work, left, top, c, c);
}

void DrawXorConnector(OverlayCanvas* canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    OverlayColour c;
    // A connector longer than 127 in either direction gets entry 7, a shorter one entry 8.
    c.entry = std::abs(x1 - x0) > 127 || std::abs(y1 - y0) > 127 ? (12 ^ 11) : (12 ^ 4);
    canvas->disc(x0, y0, 2, c, c);
    canvas->disc(x1, y1, 2, c, c);
    canvas->line(x0, y0, x1, y1, 1, c, false);
}

void ResetScanFrameDrag() { ScanFrameDrag = ScanFrameDragState{}; }
