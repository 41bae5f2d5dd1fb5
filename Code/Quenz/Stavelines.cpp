// Line thickness and skew, and the stave candidates of one line count: column slices of equally
// spaced runs, joined along the stave into fragments and across gaps into candidates.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Quenz/EngineAbort.h"
#include "Quenz/Findscal.h"
#include "Quenz/Findstav.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Merger.h"
#include "Quenz/Onebpp.h"
#include "Quenz/Stavefind.h"
#include "Quenz/vertsegs.h"

namespace quenz {

StaveFinderState StaveFinder{};



namespace {

int32_t RoundDiv(int64_t num, int64_t den) {
  return int32_t(num >= 0 ? (num + den / 2) / den : (num - den / 2) / den);
}
int32_t RoundD(double v) { return int32_t(v >= 0 ? v + 0.5 : v - 0.5); }

bool Stopped(EngineCancel cancel) { return cancel && cancel(1) == 0; }

// ---- Line thickness ----

// A chain of runs along the rows, one run of each column from its first run's to its last's; the
// runs between follow one another through the links of ChainRunsAlongRows. A link of cost 0 joins
// runs of the same top and end, so a chain is stretches of equal runs joined by dearer links: its
// dearer links are listed, the last one first.
struct RunChain {
  int32_t first, last;
  int32_t lastJoin;  // its last dearer link in RunChains::joins, -1 without one
};
struct ChainJoin {
  int32_t from, to;  // the runs linked
  int32_t before;    // the chain's dearer link before this one, -1 without one
};
// A run's place in its chain: the run after it (-1 at the chain's end), and its chain (while the
// runs are chained, -1 until a link reaches it or it starts one).
struct RunLink {
  int32_t next, chain;
};
// The page's runs so chained: links[i] is run i's place in its chain.
struct RunChains {
  std::unique_ptr<RunLink[]> links;
  std::unique_ptr<RunChain[]> chains;
  int32_t chainCount = 0;
  std::vector<ChainJoin> joins;
};
void ChainRuns(RunChains& all);

// A chain with how many of its runs have each length: 0 to 15 rows, longer, and shorter than 0
// (which the run pass never makes). The line measures read these counts instead of the runs.
constexpr int32_t kLongerRuns = 16, kNegativeRuns = 17;
struct CountedChain {
  RunChain chain;
  int32_t lengths[kNegativeRuns + 1];
};

template <class Keep>
void KeepOnly(std::vector<CountedChain>& chains, Keep keep) {
  chains.erase(std::remove_if(chains.begin(), chains.end(), [&](const CountedChain& c) { return !keep(c); }),
               chains.end());
}

const VerticalRun& First(const RunChain& c) { return VerticalRuns[c.first]; }
const VerticalRun& Last(const RunChain& c) { return VerticalRuns[c.last]; }
int32_t Size(const RunChain& c) { return Last(c).column - First(c).column + 1; }

bool LongFlatChain(const RunChain& c) {
  if (c.last == c.first || Size(c) < 5) return false;  // most chains hold a single run
  const VerticalRun& f = First(c);
  const VerticalRun& l = Last(c);
  int64_t s = int64_t(l.column) - f.column + 20;
  return s >= 20 * int64_t(std::abs(l.top - f.top)) && s >= 20 * int64_t(std::abs(l.end - f.end));
}

// The lengths counted a stretch of equal runs at a time, from the chain's last back to its first.
CountedChain CountRunLengths(const RunChains& all, const RunChain& c) {
  CountedChain counted{c, {}};
  const VerticalRun* const runs = VerticalRuns;
  int32_t last = c.last;
  for (int32_t j = c.lastJoin;; j = all.joins[size_t(j)].before) {
    const int32_t first = j >= 0 ? all.joins[size_t(j)].to : c.first;
    const int32_t len = runs[first].end - runs[first].top;
    const int32_t stretch = std::max(0, runs[last].column - runs[first].column + 1);
    counted.lengths[len < 0 ? kNegativeRuns : std::min(len, kLongerRuns)] += stretch;
    if (j < 0) break;
    last = all.joins[size_t(j)].from;
  }
  return counted;
}

void MeasureRunThickness(const std::vector<CountedChain>& chains) {
  int32_t* h = StaveFinder.thicknessHistogram;
  std::memset(h, 0, sizeof StaveFinder.thicknessHistogram);
  for (const CountedChain& c : chains)
    for (int32_t l = 0; l < kLongerRuns; ++l) h[l] += c.lengths[l];
  int32_t p = 1;
  for (int32_t l = 2; l <= 15; ++l)
    if (h[l] > h[p]) p = l;
  int32_t last = std::min(15, (3 * p + 4) / 2);
  int64_t sum = 0, sl = 0, sll = 0;
  for (int32_t l = 1; l <= last; ++l) {
    sum += h[l];
    sl += int64_t(l) * h[l];
    sll += int64_t(l) * l * h[l];
  }
  // Without any counted run there is nothing to measure: thickness 0 tells the candidate search
  // that the page has no stave lines (its result is then "Xnostaves").
  if (sum == 0) {
    StaveFinder.lineThickness = 0;
    StaveFinder.lineThicknessSpread = 512;
    StaveTable.lineThickness = 0;
    return;
  }
  double m = double(sl) / double(sum);
  double v = std::max(0.0, double(sll) / double(sum) - m * m);
  int32_t t = RoundD(1024 * m);
  StaveFinder.lineThickness = t;
  StaveFinder.lineThicknessSpread = std::max({RoundD(1024 * std::sqrt(v)), t / 8, 512});
  StaveTable.lineThickness = t;
}

bool FewThickRuns(const RunChains& all, const CountedChain& c) {
  int32_t limit = (StaveFinder.lineThickness + 3 * StaveFinder.lineThicknessSpread + 1024) / 1024;
  int32_t thick = 0, runs = Size(c.chain);
  if (limit >= 0 && limit < kLongerRuns) {
    for (int32_t l = limit + 1; l <= kLongerRuns; ++l) thick += c.lengths[l];
  } else {  // the counts do not tell the runs longer than the limit: read them
    for (int32_t m = c.chain.first; m >= 0; m = all.links[size_t(m)].next)
      if (VerticalRuns[m].end - VerticalRuns[m].top > limit) ++thick;
  }
  return 100 * thick < runs;
}

void MeasureChainSkew(const std::vector<CountedChain>& chains) {
  int64_t d = 0, c = 0;
  for (const CountedChain& counted : chains) {
    const VerticalRun& f = First(counted.chain);
    const VerticalRun& l = Last(counted.chain);
    d += int64_t(l.top) + l.end - f.top - f.end;
    c += int64_t(l.column) - f.column;
  }
  // No chain spans a column: the page shows no slope to measure.
  int32_t skew = c > 0 ? RoundDiv(1024 * d, 2 * c) : 0;
  StaveFinder.skew = skew;
  SetPageSkew(skew);
}

bool AgreesWithSkew(const RunChain& c) {
  const VerticalRun& f = First(c);
  const VerticalRun& l = Last(c);
  int64_t dc = int64_t(l.column) - f.column;
  int64_t e = (int64_t(l.top) + l.end - f.top - f.end) - (dc * 2 * StaveFinder.skew + 512) / 1024;
  return 50 * std::llabs(e) < 2 * dc + 200;
}

// ---- Candidates ----

// An owning array whose elements start unset, for tables whose every element is written before it
// is read: making one neither clears nor constructs its elements.
template <class T>
class UnsetArray {
 public:
  void Make(size_t count) {
    items_.reset(new T[count]);
    size_ = count;
  }
  T* data() { return items_.get(); }
  const T* data() const { return items_.get(); }
  size_t size() const { return size_; }
  T& operator[](size_t i) { return items_[i]; }
  const T& operator[](size_t i) const { return items_[i]; }

