// Rasterising ink into the 1-bit bitmaps the handwriting engine reads: thick segments, dots and
// discs scan-converted as triangles straight into a plane, pixel x of a row being bit x mod 8 of
// byte x/8 (least significant first), rows of inkRowBytes(width) bytes. Runs on the recognition
// worker as well as on the main thread.
#pragma once

#include "handwriting/input/InkBitmaps.h"
#include "handwriting/input/InkRecords.h"

#include <cstdint>

// The flags of a stroke the rasteriser reads.
constexpr uint16_t StrokeWhitePen = StrokeTool30;      // clears ink
constexpr uint16_t StrokeRedPen = StrokeTool28;        // never drawn
constexpr uint16_t StrokeTemplatePen = StrokeTool29;   // never drawn
constexpr uint16_t StrokeHiddenMark = 0x100;           // not seen unless 0x200 is set with it
constexpr uint16_t StrokeHiddenMarkShown = 0x200;
constexpr int32_t kMinimumDotSize = 9;
constexpr int32_t kSplitPointRadius = 10;

struct InkStaffBox {
    int16_t left = 0, right = 0, top = 0, bottom = 0;
    uint8_t lineCount = 0, flags = 0;
};

// A bar's bitmap for the engine: the planes, where they lie in stroke units and the staves in them.
struct InkBitmap : InkPlaneBuffer {
    int32_t originX = 0, originY = 0;
    int32_t baseUnit = BaseUnit;
    InkStaffBox staffBoxes[2];
    uint8_t staffCount = 0;
};

// The plane an index names: n from 1 is entry n - 1, 0 is entry 0; null when there is none.
uint8_t* inkPlane(InkPlaneBuffer* bitmap, int32_t plane);

// Whether the engine should see a bar: a stroke without a symbol record and without the white,
// red or template pen that is not a hidden mark. Under HandScoreLock.
bool barHasInk(const CInkBar* bar);
// Sizes and zeroes a bar's bitmap (two planes) round its strokes, widened by the base unit; false
// (the bitmap still zeroed) for no bar or no ink the engine should see. rowHeight is the height of
// the bar's staff row; the staff boxes already set (the row layout's) get their left and right x.
bool prepareBarBitmap(InkBitmap* bitmap, const CInkBar* bar, int32_t rowHeight);

// Draws one stroke at a bar's origin (stroke units) into a plane; red and template pens draw
// nothing, the white pen clears. With markSplitPoints, discs at the given split points (the first
// and last point of the stroke excepted).
void rasteriseStroke(const CInkStroke* stroke, InkPoint origin, InkPlaneBuffer* bitmap, int32_t plane,
                     bool markSplitPoints, const InkPoint* splitPoints = nullptr, int32_t splitCount = 0);
// Every eligible stroke of the bars from `first` while their x (the running sum of bar widths from
// 0) lies below xEnd; plane 0 takes every plane's strokes, another plane only strokes without a
// symbol record; then the border (first and last row and column) is cleared.
void rasteriseBarInk(InkPlaneBuffer* bitmap, const CInkBar* first, int32_t xEnd, int32_t plane);

// caps: 1 start, 2 end, 3 both (only for widths of 2 or more).
void rasteriseThickSegment(InkPlaneBuffer* bitmap, int32_t plane, bool set, int32_t x0, int32_t y0, int32_t x1,
                           int32_t y1, int32_t width, int32_t caps);
void rasteriseDisc(InkPlaneBuffer* bitmap, int32_t plane, bool set, double cx, double cy, double radius);
struct RasterPoint {
    double x = 0, y = 0;
};
void fillTriangle(InkPlaneBuffer* bitmap, int32_t plane, bool set, RasterPoint a, RasterPoint b, RasterPoint c);
// Sets or clears x0 up to but not including x1 of a row, cut to the plane (so the last column is
// never reached).
void setBitmapRun(InkPlaneBuffer* bitmap, int32_t plane, bool set, int32_t row, int32_t x0, int32_t x1);
void setBits(uint32_t* rowWords, int32_t first, int32_t count);
void clearBits(uint32_t* rowWords, int32_t first, int32_t count);
// x where an edge crosses the horizontal line y; 0 for an edge parallel to it.
double intersectWithRow(RasterPoint from, RasterPoint to, double y);
