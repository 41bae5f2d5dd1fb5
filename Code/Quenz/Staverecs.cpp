// Stave records from the candidates of one pass, their line profiles, and the refinement of
// profiles, interline, line spread, skew and ends against the page's vertical runs.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "Quenz/EngineAbort.h"
#include "Quenz/Findstav.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/Merger.h"
#include "Quenz/Onebpp.h"
#include "Quenz/Stavefind.h"
#include "Quenz/smooth.h"
#include "Quenz/vertsegs.h"

namespace quenz {
namespace {

int32_t RoundDiv(int64_t num, int64_t den) {
  return int32_t(num >= 0 ? (num + den / 2) / den : (num - den / 2) / den);
}
// Half away from zero, with the half's sign taken from v (so the loops calling it can be widened;
// -0 rounds to 0 either way).
int32_t RoundD(double v) { return int32_t(v + std::copysign(0.5, v)); }

StaveRecord& Rec(int32_t stave) {
  QZ_CHECK(stave >= 0 && stave < StaveTable.count);
  return StaveTable.records[stave];
}

int32_t ClampRow(int64_t row) {
  int64_t high = int64_t(std::max(0, PageBitmapHeight - 1)) * 1024;
  return int32_t(std::clamp<int64_t>(row, 0, high));
}

// Calls f with the line count (1 to 6) as a constant, for code written for each count; a record
// with another count stops the run.
template <class F>
void ForLineCount(int32_t count, F f) {
  switch (count) {
    case 1: return f(std::integral_constant<int32_t, 1>{});
    case 2: return f(std::integral_constant<int32_t, 2>{});
    case 3: return f(std::integral_constant<int32_t, 3>{});
    case 4: return f(std::integral_constant<int32_t, 4>{});
    case 5: return f(std::integral_constant<int32_t, 5>{});
    case 6: return f(std::integral_constant<int32_t, 6>{});
  }
  EngineAbort(__FILE__, __LINE__);
}

int32_t ColumnPenalty(const StaveRecord& s, int32_t column) {
  int32_t rows[6];
  for (int32_t k = 0; k < s.lineCount; ++k) rows[k] = s.lineRows[k][column];
  return GapColumnPenalty(rows, s.lineCount, column);
}

// Run table index of the first run of each column, built once per refinement: column x's runs are
// starts[x]..starts[x + 1] - 1. The table is in column order, so each start is searched for from
// the last one rather than every run visited. Runs beyond the last column belong to none.
std::vector<int32_t> ColumnStarts() {
  std::vector<int32_t> first(size_t(PageBitmapWidth) + 1, VerticalRunCount);
  const VerticalRun* const begin = VerticalRuns;
  auto before = [](const VerticalRun& r, int32_t column) { return r.column < column; };
  const VerticalRun* const beyond = std::lower_bound(begin, begin + VerticalRunCount, PageBitmapWidth, before);
  const VerticalRun* at = begin;
  for (int32_t x = 0; x < PageBitmapWidth; ++x) {
    at = std::lower_bound(at, beyond, x, before);
    if (at < beyond) first[size_t(x)] = int32_t(at - begin);
  }
  return first;
}

// Fills the columns previous + 1..next - 1 of a profile between its values at previous and next:
// column j becomes a + RoundDiv((b - a)(j - previous), span), the rounded quotient of |b - a| times
// the step, stepped on from column to column with its remainder.
void FillGap(int32_t* row, int32_t previous, int32_t next) {
  const int64_t a = row[previous], d = int64_t(row[next]) - a, span = next - previous;
  const int64_t magnitude = d < 0 ? -d : d, whole = magnitude / span, part = magnitude % span;
  int64_t quotient = (magnitude + span / 2) / span, remainder = (magnitude + span / 2) % span;
  for (int32_t j = previous + 1; j < next; ++j) {
    row[j] = int32_t(d < 0 ? a - quotient : a + quotient);
    quotient += whole, remainder += part;
    if (remainder >= span) remainder -= span, ++quotient;
  }
}

// FillGap with each column's quotient worked out on its own, in doubles: a loop the compiler
// widens, for the long gaps between the columns a new record is built from. The quotient is exact
// there: (|b - a| step + span / 2) / span has a whole numerator below 2^53, and when it is not whole
// it lies at least 1 / span below the next whole number, farther than the division's rounding
// reaches while span < 2^20; below 2^31 it converts to 32 bits.
void FillLongGap(int32_t* row, int32_t previous, int32_t next) {
  const int64_t a = row[previous], d = int64_t(row[next]) - a, span = int64_t(next) - previous;
  const int64_t magnitude = d < 0 ? -d : d;
  if (span >= (int64_t(1) << 20) || magnitude > INT32_MAX) return FillGap(row, previous, next);
  const double m = double(magnitude), half = double(span / 2), divisor = double(span);
  const int32_t steps = int32_t(span);
  // The filled rows lie between a and b, within 32 bits; the sums wrap nowhere.
  const uint32_t base = uint32_t(a);
  int32_t* out = row + previous;
  auto quotient = [&](int32_t step) { return uint32_t(int32_t((m * step + half) / divisor)); };
  if (d < 0) {
    for (int32_t step = 1; step < steps; ++step) out[step] = int32_t(base - quotient(step));
  } else {
    for (int32_t step = 1; step < steps; ++step) out[step] = int32_t(base + quotient(step));
  }
}

// FillGap kept out of line, for walks that meet few gaps and keep their own state in registers.
[[gnu::noinline]] void FillFewGap(int32_t* row, int32_t previous, int32_t next) { FillGap(row, previous, next); }

void KnownSpan(const int32_t* row, int32_t lo, int32_t hi, int32_t& first, int32_t& last);
void ExtendWithin(StaveRecord& s, int32_t lo, int32_t hi);

// The spread from the sum of squared distances of the runs' ends from the lines' edges.
void SetLineSpread(StaveRecord& s, double sum, int64_t count) {
  s.spread = std::max({RoundD(std::sqrt(sum / double(count))), s.interline / 32, s.thickness / 8, 512});
}

// The spread from the matched runs and the rows of the lines they were matched against, summed
// in doubles line by line.
void UpdateLineSpread(StaveRecord& s) {
  double sum = 0;
  int64_t count = 0;
  // The differences are whole numbers far below 2^53: worked out in integers, they convert to the
  // same doubles.
  const int64_t half = s.thickness / 2;
  const int32_t from = std::max(0, s.left), to = std::min(s.right, PageBitmapWidth);
  for (int32_t k = 0; k < s.lineCount; ++k) {
    const int32_t* runs = s.lineRuns[k];
    const int32_t* rows = s.lineRows[k];
    for (int32_t x = from; x < to; ++x) {
      const int32_t top = runs[2 * x];
      if (top < 0) continue;
      const double a = double(int64_t(rows[x]) - half - int64_t(top) * 1024);
      const double b = double(int64_t(rows[x]) + half - int64_t(runs[2 * x + 1]) * 1024);
      sum += a * a + b * b;
      count += 2;
    }
  }
  if (count == 0) return;
  SetLineSpread(s, sum, count);
}

// What a round of matching leaves a stave's next round within one refinement: per line and page
// column, the top of the run after the matched one in its column, over the columns first..end - 1
// the round matched (none before the first round).
struct CarriedMatches {
  int32_t* nextTops[kMaxStaveLines];
  int32_t first, end;
};

// The next top where a line matched no run, below every row so that nothing is carried from it.
constexpr int32_t kUnmatched = INT32_MIN;

// The bounds of a round's matching that the carried matches are checked against.
struct MatchBounds {
  int64_t above;          // a fitting run's top from row - above, its end to row + above
  int64_t halfInterline;  // runs farther than this above the first line or below the last are not looked at
  uint64_t span;          // above + 1024, the width of both ranges
};

// Whether line k's match of the last round at column x is its match still (see the column loop
// of MatchRunsToLinesOf): it fits the line, lies among the runs looked at, and the run after it
// lies below the line's top bound.
template <int32_t n>
bool CarriedMatchHolds(const StaveRecord& s, const CarriedMatches& carry, const MatchBounds& b, int32_t k, int32_t x) {
  const int64_t row = s.lineRows[k][x], firstRow = s.lineRows[0][x], lastRow = s.lineRows[n - 1][x];
  const int64_t top = int64_t(s.lineRuns[k][2 * x]) * 1024, end = int64_t(s.lineRuns[k][2 * x + 1]) * 1024;
  return int64_t(carry.nextTops[k][x]) * 1024 > row + 1024 && uint64_t(top - (row - b.above)) <= b.span &&
         uint64_t(end - (row - 1024)) <= b.span && end + b.halfInterline >= firstRow && top - b.halfInterline <= lastRow;
}

// Marks, at each of the columns first..end - 1, the lines that keep their last round's match (bit k
// of kept[x] for line k) and adds to perLine[k] how many columns line k keeps it at. Where the
// first line is unknown nothing is kept. Line by line, in a loop the compiler widens, in 32 bits
// where the page and the bounds allow: rows and tops then lie far inside them (a top or end at most
// 2^20 pixels, times 1024; rows checked to lie within 2^29, differences taken modulo 2^32 where a
// row may lie outside and then only compared when it does not), and the next top's test is a
// whole-pixel one: nextTop * 1024 > row + 1024 exactly when nextTop > floor(row / 1024) + 1.
template <int32_t n>
void MarkKeptLines(const StaveRecord& s, const CarriedMatches& carry, const MatchBounds& b, int32_t first, int32_t end,
                   uint8_t* kept, int32_t* perLine) {
  const bool narrow = PageBitmapHeight < (1 << 20) && b.above >= 0 && b.above <= (1 << 28) && b.halfInterline >= 0 &&
                      b.halfInterline <= (1 << 28);
  const int32_t* firstRows = s.lineRows[0];
  const int32_t* lastRows = s.lineRows[n - 1];
  if (!narrow) {
    for (int32_t x = first; x < end; ++x) {
      uint8_t bits = 0;
      for (int32_t k = 0; k < n; ++k) {
        const bool holds = firstRows[x] >= 0 && CarriedMatchHolds<n>(s, carry, b, k, x);
        bits = uint8_t(bits | int32_t(holds) << k);
        perLine[k] += int32_t(holds);
      }
      kept[x] = bits;
    }
    return;
  }
  const uint32_t above = uint32_t(b.above), span = uint32_t(b.span);
  const int32_t half = int32_t(b.halfInterline);
  for (int32_t k = 0; k < n; ++k) {
    const int32_t* rows = s.lineRows[k];
    const int32_t* runs = s.lineRuns[k];
    const int32_t* next = carry.nextTops[k];
    int32_t count = 0;
    for (int32_t x = first; x < end; ++x) {
      const int32_t row = rows[x], top = runs[2 * x] * 1024, bottom = runs[2 * x + 1] * 1024;
      const uint32_t urow = uint32_t(row);
      const bool holds = (firstRows[x] >= 0) & (urow + (1u << 29) <= (1u << 30)) & (next[x] > (row >> 10) + 1) &
                         (uint32_t(top) - urow + above <= span) & (uint32_t(bottom) - urow + 1024u <= span) &
                         (bottom + half >= firstRows[x]) & (top - half <= lastRows[x]);
      kept[x] = uint8_t((k == 0 ? 0 : kept[x]) | int32_t(holds) << k);
      count += int32_t(holds);
    }
    perLine[k] += count;
  }
}

// The top of the run after run r in its column (the column's runs end before to), or one below
// every row where r is the last.
int32_t NextTop(const VerticalRun* r, const VerticalRun* to) { return r + 1 < to ? r[1].top : INT32_MAX; }

// Matches each line of a stave with the runs that fit it at each column (the last of them kept;
// unknown, -1, where none does), into the run profiles; written for each line count n so that
// the loops over the lines unroll. Returns whether a line matched fewer than 10 columns.
template <int32_t n>
bool MatchRunsToLinesOf(StaveRecord& s, int32_t tolerance, const std::vector<int32_t>& starts, CarriedMatches carry) {
  // Every run profile starts unknown (-1): the columns outside the stave here, those of the stave
  // as the loop below comes to them.
  const int32_t firstColumn = std::clamp(s.left, 0, PageBitmapWidth);
  const int32_t endColumn = std::max(firstColumn, std::min(s.right, PageBitmapWidth));
  for (int32_t k = 0; k < n; ++k) {
    std::fill(s.lineRuns[k], s.lineRuns[k] + 2 * size_t(firstColumn), -1);
    std::fill(s.lineRuns[k] + 2 * size_t(endColumn), s.lineRuns[k] + 2 * size_t(PageBitmapWidth), -1);
  }
  int32_t tol = RoundDiv(int64_t(tolerance) * s.interline, 100);
  // The bounds of RunFitsLine around a line's row, the same for every column of the stave.
  const int64_t above = tol + s.thickness / 2 + 2 * int64_t(s.spread);
  const int64_t halfInterline = s.interline / 2;
  // The width of a fitting run's top and end ranges, both above + 1024; the ranges are then one
  // unsigned comparison each, where above is not negative (else nothing is carried).
  const uint64_t span = uint64_t(above + 1024);
  if (above < 0) carry.end = carry.first;
  int32_t* runs[n];
  for (int32_t k = 0; k < n; ++k) runs[k] = s.lineRuns[k];
  int32_t* nextTops[n];
  for (int32_t k = 0; k < n; ++k) nextTops[k] = carry.nextTops[k];
  int32_t perLine[n] = {};
  // A run whose top lies more than half an interline below the last line lies below every line's
  // top bound too when that half is at least 1024 and above is not negative: the runs need not be
  // tested for it (with lines in order).
  const bool belowUnseen = halfInterline >= 1024 && above >= 0;
  int32_t skipped = 0;  // how many runs of the last column ended above the stave
  // Each line written out in turn, so that its state stays in registers.
  auto eachLine = [](auto body) {
    [&]<int32_t... K>(std::integer_sequence<int32_t, K...>) {
      (body(K), ...);
    }(std::make_integer_sequence<int32_t, n>{});
  };
  // The last round's match of a line, where there was one, is its match still when it fits the
  // line, lies among the runs looked at, and the run after it in the column lies below the line's
  // top bound (the tops fall from run to run). The lines' rows move little from round to round, so
  // most columns keep their matches: those where every line does are marked before the walk and
  // skipped by it.
  const int32_t keptFirst = std::max(firstColumn, carry.first), keptEnd = std::min(endColumn, carry.end);
  thread_local std::vector<uint8_t> keptColumns;
  keptColumns.resize(size_t(std::max(0, PageBitmapWidth)));
  uint8_t* const kept = keptColumns.data();
  if (keptFirst < keptEnd) MarkKeptLines<n>(s, carry, MatchBounds{above, halfInterline, span}, keptFirst, keptEnd, kept, perLine);
  constexpr uint8_t kAllLines = uint8_t((1 << n) - 1);
  // A column's runs by the stave lie a column's worth of runs from the last column's, in a table
  // far larger than the caches: the first of them read missed the cache at nearly every column.
  // They are fetched a few columns ahead, where the last column's skip puts them.
  constexpr int32_t kAhead = 6;
  const int32_t aheadEnd = endColumn - kAhead;
  for (int32_t x = firstColumn; x < endColumn; ++x) {
    if (x < aheadEnd) {
      const int32_t ahead = x + kAhead;
      if (!(ahead >= keptFirst && ahead < keptEnd && kept[ahead] == kAllLines)) {
        // From the run before, which the skip reads first.
        const int32_t at = starts[size_t(ahead)] + skipped;
        if (at > 0 && at <= starts[size_t(ahead) + 1]) {
          __builtin_prefetch(VerticalRuns + at - 1);
          if (at + 3 < VerticalRunCount) __builtin_prefetch(VerticalRuns + at + 3);  // the next cache line
        }
      }
    }
    // The lines of this column that keep their matches.
    const uint8_t keeps = x >= keptFirst && x < keptEnd ? kept[x] : 0;
    if (keeps == kAllLines) continue;
    auto keeping = [&](int32_t k) { return (keeps >> k & 1) != 0; };
    int64_t rows[n];
    for (int32_t k = 0; k < n; ++k) rows[k] = s.lineRows[k][x];
    // next: the top of the run after the matched one in the column (kUnmatched where none is).
    auto settle = [&](int32_t k, int32_t top, int32_t end, bool matched, int32_t next) __attribute__((always_inline)) {
      runs[k][2 * x] = top;
      runs[k][2 * x + 1] = end;
      nextTops[k][x] = next;
      perLine[k] += int32_t(matched);
    };
    const int64_t firstRow = rows[0], lastRow = rows[n - 1];
    if (firstRow < 0) {
      eachLine([&](int32_t k) { settle(k, -1, -1, false, kUnmatched); });
      continue;
    }
    // A line's match is the last run of the column that fits it among those that neither end
    // above the stave nor lie below it (see endsAbove and below).
    // A column's runs lie one below the other, so those ending above the stave come first.
    // Their count is searched from the last column's, which it seldom differs from.
    const VerticalRun* first = VerticalRuns + starts[size_t(x)];
    const VerticalRun* to = VerticalRuns + starts[size_t(x) + 1];
    auto endsAbove = [&](const VerticalRun* r) { return int64_t(r->end) * 1024 + halfInterline < firstRow; };
    const VerticalRun* from = first + std::min<ptrdiff_t>(skipped, to - first);
    while (from > first && !endsAbove(from - 1)) --from;
    while (from < to && endsAbove(from)) ++from;
    skipped = int32_t(from - first);
    // The runs looked at end before the first whose top lies more than half an interline below
    // the last line; the tops fall from run to run, so that is the first run below it.
    auto below = [&](const VerticalRun* r) { return int64_t(r->top) * 1024 - halfInterline > lastRow; };
    bool ordered = true;
    for (int32_t k = 1; k < n; ++k) ordered = ordered && rows[k - 1] <= rows[k];
    if (ordered) {
      // A run fits line k when its top lies from the line's row - above to row + 1024 and its end
      // from row - 1024 to row + above; the last run that fits is kept. The tops fall from run to
      // run and the rows from line to line, so the runs too high for a line are too high for
      // those after it: one run pointer steps down the lines.
      const VerticalRun* r = from;
      // Plain when the runs below the last line need no test (see belowUnseen); the end's bounds
      // are then one unsigned comparison, above being not negative.
      // A line that keeps its match leaves the pointer where it is, before the runs its search
      // would have stepped over.
      auto line = [&](int32_t k, auto plain) __attribute__((always_inline)) {
        if (keeping(k)) return;
        const int64_t row = rows[k];
        auto beyond = [&](const VerticalRun* q) { return !decltype(plain)::value && below(q); };
        while (r < to && int64_t(r->top) * 1024 < row - above && !beyond(r)) ++r;
        const VerticalRun* match = nullptr;
        const uint64_t endLow = uint64_t(row - 1024);
        const VerticalRun* q = r;
        for (; q < to && int64_t(q->top) * 1024 <= row + 1024 && !beyond(q); ++q) {
          const int64_t e = int64_t(q->end) * 1024;
          const bool fits = decltype(plain)::value ? uint64_t(e) - endLow <= span : e >= row - 1024 && e <= row + above;
          if (fits) match = q;
        }
        // The runs scanned lie too high for the next line too when its top bound lies below this
        // line's: its search starts after them.
        if (k + 1 < n && row + 1024 < rows[k + 1] - above) r = q;
        if (match)
          settle(k, match->top, match->end, true, NextTop(match, to));
        else
          settle(k, -1, -1, false, kUnmatched);
      };
      if (belowUnseen) {
        eachLine([&](int32_t k) __attribute__((always_inline)) { line(k, std::true_type{}); });
      } else {
        eachLine([&](int32_t k) __attribute__((always_inline)) { line(k, std::false_type{}); });
      }
    } else {
      const VerticalRun* matches[n] = {};
      auto fits = [&](int64_t top, int64_t end, int32_t k) {
        return top <= rows[k] + 1024 && top >= rows[k] - above && end >= rows[k] - 1024 && end <= rows[k] + above;
      };
      for (const VerticalRun* r = from; r < to && !below(r); ++r) {
        const int64_t top = int64_t(r->top) * 1024, end = int64_t(r->end) * 1024;
        for (int32_t k = 0; k < n; ++k)
          if (fits(top, end, k)) matches[k] = r;
      }
      eachLine([&](int32_t k) {
        if (keeping(k)) return;
        if (const VerticalRun* m = matches[k])
          settle(k, m->top, m->end, true, NextTop(m, to));
        else
          settle(k, -1, -1, false, kUnmatched);
      });
    }
  }
  bool few = false;
  for (int32_t k = 0; k < n; ++k) few = few || perLine[k] < 10;
  return few;
}

// The line spread from the matched runs and each line's profile rebuilt from the matched runs'
// centres, in one walk along each line: a column's old row is read for the spread before the
// rebuilt one is written, and each gap between matched columns is filled as it closes. The
// squares are summed in doubles, in the same order as UpdateLineSpread.
void SpreadAndRebuildInDoubles(StaveRecord& s, int32_t firstColumn, int32_t endColumn) {
  const int64_t half = s.thickness / 2;
  double sum = 0;
  int64_t count = 0;
  for (int32_t k = 0; k < s.lineCount; ++k) {
    const int32_t* runs = s.lineRuns[k];
    int32_t* row = s.lineRows[k];
    auto matched = [&](int32_t x) { return runs[2 * x] >= 0; };
    // A matched column's terms summed and its row rebuilt.
    auto rebuild = [&](int32_t x) {
      const int32_t top = runs[2 * x], end = runs[2 * x + 1];
      const int64_t a = int64_t(row[x]) - half - int64_t(top) * 1024;
      const int64_t b = int64_t(row[x]) + half - int64_t(end) * 1024;
      sum += double(a) * double(a) + double(b) * double(b);
      count += 2;
      row[x] = (top + end) * 512;
    };
    // The matched columns come in long stretches: each stretch is walked with no test for gaps,
    // and the gap after it, unknown (-1), filled once the column that closes it is rebuilt.
    int32_t x = firstColumn, last = -1;  // last: the matched column before the gap, if any
    while (x < endColumn && !matched(x)) row[x++] = -1;
    while (x < endColumn) {
      rebuild(x);
      if (last >= 0) FillFewGap(row, last, x);
      ++x;
      while (x < endColumn && matched(x)) rebuild(x++);
      last = x - 1;
      while (x < endColumn && !matched(x)) row[x++] = -1;
    }
  }
  if (count > 0) SetLineSpread(s, sum, count);
}

// The first column from x on (before end) whose row is unknown (negative), or whose row is known
// where known is false; end where there is none. Eight columns at a time while they all pass.
template <bool known>
int32_t SkipRows(const int32_t* row, int32_t x, int32_t end) {
  auto passes = [](int32_t v) { return known ? v >= 0 : v < 0; };
  for (; x + 8 <= end; x += 8) {
    const int32_t* r = row + x;
    const int32_t both = (r[0] | r[1] | r[2] | r[3] | r[4] | r[5] | r[6] | r[7]);
    const int32_t all = (r[0] & r[1] & r[2] & r[3] & r[4] & r[5] & r[6] & r[7]);
    if (!(known ? both >= 0 : all < 0)) break;
  }
  while (x < end && passes(row[x])) ++x;
  return x;
}

// SpreadAndRebuildInDoubles where the squares' whole sum stays below 2^52 (see
// RefineAgainstRunsOf): summed in integers, in whatever order, each line in one walk the compiler
// widens. A matched run fits its line, so a term's difference lies within the bound of the sum,
// far inside 32 bits: worked out modulo 2^32 it is exact there, and it is only added where the
// column is matched. The rebuilt rows (unknown, -1, where unmatched) then have their gaps between
// matched columns filled.
void SpreadAndRebuildExact(StaveRecord& s, int32_t firstColumn, int32_t endColumn) {
  const uint32_t half = uint32_t(s.thickness / 2);
  uint64_t squares = 0;
  int64_t count = 0;
  // A difference's magnitude, or 0 where mask is 0 (mask is 0 or all ones).
  auto magnitude = [](uint32_t d, uint32_t mask) { return (int32_t(d) < 0 ? 0u - d : d) & mask; };
  for (int32_t k = 0; k < s.lineCount; ++k) {
    const int32_t* runs = s.lineRuns[k];
    int32_t* row = s.lineRows[k];
    uint64_t lineSquares = 0;
    int32_t lineCount = 0;
    for (int32_t x = firstColumn; x < endColumn; ++x) {
      const int32_t top = runs[2 * x], end = runs[2 * x + 1];
      const uint32_t r = uint32_t(row[x]);
      const uint32_t matched = (uint32_t(top) >> 31) ^ 1u;  // 1 where matched, else 0
      const uint32_t a = magnitude(r - half - uint32_t(top) * 1024u, 0u - matched);
      const uint32_t b = magnitude(r + half - uint32_t(end) * 1024u, 0u - matched);
      lineSquares += uint64_t(a) * a + uint64_t(b) * b;
      lineCount += int32_t(matched);
      row[x] = top >= 0 ? (top + end) * 512 : -1;
    }
    squares += lineSquares;
    count += 2 * int64_t(lineCount);
    if (lineCount == 0 || lineCount == endColumn - firstColumn) continue;
    int32_t x = SkipRows<false>(row, firstColumn, endColumn);
    while (x < endColumn) {
      const int32_t gap = SkipRows<true>(row, x, endColumn);
      x = SkipRows<false>(row, gap, endColumn);
      if (x < endColumn) FillFewGap(row, gap - 1, x);
    }
  }
  if (count > 0) SetLineSpread(s, double(squares), count);
}

// One round of refinement of a stave against the runs: the lines are matched with the runs, the
// line spread measured from them and, unless a line matched too few runs, the line profiles
// rebuilt from them.
template <int32_t n>
void RefineAgainstRunsOf(StaveRecord& s, int32_t tolerance, const std::vector<int32_t>& starts, CarriedMatches& carry) {
  s.fewRuns = MatchRunsToLinesOf<n>(s, tolerance, starts, carry) ? 1 : 0;
  const int32_t firstColumn = std::clamp(s.left, 0, PageBitmapWidth);
  const int32_t endColumn = std::max(firstColumn, std::min(s.right, PageBitmapWidth));
  carry.first = firstColumn, carry.end = endColumn;
  if (s.fewRuns) {
    UpdateLineSpread(s);
    return;
  }
  // A matched run's top and end lie within bound of its line's edges (RunFitsLine), so the
  // squares can be summed in integers when their whole sum stays below 2^53: every partial sum
  // in doubles is then exact too.
  const int64_t half = s.thickness / 2;
  const int64_t above = RoundDiv(int64_t(tolerance) * s.interline, 100) + half + 2 * int64_t(s.spread);
  const double bound = double(std::abs(half) + 1024 + std::abs(above));
  if (2 * bound * bound * double(n) * double(endColumn - firstColumn) < 0x1p52)
    SpreadAndRebuildExact(s, firstColumn, endColumn);
  else
    SpreadAndRebuildInDoubles(s, firstColumn, endColumn);
  // The profiles become unknown (-1) but for the rebuilt columns: the columns beyond the stave
  // are cleared, and the lines beyond the count (never written) cleared where anything is known.
  for (int32_t k = 0; k < kMaxStaveLines; ++k) {
    int32_t* row = s.lineRows[k];
    if (!row) continue;
    if (k >= n) {
      int32_t first, last;
      KnownSpan(row, 0, PageBitmapWidth, first, last);
      if (first >= 0) std::fill(row + first, row + last + 1, -1);
      continue;
    }
    std::fill(row, row + firstColumn, -1);
    std::fill(row + endColumn, row + PageBitmapWidth, -1);
  }
  // Only the stave's columns can be known now.
  ExtendWithin(s, firstColumn, endColumn);
}

void RefineAgainstRuns(int32_t stave, int32_t tolerance, const std::vector<int32_t>& starts, CarriedMatches& carry) {
  StaveRecord& s = Rec(stave);
  ForLineCount(s.lineCount, [&](auto n) { RefineAgainstRunsOf<n>(s, tolerance, starts, carry); });
}

// The group being turned into a record.
int32_t gBuildLines = 0;

// The columns written so far into the record being built, kept from record to record.
thread_local std::vector<int32_t> written;

void RecordGroup(MergerGroup* g) {
  if (StaveTable.count > kMaxStaves - 1) return;
  StaveRecord& s = StaveTable.records[StaveTable.count];
  s = StaveRecord{};
  AllocStaveArrays(s, PageBitmapWidth);
  int32_t n = gBuildLines;
  s.lineCount = n;
  s.left = INT32_MAX;
  s.right = 0;
  auto write = [&](const StaveSlice& slice) {
    int32_t centre[6];
    int32_t missing = 0, which = -1;
    for (int32_t k = 0; k < n; ++k) {
      centre[k] = (slice.lines[k].top + slice.lines[k].end) * 512;
      if (slice.lines[k].missing) ++missing, which = k;
    }
    if (missing > 0) {
      if (n != 5 || missing != 1) EngineAbort(__FILE__, __LINE__);
      int64_t sum = 0;
      for (int32_t k = 0; k < 5; ++k)
        if (k != which) sum += centre[k];
      int64_t sp = int64_t(RoundD(SliceSpacing(slice) * 1024));
      const int32_t factor[5] = {-10, -5, 0, 5, 10};
      centre[which] = int32_t((sum + factor[which] * sp) / 4);
    }
    for (int32_t k = 0; k < n; ++k) s.lineRows[k][slice.column] = centre[k];
    written.push_back(slice.column);
  };
  written.clear();
  for (MergerGroup* m = g; m; m = m->next) {
    const StaveFragment& f = *static_cast<const StaveFragment*>(m->item);
    s.left = std::min(s.left, f.first.column);
    s.right = std::max(s.right, f.last.column + 1);
    write(f.first);
    write(f.last);
  }
  s.thickness = StaveFinder.lineThickness;
  s.spread = StaveFinder.lineThicknessSpread + 512;
  s.joinedToBelow = 0;
  StaveTable.count += 1;
  // The profiles are known at the written columns only (where their rows are not negative): the
  // gaps between those are filled, as FillProfileGaps would, without a search for them.
  std::sort(written.begin(), written.end());
  written.erase(std::unique(written.begin(), written.end()), written.end());
  for (int32_t k = 0; k < n; ++k) {
    int32_t* row = s.lineRows[k];
    int32_t previous = -1;
    for (int32_t x : written) {
      if (row[x] < 0) continue;
      if (previous >= 0 && x > previous + 1) FillLongGap(row, previous, x);
      previous = x;
    }
  }
}

}  // namespace

bool RunTopFitsLine(int32_t stave, int32_t top, int32_t row, int32_t tol) {
  const StaveRecord& s = Rec(stave);
  int64_t t = int64_t(top) * 1024;
  return t <= int64_t(row) + 1024 && t >= int64_t(row) - tol - s.thickness / 2 - 2 * int64_t(s.spread);
}

bool RunEndFitsLine(int32_t stave, int32_t end, int32_t row, int32_t tol) {
  const StaveRecord& s = Rec(stave);
  int64_t e = int64_t(end) * 1024;
  return e >= int64_t(row) - 1024 && e <= int64_t(row) + tol + s.thickness / 2 + 2 * int64_t(s.spread);
}

bool RunFitsLine(int32_t stave, int32_t top, int32_t end, int32_t row, int32_t tol) {
  return RunTopFitsLine(stave, top, row, tol) && RunEndFitsLine(stave, end, row, tol);
}

void ClearProfiles(int32_t stave) {
  StaveRecord& s = Rec(stave);
  // Unknown is -1, every byte 0xFF.
  for (int32_t k = 0; k < kMaxStaveLines; ++k)
    if (s.lineRows[k] && PageBitmapWidth > 0) std::memset(s.lineRows[k], 0xFF, size_t(PageBitmapWidth) * 4);
}

namespace {
// The first and the last known column of a profile among the columns lo..hi - 1, the profile
// unknown outside them (-1 and -2 when none is known), found from the two ends: the known columns
// of a stave lie together around it.
void KnownSpan(const int32_t* row, int32_t lo, int32_t hi, int32_t& first, int32_t& last) {
  first = lo;
  while (first < hi && row[first] < 0) ++first;
  if (first >= hi) {
    first = -1, last = -2;
    return;
  }
  last = hi - 1;
  while (row[last] < 0) --last;
}

// FillProfileGaps for a stave whose profiles are unknown outside the columns lo..hi - 1.
void FillGapsWithin(StaveRecord& s, int32_t lo, int32_t hi) {
  for (int32_t k = 0; k < s.lineCount; ++k) {
    int32_t* row = s.lineRows[k];
    int32_t first, last;
    KnownSpan(row, lo, hi, first, last);
    // From a known column on: the known columns after it are stepped over, and the gap after them
    // (it ends before last, which is known) is filled between its two known ends.
    for (int32_t x = first; x >= 0 && x < last;) {
      int32_t previous = x;
      while (previous < last && row[previous + 1] >= 0) ++previous;
      if (previous == last) break;
      x = previous + 2;
      while (row[x] < 0) ++x;
      FillGap(row, previous, x);
    }
  }
}

// ExtendProfiles for a stave whose profiles are unknown outside the columns lo..hi - 1.
void ExtendWithin(StaveRecord& s, int32_t lo, int32_t hi) {
  int32_t left = std::max(0, s.left), right = std::min(s.right, PageBitmapWidth);
  for (int32_t k = 0; k < s.lineCount; ++k) {
    int32_t* row = s.lineRows[k];
    int32_t first, last;
    KnownSpan(row, lo, hi, first, last);
    if (first < 0) continue;
    for (int32_t x = left; x < first; ++x) row[x] = ClampRow(int64_t(row[first]) - int64_t(first - x) * s.skew);
    for (int32_t x = last + 1; x < right; ++x) row[x] = ClampRow(int64_t(row[last]) + int64_t(x - last) * s.skew);
  }
}
}  // namespace

void FillProfileGaps(int32_t stave) { FillGapsWithin(Rec(stave), 0, PageBitmapWidth); }

void ExtendProfiles(int32_t stave) { ExtendWithin(Rec(stave), 0, PageBitmapWidth); }

void ComputeInterlines(int32_t n) {
  if (n == 1) {
    int64_t sum = 20480, count = 1;
    for (int32_t i = 0; i < StaveTable.count; ++i)
      if (StaveTable.records[i].lineCount > 1) sum += StaveTable.records[i].interline, ++count;
    for (int32_t i = 0; i < StaveTable.count; ++i)
      if (StaveTable.records[i].lineCount == 1) StaveTable.records[i].interline = std::max(1, RoundDiv(sum, count));
    return;
  }
  for (int32_t i = 0; i < StaveTable.count; ++i) {
    StaveRecord& s = StaveTable.records[i];
    if (s.lineCount != n) continue;
    int64_t sum = 0, columns = 0;
    const int32_t* top = s.lineRows[0];
    const int32_t* bottom = s.lineRows[n - 1];
    const int32_t from = std::max(0, s.left), to = std::min(s.right, PageBitmapWidth);
    // With the count a constant the division is a shift, and the columns where a line is unknown
    // add nothing, without a branch: a loop the compiler can widen.
    ForLineCount(n, [&](auto lines) {
      constexpr int32_t spaces = std::max(1, int32_t(decltype(lines)::value) - 1);
      for (int32_t x = from; x < to; ++x) {
        const int32_t a = top[x], b = bottom[x];
        const bool known = (a | b) >= 0;
        // (Wrapping where a line is unknown, the difference then unused.)
        const int32_t difference = int32_t(uint32_t(b) - uint32_t(a));
        sum += known ? difference / spaces : 0;
        columns += known;
      }
    });
    s.interline = columns > 0 ? std::max(1, RoundDiv(sum, columns)) : 1;
  }
}

namespace {
// TrimStaveEnds with the column penalties from penalty(x).
template <class Penalty>
void TrimEnds(StaveRecord& s, int32_t low, int32_t high, Penalty penalty) {
  int32_t half = s.interline / 2;
  if (s.interline <= 1 || low >= s.left) {
    s.left += 1;
  } else {
    int32_t x = s.left, sum = 0;
    for (;;) {
      sum += penalty(x);
      if (sum >= half || x - 1 <= low) break;
      --x;
    }
    if (x < s.left) {
      int32_t y = x;
      while (y < s.right && penalty(y) > 70) ++y;
      s.left = y + 1;
    }
  }
  if (s.interline <= 1 || high <= s.right) {
    s.right -= 1;
  } else {
    int32_t oldRight = s.right;
    int32_t x = s.right, sum = 0;
    for (;;) {
      sum += penalty(x);
      if (sum >= half || x + 1 >= high) break;
      ++x;
    }
    int32_t y = x;
    while (y > oldRight && penalty(y) > 70) --y;
    s.right = y - 1;
  }
}

// The column penalties of one stave's profiles, each worked out once while the profiles stay as
// they are: the columns are stamped with the round they were worked out in.
class PenaltyMemo {
 public:
  // Forgets every column's penalty (the profiles are about to change, or another stave's come).
  void Forget() {
    if (stamps_.size() != size_t(PageBitmapWidth) || round_ == UINT32_MAX) {
      stamps_.assign(size_t(PageBitmapWidth), 0);
      penalties_.resize(size_t(PageBitmapWidth));
      round_ = 0;
    }
    ++round_;
  }
  int32_t operator()(const StaveRecord& s, int32_t x) {
    if (x < 0 || x >= PageBitmapWidth) return ColumnPenalty(s, x);
    if (stamps_[size_t(x)] != round_) stamps_[size_t(x)] = round_, penalties_[size_t(x)] = ColumnPenalty(s, x);
    return penalties_[size_t(x)];
  }

