#include "Quenz/Findbeam.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

constexpr int32_t kShortCost = 1200;
constexpr int32_t kLongCost = 1400;

struct RunItem {
  int32_t column;
  int32_t top;
  int32_t end;
  int32_t runs;   // the group's counts, in its first item
  int32_t total;
};
static_assert(sizeof(RunItem) == 20);

struct SegmentEntry {
  int32_t column;
  int32_t top;
  int32_t end;
};

// What the candidates' costs read of a segment, in 32 bytes: the merger asks for them some
// 300,000 times a dense page, mostly of a segment not read for a while, so each asks for one cache
// line instead of three (the segment, its entries' first and its last). The entries themselves lie
// apart, for the fit, and so do the rows the search box takes.
struct BeamSegment {
  int32_t runs;
  int32_t total;
  int32_t length16;  // the mean run length in 1/16 pixel, 16 total / runs, kept with them
  int32_t entryCount;
  int32_t firstColumn, firstMid;  // its first entry's column and mid row
  int32_t lastColumn, lastMid;    // its last entry's
};
static_assert(sizeof(BeamSegment) == 32);

struct SegmentEnds {
  int32_t firstTop, firstEnd, lastTop, lastEnd;
};

struct BeamTable {
  BeamRecord* records = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  BeamSegment* segments = nullptr;  // on a cache line's start, in segmentBlock
  void* segmentBlock = nullptr;
  SegmentEntry** entries = nullptr;  // each segment's entries, by its place in segments
  SegmentEnds* ends = nullptr;       // and the rows of its first and last, for the search box
  int32_t segmentCount = 0;
  int32_t* xs = nullptr;  // page width each, for the line fit
  int32_t* ys = nullptr;
  int32_t fitRoom = 0;
  int32_t thickness = 0;  // BeamThickness
  // The page's measures the candidates' costs take on every call, fixed while the finder runs.
  int32_t q20 = 0, q100 = 0, q200 = 0, q400 = 0, q1500 = 0, gapStep = 1, gapD = 0;
  bool sampled = false;  // ColumnCountsSampled
};
BeamTable gBeams;

const BeamRecord& Beam(int32_t i) {
  QZ_CHECK(gBeams.records != nullptr && i >= 0 && i < gBeams.count);
  return gBeams.records[i];
}

int32_t Rounded(double v) { return RoundHalfAway(v); }
int32_t Q(int32_t h) { return PageHundredthsToPixels(h); }
int32_t Mid(const SegmentEntry& e) { return (e.top + e.end) / 2; }
int32_t Capped(int64_t v) { return int32_t(std::min<int64_t>(v, kMergeNever - 1)); }

// --- runs into segments ---

RunItem& ItemOf(MergerGroup* g) { return *static_cast<RunItem*>(g->item); }
PackedPoint RunPoint(MergerGroup* g) {
  const RunItem& r = ItemOf(g);
  return PackPoint((r.top + r.end) / 2, r.column);
}
Box RunBox(MergerGroup* g) {
  const RunItem& last = *static_cast<RunItem*>(g->tail->item);
  int32_t mid = (last.top + last.end) / 2;
  return Box{PackPoint(mid - 4, last.column), PackPoint(mid + 4, last.column + 2)};
}
int32_t RunCost(MergerGroup* g, MergerGroup* h) {
  const RunItem& last = *static_cast<RunItem*>(g->tail->item);
  const RunItem& first = ItemOf(h);
  if (first.column != last.column + 1 || std::abs(first.top + first.end - last.top - last.end) > 2) return kMergeNever;
  int64_t tg = 16 * int64_t(ItemOf(g).total) / ItemOf(g).runs, th = 16 * int64_t(first.total) / first.runs;
  int64_t d = std::llabs(tg - th);
  return Capped(Rounded(double(d * d) / 64.0));
}
void RunJoin(MergerGroup* g, MergerGroup* h) {
  ItemOf(g).runs += ItemOf(h).runs;
  ItemOf(g).total += ItemOf(h).total;
}


// A vertical run's length limits for its beam items: the longest run one item holds, and the
// shortest.
struct RunLengths {
  int32_t longest, shortest;
};
RunLengths RunLengthLimits() { return RunLengths{Q(80) + 2, Rounded(BeamThickness() / 1024.0)}; }

int32_t BeamItemsOfRunWithin(int32_t top, int32_t end, bool onLine, bool topOnLine, bool bottomOnLine,
                             RunLengths limits) {
  const int32_t a = limits.longest, b = limits.shortest;
  int32_t length = end - top;
  if (length >= b && length <= a) return onLine ? 0 : 1;
  if (length > a && length <= 2 * a) return topOnLine && bottomOnLine ? 0 : 2;
  if (length > 2 * a && length <= 3 * a) return 3;
  return 0;
}

