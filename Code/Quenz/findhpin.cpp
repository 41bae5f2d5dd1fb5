/*
 * Sorts the page's connected components into wedges and non-wedges by the shape of their ink, and
 * keeps a table of the wedges. FindHairpins refills the table from the live components, asking
 * IsHairpinComponent for the side each one opens to; the getters then read it by index until the
 * next search or ReleaseHairpins. The test breaks each column into vertical runs, turns the shape
 * so its narrow end comes first, fits two straight lines from that end and counts how much of them
 * lies on ink.
 */
#include "Quenz/findhpin.h"

#include <algorithm>
#include <vector>

#include "Quenz/Bitstrea.h"
#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Findscal.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/concmpts.h"

namespace quenz {

namespace {

constexpr int32_t kHairpinGrowth = 100;
constexpr int32_t kStoredRuns = 4;

HairpinRecord* Hairpins = nullptr;
int32_t HairpinCount = 0;
int32_t HairpinCapacity = 0;

// Rows are relative to the component's matrix, and end is the row after the run's last ink.
struct ColumnRuns {
  int32_t count = 0;  // stored, at most kStoredRuns
  int32_t first[kStoredRuns] = {};
  int32_t end[kStoredRuns] = {};
};

const HairpinRecord& Hairpin(int32_t i) {
  QZ_CHECK(i >= 0 && i < HairpinCount);
  return Hairpins[i];
}

// Grows the table in fixed steps; the new capacity is recorded only after the allocation has been
// checked.
void AppendHairpin(const HairpinRecord& record) {
  if (HairpinCount == HairpinCapacity) {
    int32_t capacity = HairpinCapacity + kHairpinGrowth;
    bool ok = Hairpins ? HeapResizeArray(Hairpins, int32_t(sizeof(HairpinRecord)), HairpinCapacity, capacity)
                       : HeapAlloc(Hairpins, int32_t(sizeof(HairpinRecord)) * capacity);
    QZ_ALLOC(ok);
    HairpinCapacity = capacity;
  }
  Hairpins[HairpinCount++] = record;
}

bool RunNear(const ColumnRuns& runs, int32_t row) {
  for (int32_t r = 0; r < runs.count; ++r)
    if (runs.first[r] - 1 <= row && row <= runs.end[r] + 1) return true;
  return false;
}

// How many of the two lines from the vertex row e to rows g and k at the open end lie on ink,
// counted per column.
int32_t CountHairpinLineCover(const std::vector<ColumnRuns>& columns, int32_t e, int32_t g, int32_t k) {
  auto width = int32_t(columns.size());
  int32_t covered = 0;
  for (int32_t i = 0; i < width; ++i) {
    int32_t upper = e + RoundedDivide((g - e) * i, width);
    int32_t lower = e + RoundedDivide((k - e) * i, width);
    covered += RunNear(columns[size_t(i)], upper) + RunNear(columns[size_t(i)], lower);
  }
  return covered;
}

}  // namespace

int32_t IsHairpinComponent(const ComponentRecord* record) {
  QZ_CHECK(record != nullptr);
  const BitMatrix& m = record->matrix;
  int32_t height = m.rows, width = m.columns;
  if (height < PageHundredthsToPixels(100) || height > PageHundredthsToPixels(300)) return 0;
  if (width < PageHundredthsToPixels(500) || width <= 0) return 0;

  std::vector<ColumnRuns> columns(static_cast<size_t>(width));
  int64_t allRuns = 0;
  for (int32_t c = 0; c < width; ++c) {
    ColumnRuns& runs = columns[size_t(c)];
    for (int32_t r = 0; r < height;) {
      if (!GetBitMatrixBit(&m, r, c)) {
        ++r;
        continue;
      }
      int32_t first = r;
      while (r < height && GetBitMatrixBit(&m, r, c)) ++r;
      if (runs.count < kStoredRuns) {
        runs.first[runs.count] = first;
        runs.end[runs.count] = r;
        ++runs.count;
      }
      ++allRuns;
    }
  }
  // Runs beyond the four stored still count here, so a shape averaging more than three runs a
  // column is refused.
  if (allRuns > 3 * int64_t(width)) return 0;

  int64_t extentSum = 0, momentSum = 0;
  for (int32_t c = 0; c < width; ++c) {
    const ColumnRuns& runs = columns[size_t(c)];
    if (runs.count == 0) continue;
    int64_t extent = runs.end[runs.count - 1] - runs.first[0];
    extentSum += extent;
    momentSum += extent * c;
  }
  if (extentSum == 0) return 0;  // no ink to weigh: no opening side, no object
  // Columns weigh by their ink's vertical extent, so the centroid leans to the open end: an extent
  // growing evenly from zero puts it near two thirds of the width.
  auto centroid = int32_t(RoundHalfAway(double(momentSum) / double(extentSum)));
  int32_t side = centroid >= width / 2 ? 1 : -1;
  // From here column 0 is the vertex end for either side, and only the returned sign remembers the
  // direction.
  if (side < 0) std::reverse(columns.begin(), columns.end());

  int64_t vertexSum = 0, vertexCount = 0;
  for (int32_t c = 0; c <= width / 8 && c < width; ++c) {
    const ColumnRuns& runs = columns[size_t(c)];
    for (int32_t r = 0; r < runs.count; ++r) {
      vertexSum += runs.first[r] + runs.end[r];
      vertexCount += 2;
    }
  }
  if (vertexCount == 0) return 0;  // the vertex end holds no ink: no mean, no object
  auto e = int32_t(RoundHalfAway(double(vertexSum) / double(vertexCount)));

  // Starting the divisors at 1 keeps them from being zero when no column has exactly two runs.
  int64_t m1 = 1, l1 = 1, f = height - 1, h1 = 1;
  for (int32_t c = 7 * width / 8; c < width; ++c) {
    const ColumnRuns& runs = columns[size_t(c)];
    if (runs.count != 2) continue;
    l1 += 2;
    m1 += runs.first[0] + runs.end[0] - 2 * e;
    h1 += 2;
    f += runs.first[1] + runs.end[1] - 2 * e;
  }
  // The last eighth of the columns is centred at about 15/16 of the width, so 16/15 stretches the
  // mean offset to the full width: a mean of -15 rows puts g 16 rows above e.
  int32_t g = e + RoundHalfAway(16.0 * double(m1) / (15.0 * double(l1)));
  int32_t k = e + RoundHalfAway(16.0 * double(f) / (15.0 * double(h1)));
  if (k - g < 3 * height / 4) return 0;
  // Two lines give at most twice the width, so over nine tenths must be covered: at width 200,
  // more than 360 of 400.
  return CountHairpinLineCover(columns, e, g, k) > 9 * width / 5 ? side : 0;
}

void FindHairpins() {
  // Only the count is reset; the storage is reused by the next appends.
  HairpinCount = 0;
  int32_t n = GetComponentCount();
  for (int32_t i = 0; i < n; ++i) {
    ComponentRecord record{};
    GetComponent(i, &record);
    if (record.status != kComponentLive || !record.matrix.bits) continue;
    int32_t side = IsHairpinComponent(&record);
    if (side == 0) continue;
    const BitMatrix& m = record.matrix;
    AppendHairpin({uint8_t(side > 0 ? 1 : 0), m.top, m.top + m.rows, m.left, m.left + m.columns});
  }
  EngineYield();
}

int32_t GetHairpinCount() { return HairpinCount; }
int32_t GetHairpinTop(int32_t i) { return Hairpin(i).top; }
int32_t GetHairpinBottom(int32_t i) { return Hairpin(i).bottom; }
int32_t GetHairpinLeft(int32_t i) { return Hairpin(i).left; }
int32_t GetHairpinRight(int32_t i) { return Hairpin(i).right; }
int32_t IsHairpinCrescendo(int32_t i) { return Hairpin(i).crescendo; }

void ReleaseHairpins() {
  if (Hairpins) HeapFree(Hairpins);
  HairpinCount = 0;
  HairpinCapacity = 0;
}

}  // namespace quenz
