// Each head's stem and duration from the lines at its chosen stem end, then the heads of a chord
// made to agree, open heads on stems removed, stems flipped to their cluster and crossing stems
// marked.
#pragma once

#include "reading/stages/StemEndMeasurement.h"

constexpr int16_t kDroppedDoubt = 100;
constexpr int16_t kUnconfirmedBeamDoubt = -4096;   // the 16-bit pattern 0xF000
constexpr int16_t kCrossingStemDoubt = 4660;       // 0x1234
constexpr int32_t kSplitLimit = 4094;               // a unison head is split only while the list holds at most this

// May insert one candidate per unison head of two voices (the records follow); count by address.
void DecideNoteValues(TNoteCandidate* candidates, int32_t* count, const StemEndArrays& arrays,
                      const TStaveRecord* staves, int32_t staveCount, int32_t groupStave);
void UnifyChordHeadKinds(TNoteCandidate* candidates, int32_t count, const TStaveRecord* staves, int32_t staveCount,
                         int32_t groupStave);
// Where the stave lines are a quarter of a space thick or more: an open head of the own scan does not
// stand on a stem of its that runs through the middle third of a head of its staff within its reach.
void DropOpenHeadStemsThroughHeads(TNoteCandidate* candidates, int32_t count, const TStaveRecord* staves,
                                   int32_t staveCount, int32_t groupStave);
// Where the stave lines are a quarter of a space thick or more: the black heads of the own scan on
// a stem whose open heads stand at more places are open heads too; one at an open head's place goes.
void OpenTheHeavyChordsOpenHeads(TNoteCandidate* candidates, int32_t count, const TStaveRecord* staves,
                                 int32_t staveCount, int32_t groupStave);
void RemoveOpenHeadsOnStems(TNoteCandidate* candidates, int32_t* count, const TStaveRecord* staves,
                            int32_t staveCount, int32_t groupStave, bool strict);
void FlipStemsInClusters(TNoteCandidate* candidates, int32_t count);
// A black head of the own scan at the far end of an engine head's stem, its own stem running back
// to that head, is the end of the beam the stem meets: it is dropped before stems are crossed.
void DropOwnHeadsAtEngineStemEnds(TNoteCandidate* candidates, int32_t count);
void MarkCrossingStems(TNoteCandidate* candidates, int32_t count);
void ReviewOpenHeads(TNoteCandidate* candidates, int32_t count);

// The decided stem's slot (0-3) and direction (1-4).
inline int32_t DecidedSlot(const TNoteCandidate& c) { return (c.stemDown ? 2 : 0) + (c.stemOnRight ? 1 : 0); }