// The run items lie side by side in one table, in the order they are found, instead of a pool
// block each: the merger reads them again and again, mostly a column's beside the next one's.
void CollectRunItems(std::vector<RunItem>& items) {
  // The page's scale stays as it is while the runs are passed: their length limits are found once.
  const RunLengths limits = RunLengthLimits();
  items.clear();
  items.reserve(size_t(std::max(0, VerticalRunCount)));  // most runs give one item or none
  auto add = [&items](int32_t column, int32_t top, int32_t end) { items.push_back(RunItem{column, top, end, 1, end - top}); };
  for (int32_t i = 0; i < VerticalRunCount; ++i) {
    const VerticalRun& r = VerticalRuns[i];
    int32_t n = BeamItemsOfRunWithin(r.top, r.end, r.onLine, r.topOnLine, r.bottomOnLine, limits);
    if (n == 1) {
      add(r.column, r.top, r.end);
    } else if (n == 2) {
      int32_t m = (r.top + r.end) / 2;
      add(r.column, r.top, m);
      add(r.column, m + 1, r.end);
    } else if (n == 3) {
      int32_t m1 = (r.end + 2 * r.top) / 3, m2 = (r.top + 2 * r.end) / 3;
      add(r.column, r.top, m1);
      add(r.column, m1 + 1, m2);
      add(r.column, m2 + 1, r.end);
    }
  }
  QZ_CHECK(items.size() < size_t(INT32_MAX));
  MergerReserveItems(int32_t(items.size()));
  for (RunItem& item : items) MergerAddItem(&item);
}

// A group of runs counts its members in its runs: its chain is walked once, to copy them.
void MakeSegment(MergerGroup* g) {
  const RunItem& head = ItemOf(g);
  const int32_t n = head.runs;
  QZ_CHECK(n >= 1);
  SegmentEntry*& entries = gBeams.entries[gBeams.segmentCount];
  QZ_ALLOC(HeapAlloc(entries, n * int32_t(sizeof(SegmentEntry))));
  int32_t k = 0;
  for (MergerGroup* m = g; m; m = m->next) {
    QZ_CHECK(k < n);
    const RunItem& r = ItemOf(m);
    entries[k++] = SegmentEntry{r.column, r.top, r.end};
  }
  QZ_CHECK(k == n);
  const SegmentEntry &first = entries[0], &last = entries[n - 1];
  gBeams.ends[gBeams.segmentCount] = SegmentEnds{first.top, first.end, last.top, last.end};
  gBeams.segments[gBeams.segmentCount++] =
      BeamSegment{head.runs, head.total, int32_t(16 * int64_t(head.total) / head.runs), n,
                  first.column, Mid(first), last.column, Mid(last)};
}

// --- segments into candidates ---

BeamSegment& SegmentOf(MergerGroup* g) { return *static_cast<BeamSegment*>(g->item); }
const BeamSegment& SegmentItem(const MergerGroup* g) { return *static_cast<const BeamSegment*>(g->item); }
const SegmentEntry* EntriesOf(const BeamSegment& s) { return gBeams.entries[&s - gBeams.segments]; }

PackedPoint CandidatePoint(MergerGroup* g) {
  const BeamSegment& s = SegmentOf(g);
  return PackPoint(s.firstMid, s.firstColumn);
}
int32_t CompareBeamSegments(void* a, void* b) {
  return static_cast<BeamSegment*>(a)->firstColumn - static_cast<BeamSegment*>(b)->firstColumn;
}
const SegmentEnds& EndsOf(const BeamSegment& s) { return gBeams.ends[&s - gBeams.segments]; }
Box SegmentBox(MergerGroup* g) {
  const BeamSegment& head = SegmentOf(g);
  const BeamSegment& tail = *static_cast<BeamSegment*>(g->tail->item);
  const SegmentEnds &first = EndsOf(head), &last = EndsOf(tail);
  int32_t v = gBeams.q200;
  return Box{PackPoint(std::min(first.firstTop, last.lastTop) - v, head.firstColumn),
             PackPoint(std::max(first.firstEnd, last.lastEnd) + v, tail.lastColumn + gBeams.q400)};
}

// The share of the gap's cost the white rows of its band take: white of at most bandMost rows, in
// a gap of hor columns.
int32_t WhiteShare(int32_t hor, int64_t white, int64_t bandMost) {
  return Rounded(100.0 * hor * double(white) / double(bandMost));
}

// The least white, from 1, whose share reaches need, up to 4 bandMost + 4 (one more when none
// does). The share rises with the count (the band holds at most bandMost rows, whose share lies
// far inside 32 bits): from the share's inverse the count is moved to the least one that reaches
// need. Without a band, 1: every count is measured as it comes.
inline int64_t LeastWhite(int64_t need, int32_t hor, int64_t bandMost) {
  if (bandMost <= 0 || need <= 0 || hor <= 0) return 1;
  const int64_t most = 4 * bandMost + 4;
  int64_t k = int64_t(std::clamp((double(need) - 0.5) * double(bandMost) / (100.0 * hor), 1.0, double(most)));
  while (k > 1 && WhiteShare(hor, k - 1, bandMost) >= need) --k;
  while (k <= most && WhiteShare(hor, k, bandMost) < need) ++k;
  return k;
}

