#include "Quenz/StandIns.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Quenz/EngineAbort.h"
#include "Quenz/Findbeam.h"
#include "Quenz/Findhead.h"
#include "Quenz/Findscal.h"
#include "Quenz/Geometry.h"
#include "Quenz/Heapmem.h"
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

// The joint tests of the object graph, answered from distance alone until the graph lands: a
// joint costs 0 and has the type of the end it meets, no joint costs 1024.
namespace {
int64_t Joint(int32_t cost, int32_t type) { return PackPoint(cost, int32_t(uint32_t(type) << 16)); }
int32_t StemColumnAt(PackedPoint top, PackedPoint bottom, int32_t row) {
  int32_t dr = PointLow(bottom) - PointLow(top);
  if (dr == 0 || row <= PointLow(top)) return PointHigh(top);
  if (row >= PointLow(bottom)) return PointHigh(bottom);
  return PointHigh(top) + int32_t(int64_t(PointHigh(bottom) - PointHigh(top)) * (row - PointLow(top)) / dr);
}
}  // namespace

int64_t HeadStemJoint(int32_t head, PackedPoint top, PackedPoint bottom) {
  int32_t il = PageHundredthsToPixels(100), near = PageHundredthsToPixels(90);
  int32_t c = GetHeadCentreY(head), left = GetHeadLeft(head), right = GetHeadRight(head);
  int32_t dTop = std::abs(c - PointLow(top)), dBottom = std::abs(c - PointLow(bottom));
  int32_t slack = PageHundredthsToPixels(35);
  if (dTop < il * 3 / 2 && dBottom < il * 3 / 2) return Joint(1024, 0);
  int32_t column = StemColumnAt(top, bottom, c);
  if (column < left - slack || column > right + slack) return Joint(1024, 0);
  if (dTop <= near && dTop <= dBottom) return Joint(0, 9);
  if (dBottom <= near) return Joint(0, 10);
  return Joint(1024, 0);
}

int64_t BeamStemJoint(int32_t beam, PackedPoint top, PackedPoint bottom) {
  int32_t slack = PageHundredthsToPixels(50);
  PackedPoint l = GetBeamLeftEnd(beam), r = GetBeamRightEnd(beam);
  int32_t x = (PointHigh(top) + PointHigh(bottom)) / 2;
  if (x < PointHigh(l) - slack || x > PointHigh(r) + slack) return Joint(1024, 0);
  int32_t span = std::max(1, PointHigh(r) - PointHigh(l));
  int32_t row = PointLow(l) + int32_t(int64_t(PointLow(r) - PointLow(l)) * (x - PointHigh(l)) / span);
  if (row < PointLow(top) - slack || row > PointLow(bottom) + slack) return Joint(1024, 0);
  return Joint(0, 11);
}

}  // namespace quenz