 private:
  std::vector<uint32_t> stamps_;
  std::vector<int32_t> penalties_;
  uint32_t round_ = 0;
};

// The columns' mean rows less c (written to ds), each line's sum of rows and the means' sum, and
// the fit's sums of the means less c, for any rows; the first line must be known.
template <int32_t n>
void WideMeanRows(const int32_t* const* rows, int32_t width, int64_t c, int32_t* ds, int64_t* rowSum, int64_t& meanSum,
                  LineSums& sums) {
  // The columns' mean rows, rounded half away from zero as RoundDiv rounds them, worked out in
  // doubles, in a loop the compiler widens: a sum of n rows is a whole number below 2^34, exact;
  // its quotient by n is exact where it is a whole number or a half, and elsewhere lies at least
  // 1 / 2n from a half, far beyond the division's rounding.
  int32_t signs = 0;  // the first line's rows ORed: negative when one of them is
  for (int32_t u = 0; u < width; ++u) {
    signs |= rows[0][u];
    double sum = 0;
    for (int32_t k = 0; k < n; ++k) sum += double(rows[k][u]), rowSum[k] += rows[k][u];
    const double mean = sum / n;
    ds[u] = int32_t(mean + std::copysign(0.5, mean));
  }
  if (signs < 0) EngineAbort(__FILE__, __LINE__);
  for (int32_t u = 0; u < width; ++u) {
    const int32_t mean = ds[u];
    meanSum += mean;
    const int64_t y = int32_t(mean - c);
    ds[u] = int32_t(y);
    sums.sy += y, sums.sxy += u * y;
  }
}

// WideMeanRows for rows that all lie in 0..2^28 - 1 (as they do on any page), in 32-bit sums the
// compiler widens: a column's sum of at most six rows stays below 2^31, and each line's sum is
// taken modulo 2^32 and in its high 16 bits, whose sums (as that of the low 16 bits) stay below
// 2^32 over at most 2^15 columns. Answers false, with nothing summed that counts, where a row
// lies outside.
template <int32_t n>
bool NarrowMeanRows(const int32_t* const* rows, int32_t width, int64_t c, int32_t* ds, int64_t* rowSum, int64_t& meanSum,
                    LineSums& sums) {
  static_assert(n <= 6);
  constexpr uint32_t kLimit = uint32_t(1) << 28;
  if (width > 32768 || c < 0 || c >= kLimit) return false;
  uint32_t bits = 0;  // every row ORed: at or above the limit when one row is
  uint32_t wrapped[n] = {}, high[n] = {};
  const int32_t c32 = int32_t(c);
  for (int32_t u = 0; u < width; ++u) {
    uint32_t sum = 0;
    for (int32_t k = 0; k < n; ++k) {
      const uint32_t row = uint32_t(rows[k][u]);
      bits |= row, sum += row, wrapped[k] += row, high[k] += row >> 16;
    }
    // The mean is not negative: rounded up from a half (as WideMeanRows rounds it).
    ds[u] = int32_t(double(int32_t(sum)) / n + 0.5) - c32;
  }
  if (bits >= kLimit) return false;
  // A line's sum of low halves is its wrapped sum less its high halves' part, modulo 2^32.
  for (int32_t k = 0; k < n; ++k) rowSum[k] = int64_t(high[k]) * 65536 + (wrapped[k] - (high[k] << 16));
  // The sum of u y over the columns without a product, four columns u = 4 q + r at a time: their
  // sum Y_q counted once in every running sum from block q on, the running sums add up to the
  // sum of (blocks - q) Y_q, blocks times the sum of y less the sum of q Y_q; the r y add up by r.
  // All within 64 bits: |y| < 2^28 over at most 2^15 columns.
  const int32_t blocks = width / 4;
  int64_t running = 0, runningSums = 0, byPlace[4] = {};
  for (int32_t q = 0; q < blocks; ++q) {
    const int32_t* y = ds + 4 * q;
    running += int64_t(y[0]) + y[1] + y[2] + y[3], runningSums += running;
    byPlace[1] += y[1], byPlace[2] += y[2], byPlace[3] += y[3];
  }
  int64_t products = 4 * (int64_t(blocks) * running - runningSums) + byPlace[1] + 2 * byPlace[2] + 3 * byPlace[3];
  for (int32_t u = 4 * blocks; u < width; ++u) running += ds[u], products += int64_t(u) * ds[u];
  sums.sy = running;
  sums.sxy = products;
  meanSum = sums.sy + c * width;
  return true;
}

// Written for each line count n, so that the loops over the lines unroll.
template <int32_t n>
[[gnu::noinline]] void FitStaveProfilesOf(StaveRecord& s, bool keepEnds, double factor) {
  int32_t left = std::max(0, s.left), right = std::min(s.right, PageBitmapWidth);
  int32_t width = right - left;
  if (width <= 0) return;
  int32_t mid = (left + right) / 2;
  int64_t c = (int64_t(s.lineRows[0][mid]) + s.lineRows[n - 1][mid]) / 2;
  int32_t e = n > 1 ? int32_t(((s.lineRows[n - 1][mid] - s.lineRows[0][mid]) / (n - 1) + 512) / 1024) : 20;
  // Work rows kept from stave to stave: every column of them is written before it is read.
  thread_local std::vector<int32_t> ds, model, residual;
  for (std::vector<int32_t>* v : {&ds, &model, &residual}) v->resize(static_cast<size_t>(width));
  // The line is fitted to the columns' mean rows (less c) at abscissas 0, 1, 2, ...: their sums
  // are taken as the means are worked out, those of the abscissas alone are known. A line's offset
  // is its rows' sum less the means' over the width.
  int64_t rowSum[6] = {}, meanSum = 0;
  // The sums of y y go into the fit's residual only, which the profiles do not take: left at 0.
  LineSums sums{width, int64_t(width) * (width - 1) / 2, 0, int64_t(width) * (width - 1) * (2 * int64_t(width) - 1) / 6, 0, 0};
  const int32_t* rows[n];
  for (int32_t k = 0; k < n; ++k) rows[k] = s.lineRows[k] + left;
  // The narrow form writes the sums only when it succeeds.
  if (!NarrowMeanRows<n>(rows, width, c, ds.data(), rowSum, meanSum, sums))
    WideMeanRows<n>(rows, width, c, ds.data(), rowSum, meanSum, sums);
  int32_t offset[6];
  for (int32_t k = 0; k < n; ++k) offset[k] = RoundDiv(rowSum[k] - meanSum, width);
  LineFit fit{};
  if (width > 1) {
    FitLineToSums(fit, sums);
  } else {
    const int32_t u = 0;
    FitLine(fit, &u, ds.data(), width);
  }
  for (int32_t u = 0; u < width; ++u) {
    model[size_t(u)] = RoundD(fit.slope * u + fit.intercept);
    residual[size_t(u)] = ds[size_t(u)] - model[size_t(u)];
  }
  double smoothWidth = double(RoundDiv(s.interline, 1024)) * factor;
  if (smoothWidth > 0 && smoothWidth < 256) SmoothProfile(residual.data(), width, smoothWidth);
  // Bounds of the fitted profile: the line part is monotone (so at its ends), the residual's are
  // looked for in 32 bits.
  int32_t lowestResidual = residual[0], highestResidual = residual[0];
  for (int32_t u = 1; u < width; ++u)
    lowestResidual = std::min(lowestResidual, residual[size_t(u)]), highestResidual = std::max(highestResidual, residual[size_t(u)]);
  const int64_t lowestFit = c + std::min(model[0], model[size_t(width - 1)]) + int64_t(lowestResidual);
  const int64_t highestFit = c + std::max(model[0], model[size_t(width - 1)]) + int64_t(highestResidual);
  // The fitted profile, the same for every line but for the line's offset; kept in 32 bits where
  // it fits them (as it does on any page), else in 64.
  const bool narrow = lowestFit >= INT32_MIN && highestFit <= INT32_MAX;
  thread_local std::vector<int32_t> fitted32;
  thread_local std::vector<int64_t> fitted64;
  if (narrow) {
    fitted32.resize(size_t(width));
    for (int32_t u = 0; u < width; ++u) fitted32[size_t(u)] = int32_t(c + model[size_t(u)] + int64_t(residual[size_t(u)]));
  } else {
    fitted64.resize(size_t(width));
    for (int32_t u = 0; u < width; ++u) fitted64[size_t(u)] = c + model[size_t(u)] + int64_t(residual[size_t(u)]);
  }
  auto fitted = [&](int32_t u) { return narrow ? int64_t(fitted32[size_t(u)]) : fitted64[size_t(u)]; };
  // A line lies on the page when its fitted rows (with its offset) do; its rows then come out of
  // 32-bit sums.
  const int64_t bottom = int64_t(std::max(0, PageBitmapHeight - 1)) * 1024;
  auto fast = [&](int64_t offsetK) { return narrow && lowestFit + offsetK >= 0 && highestFit + offsetK <= bottom; };
  int64_t deviating = 0;
  const int64_t allowed = s.interline / 16;
  // Mostly every line lies on the page: the lines are then counted off together, column by
  // column, each column's fitted row read once, in 32 bits; otherwise line by line in 64.
  bool allFast = allowed >= 0 && bottom + allowed <= INT32_MAX;
  for (int32_t k = 0; k < n; ++k) allFast = allFast && fast(offset[k]);
  if (allFast) {
    // A row lies off its line (0 <= line <= bottom) exactly when row - line + allowed, taken
    // modulo 2^32, is above 2 allowed unsigned: the true value lies within -2^31 - bottom +
    // allowed and 2^31 - 1 + allowed, and bottom + allowed < 2^31, so a negative one comes out
    // above 2 allowed and no other wraps. Both sides shifted by 2^31, the comparison is a signed
    // one, with the line's offset and the shift in one constant per line.
    const uint32_t shiftedAllowed = uint32_t(allowed) + 0x80000000u;
    const int32_t limit = int32_t(2 * uint32_t(allowed) + 0x80000000u);
    uint32_t bias[n];
    for (int32_t k = 0; k < n; ++k) bias[k] = shiftedAllowed - uint32_t(offset[k]);
    const int32_t* at32 = fitted32.data();
    int32_t off = 0;
    for (int32_t u = 0; u < width; ++u) {
      const uint32_t f = uint32_t(at32[u]);
      for (int32_t k = 0; k < n; ++k) off += int32_t(int32_t(uint32_t(rows[k][u]) - f + bias[k]) > limit);
    }
    deviating = off;
  }
  for (int32_t k = 0; k < n && !allFast; ++k) {
    const int32_t* row = s.lineRows[k] + left;
    const int64_t offsetK = offset[k];
    int64_t off = 0;
    // |d| > allowed exactly when allowed - d or d + allowed is negative (far from overflow: the
    // terms are 32-bit numbers), which adds up without a branch.
    for (int32_t u = 0; u < width; ++u) {
      const int64_t d = row[u] - (fitted(u) + offsetK);
      off += int64_t(uint64_t((allowed - d) | (d + allowed)) >> 63);
    }
    deviating += off;
  }
  int32_t skew = RoundD(fit.slope);
  if (e < 13 || deviating < int64_t(n) * width / 10) {
    int32_t reach = keepEnds ? 0 : 2 * RoundDiv(s.interline, 1024);
    int32_t low = std::max(0, left - reach), high = std::min(PageBitmapWidth, right + reach);
    // Beyond the fitted columns (low <= left, right <= high) the fitted line goes on; within them
    // each line is the fitted profile already worked out and its offset.
    auto beyond = [&](int32_t j) {
      const int64_t base = c + RoundD(fit.slope * (j - left) + fit.intercept);
      for (int32_t k = 0; k < n; ++k) s.lineRows[k][j] = int32_t(std::clamp<int64_t>(base + offset[k], 0, bottom));
    };
    for (int32_t j = low; j < left; ++j) beyond(j);
    for (int32_t k = 0; k < n; ++k) {
      int32_t* row = s.lineRows[k] + left;
      const int64_t offsetK = offset[k];
      // Mostly the whole line lies on the page (its bounds do) and nothing is clamped.
      if (fast(offsetK)) {
        const int32_t offset32 = offset[k];
        for (int32_t u = 0; u < width; ++u) row[u] = fitted32[size_t(u)] + offset32;
      } else {
        for (int32_t u = 0; u < width; ++u) row[u] = int32_t(std::clamp<int64_t>(fitted(u) + offsetK, 0, bottom));
      }
    }
    for (int32_t j = right; j < high; ++j) beyond(j);
    // The second trim reads the same profiles as the first: it takes the penalties the first
    // worked out.
    thread_local PenaltyMemo memo;
    memo.Forget();
    auto penalty = [&](int32_t x) { return memo(s, x); };
    TrimEnds(s, low, high, penalty);
    s.skew = skew;
    TrimEnds(s, low, high, penalty);
  } else {
    s.skew = skew;
  }
}

}  // namespace

void FitStaveProfiles(int32_t stave, bool keepEnds, double factor) {
  StaveRecord& s = Rec(stave);
  ForLineCount(s.lineCount, [&](auto n) { FitStaveProfilesOf<n>(s, keepEnds, factor); });
}

void TrimStaveEnds(int32_t stave, int32_t low, int32_t high) {
  StaveRecord& s = Rec(stave);
  TrimEnds(s, low, high, [&](int32_t x) { return ColumnPenalty(s, x); });
}

void BuildStaveRecords(int32_t n) {
  gBuildLines = n;
  MergerForEachGroup(RecordGroup);
  MergerFree();
  ComputeInterlines(n);
  for (int32_t i = 0; i < StaveTable.count; ++i)
    if (StaveTable.records[i].lineCount == n) FitStaveProfiles(i, false, 2);
}

void RefineStaves(int32_t n) {
  struct Iteration {
    int32_t tolerance;
    bool keepEnds;
    double factor;
  };
  const Iteration iterations[] = {{8, false, 2}, {5, false, 1}, {5, true, 0.5}};
  // Most passes find no stave of their line count: they leave the table as it is.
  bool any = false;
  for (int32_t i = 0; i < StaveTable.count && !any; ++i) any = StaveTable.records[i].lineCount == n;
  if (!any) return;
  std::vector<int32_t> starts = ColumnStarts();
  // The staves' matches carried from round to round, each stave's next tops in n page-wide rows
  // of its own (written by a round before the next reads them).
  std::vector<CarriedMatches> carried(size_t(StaveTable.count), CarriedMatches{});
  int32_t refined = 0;
  for (int32_t i = 0; i < StaveTable.count; ++i) refined += StaveTable.records[i].lineCount == n;
  const size_t width = size_t(std::max(0, PageBitmapWidth));
  const auto nextTops = std::make_unique_for_overwrite<int32_t[]>(size_t(refined) * size_t(n) * width);
  for (int32_t i = 0, slot = 0; i < StaveTable.count; ++i) {
    if (StaveTable.records[i].lineCount != n) continue;
    for (int32_t k = 0; k < n; ++k) carried[size_t(i)].nextTops[k] = nextTops.get() + (size_t(slot) * size_t(n) + size_t(k)) * width;
    ++slot;
  }
  for (const Iteration& it : iterations) {
    for (int32_t i = 0; i < StaveTable.count; ++i) {
      if (StaveTable.records[i].lineCount != n) continue;
      RefineAgainstRuns(i, it.tolerance, starts, carried[size_t(i)]);
      EngineYield();
    }
    ComputeInterlines(n);
    for (int32_t i = 0; i < StaveTable.count; ++i)
      if (StaveTable.records[i].lineCount == n) FitStaveProfiles(i, it.keepEnds, it.factor);
  }
}

}  // namespace quenz
