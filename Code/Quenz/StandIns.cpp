#include "Quenz/StandIns.h"

#include <vector>

#include "Quenz/EngineAbort.h"
#include "Quenz/Geometry.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/Onebpp.h"
#include "Quenz/Pixerase.h"

namespace quenz {

void FindBeams() {}
void FindStems() {}
void FindSlurs() {}
void FindBrackets() {}
void BuildBarsAndChords() {}
void ReleaseBarsAndChords() {}
void ReleaseBrackets() {}
void FreeSegmentLattice() {}
void ResolveAmbiguities(int32_t) {}
void ResolveAmbiguitiesTrial() {}
void ClassifySeparateSymbols() {}
void RunAmbiguityPass(int32_t) {}
void RecheckAmbiguities() {}
void FinishAmbiguities() {}
void ReleaseAmbiguityTables() {}
void ReleaseClassifier() {}
void ReleaseSymbolAtoms() {}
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

struct LineObject {
  PackedPoint first;
  PackedPoint second;
  int32_t width;
  int32_t cost;
};
// One table per kind, with the end kinds its objects register.
struct LineTable {
  std::vector<LineObject> objects;
  int32_t firstEnd;
  const LineObject& At(int32_t i) const {
    QZ_CHECK(i >= 0 && i < int32_t(objects.size()));
    return objects[size_t(i)];
  }
  int32_t Add(PackedPoint a, PackedPoint b, int32_t width, int32_t cost) {
    objects.push_back(LineObject{a, b, width, cost});
    int32_t i = int32_t(objects.size()) - 1;
    AddEndPoint(firstEnd, i, PointLow(a), PointHigh(a));
    AddEndPoint(firstEnd + 1, i, PointLow(b), PointHigh(b));
    return i;
  }
  void RemoveEnds(int32_t i) {
    (void)At(i);
    RemoveEndPoint(firstEnd, i);
    RemoveEndPoint(firstEnd + 1, i);
  }
  void Clear() { std::vector<LineObject>().swap(objects); }
};
LineTable gStems{{}, kEndStemTop};
LineTable gBeams{{}, kEndBeamLeft};
LineTable gSlurs{{}, kEndSlurLeft};

}  // namespace

void ReleaseBeams() { gBeams.Clear(); }
void ReleaseSlurs() { gSlurs.Clear(); }
void FreeStems() { gStems.Clear(); }

int32_t AddStem(PackedPoint top, PackedPoint bottom, int32_t width, int32_t cost) {
  return gStems.Add(top, bottom, width, cost);
}
int32_t GetStemCount() { return int32_t(gStems.objects.size()); }
PackedPoint GetStemTopEnd(int32_t i) { return gStems.At(i).first; }
PackedPoint GetStemBottomEnd(int32_t i) { return gStems.At(i).second; }
int32_t GetStemWidth(int32_t i) { return gStems.At(i).width; }
int32_t GetStemCost(int32_t i) { return gStems.At(i).cost; }
void RemoveStemEndPoints(int32_t i) { gStems.RemoveEnds(i); }

int32_t AddBeam(PackedPoint left, PackedPoint right, int32_t thickness, int32_t cost) {
  return gBeams.Add(left, right, thickness, cost);
}
int32_t GetBeamCount() { return int32_t(gBeams.objects.size()); }
PackedPoint GetBeamLeftEnd(int32_t i) { return gBeams.At(i).first; }
PackedPoint GetBeamRightEnd(int32_t i) { return gBeams.At(i).second; }
int32_t GetBeamThickness(int32_t i) { return gBeams.At(i).width; }
int32_t GetBeamCost(int32_t i) { return gBeams.At(i).cost; }
void RemoveBeamEndPoints(int32_t i) { gBeams.RemoveEnds(i); }

int32_t AddSlur(PackedPoint left, PackedPoint right, int32_t cost) { return gSlurs.Add(left, right, 0, cost); }
int32_t GetSlurCount() { return int32_t(gSlurs.objects.size()); }
PackedPoint GetSlurLeftEnd(int32_t i) { return gSlurs.At(i).first; }
PackedPoint GetSlurRightEnd(int32_t i) { return gSlurs.At(i).second; }
int32_t GetSlurCost(int32_t i) { return gSlurs.At(i).cost; }
int32_t GetSlurRowAt(int32_t i, int32_t column) {
  const LineObject& s = gSlurs.At(i);
  int32_t x0 = PointHigh(s.first), x1 = PointHigh(s.second), y0 = PointLow(s.first), y1 = PointLow(s.second);
  QZ_CHECK(column >= x0 && column <= x1);
  if (x1 == x0) return y0;
  return y0 + RoundHalfAway(double(y1 - y0) * (column - x0) / (x1 - x0));
}
void RemoveSlurEndPoints(int32_t i) { gSlurs.RemoveEnds(i); }
int32_t GetSlurRadius(int32_t i) {
  (void)gSlurs.At(i);
  return 0;
}
uint8_t GetSlurSide(int32_t i) {
  (void)gSlurs.At(i);
  return 0;
}

// No hairpin exists: every index is out of range.

}  // namespace quenz
