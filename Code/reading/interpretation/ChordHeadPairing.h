// Whether two note heads of one staff belong to one chord, sound together in different voices, or
// are unrelated: the stem position of a head and the geometric tests the chord writer joins heads by.
#pragma once

#include "reading/stages/NoteCandidate.h"
#include "reading/stages/RecognisedSymbol.h"

#include <cstdint>

// The x of candidate i's stem (its left edge when it has none on its side, or is a whole note).
int32_t NoteStemX(const TNoteCandidate* candidates, int32_t i, int32_t u);

// 2 when head c overlaps head h as one column, 1 when it lies within the tolerance of h, 0 when
// the two are not heads sounding together. secondForm adds the test of heads lying between
// them; staffKind 0 five-line, 1 TAB, 2 percussion. deferred (may be null) marks the candidates the
// chord writer has put off for a second chord; they take no part in the position groups.
int PairChordHeads(const TNoteCandidate* candidates, int32_t count, const TRecognisedSymbol* symbols,
                   int32_t symbolCount, int32_t h, int32_t c, int32_t u, bool secondForm, int staffKind,
                   const uint8_t* deferred = nullptr);

// Heads of one column: their edges within a half space (same stem side), or the stem-right head at
// least a half space to the right. Heads longer than a half note pass.
bool SameColumnTest(const TNoteCandidate* candidates, int32_t h, int32_t c, int32_t halfSpace);
// Whether one head's stem reaches the other head (heads longer than a half note, or with stems the
// same way, pass).
bool StemReachTest(const TNoteCandidate* candidates, int32_t h, int32_t c, int32_t halfSpace);
