// Column, row and neighbourhood measures of regions: their members are declared with the region
// and dispatcher classes; this header offers the segment helper they share and the free width
// beside a point.
#pragma once
#include "engine/ValueTypes.h"

// The y of segment p-q at column x; along a segment of no width the slope counts as 0.
int32_t YOnSegmentAtX(const TSPoint& p, const TSPoint& q, int32_t x);

class TParseDispatcher;
class TBitmapRegion;

// How far right of p, up to p.x + w, the row at p stays clear of the stems of p's staff (the
// excluded region's left out): the first column, in steps of an eighth stave, where a stem's
// region holds the rows p.y - 2, p.y and p.y + 2. 0x40000000 when no staff holds p.
int32_t FreeWidthRight(TParseDispatcher& dispatcher, const TSPoint& p, int32_t w, const TBitmapRegion* excluded);