// The white of the band between the two only adds to the distance's cost: a distance costing
// enough already is returned without it.
int32_t GapCost(const BeamSegment& s, const BeamSegment& t, const BeamSegment& g, const BeamSegment& h,
                int64_t enough = INT64_MAX) {
  int32_t xs = s.lastColumn, ys = s.lastMid, xt = t.firstColumn, yt = t.firstMid;
  if (xt <= xs) return gBeams.q1500 + 1;
  int32_t hor = xt - xs, ver = std::abs(yt - ys);
  int64_t base = hor < ver ? 49 * int64_t(ver) - 47 * int64_t(hor) : hor + ver;
  if (base >= enough) return Capped(base);
  const int32_t step = gBeams.gapStep, d = gBeams.gapD;
  int64_t w = Rounded((4.0 * gBeams.thickness * d + 3072.0 * (int64_t(g.total) + h.total)) /
                      (8.0 * (int64_t(d) + g.runs + h.runs)));
  int64_t white = 0, band = 0;
  // The white's term is at least white / (the most rows the band can hold) of its share: once that
  // alone reaches what is left, the rest of the gap is not measured.
  const int64_t bandMost = w >= 0 ? (int64_t(xt - xs - 2) / step + 1) * (2 * w / 1024 + 1) : 0;
  auto share = [&](int64_t whiteRows) { return WhiteShare(hor, whiteRows, bandMost); };
  // The least white whose share reaches what is left, found at the first white column (many gaps
  // have none): the columns compare counts.
  int64_t whiteEnough = -1;
  const bool sampled = gBeams.sampled;
  // The line's row at column xs + i in 1/1024 pixel, 1024 ys + 1024 (yt - ys) i / hor rounded half
  // away from zero, stepped from column to column with its remainder (the quotient's distance from
  // a half is at least 1 / (2 hor), so the rounding in double precision gave the same).
  const int64_t rise = std::abs(int64_t(yt) - ys), riseSign = yt < ys ? -1 : 1, twoHor = 2 * int64_t(hor);
  const int64_t stepNumerator = 2 * 1024 * rise * step;
  const int64_t quotientStep = stepNumerator / twoHor, restStep = stepNumerator % twoHor;
  int64_t quotient = (2 * 1024 * rise + hor) / twoHor, rest = (2 * 1024 * rise + hor) % twoHor;
  for (int32_t x = xs + 1; x < xt; x += step) {
    const int64_t m = 1024 * int64_t(ys) + riseSign * quotient;
    // The carry is taken without a branch: it comes unevenly, at the slope's own rhythm.
    rest += restStep;
    const bool carry = rest >= twoHor;
    quotient += quotientStep + carry;
    rest -= carry ? twoHor : 0;
    // Floor divisions by 1024: the shift floors below zero too.
    int32_t top = int32_t((m - w + 512) >> 10), end = int32_t((m + w + 512) >> 10);
    if (end <= top) continue;
    int32_t rows = end - top;
    // The column's count, as CountColumnPixels gives it, of the band's rows on the page.
    const int32_t from = std::max(0, top), to = std::min(PageBitmapHeight, end);
    int32_t black = x >= 0 && x < PageBitmapWidth && from < to && PageBitmapPixels
                        ? CountColumnPixelsOnPage(x, from, to, sampled) : 0;
    white += rows - black;
    band += rows;
    if (rows > black && enough != INT64_MAX) {
      if (whiteEnough < 0) whiteEnough = LeastWhite(enough - base, hor, bandMost);
      if (white >= whiteEnough && base + share(white) >= enough) return Capped(base + share(white));
    }
  }
  if (white > 0 && band > 0) base += Rounded(100.0 * hor * double(white) / double(band));
  return Capped(base);
}

// How far the point (column, mid) lies from the row at its column of the line from (column1, mid1)
// to (column4, mid4), rounded.
int32_t RowDistance(int32_t column1, int32_t mid1, int32_t column4, int32_t mid4, int32_t column, int32_t mid) {
  double y = mid1 + double(mid4 - mid1) * (column - column1) / double(column4 - column1);
  return Rounded(std::abs(mid - y));
}

