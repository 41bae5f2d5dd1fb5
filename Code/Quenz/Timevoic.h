// Bar time and voices of the result score: each bar's nominal and real length and whether its
// voices fill it, each chord's start, voice and time column, and the time positions of clefs,
// signatures and bar lines, with the default time signature inferred where the score has none.
#pragma once
#include <cstdint>

#include "Mscript.h"

namespace quenz {

// Mode 0 keeps recognised tuplets and infers no triplets; 1 may infer triplets; 2 does too after
// dropping every recognised 2/3 tuplet. A score without a page, system or stave is left untouched.
void AssignBarTimesAndVoices(MscriptScore& score, int32_t mode);

struct DefaultTimeSignature {
  int32_t top, bottom;
  bool written;  // found in the score, not inferred
};
DefaultTimeSignature GetDefaultTimeSignature();

// Solves one bar again (no triplet inference), or every bar from the given one of a system to the
// end of the score.
void ResolveBarTimes(MscriptScore& score, int32_t page, int32_t system, int32_t bar);
void ResolveBarTimesFrom(MscriptScore& score, int32_t page, int32_t system, int32_t bar, int32_t mode);
// Whether bar b of the system's first stave may be irregular: its own bar line is not plain, or
// the bar before it does not end in a plain bar line, or there is none.
bool MayBeIrregularBar(MscriptScore& score, int32_t page, int32_t system, int32_t bar);

}  // namespace quenz
