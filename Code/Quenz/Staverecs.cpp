// Stave records from the candidates of one pass, their line profiles, and the refinement of
// profiles, interline, line spread, skew and ends against the page's vertical runs.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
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
int32_t RoundD(double v) { return int32_t(v >= 0 ? v + 0.5 : v - 0.5); }

StaveRecord& Rec(int32_t stave) {
  QZ_CHECK(stave >= 0 && stave < StaveTable.count);
  return StaveTable.records[stave];
}

int32_t ClampRow(int64_t row) {
  int64_t high = int64_t(std::max(0, PageBitmapHeight - 1)) * 1024;
  return int32_t(std::clamp<int64_t>(row, 0, high));
}

int32_t ColumnPenalty(const StaveRecord& s, int32_t column) {
  int32_t rows[6];
  for (int32_t k = 0; k < s.lineCount; ++k) rows[k] = s.lineRows[k][column];
  return GapColumnPenalty(rows, s.lineCount, column);
}

// Run table index of the first run of each column, built once per refinement.
std::vector<int32_t> ColumnStarts() {
  std::vector<int32_t> first(size_t(PageBitmapWidth) + 1, VerticalRunCount);
  for (int32_t i = VerticalRunCount - 1; i >= 0; --i)
    if (VerticalRuns[i].column >= 0 && VerticalRuns[i].column < PageBitmapWidth)
      first[size_t(VerticalRuns[i].column)] = i;
  for (int32_t x = PageBitmapWidth - 1; x >= 0; --x) first[size_t(x)] = std::min(first[size_t(x)], first[size_t(x) + 1]);
  return first;
}

// Written for each line count n, so that the loops over the lines unroll.
template <int32_t n>
void MatchRunsToLinesOf(StaveRecord& s, int32_t tolerance, const std::vector<int32_t>& starts) {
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
  int32_t perLine[6] = {};
  int32_t skipped = 0;  // how many runs of the last column ended above the stave
  for (int32_t x = firstColumn; x < endColumn; ++x) {
    for (int32_t k = 0; k < n; ++k) s.lineRuns[k][2 * x] = s.lineRuns[k][2 * x + 1] = -1;
    int64_t firstRow = s.lineRows[0][x], lastRow = s.lineRows[n - 1][x];
    if (firstRow < 0) continue;
    // A column's runs lie one below the other, so those ending above the stave come first.
    // Their count is searched from the last column's, which it seldom differs from.
    const VerticalRun* first = VerticalRuns + starts[size_t(x)];
    const VerticalRun* to = VerticalRuns + starts[size_t(x) + 1];
    auto endsAbove = [&](const VerticalRun* r) { return int64_t(r->end) * 1024 + halfInterline < firstRow; };
    const VerticalRun* from = first + std::min<ptrdiff_t>(skipped, to - first);
    while (from > first && !endsAbove(from - 1)) --from;
    while (from < to && endsAbove(from)) ++from;
    skipped = int32_t(from - first);
    int64_t rows[6];
    bool ordered = true;
    for (int32_t k = 0; k < n; ++k) {
      rows[k] = s.lineRows[k][x];
      ordered = ordered && (k == 0 || rows[k - 1] <= rows[k]);
    }
    auto fits = [&](int64_t top, int64_t end, int32_t k) {
      return top <= rows[k] + 1024 && top >= rows[k] - above && end >= rows[k] - 1024 && end <= rows[k] + above;
    };
    uint32_t seen = 0;  // the lines with a run recorded at the column
    auto record = [&](const VerticalRun* r, int32_t k) {
      s.lineRuns[k][2 * x] = r->top;
      s.lineRuns[k][2 * x + 1] = r->end;
      if (!(seen >> k & 1u)) seen |= 1u << k, ++perLine[k];
    };
    if (ordered) {
      // A run's top fits only lines whose rows lie from top - 1024 to top + above, and the tops
      // fall as the rows do: the lines are stepped along with the runs.
      int32_t low = 0;
      for (const VerticalRun* r = from; r < to; ++r) {
        int64_t top = int64_t(r->top) * 1024, end = int64_t(r->end) * 1024;
        if (top - halfInterline > lastRow) break;
        while (low < n && rows[low] < top - 1024) ++low;
        // Lines from low on lie at or below top - 1024 and, within the loop, at most above below
        // it: their top bounds hold, and only the end's are left to test.
        for (int32_t k = low; k < n && rows[k] <= top + above; ++k)
          if (end >= rows[k] - 1024 && end <= rows[k] + above) record(r, k);
      }
    } else {
      for (const VerticalRun* r = from; r < to; ++r) {
        int64_t top = int64_t(r->top) * 1024, end = int64_t(r->end) * 1024;
        if (top - halfInterline > lastRow) break;
        for (int32_t k = 0; k < n; ++k)
          if (fits(top, end, k)) record(r, k);
      }
    }
  }
  s.fewRuns = 0;
  for (int32_t k = 0; k < n; ++k)
    if (perLine[k] < 10) s.fewRuns = 1;
}