int32_t CandidateCost(MergerGroup* g, MergerGroup* h) {
  const BeamSegment& gf = SegmentOf(g);
  const BeamSegment& hf = SegmentOf(h);
  if (hf.firstColumn <= gf.firstColumn) return kMergeNever;
  int64_t dt = std::llabs(int64_t(gf.length16) - hf.length16);
  if (dt > 16 * (int64_t(gBeams.q20) + 1)) return kMergeNever;
  const BeamSegment& p2 = *static_cast<BeamSegment*>(g->tail->item);
  const BeamSegment& p4 = *static_cast<BeamSegment*>(h->tail->item);
  int64_t cost = gBeams.q1500 + 1;
  if (gf.firstColumn < p4.lastColumn) {
    int64_t e2 = RowDistance(gf.firstColumn, gf.firstMid, p4.lastColumn, p4.lastMid, p2.lastColumn, p2.lastMid);
    int64_t e3 = RowDistance(gf.firstColumn, gf.firstMid, p4.lastColumn, p4.lastMid, hf.firstColumn, hf.firstMid);
    if (e2 < 101 && e3 < 101) cost = Rounded(100.0 * double(e2 * e2 + e3 * e3) / gBeams.q100);
  }
  cost += Rounded(4.0 * double(dt * dt) / (16.0 * gBeams.q100));
  // The gaps' costs only add: once the sum reaches the bound of a search that holds a partner as
  // cheap, the search passes over the pair whatever its remaining gaps cost, and they are not measured.
  const int32_t bound = MergerSearchBound();
  auto passedOver = [&] { return bound <= kMergeNever - 1 && cost >= bound; };
  const MergerGroup* a = g;
  const MergerGroup* b = h;
  const MergerGroup* prev = nullptr;
  bool prevFromG = false;
  while (a || b) {
    bool fromG = b == nullptr || (a && SegmentItem(a).firstColumn <= SegmentItem(b).firstColumn);
    const MergerGroup* cur = fromG ? a : b;
    if (passedOver()) return Capped(cost);
    if (prev && fromG != prevFromG)
      cost += GapCost(SegmentItem(prev), SegmentItem(cur), gf, hf, bound <= kMergeNever - 1 ? bound - cost : INT64_MAX);
    if (cost >= kMergeNever) return kMergeNever - 1;
    prev = cur;
    prevFromG = fromG;
    if (fromG) a = a->next; else b = b->next;
  }
  return Capped(cost);
}
void CandidateJoin(MergerGroup* g, MergerGroup* h) {
  BeamSegment& s = SegmentOf(g);
  s.runs += SegmentOf(h).runs;
  s.total += SegmentOf(h).total;
  s.length16 = int32_t(16 * int64_t(s.total) / s.runs);
}

// --- fitting ---

// The fit arrays hold a page width of points, more for a candidate of stacked segments.
void EnsureFitRoom(int32_t points) {
  if (points <= gBeams.fitRoom) return;
  HeapFree(gBeams.xs);
  HeapFree(gBeams.ys);
  QZ_CHECK(points < INT32_MAX / 4);
  QZ_ALLOC(HeapAlloc(gBeams.xs, points * int32_t(sizeof(int32_t))));
  QZ_ALLOC(HeapAlloc(gBeams.ys, points * int32_t(sizeof(int32_t))));
  gBeams.fitRoom = points;
}

bool ColumnPasses(int32_t x, double slope, double intercept, int32_t t3, int32_t t6) {
  if (x < 0 || x >= PageBitmapWidth) return false;
  int32_t y = Rounded(slope * x + intercept);
  int32_t black = 0;
  for (int32_t d : {0, t6, -t6, t3, -t3}) {
    int32_t r = y + d;
    if (r < 0 || r >= PageBitmapHeight) return false;
    black += PagePixel(r, x);
  }
  return black >= 4;
}

// The row at column x of the line from row r1 at the left column to row r2 at the right one,
// rounded half away from zero (in whole numbers: rows and columns lie on the page, so the product
// stays far inside 32 bits).
int32_t LineRow(int32_t r1, int32_t r2, int32_t left, int32_t right, int32_t x) {
  if (right == left) return r1;
  return r1 + RoundedDivide((r2 - r1) * (x - left), right - left);
}

// Columns of the best line near one edge where the pixel far on the beam's outside and the pixel
// just inside differ as an edge of that side does. The line from k1 rows off at the left end to k2
// rows off at the right one is the line of slope k2 - k1 moved by k1, so each column's edge marks
// are read once, around the beam's own line, and every line only counts them.
// LineRow(0, r2, left, right, x) for the columns x from on, count of them: the rounded quotient
// is carried from one column to the next with its remainder (the same rounding, half away from
// zero, without a division a column).
// With added, rows[i] is the row plus added[i].
template <bool kAdded = false>
void LineRowsFrom(int32_t r2, int32_t left, int32_t right, int32_t from, int32_t count, int32_t* rows,
                  const int32_t* added = nullptr) {
  if (right == left) {
    if constexpr (kAdded) std::copy(added, added + count, rows);
    else std::fill(rows, rows + count, 0);
    return;
  }
  int64_t d = int64_t(right) - left, n = r2;
  if (d < 0) d = -d, n = -n;
  const int64_t size = std::llabs(n), sign = n < 0 ? -1 : 1;
  const int64_t start = size * (int64_t(from) - left) + d / 2;  // from lies at or right of left
  int64_t q = start / d, rest = start % d;
  const int64_t stepQ = size / d, stepRest = size % d;
  for (int32_t i = 0; i < count; ++i) {
    if constexpr (kAdded) rows[i] = int32_t(sign * q) + added[i];
    else rows[i] = int32_t(sign * q);
    q += stepQ;
    rest += stepRest;
    if (rest >= d) rest -= d, ++q;
  }
}

