/*
 * Finds bar lines from the black pixels between the stave lines and keeps them as records in the
 * shared table gBars. For each stave a column table of ink counts, scores and slopes yields peaks,
 * whose edges and costs are measured before they are offered as records. Settling then links lines
 * across neighbouring staves, rejects strays and repeats until a pass rejects none, after which
 * the end points are registered. Record indices are final only from that point on. The column
 * table lasts for the candidate search alone, the records until ReleaseBarlines.
 */
#include "Quenz/findbarl.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Findscal.h"
#include "Quenz/Findstav.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/Onebpp.h"
#include "Quenz/Pixerase.h"
#include "Quenz/StandIns.h"

namespace quenz {
namespace {

constexpr int32_t kGrowth = 1000;
// A column row holds the ink counts of up to five gaps in fields 0 to 4, followed by the score and
// the slope.
constexpr int32_t kMaxGaps = 5;
constexpr int32_t kScoreField = 5;
constexpr int32_t kSlopeField = 6;
constexpr int32_t kFields = 7;
// Two limits on one scale: a candidate costing more than 2047 is never recorded, and a recorded
// one with no link to another stave must not exceed 1024.
constexpr int32_t kCostLimit = 2047;
constexpr int32_t kStrayCost = 1024;

struct BarlineTable {
  BarlineRecord* records = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  int32_t* columns = nullptr;  // PageBitmapWidth rows of kFields
  int32_t columnRows = 0;
  int32_t freeHeight = 0;  // G
};
BarlineTable gBars;

// Rounds to the nearest integer with halves away from zero: 5 / 2 gives 3 and -5 / 2 gives -3.
int32_t Rounded(int64_t n, int64_t d) {
  QZ_CHECK(d != 0);
  if (d < 0) n = -n, d = -d;
  return int32_t(n < 0 ? -((-n + d / 2) / d) : (n + d / 2) / d);
}
int32_t FloorRounded1024(int64_t n) {  // floor((n + 512) / 1024)
  int64_t v = n + 512;
  // Integer division truncates towards zero, so negative values need their own branch: -1537
  // becomes -1025 after the addition and must give -2, not -1.
  return int32_t(v >= 0 ? v / 1024 : -((-v + 1023) / 1024));
}

// The reference points into an array that OfferBarline may move and CompactBarlines reorders, so
// it must not be kept across either.
BarlineRecord& Bar(int32_t i) {
  QZ_CHECK(gBars.records != nullptr && i >= 0 && i < gBars.count);
  return gBars.records[i];
}

int32_t* ColumnRow(int32_t c) { return gBars.columns + size_t(c) * kFields; }
int32_t Slope(int32_t c) { return ColumnRow(c)[kSlopeField]; }
int32_t Score(int32_t c) { return ColumnRow(c)[kScoreField]; }

void EnsureBarlineCapacity() {
  if (gBars.count < gBars.capacity) return;
  if (gBars.records == nullptr) {
    QZ_ALLOC(HeapAlloc(gBars.records, int32_t(sizeof(BarlineRecord)) * kGrowth));
    gBars.capacity = kGrowth;
    return;
  }
  QZ_ALLOC(HeapResizeArray(gBars.records, int32_t(sizeof(BarlineRecord)), gBars.capacity,
                           gBars.capacity + kGrowth));
  gBars.capacity += kGrowth;
}

// Skew shifts can carry a column off the page; stave line positions are then looked up at the
// nearest page column.
int32_t LineColumn(int32_t column) { return std::clamp(column, 0, PageBitmapWidth - 1); }

// Half the part of a gap the stave lines take, in whole pixels.
int32_t GapHalf(int32_t stave) {
  // Both measures are in 1024ths of a pixel. An interline of 20480 and a thickness of 2048 give
  // (1280 + 1024 + 512) / 1024 = 2 pixels.
  return (GetStaveInterline(stave) / 16 + GetStaveLineThickness(stave) / 2 + 512) / 1024;
}

// Fills the table for columns x0 to x1 - 1 in three passes: ink per gap, then slopes, then scores.
// It expects a cleared table and a stave of at least two lines, since it divides by the number of
// gaps.
void FillColumnTable(int32_t stave, int32_t x0, int32_t x1) {
  int32_t gaps = GetStaveLineCount(stave) - 1;
  int64_t sum = 0;
  // The free rows of gap k at its skew-shifted column: the lines' half share and each gap's skew
  // shift are the stave's, found once; the rows move with the column through the lines alone.
  const int32_t half = GapHalf(stave), step = StaveHundredthsToPixels(stave, 50), skew = GetPageSkew();
  int32_t shifts[kMaxGaps] = {};
  // The middle of gap k lies 2k + 1 half interlines below the top line. With a half interline of
  // 10 pixels and a skew of 20, gap 3 is shifted by 7 * 10 * 20 = 1400, rounded to 1 pixel, and
  // gap 0 not at all.
  for (int32_t k = 0; k < gaps && k < kMaxGaps; ++k) shifts[k] = FloorRounded1024(int64_t(2 * k + 1) * step * skew);
  for (int32_t x = x0; x < x1; ++x) {
    for (int32_t k = 0; k < gaps && k < kMaxGaps; ++k) {
      const int32_t xs = x - shifts[k], lc = LineColumn(xs);
      const int32_t first = GetStaveLineY(stave, k, lc) + half, end = GetStaveLineY(stave, k + 1, lc) - half;
      ColumnRow(x)[k] = CountColumnPixels(xs, first, end);
      if (end > first) sum += end - first;
    }
  }
  int32_t examined = x1 - x0;
  // The mean number of free rows per column, which is the ink of a perfect line. It is kept at 1
  // or more because scores and costs divide by it.
  gBars.freeHeight = examined > 0 ? std::max(1, Rounded(sum, examined)) : 1;
  auto total = [&](int32_t c) {
    int32_t s = 0;
    for (int32_t k = 0; k < gaps && k < kMaxGaps; ++k) s += ColumnRow(c)[k];
    return s;
  };
  // Negative where ink increases from the column before and positive where it decreases. The loop
  // runs past the examined range so that the steps at its borders count as edges too.
  for (int32_t c = 1; c < PageBitmapWidth; ++c) ColumnRow(c)[kSlopeField] = total(c - 1) - total(c);
  // A quarter of one gap's mean share: 64 free rows over 4 gaps give 1600 / 400 = 4.
  int32_t e = Rounded(int64_t(25) * gBars.freeHeight, int64_t(100) * gaps);
  for (int32_t c = x0; c < x1; ++c) {
    bool full = true;
    for (int32_t k = 0; k < gaps && k < kMaxGaps; ++k) full = full && ColumnRow(c)[k] >= e;
    // The score is the percentage of free rows that are black, but zero as soon as one gap lacks
    // ink. Something dark in only some of the gaps therefore never forms a peak.
    ColumnRow(c)[kScoreField] = full ? Rounded(int64_t(100) * total(c), gBars.freeHeight) : 0;
  }
}

// The best edge near column base: rising (left) or falling (right). -2 when none qualifies.
int32_t BestEdge(int32_t base, bool rising, int32_t r) {
  int32_t best = -2, bestScore = 0;
  auto test = [&](int32_t c, int32_t t) {
    if (c < 0 || c >= PageBitmapWidth) return;
    // A candidate must be a local extreme of the slope. Among equal neighbours the last column
    // qualifies.
    bool before = c == 0 || (rising ? Slope(c - 1) >= Slope(c) : Slope(c) >= Slope(c - 1));
    bool after = c + 1 >= PageBitmapWidth || (rising ? Slope(c) < Slope(c + 1) : Slope(c + 1) < Slope(c));
    if (!before || !after) return;
    // Strength of the edge plus a bonus for nearness. With r = 4, a rise of 30 at distance 3
    // scores 31 and beats a rise of 20 at distance 0, which scores 24.
    int32_t score = rising ? (r - t) - Slope(c) : Slope(c) + (r - t);
    if (score > bestScore) best = c, bestScore = score;
  };
  for (int32_t t = 0; t < r; ++t) {
    test(base - t, t);
    test(base + t, t);
  }
  return best;
}

// The edges of the peak at column x; false when they would leave the page on the left.
bool FindBarlineEdges(int32_t stave, int32_t x, int32_t* left, int32_t* right) {
  int32_t r = StaveHundredthsToPixels(stave, 20);
  // Both walks stop at the first column with score zero, or one step beyond the page. These stops
  // are the starting points for BestEdge and the fallback when it finds nothing.
  int32_t l0 = x;
  while (l0 >= 0 && Score(l0) > 0) --l0;
  int32_t r0 = x;
  while (r0 < PageBitmapWidth && Score(r0) != 0) ++r0;
  int32_t le = BestEdge(l0, true, r), re = BestEdge(r0, false, r);
  if (le == -2) le = l0;
  if (re == -2) re = r0;
  // Edges that meet or cross are replaced by the zero columns around the peak, so right always
  // ends up greater than left.
  if (re > le) {
    *left = le, *right = re;
  } else {
    *left = l0, *right = r0 + 1;
  }
  // Ink reaching the page's left edge (a black scan border) leaves no left edge: no bar line
  // there, rather than ending the whole read.
  return *left >= 0 && *right >= 0;
}

// Measures how far the ink steps near both edges fall short of the full free height g. With g =
// 60, a rise of 45 and a fall of 60, the terms are 512, 0 and 384, so the cost is 512. If both
// steps are 45, the combined term leads with 768.
int32_t ScoreBarlineEdges(int32_t left, int32_t right) {
  int32_t w = (right - left + 6 + PageHundredthsToPixels(24)) / 6;
  if (w > PageHundredthsToPixels(8)) w = PageHundredthsToPixels(8) + 1;
  int64_t rise = 0, fall = 0;
  for (int32_t c = std::max(0, left - w); c <= left + w && c < PageBitmapWidth; ++c)
    if (Slope(c) <= 0) rise -= Slope(c);
  for (int32_t c = std::max(0, right - w); c <= right + w && c < PageBitmapWidth; ++c)
    if (Slope(c) >= 0) fall += Slope(c);
  int64_t g = gBars.freeHeight;
  int32_t cost = 0;
  cost = std::max(cost, Rounded(2048 * (g - rise), g));
  cost = std::max(cost, Rounded(2048 * (g - fall), g));
  cost = std::max(cost, Rounded(3072 * (2 * g - rise - fall), 2 * g));
  return cost;
}

// Adds a cost for each run of rows that are too white between the outer stave lines. A row must
// have about half the line's width in black: 2 pixels for a width of 6.
int32_t ScoreBarlineGaps(int32_t stave, int32_t left, int32_t right) {
  int64_t interline = StaveHundredthsToPixels(stave, 100);
  int32_t need = right - left >= 2 ? (right - left) / 2 - 1 : 0;
  int32_t middle = LineColumn((left + right) / 2);
  int32_t top = GetStaveTopLineY(stave, middle), bottom = GetStaveBottomLineY(stave, middle);
  int32_t cost = 0, run = 0;
  auto close = [&] {
    // The squared term makes one long break dearer than several short ones. With an interline of
    // 20, a run of 4 costs 200 + 400 = 600, while two runs of 2 cost 200 each.
    if (run > 0) cost += Rounded(1000 * run, interline) + Rounded(int64_t(10000) * run * run, interline * interline);
    run = 0;
  };
  for (int32_t y = top; y < bottom; ++y) {
    if (CountRowPixels(y, left, right) >= need) {
      close();
    } else {
      ++run;
    }
  }
  // Charges a run that reaches the bottom line, which no black row has closed.
  close();
  return cost;
}

void FindStaveCandidates(int32_t stave) {
  if (GetStaveLineCount(stave) < 2) return;
  // FillColumnTable writes gap counts only within its range but takes slopes over the whole page,
  // so counts left from the previous stave would produce false edges.
  std::fill(gBars.columns, gBars.columns + size_t(gBars.columnRows) * kFields, 0);
  int32_t x0 = GetStaveLeft(stave) - StaveHundredthsToPixels(stave, 100);
  int32_t x1 = GetStaveRight(stave) + StaveHundredthsToPixels(stave, 100);
  ClampToRange(0, x0, PageBitmapWidth);
  ClampToRange(0, x1, PageBitmapWidth);
  FillColumnTable(stave, x0, x1);
  for (int32_t x = x0; x < x1; ++x) {
    if (Score(x) < 75) continue;
    // Strictly above the left neighbour and not below the right one: of a level top such as 80,
    // 90, 90, 70 only the first 90 is taken.
    if (x != x0 && Score(x) <= Score(x - 1)) continue;
    if (x + 1 != x1 && Score(x) < Score(x + 1)) continue;
    int32_t left, right;
    if (!FindBarlineEdges(stave, x, &left, &right)) continue;
    OfferBarline(stave, left, right, ScoreBarlineEdges(left, right) + ScoreBarlineGaps(stave, left, right));
  }
}

int32_t MiddleColumn(const BarlineRecord& b) { return LineColumn((b.left + b.right) / 2); }

// Whether j's line goes on through the gap between the staves to k's; the cost through *cost.
bool BarlinesJoinAcrossGap(int32_t j, int32_t k, int32_t* cost) {
  QZ_CHECK(j < k);
  *cost = INT32_MAX;
  const BarlineRecord& upper = Bar(j);
  const BarlineRecord& lower = Bar(k);
  if (upper.rejected || lower.rejected || lower.stave != upper.stave + 1) return false;
  if (GetStaveSystem(upper.stave) != GetStaveSystem(lower.stave)) return false;
  int32_t xu = MiddleColumn(upper), xl = MiddleColumn(lower);
  int32_t yb = GetStaveBottomLineY(upper.stave, xu), yt = GetStaveTopLineY(lower.stave, xl);
  int32_t gap = yt - yb;
  if (gap <= 0) return false;  // staves that touch or overlap leave no gap to cross
  int32_t shift = FloorRounded1024(int64_t(GetPageSkew()) * gap);
  // Moves the upper line's edges down the gap along the page skew, so that they can be compared
  // with the lower line's edges at its own height.
  int32_t a = upper.left - shift, b = upper.right - shift;
  int32_t overlap = std::min(b - lower.left, lower.right - a);
  *cost = std::abs(a + b - lower.left - lower.right) / 2;
  // Lines that miss each other sideways may still join within a small tolerance. With a gap of 100
  // and PageHundredthsToPixels(1000) equal to 200, the limit is 400, so 4 pixels apart passes and
  // 5 does not.
  if (overlap < 0 && -100 * int64_t(overlap) > gap + 100 + PageHundredthsToPixels(1000)) return false;
  int32_t filled = 0;
  for (int32_t t = 0; t < gap; ++t) {
    // Follows the straight line between the two middles, with some columns either side. Three
    // quarters of the rows need ink, for example 75 out of 100.
    int32_t column = xu + Rounded(int64_t(t) * (xl - xu), gap);
    if (CountRowPixels(yb + t, column - 2, column + 2) > 0) ++filled;
  }
  return filled >= 3 * gap / 4;
}

// Links each line to its cheapest partner on the next stave. Records must be in stave order, as
// the inner loop stops at the first later stave. On equal costs the earlier record wins, and two
// upper lines may share one lower partner.
void LinkBarlinesAcrossStaves() {
  for (int32_t i = 0; i < gBars.count; ++i) {
    gBars.records[i].linkedAbove = gBars.records[i].linkedBelow = 0;
    gBars.records[i].partnerBelow = -1;
  }
  for (int32_t j = 0; j < gBars.count; ++j) {
    int32_t best = -1, bestCost = INT32_MAX;
    for (int32_t k = j + 1; k < gBars.count && gBars.records[k].stave <= gBars.records[j].stave + 1; ++k) {
      int32_t cost;
      if (BarlinesJoinAcrossGap(j, k, &cost) && (best < 0 || cost < bestCost)) best = k, bestCost = cost;
    }
    if (best < 0) continue;
    gBars.records[j].linkedBelow = 1;
    gBars.records[j].partnerBelow = best;
    gBars.records[best].linkedAbove = 1;
  }
}

// Rows of the band in which the line's columns hold more black than both flanks together.
int32_t CountProtrudingRows(int32_t firstRow, int32_t rows, int32_t left, int32_t right, int32_t w, int32_t inner) {
  int32_t n = 0;
  for (int32_t y = firstRow; y < firstRow + rows; ++y) {
    int32_t mid = CountRowPixels(y, left, right);
    int32_t flanks = CountRowPixels(y, left - w, left - inner) + CountRowPixels(y, right + inner, right + w);
    if (mid > flanks) ++n;
  }
  return n;
}

// Marks an unlinked line as rejected when it runs on beyond its stave or costs too much. A linked
// line is kept whatever its cost.
bool CheckBarlineStray(int32_t i) {
  BarlineRecord& b = Bar(i);
  if (b.linkedAbove || b.linkedBelow) return false;
  int32_t s = b.stave;
  int32_t half = GapHalf(s);
  // For a five-line stave, 2.75 interlines is the distance from its middle to the middle of a test
  // band: 2 to the outer line plus half of the 1.5 interline band.
  int32_t dx = FloorRounded1024(int64_t(StaveHundredthsToPixels(s, 275)) * GetPageSkew());
  int32_t inner = StaveHundredthsToPixels(s, 10);
  // Makes each flank as wide as the line itself, set off from it by inner columns, so the ink
  // counts are comparable.
  int32_t w = inner + b.right - b.left;
  int32_t xm = (b.left + b.right) / 2;
  int32_t band = StaveHundredthsToPixels(s, 150);
  bool later = GetStaveIndexInSystem(s) != 0;
  int32_t above = GetStaveTopLineY(s, LineColumn(xm + dx)) - half;
  // Ink standing out in at least half of the band's rows means the line continues outside the
  // stave. The first stave of a system is exempt from this test.
  if (later && CountProtrudingRows(above - band, band, b.left + dx, b.right + dx, w, inner) >= band / 2) {
    b.rejected = 1;
    return true;
  }
  int32_t below = GetStaveBottomLineY(s, LineColumn(xm - dx)) + half;
  if (later && CountProtrudingRows(below, band, b.left - dx, b.right - dx, w, inner) >= band / 2) {
    b.rejected = 1;
    return true;
  }
  if (b.cost > kStrayCost) {
    b.rejected = 1;
    return true;
  }
  return false;
}

bool IsRejected(const void* e) { return static_cast<const BarlineRecord*>(e)->rejected != 0; }

// Drops the rejected records and sorts the rest; answers whether the order changed.
bool CompactBarlines() {
  if (gBars.count == 0) return false;
  gBars.count = CompactArray(gBars.records, gBars.count, int32_t(sizeof(BarlineRecord)), IsRejected);
  auto before = [](const BarlineRecord& a, const BarlineRecord& b) {
    if (a.stave != b.stave) return a.stave < b.stave;
    if (a.left != b.left) return a.left < b.left;
    return a.right < b.right;
  };
  // Reports a change of order only, not the removal of records. Removal is known to the caller
  // from its own rejected flag.
  if (std::is_sorted(gBars.records, gBars.records + gBars.count, before)) return false;
  std::stable_sort(gBars.records, gBars.records + gBars.count, before);
  return true;
}

int32_t EndRow(int32_t row) { return std::clamp(row, 0, PageBitmapHeight - 1); }

}  // namespace

bool OfferBarline(int32_t stave, int32_t left, int32_t right, int32_t cost) {
  if (cost > kCostLimit) return false;
  // Neighbouring peaks can settle on the same edges. Such repeats arrive one after the other, so
  // comparing with the last record is enough to drop them.
  if (gBars.count > 0) {
    const BarlineRecord& last = gBars.records[gBars.count - 1];
    if (last.stave == stave && last.left == left && last.right == right) return false;
  }
  EnsureBarlineCapacity();
  gBars.records[gBars.count++] = BarlineRecord{stave, left, right, 0, 0, -1, cost, 0};
  return true;
}

void FindBarlineCandidates() {
  // Forgets the previous page's records but keeps their array for reuse.
  gBars.count = 0;
  if (PageBitmapWidth <= 0) return;
  QZ_ALLOC(HeapAllocZeroed(gBars.columns, int32_t(size_t(PageBitmapWidth) * kFields * sizeof(int32_t))));
  gBars.columnRows = PageBitmapWidth;
  for (int32_t s = 0; s < GetStaveCount(); ++s) {
    FindStaveCandidates(s);
    EngineYield();
  }
  HeapFree(gBars.columns);
  gBars.columnRows = 0;
}

// Each further pass follows the removal of at least one record, so the loop ends. Links are
// rebuilt every time because partners are stored as indices, which removal shifts.
void SettleBarlines() {
  for (;;) {
    LinkBarlinesAcrossStaves();
    EngineYield();
    bool rejected = false;
    // The check stands before the || so that it runs for every record even after one has been
    // rejected.
    for (int32_t i = 0; i < gBars.count; ++i) rejected = CheckBarlineStray(i) || rejected;
    EngineYield();
    bool moved = CompactBarlines();
    EngineYield();
    if (!rejected) {
      // The partners were numbered before the sort: number them again in the final order.
      if (moved) LinkBarlinesAcrossStaves();
      break;
    }
  }
  for (int32_t i = 0; i < gBars.count; ++i) {
    BarlineRecord& b = gBars.records[i];
    // A line confirmed by a neighbouring stave is the more credible, so its cost is halved. This
    // must wait until after the loop, as repeated passes would halve it again.
    if (b.linkedAbove || b.linkedBelow) b.cost /= 2;
  }
  for (int32_t i = 0; i < gBars.count; ++i) {
    PackedPoint top = GetBarlineTopEnd(i), bottom = GetBarlineBottomEnd(i);
    // End points are registered under the record's index, kind 8 for the top and 9 for the bottom,
    // and RemoveBarlineEndPoints uses the same pairs. They therefore have to follow the final
    // sort.
    AddEndPoint(8, i, EndRow(PointLow(top)), PointHigh(top));
    AddEndPoint(9, i, EndRow(PointLow(bottom)), PointHigh(bottom));
  }
  EngineYield();
}

void FindBarlines() {
  FindBarlineCandidates();
  EngineYield();
  SettleBarlines();
}

// The column goes into the high half of the packed point and the row into the low half. The row is
// not limited to the page here; SettleBarlines does so through EndRow.
PackedPoint GetBarlineTopEnd(int32_t i) {
  const BarlineRecord& b = Bar(i);
  int32_t x = MiddleColumn(b);
  return PackPoint(x, GetStaveTopLineY(b.stave, x));
}
PackedPoint GetBarlineBottomEnd(int32_t i) {
  const BarlineRecord& b = Bar(i);
  int32_t x = MiddleColumn(b);
  return PackPoint(x, GetStaveBottomLineY(b.stave, x));
}
// In 1024ths of a pixel, whereas the record's edges are whole pixels.
int32_t GetBarlineWidth(int32_t i) { return (Bar(i).right - Bar(i).left) * 1024; }
int32_t IsBarlineLinked(int32_t i) { return Bar(i).linkedAbove ? 1 : Bar(i).linkedBelow; }
bool IsBarlineThin(int32_t i) { return Bar(i).right - Bar(i).left < PageHundredthsToPixels(33); }
int32_t GetBarlineCost(int32_t i) { return Bar(i).cost; }
int32_t GetBarlineCount() { return gBars.count; }
const BarlineRecord& GetBarline(int32_t i) { return Bar(i); }

void RemoveBarlineEndPoints(int32_t i) {
  (void)Bar(i);
  RemoveEndPoint(8, i);
  RemoveEndPoint(9, i);
}

// Builds two triangles covering the line within its stave and, when it is linked below, two more
// for the stretch down to its partner. The triangles are allocated here and pass to the caller
// with the outline.
void GetBarlineEraseOutline(int32_t i, EraseOutline* outline) {
  QZ_CHECK(outline != nullptr);
  const BarlineRecord& b = Bar(i);
  // The margin around the line is at least one pixel. An interline of 20480 and a thickness of
  // 2048 give (512 + 256 + 512) / 1024 = 1.
  int32_t m = std::max(1, (GetPageInterline() / 40 + GetLineThickness() / 8 + 512) / 1024);
  int32_t top = PointLow(GetBarlineTopEnd(i)), bottom = PointLow(GetBarlineBottomEnd(i));
  bool gapPart = b.linkedBelow && b.partnerBelow >= 0 && b.partnerBelow < gBars.count;
  *outline = EraseOutline{};
  outline->triangleCount = gapPart ? 4 : 2;
  QZ_ALLOC(HeapAlloc(outline->triangles, int32_t(sizeof(OutlineTriangle)) * outline->triangleCount));
  auto quad = [&](OutlineTriangle* t, OutlinePoint tl, OutlinePoint tr, OutlinePoint bl, OutlinePoint br) {
    t[0] = OutlineTriangle{{tl, tr, bl}};
    t[1] = OutlineTriangle{{br, tr, bl}};
  };
  quad(outline->triangles, {top - m, b.left - m}, {top - m, b.right + m}, {bottom + m, b.left - m},
       {bottom + m, b.right + m});
  if (gapPart) {
    const BarlineRecord& p = gBars.records[b.partnerBelow];
    int32_t ptop = PointLow(GetBarlineTopEnd(b.partnerBelow));
    // Starts m rows above the stave's bottom line and ends m rows below the partner's top line, so
    // it overlaps both stave pieces without a seam. Its lower corners come from the partner, which
    // lets it slant.
    quad(outline->triangles + 2, {bottom - m, b.left - m}, {bottom - m, b.right + m}, {ptop + m, p.left - m},
         {ptop + m, p.right + m});
  }
}

// Resetting the whole table leaves a count of zero, so any later access by index fails the check
// in Bar.
void ReleaseBarlines() {
  HeapFree(gBars.columns);
  HeapFree(gBars.records);
  gBars = BarlineTable{};
}

}  // namespace quenz