 private:
  std::unique_ptr<T[]> items_;
  size_t size_ = 0;
};

// Part of a block of values: where it starts and how many values it holds.
struct BlockPart {
  int32_t* start = nullptr;
  size_t count = 0;
  int32_t* data() const { return start; }
  size_t size() const { return count; }
};

// A next line of a run: the run (within its column) and the spacings lo..hi (px) at which it is
// the next line of a chain.
struct NextStep {
  uint8_t lo, hi;
  int32_t next;
};
// Where a run's next lines lie in the table of steps: from first up to (not including) end.
struct StepSpan {
  int32_t first, end;
};

// The table of steps as it is filled, column after column: room for more, never cleared.
struct StepTable {
  UnsetArray<NextStep> room;
  size_t used = 0;
  // Room for count more steps.
  NextStep* MakeRoom(size_t count) {
    if (room.size() - used < count) {
      UnsetArray<NextStep> bigger;
      bigger.Make(std::max(2 * room.size(), used + count));
      std::copy(room.data(), room.data() + used, bigger.data());
      room = std::move(bigger);
    }
    return room.data() + used;
  }
};

// The runs of every column that can be stave lines: their lengths lie within the bounds that the
// line thickness gives, and none touches the page bottom. The same for all six passes of a page,
// so they are gathered once (by the first pass after the thickness was measured).
struct LineRuns {
  int32_t minRun = 0, maxRun = 0;
  const VerticalRun* table = nullptr;
  int32_t tableCount = -1;
  std::vector<int32_t> start;  // per column, index of its first run; one more entry at the end
  // The kept runs' tops, ends and centres (centre = top + end, rising down a column), three parts
  // of one block, so that a run's three values are written at one index.
  UnsetArray<int32_t> values;
  BlockPart tops, ends, centres;
  bool rising = false;  // every column's centres rise strictly (the table as the run pass makes it)
  // Per run its next lines: the runs below it that are the next line of a chain at some spacing,
  // each with the spacings at which it is: steps[stepSpan[r].first] to steps[stepSpan[r].end],
  // the spacings rising from step to step (see NextLineSteps).
  UnsetArray<StepSpan> stepSpan;
  StepTable steps;
  // Per run, the most runs a chain from it can hold at the spacings its column's steps are worked
  // out for (at most 6): a chain of more lines cannot start there.
  UnsetArray<uint8_t> reach;
  // Per column, the widest spacing up to which its steps and reach are worked out (-1 while they
  // are not at all). A pass works a
  // column out only up to the widest spacing it tries there, as it comes to the column: the
  // steps of wider spacings lie further below, and most passes try a few narrow spacings.
  UnsetArray<int8_t> widestWorkedOut;
  // Per run: 1 on a found stave's line, 0 not, -1 not yet known (see RunNearFoundStave). The
  // answer depends only on the stave table, which most later passes leave as they found it, so
  // the flags are kept with the copy of the table's line rows they were worked out against.
  std::vector<int8_t> nearFound;
  std::vector<int32_t> nearFoundStaves;
  // Per column, the runs off every found stave (indices within the column, in run order): from
  // freeRuns[freeStart[x]] to freeRuns[freeStart[x + 1]]; empty until a pass beside found staves
  // asks, and worked out again with the flags.
  std::vector<int32_t> freeStart, freeRuns;
  // For the passes of 2 to 4 lines beside found staves, whose chains count only when every run
  // lies off the staves: per run off them, its next lines that lie off them too, and its reach
  // over those, at the spacings up to freeWorkedOut[x] (-1 while not worked out; freeSpan and
  // freeReach are set for the runs off the staves). Worked out per column as a pass comes to a column whose steps it would
  // have to work out further (empty until then).
  std::vector<int8_t> freeWorkedOut;
  StepTable freeSteps;
  UnsetArray<StepSpan> freeSpan;
  UnsetArray<uint8_t> freeReach;
};

constexpr int32_t kMaxSpacing = 69;
constexpr int32_t kWidestStep = 2 * kMaxSpacing + 19;  // doubled-centre distance

// Per doubled-centre distance d, the spacings at which a run d below another is close enough to
// the target 2 sp below it to be its next line (8 |d - 2 sp| < 2 sp + 12): exactly those with
// 8d - 12 < 18 sp and 14 sp < 8d + 12 (d > 0), from lo to hi.
// The least spacing rises with d, so a run further below than farthest[s] is the next line at no
// spacing up to s.
struct SpacingsByDistance {
  int8_t lo[kWidestStep + 1] = {}, hi[kWidestStep + 1] = {};
  int32_t farthest[kMaxSpacing + 1] = {};
  SpacingsByDistance() {
    for (int32_t d = 0; d <= kWidestStep; ++d) {
      lo[d] = 1, hi[d] = 0;
      if (d == 0) continue;
      lo[d] = int8_t(std::max({4, (d - 19) / 2, (8 * d - 12) / 18 + 1}));
      hi[d] = int8_t(std::min({kMaxSpacing, (d + 19) / 2, (8 * d + 11) / 14}));
      for (int32_t s = lo[d]; s <= kMaxSpacing; ++s) farthest[s] = d;
    }
  }
};
const SpacingsByDistance kSpacingsByDistance;

// The next lines of each run of a column. At spacing s the next line of run j is the run below it
// whose doubled centre is nearest to j's plus 2s (the upper of two as near), taken when it lies
// close enough. Run i is the nearest for the spacings whose target lies past the midpoint with the
// run above it (when that run is below j) and up to the midpoint with the run below it: the
// spacings of a next step are those and the ones close enough, and they rise with i.
void NextLineSteps(const int32_t* centres, int32_t count, StepTable& steps, StepSpan* span) {
  for (int32_t j = 0; j < count; ++j) {
    span[j].first = int32_t(steps.used);
    const int32_t base = 2 * centres[j];
    for (int32_t i = j + 1; i < count; ++i) {
      const int32_t d = centres[i] - centres[j];
      if (d > kWidestStep) break;  // beyond the step of the widest spacing
      if (d <= 0) continue;        // a column's runs come top first; nothing above j is a next line
      int32_t lo = kSpacingsByDistance.lo[d], hi = kSpacingsByDistance.hi[d];
      // The centres below j's exceed it, so the sums less twice its centre are positive.
      if (i - 1 > j) lo = std::max(lo, ((centres[i - 1] + centres[i] - base) >> 2) + 1);
      if (i + 1 < count) hi = std::min(hi, (centres[i] + centres[i + 1] - base) >> 2);
      if (lo <= hi) *steps.MakeRoom(1) = NextStep{uint8_t(lo), uint8_t(hi), i}, steps.used += 1;
    }
    span[j].end = int32_t(steps.used);
  }
}

// The same for a column whose centres rise strictly, with each run's reach (the most runs a chain
// from it holds): taken from the bottom, a run's next lines already have theirs. The column's
// centres are read as if they ended with a centre too far below to be a next line, whose pair
// sum with the last run bounds no spacing. A run's pair sum with the run below it, less twice j's
// centre, is the sum of their distances below j: its quarter bounds the spacings of the one and,
// plus one, those of the other, so it is worked out once for both. For the run right below j it
// is its distance d alone, whose quarter the distance table's least spacing exceeds.
// Only the runs up to `farthest` below a run are looked at: those of the spacings up to the one
// farthest stands for (see SpacingsByDistance), and the reach is that of chains at those spacings.
// With kFree, only the runs off the found staves (free, near[r] == 0) are worked out, with the
// next lines among them.
template <bool kFree>
void ColumnSteps(int32_t* centres, int32_t count, int32_t farthest, const int8_t* near, const int32_t* free,
                 int32_t freeCount, StepTable& steps, StepSpan* span, uint8_t* reach) {
  // The far centre is put after the column's last for the while (the page's table has room for one
  // more), in place of the next column's first.
  const int32_t* c = centres;
  const int32_t after = centres[count];
  centres[count] = 1 << 29;
  // A run has at most one step per run below it, and the centres rising, per doubled-centre
  // distance.
  const size_t n = size_t(count);
  steps.MakeRoom(std::min(n * (n - 1) / 2, n * size_t(kWidestStep)));
  // The steps are written through one pointer, and a run's span is its distance from the table's
  // start, its first end written before its steps: few values are held across the loops, so that
  // they all stay in registers.
  const NextStep* const origin = steps.room.data();
  NextStep* out = steps.room.data() + steps.used;
  for (int32_t f = (kFree ? freeCount : count) - 1; f >= 0; --f) {
    const int32_t j = kFree ? free[f] : f, cj = c[j];
    span[j].first = int32_t(out - origin);
    uint8_t most = 0;  // the most reach of a next line
    // The distances below j of i and of the run below it, each read once: the stores of the steps
    // could otherwise be taken to change the centres.
    int32_t d = c[j + 1] - cj, upTo = d >> 2;  // the quarter of the pair sum above i, less 2 cj
    for (int32_t i = j + 1; d <= farthest; ++i) {
      const int32_t below = c[i + 1] - cj, quarter = (d + below) >> 2;
      const int32_t lo = std::max<int32_t>(kSpacingsByDistance.lo[d], upTo + 1);
      const int32_t hi = std::min<int32_t>(kSpacingsByDistance.hi[d], quarter);
      upTo = quarter;
      d = below;
      if (lo > hi || (kFree && near[i] != 0)) continue;
      *out++ = NextStep{uint8_t(lo), uint8_t(hi), i};
      most = std::max(most, reach[i]);
    }
    span[j].end = int32_t(out - origin);
    reach[j] = std::min<uint8_t>(uint8_t(most + 1), 6);
  }
  steps.used = size_t(out - origin);
  centres[count] = after;
}

// Each run's reach from those of its next lines, which lie below it in its column: each column's
// runs taken from the bottom.
void ReachOfRuns(const int32_t* start, int32_t columns, const NextStep* steps, const StepSpan* spans,
                 uint8_t* reachOfAll) {
  for (int32_t x = 0; x < columns; ++x) {
    const int32_t first = start[x];
    uint8_t* reach = reachOfAll + first;
    for (int32_t j = start[x + 1] - 1 - first; j >= 0; --j) {
      const NextStep* step = steps + spans[first + j].first;
      const NextStep* end = steps + spans[first + j].end;
      uint8_t most = 1;
      for (; step < end; ++step) most = std::max<uint8_t>(most, uint8_t(1 + reach[step->next]));
      reach[j] = std::min<uint8_t>(most, 6);
    }
  }
}

LineRuns gLineRuns;

// Keeps the runs of the table that can be stave lines, counting each column's in l.start (one on).
// Returns whether the columns come in order, each column's runs together after the runs of the
// columns before.
bool KeepLineRuns(LineRuns& l) {
  const size_t room = size_t(std::max(0, VerticalRunCount));
  l.values.Make(3 * room + 1);  // the centres with one more for the steps' far centre
  int32_t* const tops = l.values.data();
  l.tops.start = tops, l.ends.start = tops + room, l.centres.start = tops + 2 * room;
  int32_t* columnCounts = l.start.data() + 1;
  const VerticalRun* runs = VerticalRuns;
  const uint32_t width = uint32_t(PageBitmapWidth);
  const int32_t height = PageBitmapHeight, minRun = l.minRun;
  // The lengths minRun..maxRun, as one unsigned comparison; none when the bounds cross.
  const int32_t total = l.maxRun >= minRun ? std::max(0, VerticalRunCount) : 0;
  const uint32_t spread = uint32_t(std::max(0, l.maxRun - minRun));
  bool ordered = true;
  int32_t previous = 0;
  // The kept runs are written at one index into the three parts, and the table is read through a
  // pointer: the loop's values then fit in registers.
  const size_t toEnds = room, toCentres = 2 * room;
  int32_t* out = tops;
  for (const VerticalRun *r = runs, *past = runs + total; r < past; ++r) {
    // Read once: the stores below could otherwise be taken to change the run.
    const int32_t column = r->column, top = r->top, end = r->end;
    if (end >= height || uint32_t(column) >= width || uint32_t(end - top - minRun) > spread) continue;
    const int32_t centre = top + end;
    ordered = ordered & (column >= previous);
    previous = column;
    columnCounts[column] += 1;
    out[0] = top;
    out[toEnds] = end;
    out[toCentres] = centre;
    ++out;
  }
  const size_t kept = size_t(out - tops);
  l.tops.count = l.ends.count = l.centres.count = kept;
  return ordered;
}

// Whether the centres of each column's runs rise strictly, their columns in order: the runs are
// then in order of column and centre, as the run pass makes them. Each column's centres are
// compared with the ones before them in a loop of its own, which the compiler widens.
bool CentresRise(const LineRuns& l) {
  const int32_t* const centres = l.centres.data();
  for (size_t x = 0; x + 1 < l.start.size(); ++x) {
    uint32_t falls = 0;
    for (int32_t i = l.start[x] + 1; i < l.start[x + 1]; ++i) falls |= uint32_t(centres[i] <= centres[i - 1]);
    if (falls != 0) return false;
  }
  return true;
}

void GatherLineRuns(int32_t minRun, int32_t maxRun) {
  LineRuns& l = gLineRuns;
  if (l.table == VerticalRuns && l.tableCount == VerticalRunCount && l.minRun == minRun && l.maxRun == maxRun &&
      l.start.size() == size_t(PageBitmapWidth) + 1)
    return;
  l = LineRuns{};
  l.minRun = minRun;
  l.maxRun = maxRun;
  l.table = VerticalRuns;
  l.tableCount = VerticalRunCount;
  l.start.assign(size_t(PageBitmapWidth) + 1, 0);
  const bool ordered = KeepLineRuns(l);
  for (int32_t x = 0; x < PageBitmapWidth; ++x) l.start[size_t(x) + 1] += l.start[size_t(x)];
  const bool rising = l.rising = ordered && CentresRise(l);
  const size_t runs = l.centres.size();
  l.stepSpan.Make(runs);
  l.reach.Make(runs);
  l.widestWorkedOut.Make(size_t(PageBitmapWidth));
  l.steps.room.Make(3 * runs);  // more than a page of staves needs
  // Columns whose centres rise are worked out as the passes come to them (see WorkOutSteps).
  for (int32_t x = 0; x < PageBitmapWidth; ++x) l.widestWorkedOut[size_t(x)] = int8_t(rising ? -1 : kMaxSpacing);
  if (rising) return;
  for (int32_t x = 0; x < PageBitmapWidth; ++x) {
    const int32_t first = l.start[size_t(x)], count = l.start[size_t(x) + 1] - first;
    NextLineSteps(l.centres.data() + first, count, l.steps, l.stepSpan.data() + first);
  }
  ReachOfRuns(l.start.data(), PageBitmapWidth, l.steps.room.data(), l.stepSpan.data(), l.reach.data());
}

// Works out the steps and reach of column x up to spacing widest (as StepsForColumn clamps it),
// unless they are already.
void WorkOutSteps(LineRuns& l, int32_t x, int32_t widest) {
  int8_t& done = l.widestWorkedOut[size_t(x)];
  if (done >= widest) return;
  const int32_t first = l.start[size_t(x)], count = l.start[size_t(x) + 1] - first;
  ColumnSteps<false>(l.centres.data() + first, count, kSpacingsByDistance.farthest[widest], nullptr, nullptr, 0,
                     l.steps, l.stepSpan.data() + first, l.reach.data() + first);
  done = int8_t(widest);
}

// The steps among the runs of column x off the found staves up to spacing widest (as
// StepsForColumn clamps it), unless they are worked out so far already.
void WorkOutFreeSteps(LineRuns& l, int32_t x, int32_t widest) {
  if (l.freeWorkedOut.empty()) {
    const size_t runs = l.centres.size();
    l.freeWorkedOut.assign(size_t(PageBitmapWidth), -1);
    l.freeSpan.Make(runs);
    l.freeReach.Make(runs);
    l.freeSteps = StepTable{};
    l.freeSteps.room.Make(3 * l.freeRuns.size() + 1);
  }
  if (l.freeWorkedOut[size_t(x)] >= widest) return;
  l.freeWorkedOut[size_t(x)] = int8_t(widest);
  const int32_t first = l.start[size_t(x)], count = l.start[size_t(x) + 1] - first;
  const int32_t from = l.freeStart[size_t(x)], freeCount = l.freeStart[size_t(x) + 1] - from;
  if (freeCount > 0)
    ColumnSteps<true>(l.centres.data() + first, count, kSpacingsByDistance.farthest[widest], l.nearFound.data() + first,
                      l.freeRuns.data() + from, freeCount, l.freeSteps, l.freeSpan.data() + first,
                      l.freeReach.data() + first);
}

// Makes ready the steps a pass walks at column x up to spacing widest. A pass of 2 to 4 lines
// beside found staves (offStaves) walks the steps among the runs off them where the column's
// steps are not yet worked out so far: returns whether it walks those.
bool StepsForColumn(LineRuns& l, int32_t x, int32_t widest, bool offStaves) {
  widest = std::clamp(widest, 0, kMaxSpacing);
  if (l.widestWorkedOut[size_t(x)] >= widest) return false;
  if (offStaves && l.rising) {
    WorkOutFreeSteps(l, x, widest);
    return true;
  }
  WorkOutSteps(l, x, widest);
  return false;
}

// Work room of one column: where its last run was placed among the staves.
struct ColumnScratch {
  size_t staveCursor = 0;
};

// What placing a run among the found staves reads of the stave table: the count, then per record
// its line count, interline, ends and line rows. visit(values, count) is called for each part in
// that order, and the walk stops when it returns false.
template <class Visit>
bool VisitStaveLookup(Visit visit) {
  if (!visit(&StaveTable.count, size_t(1))) return false;
  for (int32_t i = 0; i < StaveTable.count; ++i) {
    const StaveRecord& s = StaveTable.records[i];
    const int32_t head[4] = {s.lineCount, s.interline, s.left, s.right};
    if (!visit(head, size_t(4))) return false;
    for (int32_t k = 0; k < s.lineCount && k < kMaxStaveLines; ++k)
      if (s.lineRows[k] && !visit(s.lineRows[k], size_t(PageBitmapWidth))) return false;
  }
  return true;
}

void CopyStaveLookup(std::vector<int32_t>& out) {
  // Sized first, so that the copy is not moved as it grows.
  size_t size = 0;
  VisitStaveLookup([&](const int32_t*, size_t count) {
    size += count;
    return true;
  });
  out.clear();
  out.reserve(size);
  VisitStaveLookup([&](const int32_t* values, size_t count) {
    out.insert(out.end(), values, values + count);
    return true;
  });
}

// Whether copy is what CopyStaveLookup would write now, read against the table in place.
bool SameStaveLookup(const std::vector<int32_t>& copy) {
  size_t at = 0;
  return VisitStaveLookup([&](const int32_t* values, size_t count) {
           if (copy.size() - at < count || !std::equal(values, values + count, copy.data() + at)) return false;
           at += count;
           return true;
         }) &&
         at == copy.size();
}

// Forgets the flags of the runs near found staves unless the table is the one they were found
// against.
void KeepNearFoundFlags(LineRuns& l) {
  if (l.nearFound.size() == l.centres.size() && SameStaveLookup(l.nearFoundStaves)) return;
  l.nearFound.assign(l.centres.size(), -1);
  l.freeStart.clear();
  l.freeRuns.clear();
  l.freeWorkedOut.clear();
  CopyStaveLookup(l.nearFoundStaves);
}

// One column's line runs while a pass works on it.
struct ColumnRuns {
  int32_t column;
  const int32_t* tops;
  const int32_t* ends;
  const int32_t* centres;
  int32_t count;
  StaveColumnIndex* staves;
  int8_t* nearFound;  // per run: 1 on a found stave's line, 0 not, -1 not yet known
  size_t* staveCursor;  // where the column's last run asked was placed among the staves
  const NextStep* steps;  // the table of next steps the walk reads:
  const StepSpan* stepSpan;  // per run, where its next steps lie in it
  const uint8_t* reach;  // per run, the most runs a chain from it can hold
  bool offStaves;  // the pass has the runs off every found stave:
  const int32_t* freeRuns;  // those of the column
  int32_t freeCount;
};

// With freeWalk the walk reads the steps among the runs off the found staves.
ColumnRuns RunsOfColumn(int32_t column, StaveColumnIndex* staves, ColumnScratch& w, bool freeWalk = false) {
  size_t first = size_t(gLineRuns.start[size_t(column)]);
  const LineRuns& l = gLineRuns;
  int32_t count = gLineRuns.start[size_t(column) + 1] - int32_t(first);
  w.staveCursor = 0;
  return ColumnRuns{column,
                    gLineRuns.tops.data() + first,
                    gLineRuns.ends.data() + first,
                    gLineRuns.centres.data() + first,
                    count,
                    staves,
                    gLineRuns.nearFound.data() + first,
                    &w.staveCursor,
                    freeWalk ? l.freeSteps.room.data() : l.steps.room.data(),
                    (freeWalk ? l.freeSpan.data() : l.stepSpan.data()) + first,
                    (freeWalk ? l.freeReach.data() : l.reach.data()) + first,
                    !gLineRuns.freeStart.empty(),
                    gLineRuns.freeStart.empty() ? nullptr
                                                : gLineRuns.freeRuns.data() + gLineRuns.freeStart[size_t(column)],
                    gLineRuns.freeStart.empty()
                        ? 0
                        : gLineRuns.freeStart[size_t(column) + 1] - gLineRuns.freeStart[size_t(column)]};
}

struct PassState {
  int32_t lines = 0;
};
PassState gPass;

inline bool RunNearFoundStave(const ColumnRuns& c, int32_t run);

// What the chain walk reads of a column, copied out of it: the walk's stores into chosen and
// the leaf's could otherwise be taken to change it, and it would be read again at every step.
struct ChainSteps {
  const NextStep* steps;
  const StepSpan* stepSpan;
  const uint8_t* reach;
};

// Calls fn(lo, hi) for every chain of runs from run `run` that holds `left` more runs, this one
// included (written to chosen[0], chosen[1], ...): at the spacings lo..hi, within the spacings
// given, the chain follows these next lines. A run's steps rise in spacing and cover disjoint
// spacings, so the chains come in rising spacing. Written for each count left, so that the walk's
// levels are not calls of one function, and each level is taken into the one above it.
template <int32_t left, class Fn>
[[gnu::always_inline]] inline void WalkChains(const ChainSteps c, int32_t run, int32_t lo, int32_t hi,
                                              int32_t* chosen, Fn& fn) {
  if (c.reach[run] < left) return;
  chosen[0] = run;
  if constexpr (left == 1) {
    fn(lo, hi);
  } else {
    const NextStep* step = c.steps + c.stepSpan[run].first;
    const NextStep* end = c.steps + c.stepSpan[run].end;
    for (; step < end && step->lo <= hi; ++step) {
      const int32_t a = std::max<int32_t>(lo, step->lo), b = std::min<int32_t>(hi, step->hi);
      if (a <= b) WalkChains<left - 1>(c, step->next, a, b, chosen + 1, fn);
    }
  }
}

// ForEachChain for chains of n runs; the leaf is told n as a type.
template <int32_t n, class Fn>
void ForEachChainOf(const ColumnRuns& column, int32_t from, int32_t to, int32_t* chosen, Fn& fn) {
  auto leaf = [&](int32_t lo, int32_t hi) { fn(std::integral_constant<int32_t, n>{}, lo, hi); };
  const ChainSteps c{column.steps, column.stepSpan, column.reach};
  const int32_t count = column.count;
  if (column.offStaves) {
    const int32_t* const free = column.freeRuns;
    for (int32_t f = 0, freeCount = column.freeCount; f < freeCount; ++f)
      if (c.reach[free[f]] >= n) WalkChains<n>(c, free[f], from, to, chosen, leaf);
    return;
  }
  // Most runs reach fewer than n: their reaches are read eight at a time. A reach is at most 6, so
  // adding 128 - n to each byte sets its top bit exactly when it is n or more, without a carry into
  // the next byte.
  constexpr uint64_t kOnes = 0x0101010101010101ull, kTops = 0x8080808080808080ull;
  int32_t j = 0;
  for (; j + 8 <= count; j += 8) {
    uint64_t word;
    std::memcpy(&word, c.reach + j, sizeof word);
    for (uint64_t starts = (word + kOnes * uint64_t(128 - n)) & kTops; starts != 0; starts &= starts - 1)
      WalkChains<n>(c, j + std::countr_zero(starts) / 8, from, to, chosen, leaf);
  }
  for (; j < count; ++j)
    if (c.reach[j] >= n) WalkChains<n>(c, j, from, to, chosen, leaf);
}

// Calls fn(lines, lo, hi) for the chains of n runs of the column (lines, n as a type; the runs in
// chosen) at the spacings lo..hi (within from..to) that can be regular, in run order of their first
// run and then in rising spacing. Beside found staves only the runs off them can start one.
template <class Fn>
void ForEachChain(const ColumnRuns& c, int32_t n, int32_t from, int32_t to, int32_t* chosen, Fn&& fn) {
  if (from > to) return;
  auto& leaf = fn;
  switch (n) {
    case 1: return ForEachChainOf<1>(c, from, to, chosen, leaf);
    case 2: return ForEachChainOf<2>(c, from, to, chosen, leaf);
    case 3: return ForEachChainOf<3>(c, from, to, chosen, leaf);
    case 4: return ForEachChainOf<4>(c, from, to, chosen, leaf);
    case 5: return ForEachChainOf<5>(c, from, to, chosen, leaf);
    case 6: return ForEachChainOf<6>(c, from, to, chosen, leaf);
  }
  EngineAbort(__FILE__, __LINE__);
}

// Whether the run's centre lies within one interline of the nearest line of the stave found at its
// place; the same for every chain through the run, so asked once per run and pass.
bool LocateNearFoundStave(const ColumnRuns& c, int32_t run);
inline bool RunNearFoundStave(const ColumnRuns& c, int32_t run) {
  int8_t known = c.nearFound[run];
  return known < 0 ? LocateNearFoundStave(c, run) : known != 0;
}
// Whether a run's centre lies within one interline (rounded to px) of a line row.
// The reach of CentreNearLine for a stave of the given interline: one interline rounded to px.
int64_t NearLineReach(int32_t interline) { return int64_t(RoundDiv(interline, 1024)) * 1024; }
bool CentreWithinReach(int32_t top, int32_t end, int32_t row, int64_t reach) {
  int64_t centre = (int64_t(top) + end) * 512;
  return row >= 0 && std::llabs(centre - row) <= reach;
}
bool CentreNearLine(int32_t top, int32_t end, int32_t row, int32_t interline) {
  return CentreWithinReach(top, end, row, NearLineReach(interline));
}
bool LocateNearFoundStave(const ColumnRuns& c, int32_t run) {
  c.staves->Build(c.column);
  int32_t top = c.tops[run], end = c.ends[run];
  PackedPoint at = c.staves->LocateNear(top, end, 0, c.staveCursor);
  // The line's row as the index read it at the column clamped into the stave: at its left column
  // where the stave has no columns.
  const int32_t row = int32_t(c.staves->LineRow(at));
  bool near = CentreNearLine(top, end, row, StaveTable.records[PointHigh(at)].interline);
  c.nearFound[run] = near ? 1 : 0;
  return near;
}

// The stepping placement of the runs of a column among the found staves, as steps of positions
// (the stepping placer's, RisingStavePlacer, for a centre).
// A run's position (its centre times 512) is placed on the first step whose upper
// bound it does not pass, and lies near the step's line when that line's row is not negative and
// lies within the reach of the line's stave. Per stave, at the column clamped into it: up to half
// an interline above its first line (its reach's top) a step of the first stave's first line
// (above the first reach) or last line (between reaches); then each line's step up to half an
// interline under it, the last line's up to its reach's bottom (its row plus half an interline,
// less one, at least the reach's top); below the last reach the first stave's last line. A column
// is stepped so only where the reaches rise apart and every stave's rows rise.

// What the steps read of a stave.
struct NearStave {
  const int32_t* const* lineRows;
  int32_t lineCount, left, right, half;
  int64_t reach;
};

// The steps of every column at once, worked out stave by stave across the columns in 32 bits
// (for staves within the page whose rows, interlines and reaches lie far from its limits, and a
// table of modest size): step s of column x holds the positions up to upper[s * width + x], of
// the line whose rows line[s].rows holds per column, of a stave whose reach is line[s].reach (the
// two side by side, as a run's step is read for both). A negative row, which no run lies near, is
// held as the least int32, more than any reach from every position. stepped[x] is 0 where the
// staves cannot be stepped through at column x.
struct NearTable {
  size_t width = 0;
  UnsetArray<int32_t> upper, rows;
  struct StepLine {
    const int32_t* rows;
    int64_t reach;
  };
  std::vector<StepLine> line;
  UnsetArray<uint8_t> stepped;
};

constexpr int32_t kNearLimit = 1 << 28;
constexpr size_t kMostNearEntries = size_t(1) << 22;

// a + b, wrapping: the table is only kept when no sum it holds can wrap.
int32_t WrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

// Calls f(x, a, b) for every column x, with the rows a and b of two lines at the column clamped
// into [left, right) (0 <= left < right <= width).
template <class F>
void ForClampedColumns(const int32_t* a, const int32_t* b, int32_t left, int32_t right, size_t width, F f) {
  const size_t l = size_t(left), r = size_t(right);
  for (size_t x = 0; x < l; ++x) f(x, a[l], b[l]);
  for (size_t x = l; x < r; ++x) f(x, a[x], b[x]);
  for (size_t x = r; x < width; ++x) f(x, a[r - 1], b[r - 1]);
}

// The table for the staves (see the stepping placement above for the steps); false when it is not made.
bool MakeNearTable(const std::vector<NearStave>& staves, NearTable& t) {
  const size_t w = size_t(std::max(0, PageBitmapWidth));
  size_t steps = 1, lines = 0;
  for (const NearStave& s : staves) {
    if (s.left < 0 || s.left >= s.right || size_t(s.right) > w || s.half < 0 || s.half > kNearLimit ||
        s.reach > kNearLimit)
      return false;
    steps += size_t(s.lineCount) + 1, lines += size_t(s.lineCount);
  }
  if (w == 0 || steps * w > kMostNearEntries) return false;
  t.width = w;
  t.upper.Make(steps * w);
  t.rows.Make(lines * w);
  t.line.assign(steps, NearTable::StepLine{nullptr, 0});
  t.stepped.Make(w);
  uint8_t* stepped = t.stepped.data();
  for (size_t x = 0; x < w; ++x) stepped[x] = 1;
  UnsetArray<int32_t> belowRoom;
  belowRoom.Make(w);
  int32_t* below = belowRoom.data();  // the last stave's reach bottom per column
  // Whether a row lies outside +-2^29, past which the 32-bit bounds could overflow.
  uint32_t far = 0;
  const int64_t outsideReach = staves[0].reach;
  const int32_t* outsideRows = nullptr;  // the first stave's last line
  const int32_t* aboveBefore = nullptr;  // the stave before's reach top per column
  size_t step = 0;
  int32_t* rows = t.rows.data();
  for (size_t i = 0; i < staves.size(); ++i) {
    const NearStave& s = staves[i];
    const int32_t n = s.lineCount, half = s.half;
    const int32_t* const* line = s.lineRows;
    // Up to the reach's top: the first stave's first line above the first reach, its last line
    // between reaches.
    int32_t* above = t.upper.data() + step * w;
    int32_t* first = rows;
    ForClampedColumns(line[0], line[0], s.left, s.right, w, [&](size_t x, int32_t r, int32_t) {
      first[x] = r >= 0 ? r : INT32_MIN;
      above[x] = WrapAdd(r, -half);
      far |= uint32_t(uint32_t(r) + (1u << 29) > (1u << 30));
    });
    t.line[step] = {i == 0 ? first : outsideRows, outsideReach}, ++step;
    if (i > 0)
      for (size_t x = 0; x < w; ++x) stepped[x] &= uint8_t((aboveBefore[x] < above[x]) & (below[x] <= above[x]));
    // Each line's step up to half an interline under it, the rows rising.
    for (int32_t k = 1; k < n; ++k) {
      const int32_t* previous = rows;
      rows += w;
      int32_t* current = rows;
      int32_t* upper = t.upper.data() + step * w;
      ForClampedColumns(line[k], line[k - 1], s.left, s.right, w, [&](size_t x, int32_t r, int32_t p) {
        current[x] = r >= 0 ? r : INT32_MIN;
        upper[x] = WrapAdd(p, half);
        stepped[x] &= uint8_t(r > p);
        far |= uint32_t(uint32_t(r) + (1u << 29) > (1u << 30));
      });
      t.line[step] = {previous, s.reach}, ++step;
    }
    // The last line's up to the reach's bottom (less one, at least the reach's top).
    int32_t* upper = t.upper.data() + step * w;
    ForClampedColumns(line[n - 1], line[0], s.left, s.right, w, [&](size_t x, int32_t r, int32_t r0) {
      below[x] = WrapAdd(r, half);
      upper[x] = std::max(WrapAdd(r, half - 1), WrapAdd(r0, -half));
    });
    t.line[step] = {rows, s.reach}, ++step;
    if (i == 0) outsideRows = rows;
    aboveBefore = above;
    rows += w;
  }
  // Below the last reach the first stave's last line.
  int32_t* upper = t.upper.data() + step * w;
  for (size_t x = 0; x < w; ++x) upper[x] = INT32_MAX;
  t.line[step] = {outsideRows, outsideReach};
  return far == 0;
}

// Places the runs of column x (centres rising) on the table's steps, as ListRunsOffStaves does,
// and writes those off the staves to out (room for all); returns how many. The column and the
// table are read through locals, as the flags' stores could otherwise be taken to change them.
int32_t PlaceOnNearTable(const NearTable& t, size_t x, const ColumnRuns& c, int32_t* out) {
  const int32_t* const centres = c.centres;
  int8_t* const near = c.nearFound;
  const int32_t count = c.count;
  const size_t stride = t.width;
  const int32_t* upper = t.upper.data() + x;
  const NearTable::StepLine* line = t.line.data();
  int32_t made = 0;
  for (int32_t j = 0; j < count; ++j) {
    int8_t known = near[j];
    if (known < 0) {
      const int64_t position = int64_t(centres[j]) * 512;
      while (*upper < position) upper += stride, ++line;
      known = int8_t(std::llabs(position - line->rows[x]) <= line->reach);
      near[j] = known;
    }
    out[made] = j;  // kept when off the staves
    made += known == 0;
  }
  return made;
}

// The runs of every column that lie off the found staves, for the passes beside them. A column's
// runs come down the page, so where the staves' reaches rise apart they are placed by stepping:
// for rising centres, from step to step of the table, else by the stepping placer.
void ListRunsOffStaves(LineRuns& l, StaveColumnIndex* staves, ColumnScratch& w) {
  if (!l.freeStart.empty()) return;
  std::vector<int32_t> start(size_t(PageBitmapWidth) + 1, 0), runs;
  runs.reserve(l.centres.size());
  const int32_t count = std::clamp(StaveTable.count, 0, kStaveTableSlots);
  std::vector<int64_t> reach(static_cast<size_t>(count));
  bool usable = count > 0;
  for (int32_t i = 0; i < count; ++i) {
    reach[size_t(i)] = NearLineReach(StaveTable.records[i].interline);
    usable = usable && StaveTable.records[i].interline >= 0;
  }
  // The staves the stepping placer reads, for rising centres; it steps through them only with no
  // negative interline (and takes none without line rows).
  std::vector<NearStave> near;
  if (usable && l.rising)
    for (int32_t i = 0; i < count; ++i) {
      const StaveRecord& s = StaveTable.records[i];
      bool rows = s.lineCount >= 1 && s.lineCount <= kMaxStaveLines;
      for (int32_t k = 0; k < s.lineCount && rows; ++k) rows = s.lineRows[k] != nullptr;
      if (!rows) {
        near.clear();
        break;
      }
      near.push_back(NearStave{s.lineRows, s.lineCount, s.left, s.right, s.interline / 2, reach[size_t(i)]});
    }
  NearTable table;
  const bool tabled = !near.empty() && MakeNearTable(near, table);
  std::unique_ptr<RisingStavePlacer> rising = tabled ? nullptr : std::make_unique<RisingStavePlacer>();
  for (int32_t x = 0; x < PageBitmapWidth; ++x) {
    ColumnRuns c = RunsOfColumn(x, staves, w);
    if (c.count > 0 && tabled && table.stepped[size_t(x)]) {
      const size_t from = runs.size();
      runs.resize(from + size_t(c.count));
      runs.resize(from + size_t(PlaceOnNearTable(table, size_t(x), c, runs.data() + from)));
    } else if (c.count > 0 && rising && rising->Start(x)) {
      for (int32_t j = 0; j < c.count; ++j) {
        if (c.nearFound[j] < 0) {
          const PackedPoint at = rising->Place(c.tops[j], c.ends[j], 0);
          const int64_t row = rising->LineRow(at);
          c.nearFound[j] = CentreWithinReach(c.tops[j], c.ends[j], int32_t(row), reach[size_t(PointHigh(at))]);
        }
        if (!c.nearFound[j]) runs.push_back(j);
      }
    } else {
      for (int32_t j = 0; j < c.count; ++j)
        if (!RunNearFoundStave(c, j)) runs.push_back(j);
    }
    start[size_t(x) + 1] = int32_t(runs.size());
  }
  l.freeStart.swap(start);
  l.freeRuns.swap(runs);
}

bool ChainNearFoundStave(const ColumnRuns& c, const int32_t* chosen, int32_t n) {
  if (StaveTable.count == 0) return false;
  for (int32_t i = 0; i < n; ++i)
    if (RunNearFoundStave(c, chosen[i])) return true;
  return false;
}

// The residual of the least-squares line through a chain's doubled centres, divided by n: the
// chain is straight enough at spacing s when it lies below FitLimit(s). Written for each line
// count, so that the sums are unrolled; they add up in the same order. Taken into the walk's
// leaf, where it is asked once for nearly every chain.
template <int32_t n>
[[gnu::always_inline]] inline double FitResidualOf(const ColumnRuns& c, const int32_t* chosen) {
  double sy = 0;
  double y[6];
  for (int32_t i = 0; i < n; ++i) {
    y[i] = double(c.centres[chosen[i]]);  // top + end, exact as a double
    sy += y[i];
  }
  double sxx = 0, sxd = 0, sdd = 0;
  for (int32_t i = 0; i < n; ++i) {
    double x = 2 * i + 1 - n, d = n * y[i] - sy;
    sxx += x * x;
    sxd += x * d;
    sdd += d * d;
  }
  return (sdd - (sxx > 0 ? sxd * sxd / sxx : 0)) / (double(n) * n * n);
}

// (0.0707 x 2s)^2 per spacing s, rising with s: a chain straight enough at one spacing is so at
// every wider one.
struct FitLimits {
  double of[kMaxSpacing + 1];
  FitLimits() {
    for (int32_t s = 0; s <= kMaxSpacing; ++s) {
      double limit = 0.0707 * 2 * s;
      of[s] = limit * limit;
    }
  }
};
const FitLimits kFitLimits;

// Whether a chain of 2 or more lines may be regular at all: one of 2 to 4 lines is not when a run
// of it lies on a found stave; the spacing bound and the fit test come on top.
bool ChainOffFoundStaves(const ColumnRuns& c, const int32_t* chosen, int32_t n) {
  return n > 4 || !ChainNearFoundStave(c, chosen, n);
}

// The widest spacing a chain of n lines may have: 49 px for 5 lines, 69 px for the others, and for
// 2 to 4 lines at most half of twice the provisional interline (2s <= that, rounded).
int32_t WidestSpacing(int32_t n) {
  int32_t widest = n == 5 ? 49 : kMaxSpacing;
  if (n <= 4) widest = std::min(widest, ((4 * StaveFinder.provisionalInterline + 512) / 1024) / 2);
  return widest;
}

// The lines' marks are gathered without a branch per line: most slices mark none.
bool HasMissing(const StaveSlice& s) {
  uint8_t any = 0;
  for (int32_t k = 0; k < s.lineCount && k < 6; ++k) any |= s.lines[k].missing;
  return any != 0;
}

// Sorts a column's slices by column, then first line's top and end, then last line's top and end,
// keeping the order of equals: their keys are sorted with the slice's place as the last key, in
// place, and the slices then gathered in that order (no merge buffer for every column). The six
// keys are packed two to a word, each biased so that the words compare as the signed keys do.
struct SliceKey {
  uint64_t k[3];
  bool operator<(const SliceKey& o) const {
    return k[0] != o.k[0] ? k[0] < o.k[0] : k[1] != o.k[1] ? k[1] < o.k[1] : k[2] < o.k[2];
  }
  int32_t Place() const { return int32_t(uint32_t(k[2])); }
};
inline uint64_t KeyPair(int32_t high, int32_t low) {
  return uint64_t(uint32_t(high) ^ 0x80000000u) << 32 | (uint32_t(low) ^ 0x80000000u);
}
// Whether slice a sorts before slice b or with it (their places aside).
bool NotAfter(const StaveSlice& a, const StaveSlice& b) {
  if (a.column != b.column) return a.column < b.column;
  const SliceLine& af = a.lines[0];
  const SliceLine& bf = b.lines[0];
  if (af.top != bf.top) return af.top < bf.top;
  if (af.end != bf.end) return af.end < bf.end;
  const SliceLine& al = a.lines[a.lineCount - 1];
  const SliceLine& bl = b.lines[b.lineCount - 1];
  return al.top != bl.top ? al.top < bl.top : al.end <= bl.end;
}
// The column's slices are those of v from base on (the last of the page's list). They mostly come
// in order already, which is seen from the slices themselves.
void SortSlices(std::vector<StaveSlice>& v, size_t base, std::vector<SliceKey>& keys, std::vector<StaveSlice>& sorted) {
  const size_t count = v.size() - base;
  bool inOrder = true;
  for (size_t i = base + 1; i < v.size() && inOrder; ++i) inOrder = NotAfter(v[i - 1], v[i]);
  if (inOrder) return;
  keys.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const StaveSlice& a = v[base + i];
    const int32_t l = a.lineCount - 1;
    keys[i] = SliceKey{{KeyPair(a.column, a.lines[0].top), KeyPair(a.lines[0].end, a.lines[l].top),
                        uint64_t(uint32_t(a.lines[l].end) ^ 0x80000000u) << 32 | uint32_t(i)}};
  }
  std::sort(keys.begin(), keys.end());
  sorted.resize(count);
  for (size_t i = 0; i < count; ++i) sorted[i] = v[base + size_t(keys[i].Place())];
  std::copy(sorted.begin(), sorted.end(), v.begin() + ptrdiff_t(base));
}

// What the duplicate test reads of a slice, worked out once per slice: each slice of a column is
// compared with every slice up to 70 rows above it, in every round.
struct SliceSummary {
  int32_t firstTop, firstEnd, lastTop, lastEnd;
  double spacing;
  bool missing;
};

bool SimilarSlices(const SliceSummary& p, const SliceSummary& i) {
  int32_t w = RoundD(2 * std::max(p.spacing, i.spacing));
  return std::abs(p.firstTop - i.firstTop) + std::abs(p.firstEnd - i.firstEnd) <= w &&
         std::abs(p.lastTop - i.lastTop) + std::abs(p.lastEnd - i.lastEnd) <= w;
}

// SliceSpacing, written here so that the summaries of every slice work it out without a call.
inline double SpacingOf(const StaveSlice& s) {
  if (s.lineCount == 1) return 20;
  const SliceLine& f = s.lines[0];
  const SliceLine& l = s.lines[s.lineCount - 1];
  return double(l.top + l.end - f.top - f.end) / (2.0 * (s.lineCount - 1));
}

// The duplicates among the slices of v from base on (one column's, the last of the list) removed.
// summaries holds those of the slices before base, and is left with those of all the slices kept.
void RemoveDuplicateSlices(std::vector<StaveSlice>& v, size_t base, std::vector<SliceSummary>& summaries) {
  StaveSlice* const w = v.data() + base;
  size_t count = v.size() - base;
  // The summaries are added as they are made, not cleared first.
  summaries.resize(base);
  for (size_t i = 0; i < count; ++i) {
    const StaveSlice& a = w[i];
    const int32_t n = a.lineCount - 1;
    summaries.push_back(SliceSummary{a.lines[0].top, a.lines[0].end, a.lines[n].top, a.lines[n].end, SpacingOf(a),
                                     HasMissing(a)});
  }
  SliceSummary* const summary = summaries.data() + base;
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < count; ++i) {
      if (w[i].removed) continue;
      for (size_t q = i; q-- > 0;) {
        StaveSlice& p = w[q];
        if (!p.removed && SimilarSlices(summary[q], summary[i])) {
          if (summary[q].missing) p.removed = 1;
          else if (summary[i].missing) w[i].removed = 1;
          else p.removed = 1;
          changed = true;
          break;
        }
        if (summary[q].firstTop < summary[i].firstTop - 70) break;
      }
    }
    if (!changed) break;  // none removed in this round: nothing to compact
    // The removed slices compacted away, their summaries with them.
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i)
      if (!w[i].removed) {
        if (kept != i) w[kept] = w[i], summary[kept] = summary[i];
        ++kept;
      }
    count = kept;
  }
  v.resize(base + count);
  summaries.resize(base + count);
}

