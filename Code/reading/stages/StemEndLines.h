// How many beam or flag lines leave one side of a stem, read from a finished stem-end scan: where
// each meets the stem, how far it reaches and at which slant.
#pragma once

#include "reading/stages/StemEndMeasurement.h"

// Writes side 0 (left) or 1 (right) of record and the candidate's extent of stem-end lines.
void ReadStemEndLines(const TStemScanArea& area, int32_t side, TStemEndRecord& record, TNoteCandidate& candidate,
                      float halfGap);
// The lines a vertical span of ink stands for (thresholds at 60 % for small notes).
int32_t LineCountOfSpan(int32_t span, bool small, float halfGap);
