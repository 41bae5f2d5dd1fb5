// The grid index: numbered items bucketed by position in power-of-two cells over a rectangle, so
// that the items near a point or inside a box are found without scanning them all.
#pragma once
#include <cstdint>

#include "Geometry.h"

namespace quenz {

// One heap block of 64-bit slots: a five-slot header, one chain head per cell, then entries.
using GrangeIndex = int64_t;
// The item's position: low half in [0, width), high half in [0, height).
using GrangePosition = PackedPoint (*)(int32_t item);

int32_t CellShift(int32_t n);
void GrangeCreate(GrangeIndex** grid, GrangePosition position, int32_t cellWidth, int32_t cellHeight, int32_t width,
                  int32_t height);
void GrangeInsert(GrangeIndex** grid, int32_t item);
void GrangeInsertAll(GrangeIndex** grid, int32_t count);
void GrangeRemove(GrangeIndex** grid, int32_t item);
int32_t GrangeQuery(GrangeIndex** grid, PackedPoint minCorner, PackedPoint maxCorner, int32_t* out, int32_t maxCount);
void GrangeFree(GrangeIndex** grid);

// Header fields, for the tests: width, height, column shift, row shift, cell columns, cell rows.
int32_t GrangeField(GrangeIndex* grid, int32_t field);

}  // namespace quenz
