#include "Quenz/StandIns.h"

#include "Quenz/Findstav.h"

namespace quenz {

// Until the learned references exist: a brace is a stroke that shows black on every fourth row.
bool MatchBraceReference(const uint8_t* bytes, int32_t width, int32_t height) {
  if (width < 2 || width > 250 || height < 8 || height > 1003 || !bytes) return false;
  for (int32_t r = 0; r < height; r += 4) {
    bool black = false;
    for (int32_t c = 0; c < width && !black; ++c) black = bytes[size_t(r) * size_t(width) + size_t(c)] != 0;
    if (!black) return false;
  }
  return true;
}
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
const char* BuildEdgeFeatureTables() { return nullptr; }
void ReleaseEdgeFeatureTables() {}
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
const char* LoadMusicReferences() { return nullptr; }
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
void ReleaseMusicReferences() {}
void ReleaseSymbolWorkBitmap() {}
void ReleasePlacement() {}
void FreeNiffBuffer() {}

}  // namespace quenz
