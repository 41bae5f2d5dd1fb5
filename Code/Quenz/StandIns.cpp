#include "Quenz/StandIns.h"

namespace quenz {

void FindLedgerLines() {}
void FindBarlines() {}
void FindNoteHeads() {}
void PrepareTextComponents() {}
void ReleaseTextComponents() {}
void FindHairpins() {}
void FindBeams() {}
void FindStems() {}
void FindSlurs() {}
void EraseStaveLines() {}
void InitComponents() {}
void LabelComponents(int32_t, int32_t, int32_t) {}
void FindBrackets() {}
void BuildBarsAndChords() {}
void ReleaseBarsAndChords() {}
void FreeComponents() {}
void ReleaseBeams() {}
void ReleaseHeads() {}
void ReleaseHairpins() {}
void FreeLedgerLines() {}
void ReleaseSlurs() {}
void FreeStems() {}
void ReleasePixelErasing() {}
void ReleaseBrackets() {}
void FreeSegmentLattice() {}
void InitEndPoints() {}
void FreeEndPoints() {}
void AddTextWordNodes() {}
void BuildObjectGraph() {}
void ResolveAmbiguities(int32_t) {}
void ResolveAmbiguitiesTrial() {}
void ClassifySeparateSymbols() {}
void LinkObjectGraph() {}
void MergeObjectGraph() {}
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
void ReleaseFixedSizeSymbols() {}
void ReleaseObjectGraph() {}
void ReleaseResultScore() {}
void ReleaseSymbolWorkBitmap() {}
void ReleasePlacement() {}
void FreeNiffBuffer() {}

}  // namespace quenz