void MatchRunsToLines(int32_t stave, int32_t tolerance, const std::vector<int32_t>& starts) {
  StaveRecord& s = Rec(stave);
  switch (s.lineCount) {
    case 1: return MatchRunsToLinesOf<1>(s, tolerance, starts);
    case 2: return MatchRunsToLinesOf<2>(s, tolerance, starts);
    case 3: return MatchRunsToLinesOf<3>(s, tolerance, starts);
    case 4: return MatchRunsToLinesOf<4>(s, tolerance, starts);
    case 5: return MatchRunsToLinesOf<5>(s, tolerance, starts);
    case 6: return MatchRunsToLinesOf<6>(s, tolerance, starts);
  }
  EngineAbort(__FILE__, __LINE__);
}

void UpdateLineSpread(int32_t stave) {
  StaveRecord& s = Rec(stave);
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
  s.spread = std::max({RoundD(std::sqrt(sum / double(count))), s.interline / 32, s.thickness / 8, 512});
}

void KnownSpan(const int32_t* row, int32_t lo, int32_t hi, int32_t& first, int32_t& last);
void FillGapsWithin(StaveRecord& s, int32_t lo, int32_t hi);
void ExtendWithin(StaveRecord& s, int32_t lo, int32_t hi);

void RebuildProfilesFromRuns(int32_t stave) {
  StaveRecord& s = Rec(stave);
  if (s.fewRuns) return;
  // The profiles become unknown (-1) but for the recorded runs' centres: the stave's columns are
  // written from the runs, the others cleared, and the lines beyond the count (never written)
  // cleared where anything is known.
  const int32_t from = std::clamp(s.left, 0, PageBitmapWidth);
  const int32_t to = std::max(from, std::min(s.right, PageBitmapWidth));
  for (int32_t k = 0; k < kMaxStaveLines; ++k) {
    int32_t* row = s.lineRows[k];
    if (!row) continue;
    if (k >= s.lineCount) {
      int32_t first, last;
      KnownSpan(row, 0, PageBitmapWidth, first, last);
      if (first >= 0) std::fill(row + first, row + last + 1, -1);
      continue;
    }
    const int32_t* runs = s.lineRuns[k];
    std::fill(row, row + from, -1);
    for (int32_t x = from; x < to; ++x) row[x] = runs[2 * x] >= 0 ? (runs[2 * x] + runs[2 * x + 1]) * 512 : -1;
    std::fill(row + to, row + PageBitmapWidth, -1);
  }
  // Only the stave's columns can be known now.
  FillGapsWithin(s, from, to);
  ExtendWithin(s, from, to);
}

// The group being turned into a record.
int32_t gBuildLines = 0;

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
  };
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
  FillProfileGaps(StaveTable.count - 1);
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
      // Column j is a + RoundDiv((b - a)(j - previous), span): the rounded quotient of |b - a| times
      // the step, stepped on from column to column with its remainder.
      const int64_t a = row[previous], d = int64_t(row[x]) - a, span = x - previous;
      const int64_t magnitude = d < 0 ? -d : d, whole = magnitude / span, part = magnitude % span;
      int64_t quotient = (magnitude + span / 2) / span, remainder = (magnitude + span / 2) % span;
      for (int32_t j = previous + 1; j < x; ++j) {
        row[j] = int32_t(d < 0 ? a - quotient : a + quotient);
        quotient += whole, remainder += part;
        if (remainder >= span) remainder -= span, ++quotient;
      }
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
    for (int32_t x = std::max(0, s.left); x < std::min(s.right, PageBitmapWidth); ++x) {
      int32_t a = s.lineRows[0][x], b = s.lineRows[n - 1][x];
      if (a < 0 || b < 0) continue;
      sum += (b - a) / (n - 1);
      ++columns;
    }
    s.interline = columns > 0 ? std::max(1, RoundDiv(sum, columns)) : 1;
  }
}

