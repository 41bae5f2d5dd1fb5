// Engine stages the pipelines call that are not built yet: each does nothing (or finds nothing)
// until its own file replaces it, so that the pipelines run end to end.
#pragma once
#include <cstdint>

#include "EngineDriver.h"

namespace quenz {

// Symbol finders and their clean-ups.
void FindLedgerLines();
void FindBarlines();
void FindNoteHeads();
void PrepareTextComponents();
void ReleaseTextComponents();
void FindHairpins();
void FindBeams();
void FindStems();
void FindSlurs();
void EraseStaveLines();
void InitComponents();
void LabelComponents(int32_t a, int32_t b, int32_t c);
void FindBrackets();
void BuildBarsAndChords();
void ReleaseBarsAndChords();
void FreeComponents();
void ReleaseBeams();
void ReleaseHeads();
void ReleaseHairpins();
void FreeLedgerLines();
void ReleaseSlurs();
void FreeStems();
void ReleasePixelErasing();
void ReleaseBrackets();
void FreeSegmentLattice();

// Classification, object graph and result score.
void InitEndPoints();
void FreeEndPoints();
void AddTextWordNodes();
void BuildObjectGraph();
void ResolveAmbiguities(int32_t mode);
void ResolveAmbiguitiesTrial();
void ClassifySeparateSymbols();
void LinkObjectGraph();
void MergeObjectGraph();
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
void ReleaseFixedSizeSymbols();
void ReleaseObjectGraph();
void ReleaseResultScore();
void ReleaseSymbolWorkBitmap();
void ReleasePlacement();

// The engine's own writers.
void FreeNiffBuffer();

}  // namespace quenz
