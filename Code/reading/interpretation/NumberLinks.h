// Two tests of the score-text classifier that link a short number to a note: a number standing over
// a stave (a bar number or the like) and a fingering digit at a note. The link is an attached mark
// of the note whose work value is the item's link value; the item's text becomes the clean number.
#pragma once

#include "reading/stages/NoteCandidate.h"
#include "reading/stages/RecognisedSymbol.h"
#include "reading/task/StaveRecord.h"
#include "text/TextItems.h"

#include <cstdint>

constexpr int16_t kNumberAboveStaveMark = 23;
constexpr int16_t kFingeringMark = 31;

// link: the item's index, plus 4096 for a long item.
template <int32_t Units>
bool AttachNumberAboveStave(TextItemRecord<Units>& item, const TStaveRecord* staves, int32_t n,
                            TNoteCandidate* candidates, int32_t candidateCount, int32_t firstStave, int32_t link,
                            const TRecognisedSymbol* symbols, int32_t symbolCount);
template <int32_t Units>
bool AttachFingering(TextItemRecord<Units>& item, const TStaveRecord* staves, int32_t n,
                     TNoteCandidate* candidates, int32_t candidateCount, int32_t firstStave, int32_t link);
