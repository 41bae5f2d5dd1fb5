#include "Quenz/StandIns.h"

#include <algorithm>
#include <vector>

#include "Quenz/EngineAbort.h"
#include "Quenz/Geometry.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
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
void ReleaseHairpins() {}
void ReleaseBrackets() {}
void FreeSegmentLattice() {}
void MscriptInit(const char*) {}
void MscriptAddPage(const char*) {}
void PlaceSlurs() {}
void PlaceLyricLines() {}
void PlaceTextLines() {}
void PlaceDynamics() {}
void PlaceFlowControls() {}
void PlaceFloatingSymbols() {}
void ReleaseClassifier() {}
void ReleaseResultScore() {}
void ReleasePlacement() {}
void FreeNiffBuffer() {}

int32_t GetStemEraseOutline(int32_t i, EraseOutline* outline) {
  QZ_CHECK(outline != nullptr);
  *outline = EraseOutline{};
  // A stand-in stem is upright at its top column, its width rounded to whole columns; a number the
  // stand-in table does not hold keeps the outline empty, as before the table existed.
  if (i < 0 || i >= GetStemCount()) return 0;
  PackedPoint top = GetStemTopEnd(i), bottom = GetStemBottomEnd(i);
  int32_t columns = std::max(1, RoundHalfAway(GetStemWidth(i) / 1024.0));
  QZ_ALLOC(HeapAlloc(outline->segments, columns * int32_t(sizeof(OutlineSegment))));
  for (int32_t k = 0; k < columns; ++k)
    outline->segments[k] = OutlineSegment{PointHigh(top) - columns / 2 + k, PointLow(top), PointLow(bottom) + 1, 0};
  outline->segmentCount = columns;
  return PointLow(bottom) + 1;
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
  uint8_t mark = 0;
};
// One table per kind, with the end kinds its objects register.
struct LineTable {
  std::vector<LineObject> objects;
  int32_t firstEnd;
  const LineObject& At(int32_t i) const {
    QZ_CHECK(i >= 0 && i < int32_t(objects.size()));
    return objects[size_t(i)];
  }
  LineObject& Edit(int32_t i) {
    (void)At(i);
    return objects[size_t(i)];
  }
  int32_t Add(PackedPoint a, PackedPoint b, int32_t width, int32_t cost) {
    objects.push_back(LineObject{a, b, width, cost, 0});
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

bool IsStemContinuous(int32_t i) {
  (void)gStems.At(i);
  return true;
}
int32_t SplitStem(int32_t i, int32_t row) {
  LineObject s = gStems.At(i);
  int32_t y0 = PointLow(s.first), y1 = PointLow(s.second), x0 = PointHigh(s.first), x1 = PointHigh(s.second);
  QZ_CHECK(row >= y0 && row < y1);
  auto columnAt = [&](int32_t y) { return x0 + RoundHalfAway(double(x1 - x0) * (y - y0) / (y1 - y0)); };
  int32_t upper = gStems.Add(s.first, PackPoint(columnAt(row), row), s.width, s.cost);
  gStems.Add(PackPoint(columnAt(row + 1), row + 1), s.second, s.width, s.cost);
  return upper;
}
// The registered ends stay where they were, as the finder's do.
void ShortenStemBottom(int32_t i, int32_t row) {
  LineObject& s = gStems.Edit(i);
  if (row > PointLow(s.first) && row < PointLow(s.second)) s.second = PackPoint(PointHigh(s.second), row);
}
void ShortenStemTop(int32_t i, int32_t row) {
  LineObject& s = gStems.Edit(i);
  if (row > PointLow(s.first) && row < PointLow(s.second)) s.first = PackPoint(PointHigh(s.first), row);
}
int32_t IsShortBeam(int32_t i) { return gBeams.At(i).mark; }
void MarkBeamShort(int32_t i) { gBeams.Edit(i).mark = 1; }
// The band of the beam's thickness plus 4 rows each side, 2 columns beyond each end.
void EraseBeam(int32_t i) {
  const LineObject& b = gBeams.At(i);
  int32_t x0 = PointHigh(b.first), x1 = PointHigh(b.second), y0 = PointLow(b.first), y1 = PointLow(b.second);
  int32_t d = RoundHalfAway(b.width / 2.0 / 1024.0) + 4;
  for (int32_t x = x0 - 2; x <= x1 + 2; ++x) {
    if (x < 0 || x >= PageBitmapWidth) continue;
    int32_t y = x1 == x0 ? y0 : y0 + RoundHalfAway(double(y1 - y0) * (x - x0) / (x1 - x0));
    for (int32_t r = y - d; r <= y + d; ++r)
      if (r >= 0 && r < PageBitmapHeight) ClearRowPixels(r, x, x + 1);
  }
}

}  // namespace quenz
