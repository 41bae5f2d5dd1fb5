// Engine stages the pipelines call that are not built yet: each does nothing (or finds nothing)
// until its own file replaces it, so that the pipelines run end to end.
#pragma once
#include <cstdint>

#include "EngineDriver.h"

namespace quenz {

// Symbol finders and their clean-ups.
void FindHairpins();
void FindBeams();
void FindStems();
void FindSlurs();
void EraseStaveLines();
void FindBrackets();
void BuildBarsAndChords();
void ReleaseBarsAndChords();
void ReleaseBeams();
void ReleaseHairpins();
void ReleaseSlurs();
void FreeStems();
void ReleaseBrackets();
void FreeSegmentLattice();

// The outlines of the finders not built yet: each leaves the outline empty.
struct EraseOutline;
int32_t GetStemEraseOutline(int32_t stem, EraseOutline* outline);
void GetSlurOutline(int32_t slur, EraseOutline* outline);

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
void ReleaseAmbiguityTables();
void ReleaseClassifier();
void ReleaseSymbolAtoms();
void ReleaseFixedSizeSymbols();
void ReleaseObjectGraph();
void ReleaseSymbolWorkBitmap();

// The engine's own writers and the post-processing before them: each answers success (a null
// key) and writes nothing.
struct MscriptScore;
void FreeNiffBuffer();
const char* TidyEngineScore(MscriptScore& score);
void TimeBarsAndVoices(MscriptScore& score, bool flag);
void AttachMarksToNotes(MscriptScore& score);
void TotalDurations(MscriptScore& score);
const char* WriteEngineNiff(MscriptScore& score, const char* path);
const char* WriteEngineMusicXml(MscriptScore& score, const char* path);
const char* WriteEngineMusicXml11(MscriptScore& score, const char* path);
const char* WriteEngineMidi(MscriptScore& score, const char* path, int32_t flag, const void* extra);

// The fixed-size symbol list and the slur, hairpin, stem and beam finders as the result score
// reads them: an empty list and no objects (a checked accessor stops the run for any index).
struct Box;
int32_t GetFixedSizeSymbolCount();
int32_t ListFixedSizeSymbols(bool (*predicate)(int32_t), int32_t** out);
bool IsLiveDynamicSymbol(int32_t i);
bool IsLiveFlowControlSymbol(int32_t i);
bool IsLiveFloatingSymbol(int32_t i);
bool IsLiveAccidentalSymbol(int32_t i);
int32_t GetFixedSizeSymbolClass(int32_t i);
Box GetFixedSizeSymbolBox(int32_t i);
int32_t GetFixedSizeSymbolCost(int32_t i);
int64_t GetSlurLeftEnd(int32_t slur);
int64_t GetSlurRightEnd(int32_t slur);
int32_t GetSlurRadius(int32_t slur);
uint8_t GetSlurSide(int32_t slur);
int32_t GetSlurCost(int32_t slur);
int32_t GetHairpinCount();
int32_t GetHairpinTopRow(int32_t hairpin);
int32_t GetHairpinBottomRow(int32_t hairpin);
int32_t GetHairpinLeftColumn(int32_t hairpin);
int32_t GetHairpinRightColumn(int32_t hairpin);
int32_t GetHairpinKind(int32_t hairpin);
int32_t GetStemCount();
int64_t GetStemTopEnd(int32_t stem);
int64_t GetStemBottomEnd(int32_t stem);
int32_t GetStemCost(int32_t stem);
int32_t GetBeamCost(int32_t beam);

}  // namespace quenz