// The column's pixels from firstRow on, count of them, as PagePixel reads them (rows off the page
// white), a row's stride at a time down the column's word.
void ColumnPixels(int32_t x, int32_t firstRow, int32_t count, uint8_t* out) {
  std::fill(out, out + count, uint8_t(0));
  if (!PageBitmapPixels || x < 0 || x >= PageBitmapWidth) return;
  const int32_t from = std::max(firstRow, 0), to = std::min(firstRow + count, PageBitmapHeight);
  const uint32_t* p = PageBitmapPixels + size_t(std::max(from, 0)) * size_t(PageBitmapRowWords) + size_t(x >> 5);
  const int32_t shift = x & 31;
  for (int32_t r = from; r < to; ++r, p += PageBitmapRowWords) out[r - firstRow] = uint8_t((*p >> shift) & 1u);
}

// The sixteen counts from k1 on of the marks at each column's index in at (the marks are 0 or 1),
// written over n.
void CountMarks(const uint8_t* marks, const int32_t* at, int32_t columns, int32_t k1, uint32_t (&n)[16]) {
#if defined(__SSE2__)
  // A column adds to the sixteen counts in one byte add; the bytes pass into the counts every 255
  // columns, before one could overflow.
  const __m128i zero = _mm_setzero_si128();
  __m128i wide[4] = {zero, zero, zero, zero};
  for (int32_t i0 = 0; i0 < columns; i0 += 255) {
    const int32_t i1 = std::min(columns, i0 + 255);
    __m128i bytes = zero;
    for (int32_t i = i0; i < i1; ++i)
      bytes = _mm_add_epi8(bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(marks + (at[i] + k1))));
    const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
    wide[0] = _mm_add_epi32(wide[0], _mm_unpacklo_epi16(low, zero));
    wide[1] = _mm_add_epi32(wide[1], _mm_unpackhi_epi16(low, zero));
    wide[2] = _mm_add_epi32(wide[2], _mm_unpacklo_epi16(high, zero));
    wide[3] = _mm_add_epi32(wide[3], _mm_unpackhi_epi16(high, zero));
  }
  for (int32_t q = 0; q < 4; ++q) _mm_storeu_si128(reinterpret_cast<__m128i*>(n + 4 * q), wide[q]);
#else
  for (uint32_t& count : n) count = 0;
  for (int32_t i = 0; i < columns; ++i) {
    const uint8_t* m = marks + (at[i] + k1);
    for (int32_t j = 0; j < 16; ++j) n[j] += m[j];
  }
#endif
}

int32_t EdgeColumns(const BeamRecord& b, int32_t offset, int32_t f, bool upper) {
  int32_t far = Rounded(PageHundredthsToReal(5));
  int32_t x0 = std::max(0, b.left), x1 = std::min(b.right, PageBitmapWidth);
  if (x1 <= x0 || f < 0) return 0;
  int32_t columns = x1 - x0;
  // A line's row lies within 3f + 1 rows of the beam's own line: k1 moves it by f at most, and the
  // slope change k2 - k1 by 2f, plus one for the rounding.
  int32_t reach = 3 * f + 2, window = 2 * reach + 1;
  // The lines of one slope change take their k1 sixteen at a time: each column adds its sixteen
  // marks from the line's place on into sixteen counts at once (the marks end in sixteen spare
  // bytes, which only counts past the last k1 read).
  constexpr int32_t kAtOnce = 16;
  std::vector<uint8_t> marks(static_cast<size_t>(columns) * static_cast<size_t>(window) + kAtOnce);
  std::vector<int32_t> own(static_cast<size_t>(columns));
  // A column's pixels from far above the first mark's row to one below the last, read once: the
  // mark of row y compares the pixels far above it and one below it.
  std::vector<uint8_t> pixels(static_cast<size_t>(window + far + 1));
  std::vector<uint32_t> edgeWords(static_cast<size_t>(window));
  LineRowsFrom(b.rightRow - b.leftRow, b.left, b.right, x0, columns, own.data());
  const size_t stride = size_t(PageBitmapRowWords);
  for (int32_t x = x0; x < x1;) {
    int32_t first = b.leftRow + offset + own[size_t(x - x0)] - reach;
    uint8_t* m = marks.data() + size_t(x - x0) * size_t(window);
    // A column whose rows all lie on the page has its marks read straight from the page's words:
    // the pixel far above a mark's row and the one just below it. The columns after it in the same
    // word whose line lies on the same row share those words: their marks come from the same reads.
    if (PageBitmapPixels && first - far >= 0 && first + window + 1 <= PageBitmapHeight) {
      int32_t next = x + 1;
      while (next < x1 && (next >> 5) == (x >> 5) && b.leftRow + offset + own[size_t(next - x0)] - reach == first) ++next;
      const uint32_t* above = PageBitmapPixels + size_t(first - far) * stride + size_t(x >> 5);
      const uint32_t* below = PageBitmapPixels + size_t(first + 1) * stride + size_t(x >> 5);
      const int32_t shift = x & 31, count = next - x;
      // The rows' edge words first, then each column's marks down them: a column's marks lie side
      // by side, and are written a row of the words at a time (a byte each, in vector lanes).
      uint32_t* edges = edgeWords.data();
      for (int32_t j = 0; j < window; ++j, above += stride, below += stride) {
        const uint32_t a = *above >> shift, u = *below >> shift;
        edges[j] = upper ? (~a & u) : (a & ~u);
      }
      for (int32_t t = 0; t < count; ++t) {
        uint8_t* column = m + size_t(t) * size_t(window);
        for (int32_t j = 0; j < window; ++j) column[j] = uint8_t((edges[j] >> t) & 1u);
      }
      x = next;
      continue;
    }
    ColumnPixels(x, first - far, window + far + 1, pixels.data());
    for (int32_t j = 0; j < window; ++j) {
      int32_t above = pixels[size_t(j)], below = pixels[size_t(j + far + 1)];
      m[j] = uint8_t(upper ? (!above && below) : (above && !below));
    }
    ++x;
  }
  std::vector<int32_t> at(static_cast<size_t>(columns));  // each column's mark index of the moved line at k1 = 0
  // A column's mark index is its row on the moved line plus its place in the marks, the same for
  // every line: worked out once.
  for (int32_t i = 0; i < columns; ++i) own[size_t(i)] = i * window + reach - own[size_t(i)];
  int32_t best = 0;
  for (int32_t d = -2 * f; d <= 2 * f; ++d) {
    LineRowsFrom<true>(b.rightRow - b.leftRow + d, b.left, b.right, x0, columns, at.data(), own.data());
    const int32_t lowest = std::max(-f, -f - d), highest = std::min(f, f - d);
    for (int32_t k1 = lowest; k1 <= highest; k1 += kAtOnce) {
      uint32_t n[kAtOnce] = {};
      CountMarks(marks.data(), at.data(), columns, k1, n);
      for (int32_t j = 0; j < kAtOnce && k1 + j <= highest; ++j) best = std::max(best, int32_t(n[j]));
    }
  }
  return best;
}

