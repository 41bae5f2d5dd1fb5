// Placeholder bodies: filled in by the following changes.
#include "reading/CurveCandidates.h"

// Answers a value-initialised centre without reading the slur.
ArcCentre EngineSlurCentre(const EngineSlur&) { return {}; }
// False comes with the array and the count untouched, so candidates gathered earlier survive; the
// other adders here behave alike.
bool AddEngineSlurs(int32_t, TCurveCandidate*, int32_t*) { return false; }
bool EngineSlurCrossesBox(int32_t, int32_t, int32_t, int32_t, int32_t) { return false; }
void AddEngineHairpins(int32_t, int32_t, TLineCandidate*, int32_t*) {  }
bool AddHandwrittenCurves(const TStaveRecord*, int32_t, int32_t, int32_t, TCurveCandidate*, int32_t*) { return false; }
bool AddHandwrittenLines(const TStaveRecord*, int32_t, int32_t, int32_t, TLineCandidate*, int32_t*) { return false; }
