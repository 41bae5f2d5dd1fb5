/*
 * Finds the stems of a page, upright lines a few pixels wide, and keeps them in one table whose
 * indices the accessors take. FindStems gathers narrow black runs row by row, joins equal ones
 * into strips, merges strips into segments and segments into stems, using the merger twice in
 * turn. A candidate stem is scored by the pixels along its smoothed course, lengthened where ink
 * or a beam continues it, and entered in the table together with its two end points. Filled heads
 * left without a stem may then get one from a beam nearby, so heads and beams have to be
 * registered before FindStems runs. The page skew and the row profile are shared through gStems,
 * and the profile lives only while FindStems runs.
 */
#include "Quenz/Findstem.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Findbeam.h"
#include "Quenz/Findhead.h"
#include "Quenz/Findscal.h"
#include "Quenz/Findstav.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/Lnheadpt.h"
#include "Quenz/Merger.h"
#include "Quenz/Onebpp.h"
#include "Quenz/Pixerase.h"
#include "Quenz/StandIns.h"
#include "Quenz/joints.h"
#include "Quenz/smooth.h"

namespace quenz {
namespace {

// Records added whenever the table is full. FindStems trims the capacity to the count at its end,
// so the first stem added later grows the table again.
constexpr int32_t kGrowth = 256;

// One black run, half-open: the pixel at end is already white.
struct HorizontalRun {
  int32_t row;
  int32_t first;
  int32_t end;
};
static_assert(sizeof(HorizontalRun) == 12);

// A strip of equal runs in consecutive rows; the group's running means live in its first strip.
struct Strip {
  int32_t centre;  // skew-corrected, 1/1024 pixel
  int32_t width;   // 1/1024 pixel
  int32_t firstRow;
  // One past the last row, so a strip that continues this one has its firstRow equal to this
  // endRow.
  int32_t endRow;
  int32_t height;
  // Height-weighted means and summed height of the group. StripJoin updates them in the first
  // strip only; in the others they keep their starting values.
  int32_t meanCentre, meanWidth, total;
};

// A group of strips boiled down to one piece. The centre is still skew-corrected and, like the
// width, in 1/1024 pixel; the rows are half-open.
struct StemSegment {
  int32_t centre;
  int32_t width;
  int32_t firstRow;
  int32_t endRow;
  int32_t height;
  int32_t total;  // the group's running total, in its first segment
};
static_assert(sizeof(StemSegment) == 24);

// The profile is skew-corrected like the strips' centres: a page column comes back by subtracting
// row * skew. A stem's index is also the identity under which its end points are registered.
struct StemTable {
  StemRecord* records = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  int32_t* profile = nullptr;  // one skew-corrected centre per page row
  int32_t skew = 0;
  int32_t halfWidth = 0;  // f of the strip joins
};
StemTable gStems;

// The reference points into the growing array, so it must not be kept across AppendStem, which may
// move the records.
StemRecord& Stem(int32_t i) {
  QZ_CHECK(gStems.records != nullptr && i >= 0 && i < gStems.count);
  return gStems.records[i];
}

// The quotient is taken in double, so products too big for 32 bits can be passed in; only the
// result has to fit.
int32_t Rounded(int64_t n, int64_t d) { return RoundHalfAway(double(n) / double(d)); }
// Needs a page with at least one row, as std::clamp requires its lower limit not to exceed the
// upper; FindStems returns early on an empty page.
int32_t RowOnPage(int32_t row) { return std::clamp(row, 0, PageBitmapHeight - 1); }
int32_t ColumnOnPage(int32_t column) { return std::clamp(column, 0, PageBitmapWidth - 1); }

// The interline in whole pixels at a point (the page's when there is no stave).
int32_t InterlineAt(int32_t row, int32_t column) {
  if (GetStaveCount() == 0) return PageHundredthsToPixels(100);
  return PointHundredthsToPixels(RowOnPage(row), ColumnOnPage(column), 100);
}

// The black runs of a row, half-open, as (first, end).
template <class Fn>
void ForEachBlackRun(int32_t row, Fn fn) {
  // Bit 0 of a word is its leftmost pixel. With bits 4 to 6 set in the first word, the first
  // search gives start 4, the search in the inverted word gives 7, and fn gets (4, 7).
  const uint32_t* words = PageBitmapPixels + size_t(row) * size_t(PageBitmapRowWords);
  int32_t x = 0;
  while (x < PageBitmapWidth) {
    int32_t w = x >> 5;
    // Masks off the pixels left of x, which belong to runs already reported.
    uint32_t bits = words[w] & (~0u << (x & 31));
    while (bits == 0) {
      if (++w >= PageBitmapRowWords) return;
      bits = words[w];
    }
    int32_t start = w * 32 + __builtin_ctz(bits);
    // Bits set in the last word beyond the page width are not part of the page.
    if (start >= PageBitmapWidth) return;
    // Looks for the first white pixel by inverting the words. The loop goes on until a bit is set,
    // because counting trailing zeros of 0 is undefined.
    bits = ~words[w] & (~0u << (start & 31));
    while (bits == 0 && ++w < PageBitmapRowWords) bits = ~words[w];
    // A run still black after the last word ends at the page's edge.
    int32_t end = w >= PageBitmapRowWords ? PageBitmapWidth : std::min(PageBitmapWidth, w * 32 + __builtin_ctz(bits));
    fn(start, end);
    x = end;
  }
}

// Narrow runs that do not reach the right edge: counted first, then stored in a table of that size.
int32_t CollectHorizontalRuns(HorizontalRun** out) {
  // A third of an interline and one pixel more: wider runs belong to heads, beams or other shapes
  // rather than to an upright line.
  int32_t widest = PageHundredthsToPixels(33) + 1;
  int64_t n = 0;
  auto keep = [&](int32_t first, int32_t end) { return end < PageBitmapWidth && end - first <= widest; };
  for (int32_t y = 0; y < PageBitmapHeight; ++y)
    ForEachBlackRun(y, [&](int32_t a, int32_t b) { n += keep(a, b); });
  QZ_CHECK(n * int64_t(sizeof(HorizontalRun)) < INT32_MAX);
  // Room for at least one run, so that a page without any does not ask for an empty block.
  QZ_BLOCK_ALLOC(HeapBlockAlloc(*out, int32_t(std::max<int64_t>(n, 1) * int64_t(sizeof(HorizontalRun))), "hrunsforvl"));
  int32_t k = 0;
  // The same test as in the counting pass, or the table would overrun.
  for (int32_t y = 0; y < PageBitmapHeight; ++y)
    ForEachBlackRun(y, [&](int32_t a, int32_t b) {
      if (keep(a, b)) (*out)[k++] = HorizontalRun{y, a, b};
    });
  // Brings runs with the same columns together, by rising row, which is what InitStripMerge needs
  // to gather them into strips in one pass. Runs of columns 10 to 12 in rows 5, 6 and 7 become
  // neighbours even if row 6 has other runs.
  std::sort(*out, *out + k, [](const HorizontalRun& a, const HorizontalRun& b) {
    if (a.first != b.first) return a.first < b.first;
    if (a.end != b.end) return a.end < b.end;
    return a.row < b.row;
  });
  return k;
}

// --- strips into segments ---

Strip& StripOf(MergerGroup* g) { return *static_cast<Strip*>(g->item); }
// Points given to the merger carry the row in the high half and the column in the low half; the
// column here is the skew-corrected one, held at zero or more.
PackedPoint StripPoint(MergerGroup* g) {
  const Strip& s = StripOf(g);
  return PackPoint(s.firstRow, std::max(0, Rounded(s.centre, 1024)));
}
// Searches around the row just below the group's last strip, the only starting row StripCost
// accepts, within halfWidth columns of that strip's centre.
Box StripBox(MergerGroup* g) {
  const Strip& last = *static_cast<Strip*>(g->tail->item);
  int32_t c = Rounded(last.centre, 1024);
  return Box{PackPoint(last.endRow, c - gStems.halfWidth), PackPoint(last.endRow + 1, c + gStems.halfWidth + 1)};
}
// Compares the group's running means with the next strip, a shift of the centre weighing twice a
// change of width. A centre 512 off and a width 1024 off cost 1024 + 1024 = 2048.
int32_t StripCost(MergerGroup* a, MergerGroup* b) {
  const Strip& last = *static_cast<Strip*>(a->tail->item);
  const Strip& head = StripOf(a);
  const Strip& other = StripOf(b);
  if (other.firstRow != last.endRow) return kMergeNever;
  int64_t cost = 2 * std::llabs(int64_t(head.meanCentre) - other.centre) + std::llabs(int64_t(head.meanWidth) - other.width);
  // Held below kMergeNever, so a merely large cost is not taken for a forbidden join.
  return int32_t(std::min<int64_t>(cost, kMergeNever - 1));
}
// Weights the means by height: a group of 3 rows at 1000 and one of 1 row at 2000 give (3000 +
// 2000) / 4 = 1250. The means must be worked out before the head's total is overwritten.
void StripJoin(MergerGroup* a, MergerGroup* b) {
  Strip& head = StripOf(a);
  const Strip& other = StripOf(b);
  int64_t h = int64_t(head.total) + other.total;
  head.meanCentre = Rounded(int64_t(head.meanCentre) * head.total + int64_t(other.meanCentre) * other.total, h);
  head.meanWidth = Rounded(int64_t(head.meanWidth) * head.total + int64_t(other.meanWidth) * other.total, h);
  head.total = int32_t(h);
}

// --- segments into stems ---

StemSegment& SegmentOf(MergerGroup* g) { return *static_cast<StemSegment*>(g->item); }
const StemSegment& SegmentItem(const MergerGroup* g) { return *static_cast<const StemSegment*>(g->item); }
PackedPoint StemSegmentPoint(MergerGroup* g) {
  const StemSegment& s = SegmentOf(g);
  return PackPoint(s.firstRow, std::max(0, Rounded(s.centre, 1024)));
}
// Starts at the group's first row, not its end, so that pieces lying in a gap between its members
// are found too, and reaches four interlines below its last one.
Box SegmentBox(MergerGroup* g) {
  const StemSegment& first = SegmentOf(g);
  const StemSegment& last = *static_cast<StemSegment*>(g->tail->item);
  int32_t mid = Rounded((int64_t(first.centre) + last.centre) / 2, 1024);
  int32_t r = PageHundredthsToPixels(100);
  return Box{PackPoint(first.firstRow, mid - r), PackPoint(last.endRow + PageHundredthsToPixels(400) + 1, mid + r + 1)};
}
// Keeps a group's segments by rising first row; SegmentJoinCost walks two such lists side by side
// and MakeStem takes the first segment's row as the stem's top.
int32_t SegmentOrder(void* a, void* b) {
  return static_cast<StemSegment*>(a)->firstRow - static_cast<StemSegment*>(b)->firstRow;
}

// Gap rows in which the three pixels around p's centre column are white.
int32_t WhiteGapRows(const StemSegment& p, int32_t gapEnd) {
  // Undoes the skew at the piece's end and keeps that one column for the whole gap.
  int64_t c1024 = int64_t(p.centre) - int64_t(gStems.skew) * p.endRow;
  int32_t c = RoundHalfAway(double(c1024) / 1024.0);
  int32_t rows = gapEnd - p.endRow;
  // Half a pixel rounds up to column 1, so below 512 the left neighbour would lie off the page. At
  // either side of the page all gap rows count as white.
  if (c1024 < 512 || c >= PageBitmapWidth - 1) return rows;
  int32_t white = 0;
  for (int32_t y = p.endRow; y < gapEnd; ++y)
    white += !(PagePixel(y, c - 1) || PagePixel(y, c) || PagePixel(y, c + 1));
  return white;
}

// Cost in 1024ths of joining two groups of segments: the greater of a gap term and the sum of a
// width and a position term. Differences are measured against a spread that shrinks as the pieces
// grow, so short pieces may deviate more but pay for it through the logarithm.
int32_t SegmentJoinCost(MergerGroup* a, MergerGroup* b) {
  const StemSegment& fa = SegmentOf(a);
  const StemSegment& fb = SegmentOf(b);
  // Only the group that starts higher may take the other, which keeps the joined list's first
  // segment the topmost.
  if (fa.firstRow > fb.firstRow) return kMergeNever;
  double il = GetPageInterline();
  // The interline is in 1/1024 pixel here: 20 pixels are 20480, giving a base deviation of 409.6 +
  // 500 = 909.6.
  double s0 = (0.02 * il + 500) * (0.02 * il + 500);
  double spread = (0.01 * il + 250) * (0.01 * il + 250);
  double ha = fa.total, hb = fb.total;
  // A page without an interline leaves the gap terms without a scale: nothing joins.
  if (il <= 0 || ha <= 0 || hb <= 0) return kMergeNever;
  double v = s0 + (1 / ha + 1 / hb) * spread;
  double widthTerm = double(std::abs(fa.width - fb.width) / 2) / std::sqrt(v) + 0.5 * std::log(v / s0);
  double gapTerm = 0, positionTerm = 0;
  bool any = false;
  const MergerGroup* p = a;
  const MergerGroup* q = b;
  const MergerGroup* prev = nullptr;
  bool prevFromA = false;
  // Walks both lists merged by first row and judges only the places where the list changes. With a
  // at rows 10-20 and 40-50 and b at 25-35, both the step into b and the step back to a are
  // judged, and the worst of them counts.
  while (p || q) {
    bool fromA = q == nullptr || (p && SegmentItem(p).firstRow <= SegmentItem(q).firstRow);
    const MergerGroup* cur = fromA ? p : q;
    if (prev && prevFromA != fromA) {
      const StemSegment& sp = SegmentItem(prev);
      const StemSegment& sq = SegmentItem(cur);
      // Pieces of the two groups sharing rows stand side by side, so they cannot be one line.
      if (sq.firstRow < sp.endRow) return kMergeNever;
      // The farther apart the middles, the more sideways drift is allowed: 60 rows between them
      // add a deviation of 600.
      double dm = 10.0 * ((sq.firstRow + sq.endRow) / 2 - (sp.firstRow + sp.endRow) / 2);
      double v2 = s0 + (1.0 / sp.height + 1.0 / sq.height) * spread + dm * dm;
      positionTerm = std::max(positionTerm, std::abs(double(sp.centre) - sq.centre) / std::sqrt(v2) + 0.5 * std::log(v2 / s0));
      int32_t gap = sq.firstRow - sp.endRow;
      // White rows weigh far more than the gap's mere length. With an interline of 20480 and
      // totals of 40 and 8, a gap of 6 rows, 4 of them white, gives 3 * 4 / 8 + 3 * 6 / 81.92,
      // about 1.72.
      double g = 3.0 * WhiteGapRows(sp, sq.firstRow) / std::min(0.0005 * il, std::min(ha, hb)) +
                 3.0 * gap / std::min(0.004 * il, 2.5 * std::max(ha, hb));
      gapTerm = any ? std::max(gapTerm, g) : g;
      any = true;
    }
    prev = cur;
    prevFromA = fromA;
    if (fromA) p = p->next; else q = q->next;
  }
  // Taking the greater keeps a good fit in width and position from making up for a bad gap.
  double cost = std::floor(1024.0 * std::max(gapTerm, widthTerm + positionTerm));
  return cost >= kMergeNever ? kMergeNever - 1 : int32_t(cost);
}
// Only the width and the total are merged. The segments keep their own centres and rows, from
// which MakeStem draws the stem's course.
void SegmentJoin(MergerGroup* a, MergerGroup* b) {
  StemSegment& head = SegmentOf(a);
  const StemSegment& other = SegmentOf(b);
  int64_t h = int64_t(head.total) + other.total;
  head.width = Rounded(int64_t(head.width) * head.total + int64_t(other.width) * other.total, h);
  head.total = int32_t(h);
}

// --- one stem ---

double PixelSign(int64_t x1024, int32_t row) {
  // Gives 1 for black and 0 for white. Rounding down sends positions left of the page to column
  // -1, which counts as white like any column off the page; the row is not checked.
  int32_t column = FloorDiv(x1024, 1024);
  return column >= 0 && column < PageBitmapWidth && PagePixel(row, column);
}

// How stem-like a row is, from pixels sampled on both sides of the stem's course; b and c are an
// outer and the stem's own half width in 1/1024 pixel. The sum s1 is low for a black line with
// white beside it, s2 for solid black all across. A clean line gives about 1, solid black about
// 0.67 and a white row nearly 0.
double StemEvidence(int32_t row, int32_t b, int32_t c) {
  int64_t x = int64_t(gStems.profile[row]) - int64_t(row) * gStems.skew;
  // For a stem 2 pixels wide and an interline of 20 pixels, c is 1024 and b 4437: the outer
  // samples lie at 3868 and 2730, those around the edge at 1308 + 256 = 1564 and 640, and the
  // inmost at 256.
  int32_t h = (c + 5 * b) / 6, o = 3 * (b + c) / 6, b2 = (b + 11 * c) / 12;
  int32_t inner = 7 * c / 8 - 256, quarter = c / 4;
  auto black = [&](int64_t d) { return PixelSign(x + d, row) != 0; };
  auto weigh = [&](int64_t d, int32_t ifBlack, int32_t ifWhite) { return black(d) ? ifBlack : ifWhite; };
  int64_t s1 = 0, s2 = 0;
  for (int32_t sign : {-1, 1}) {
    s1 += weigh(sign * int64_t(h), 3912, 20) + weigh(sign * int64_t(o), 3912, 20);
    s1 += weigh(sign * int64_t(b2 + 256), 1347, 301) + weigh(sign * int64_t(inner), 301, 1347);
    s2 += weigh(sign * int64_t(h), 20, 3912) + weigh(sign * int64_t(o), 20, 3912);
    s2 += weigh(sign * int64_t(b2 + 256), 20, 3912) + weigh(sign * int64_t(inner), 20, 3912);
  }
  int32_t left = weigh(-int64_t(quarter), 20, 3912);
  s1 += left;
  s2 += left;
  double y = weigh(quarter, 20, 3912);
  // The cheaper reading of the row counts, so a stem running through solid ink, as where it meets
  // a head or beam, is marked down but not rejected outright.
  double xp = y + std::min(double(s1 - 967), double(s2 + 1540));
  return 1.0 / (0.833 + 1.167 * std::exp((xp - 2302) / 1000.0));
}

// Page column of the stem's course in a row, for the given slope in 1/1024 pixel per row. One more
// in slope moves row 1024 one pixel to the left.
int32_t ProfileColumn(int32_t row, int32_t slope, int64_t* fine = nullptr) {
  int64_t c1024 = int64_t(gStems.profile[row]) - int64_t(row) * slope;
  if (fine) *fine = c1024;
  return RoundHalfAway(double(c1024) / 1024.0);
}

bool InkAround(int32_t row, int32_t slope) {
  int64_t fine;
  int32_t c = ProfileColumn(row, slope, &fine);
  // At the sides of the page the three-pixel window would leave the bitmap, so such a row counts
  // as without ink.
  if (fine < 512 || c >= PageBitmapWidth - 1) return false;
  return PagePixel(row, c - 1) || PagePixel(row, c) || PagePixel(row, c + 1);
}

// One unit of slope either way, by the half of the keystone extent the column lies in; nothing
// when there is no keystone.
int32_t SlopeCorrectionAt(int32_t column) {
  if (GetKeystoneDirection() == 0) return 0;
  int32_t left = 0, right = 0;
  GetKeystoneExtent(&left, &right);
  return column < (left + right) / 2 ? -1 : 1;
}

// Lengthens the stem row by row while ink continues along its course, staying between lo and hi,
// where MakeStem has filled the profile. With a keystone a second slope is tried as well.
void RefineStemEnds(StemRecord& s, int32_t lo, int32_t hi) {
  int32_t correction = SlopeCorrectionAt((s.topColumn + s.bottomColumn) / 2);
  StemRecord best = s;
  for (int32_t trial = 0; trial < (correction ? 2 : 1); ++trial) {
    int32_t slope = gStems.skew + (trial ? correction : 0);
    int32_t top = s.topRow, bottom = s.bottomRow;
    while (top - 1 > lo && top - 1 >= 0 && InkAround(top - 1, slope)) --top;
    while (bottom + 1 < hi - 1 && bottom + 1 < PageBitmapHeight && InkAround(bottom + 1, slope)) ++bottom;
    top = RowOnPage(top);
    bottom = RowOnPage(bottom);
    StemRecord r = s;
    r.topRow = top;
    r.bottomRow = bottom;
    r.topColumn = ColumnOnPage(ProfileColumn(top, slope));
    r.bottomColumn = ColumnOnPage(ProfileColumn(bottom, slope));
    // The corrected slope wins only if it gives a strictly longer stem; a tie keeps the page skew.
    if (trial == 0 || r.bottomRow - r.topRow > best.bottomRow - best.topRow) best = r;
  }
  s = best;
}

// Whether the beam passes over the column: a stem at the beam's end stands at its last columns, so
// a quarter interline beyond either end still counts.
bool BeamOverColumn(int32_t beam, int32_t column) {
  int32_t reach = PageHundredthsToPixels(25);
  return column >= PointHigh(GetBeamLeftEnd(beam)) - reach && column < PointHigh(GetBeamRightEnd(beam)) + reach;
}

// A beam long and sure enough for a stem's end to be settled on it.
bool IsSettlingBeam(int32_t beam) {
  int32_t span = PointHigh(GetBeamRightEnd(beam)) - PointHigh(GetBeamLeftEnd(beam));
  return span > PageHundredthsToPixels(250) && GetBeamCost(beam) <= 255;
}

// The row of the beam's centre line at a column.
int32_t BeamRowAt(int32_t beam, int32_t column) {
  PackedPoint l = GetBeamLeftEnd(beam), r = GetBeamRightEnd(beam);
  // Beam ends carry the column in the high half. The line runs on beyond the ends: from (100, 40)
  // to (200, 60) column 150 gives row 50 and column 210 gives 62.
  int32_t span = PointHigh(r) - PointHigh(l);
  if (span <= 0) return PointLow(l);
  return PointLow(l) + Rounded(int64_t(PointLow(r) - PointLow(l)) * (column - PointHigh(l)), span);
}

// Of the rows first to last, those with ink within a pixel of the column, and the longest run of
// rows without.
struct ColumnInk {
  int32_t rows = 0;
  int32_t longestGap = 0;
};
ColumnInk InkAlongColumn(int32_t column, int32_t first, int32_t last) {
  ColumnInk ink;
  // Too near the page's side for the three-pixel window: no ink is counted, and the gap stays 0 as
  // well.
  if (column < 1 || column >= PageBitmapWidth - 1) return ink;
  int32_t run = 0;
  for (int32_t y = std::max(0, first); y <= std::min(last, PageBitmapHeight - 1); ++y) {
    bool black = PagePixel(y, column - 1) || PagePixel(y, column) || PagePixel(y, column + 1);
    ink.rows += black;
    run = black ? 0 : run + 1;
    ink.longestGap = std::max(ink.longestGap, run);
  }
  return ink;
}

// The hairline of a stem can break in the print just short of its beam, leaving the free end too
// far from the beam for their joint. A beam crossing the stem's column beyond that end still takes
// the stem when it lies within two and a half interlines and at least half the rows the stem would
// gain to reach the beam's far edge hold ink at the stem's column; paper there means a stem that
// ends before a beam that is not its own.
bool BeamBeyondBrokenEnd(const StemRecord& s, bool headTop, int32_t beam) {
  int32_t column = headTop ? s.bottomColumn : s.topColumn;
  if (!BeamOverColumn(beam, column)) return false;
  int32_t row = BeamRowAt(beam, column);
  // Thickness is in 1/1024 pixel, so dividing by 2048 gives half of it in pixels.
  int32_t half = Rounded(GetBeamThickness(beam), 2048);
  if (headTop ? row <= s.bottomRow : row >= s.topRow) return false;
  int32_t from = headTop ? s.bottomRow + 1 : std::max(0, row - half);
  int32_t to = headTop ? std::min(PageBitmapHeight - 1, row + half) : s.topRow - 1;
  if (from > to || to - from + 1 > PageHundredthsToPixels(250)) return false;
  // At least half the rows: of 9 rows, 5 must hold ink, as 2 * 4 falls short of 9.
  return 2 * InkAlongColumn(column, from, to).rows >= to - from + 1;
}

// Moves the free end of a stem to a beam's far edge. The end that carries a head is found first,
// since the beam is sought at the other one.
void SettleStemAtBeams(StemRecord& s) {
  int32_t il = PageHundredthsToPixels(100);
  int32_t minColumn = std::min(s.topColumn, s.bottomColumn), maxColumn = std::max(s.topColumn, s.bottomColumn);
  // Stem ends are packed column first, while the search boxes below are packed row first.
  PackedPoint top = PackPoint(s.topColumn, s.topRow), bottom = PackPoint(s.bottomColumn, s.bottomRow);
  int32_t* heads = nullptr;
  int32_t n = FindEndPoints(4, PackPoint(s.topRow - il, minColumn - PageHundredthsToPixels(300)),
                            PackPoint(s.bottomRow + il + 1, maxColumn + il + 1), &heads);
  bool headTop = false, headBottom = false;
  for (int32_t k = 0; k < n; ++k) {
    int64_t joint = HeadStemJoint(heads[k], top, bottom);
    // The high half of a joint is its cost, and 1024 or more means no joint. The upper 16 bits of
    // the low half tell the kind: 9 puts the head at the stem's top, 10 at its bottom.
    if (PointHigh(joint) >= 1024) continue;
    int32_t type = int32_t(uint32_t(PointLow(joint)) >> 16);
    headTop = headTop || type == 9;
    headBottom = headBottom || type == 10;
  }
  HeapFree(heads);
  // Heads at both ends or at neither leave no single free end to settle.
  if (headTop == headBottom) return;
  int32_t* beams = nullptr;
  int32_t il5 = PageHundredthsToPixels(500);
  n = FindEndPoints(0, PackPoint(s.topRow - il5, minColumn - PageHundredthsToPixels(2000)),
                    PackPoint(s.bottomRow + il5 + 1, maxColumn + il + 1), &beams);
  int32_t x = (s.topColumn + s.bottomColumn) / 2;
  int32_t candidate = headTop ? s.bottomRow : s.topRow;
  bool moved = false;
  for (int32_t k = 0; k < n; ++k) {
    int32_t j = beams[k];
    if (PointHigh(BeamStemJoint(j, top, bottom)) >= 1024 && !BeamBeyondBrokenEnd(s, headTop, j)) continue;
    if (!IsSettlingBeam(j)) continue;
    int32_t row = BeamRowAt(j, x);
    int32_t half = Rounded(GetBeamThickness(j), 2048);
    // Only beams beyond the end reached so far move it. From a bottom at row 200, a beam at 210
    // with half thickness 4 gives 214; one at 212 then changes nothing, one at 230 with the same
    // thickness gives 234.
    if (headTop && row > candidate) candidate = row + half, moved = true;
    if (headBottom && row < candidate) candidate = row - half, moved = true;
  }
  HeapFree(beams);
  if (!moved) return;
  if (headTop) s.bottomRow = RowOnPage(candidate);
  else s.topRow = RowOnPage(candidate);
}

// Reads the course from the shared profile, so it must be called while that still holds this stem,
// as MakeStem does.
int32_t LongestGap(const StemRecord& s) {
  int32_t longest = 0, run = 0;
  for (int32_t y = s.topRow; y <= s.bottomRow; ++y) {
    int64_t fine;
    int32_t c = ProfileColumn(y, gStems.skew, &fine);
    bool white = fine < 1024 || c >= PageBitmapWidth - 1 ||
                 !(PagePixel(y, c - 1) || PagePixel(y, c) || PagePixel(y, c + 1));
    run = white ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// Growing may move the table, so r must be a copy and not a reference to one of its records.
void AppendStem(const StemRecord& r) {
  if (gStems.count == gStems.capacity) {
    if (!gStems.records) {
      QZ_BLOCK_ALLOC(HeapBlockAlloc(gStems.records, kGrowth * int32_t(sizeof(StemRecord)), "vertlines"));
    } else {
      QZ_ALLOC(HeapResizeArray(gStems.records, int32_t(sizeof(StemRecord)), gStems.capacity, gStems.capacity + kGrowth));
    }
    gStems.capacity += kGrowth;
  }
  gStems.records[gStems.count++] = r;
}

// Registers the top as kind 6 and the bottom as kind 7 under the stem's index, with the points
// held on the page even where the record is not.
void RegisterStem(int32_t i) {
  const StemRecord& s = Stem(i);
  AddEndPoint(6, i, RowOnPage(s.topRow), ColumnOnPage(s.topColumn));
  AddEndPoint(7, i, RowOnPage(s.bottomRow), ColumnOnPage(s.bottomColumn));
}

// Turns a group of segments into a stem: draws its course into the profile, scores the rows,
// extends the ends and enters the stem if it is good enough. Groups with fewer than five rows in
// their segments are dropped.
void MakeStem(MergerGroup* g) {
  const StemSegment& head = SegmentOf(g);
  if (head.total < 5) return;
  int32_t first = head.firstRow, end = head.endRow;
  int64_t weighted = 0, heights = 0;
  for (MergerGroup* m = g; m; m = m->next) {
    const StemSegment& s = SegmentOf(m);
    end = std::max(end, s.endRow);
    weighted += int64_t(s.centre) * s.height;
    heights += s.height;
  }
  // Weighted by height: 30 rows at 10240 and 10 rows at 10440 give 10290, and the segments then
  // enter the profile as -50 and +150.
  int32_t mean = Rounded(weighted, heights);
  int32_t reach = PageHundredthsToPixels(500);
  int32_t lo = std::max(0, first - reach), hi = std::min(PageBitmapHeight, end + reach);
  // Gaps and the margins at both ends get 0, which stands for the mean centre. Smoothing the raw
  // centres would instead pull the course towards column 0 there; the mean is added back
  // afterwards.
  std::fill(gStems.profile + lo, gStems.profile + hi, 0);
  for (MergerGroup* m = g; m; m = m->next) {
    const StemSegment& s = SegmentOf(m);
    for (int32_t y = s.firstRow; y < s.endRow; ++y) gStems.profile[y] = s.centre - mean;
  }
  SmoothProfile(gStems.profile + lo, hi - lo, double(PageHundredthsToPixels(50)));
  for (int32_t y = lo; y < hi; ++y) gStems.profile[y] += mean;

  double evidence = 0;
  int32_t b = (head.width + GetPageInterline() / 3) / 2, c = head.width / 2;
  for (int32_t y = first; y < end; ++y) evidence += StemEvidence(y, b, c);
  // The record's last row is inclusive, unlike the half-open rows of the segments.
  StemRecord s{first, ColumnOnPage(ProfileColumn(first, gStems.skew)), end - 1, 0, head.width, 0, 0};
  s.bottomColumn = ColumnOnPage(ProfileColumn(end - 1, gStems.skew));
  int32_t v = InterlineAt((first + end) / 2, s.topColumn);
  s.cost = StemEvidenceCost(evidence, end - first, v);
  // The evidence covers the rows of the segments alone. The final cost is never lower than this,
  // so a poor stem can leave before the searches for heads and beams.
  if (s.cost >= kStemCostLimit) return;
  RefineStemEnds(s, lo, hi);
  SettleStemAtBeams(s);
  // Judged after both extensions, so a short piece that reaches its beam is measured at its full
  // length.
  s.cost = std::max(s.cost, StemLengthCost(s.bottomRow - s.topRow, v));
  if (s.cost >= kStemCostLimit) return;
  // The gap is kept in hundredths of an interline: 3 rows at 20 pixels give 15.
  s.gap = Rounded(100 * int64_t(LongestGap(s)), v);
  AppendStem(s);
  RegisterStem(gStems.count - 1);
}

// Whether a stem the finder made joins the head.
bool HasJoinedStem(int32_t head) {
  // Looks for stem ends of both kinds up to six interlines above and below the head and one to
  // either side, then lets the joint's cost decide.
  int32_t il = PageHundredthsToPixels(100), row = GetHeadCentreY(head);
  Box box{PackPoint(row - 6 * il, GetHeadLeft(head) - il), PackPoint(row + 6 * il + 1, GetHeadRight(head) + il + 1)};
  bool joined = false;
  for (int32_t kind : {kEndStemTop, kEndStemBottom}) {
    int32_t* stems = nullptr;
    int32_t n = FindEndPoints(kind, box.min, box.max, &stems);
    for (int32_t k = 0; k < n && !joined; ++k)
      joined = PointHigh(HeadStemJoint(head, GetStemTopEnd(stems[k]), GetStemBottomEnd(stems[k]))) < 1024;
    HeapFree(stems);
  }
  return joined;
}

// A filled head whose stem the print broke into pieces too short to be stems has no stem to join,
// and its note would be lost. A good beam crossing the column of the head's edge where its stem
// stands (the right edge for a stem up, the left for a stem down), its centre line more than one
// and at most four interlines from the head's centre (a stem's usual length, and half an interline
// more for a sloping beam), gives the head a stem to the beam's far edge when at least half the
// rows between the beam's centre line and the head hold ink at that column: the farthest such beam
// on the first side that has one, up first.
void GiveStemsToHeadsBrokenFromTheirBeams() {
  int32_t il = PageHundredthsToPixels(100);
  for (int32_t head = 0; head < GetHeadCount(); ++head) {
    // Stems added for earlier heads are already registered, so a head that joins one of them is
    // passed over.
    if (GetHeadShape(head) != kHeadFilled || HasJoinedStem(head)) continue;
    int32_t centre = GetHeadCentreY(head);
    for (bool up : {true, false}) {
      int32_t column = up ? GetHeadRight(head) : GetHeadLeft(head);
      int32_t* beams = nullptr;
      int32_t n = FindEndPoints(kEndBeamLeft, PackPoint(centre - 5 * il, column - 20 * il),
                                PackPoint(centre + 5 * il + 1, column + 1), &beams);
      int32_t end = -1, beam = -1;
      for (int32_t k = 0; k < n; ++k) {
        int32_t j = beams[k];
        if (!BeamOverColumn(j, column) || !IsSettlingBeam(j)) continue;
        int32_t row = BeamRowAt(j, column), reach = up ? centre - row : row - centre;
        if (reach <= il || reach > PageHundredthsToPixels(400)) continue;
        // Stops half an interline short of the head's centre, so the head's own ink does not
        // count. With an interline of 20, a centre at row 100 and a beam at row 50, rows 50 to 90
        // are examined and 21 of the 41 need ink.
        int32_t from = up ? row : centre + il / 2, to = up ? centre - il / 2 : row;
        if (2 * InkAlongColumn(column, from, to).rows < to - from + 1) continue;
        int32_t half = Rounded(GetBeamThickness(j), 2048), edge = up ? row - half : row + half;
        if (beam < 0 || (up ? edge < end : edge > end)) end = edge, beam = j;
      }
      HeapFree(beams);
      if (beam < 0) continue;
      // There are no runs to measure a width from, so the page's line thickness stands in. The
      // stem runs from the beam's far edge to the head's centre.
      StemRecord s{up ? end : centre, column, up ? centre : end, column, GetLineThickness(), 0, 0};
      s.topRow = RowOnPage(s.topRow);
      s.bottomRow = RowOnPage(s.bottomRow);
      int32_t rows = s.bottomRow - s.topRow + 1, v = InterlineAt(centre, column);
      ColumnInk ink = InkAlongColumn(column, s.topRow, s.bottomRow);
      // Rows with ink serve as the evidence, one for each, and the cost is the worse of the two as
      // in MakeStem.
      s.cost = std::max(StemEvidenceCost(ink.rows, rows, v), StemLengthCost(rows - 1, v));
      if (s.cost >= kStemCostLimit) continue;
      s.gap = Rounded(100 * int64_t(ink.longestGap), v);
      AppendStem(s);
      RegisterStem(gStems.count - 1);
      break;
    }
  }
}

// Starts the merger and fills it with strips, relying on the order of the runs: those with the
// same columns in consecutive rows form one strip. The strips copy what they need, so the runs can
// be freed afterwards.
int32_t InitStripMerge(const HorizontalRun* runs, int32_t n) {
  MergerInit();
  int32_t strips = 0;
  for (int32_t i = 0; i < n;) {
    int32_t j = i + 1;
    while (j < n && runs[j].first == runs[i].first && runs[j].end == runs[i].end && runs[j].row == runs[j - 1].row + 1) ++j;
    auto* s = static_cast<Strip*>(MergerNewItem(int32_t(sizeof(Strip))));
    int32_t firstRow = runs[i].row, endRow = runs[j - 1].row + 1;
    // Middle of the run at the middle of its rows, with the skew taken out. Columns 10 to 12 in
    // rows 5 to 7 with a skew of 20 give (22 * 1024 + 20 * 13) / 2 = 11394.
    s->centre = int32_t((int64_t(runs[i].first + runs[i].end) * 1024 + int64_t(gStems.skew) * (firstRow + endRow)) / 2);
    s->width = (runs[i].end - runs[i].first) * 1024;
    s->firstRow = firstRow;
    s->endRow = endRow;
    s->height = endRow - firstRow;
    s->meanCentre = s->centre;
    s->meanWidth = s->width;
    s->total = s->height;
    i = j;
    ++strips;
  }
  return strips;
}

// The groups of the strip merge as segments (an engine heap array the caller frees).
int32_t CollectSegments(StemSegment** out) {
  // Must run before MergerFree, as it reads the groups. The callback captures nothing and reaches
  // its target through the two statics, so calls must not overlap.
  int32_t groups = MergerGroupCount();
  QZ_ALLOC(HeapAlloc(*out, std::max(1, groups) * int32_t(sizeof(StemSegment))));
  static StemSegment* sink;
  static int32_t made;
  sink = *out;
  made = 0;
  MergerForEachGroup([](MergerGroup* g) {
    const Strip& head = StripOf(g);
    int32_t endRow = head.endRow;
    for (MergerGroup* m = g; m; m = m->next) endRow = std::max(endRow, StripOf(m).endRow);
    sink[made++] = StemSegment{head.meanCentre, head.meanWidth, head.firstRow, endRow, head.total, head.total};
  });
  return made;
}

}  // namespace

// Adds a penalty for weak rows to one for too little evidence in all, measured in interlines v.
// Evidence 15 over 20 rows with v = 20 costs 64 for the average of 0.75 and 512 for the amount,
// 576 together.
int32_t StemEvidenceCost(double evidence, int32_t rows, int32_t v) {
  QZ_CHECK(rows > 0 && v > 0);
  double b = evidence / rows;
  return int32_t(std::floor(1024.0 * (1 - b) * (1 - b) + 739.0 * std::log1p(std::exp(-4.0 * (evidence / v - 0.75)))));
}

// Falls smoothly with length: one and a half interlines cost 1023, three cost 71.
int32_t StemLengthCost(int32_t length, int32_t v) {
  QZ_CHECK(v > 0);
  return int32_t(std::floor(1477.0 * std::log1p(std::exp(-2.0 * (double(length) / v - 1.5)))));
}

void FindStems() {
  FreeStems();
  if (PageBitmapWidth <= 0 || PageBitmapHeight <= 0) return;
  // Has to be set before the strips are made, since their centres are corrected by it.
  gStems.skew = GetPageSkew();
  // Strips are sought within a third of an interline, or, where lines are thick against the
  // interline, one pixel more than one and a half line thicknesses.
  int32_t wide = PageHundredthsToPixels(33);
  int32_t thick = Rounded(3 * int64_t(GetLineThickness()), 2048);
  if (wide >= 1 && wide > thick) gStems.halfWidth = wide;
  else gStems.halfWidth = thick + 1;
  HorizontalRun* runs = nullptr;
  int32_t n = CollectHorizontalRuns(&runs);
  int32_t strips = InitStripMerge(runs, n);
  HeapBlockFree(runs);
  if (strips > 0)
    MergerMergeItems(StripCost, StripJoin, StripPoint, StripBox, nullptr, 8, 8, PageHundredthsToPixels(5000) + 1600);
  StemSegment* segments = nullptr;
  int32_t count = CollectSegments(&segments);
  // The merger serves one job at a time: the strips' groups are given up before the segments go
  // in.
  MergerFree();
  EngineYield();
  MergerInit();
  // The merger works on the segments in place, so their array must outlive it and is freed only
  // after MergerFree below.
  for (int32_t i = 0; i < count; ++i) MergerAddItem(&segments[i]);
  QZ_ALLOC(HeapAlloc(gStems.profile, PageBitmapHeight * int32_t(sizeof(int32_t))));
  if (count > 0) {
    MergerMergeItems(SegmentJoinCost, SegmentJoin, StemSegmentPoint, SegmentBox, SegmentOrder, 8, 8, 3072);
    MergerForEachGroup(MakeStem);
  }
  // Comes after the stems made from segments, whose registered ends tell which heads already have
  // one.
  GiveStemsToHeadsBrokenFromTheirBeams();
  MergerFree();
  HeapFree(segments);
  HeapFree(gStems.profile);
  if (gStems.count > 0 && gStems.count < gStems.capacity) {
    QZ_ALLOC(HeapResizeArray(gStems.records, int32_t(sizeof(StemRecord)), gStems.capacity, gStems.count));
    gStems.capacity = gStems.count;
  }
  EngineYield();
}

int32_t GetStemCount() { return gStems.count; }
const StemRecord& GetStem(int32_t i) { return Stem(i); }
// Column in the high half, row in the low half, as AddStem also expects its points.
PackedPoint GetStemTopEnd(int32_t i) { return PackPoint(Stem(i).topColumn, Stem(i).topRow); }
PackedPoint GetStemBottomEnd(int32_t i) { return PackPoint(Stem(i).bottomColumn, Stem(i).bottomRow); }
int32_t GetStemWidth(int32_t i) { return Stem(i).width; }
int32_t GetStemCost(int32_t i) { return Stem(i).cost; }
bool IsStemContinuous(int32_t i) { return Stem(i).gap < kStemGapLimit; }

// Takes the stem out of the end point searches but leaves its record, so the other indices stay
// valid. The bare Stem call is there for its range check.
void RemoveStemEndPoints(int32_t i) {
  (void)Stem(i);
  RemoveEndPoint(6, i);
  RemoveEndPoint(7, i);
}

// Appends the two parts and returns the upper one's index; the lower one follows it. Record i and
// its end points stay as they are. A stem from (row 10, column 100) to (30, 104) split at row 20
// ends its upper part at column 102 and starts the lower at row 21, column 102.
int32_t SplitStem(int32_t i, int32_t row) {
  // A copy, because the appends below may move the table. The check after it also rules out a stem
  // of a single row, so the divisor is above zero.
  StemRecord s = Stem(i);
  QZ_CHECK(row >= s.topRow && row < s.bottomRow);
  int32_t rows = s.bottomRow - s.topRow;
  int32_t columns = s.bottomColumn - s.topColumn;
  StemRecord upper = s, lower = s;
  upper.bottomRow = row;
  upper.bottomColumn = s.topColumn + Rounded(int64_t(row - s.topRow) * columns, rows);
  lower.topRow = row + 1;
  lower.topColumn = s.topColumn + Rounded(int64_t(row + 1 - s.topRow) * columns, rows);
  AppendStem(upper);
  RegisterStem(gStems.count - 1);
  AppendStem(lower);
  RegisterStem(gStems.count - 1);
  return gStems.count - 2;
}

// Enters a stem as given, without scoring it, with a gap of zero.
int32_t AddStem(PackedPoint top, PackedPoint bottom, int32_t width, int32_t cost) {
  AppendStem(StemRecord{PointLow(top), PointHigh(top), PointLow(bottom), PointHigh(bottom), width, cost, 0});
  RegisterStem(gStems.count - 1);
  return gStems.count - 1;
}

// A row not strictly inside the stem changes nothing. The column and the registered end point are
// left as they were.
void ShortenStemBottom(int32_t i, int32_t row) {
  StemRecord& s = Stem(i);
  if (row > s.topRow && row < s.bottomRow) s.bottomRow = row;
}
void ShortenStemTop(int32_t i, int32_t row) {
  StemRecord& s = Stem(i);
  if (row > s.topRow && row < s.bottomRow) s.topRow = row;
}

// Covers the stem with two triangles sharing the diagonal p2 to p3, one pixel larger on all sides:
// a width of 2048 gives b = 1 and reaches two columns either side. The triangles are a heap block
// held by the outline; the result is the lowest row covered.
int32_t GetStemEraseOutline(int32_t i, EraseOutline* outline) {
  QZ_CHECK(outline != nullptr);
  const StemRecord& s = Stem(i);
  int32_t b = Rounded(s.width, 2048);
  *outline = EraseOutline{};
  outline->triangleCount = 2;
  QZ_ALLOC(HeapAlloc(outline->triangles, 2 * int32_t(sizeof(OutlineTriangle))));
  OutlinePoint p1{s.topRow - 1, s.topColumn - b - 1}, p2{s.topRow - 1, s.topColumn + b + 1};
  OutlinePoint p3{s.bottomRow + 1, s.bottomColumn - b - 1}, p4{s.bottomRow + 1, s.bottomColumn + b + 1};
  outline->triangles[0] = OutlineTriangle{{p1, p2, p3}};
  outline->triangles[1] = OutlineTriangle{{p4, p2, p3}};
  return s.bottomRow + 1;
}

// Also clears the skew and the join width, so FindStems starts from an empty table. End points
// registered elsewhere are not touched.
void FreeStems() {
  HeapFree(gStems.records);
  HeapFree(gStems.profile);
  gStems = StemTable{};
}

}  // namespace quenz