int32_t EdgeTerm(const BeamRecord& b) {
  int32_t c = Rounded(b.thickness / 2.0 / 1024.0);
  int32_t f = (GetLineThickness() + PageHundredthsToFine(10) + 2012) / 1024;
  int32_t g1 = EdgeColumns(b, -c, f, true), g2 = EdgeColumns(b, c, f, false);
  int64_t m = 2 * int64_t(b.right - b.left);
  if (m > Q(300)) m = (m + Q(300)) / 2;
  if (m <= 0 || g1 + g2 >= m) return 0;
  int64_t z = 1024 * (m - g1 - g2) / m;
  return int32_t((z * z / 512) & ~int64_t(1));
}

int32_t EndTerm(const BeamRecord& b) {
  int32_t p = Q(8), h = Q(15);
  if (p == h) h += 1;
  int32_t l = std::max(h, Q(30));
  int32_t c = Rounded(b.thickness / 2.0 / 1024.0);
  auto count = [&](int32_t x, int32_t row) {
    if (x < 0 || x >= PageBitmapWidth) return 0;
    int32_t top = std::max(0, row - c - l), end = std::min(PageBitmapHeight, row + c + l);
    return end > top ? CountColumnPixels(x, top, end) : 0;
  };
  int32_t a1 = 0, a2 = 0;
  for (int32_t x = b.left - h; x < b.left + h; ++x) a1 = std::max(a1, count(x, b.leftRow) - count(x - p, b.leftRow));
  for (int32_t x = b.right - h; x < b.right + h; ++x) a2 = std::max(a2, count(x, b.rightRow) - count(x + p, b.rightRow));
  int32_t w = Rounded(b.thickness / 1024.0);
  int64_t term = 0;
  for (int32_t a : {a1, a2})
    if (w > 0 && a < w) {
      int64_t z = 1024 * int64_t(w - a) / w;
      term += z * z / 1024;
    }
  return int32_t(term);
}

int32_t FillTerm(const BeamRecord& b) {
  int32_t e = Rounded(3.0 * b.thickness / 8.0 / 1024.0);
  int64_t white = 0, all = 0;
  for (int32_t x = b.left; x < b.right; ++x) {
    int32_t y = LineRow(b.leftRow, b.rightRow, b.left, b.right, x);
    for (int32_t r = y - e + 1; r <= y + e - 1; ++r) {
      white += !PagePixel(r, x);
      ++all;
    }
  }
  if (all == 0) return 0;
  double u = double(white) / double(all);
  return int32_t(200000.0 * u * u);
}

int32_t BeamCost(const BeamRecord& b, double slope, double residual, int32_t points) {
  double r5 = PageHundredthsToReal(5);
  double q = r5 > 0 ? residual / (r5 * r5) : 0;
  double e = std::exp(-0.05 * points);
  int64_t cost = Rounded(250.0 * std::abs(slope)) + Rounded(75.0 * (q * (1 - e) + e));
  cost += EdgeTerm(b) + EndTerm(b) + FillTerm(b);
  int32_t length = b.right - b.left;
  if (length > Q(400)) cost = cost * Q(400) / length;
  return Capped(cost);
}

