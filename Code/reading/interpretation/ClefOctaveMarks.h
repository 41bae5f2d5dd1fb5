// Octave marks of clefs: the small 8 printed under or over a G, C or F clef (a guitar's or a tenor
// voice's treble clef with the 8 below), which makes the staff sound an octave lower or higher.
#pragma once

#include "reading/stages/RecognisedSymbol.h"
#include "reading/task/StaveRecord.h"

#include <cstdint>

// Octave codes of a clef item's second byte.
constexpr int32_t kClefOctaveDown = 1, kClefOctaveUp = 2;

// Looks under and over every clef (codes 1-8) of the system's five-line staves [first, end) for a
// small 8 standing free of the stave lines (under the clef also joined to its tail), and sets the
// clef's value to the octave code it gives (the value is left as it is where none is found).
// Answers how many were found.
int32_t ReadClefOctaveMarks(const uint8_t* image, int64_t stride, const TStaveRecord* staves, int32_t staveCount,
                            int32_t first, int32_t end, TRecognisedSymbol* symbols, int32_t count);

// The shape test of an 8, for tests: the ink component of the 1-bit box (w x h, row by row, nonzero
// ink) that holds (x, y) encloses two holes, one above the other.
bool IsFigureEight(const uint8_t* box, int32_t w, int32_t h, int32_t x, int32_t y);
