// Ties a stave group's curve candidates to the notes of one staff (the marks that make a slur or a
// tie of a curve) and, for hairpins, the line candidates to the note that anchors them.
#pragma once

#include "reading/stages/CurveLineCandidates.h"
#include "reading/stages/NoteCandidate.h"
#include "reading/task/StaveRecord.h"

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

// Installs the attachment into the slur stage.
void InstallCurveAttachment();
