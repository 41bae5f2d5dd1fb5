// Engine stages the pipelines call that are not built yet: each does nothing (or finds nothing)
// until its own file replaces it, so that the pipelines run end to end.
#pragma once
#include <cstdint>

#include "EngineDriver.h"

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

// An object's key: its number in the high and its kind in the low 32 bits.
using MocgKey = uint64_t;
inline MocgKey MakeMocgKey(int32_t number, int32_t kind) {
  return (uint64_t(uint32_t(number)) << 32) | uint32_t(kind);
}

// The end-point registry: the ends of the finders' objects by end kind (0-11) and position, so
// that later steps find the objects whose end lies in a box. A plain list searched in full.
struct EndPointEntry {
  int32_t kind;
  int32_t number;
  int32_t row;     // 0x80000000 once removed
  int32_t column;  // 0x80000000 once removed
};
static_assert(sizeof(EndPointEntry) == 16);
void InitEndPoints();
// Row and column must lie on the page.
void AddEndPoint(int32_t kind, int32_t number, int32_t row, int32_t column);
// Corners packed with the row in the high half; the first inclusive, the second exclusive. *out
// gets a heap array the caller frees (HeapFree) holding the numbers of the objects found.
int32_t FindEndPoints(int32_t kind, int64_t firstCorner, int64_t secondCorner, int32_t** out);
// The entry, marked removed, or null when none was registered.
EndPointEntry* RemoveEndPoint(int32_t kind, int32_t number);
void FreeEndPoints();
// Live entries, for the tests.
int32_t GetEndPointCount();

// Classification, object graph and result score.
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

// The object graph's joint tests (points packed column high, row low): the cost in the high half
// (1024 or more: no joint), the joint type in bits 16-31 of the low half (a head: 9 at the stem's
// top, 10 at its bottom).
int64_t HeadStemJoint(int32_t head, int64_t stemTop, int64_t stemBottom);
int64_t BeamStemJoint(int32_t beam, int64_t stemTop, int64_t stemBottom);

}  // namespace quenz