// The cost of joining a chain of slices that ends with p to one that starts with q, with their
// summaries.
int32_t SliceCost(const StaveSlice& p, const StaveSlice& q, const SliceSummary& ps, const SliceSummary& qs) {
  if (q.column != p.column + 1 || q.lineCount != p.lineCount) return kMergeNever;
  double sp = ps.spacing, sq = qs.spacing;
  if (sp > 1.1 * sq || sq > 1.1 * sp) return kMergeNever;
  int64_t k = RoundD(32768 / (sp + sq));
  int64_t worst = 0;
  for (int32_t i = 0; i < p.lineCount; ++i)
    worst = std::max<int64_t>(worst, k * (std::abs(p.lines[i].top - q.lines[i].top) +
                                          std::abs(p.lines[i].end - q.lines[i].end)));
  if (ps.missing || qs.missing) worst = std::max<int64_t>(worst, 2048);
  return int32_t(std::min<int64_t>(worst, kMergeNever - 1));
}

// The slices chained along the stave: next[i] becomes the slice that follows slice i (-1 at a
// chain's end); start gives each column's first slice, the slices of a column from the top. A
// slice links to at most one slice of the next column whose first line starts at most 8 rows from
// its own, and is linked from at most one; links are made while they cost less than a fifth of an
// interline (3276), cheapest first, and among equal costs the upper slice of the left column first,
// then the upper one of the right. summary holds the slices' summaries.
void LinkSlices(const std::vector<StaveSlice>& slices, const std::vector<SliceSummary>& summary,
                const std::vector<int32_t>& start, std::vector<int32_t>& next) {
  constexpr int32_t kStop = 3276, kRows = 8;
  const StaveSlice* const all = slices.data();  // read through a local, the list found once
  next.assign(slices.size(), -1);
  std::vector<uint8_t> reached(slices.size(), 0);
  struct Link {
    int32_t cost, a, b;
    bool operator<(const Link& o) const { return cost != o.cost ? cost < o.cost : a != o.a ? a < o.a : b < o.b; }
  };
  std::vector<Link> links;
  for (size_t x = 0; x + 2 < start.size(); ++x) {
    const int32_t from = start[x], middle = start[x + 1], to = start[x + 2];
    if (from == middle || middle == to) continue;
    links.clear();
    // Whether no two links share a slice: then every link is made, in whatever order, and they
    // need no sorting. The right slices met are marked 2 in reached meanwhile (none of this
    // column pair is reached before its links are made); the left ones come in rising order.
    bool apart = true;
    int32_t low = middle;
    for (int32_t a = from; a < middle; ++a) {  // both columns' first tops rise
      const int32_t top = all[size_t(a)].lines[0].top;
      while (low < to && all[size_t(low)].lines[0].top < top - kRows) ++low;
      for (int32_t b = low; b < to && all[size_t(b)].lines[0].top <= top + kRows; ++b) {
        const int32_t cost = SliceCost(all[size_t(a)], all[size_t(b)], summary[size_t(a)], summary[size_t(b)]);
        if (cost >= kStop) continue;
        apart = apart && reached[size_t(b)] == 0 && (links.empty() || links.back().a != a);
        reached[size_t(b)] = 2;
        links.push_back(Link{cost, a, b});
      }
    }
    if (apart) {
      for (const Link& l : links) next[size_t(l.a)] = l.b, reached[size_t(l.b)] = 1;
      continue;
    }
    for (const Link& l : links) reached[size_t(l.b)] = 0;
    std::sort(links.begin(), links.end());
    for (const Link& l : links)
      if (next[size_t(l.a)] < 0 && !reached[size_t(l.b)]) next[size_t(l.a)] = l.b, reached[size_t(l.b)] = 1;
  }
}

