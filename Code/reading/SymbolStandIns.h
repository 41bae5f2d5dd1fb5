// Symbol readers and factories that the recognition stages call before their own subsystem
// provides them: the template record factory, the bar-line and key-signature readers (which find
// nothing yet), the mark-reference score and the stem-area test. Each is replaced where it is
// built for real.
#pragma once

#include "reading/NoteCandidate.h"
#include "reading/RecognisedSymbol.h"
#include "reading/StaveRecord.h"

#include <cstdint>

// Appends the record of a template match from the template's header; false (nothing written) at
// 1,024 records.
bool AddSymbolFromTemplate(TRecognisedSymbol* symbols, int32_t* count, const uint8_t* tmpl, int32_t x,
                           int32_t width, int32_t step, float halfSpace, int32_t staffIndex, int32_t score,
                           int32_t goodScore, int32_t badScore, int32_t topY);
// The bar lines of one stave; false when the reading was stopped.
bool FindStaffBarlines(const uint8_t* image, int64_t stride, const TStaveRecord* staves, int32_t staveCount,
                       int32_t staveIndex, TRecognisedSymbol* symbols, int32_t* count, int32_t staffIndex,
                       bool confirmByEngine);
// The key signatures of one stave after its clefs and bar lines.
void ReadKeySignature(const uint8_t* image, int64_t stride, const TStaveRecord* staves, int32_t staveCount,
                      int32_t staveIndex, TRecognisedSymbol* symbols, int32_t* count, int32_t staffIndex);

// True when the box overlaps (strictly) the stem-and-flag area of a counting note whose head code
// is at most 5 - e (form f false, the only one in use).
bool OverlapsNoteStemArea(const TNoteCandidate* notes, int32_t noteCount, int32_t left, int32_t top, int32_t right,
                          int32_t bottom, int32_t e, bool f);
