// The engine's slurs and hairpins and the handwritten curves and hairpins as curve and line
// candidates, and whether an engine slur crosses a box.
#pragma once

#include "reading/stages/CurveLineCandidates.h"
#include "reading/interpretation/EngineResultView.h"
#include "reading/task/StaveRecord.h"

#include <cstdint>

struct ArcCentre {
    int32_t cx = 0, cy = 0;
};
ArcCentre EngineSlurCentre(const EngineSlur& slur);
bool AddEngineSlurs(int32_t system, TCurveCandidate* curves, int32_t* curveCount);
bool EngineSlurCrossesBox(int32_t system, int32_t xLeft, int32_t yTop, int32_t xRight, int32_t yBottom);
void AddEngineHairpins(int32_t system, int32_t staveInSystem, TLineCandidate* lines, int32_t* lineCount);
bool AddHandwrittenCurves(const TStaveRecord* staves, int32_t staveCount, int32_t firstStave, int32_t system,
                          TCurveCandidate* curves, int32_t* curveCount);
bool AddHandwrittenLines(const TStaveRecord* staves, int32_t staveCount, int32_t firstStave, int32_t system,
                         TLineCandidate* lines, int32_t* lineCount);