// ---- Fragments ----

// A fragment as the merger holds it, with its place among the fragments (that of its group record
// too), which indexes what the join keeps per group and per pair.
struct FragmentItem {
  StaveFragment fragment;
  int32_t index;
};
const FragmentItem& ItemOf(const MergerGroup* g) { return *static_cast<const FragmentItem*>(g->item); }
const StaveFragment& FragOf(const MergerGroup* g) { return ItemOf(g).fragment; }

// What the join of fragments reads of a group again and again, worked out once after each join
// (a join changes only the group it joins into): the last slice (of its fragment reaching
// furthest right, the first of equals in chain order), the mean spacing of its first and that last
// slice, and its last member in chain order.
struct GroupSummary {
  const StaveSlice* lastSlice = nullptr;  // null until worked out
  double spacing = 0;
  const MergerGroup* lastMember = nullptr;
};
std::vector<GroupSummary> gGroupSummaries;
const GroupSummary& SummaryOf(const MergerGroup* g) {
  GroupSummary& s = gGroupSummaries[size_t(ItemOf(g).index)];
  if (!s.lastSlice) {
    const StaveSlice* last = &FragOf(g).last;
    const MergerGroup* member = g;
    for (const MergerGroup* m = g; m; m = m->next) {
      if (FragOf(m).last.column > last->column) last = &FragOf(m).last;
      member = m;
    }
    s.lastSlice = last;
    s.spacing = (SliceSpacing(FragOf(g).first) + SliceSpacing(*last)) / 2;
    s.lastMember = member;
  }
  return s;
}
void ForgetSummary(MergerGroup* a, MergerGroup*) { gGroupSummaries[size_t(ItemOf(a).index)] = GroupSummary{}; }
const StaveSlice& GroupLastSlice(const MergerGroup* g) { return *SummaryOf(g).lastSlice; }
double GroupSpacing(const MergerGroup* g) { return SummaryOf(g).spacing; }

