#include "Quenz/findslur.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Findscal.h"
#include "Quenz/Findstav.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/Merger.h"
#include "Quenz/Onebpp.h"
#include "Quenz/Pixerase.h"
#include "Quenz/StandIns.h"
#include "Quenz/vertsegs.h"

namespace quenz {
namespace {

constexpr int32_t kGrowth = 100;
constexpr int32_t kKeepCost = 1024;
constexpr int32_t kLargePage = 9728;  // 9.5 pixels in 1/1024

struct SlurTable {
  SlurRecord* records = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  SlurColumn* work = nullptr;  // one entry per page column
  // The columns of work written since it was last all zero lie in [dirtyFirst, dirtyEnd): a new
  // chain clears those alone.
  int32_t dirtyFirst = 0, dirtyEnd = 0;
  int32_t runs = 0;            // N: columns with a real run
  int64_t length = 0;          // T: the sum of their lengths
  // While a chain is traced, the running sums of its columns' top + end over the columns it holds,
  // [sumsFrom, sumsTo): the sum over [x0, x1) is midSums[x1] - midSums[x0]. The chain grows at
  // one end at a time, so each column is added once instead of at every mean the extension takes.
  std::vector<int64_t> midSums;
  int32_t sumsFrom = 0, sumsTo = 0;
};

// A run a chain may take, copied out of the page's runs: the chains' merger reads these again and
// again, and the runs it takes are scattered among the many it does not (those on stave lines, and
// those too short or too long).
struct ChainRun {
  int32_t column, top, end;
  int32_t size;  // in a chain's first run, the chain's count of runs: a short chain is not walked
};
static_assert(sizeof(ChainRun) == 16);
SlurTable gSlurs;

SlurRecord& Slur(int32_t i) {
  QZ_CHECK(gSlurs.records != nullptr && i >= 0 && i < gSlurs.count);
  return gSlurs.records[i];
}

int32_t Q(int32_t h) { return PageHundredthsToPixels(h); }
int32_t Rounded(double v) { return RoundHalfAway(v); }
void SetWork(int32_t column, const SlurColumn& entry) {
  gSlurs.work[column] = entry;
  gSlurs.dirtyFirst = std::min(gSlurs.dirtyFirst, column);
  gSlurs.dirtyEnd = std::max(gSlurs.dirtyEnd, column + 1);
}
double MidOf(const SlurColumn& c) { return (c.top + c.end) / 2.0; }
int32_t MidRow(const SlurColumn& c) { return (c.top + c.end) / 2; }

// --- chains ---

ChainRun& RunOf(MergerGroup* g) { return *static_cast<ChainRun*>(g->item); }
const ChainRun& LastRun(MergerGroup* g) { return *static_cast<const ChainRun*>(g->tail->item); }
PackedPoint ChainPoint(MergerGroup* g) { return PackPoint(RunOf(g).top, RunOf(g).column); }
// The search box is a fixed 16 pixels up and down, whatever the page's scale: kept as it is, the
// chains it gives are what the tracing was tuned on.
Box ChainBox(MergerGroup* g) {
  const ChainRun& r = LastRun(g);
  return Box{PackPoint(r.top - 16, r.column + 1), PackPoint(r.top + 16, r.column + 2)};
}
int32_t ChainCost(MergerGroup* a, MergerGroup* b) {
  const ChainRun& last = LastRun(a);
  const ChainRun& first = RunOf(b);
  if (first.column != last.column + 1) return kMergeNever;
  return std::abs(first.top - last.top) + std::abs(first.end - last.end);
}
void ChainJoin(MergerGroup* a, MergerGroup* b) { RunOf(a).size += RunOf(b).size; }

// The chains' runs are kept in chainRuns until the merger is freed.
void BuildSlurChains(std::vector<ChainRun>& chainRuns) {
  EngineYield();
  MergerInit();
  int32_t shortest = Q(10), longest = Q(120);
  chainRuns.clear();
  chainRuns.reserve(size_t(std::max(0, VerticalRunCount)));  // only the room used is touched
  for (int32_t i = 0; i < VerticalRunCount; ++i) {
    const VerticalRun& r = VerticalRuns[i];
    int32_t l = r.end - r.top;
    if (!r.onLine && l >= shortest && l <= longest) chainRuns.push_back(ChainRun{r.column, r.top, r.end, 1});
  }
  QZ_CHECK(chainRuns.size() < size_t(INT32_MAX));
  MergerReserveItems(int32_t(chainRuns.size()));
  for (ChainRun& r : chainRuns) MergerAddItem(&r);
  MergerMergeItems(ChainCost, ChainJoin, ChainPoint, ChainBox, nullptr, 4, 32, Q(10) + 2);
  EngineYield();
}

// --- extending ---

// The mean mid row over [x0, x1); false for an empty range.
bool MeanMid(int32_t x0, int32_t x1, double* mean) {
  if (x1 <= x0) return false;
  // The mid rows are halves of whole numbers, whose sum in doubles is exact: summed as the whole
  // numbers and halved once, it is the same sum, and so is the difference of two running sums.
  int64_t twice = 0;
  if (x0 >= gSlurs.sumsFrom && x1 <= gSlurs.sumsTo) {
    twice = gSlurs.midSums[size_t(x1)] - gSlurs.midSums[size_t(x0)];
  } else {
    for (int32_t x = x0; x < x1; ++x) twice += int64_t(gSlurs.work[x].top) + gSlurs.work[x].end;
  }
  *mean = (double(twice) / 2.0) / (x1 - x0);
  return true;
}

// The range of up to span columns at the moving end b, not passing the fixed end a.
void EndRange(int32_t a, int32_t b, int32_t span, bool rightward, int32_t* x0, int32_t* x1) {
  if (rightward) {
    *x0 = std::max(a, b - span);
    *x1 = b;
  } else {
    *x0 = b;
    *x1 = std::min(b + span, a);
  }
}

// The page's scale stays as it is while a chain is traced: the extension's reaches in pixels are
// found once a chain.
struct SlurReaches {
  int32_t prediction, slope, mean;  // the ranges the line is predicted from
  int32_t offMiddle;                // how far a run's middle may lie from the predicted row (twice)
  int32_t gap;                      // the columns a gap's ink is looked for in
  int32_t search;                   // the columns the next run is looked for in
};
SlurReaches ReachesOfPage() { return SlurReaches{Q(300), Q(133), Q(50), Q(40), Q(12), Q(100)}; }

// The line predicted at the moving end; false when a range is too short to measure.
bool PredictSlurLine(int32_t a, int32_t b, bool rightward, const SlurReaches& q, double* slope, double* intercept) {
  int32_t e = q.prediction, f = q.slope, g = q.mean;
  int32_t c0, c1, s0, s1, m0, m1;
  EndRange(a, b, e, rightward, &c0, &c1);
  EndRange(a, b, f, rightward, &s0, &s1);
  EndRange(a, b, g, rightward, &m0, &m1);
  int32_t q1 = (c1 + 3 * c0) / 4, q3 = (c0 + 3 * c1) / 4;
  double m01, m13, m31;
  if (!MeanMid(c0, q1, &m01) || !MeanMid(q1, q3, &m13) || !MeanMid(q3, c1, &m31)) return false;
  double curvature = (m01 - 2 * m13 + m31) * 4.0 / (double(c1 - c0) * (c1 - c0));
  int32_t h = (s0 + s1) / 2;
  double lower, upper, mean;
  if (!MeanMid(h, s1, &upper) || !MeanMid(s0, h, &lower) || !MeanMid(m0, m1, &mean)) return false;
  double u = (upper - lower) * 2.0 / (s1 - s0);
  int32_t away = rightward ? s0 : s1;
  double k = c1 - c0, l = s1 - s0;
  *slope = (l / f) * ((b - away) * 0.5 * (k / e) * curvature + u);
  *intercept = mean - *slope * (m0 + m1) / 2.0;
  return true;
}

bool MatchSlurRun(int32_t y, int32_t m, const SlurReaches& q, int32_t* run) {
  if (m < 0 || m >= PageBitmapWidth || y < 0 || y >= PageBitmapHeight || gSlurs.runs <= 0) return false;
  int32_t i = FindRunAt(y, m);
  if (i < 0) return false;
  const VerticalRun& r = VerticalRuns[i];
  if (r.onLine) return false;
  int32_t l = r.end - r.top;
  double t = double(gSlurs.length), n = gSlurs.runs;
  if (l < Rounded(2 * t / (3 * n)) || l > Rounded(1.25 * t / n)) return false;
  if (std::abs(2 * y - r.top - r.end) >= q.offMiddle) return false;
  *run = i;
  return true;
}

bool GapHasInk(int32_t y, int32_t m, int32_t stride, const SlurReaches& q) {
  for (int32_t k = 0; k < q.gap; ++k) {
    int32_t x = m + k * stride;
    if (x < 0 || x >= PageBitmapWidth) continue;
    int32_t top = std::max(0, y - 1), end = std::min(PageBitmapHeight, y + 2);
    if (end > top && CountColumnPixels(x, top, end) > 0) return true;
  }
  return false;
}

int64_t TwiceMid(int32_t x) { return int64_t(gSlurs.work[x].top) + gSlurs.work[x].end; }

// The running sums reach over the columns from..to - 1 newly set beside them.
void AddToMidSums(int32_t from, int32_t to) {
  int64_t* sums = gSlurs.midSums.data();
  if (from == gSlurs.sumsTo) {
    for (int32_t x = from; x < to; ++x) sums[x + 1] = sums[x] + TwiceMid(x);
    gSlurs.sumsTo = to;
  } else if (to == gSlurs.sumsFrom) {
    for (int32_t x = to - 1; x >= from; --x) sums[x] = sums[x + 1] - TwiceMid(x);
    gSlurs.sumsFrom = from;
  } else {  // not beside them: none kept
    gSlurs.sumsFrom = gSlurs.sumsTo = 0;
  }
}

int32_t ExtendSlur(int32_t a, int32_t b, bool rightward, const SlurReaches& q) {
  for (;;) {
    double slope, intercept;
    if (!PredictSlurLine(a, b, rightward, q, &slope, &intercept)) return b;
    bool found = false;
    for (int32_t i = 1; i < q.search; ++i) {
      int32_t delta = rightward ? i : -i;
      int32_t m = b + delta;
      int32_t y = Rounded(slope * m + intercept);
      int32_t run;
      if (MatchSlurRun(y, m, q, &run)) {
        const VerticalRun& r = VerticalRuns[run];
        const SlurColumn from = gSlurs.work[b];
        SetWork(m, SlurColumn{r.top, r.end, 0, {0, 0, 0}});
        gSlurs.runs += 1;
        gSlurs.length += r.end - r.top;
        for (int32_t k = 1; k < i; ++k) {
          int32_t x = b + (rightward ? k : -k);
          SetWork(x, SlurColumn{from.top + Rounded(double(r.top - from.top) * k / i),
                                from.end + Rounded(double(r.end - from.end) * k / i), 1, {0, 0, 0}});
        }
        if (rightward) AddToMidSums(b + 1, m + 1);
        else AddToMidSums(m, b);
        b = m;
        found = true;
        break;
      }
      if (!GapHasInk(y, m, delta, q)) return b;
    }
    if (!found) return b;
  }
}

void TraceSlurChain(MergerGroup* g) {
  if (RunOf(g).size <= Q(100)) return;
  if (gSlurs.dirtyFirst < gSlurs.dirtyEnd)
    std::memset(gSlurs.work + gSlurs.dirtyFirst, 0, size_t(gSlurs.dirtyEnd - gSlurs.dirtyFirst) * sizeof(SlurColumn));
  gSlurs.dirtyFirst = PageBitmapWidth;
  gSlurs.dirtyEnd = 0;
  gSlurs.runs = 0;
  gSlurs.length = 0;
  int32_t first = RunOf(g).column, last = first;
  for (MergerGroup* m = g; m; m = m->next) {
    const ChainRun& r = RunOf(m);
    SetWork(r.column, SlurColumn{r.top, r.end, 0, {0, 0, 0}});
    gSlurs.runs += 1;
    gSlurs.length += r.end - r.top;
    first = std::min(first, r.column);
    last = std::max(last, r.column);
  }
  // The sums start over the chain's columns (any left unset are zero, as in the work).
  if (gSlurs.midSums.size() < size_t(PageBitmapWidth) + 1) gSlurs.midSums.resize(size_t(PageBitmapWidth) + 1);
  gSlurs.midSums[size_t(first)] = 0;
  gSlurs.sumsFrom = gSlurs.sumsTo = first;
  AddToMidSums(first, last + 1);
  const SlurReaches q = ReachesOfPage();
  last = ExtendSlur(first, last, true, q);
  first = ExtendSlur(last, first, false, q);
  gSlurs.sumsFrom = gSlurs.sumsTo = 0;
  MakeSlur(first, last + 1);
}

bool EntriesOverlap(const SlurRecord& a, const SlurRecord& b) {
  if (!(a.leftColumn < b.rightColumn && b.leftColumn < a.rightColumn)) return false;
  if (!(a.top < b.bottom && b.top < a.bottom)) return false;
  for (int32_t x = std::max(a.leftColumn, b.leftColumn); x < std::min(a.rightColumn, b.rightColumn); ++x) {
    const SlurColumn& ea = a.entries[x - a.leftColumn];
    const SlurColumn& eb = b.entries[x - b.leftColumn];
    if (ea.top < eb.end && eb.top < ea.end) return true;
  }
  return false;
}

bool IsDeleted(const void* e) { return static_cast<const SlurRecord*>(e)->deleted != 0; }

}  // namespace

int32_t SlurRadius(int32_t chord, int32_t sagitta) {
  int32_t l = chord / 2;
  int64_t h = sagitta;
  int64_t radius = (int64_t(l) * l + h + h * h) / (2 * h + 1);
  int32_t r = int32_t(std::min<int64_t>(radius, INT32_MAX));
  return ClampToRange(9 * l / 8, r, 8 * l);
}

void PrepareSlurWork() {
  HeapFree(gSlurs.work);
  QZ_ALLOC(HeapAllocZeroed(gSlurs.work, std::max(1, PageBitmapWidth) * int32_t(sizeof(SlurColumn))));
  gSlurs.dirtyFirst = PageBitmapWidth;
  gSlurs.dirtyEnd = 0;
}

void SetSlurWorkColumn(int32_t column, int32_t top, int32_t end, bool bridged) {
  QZ_CHECK(gSlurs.work != nullptr && column >= 0 && column < PageBitmapWidth);
  SetWork(column, SlurColumn{top, end, uint8_t(bridged ? 1 : 0), {0, 0, 0}});
}

void SetSlurTotals(int32_t runs, int64_t length) {
  gSlurs.runs = runs;
  gSlurs.length = length;
}

int32_t SlurCost(int32_t first, int32_t end) {
  QZ_CHECK(gSlurs.work != nullptr && first >= 0 && end <= PageBitmapWidth);
  int32_t n = end - first;
  if (n <= 0 || gSlurs.runs <= 0) return kNoSlurCost;
  const SlurColumn* w = gSlurs.work;
  int32_t c = std::min(n / 4 + 1, Q(200));
  double endSum = 0, midSum = 0;
  int32_t endCount = 0, midCount = 0;
  for (int32_t i = first; i < end; ++i) {
    if (i < first + c || i > end - c) endSum += MidOf(w[i]), ++endCount;
    if (std::abs(i - (first + end) / 2) < c) midSum += MidOf(w[i]), ++midCount;
  }
  if (endCount == 0 || midCount == 0) return kNoSlurCost;
  double g = std::min(PageHundredthsToReal(2) + 0.015 * n, PageHundredthsToReal(25));
  bool large = GetPageInterline() >= kLargePage;
  if (large && std::abs(endSum / endCount - midSum / midCount) < g) return kNoSlurCost;
  int64_t cost = std::max(0, Rounded(2500.0 * double(gSlurs.length) / (double(gSlurs.runs) * n)) - 250);
  int64_t s0 = w[first].top + w[first].end, s1 = w[end - 1].top + w[end - 1].end;
  int64_t above = 0, below = 0;
  for (int32_t i = first; i < end; ++i) {
    int64_t s = w[i].top + w[i].end;
    int64_t chord = s0 + Rounded(double(i - first) * double(s1 - s0) / n);
    if (s < chord) above += chord - s;
    else below += s - chord;
  }
  cost += Rounded(2000.0 * double(std::min(above, below)) / n);
  int32_t a = Q(400), b = Q(150);
  if (cost < kKeepCost && b < n && n < a) cost = Rounded((double(a + b - n) * 1023 + double(cost) * (n - b)) / a);
  if (n <= b) {
    if (!large && cost < 1024) cost = 1024;
    if (large && cost < 1023) cost = 1023;
  }
  return int32_t(std::min<int64_t>(cost, INT32_MAX));
}

bool MakeSlur(int32_t first, int32_t end) {
  int32_t cost = SlurCost(first, end);
  if (cost >= kKeepCost) return false;
  AppendSlur(first, end, cost);
  return true;
}

void AppendSlur(int32_t first, int32_t end, int32_t cost) {
  QZ_CHECK(gSlurs.work != nullptr && first >= 0 && end > first && end <= PageBitmapWidth);
  if (gSlurs.count == gSlurs.capacity) {
    if (!gSlurs.records) {
      QZ_ALLOC(HeapAlloc(gSlurs.records, kGrowth * int32_t(sizeof(SlurRecord))));
    } else {
      QZ_ALLOC(HeapResizeArray(gSlurs.records, int32_t(sizeof(SlurRecord)), gSlurs.capacity, gSlurs.capacity + kGrowth));
    }
    gSlurs.capacity += kGrowth;
  }
  SlurRecord s{};
  s.columns = end - first;
  QZ_ALLOC(HeapAlloc(s.entries, s.columns * int32_t(sizeof(SlurColumn))));
  std::memcpy(s.entries, gSlurs.work + first, size_t(s.columns) * sizeof(SlurColumn));
  s.top = s.entries[0].top;
  s.bottom = s.entries[0].end;
  for (int32_t k = 1; k < s.columns; ++k) {
    s.top = std::min(s.top, s.entries[k].top);
    s.bottom = std::max(s.bottom, s.entries[k].end);
  }
  s.leftColumn = first;
  s.rightColumn = end - 1;
  s.leftRow = MidRow(s.entries[0]);
  s.rightRow = MidRow(s.entries[s.columns - 1]);
  int32_t chord = VectorLength(first - (end - 1), s.leftRow - s.rightRow);
  PackedPoint m = Midpoint(PackPoint(first, s.leftRow), PackPoint(end - 1, s.rightRow));
  int32_t x = (first + end) / 2, y = MidRow(gSlurs.work[x]);
  int32_t sagitta = VectorLength(x - PointHigh(m), y - PointLow(m));
  s.radius = SlurRadius(chord, sagitta);
  s.archesUp = y < PointLow(m) ? 1 : 0;
  s.cost = cost;
  gSlurs.records[gSlurs.count++] = s;
}

void RemoveOverlappingSlurs() {
  for (int32_t i = 1; i < gSlurs.count; ++i)
    for (int32_t k = 0; k < i && !gSlurs.records[i].deleted; ++k) {
      SlurRecord& a = gSlurs.records[i];
      SlurRecord& b = gSlurs.records[k];
      if (b.deleted || !EntriesOverlap(a, b)) continue;
      if (a.rightColumn - a.leftColumn < b.rightColumn - b.leftColumn) a.deleted = 1;
      else b.deleted = 1;
    }
  for (int32_t i = 0; i < gSlurs.count; ++i)
    if (gSlurs.records[i].deleted) HeapFree(gSlurs.records[i].entries);
  if (gSlurs.count > 0)
    gSlurs.count = CompactArray(gSlurs.records, gSlurs.count, int32_t(sizeof(SlurRecord)), IsDeleted);
}

void FindSlurs() {
  EngineYield();
  std::vector<ChainRun> chainRuns;
  BuildSlurChains(chainRuns);
  PrepareSlurWork();
  MergerForEachGroup(TraceSlurChain);
  MergerFree();
  chainRuns = {};
  RemoveOverlappingSlurs();
  for (int32_t j = 0; j < gSlurs.count; ++j) {
    const SlurRecord& s = gSlurs.records[j];
    AddEndPoint(10, j, s.leftRow, s.leftColumn);
    AddEndPoint(11, j, s.rightRow, s.rightColumn);
  }
}

int32_t GetSlurCount() { return gSlurs.count; }
const SlurRecord& GetSlur(int32_t i) { return Slur(i); }
PackedPoint GetSlurLeftEnd(int32_t i) { return PackPoint(Slur(i).leftColumn, Slur(i).leftRow); }
PackedPoint GetSlurRightEnd(int32_t i) { return PackPoint(Slur(i).rightColumn, Slur(i).rightRow); }
int32_t GetSlurRowAt(int32_t i, int32_t column) {
  const SlurRecord& s = Slur(i);
  QZ_CHECK(column >= s.leftColumn && column <= s.rightColumn);
  return MidRow(s.entries[column - s.leftColumn]);
}
int32_t GetSlurRadius(int32_t i) { return Slur(i).radius; }
int32_t GetSlurArchesUp(int32_t i) { return Slur(i).archesUp; }
int32_t GetSlurCost(int32_t i) { return Slur(i).cost; }

void GetSlurOutline(int32_t i, EraseOutline* outline) {
  QZ_CHECK(outline != nullptr);
  const SlurRecord& s = Slur(i);
  *outline = EraseOutline{};
  QZ_ALLOC(HeapAlloc(outline->segments, std::max(1, s.columns) * int32_t(sizeof(OutlineSegment))));
  int32_t n = 0;
  for (int32_t k = 0; k < s.columns; ++k) {
    const SlurColumn& e = s.entries[k];
    int32_t x = s.leftColumn + k;
    bool keep = !e.bridged;
    if (e.bridged && GetStaveCount() > 0 && x >= 0 && x < PageBitmapWidth) {
      int32_t row = std::clamp(MidRow(e), 0, std::max(0, PageBitmapHeight - 1));
      int32_t stave = FindNearestStave(row, x);
      for (int32_t line = 0; line < GetStaveLineCount(stave) && !keep; ++line) {
        int32_t y = GetStaveLineY(stave, line, x);
        keep = y >= e.top && y <= e.end;
      }
    }
    if (keep) outline->segments[n++] = OutlineSegment{x, e.top, e.end, 0};
  }
  outline->segmentCount = n;
}

int32_t AddSlur(PackedPoint left, PackedPoint right, int32_t cost) {
  int32_t x0 = PointHigh(left), x1 = PointHigh(right), y0 = PointLow(left), y1 = PointLow(right);
  QZ_CHECK(x1 >= x0 && x0 >= 0 && x1 < PageBitmapWidth);
  if (!gSlurs.work) PrepareSlurWork();
  for (int32_t x = x0; x <= x1; ++x) {
    int32_t y = x1 == x0 ? y0 : y0 + Rounded(double(y1 - y0) * (x - x0) / (x1 - x0));
    SetWork(x, SlurColumn{y, y + 1, 0, {0, 0, 0}});
  }
  AppendSlur(x0, x1 + 1, cost);
  int32_t j = gSlurs.count - 1;
  AddEndPoint(10, j, gSlurs.records[j].leftRow, x0);
  AddEndPoint(11, j, gSlurs.records[j].rightRow, x1);
  return j;
}

void RemoveSlurEndPoints(int32_t i) {
  (void)Slur(i);
  RemoveEndPoint(10, i);
  RemoveEndPoint(11, i);
}

void ReleaseSlurs() {
  for (int32_t i = 0; i < gSlurs.count; ++i) HeapFree(gSlurs.records[i].entries);
  HeapFree(gSlurs.records);
  HeapFree(gSlurs.work);
  gSlurs = SlurTable{};
}

}  // namespace quenz
