#pragma once
// The list of bars whose notes do not fill their time signature, as the rhythm-errors window shows
// it: the kept entries, how many rows fit, the highlighted row and which row a press falls on.

#include "render/RhythmCheck.h"

#include <cstdint>

struct RhythmErrorListData {
    RhythmFaultRecord entries[RhythmFaultCapacity] = {};
    std::int32_t count = 0;         // bad bars found; may exceed the entries kept
    std::int32_t shown = 0;         // rows drawn at the last drawing
    std::int32_t highlighted = -1;  // -1: none
};
extern RhythmErrorListData RhythmErrorList;

constexpr std::int32_t RhythmRowHeight = 16;

// The rows drawn for a window content height: one row is kept for the "more" line when not all fit.
std::int32_t RhythmRowsShown(std::int32_t contentHeight, std::int32_t count);
// Baseline of row i (the "more" line is row `shown`).
inline std::int32_t RhythmRowBaseline(std::int32_t row) { return 14 + RhythmRowHeight * row; }
// The row under a press y pixels down the window, -1 above the first row.
std::int32_t RhythmRowAt(std::int32_t y);
// Sets `shown` for the drawing and drops a highlight that no longer fits.
void LayOutRhythmErrorList(std::int32_t contentHeight);

void ClearRhythmErrorList();
bool IsRhythmErrorHighlighted(std::int32_t staff, std::int32_t offset);