int32_t gFragmentReach = 8;
PackedPoint FragPoint(MergerGroup* g) { return PackPoint(FragOf(g).first.lines[0].top, FragOf(g).first.column); }
Box FragBox(MergerGroup* g) {
  const StaveSlice& f = FragOf(g).first;
  const StaveSlice& l = GroupLastSlice(g);
  const double sp = GroupSpacing(g);  // the mean spacing of f and l
  int32_t right = std::min(PageBitmapWidth, l.column + RoundD(gFragmentReach * sp));
  int32_t top = std::min(f.lines[0].top, l.lines[0].top) - RoundD(2 * sp);
  int32_t bottom = std::max(f.lines[0].top, l.lines[0].top) + RoundD(2 * sp);
  return Box{PackPoint(top, f.column), PackPoint(bottom + 1, right + 1)};
}
int32_t FragOrder(void* a, void* b) {
  return static_cast<StaveFragment*>(a)->first.column - static_cast<StaveFragment*>(b)->first.column;
}

int32_t gGapScale = 0;
// The merger asks for the same neighbouring fragments again and again as their groups grow; within
// one join of fragments (one scale, fixed fragments) each pair's gap cost, and the least it can
// cost, is worked out once. The pairs asked for are few for each left fragment: they are kept in a
// list per left fragment through one node table, which needs no clearing beyond the list heads.
class PairCostTable {
 public:
  static constexpr int32_t kUnknown = -1;  // gap costs are never negative
  struct Costs {
    int32_t least = kUnknown;
    int32_t cost = kUnknown;
    int32_t lines = kUnknown;  // the line cost, kept while the cost is unknown
  };
  void Reset(size_t fragments) {
    first_.assign(fragments, -1);
    nodes_.clear();
  }
  void Release() { *this = PairCostTable{}; }
  // What is kept for the pair, made empty when it was never asked for. It holds until the next call.
  Costs& At(int32_t left, int32_t right) {
    int32_t& head = first_[size_t(left)];
    for (int32_t k = head; k >= 0; k = nodes_[size_t(k)].next)
      if (nodes_[size_t(k)].right == right) return nodes_[size_t(k)].costs;
    QZ_CHECK(nodes_.size() < size_t(INT32_MAX));
    nodes_.push_back(Node{right, head, Costs{}});
    head = int32_t(nodes_.size() - 1);
    return nodes_.back().costs;
  }

