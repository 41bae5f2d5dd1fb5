// Transposing the score staff by staff: the interval of the transpose dialog's choices, one
// staff's items through the transposer, and the dialog's run over the whole score or one stave as
// one undo step.
#pragma once

#include "export/NoteDef.h"

#include <cstdint>

// The transpose dialog's remembered choices; they live for the whole run.
struct TransposeChoices {
    int32_t diatonicIndex = 7;
    int32_t chromaticIndex = 1; // 1: no alteration
    bool down = false;
    int32_t keySignatures = 1;
};
extern TransposeChoices TransposeChoice;

// The interval of the choices: diatonic steps up (negative down) and the chromatic alteration.
CInterval TransposeInterval(bool down, int32_t diatonicIndex, int32_t chromaticIndex);
// Transposes the items of staff number staffIndex + 1; a failure of the transposer shows
// "ER_transpose" and returns normally (items rewritten before it stay rewritten).
void TransposeStaffItems(bool down, bool keySignatures, int32_t staffIndex, int32_t diatonicIndex,
                         int32_t chromaticIndex, uint8_t flag);
// The dialog's OK: item 0 transposes every stave, item n stave n; one undo step for the run.
// On a shown page that keeps its read places, what follows a key signature that changed its
// width on its line moves with it. False (after a beep) when a stave of the range is not in the
// score.
bool TransposeScore(int32_t instrumentItem, const TransposeChoices& choices);
