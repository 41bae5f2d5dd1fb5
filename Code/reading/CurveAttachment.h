// Ties a stave group's curve candidates to the notes of one staff (the marks that make a slur or a
// tie of a curve) and, for hairpins, the line candidates to the note that anchors them.
#pragma once

#include "reading/CurveLineCandidates.h"
#include "reading/NoteCandidate.h"
#include "reading/StaveRecord.h"

#include <cstdint>

constexpr int16_t kCurveStartMark = 162;    // value: the curve's index
constexpr int16_t kCurveEndMark = 167;
constexpr int16_t kCurveOneNoteMark = 164;  // a curve that leaves the note and ends at no note
constexpr int16_t kHairpinOpensMark = 160;  // lines meeting at the left
constexpr int16_t kHairpinClosesMark = 161; // lines meeting at the right

// Attaches the curves from firstCurve on to the heads of staff k of the group (half staff space c).
void ClassifyCurveCandidates(TNoteCandidate* notes, int32_t noteCount, const TCurveCandidate* curves,
                             int32_t firstCurve, int32_t curveCount, int32_t k, double c,
                             const TStaveRecord* staves, int32_t staveCount, int32_t firstStave);

// Anchors the hairpin that line f forms with line partner: the head nearest f's left end on the
// stave nearest f's middle height (or on the stave next nearest, when f lies between the two) gets
// mark 160 (meetsLeft) or 161 with f's index, f's reference y becomes that stave's middle, and both
// lines are consumed. False, nothing changed, when no head of the group can carry it.
bool AnchorHairpin(TLineCandidate* lines, int32_t f, int32_t partner, bool meetsLeft, TNoteCandidate* notes,
                   int32_t noteCount, const TStaveRecord* staves, int32_t staveCount, int32_t firstStave);

// Installs the attachment into the slur stage.
void InstallCurveAttachment();
