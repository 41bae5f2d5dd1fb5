// Stave-line removal: clears the stave lines from the page bitmap and keeps the black pixels of
// strokes that cross them (stems, bar lines, heads), so that the connected components that follow
// see the symbols without the lines.
#pragma once
#include <cstdint>

namespace quenz {

// The whole operation over every stave of the stave table; changes the page bitmap in place.
void EraseStaveLines();
// The crossing value 0..32 of a black pixel near a stave line: high for a stroke through the line.
int32_t CrossingValue(int32_t row, int32_t column, int32_t reach, int32_t lineRow);
// One direction's measure (direction -4..4: a slope of direction/4 column per row).
double StrokeExtent(int32_t row, int32_t column, int32_t direction, int32_t reach, int32_t lineRow);
// Frees the line map should a run have stopped inside EraseStaveLines.
void FreeStaveLineMap();

}  // namespace quenz
