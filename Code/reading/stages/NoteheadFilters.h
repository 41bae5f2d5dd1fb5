// The clean-up of the notehead stage's own findings: duplicates pruned when the array fills,
// grading of the raw matches into doubts, and the final filter that settles overlapping readings
// of one printed head. Only the records from index first (the own scan's) are compared or touched.
#pragma once

#include "reading/stages/NoteCandidate.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/task/StaveRecord.h"

#include <cstdint>

// True when the count is below 4,095 afterwards.
bool PruneDuplicateNoteheads(TNoteCandidate* candidates, int32_t* count, int32_t first);
// Removes the records below their threshold and gives the others their doubt.
void GradeNoteheadCandidates(TNoteCandidate* candidates, int32_t first, int32_t* count, int32_t low, int32_t high);
void ClearCandidateStates(TNoteCandidate* candidates, int32_t first, int32_t count);

// The final filter's steps, in order; each is also callable on its own for tests.
void RemoveSmallHeadsUnderNormal(TNoteCandidate* c, int32_t* count, int32_t first, int32_t Wi);
void RemoveHeadsBetweenTwo(TNoteCandidate* c, int32_t* count, int32_t first, int32_t Wi);
void KeepOneParityPerStack(TNoteCandidate* c, int32_t* count, int32_t first, int32_t Wi);
void RemoveSecondsBetweenOtherClass(TNoteCandidate* c, int32_t* count, int32_t first);
void RemoveDuplicatesAtPosition(TNoteCandidate* c, int32_t* count, int32_t first, int32_t Wi, bool neighbours);
// Drops the open heads that are the white band between two beams (in the page image, Wi a space).
void RemoveWhiteHeadsBetweenBeams(const BitImageView& view, TNoteCandidate* c, int32_t* count, int32_t first,
                                  int32_t Wi);
// Drops the black heads read inside a heavy beam (in the page image, Wi a space).
void RemoveBlackHeadsInsideBeams(const BitImageView& view, TNoteCandidate* c, int32_t* count, int32_t first,
                                 int32_t Wi);
void RemoveStemlessBesideStemmed(TNoteCandidate* c, int32_t* count, int32_t first, int32_t Wi);

void FilterNoteheadCandidates(const uint8_t* image, int32_t wordsPerRowLessOne, TNoteCandidate* candidates,
                              int32_t* count, const TStaveRecord* staves, int32_t staveCount, double halfSpace,
                              int32_t stave, int32_t groupFirst, int32_t first);

// An engine head read between two heads of a chord on neighbouring lines that run together (the
// solid ink down its middle columns two heads a step apart tall, centred on it, no other head
// there) becomes those two heads, a step above and below it. Engine heads a third apart in one
// column whose solid ink runs one head taller than they are, centred on them, become as many heads
// a step higher and one more a step below the lowest; records from first, Wi a space.
void SplitEngineHeadsOverTwoPlaces(const BitImageView& view, TNoteCandidate* candidates, int32_t* count, int32_t first,
                                   const TStaveRecord* staves, int32_t staveCount, int32_t stave, int32_t Wi);
// Where the stave lines are a quarter of a space thick or more: a black head of the own scan whose
// solid ink runs on a head and a half past its middle on one side (stopping at the heads read
// there) and half a head on the other is run together with the head a third further on, which is
// added; records from first, Wi a space.
void ReadHeadsRunIntoOwnHeads(const BitImageView& view, TNoteCandidate* candidates, int32_t* count, int32_t first,
                              const TStaveRecord* staves, int32_t staveCount, int32_t stave, int32_t Wi);
