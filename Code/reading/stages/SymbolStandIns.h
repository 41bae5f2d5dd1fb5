// Symbol routines that the recognition stages call before their own subsystem provides them: the
// stem-area test. The bar-line and key readers and the record factories come with it.
#pragma once

#include "reading/stages/NoteCandidate.h"
#include "reading/stages/RecognisedSymbol.h"
#include "reading/task/StaveRecord.h"
#include "reading/interpretation/BarlineReader.h"
#include "reading/interpretation/KeySignatureReader.h"

#include <cstdint>

// True when the box overlaps (strictly) the stem-and-flag area of a counting note whose head code
// is at most 5 - e (form f false, the only one in use).
bool OverlapsNoteStemArea(const TNoteCandidate* notes, int32_t noteCount, int32_t left, int32_t top, int32_t right,
                          int32_t bottom, int32_t e, bool f);
