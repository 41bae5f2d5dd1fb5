#include "Quenz/vertsegs.h"

#include <cstdint>

#include "Quenz/EngineAbort.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Onebpp.h"

namespace quenz {

VerticalRun* VerticalRuns = nullptr;
int32_t VerticalRunCount = 0;

namespace {
int32_t gPasses = 0;

bool Collect(int32_t capacity, EngineCancel cancel, int32_t& found) {
  QZ_ALLOC(HeapAlloc(VerticalRuns, capacity * int32_t(sizeof(VerticalRun))));
  ++gPasses;
  bool cancelled = false;
  found = CollectColumnRuns(VerticalRuns, capacity, cancel, &cancelled);
  if (cancelled) {
    HeapFree(VerticalRuns);
    return false;
  }
  return true;
}
}  // namespace

int32_t CollectColumnRuns(VerticalRun* runs, int32_t capacity, EngineCancel cancel, bool* cancelled) {
  int32_t count = 0;
  *cancelled = false;
  for (int32_t x = 0; x < PageBitmapWidth; ++x) {
    if (cancel && !cancel(1)) {
      *cancelled = true;
      return count;
    }
    int32_t row = 0;
    for (;;) {
      int32_t top = FindPixelDown(row, x, PageBitmapHeight);
      if (top >= PageBitmapHeight) break;
      int32_t end = FindBlackRunDown(top, x, PageBitmapHeight);
      if (end >= PageBitmapHeight) break;
      if (count < capacity) runs[count] = VerticalRun{x, top, end, 0, 0, 0, 0};
      ++count;
      row = end;
    }
  }
  return count;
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
  return 0;
}

int32_t FindRunAt(int32_t row, int32_t column) {
  int32_t lo = 0, hi = VerticalRunCount - 1;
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
}

int32_t VerticalRunPasses() { return gPasses; }

}  // namespace quenz