 private:
  struct Node {
    int32_t right;
    int32_t next;
    Costs costs;
  };
  std::vector<int32_t> first_;
  std::vector<Node> nodes_;
};
PairCostTable gPairCosts;
int64_t GapLineCost(const StaveSlice& p, const StaveSlice& q, int32_t k);
int32_t GapCostAtLeastWithLines(const StaveSlice& p, const StaveSlice& q, int64_t worst, int32_t k);
int32_t GapCostWithLines(const StaveSlice& p, const StaveSlice& q, int64_t worst, int32_t k);
PairCostTable::Costs& PairCostsOf(const MergerGroup* p, const MergerGroup* q) {
  return gPairCosts.At(ItemOf(p).index, ItemOf(q).index);
}
int32_t KnownGapCost(PairCostTable::Costs& kept, const MergerGroup* p, const MergerGroup* q) {
  if (kept.cost == PairCostTable::kUnknown) {
    const StaveSlice& left = FragOf(p).last;
    const StaveSlice& right = FragOf(q).first;
    const int64_t lines = kept.lines == PairCostTable::kUnknown ? GapLineCost(left, right, gGapScale) : kept.lines;
    kept.cost = GapCostWithLines(left, right, lines, gGapScale);
  }
  return kept.cost;
}
// The least the pair can cost, its line cost kept for its cost. Where the lines alone decide,
// the cost is that least.
int32_t KnownLeastGapCost(PairCostTable::Costs& kept, const MergerGroup* p, const MergerGroup* q) {
  if (kept.least == PairCostTable::kUnknown) {
    const StaveSlice& left = FragOf(p).last;
    const StaveSlice& right = FragOf(q).first;
    const int64_t lines = GapLineCost(left, right, gGapScale);
    kept.least = GapCostAtLeastWithLines(left, right, lines, gGapScale);
    if (lines > 16384) kept.cost = kept.least;
    else kept.lines = int32_t(lines);
  }
  return kept.least;
}
int32_t CachedGapCost(const MergerGroup* p, const MergerGroup* q) { return KnownGapCost(PairCostsOf(p, q), p, q); }
// A floor of the least cost of a pair from the columns between them alone: lines too far apart
// cost more than 16384, and otherwise no column of the gap costs less than the least penalty.
int32_t GapCostFloor(const StaveFragment& left, const StaveFragment& right, int32_t k) {
  const int32_t gap = right.first.column - left.last.column;
  if (gap <= 0) return 16385;
  const double xcost = double(6 * int64_t(k) / 4) * double(15 * int64_t(gap)) / 1024.0;
  return xcost >= 16385 ? 16385 : int32_t(xcost);
}
// The first column from which a fragment's floor against the group's last member (in chain order)
// is at least bound: a group there costs the group at least that, as its merged list is the
// group's then the other's. Above 16384 no floor reaches the bound. The floor is the whole part of
// m 15 gap / 1024, m = 6 k / 4, worked out exactly in double (the product stays below 2^53), so
// it reaches the bound from the least gap with m 15 gap >= 1024 bound on.
int32_t FragReach(MergerGroup* g, int32_t bound) {
  const int64_t m = 6 * int64_t(gGapScale) / 4;
  if (bound > 16385 || m <= 0) return INT32_MAX;
  const int64_t step = 15 * m;
  const int64_t gap = std::max<int64_t>(1, (1024 * int64_t(std::max(bound, 0)) + step - 1) / step);
  const StaveFragment& last = FragOf(SummaryOf(g).lastMember);
  return int32_t(std::min<int64_t>(INT32_MAX, std::max<int64_t>(last.last.column + gap, last.first.column)));
}
// The pair's cost when the search has a partner as cheap as the pair's floor (the bound, which the
// search passes over), else when it is known, else when the search has a partner as cheap as the
// least the pair can cost, that least, else the cost.
int32_t BoundedGapCost(const MergerGroup* p, const MergerGroup* q) {
  const int32_t bound = MergerSearchBound();
  if (GapCostFloor(FragOf(p), FragOf(q), gGapScale) >= bound) return bound;
  PairCostTable::Costs& kept = PairCostsOf(p, q);
  if (kept.cost != PairCostTable::kUnknown) return kept.cost;
  const int32_t least = KnownLeastGapCost(kept, p, q);
  return least >= bound ? least : KnownGapCost(kept, p, q);
}
int32_t FragCost(MergerGroup* a, MergerGroup* b) {
  if (FragOf(a).first.column >= FragOf(b).first.column) return kMergeNever;
  double sa = GroupSpacing(a), sb = GroupSpacing(b);
  if (sa > 1.1 * sb || sb > 1.1 * sa) return kMergeNever;
  // Both chains are in column order. When all of a's fragments start at or before b's first, the
  // merged list is a's then b's, and its one pair of different groups is a's last and b's first:
  // a search that already has a partner as cheap as that pair can cost at least skips its gap.
  const MergerGroup* aLast = SummaryOf(a).lastMember;
  if (FragOf(aLast).first.column <= FragOf(b).first.column) return BoundedGapCost(aLast, b);
  // Otherwise walk them as one merged list.
  const MergerGroup* x = a;
  const MergerGroup* y = b;
  const MergerGroup* previous = nullptr;
  bool previousFromA = false;
  int32_t worst = 0;
  while (x || y) {
    bool fromA = y == nullptr || (x != nullptr && FragOf(x).first.column <= FragOf(y).first.column);
    const MergerGroup* current = fromA ? x : y;
    if (previous && previousFromA != fromA)
      worst = std::max(worst, CachedGapCost(previous, current));
    previous = current;
    previousFromA = fromA;
    if (fromA) x = x->next; else y = y->next;
  }
  return worst;
}

bool LongFullCandidate(MergerGroup* g) {
  const StaveSlice& f = FragOf(g).first;
  const StaveSlice& l = GroupLastSlice(g);
  const double sp = GroupSpacing(g);  // the mean spacing of f and l
  int32_t slices = 0;
  for (MergerGroup* m = g; m; m = m->next) slices += FragOf(m).slices - FragOf(m).missingSlices;
  return l.column - f.column >= RoundD(32 * sp) && slices >= RoundD(8 * sp);
}

const int32_t kGapPenalty[6][7] = {
    {15, 200, 0, 0, 0, 0, 0},     {15, 58, 225, 0, 0, 0, 0},     {15, 38, 99, 250, 0, 0, 0},
    {15, 31, 64, 133, 275, 0, 0}, {15, 27, 50, 91, 165, 300, 0}, {15, 25, 42, 70, 117, 195, 325}};


// The summed gap penalty of the columns b <= x < c for lines running straight from the rows from
// to the rows to, every line's three rows on the page. Line i's row at column x is
// from + (2 (to - from)(x - b) + (c - b)) / (2 (c - b)), truncated, for a rising line, and
// from - max(0, that quotient - 1) for a falling one: constant over stretches of columns, so each
// stretch reads its three rows a word at a time. Per word the columns' counts of lines that show no
// black pixel are kept as three bit planes, and each count's columns are counted by popcount.
int64_t GapPenaltyInside(const int32_t* from, const int32_t* to, int32_t n, int32_t b, int32_t c) {
  thread_local std::vector<uint32_t> planes;
  const int32_t firstWord = b >> 5, words = ((c - 1) >> 5) - firstWord + 1;
  planes.assign(size_t(3 * words), 0);
  uint32_t* ones = planes.data();
  uint32_t* twos = ones + words;
  uint32_t* fours = twos + words;
  const size_t stride = size_t(PageBitmapRowWords);
  // Counts a line in the columns [x, end) where its three rows from row show no black pixel.
  const auto count = [&](int32_t row, int32_t x, int32_t end) {
    const uint32_t* line = PageBitmapPixels + size_t(row) * stride;
    while (x < end) {
      const int32_t w = x >> 5;
      const int32_t stop = std::min(end, (w + 1) << 5);
      const uint32_t span = uint32_t(((uint64_t(1) << (stop - x)) - 1) << (x & 31));
      const uint32_t missing = ~(line[w] | line[w + stride] | line[w + 2 * stride]) & span;
      x = stop;
      if (!missing) continue;  // the usual case: the line shows all the way
      const int32_t k = w - firstWord;
      const uint32_t carry = ones[k] & missing;
      ones[k] ^= missing;
      const uint32_t carry2 = twos[k] & carry;
      twos[k] ^= carry;
      fours[k] |= carry2;
    }
  };
  const int64_t h = c - b, denominator = 2 * h, length = c - b;
  for (int32_t i = 0; i < n; ++i) {
    if (to[i] == from[i]) {  // a level line keeps its row all the way
      count(from[i], b, c);
      continue;
    }
    const int64_t a = 2 * std::llabs(int64_t(to[i]) - from[i]);
    const bool falling = to[i] < from[i];
    for (int64_t t = 0; t < length;) {
      const int64_t q = (a * t + h) / denominator;
      const int64_t next = std::min(length, ((q + 1) * denominator - h + a - 1) / a);
      count(from[i] + int32_t(falling ? -std::max<int64_t>(0, q - 1) : q), b + int32_t(t), b + int32_t(next));
      t = next;
    }
  }
  const int32_t* table = kGapPenalty[n - 1];
  int64_t penalty = 0;
  for (int32_t k = 0; k < words; ++k) {
    const int32_t lo = std::max(b, (firstWord + k) << 5), hi = std::min(c, (firstWord + k + 1) << 5);
    // The counts are set only inside the gap: where they are all 0, every column shows every line.
    if (!(ones[k] | twos[k] | fours[k])) {
      penalty += int64_t(table[0]) * (hi - lo);
      continue;
    }
    const uint32_t range = uint32_t(((uint64_t(1) << (hi - lo)) - 1) << (lo & 31));
    for (int32_t m = 0; m <= n; ++m) {
      const uint32_t equal = (m & 1 ? ones[k] : ~ones[k]) & (m & 2 ? twos[k] : ~twos[k]) &
                             (m & 4 ? fours[k] : ~fours[k]) & range;
      penalty += int64_t(table[m]) * CountBits(equal);
    }
  }
  return penalty;
}
}  // namespace

void ResetStaveFinder() {
  StaveFinder = StaveFinderState{};
  gLineRuns = LineRuns{};
}

double SliceSpacing(const StaveSlice& s) { return SpacingOf(s); }

int32_t GapPenaltyAtRows(const int32_t* firstRows, int32_t lineCount, int32_t column) {
  if (lineCount < 1 || lineCount > 6) EngineAbort(__FILE__, __LINE__);
  int32_t missing = 0;
  if (PageBitmapPixels && column >= 0 && column < PageBitmapWidth) {
    // The three rows from each line's first row, rows off the page white.
    const uint32_t* word = PageBitmapPixels + (column >> 5);
    const uint32_t bit = 1u << (column & 31);
    const size_t stride = size_t(PageBitmapRowWords);
    for (int32_t k = 0; k < lineCount; ++k) {
      int32_t r = firstRows[k];
      uint32_t seen;
      if (r >= 0 && r + 3 <= PageBitmapHeight) {
        const uint32_t* w = word + size_t(r) * stride;
        seen = w[0] | w[stride] | w[2 * stride];
      } else {
        seen = 0;
        for (int32_t q = std::max(0, r); q < std::min(PageBitmapHeight, r + 3); ++q) seen |= word[size_t(q) * stride];
      }
      if (!(seen & bit)) ++missing;
    }
  } else {
    missing = lineCount;
  }
  return kGapPenalty[lineCount - 1][missing];
}

int32_t GapColumnPenalty(const int32_t* rows, int32_t lineCount, int32_t column) {
  if (lineCount < 1 || lineCount > 6) EngineAbort(__FILE__, __LINE__);
  int32_t first[6];
  for (int32_t k = 0; k < lineCount; ++k) first[k] = (rows[k] - 1024) / 1024;
  return GapPenaltyAtRows(first, lineCount, column);
}

