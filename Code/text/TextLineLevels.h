// The typographic levels of the text lines the OCR has read: baseline, descender line, the tops
// of capitals and of small letters, and the baseline's slope, found by clustering the tops and
// bottoms of the lines' word boxes.
#pragma once

#include "text/TextLines.h"

#include <cstdint>

// Finds at most maxClusters clusters of values within tolerance of a centre, each with at least
// minMembers values; writes their means (halves rounded up) to out in the order found and
// returns how many. The values taken into a cluster become -1.
int32_t ClusterLevels(int32_t* values, int32_t count, int32_t tolerance, int32_t* out, int32_t maxClusters,
                      int32_t minMembers);

// Fills the level fields of every line from its characters (the records from the previous line's
// end up to its own).
void GetOcrLineData(const OcrCharRecord* chars, TextLine* lines, int32_t lineCount, int32_t dpi);
