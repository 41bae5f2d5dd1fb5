// The separate-symbol recognition: the ink the finders left, as atoms, grouped into clusters of
// up to eight neighbours; every cut of a cluster into connected parts is scored through the music-
// symbol classifier, and the parts of the cheapest cut become fixed-size symbols in the symbol list
// and the graph, in conflict with their alternatives and with the objects whose ink they share.
#pragma once
#include <cstdint>

#include "Geometry.h"
#include "concmpts.h"
#include "mclassif.h"

namespace quenz {

void RecogniseSeparateSymbols();
void FreeSymbolWorkBitmap();
// After the final resolution: a doubtful head that the pass deleted because its ink was read into
// symbols comes back when every one of those symbols has been dropped.
void RestoreHeadsOfDroppedSymbols();

// The classifier the pass asks (ClassifySymbol unless another is installed; null restores it).
using SymbolClassifier = void (*)(const uint8_t* bitmap, PackedPoint first, PackedPoint second, CandidateList& out,
                                  int32_t* referenceRow);
void InstallSymbolClassifier(SymbolClassifier classifier);

// The pieces on their own, for the tests. Clusters are lists of atom indices; boxes have the row
// in the high halves, the second corner exclusive.
bool IsSpeck(const ComponentRecord* component);
int32_t ClusterGapCost(const int32_t* a, int32_t na, const int32_t* b, int32_t nb, Box box);
int32_t ClusterMergeCost(const int32_t* a, int32_t na, const int32_t* b, int32_t nb);
// Reads one cluster (the work bitmap must exist: see PrepareSymbolWorkBitmap).
void RecogniseCluster(const int32_t* atoms, int32_t n);
void PrepareSymbolWorkBitmap();
int32_t GetSymbolWorkWidth();
int32_t GetSymbolWorkHeight();

}  // namespace quenz
