// Column, row and neighbourhood measures of regions: their members are declared with the region
// and dispatcher classes; this header offers the segment helper they share.
#pragma once
#include "engine/ValueTypes.h"

// The y of segment p-q at column x; along a segment of no width the slope counts as 0.
int32_t YOnSegmentAtX(const TSPoint& p, const TSPoint& q, int32_t x);