void FitBeam(MergerGroup* g) {
  const BeamSegment& head = SegmentOf(g);
  int32_t first = INT32_MAX, last = INT32_MIN, entries = 0;
  for (MergerGroup* m = g; m; m = m->next) {
    const BeamSegment& s = SegmentOf(m);
    first = std::min(first, s.firstColumn);
    last = std::max(last, s.lastColumn);
    entries += s.entryCount;
  }
  if (head.runs <= Q(50) || head.runs < (last - first) / 2) return;
  EnsureFitRoom(entries);
  int32_t n = 0;
  int64_t thick = 0;
  for (MergerGroup* m = g; m; m = m->next) {
    const BeamSegment& s = SegmentOf(m);
    const SegmentEntry* e = EntriesOf(s);
    for (int32_t k = 0; k < s.entryCount; ++k, ++n) {
      gBeams.xs[n] = e[k].column;
      gBeams.ys[n] = e[k].top + e[k].end;
      thick += e[k].end - e[k].top;
    }
  }
  LineFit fit;
  FitLine(fit, gBeams.xs, gBeams.ys, n);
  if (n < 2 || !std::isfinite(fit.slope)) return;  // one column gives no line
  double slope = fit.slope / 2, intercept = fit.intercept / 2;
  double residual = 0;
  for (int32_t k = 0; k < n; ++k) {
    double d = gBeams.ys[k] / 2.0 - (slope * gBeams.xs[k] + intercept);
    residual += d * d;
  }
  residual /= n;
  BeamRecord b{};
  b.thickness = Rounded(1024.0 * double(thick) / n);
  int32_t t3 = Rounded(b.thickness / 3.0 / 1024.0), t6 = Rounded(b.thickness / 6.0 / 1024.0);
  int32_t left = first;
  while (ColumnPasses(left - 1, slope, intercept, t3, t6)) --left;
  int32_t right = last;
  while (right < PageBitmapWidth && ColumnPasses(right, slope, intercept, t3, t6)) ++right;
  b.left = left;
  b.right = right;
  b.leftRow = Rounded(slope * (left - 1) + intercept);
  b.rightRow = Rounded(slope * right + intercept);
  if (b.leftRow < 0 || b.leftRow >= PageBitmapHeight || b.rightRow < 0 || b.rightRow >= PageBitmapHeight) return;
  if (left < 0 || left >= PageBitmapWidth || right >= PageBitmapWidth) return;
  b.cost = BeamCost(b, slope, residual, n);
  StoreBeam(b);
}

void AppendBeam(const BeamRecord& b) {
  QZ_CHECK(gBeams.records != nullptr && gBeams.count < gBeams.capacity);
  gBeams.records[gBeams.count++] = b;
}

void FreeSegments() {
  for (int32_t i = 0; i < gBeams.segmentCount; ++i) HeapFree(gBeams.entries[i]);
  HeapFree(gBeams.entries);
  HeapFree(gBeams.ends);
  HeapFree(gBeams.segmentBlock);
  gBeams.segments = nullptr;
  gBeams.segmentCount = 0;
}

}  // namespace

int32_t BeamThickness() {
  return std::max(PageHundredthsToFine(30), GetLineThickness() + GetPageInterline() / 8);
}

int64_t BeamGapLeastWhite(int64_t need, int32_t hor, int64_t bandMost) { return LeastWhite(need, hor, bandMost); }

int32_t BeamItemsOfRun(int32_t top, int32_t end, bool onLine, bool topOnLine, bool bottomOnLine) {
  return BeamItemsOfRunWithin(top, end, onLine, topOnLine, bottomOnLine, RunLengthLimits());
}


void ReserveBeams(int32_t records) {
  HeapBlockFree(gBeams.records);
  gBeams.count = 0;
  gBeams.capacity = std::max(1, records);
  QZ_BLOCK_ALLOC(HeapBlockAlloc(gBeams.records, gBeams.capacity * int32_t(sizeof(BeamRecord)), "beammodels"));
}

int32_t StoreBeam(const BeamRecord& beam) {
  int32_t span = beam.right - (beam.left - 1);
  int32_t added = 0;
  BeamRecord b = beam;
  // A short beam is stored twice when it also passes as a long one: the stem and chord stages
  // pick the reading that fits.
  if (b.cost < kShortCost && span <= Q(300)) {
    b.isShort = 1;
    AppendBeam(b);
    ++added;
  }
  if (b.cost < kLongCost && span >= Q(125)) {
    b.isShort = 0;
    AppendBeam(b);
    ++added;
  }
  return added;
}

