#include "Quenz/StandIns.h"

#include <vector>

#include "Quenz/EngineAbort.h"
#include "Quenz/Geometry.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/Onebpp.h"
#include "Quenz/Pixerase.h"

namespace quenz {

void FindHairpins() {}
void EraseStaveLines() {}
void FindBrackets() {}
void BuildBarsAndChords() {}
void ReleaseBarsAndChords() {}
void ReleaseHairpins() {}
void ReleaseBrackets() {}
void FreeSegmentLattice() {}
void ResolveAmbiguities(int32_t) {}
void ResolveAmbiguitiesTrial() {}
void ClassifySeparateSymbols() {}
void RunAmbiguityPass(int32_t) {}
void RecheckAmbiguities() {}
void FinishAmbiguities() {}
void MscriptInit(const char*) {}
void MscriptAddPage(const char*) {}
void PlaceSlurs() {}
void PlaceLyricLines() {}
void PlaceTextLines() {}
void PlaceDynamics() {}
void PlaceFlowControls() {}
void PlaceFloatingSymbols() {}
void ReleaseAmbiguityTables() {}
void ReleaseClassifier() {}
void ReleaseSymbolAtoms() {}
void ReleaseResultScore() {}
void ReleaseSymbolWorkBitmap() {}
void ReleasePlacement() {}
void FreeNiffBuffer() {}

}  // namespace quenz
