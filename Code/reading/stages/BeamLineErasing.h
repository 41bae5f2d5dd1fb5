// The lines of neighbouring stems checked against each other: short lines kept only where they
// join a line of the next stem, and the heads and symbols that lie on beams hidden or removed.
#pragma once

#include "reading/stages/RecognisedSymbol.h"
#include "reading/stages/StemEndMeasurement.h"

void DropUnmatchedShortLines(const TStaveRecord* staves, int32_t staveCount, int32_t groupStave,
                             TNoteCandidate* candidates, int32_t count, const StemEndArrays& arrays);
// examined is the direction (1-4) under examination; the others follow it in turn. Hides what lies
// on its wide lines, or with remove, takes it out of the lists.
void EraseMarksOnStemLines(const TStaveRecord* staves, int32_t staveCount, TNoteCandidate* candidates,
                           int32_t* count, TRecognisedSymbol* symbols, int32_t* symbolCount,
                           const StemEndArrays& arrays, int32_t examined, int32_t groupStave, bool remove);
// Whether c's own stem-end lines pass through m's head; the side and thickness of that line.
bool CandidateLineCrossesHead(const TStaveRecord* staves, int32_t staveCount, const TNoteCandidate* candidates,
                              const StemEndArrays& arrays, int32_t first, int32_t groupStave, int32_t* side,
                              int32_t* thickness, int32_t c, int32_t m);
void RemoveCandidateWithRecords(TNoteCandidate* candidates, int32_t* count, const StemEndArrays& arrays, int32_t k);
// Not in the stage's order.
void BorrowNeighbourBeams(const TStaveRecord* staves, int32_t staveCount, int32_t groupStave,
                          const TNoteCandidate* candidates, int32_t count, const StemEndArrays& arrays);
void WidestStemEndLines(const StemEndArrays& arrays, int32_t c, int32_t* left, int32_t* right);