void FindBeams() {
  ReleaseBeams();
  gBeams.thickness = BeamThickness();
  gBeams.q20 = Q(20);
  gBeams.q100 = Q(100);
  gBeams.q200 = Q(200);
  gBeams.q400 = Q(400);
  gBeams.q1500 = Q(1500);
  gBeams.sampled = ColumnCountsSampled();
  const int32_t k = GetPageInterline() / 3200;
  gBeams.gapStep = std::max(1, (k + k % 2) / 2);
  gBeams.gapD = Rounded(double(GetPageInterline()) * 100.0 / 102400.0);
  if (PageBitmapWidth <= 0) return;
  MergerInit();
  std::vector<RunItem> runItems;
  CollectRunItems(runItems);
  MergerMergeItems(RunCost, RunJoin, RunPoint, RunBox, nullptr, 8, 8, 4 * (Q(5) + 1) * (Q(5) + 1));
  int32_t groups = MergerGroupCount();
  // Two segments to a cache line, none across two.
  QZ_CHECK(groups < INT32_MAX / int32_t(sizeof(BeamSegment)) - 2);
  QZ_ALLOC(HeapAllocZeroed(gBeams.segmentBlock, (std::max(1, groups) + 2) * int32_t(sizeof(BeamSegment))));
  gBeams.segments = reinterpret_cast<BeamSegment*>((reinterpret_cast<uintptr_t>(gBeams.segmentBlock) + 63) & ~uintptr_t(63));
  QZ_ALLOC(HeapAllocZeroed(gBeams.entries, std::max(1, groups) * int32_t(sizeof(SegmentEntry*))));
  QZ_ALLOC(HeapAllocZeroed(gBeams.ends, std::max(1, groups) * int32_t(sizeof(SegmentEnds))));
  MergerForEachGroup(MakeSegment);
  MergerFree();
  runItems = {};
  EngineYield();

  MergerInit();
  for (int32_t i = 0; i < gBeams.segmentCount; ++i) MergerAddItem(&gBeams.segments[i]);
  MergerMergeItems(CandidateCost, CandidateJoin, CandidatePoint, SegmentBox, CompareBeamSegments, 8, 8, Q(1500));
  static int32_t room;
  room = 0;
  MergerForEachGroup([](MergerGroup* g) { room += SegmentOf(g).runs > Q(50) ? 2 : 0; });
  ReserveBeams(room);
  EnsureFitRoom(PageBitmapWidth);
  MergerForEachGroup(FitBeam);
  for (int32_t j = 0; j < gBeams.count; ++j) {
    const BeamRecord& b = gBeams.records[j];
    AddEndPoint(0, j, b.leftRow, b.left);
    AddEndPoint(1, j, b.rightRow, b.right);
  }
  MergerFree();
  FreeSegments();
  EngineYield();
}

int32_t GetBeamCount() { return gBeams.count; }
const BeamRecord& GetBeam(int32_t i) { return Beam(i); }
PackedPoint GetBeamLeftEnd(int32_t i) { return PackPoint(Beam(i).left, Beam(i).leftRow); }
PackedPoint GetBeamRightEnd(int32_t i) { return PackPoint(Beam(i).right, Beam(i).rightRow); }
int32_t GetBeamThickness(int32_t i) { return Beam(i).thickness; }
int32_t IsShortBeam(int32_t i) { return Beam(i).isShort; }
int32_t GetBeamCost(int32_t i) { return Beam(i).cost; }
void MarkBeamShort(int32_t i) {
  (void)Beam(i);
  gBeams.records[i].isShort = 1;
}

int32_t AddBeam(PackedPoint left, PackedPoint right, int32_t thickness, int32_t cost) {
  if (gBeams.count == gBeams.capacity) {
    if (!gBeams.records) {
      ReserveBeams(16);
    } else {
      QZ_ALLOC(HeapResizeArray(gBeams.records, int32_t(sizeof(BeamRecord)), gBeams.capacity, gBeams.capacity + 16));
      gBeams.capacity += 16;
    }
  }
  BeamRecord b{PointHigh(left), PointHigh(right), PointLow(left), PointLow(right), thickness, cost, 0, {0, 0, 0}};
  AppendBeam(b);
  int32_t j = gBeams.count - 1;
  AddEndPoint(0, j, b.leftRow, b.left);
  AddEndPoint(1, j, b.rightRow, b.right);
  return j;
}

void RemoveBeamEndPoints(int32_t i) {
  (void)Beam(i);
  RemoveEndPoint(0, i);
  RemoveEndPoint(1, i);
}

void EraseBeam(int32_t i) {
  const BeamRecord& b = Beam(i);
  EngineYield();
  int32_t d = Rounded(b.thickness / 2.0 / 1024.0);
  EraseOutline outline{};
  outline.triangleCount = 2;
  QZ_ALLOC(HeapAlloc(outline.triangles, 2 * int32_t(sizeof(OutlineTriangle))));
  OutlinePoint a{b.leftRow - d - 4, b.left - 2}, c{b.leftRow + d + 4, b.left - 2};
  OutlinePoint e{b.rightRow - d - 4, b.right + 2}, f{b.rightRow + d + 4, b.right + 2};
  outline.triangles[0] = OutlineTriangle{{a, c, e}};
  outline.triangles[1] = OutlineTriangle{{f, c, e}};
  EraseOutlinePixels(&outline);
  HeapFree(outline.triangles);
}

void ReleaseBeams() {
  FreeSegments();
  HeapBlockFree(gBeams.records);
  HeapFree(gBeams.xs);
  HeapFree(gBeams.ys);
  gBeams = BeamTable{};
}

}  // namespace quenz