namespace {
// The largest line cost of a fragment pair; 163840 when they touch or overlap in columns.
int64_t GapLineCost(const StaveSlice& p, const StaveSlice& q, int32_t k) {
  int32_t b = p.column, c = q.column;
  if (b >= c) return 163840;
  int64_t worst = 0;
  int64_t shift = (int64_t(c - b) * StaveFinder.skew + 512) / 1024;
  for (int32_t i = 0; i < p.lineCount; ++i) {
    int64_t cost = 3276;
    if (!p.lines[i].missing && !q.lines[i].missing)
      cost = int64_t(k) * (std::llabs(p.lines[i].top + shift - q.lines[i].top) +
                           std::llabs(p.lines[i].end + shift - q.lines[i].end));
    worst = std::max(worst, cost);
  }
  return worst;
}
// The whole cost from the line cost and the summed column penalty of the gap.
int32_t GapCostOf(int64_t worst, int64_t penalty, int32_t k) {
  double xcost = double(6 * int64_t(k) / 4) * double(penalty) / 1024.0;
  double r = double(worst);
  double total = std::sqrt(r * r + xcost * xcost);
  return int32_t(std::min(total, double(kMergeNever - 1)));
}

// The least cost of the pair from its line cost.
int32_t GapCostAtLeastWithLines(const StaveSlice& p, const StaveSlice& q, int64_t worst, int32_t k) {
  if (worst > 16384) return int32_t(std::min<int64_t>(worst, kMergeNever - 1));
  // No column of the gap costs less than the table's least penalty, 15, and the cost grows with
  // the penalty.
  return GapCostOf(worst, 15 * int64_t(q.column - p.column), k);
}
// The pair's cost from its line cost.
int32_t GapCostWithLines(const StaveSlice& p, const StaveSlice& q, int64_t worst, int32_t k) {
  int32_t b = p.column, c = q.column;
  if (b >= c) return 163840;
  int32_t n = p.lineCount;
  if (worst > 16384) return int32_t(std::min<int64_t>(worst, kMergeNever - 1));
  // The gap's columns along straight lines between the two slices' lines.
  int64_t penalty = 0;
  int32_t rows[6];
  int32_t from[6], to[6];
  if (n < 1 || n > 6) EngineAbort(__FILE__, __LINE__);
  // A line's rows lie between its two ends: when every line's three rows stay on the page all the
  // way, the gap is read a word of columns at a time.
  bool inside = PageBitmapPixels && b >= 0 && c <= PageBitmapWidth;
  for (int32_t i = 0; i < n; ++i) {
    from[i] = (p.lines[i].top + p.lines[i].end - 3) / 2;
    to[i] = (q.lines[i].top + q.lines[i].end - 3) / 2;
    inside = inside && std::min(from[i], to[i]) >= 0 && std::max(from[i], to[i]) + 3 <= PageBitmapHeight;
  }
  if (inside) {
    penalty = GapPenaltyInside(from, to, n, b, c);
  } else {
    // Line i's row at column x is from + (2 (to - from)(x - b) + (c - b)) / (2 (c - b)), truncated:
    // the quotient of |2 (to - from)| (x - b) stepped from column to column, rising from 0 (or from
    // -1 below zero for a falling line, whose quotient only counts once it is positive).
    const int64_t denominator = 2 * int64_t(c - b);
    int64_t quotient[6], remainder[6], whole[6], part[6];
    bool falling[6];
    for (int32_t i = 0; i < n; ++i) {
      int64_t a = 2 * std::llabs(int64_t(to[i]) - from[i]);
      falling[i] = to[i] < from[i];
      whole[i] = a / denominator;
      part[i] = a % denominator;
      quotient[i] = falling[i] ? -1 : 0;
      remainder[i] = c - b;
    }
    for (int32_t x = b; x < c; ++x) {
      for (int32_t i = 0; i < n; ++i) {
        rows[i] = from[i] + int32_t(falling[i] ? -std::max<int64_t>(0, quotient[i]) : quotient[i]);
        quotient[i] += whole[i];
        remainder[i] += part[i];
        if (remainder[i] >= denominator) remainder[i] -= denominator, quotient[i] += 1;
      }
      penalty += GapPenaltyAtRows(rows, n, x);
    }
  }
  return GapCostOf(worst, penalty, k);
}
}  // namespace

int32_t FragmentGapCostAtLeast(const StaveFragment& left, const StaveFragment& right, int32_t k) {
  const StaveSlice& p = left.last;
  const StaveSlice& q = right.first;
  if (p.column >= q.column) return 163840;
  return GapCostAtLeastWithLines(p, q, GapLineCost(p, q, k), k);
}

int32_t FragmentGapCost(const StaveFragment& left, const StaveFragment& right, int32_t k) {
  return GapCostWithLines(left.last, right.first, GapLineCost(left.last, right.first, k), k);
}

namespace {
// The chaining walks the runs in column order, each column's from the top, one column and the next
// at a time. A link costs |dtop| + |dend| and is made below 4, so its runs' tops lie at most 3 rows
// apart: a window over the next column's runs follows the tops down the column.
constexpr int32_t kLinkStop = 4, kLinkReach = kLinkStop - 1;

// A run's top and end as one word, to tell at once whether two runs have both the same.
uint64_t Place(const VerticalRun& r) {
  static_assert(offsetof(VerticalRun, end) == offsetof(VerticalRun, top) + sizeof(int32_t));
  uint64_t place;
  std::memcpy(&place, reinterpret_cast<const char*>(&r) + offsetof(VerticalRun, top), sizeof place);
  return place;
}

struct RunChainer {
  RunChainer(const VerticalRun* runs, int32_t count, RunLink* links, RunChain* chains, std::vector<ChainJoin>& joins)
      : runs(runs), count(count), links(links), chains(chains), joins(joins) {}

  const VerticalRun* runs;
  int32_t count;
  RunLink* links;
  RunChain* chains;  // room for one a run
  int32_t chainCount = 0;
  std::vector<ChainJoin>& joins;
  std::vector<std::pair<int32_t, int32_t>> waiting;  // runs without a partner of cost 0, and their windows
  std::vector<std::pair<int32_t, int32_t>> byCost[kLinkStop];
  int32_t lastColumnRuns = 0;

  // The end of the column whose runs start at run `from`: tried first as many runs on as the
  // column before held, then found by doubling steps and halving the last one (exact when the runs
  // lie in column order, which the links check as they go). Its runs are in no chain yet.
  int32_t ColumnEnd(int32_t from) {
    const int32_t column = runs[from].column;
    auto inColumn = [&](int32_t r) { return runs[r].column == column; };
    int32_t in = from, past = count;  // runs[in] lies in the column, runs[past] (if any) past it
    const int32_t guess = from + lastColumnRuns - 1;
    if (guess > from && guess < count) (inColumn(guess) ? in : past) = guess;
    if (past == count) {
      for (int32_t step = 1; count - in > step; step *= 2) {
        if (!inColumn(in + step)) {
          past = in + step;
          break;
        }
        in += step;
      }
    }
    while (past - in > 1) {
      const int32_t mid = in + (past - in) / 2;
      (inColumn(mid) ? in : past) = mid;
    }
    return Started(from, past);
  }
  int32_t Started(int32_t from, int32_t past) {
    std::memset(static_cast<void*>(links + from), 0xff, sizeof(RunLink) * size_t(past - from));  // all -1
    lastColumnRuns = past - from;
    return past;
  }

  // Every chain of runs, and the link of every run; false, with both unfinished, when kCheck and the
  // runs are not in column order, or a column's tops do not rise.
  template <bool kCheck>
  bool Chain() {
    if (count == 0) return true;
    int32_t i = 0, j = ColumnEnd(0);  // the column [i, j)
    while (i < count) {
      const int32_t column = runs[i].column;
      int32_t k = j;  // the next column [j, k), when there are runs in it
      if (j < count) {
        if (kCheck && runs[j].column <= column) return false;
        if (runs[j].column - 1 == column) k = ColumnEnd(j);
      }
      if (!LinkColumns<kCheck>(i, j, k)) return false;
      i = j;
      j = k > j ? k : i < count ? ColumnEnd(i) : i;
    }
    return true;
  }

  // Links the runs [i, j) of a column to those [j, k) of the next, and adds them to their chains;
  // false when kCheck and the runs [i, j) do not all lie in run i's column with rising tops.
  template <bool kCheck>
  [[gnu::noinline]] bool LinkColumns(int32_t i, int32_t j, int32_t k) {
    const VerticalRun* const runs = this->runs;
    RunLink* const links = this->links;
    RunChain* const chains = this->chains;
    const int32_t column = runs[i].column;
    // The top of the run above. A first run at the least top fails the check, which only sends
    // the runs the longer way through a copy put in order: the links come out the same.
    int32_t above = INT32_MIN;
    const VerticalRun* const past = runs + k;
    const VerticalRun* from = runs + j;  // where the window starts
    for (int32_t a = i; a < j; ++a) {
      const uint64_t place = Place(runs[a]);
      const int32_t top = runs[a].top;
      if (kCheck && runs[a].column != column) [[unlikely]]
        return false;
      if (kCheck && top <= above) [[unlikely]]
        return false;
      above = top;
      int32_t id = links[a].chain;
      if (id < 0) id = StartChain(a);
      // A run has at most one partner of cost 0, the one with its top, and no other run shares
      // it: the links of cost 0, made first, are all made, so they are made at once. Most often it
      // is the window's first run, which, once linked, is of no use to the runs below.
      const VerticalRun* q = from;
      if (q < past && Place(*q) == place) {
        ++from;
      } else {
        while (from < past && from->top < top - kLinkReach) ++from;
        for (q = from; q < past && q->top < top;) ++q;
        if (!(q < past && Place(*q) == place)) {
          links[a].next = -1;
          // The chain ends here unless a dearer link goes on: then a run of a column further on,
          // passed without a link like this one, is its last.
          chains[id].last = a;
          if (from < past && from->top <= top + kLinkReach) waiting.emplace_back(a, int32_t(from - runs));
          continue;
        }
        from += q == from;
      }
      const int32_t link = int32_t(q - runs);
      links[a].next = link;
      links[link].chain = id;
    }
    if (waiting.empty()) return true;
    for (auto [a, from] : waiting) Postpone(a, from, k);
    waiting.clear();
    for (auto& pairs : byCost) {
      for (auto [a, q] : pairs) {
        if (links[a].next >= 0 || links[q].chain >= 0) continue;
        links[a].next = q;
        const int32_t id = links[a].chain;
        links[q].chain = id;
        joins.push_back(ChainJoin{a, q, chains[id].lastJoin});
        chains[id].lastJoin = int32_t(joins.size()) - 1;
      }
      pairs.clear();
    }
    return true;
  }

  // The links that run a could make to the runs of its window from `from` on, to be made once
  // the cheaper ones are.
  void Postpone(int32_t a, int32_t from, int32_t k) {
    const int32_t top = runs[a].top, end = runs[a].end;
    for (int32_t q = from; q < k && runs[q].top <= top + kLinkReach; ++q) {
      const int32_t cost = std::abs(runs[q].top - top) + std::abs(runs[q].end - end);
      if (cost < kLinkStop) byCost[cost].emplace_back(a, q);
    }
  }

  int32_t StartChain(int32_t a) {
    chains[chainCount] = RunChain{a, a, -1};
    links[a].chain = chainCount;
    return chainCount++;
  }
};

// ChainRunsAlongRows into `all`, with every chain.
void ChainRuns(RunChains& all) {
  const int32_t count = std::max(0, VerticalRunCount);
  all.links = std::make_unique_for_overwrite<RunLink[]>(size_t(count));
  all.chains = std::make_unique_for_overwrite<RunChain[]>(size_t(count));  // at most one a run
  all.joins.clear();
  RunChainer inPlace(VerticalRuns, count, all.links.get(), all.chains.get(), all.joins);
  if (inPlace.Chain<true>()) {
    all.chainCount = inPlace.chainCount;
    return;
  }
  // Runs handed over out of that order are chained in a copy put in it, then named by their own
  // places again.
  std::vector<int32_t> order(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) order[size_t(i)] = i;
  const VerticalRun* runs = VerticalRuns;
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    return runs[a].column != runs[b].column ? runs[a].column < runs[b].column : runs[a].top < runs[b].top;
  });
  std::vector<VerticalRun> sorted(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) sorted[size_t(i)] = runs[order[size_t(i)]];
  std::vector<RunLink> links(static_cast<size_t>(count));
  all.joins.clear();
  RunChainer inOrder(sorted.data(), count, links.data(), all.chains.get(), all.joins);
  inOrder.Chain<false>();
  for (int32_t i = 0; i < count; ++i) {
    const int32_t n = links[size_t(i)].next;
    all.links[size_t(order[size_t(i)])] = RunLink{n < 0 ? -1 : order[size_t(n)], links[size_t(i)].chain};
  }
  all.chainCount = inOrder.chainCount;
  for (int32_t c = 0; c < all.chainCount; ++c) {
    RunChain& chain = all.chains[size_t(c)];
    chain.first = order[size_t(chain.first)], chain.last = order[size_t(chain.last)];
  }
  for (ChainJoin& join : all.joins) join.from = order[size_t(join.from)], join.to = order[size_t(join.to)];
}
}  // namespace

void ChainRunsAlongRows(std::vector<int32_t>& next) {
  RunChains all;
  ChainRuns(all);
  next.resize(size_t(std::max(0, VerticalRunCount)));
  for (size_t i = 0; i < next.size(); ++i) next[i] = all.links[i].next;
}

bool RunsTooDenseForStaves() {
  if (PageBitmapWidth <= 0 || PageBitmapHeight <= 0) return false;
  std::vector<int32_t> runs(size_t(PageBitmapWidth), 0), ink(size_t(PageBitmapWidth), 0);
  for (int32_t i = 0; i < VerticalRunCount; ++i) {
    const VerticalRun& r = VerticalRuns[i];
    if (r.column < 0 || r.column >= PageBitmapWidth) continue;
    ++runs[size_t(r.column)];
    ink[size_t(r.column)] += r.end - r.top;
  }
  int32_t dense = 0;
  for (int32_t x = 0; x < PageBitmapWidth; ++x)
    dense += int64_t(runs[size_t(x)]) * 16 > PageBitmapHeight && int64_t(ink[size_t(x)]) * 5 > PageBitmapHeight;
  return int64_t(dense) * 2 > PageBitmapWidth;
}

