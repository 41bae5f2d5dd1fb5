// The multi-bar rests of a system: the old signs for four, two and one bars merged into one rest,
// a lone whole or half rest of an empty bar made a one-bar rest, misplaced ones dropped and the rest
// aligned across the staves with one bar count; and the clean-ups around them.
#pragma once

#include "reading/interpretation/HandwritingTallies.h"
#include "reading/stages/NoteCandidate.h"
#include "reading/stages/RecognisedSymbol.h"
#include "reading/task/StaveRecord.h"

#include "platform/TChar.h"

#include <cstdint>

void MergeMultiBarRests(const TStaveRecord* staves, int32_t firstStave, int32_t staveCount, TRecognisedSymbol* symbols,
                        int32_t* symbolCount, const TNoteCandidate* notes, int32_t noteCount);

// Removes a lone half note or rest that a multi-bar rest sign was misread into, and the open heads
// read between a four-bar and a following sign.
void CleanUpMultiBarRests(TNoteCandidate* notes, int32_t* noteCount, TRecognisedSymbol* symbols,
                          int32_t* symbolCount);

// One handwritten bar of staves [first, end): the grand staff's keys shared, the handwritten key
// added where a stave lacks it, whole-bar rests in empty staves (addRests) and a closing bar line.
void CompleteHandwrittenBar(TRecognisedSymbol* symbols, int32_t* symbolCount, const TStaveRecord* staves,
                            int32_t first, int32_t end, const TNoteCandidate* notes, int32_t noteCount,
                            const HandKeySignature* handwrittenKey, bool addRests, int32_t barEnd);

// Rewrites a key copied from staff A to staff B for B's instrument (the staves' instrument names as
// the handwriting score holds them; a null name transposes by nothing).
void TransposeHandwrittenKey(HandKeySignature* key, int32_t staffA, int32_t staffB, const TCHAR* instrumentA,
                             const TCHAR* instrumentB);
