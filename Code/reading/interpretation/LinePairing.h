// Turns the line candidates of one staff into hairpins: broken pieces of a line are merged, two
// lines meeting at one end become a wedge, and the wedge is anchored at the nearest head with a mark.
#pragma once

#include "reading/stages/CurveLineCandidates.h"
#include "reading/stages/NoteCandidate.h"
#include "reading/task/StaveRecord.h"

#include <cstdint>

// Merges and pairs the lines from firstLine on; lines from firstOwnLine on were traced by the program
// and are dropped from the pairing where they cross a stem end. a is the tracer's half step.
void PairLineCandidates(TLineCandidate* lines, int32_t firstLine, int32_t firstOwnLine, int32_t lineCount, int32_t a,
                        TNoteCandidate* notes, int32_t noteCount, const TStaveRecord* staves, int32_t staveCount,
                        int32_t firstStave);

// Installs the pairing into the slur stage.
void InstallLinePairing();
