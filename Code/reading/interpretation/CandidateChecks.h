// Removing note candidates, where a staff step lies against a staff's range, and the check that
// drops candidates outside the staff without a reaching stem or duplicating a better one.
#pragma once

#include "reading/stages/NoteCandidate.h"
#include "reading/task/StaveRecord.h"

#include <cstdint>

// The one way every stage removes a candidate: the later ones move down, the count falls.
void RemoveNoteCandidate(TNoteCandidate* candidates, int32_t* count, int32_t index);

void StaffStepLimits(int32_t lines, int32_t* lo, int32_t* hi);
bool IsStepWithinStaff(int32_t step, int32_t lines);
bool IsStepBelowStaff(int32_t step, int32_t lines);
bool IsStepAboveStaff(int32_t step, int32_t lines);

void CheckNoteCandidates(TNoteCandidate* candidates, int32_t* count, const TStaveRecord* staves,
                         int32_t staveCount, int32_t firstStave);