int32_t MeasureLineThickness(EngineCancel cancel) {
  gLineRuns = LineRuns{};  // gathered again for the thickness measured here
  if (Stopped(cancel)) return 1;
  RunChains all;
  ChainRuns(all);
  if (Stopped(cancel)) return 1;
  std::vector<CountedChain> kept;
  {
    RunChain* const chains = all.chains.get();
    const int32_t longFlat = int32_t(std::remove_if(chains, chains + all.chainCount, std::not_fn(LongFlatChain)) - chains);
    kept.reserve(size_t(longFlat));
    for (int32_t c = 0; c < longFlat; ++c) kept.push_back(CountRunLengths(all, chains[c]));
  }
  if (Stopped(cancel)) return 1;
  MeasureRunThickness(kept);
  if (Stopped(cancel)) return 1;
  KeepOnly(kept, [&](const CountedChain& c) { return FewThickRuns(all, c); });
  if (Stopped(cancel)) return 1;
  MeasureChainSkew(kept);
  if (Stopped(cancel)) return 1;
  KeepOnly(kept, [](const CountedChain& c) { return AgreesWithSkew(c.chain); });
  if (Stopped(cancel)) return 1;
  MeasureRunThickness(kept);
  MeasureChainSkew(kept);
  for (int32_t i = 0; i < StaveTable.count; ++i) FreeStaveArrays(StaveTable.records[i]);
  StaveTable.count = 0;
  if (Stopped(cancel)) return 1;
  return 0;
}

namespace {
// Sorts the slices of v from base on by the runs they end on (ends, one a slice, distinct), with
// byEnd as room.
void PutSlicesInOrder(std::vector<StaveSlice>& v, size_t base, const std::vector<int32_t>& ends,
                      std::vector<std::pair<int32_t, StaveSlice>>& byEnd) {
  byEnd.clear();
  for (size_t k = 0; k < ends.size(); ++k) byEnd.emplace_back(ends[k], v[base + k]);
  std::sort(byEnd.begin(), byEnd.end(), [](const auto& p, const auto& q) { return p.first < q.first; });
  for (size_t k = 0; k < byEnd.size(); ++k) v[base + k] = byEnd[k].second;
}
}  // namespace

void FindStaveCandidates(int32_t n) {
  if (n < 1 || n > 6) EngineAbort(__FILE__, __LINE__);
  gPass = PassState{};
  gPass.lines = n;
  std::memset(StaveFinder.spacingVotes, 0, sizeof StaveFinder.spacingVotes);
  MergerInit();
  // Without measured stave lines (a blank page, no flat chains) there is nothing to look for.
  if (StaveFinder.lineThickness <= 0 || PageBitmapWidth <= 0 || VerticalRunCount == 0) return;
  int32_t t = StaveFinder.lineThickness, sp = StaveFinder.lineThicknessSpread;
  GatherLineRuns((t - 3 * sp) / 1024, (t + 3 * sp + 1024) / 1024);
  KeepNearFoundFlags(gLineRuns);
  StaveColumnIndex staves;
  ColumnScratch scratch;
  if (n <= 4 && StaveTable.count > 0) ListRunsOffStaves(gLineRuns, &staves, scratch);
  // Chains of 2 to 4 lines beside found staves count only when every run lies off them.
  const bool offStaves = n <= 4 && !gLineRuns.freeStart.empty();
  int32_t chosen[6];
  const int32_t widest = WidestSpacing(n);
  // Every chain from a run at every spacing, each counted at the spacings where it is straight
  // enough.
  if (n >= 2)
    for (int32_t x = 0; x < PageBitmapWidth; x += 10) {
      // The same columns are tried by every pass, which together try every spacing.
      const bool freeWalk = StepsForColumn(gLineRuns, x, offStaves ? widest : kMaxSpacing, offStaves);
      ColumnRuns c = RunsOfColumn(x, &staves, scratch, freeWalk);
      ForEachChain(c, n, 4, widest, chosen, [&](auto lines, int32_t lo, int32_t hi) {
        constexpr int32_t count = decltype(lines)::value;
        if (!ChainOffFoundStaves(c, chosen, count)) return;
        const double residual = FitResidualOf<count>(c, chosen);
        for (int32_t s = hi; s >= lo && residual < kFitLimits.of[s]; --s) StaveFinder.spacingVotes[s] += 1;
      });
      EngineYield();
    }
  // The spacings tried for slices, as bits.
  bool tried[kMaxSpacing + 1] = {};
  int32_t fewest = kMaxSpacing + 1, most = 0;
  for (int32_t s = 4; s <= widest; ++s)
    if (n >= 2 && 10 * StaveFinder.spacingVotes[s] >= 4 * s) tried[s] = true, fewest = std::min(fewest, s), most = s;
  // Each column's slices are made at the end of the page's list, and sorted and thinned there. The
  // list keeps its room from pass to pass, and starts with room for a slice per n line runs, about
  // what a page of staves of n lines needs, so that it is seldom moved as it grows.
  thread_local std::vector<StaveSlice> pageSlices;
  std::vector<StaveSlice>& all = pageSlices;  // the thread's list found once, not at every slice
  all.clear();
  if (n >= 2) all.reserve(gLineRuns.centres.size() / size_t(n));
  std::vector<StaveSlice> sortedSlices;
  std::vector<SliceKey> sliceKeys;
  std::vector<SliceSummary> summaries;  // those of the slices in all
  summaries.reserve(all.capacity());
  std::vector<int32_t> columnStart(size_t(PageBitmapWidth) + 1, 0);
  // A slice is made whole on the stack, the rest 0, and then copied into the list: made in place
  // in the list, it would be cleared with a string store counted a word at a time.
  auto addSlice = [&](const ColumnRuns& c, const int32_t* runs) {
    StaveSlice slice{};
    slice.lineCount = n;
    slice.column = c.column;
    for (int32_t k = 0; k < n; ++k) {
      slice.lines[k].top = c.tops[runs[k]];
      slice.lines[k].end = c.ends[runs[k]];
    }
    all.push_back(slice);
  };
  // Per chain start, the runs its kept slices end on, and room to put them in that order.
  std::vector<int32_t> ends;
  std::vector<std::pair<int32_t, StaveSlice>> byEnd;
  // Chains of several spacings often start and end on the same two runs. Such slices compare
  // alike with every other slice and, sorted, lie next to one another, where each removes the one
  // before it as a duplicate: only the last one found (the widest spacing) is left (none marks a
  // line missing), and it meets the slices above it as the first of them would. So of the chains
  // that start and end on the same runs only the one of the widest regular spacing is kept; a
  // start's chains come in rising spacing.
  // The slices of a start are made as its chains come, from startBase on, with the runs they end
  // on in ends; a later chain ending on the same run writes its lines over its slice's. The column
  // worked on is c, and the walk's closures are made once for all columns.
  ColumnRuns c{};
  int32_t start = -1;
  size_t startBase = 0;
  auto putInOrder = [&]() {
    // The kept chains end on distinct runs, so their order is the same however they are sorted.
    if (ends.size() > 1) PutSlicesInOrder(all, startBase, ends, byEnd);
    ends.clear();
  };
  auto keep = [&](auto lines, int32_t lo, int32_t hi) {
    int32_t s = hi;
    while (s >= lo && !tried[s]) --s;
    constexpr int32_t count = decltype(lines)::value;
    if (s < lo || !ChainOffFoundStaves(c, chosen, count) || !(FitResidualOf<count>(c, chosen) < kFitLimits.of[s]))
      return;
    if (chosen[0] != start) putInOrder(), start = chosen[0], startBase = all.size();
    // count is n, known here as a constant.
    for (size_t k = 0; k < ends.size(); ++k)
      if (ends[k] == chosen[count - 1]) {
        SliceLine* const line = all[startBase + k].lines;
        for (int32_t i = 0; i < count; ++i) line[i].top = c.tops[chosen[i]], line[i].end = c.ends[chosen[i]];
        return;
      }
    addSlice(c, chosen);
    ends.push_back(chosen[count - 1]);
  };
  for (int32_t x = 0; x < PageBitmapWidth; ++x) {
    const bool freeWalk = n >= 2 && fewest <= most && StepsForColumn(gLineRuns, x, most, offStaves);
    c = RunsOfColumn(x, &staves, scratch, freeWalk);
    const size_t base = all.size();
    if (n == 1) {
      // A single try (spacing 4): every run off the found staves is a slice.
      // The runs listed off the staves are those flagged off them: their slices need no test.
      if (c.offStaves)
        for (int32_t f = 0; f < c.freeCount; ++f) addSlice(c, c.freeRuns + f);
      else
        for (int32_t j = 0; j < c.count; ++j) {
          chosen[0] = j;
          if (!ChainNearFoundStave(c, chosen, 1)) addSlice(c, chosen);
        }
    } else {
      start = -1;
      ForEachChain(c, n, fewest, most, chosen, keep);
      putInOrder();
    }
    // A column of a single slice is in order, and one without slices has nothing to thin.
    if (all.size() - base > 1) SortSlices(all, base, sliceKeys, sortedSlices);
    if (all.size() > base) RemoveDuplicateSlices(all, base, summaries);
    columnStart[size_t(x) + 1] = int32_t(all.size());
    EngineYield();
  }
  std::vector<int32_t> next;
  LinkSlices(all, summaries, columnStart, next);

  // Fragments: chains of at least two slices, in the order of their first slices.
  std::vector<StaveFragment> fragments;
  int64_t spanSum = 20, weight = 1;
  int32_t groups = 0;
  // The list read through locals, and a chain's last slice copied once it is known.
  const StaveSlice* const slices = all.data();
  const size_t sliceCount = all.size();
  std::vector<uint8_t> reached(sliceCount, 0);
  for (int32_t b : next)
    if (b >= 0) reached[size_t(b)] = 1;
  for (size_t h = 0; h < sliceCount; ++h) {
    if (reached[h] || next[h] < 0) continue;
    ++groups;
    StaveFragment f{};
    f.first = slices[h];
    int32_t last = int32_t(h);
    for (int32_t m = int32_t(h); m >= 0; m = next[size_t(m)]) {
      const StaveSlice& s = slices[m];
      last = m;
      f.slices += 1;
      if (summaries[size_t(m)].missing) f.missingSlices += 1;
      spanSum += s.lines[n - 1].top + s.lines[n - 1].end - s.lines[0].top - s.lines[0].end;
      weight += 2 * n - 2;
    }
    f.last = slices[last];
    fragments.push_back(f);
  }
  if (int32_t(fragments.size()) > groups) EngineAbort(__FILE__, __LINE__);
  StaveFinder.averageSliceSpacing = double(spanSum) / double(weight);
  for (size_t i = 0; i < fragments.size(); ++i)
    *static_cast<FragmentItem*>(MergerNewItem(int32_t(sizeof(FragmentItem)))) = FragmentItem{fragments[i], int32_t(i)};
  gGapScale = RoundD(16384 / StaveFinder.averageSliceSpacing);
  gPairCosts.Reset(fragments.size());
  gFragmentReach = 8;
  gGroupSummaries.assign(fragments.size(), GroupSummary{});
  MergerSetReach(FragReach);
  MergerPrepare(FragCost, FragPoint, FragBox, 32, 8);
  MergerJoinGroups(FragCost, ForgetSummary, FragBox, FragOrder, 2730);
  gFragmentReach = 48;
  MergerRefreshContacts(FragCost, FragBox);
  MergerJoinGroups(FragCost, ForgetSummary, FragBox, FragOrder, 19456);
  MergerKeepGroups(LongFullCandidate);
  gPairCosts.Release();
  gGroupSummaries = {};
}

}  // namespace quenz

namespace quenz {

std::vector<std::vector<uint8_t>> LineRunsOffFoundStaves(int32_t minRun, int32_t maxRun) {
  // Gathered anew: a run table made since the last gathering may lie where that one lay.
  gLineRuns = LineRuns{};
  GatherLineRuns(minRun, maxRun);
  KeepNearFoundFlags(gLineRuns);
  StaveColumnIndex staves;
  ColumnScratch scratch;
  const bool found = StaveTable.count > 0;  // without staves every run is off them
  if (found) ListRunsOffStaves(gLineRuns, &staves, scratch);
  std::vector<std::vector<uint8_t>> off(size_t(std::max(0, PageBitmapWidth)));
  for (size_t x = 0; x < off.size(); ++x) {
    off[x].assign(size_t(gLineRuns.start[x + 1] - gLineRuns.start[x]), found ? 0 : 1);
    if (found)
      for (int32_t f = gLineRuns.freeStart[x]; f < gLineRuns.freeStart[x + 1]; ++f)
        off[x][size_t(gLineRuns.freeRuns[size_t(f)])] = 1;
  }
  return off;
}

}  // namespace quenz
