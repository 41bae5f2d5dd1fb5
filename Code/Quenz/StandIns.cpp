#include "Quenz/StandIns.h"

#include <vector>

#include "Quenz/EngineAbort.h"
#include "Quenz/Geometry.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Mscript.h"
#include "Quenz/Onebpp.h"
#include "Quenz/Pixerase.h"

namespace quenz {

void FindHairpins() {}
void FindBeams() {}
void FindStems() {}
void FindSlurs() {}
void EraseStaveLines() {}
void FindBrackets() {}
void BuildBarsAndChords() {}
void ReleaseBarsAndChords() {}
void ReleaseBeams() {}
void ReleaseHairpins() {}
void ReleaseSlurs() {}
void FreeStems() {}
void ReleaseBrackets() {}
void FreeSegmentLattice() {}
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
void ReleaseAmbiguityTables() {}
void ReleaseClassifier() {}
void ReleaseSymbolAtoms() {}
void ReleaseFixedSizeSymbols() {}
void ReleaseObjectGraph() {}
void ReleaseSymbolWorkBitmap() {}
void FreeNiffBuffer() {}
const char* TidyEngineScore(MscriptScore&) { return nullptr; }
void TimeBarsAndVoices(MscriptScore&, bool) {}
void AttachMarksToNotes(MscriptScore&) {}
void TotalDurations(MscriptScore&) {}
const char* WriteEngineNiff(MscriptScore&, const char*) { return nullptr; }
const char* WriteEngineMusicXml(MscriptScore&, const char*) { return nullptr; }
const char* WriteEngineMusicXml11(MscriptScore&, const char*) { return nullptr; }
const char* WriteEngineMidi(MscriptScore&, const char*, int32_t, const void*) { return nullptr; }

int32_t GetFixedSizeSymbolCount() { return 0; }
int32_t ListFixedSizeSymbols(bool (*)(int32_t), int32_t** out) {
  QZ_CHECK(out != nullptr);
  *out = nullptr;
  return 0;
}
bool IsLiveDynamicSymbol(int32_t) { return false; }
bool IsLiveFlowControlSymbol(int32_t) { return false; }
bool IsLiveFloatingSymbol(int32_t) { return false; }
bool IsLiveAccidentalSymbol(int32_t) { return false; }
// No entry and no object exists: every index is out of range.
int32_t GetFixedSizeSymbolClass(int32_t) { EngineAbort(__FILE__, __LINE__); }
Box GetFixedSizeSymbolBox(int32_t) { EngineAbort(__FILE__, __LINE__); }
int32_t GetFixedSizeSymbolCost(int32_t) { EngineAbort(__FILE__, __LINE__); }
int64_t GetSlurLeftEnd(int32_t) { EngineAbort(__FILE__, __LINE__); }
int64_t GetSlurRightEnd(int32_t) { EngineAbort(__FILE__, __LINE__); }
int32_t GetSlurRadius(int32_t) { EngineAbort(__FILE__, __LINE__); }
uint8_t GetSlurSide(int32_t) { EngineAbort(__FILE__, __LINE__); }
int32_t GetSlurCost(int32_t) { EngineAbort(__FILE__, __LINE__); }
int32_t GetHairpinCount() { return 0; }
int32_t GetHairpinTopRow(int32_t) { EngineAbort(__FILE__, __LINE__); }
int32_t GetHairpinBottomRow(int32_t) { EngineAbort(__FILE__, __LINE__); }
int32_t GetHairpinLeftColumn(int32_t) { EngineAbort(__FILE__, __LINE__); }
int32_t GetHairpinRightColumn(int32_t) { EngineAbort(__FILE__, __LINE__); }
int32_t GetHairpinKind(int32_t) { EngineAbort(__FILE__, __LINE__); }
int32_t GetStemCount() { return 0; }
int64_t GetStemTopEnd(int32_t) { EngineAbort(__FILE__, __LINE__); }
int64_t GetStemBottomEnd(int32_t) { EngineAbort(__FILE__, __LINE__); }
int32_t GetStemCost(int32_t) { EngineAbort(__FILE__, __LINE__); }
int32_t GetBeamCost(int32_t) { EngineAbort(__FILE__, __LINE__); }

int32_t GetStemEraseOutline(int32_t, EraseOutline* outline) {
  QZ_CHECK(outline != nullptr);
  *outline = EraseOutline{};
  return 0;
}
void GetSlurOutline(int32_t, EraseOutline* outline) {
  QZ_CHECK(outline != nullptr);
  *outline = EraseOutline{};
}

namespace {
constexpr int32_t kRemoved = INT32_MIN;
std::vector<EndPointEntry> gEndPoints;
}  // namespace

void InitEndPoints() {
  EngineYield();
  gEndPoints.clear();
  gEndPoints.reserve(2000);
  EngineYield();
}

void AddEndPoint(int32_t kind, int32_t number, int32_t row, int32_t column) {
  QZ_CHECK(kind >= 0 && kind < 12);
  QZ_CHECK(row >= 0 && row < PageBitmapHeight && column >= 0 && column < PageBitmapWidth);
  gEndPoints.push_back(EndPointEntry{kind, number, row, column});
}

int32_t FindEndPoints(int32_t kind, int64_t firstCorner, int64_t secondCorner, int32_t** out) {
  QZ_CHECK(out != nullptr);
  *out = nullptr;
  if (gEndPoints.empty()) return 0;
  QZ_ALLOC(HeapAllocZeroed(*out, int32_t(gEndPoints.size() * sizeof(int32_t))));
  auto clip = [](int32_t v, int32_t hi) { return v < 0 ? 0 : v > hi ? hi : v; };
  int32_t r0 = clip(PointHigh(firstCorner), PageBitmapHeight), c0 = clip(PointLow(firstCorner), PageBitmapWidth);
  int32_t r1 = clip(PointHigh(secondCorner), PageBitmapHeight), c1 = clip(PointLow(secondCorner), PageBitmapWidth);
  int32_t n = 0;
  for (const EndPointEntry& e : gEndPoints)
    if (e.kind == kind && e.row != kRemoved && e.row >= r0 && e.row < r1 && e.column >= c0 && e.column < c1)
      (*out)[n++] = e.number;
  return n;
}

EndPointEntry* RemoveEndPoint(int32_t kind, int32_t number) {
  for (EndPointEntry& e : gEndPoints)
    if (e.kind == kind && e.number == number) {
      e.row = e.column = kRemoved;
      return &e;
    }
  return nullptr;
}

void FreeEndPoints() { std::vector<EndPointEntry>().swap(gEndPoints); }

int32_t GetEndPointCount() {
  int32_t n = 0;
  for (const EndPointEntry& e : gEndPoints) n += e.row != kRemoved;
  return n;
}

}  // namespace quenz
