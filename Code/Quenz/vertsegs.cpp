#include "Quenz/vertsegs.h"

#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "Quenz/EngineAbort.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Onebpp.h"

namespace quenz {

VerticalRun* VerticalRuns = nullptr;
int32_t VerticalRunCount = 0;

namespace {
int32_t gPasses = 0;
uint64_t gTableNumber = 0;  // counts the tables made or given back, so that a table is told from a later one
// The table's first run of each column, and its run count at the end, while the table is the
// page's whole: a run is looked up among its column's runs alone. Empty when not known.
std::vector<int32_t> gColumnStarts;

int32_t CollectRuns(VerticalRun* runs, int32_t capacity, EngineCancel cancel, bool* cancelled,
                    std::vector<int32_t>& first);

bool Collect(int32_t capacity, EngineCancel cancel, int32_t& found) {
  QZ_ALLOC(HeapAlloc(VerticalRuns, capacity * int32_t(sizeof(VerticalRun))));
  ++gPasses;
  bool cancelled = false;
  found = CollectRuns(VerticalRuns, capacity, cancel, &cancelled, gColumnStarts);
  if (cancelled) {
    HeapFree(VerticalRuns);
    gColumnStarts.clear();
    return false;
  }
  return true;
}

// The page is swept row by row a whole word (32 columns) at a time: a run starts where a bit turns
// black from the row above and ends where it turns white. A first sweep counts the runs of every
// column, so that the second can write each run straight to its place in column order. A run still
// open at the last row touches the page bottom and is not listed, as is a run starting there.
// first ends as each column's first run, the count of runs after the last.
int32_t CollectRuns(VerticalRun* runs, int32_t capacity, EngineCancel cancel, bool* cancelled,
                    std::vector<int32_t>& first) {
  *cancelled = false;
  first.clear();
  const int32_t width = PageBitmapWidth, height = PageBitmapHeight, words = PageBitmapRowWords;
  if (!PageBitmapPixels || width <= 0 || height <= 0) return 0;
  auto row = [&](int32_t r) { return PageBitmapPixels + size_t(r) * size_t(words); };
  auto eachBit = [&](uint32_t bits, int32_t w, auto&& fn) {
    for (; bits; bits &= bits - 1) {
      int32_t x = 32 * w + std::countr_zero(bits);
      if (x < width) fn(x);
    }
  };
  first.assign(size_t(width) + 1, 0);  // runs per column, then the first run's index
  for (int32_t r = 1; r < height; ++r) {
    const uint32_t *above = row(r - 1), *here = row(r);
    for (int32_t w = 0; w < words; ++w) eachBit(above[w] & ~here[w], w, [&](int32_t x) { ++first[size_t(x) + 1]; });
  }
  for (int32_t x = 0; x < width; ++x) first[size_t(x) + 1] += first[size_t(x)];
  if (cancel)
    for (int32_t x = 0; x < width; ++x)
      if (!cancel(1)) {
        *cancelled = true;
        return first[size_t(x)];
      }
  std::vector<int32_t> top(size_t(width), 0);
  std::vector<int32_t> next(first.begin(), first.end() - 1);
  for (int32_t r = 0; r < height; ++r) {
    const uint32_t* here = row(r);
    const uint32_t* above = r > 0 ? row(r - 1) : nullptr;
    for (int32_t w = 0; w < words; ++w) {
      uint32_t before = above ? above[w] : 0u;
      if (before == here[w]) continue;
      eachBit(here[w] & ~before, w, [&](int32_t x) { top[size_t(x)] = r; });
      eachBit(before & ~here[w], w, [&](int32_t x) {
        int32_t i = next[size_t(x)]++;
        if (i < capacity) runs[i] = VerticalRun{x, top[size_t(x)], r, 0, 0, 0, 0};
      });
    }
  }
  return first[size_t(width)];
}
}  // namespace

int32_t CollectColumnRuns(VerticalRun* runs, int32_t capacity, EngineCancel cancel, bool* cancelled) {
  std::vector<int32_t> first;
  return CollectRuns(runs, capacity, cancel, cancelled, first);
}

int32_t FindVerticalRuns(EngineCancel cancel) {
  if (VerticalRuns) return 0;
  gPasses = 0;
  VerticalRunCount = 0;
  int32_t found = 0;
  if (!Collect(kVerticalRunFirstCapacity, cancel, found)) return 1;
  if (found > kVerticalRunFirstCapacity) {
    HeapFree(VerticalRuns);
    QZ_CHECK(found <= INT32_MAX / int32_t(sizeof(VerticalRun)));
    int32_t capacity = found;
    if (!Collect(capacity, cancel, found)) return 1;
    if (found > capacity) found = capacity;
  }
  VerticalRunCount = VerticalRuns ? found : 0;
  ++gTableNumber;
  if (gColumnStarts.empty() || gColumnStarts.back() != VerticalRunCount) gColumnStarts.clear();
  return 0;
}

// The runs of a column lie one below the other, so at most one holds the row: searched for among
// the column's runs where the table's column starts are known, in the whole table otherwise.
int32_t FindRunAt(int32_t row, int32_t column) {
  int32_t lo = 0, hi = VerticalRunCount - 1;
  if (!gColumnStarts.empty()) {
    if (column < 0 || size_t(column) + 1 >= gColumnStarts.size()) return -1;
    lo = gColumnStarts[size_t(column)];
    hi = gColumnStarts[size_t(column) + 1] - 1;
  }
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    const VerticalRun& r = VerticalRuns[mid];
    if (r.column < column || (r.column == column && r.end <= row)) lo = mid + 1;
    else if (r.column > column || r.top > row) hi = mid - 1;
    else return mid;
  }
  return -1;
}

void MarkRunOnLine(int32_t i) {
  QZ_CHECK(i >= 0 && i < VerticalRunCount);
  VerticalRuns[i].onLine = 1;
}
void MarkRunTopOnLine(int32_t i) {
  QZ_CHECK(i >= 0 && i < VerticalRunCount);
  VerticalRuns[i].topOnLine = 1;
}
void MarkRunBottomOnLine(int32_t i) {
  QZ_CHECK(i >= 0 && i < VerticalRunCount);
  VerticalRuns[i].bottomOnLine = 1;
}

void ClearRunMarks() {
  for (int32_t i = 0; i < VerticalRunCount; ++i)
    VerticalRuns[i].topOnLine = VerticalRuns[i].bottomOnLine = VerticalRuns[i].onLine = 0;
}

void FreeVerticalRuns() {
  HeapFree(VerticalRuns);
  VerticalRunCount = 0;
  gColumnStarts.clear();
}

VerticalRunTable TakeVerticalRuns() {
  VerticalRunTable table{VerticalRuns, VerticalRunCount, std::move(gColumnStarts)};
  VerticalRuns = nullptr;
  VerticalRunCount = 0;
  gColumnStarts.clear();
  return table;
}

void PutVerticalRuns(VerticalRunTable& table) {
  FreeVerticalRuns();
  VerticalRuns = table.runs;
  VerticalRunCount = table.count;
  gColumnStarts = std::move(table.columnStarts);
  table = VerticalRunTable{};
  ++gTableNumber;
}

uint64_t VerticalRunTableNumber() { return gTableNumber; }

int32_t VerticalRunPasses() { return gPasses; }

}  // namespace quenz
