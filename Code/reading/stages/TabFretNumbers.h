// Fret numbers on TAB staves: every number (or "x" for a muted string) written on a string line is
// read with the digit matcher and becomes a note candidate waiting for the rhythm of the stave above.
#pragma once

#include "reading/stages/NoteCandidate.h"
#include "reading/task/StaveRecord.h"
#include "text/BitImage.h"

#include <cstdint>

// The box of what one read covered (right one past the last column).
struct FretNumberRead {
    int32_t value = 0;   // 0-31, 256 for "x", 0 when nothing was read
    int32_t found = 0;   // 100 when a number or "x" was accepted
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// False when the read was cancelled; appends one candidate per number of the stave.
bool ReadTabNumbers(const BitImage& image, const TStaveRecord* staves, int32_t staveCount, int32_t stave,
                    TNoteCandidate* candidates, int32_t* candidateCount, int32_t staffNumber);
// Reads the number starting right of column x on string line `line` (mode 0) or the single
// character on staff step `line` (mode 1). When nothing is read, right tells how far the examined
// ink reached.
FretNumberRead ReadFretNumber(float halfGap, const BitImage& image, int32_t x, int32_t yTop, int32_t yBottom,
                              const TStaveRecord* staves, int32_t staveCount, int32_t stave, int32_t line,
                              int32_t step, int32_t unit, int32_t mode);

// Installs the stage as the reading task's step for TAB staves.
void InstallTabFretNumbers();
