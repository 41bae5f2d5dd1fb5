// Pruning and shortening the stem candidates of the heads so that each keeps only the stems that
// can be its own: a stem line shared by a chord goes to its outermost head.
#pragma once

#include "reading/stages/RecognisedSymbol.h"
#include "reading/stages/StemEndMeasurement.h"

// Heads the arbitration works on: live, unsure or stemless open, a head kind.
bool IsArbitrable(const TNoteCandidate& c);

void ResolveChordStems(TNoteCandidate* candidates, int32_t count, const TStaveRecord* staves, int32_t staveCount,
                       int32_t groupStave);
// An own-scan head that lies within the columns of an engine head of a chord, its stem the same way
// inside them, and whose stem that head's stem passes and runs on at least as far, takes that head's
// columns and that stem's column and end.
void RunStemsOnThroughChords(TNoteCandidate* candidates, int32_t count, const TStaveRecord* staves, int32_t staveCount,
                             int32_t groupStave);
void TrimStemsAtNeighbourStaves(TNoteCandidate* candidates, int32_t count, const TStaveRecord* staves,
                                int32_t staveCount, int32_t groupStave);
void DropWeakStems(TNoteCandidate* candidates, int32_t count, const TStaveRecord* staves, int32_t staveCount,
                   int32_t groupStave);
void DropStemsAtBarSymbols(TNoteCandidate* candidates, int32_t count, const TRecognisedSymbol* symbols,
                           int32_t symbolCount, const TStaveRecord* staves, int32_t staveCount, int32_t groupStave);
void ShortenStemsThroughChords(TNoteCandidate* candidates, int32_t count, const TStaveRecord* staves,
                               int32_t staveCount, int32_t groupStave);
void ClampOpposedStems(TNoteCandidate* candidates, int32_t count);
void KeepStrongestStem(TNoteCandidate* candidates, int32_t count);
void ChooseChordStemDirection(TNoteCandidate* candidates, int32_t count, const TStaveRecord* staves,
                              int32_t staveCount, int32_t groupStave);
// Not in the stage's order.
void ShortenStemsAtSymbols(TNoteCandidate* candidates, int32_t count, const TRecognisedSymbol* symbols,
                           int32_t symbolCount, const TStaveRecord* staves, int32_t staveCount, int32_t groupStave);
void PairStemlessHeads(TNoteCandidate* candidates, int32_t count);
int32_t FindSameKindNeighbour(const TNoteCandidate* candidates, int32_t count, int32_t i, bool toRight);
void DropUnpairedOuterStems(TNoteCandidate* candidates, int32_t count);
void RemoveCrossStaffDuplicates(TNoteCandidate* candidates, int32_t* count, const TStaveRecord* staves,
                                int32_t staveCount, int32_t groupStave);

// Clearing a direction (slot 0-3): no length and no second estimate; clamping: the length no
// longer than the second estimate.
void ClearStem(TNoteCandidate& c, int32_t slot);
void ClampStem(TNoteCandidate& c, int32_t slot);
