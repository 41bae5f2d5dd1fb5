// A bar of synthetic ink finished as a whole: beams drawn across each stem group from the beam
// bits its stems carry (cleared as they are drawn, so a bar can be rebeamed again), slurs bent to
// clear the notes at their ends, and the strokes placed on the staff again. And the re-spacing of
// every bar by duration-dependent columns, which nothing calls yet.
#pragma once

#include "handwriting/input/InkRecords.h"

#include <cstdint>

// With a bar: nothing when part is -1, else beams and two placing passes. Without one: every bar
// of every part gets beams, placing, slur fitting and placing again.
void tidyBarInk(CInkBar* bar, int32_t part);
void rebeamBarInk(CInkBar* bar);
void refitSlursInBar(CInkBar* bar);

// A stem group's bookkeeping holds this many members; a further stem starts a group of its own.
constexpr int32_t kStemGroupMembers = 16;

// ---- Duration columns ------------------------------------------------------------------------------
struct InkColumn {
    uint16_t position = 0;
    int32_t x = 0, x2 = 0, width = 0;
};
constexpr int32_t kMaxInkColumns = 1024;
// The x of a time position: an entry's own, or a new entry interpolated between its neighbours
// (defaultX when either side is missing). count grows when an entry is added (up to the table's
// capacity).
int32_t interpolateColumnX(InkColumn* table, int32_t* count, uint16_t position, int32_t defaultX);
// The index of the entry nearest the position; -1 for an empty table.
int32_t findColumnNear(uint16_t position, const InkColumn* table, int32_t count);
// The width of a column that lasts d (1,024 to the whole note), in staff spacings.
double columnWidthForDuration(int32_t d);
void respaceBarColumns();
