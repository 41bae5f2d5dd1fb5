// The stave overlay over a page image (lines, system joins, labels, handles) drawn through a small
// canvas that each renderer implements, and the stave geometry the editing uses: the stave under a
// point, the handle of the selected stave under the pointer and the boxes to redraw.
#pragma once

#include "platform/TChar.h"

#include <cstdint>

struct PageData;
struct StaffEntry;

// Colours are colour table entries, or RGB values where the caller says so (rgb set).
struct OverlayColour {
    int32_t entry = 0;
    bool rgb = false;
    uint8_t r = 0, g = 0, b = 0;
};

// Drawing in view pixels, y downwards.
class OverlayCanvas {
public:
    virtual ~OverlayCanvas() = default;
    virtual void line(double x0, double y0, double x1, double y1, double width, OverlayColour c, bool dotted) = 0;
    virtual void rect(double x, double y, double w, double h, OverlayColour fill, OverlayColour outline) = 0;
    virtual void disc(double x, double y, double r, OverlayColour fill, OverlayColour outline) = 0;
    // Text whose baseline starts (alignRight clear) or ends (set) at x; outlined when outline is given.
    virtual void text(double x, double y, const TCHAR* text, bool bold, OverlayColour colour,
                      const OverlayColour* outline, bool alignRight) = 0;
    // Text width in pixels, for placing a following piece.
    virtual double textWidth(const TCHAR* text, bool bold) = 0;
};

// A stave's slope, the rise of its top line per pixel in 1/4096, from its two ends. It is not kept
// in the entry: the field after the bottom holds the system number, which the reading and the
// score's own loader take from there, and the one after it the stave's place in its system.
int16_t StaveSlope(const StaffEntry& e);
// The system number of a stave entry.
int16_t& StaveSystem(StaffEntry& e);
int16_t StaveSystem(const StaffEntry& e);

// scale none: the window (zoom, labels, handles); else a, b, c, d giving scales a/c and b/d.
void DrawStaveOverlay(OverlayCanvas* canvas, double left, double top, const int32_t* scaleBox);
void DrawStaveLines(OverlayCanvas* canvas, int32_t index, double left, double top, double width,
                    double xScale, double yScale, OverlayColour colour);
int32_t StaveOverlayColour(int32_t kind, bool selected);
bool PointOnStave(int32_t x, int32_t y, const PageData& page, int32_t index, bool useSlope, double zoom);
// The handle of the selected stave under the point: 1 right end, 2 left end, 3 curve, 4 bottom,
// 0 body, -1 none.
int32_t StaveHandleAt(double x, double y, int32_t index, double zoom);
struct StaveBox {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
bool GetStaveRedrawBox(int32_t index, StaveBox* box);
void RedrawStave(int32_t index);
bool GetStaveGapBox(int32_t index, StaveBox* box);
void RedrawStaveGap(int32_t index);
// The cursor callback's work on the pointer position in view pixels.
bool UpdateScannedCursor();
void StartScannedCursorTracking();
void StopScannedCursorTracking();
// The traced top line at x, 0 to the stave's own top when the stave has no valid shape.
int32_t StaveTopAt(int32_t index, int32_t x);
// Lays the stave's lines straight and evenly between its top and bottom and sets its kind from the
// line count (the stand-in fitter and shape builder).
void LayStraightStaveLines(int32_t index);
int16_t StaveKindForLines(int32_t lines);
