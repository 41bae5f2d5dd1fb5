// Engine stages the pipelines call that are not built yet: each does nothing (or finds nothing)
// until its own file replaces it, so that the pipelines run end to end.
#pragma once
#include <cstdint>

#include "EngineDriver.h"
#include "Geometry.h"
#include "Lnheadpt.h"
#include "Mocgkey.h"
#include "Findbeam.h"
#include "Findstem.h"
#include "findslur.h"

namespace quenz {

// Symbol finders and their clean-ups.
void FindHairpins();
void EraseStaveLines();
void FindBrackets();
void BuildBarsAndChords();
void ReleaseBarsAndChords();
void ReleaseHairpins();
void ReleaseBrackets();
void FreeSegmentLattice();

// Classification, object graph and result score.
void ResolveAmbiguities(int32_t mode);
void ResolveAmbiguitiesTrial();
void ClassifySeparateSymbols();
void RunAmbiguityPass(int32_t mode);
void RecheckAmbiguities();
void FinishAmbiguities();
void MscriptInit(const char* title);
void MscriptAddPage(const char* imageName);
void PlaceSlurs();
void PlaceLyricLines();
void PlaceTextLines();
void PlaceDynamics();
void PlaceFlowControls();
void PlaceFloatingSymbols();
void ReleaseAmbiguityTables();
void ReleaseClassifier();
void ReleaseSymbolAtoms();
void ReleaseResultScore();
void ReleaseSymbolWorkBitmap();
void ReleasePlacement();

// The engine's own writers.
void FreeNiffBuffer();

}  // namespace quenz
