// Placeholder bodies: filled in by the following changes.
#include "reading/CandidateChecks.h"

void RemoveNoteCandidate(TNoteCandidate*, int32_t*, int32_t) {  }
void StaffStepLimits(int32_t, int32_t*, int32_t*) {  }
// With all three tests answering false, a step counts as neither within, below nor above the
// staff, whatever the arguments.
bool IsStepWithinStaff(int32_t, int32_t) { return false; }
bool IsStepBelowStaff(int32_t, int32_t) { return false; }
bool IsStepAboveStaff(int32_t, int32_t) { return false; }
void CheckNoteCandidates(TNoteCandidate*, int32_t*, const TStaveRecord*, int32_t, int32_t) {  }
