// Writing a voiced (and corrected) bar grid back into the bar's items: voices, values, dots and
// flags rewritten, emptied notes and rests removed, tuplet and fingering items re-inserted where the
// grid has them, and the reading page's rectangle table kept at one entry per item.
#pragma once

#include "RhythmGrid.h"

#include <cstdint>
#include <vector>

// Rewrites the items from `start` to `end` of `stream` (which grows as insertions need) and returns
// the new end. rectIndex: the table entry of the first item, < 0 when the bar has none. A grid of
// more than 256 columns leaves the bar as it is.
int32_t WriteBackGrid(std::vector<uint8_t>& stream, int32_t start, int32_t end, const GridColumn* grid,
                      const int32_t* counts, int32_t columnCount, int32_t rectIndex, bool clearCertain);

// Places a tuplet bracket from the rectangle of the note it starts at; records above (1) or
// below (0) for the note's voice.
void PlaceTupletBracket(int32_t bracketRect[4], const int32_t noteRect[4], const TVoiceGridCell& cell,
                        int8_t aboveFlags[4]);

// Whether the items from `start` step whole to `end`: a bar with a damaged item is left as it is.
bool BarReadsToItsEnd(const std::vector<uint8_t>& stream, int32_t start, int32_t end);

// Fills, assigns voices and writes back one bar while a stave group is emitted.
int32_t BuildBarVoices(std::vector<uint8_t>& stream, int32_t start, int32_t end, int32_t rectIndex, int numerator,
                       int denominatorCode, int staff);

// The reading page's rectangle table: an entry (with its value) inserted or removed at index i;
// an insertion into a full table is refused.
bool InsertReadRectangle(int32_t i, const int32_t rect[4]);
void RemoveReadRectangle(int32_t i);