namespace {
// Written for each line count n, so that the loops over the lines unroll.
template <int32_t n>
void FitStaveProfilesOf(int32_t stave, StaveRecord& s, bool keepEnds, double factor) {
  int32_t left = std::max(0, s.left), right = std::min(s.right, PageBitmapWidth);
  int32_t width = right - left;
  if (width <= 0) return;
  int32_t mid = (left + right) / 2;
  int64_t c = (int64_t(s.lineRows[0][mid]) + s.lineRows[n - 1][mid]) / 2;
  int32_t e = n > 1 ? int32_t(((s.lineRows[n - 1][mid] - s.lineRows[0][mid]) / (n - 1) + 512) / 1024) : 20;
  // Work rows kept from stave to stave: every column of them is written before it is read. The
  // abscissas 0, 1, 2, ... only grow with the widest stave.
  thread_local std::vector<int32_t> us, ds, model, residual;
  for (std::vector<int32_t>* v : {&ds, &model, &residual}) v->resize(static_cast<size_t>(width));
  for (int32_t u = int32_t(us.size()); u < width; ++u) us.push_back(u);
  int64_t offsetSum[6] = {};
  for (int32_t j = left; j < right; ++j) {
    if (s.lineRows[0][j] < 0) EngineAbort(__FILE__, __LINE__);
    int64_t sum = 0;
    for (int32_t k = 0; k < n; ++k) sum += s.lineRows[k][j];
    int32_t mean = RoundDiv(sum, n);
    ds[size_t(j - left)] = int32_t(mean - c);
    for (int32_t k = 0; k < n; ++k) offsetSum[k] += s.lineRows[k][j] - mean;
  }
  int32_t offset[6];
  for (int32_t k = 0; k < n; ++k) offset[k] = RoundDiv(offsetSum[k], width);
  LineFit fit{};
  FitLine(fit, us.data(), ds.data(), width);
  for (int32_t u = 0; u < width; ++u) {
    model[size_t(u)] = RoundD(fit.slope * u + fit.intercept);
    residual[size_t(u)] = ds[size_t(u)] - model[size_t(u)];
  }
  double smoothWidth = double(RoundDiv(s.interline, 1024)) * factor;
  if (smoothWidth > 0 && smoothWidth < 256) SmoothProfile(residual.data(), width, smoothWidth);
  // The fitted profile, the same for every line but for the line's offset.
  thread_local std::vector<int64_t> fitted;
  fitted.resize(size_t(width));
  for (int32_t u = 0; u < width; ++u) fitted[size_t(u)] = c + model[size_t(u)] + int64_t(residual[size_t(u)]);
  int64_t deviating = 0;
  const int64_t allowed = s.interline / 16;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t* row = s.lineRows[k] + left;
    const int64_t* at = fitted.data();
    const int64_t offsetK = offset[k];
    int64_t off = 0;
    // |d| > allowed exactly when allowed - d or d + allowed is negative (far from overflow: the
    // terms are 32-bit numbers), which adds up without a branch.
    for (int32_t u = 0; u < width; ++u) {
      const int64_t d = row[u] - (at[u] + offsetK);
      off += int64_t(uint64_t((allowed - d) | (d + allowed)) >> 63);
    }
    deviating += off;
  }
  int32_t skew = RoundD(fit.slope);
  if (e < 13 || deviating < int64_t(n) * width / 10) {
    int32_t reach = keepEnds ? 0 : 2 * RoundDiv(s.interline, 1024);
    int32_t low = std::max(0, left - reach), high = std::min(PageBitmapWidth, right + reach);
    const int64_t bottom = int64_t(std::max(0, PageBitmapHeight - 1)) * 1024;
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
      for (int32_t u = 0; u < width; ++u) row[u] = int32_t(std::clamp<int64_t>(fitted[size_t(u)] + offsetK, 0, bottom));
    }
    for (int32_t j = right; j < high; ++j) beyond(j);
    TrimStaveEnds(stave, low, high);
    s.skew = skew;
    TrimStaveEnds(stave, low, high);
  } else {
    s.skew = skew;
  }
}

}  // namespace

void FitStaveProfiles(int32_t stave, bool keepEnds, double factor) {
  StaveRecord& s = Rec(stave);
  switch (s.lineCount) {
    case 1: return FitStaveProfilesOf<1>(stave, s, keepEnds, factor);
    case 2: return FitStaveProfilesOf<2>(stave, s, keepEnds, factor);
    case 3: return FitStaveProfilesOf<3>(stave, s, keepEnds, factor);
    case 4: return FitStaveProfilesOf<4>(stave, s, keepEnds, factor);
    case 5: return FitStaveProfilesOf<5>(stave, s, keepEnds, factor);
    case 6: return FitStaveProfilesOf<6>(stave, s, keepEnds, factor);
  }
  EngineAbort(__FILE__, __LINE__);
}

void TrimStaveEnds(int32_t stave, int32_t low, int32_t high) {
  StaveRecord& s = Rec(stave);
  int32_t half = s.interline / 2;
  if (s.interline <= 1 || low >= s.left) {
    s.left += 1;
  } else {
    int32_t x = s.left, sum = 0;
    for (;;) {
      sum += ColumnPenalty(s, x);
      if (sum >= half || x - 1 <= low) break;
      --x;
    }
    if (x < s.left) {
      int32_t y = x;
      while (y < s.right && ColumnPenalty(s, y) > 70) ++y;
      s.left = y + 1;
    }
  }
  if (s.interline <= 1 || high <= s.right) {
    s.right -= 1;
  } else {
    int32_t oldRight = s.right;
    int32_t x = s.right, sum = 0;
    for (;;) {
      sum += ColumnPenalty(s, x);
      if (sum >= half || x + 1 >= high) break;
      ++x;
    }
    int32_t y = x;
    while (y > oldRight && ColumnPenalty(s, y) > 70) --y;
    s.right = y - 1;
  }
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
  for (const Iteration& it : iterations) {
    for (int32_t i = 0; i < StaveTable.count; ++i) {
      if (StaveTable.records[i].lineCount != n) continue;
      MatchRunsToLines(i, it.tolerance, starts);
      UpdateLineSpread(i);
      RebuildProfilesFromRuns(i);
      EngineYield();
    }
    ComputeInterlines(n);
    for (int32_t i = 0; i < StaveTable.count; ++i)
      if (StaveTable.records[i].lineCount == n) FitStaveProfiles(i, it.keepEnds, it.factor);
  }
}

}  // namespace quenz
