/*
 * Judges pairs of found music objects by their positions and turns each accepted pair into a joint
 * word. The joint functions discard pairs outside pixel limits scaled from the page or stave
 * interline, then price what is left. Pricing takes two main routes: ToleranceCost weighs row and
 * column offsets against tolerances, while GapCost measures the way from a point to a stem and
 * goes through RoundCost onto the same scale, where lower is better and 1024 is the ceiling. The
 * stem functions first choose which point of the stem to measure to. Nothing is kept between
 * calls, but the object lists, the staves and the page bitmap are read throughout and must be in
 * place first.
 */
#include "Quenz/joints.h"

#include <cmath>
#include <cstdlib>

#include "Quenz/Classcodes.h"
#include "Quenz/EngineAbort.h"
#include "Quenz/Findhead.h"
#include "Quenz/Findledg.h"
#include "Quenz/Findscal.h"
#include "Quenz/Findstav.h"
#include "Quenz/Fxdszsym.h"
#include "Quenz/Intmath.h"
#include "Quenz/Mocgkey.h"
#include "Quenz/Onebpp.h"
#include "Quenz/StandIns.h"
#include "Quenz/findbarl.h"
#include "Quenz/mocgcalc.h"

namespace quenz {
namespace {

int32_t Col(PackedPoint p) { return PointHigh(p); }
int32_t Row(PackedPoint p) { return PointLow(p); }
// Takes the row first but packs the column into the high half, the reverse of the symbol boxes,
// which BoxOf unpacks with the row high.
PackedPoint At(int32_t row, int32_t column) { return PackPoint(column, row); }

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a < b ? b : a; }

// ILs scales by the interline of a given stave, ILp by the interline at a given point, and PageIL
// by that of the whole page, so the three can give different pixels for the same hundredths.
int32_t ILs(int32_t stave, int32_t n) { return StaveHundredthsToPixels(stave, n); }
int32_t ILp(PackedPoint p, int32_t n) { return PointHundredthsToPixels(Row(p), Col(p), n); }

int32_t HeadStave(int32_t head) {
  int32_t position = 0;
  return PointHigh(GetHeadStavePosition(head, &position));
}

// Segment ends as (row, column): the sign of a distance is then positive to the right of a
// segment that runs upwards.
Segment RowColumnSegment(PackedPoint from, PackedPoint to) {
  return Segment{SegmentPoint{Row(from), Col(from)}, SegmentPoint{Row(to), Col(to)}};
}

// A symbol's box (row in the high halves) as its corners and centre.
struct SymbolBox {
  // The centres are summed in 64 bits so that large coordinates cannot overflow before the
  // halving.
  int32_t top, left, bottom, right;
  int32_t CentreRow() const { return int32_t((int64_t(top) + bottom) / 2); }
  int32_t CentreColumn() const { return int32_t((int64_t(left) + right) / 2); }
};
SymbolBox BoxOf(int32_t symbol) {
  Box b = GetFixedSizeSymbolBox(symbol);
  return SymbolBox{PointHigh(b.min), PointLow(b.min), PointHigh(b.max), PointLow(b.max)};
}

// The column of a line from top to bottom at a row, halves away from zero.
int32_t LineColumnAt(int32_t row, PackedPoint top, PackedPoint bottom) {
  // The line is not clipped to its ends, so callers limit the row themselves. A level line returns
  // the top column, which avoids dividing by zero. Example: from row 100, column 50 to row 200,
  // column 60, row 150 gives 50 + 10 x 50 / 100 = 55.
  int32_t dr = Row(bottom) - Row(top);
  if (dr == 0) return Col(top);
  return Col(top) + RoundHalfAway(double(Col(bottom) - Col(top)) * (row - Row(top)) / dr);
}

// Both the row range and the column range include their ends, so a line that only touches the
// segment already counts as a conflict.
JointWord LineCrossesSegment(int32_t row, int32_t left, int32_t right, PackedPoint top, PackedPoint bottom) {
  if (row < Row(top) || row > Row(bottom)) return kNoJoint;
  int32_t x = LineColumnAt(row, top, bottom);
  return x >= left && x <= right ? kConflict : kNoJoint;
}

bool In(int32_t c, int32_t low, int32_t high) { return c >= low && c <= high; }

}  // namespace

// The labels pass through uint16_t so that a negative one cannot spill into the neighbouring
// fields; the label readers sign-extend it again. Cost 200 with labels 4 and 9 gives
// 0x000000C800090004.
JointWord MakeJoint(int32_t cost, int32_t labelFirst, int32_t labelSecond) {
  return JointWord((uint64_t(uint32_t(cost)) << 32) | (uint64_t(uint16_t(labelSecond)) << 16) |
                   uint64_t(uint16_t(labelFirst)));
}

int32_t PageIL(int32_t n) {
  // The interline is held in 1/1024 pixel, so 102400 removes both that scale and the hundredths,
  // and 51200 rounds to nearest. An interline of 20480 (20 pixels) with n = 30 gives 665600 /
  // 102400, which is 6. The floor of 1 keeps tolerances usable as divisors.
  int64_t v = (int64_t(GetPageInterline()) * n + 51200) / 102400;
  return v < 1 ? 1 : int32_t(v);
}
double PageILReal() { return GetPageInterline() / 1024.0; }

// Maps 0 to 100 and 1.0 to 1024, the ceiling. The 2.0 that GapCost and BeamEndCost use for a
// refusal becomes 1948, which the callers' limits reject.
int32_t RoundCost(double c) { return RoundHalfAway(c * 924.0 + 100.0); }

// The share of each tolerance left unused is multiplied into h, and the cost grows as h shrinks;
// wider tolerances also cost more. With an interline of 20, ty = 16 and tx = 40, a perfect match
// costs 158 and a dy of 8 halves h and costs 316. A refusal is 1025, which keeps it apart from an
// accepted cost clamped to 1024.
int32_t ToleranceCost(int32_t dy, int32_t ty, int32_t dx, int32_t tx) {
  QZ_CHECK(ty > 0 && tx > 0);
  int32_t my = ty - std::abs(dy);
  if (my < 0) return 1025;
  int32_t mx = tx - std::abs(dx);
  if (mx < 0) return 1025;
  double h = (double(mx) / tx) * (double(my) / ty);
  if (h < 0.01) return 1025;
  double il = PageILReal();
  QZ_CHECK(il > 0);
  int32_t cost = RoundHalfAway(125.0 * std::sqrt(double(ty) * tx) / il / h);
  return cost < 10 ? 10 : cost > 1024 ? 1024 : cost;
}

// Column distance counts k times as much as row distance, so a sideways gap is dearer than one
// along a stem. With k = 8 and an interline of 20, two columns give dist 16 and h = 0.4, which
// RoundCost turns into 334; one counted gap on the way raises h to 0.92 and the cost to 915. More
// than five columns are refused.
double GapCost(PackedPoint p, PackedPoint q, int32_t k) {
  double dr = std::abs(double(Row(p)) - Row(q)), dc = std::abs(double(Col(p)) - Col(q));
  double dist = std::sqrt(dr * dr + (k * dc) * (k * dc));
  double half = 0.5 * dist;
  if (half > PageIL(100)) return 2.0;
  // Must come before the division below, where coinciding points would make the longer axis zero.
  if (dist == 0) return 0.0;
  int32_t g = CountLineGaps(Row(p), Col(p), Row(q), Col(q));
  double h = (half + dist * g * 1.3 / (dr > dc ? dr : dc)) / PageIL(100);
  return h * std::sqrt(h);
}

// Rows beyond the stem give the nearer end itself, not a point on the line prolonged.
PackedPoint StemPointAtRow(int32_t row, PackedPoint top, PackedPoint bottom) {
  if (row < Row(top)) return top;
  if (row > Row(bottom)) return bottom;
  return At(row, LineColumnAt(row, top, bottom));
}

namespace {
bool OnPage(PackedPoint p) {
  return Row(p) >= 0 && Row(p) < PageBitmapHeight && Col(p) >= 0 && Col(p) < PageBitmapWidth;
}
}  // namespace

PackedPoint StemPointNearRow(int32_t row, PackedPoint top, PackedPoint bottom) {
  if (row > Row(bottom)) {
    // The tests for page and ink also meet FindPixelUp's precondition of a white start pixel on
    // the page. If the end is white, the search climbs to the first ink but no further than 0.4
    // interline above the asked row. With an interline of 20, bottom 100 and row 104, rows 99 to
    // 96 are tried; for row 110 the limit lies below the end, so the end itself comes back.
    if (!OnPage(bottom) || PagePixel(Row(bottom), Col(bottom))) return bottom;
    return At(FindPixelUp(Row(bottom), Col(bottom), row - PageIL(40)), Col(bottom));
  }
  if (row < Row(top)) {
    if (!OnPage(top) || PagePixel(Row(top), Col(top))) return top;
    return At(FindPixelDown(Row(top), Col(top), row + PageIL(40)), Col(top));
  }
  return StemPointAtRow(row, top, bottom);
}

// Positive when the point lies right of the stem. Past either end the offset is taken from that
// end's column.
int32_t OffsetFromStem(PackedPoint point, PackedPoint top, PackedPoint bottom) {
  return Col(point) - Col(StemPointAtRow(Row(point), top, bottom));
}

// Side 0 is a left edge, any other value a right edge. A left edge at column 50 with the stem at
// 53 is moved to 53, leaving only the row difference to pay for; with the stem at 48 the
// two-column gap is charged at weight 8.
int32_t StemTouchCost(PackedPoint edge, int32_t side, PackedPoint top, PackedPoint bottom) {
  PackedPoint s = StemPointNearRow(Row(edge), top, bottom);
  // A stem inside the head touches it.
  int32_t column = side == 0 ? Max(Col(edge), Col(s)) : Min(Col(edge), Col(s));
  return RoundCost(GapCost(At(Row(edge), column), s, 8));
}

JointWord HeadStemJoint(int32_t head, PackedPoint top, PackedPoint bottom) {
  if (!IsStemmedHeadShape(GetHeadShape(head))) return kNoJoint;
  int32_t s = HeadStave(head), c = GetHeadCentreY(head), l = GetHeadLeft(head), r = GetHeadRight(head);
  int32_t inside = Min((r - l) / 3, ILs(s, 35)), out = ILs(s, 18);
  // When both stem ends lie within 1.5 interlines of the head's centre, the line is too short to
  // count as its stem.
  if (std::abs(c - Row(top)) < ILs(s, 150) && std::abs(c - Row(bottom)) < ILs(s, 150)) return kNoJoint;
  SegmentPoint left{c, l}, right{c, r};
  // The segment is prolonged one interline past the top, so a head centred a little above the
  // stem's end can still fall within it.
  Segment up = RowColumnSegment(bottom, At(Row(top) - ILs(s, 100), Col(top)));
  int32_t d = DistanceToLine(&left, &up), pos = SegmentPosition(&left, &up);
  if (d >= -out && d <= inside && pos >= 0 && pos <= 1024) {
    int32_t cost = StemTouchCost(At(c, l), 0, top, bottom);
    // Label 4 marks the head's left edge and 6 its right. The stem gets 9 or 10 for a head near
    // its top or bottom end, and 11 when the head sits more than 0.9 interline inward from that
    // end. A left edge that is too dear falls through to the right-edge test.
    if (cost <= 1024) return MakeJoint(cost, 4, c - Row(top) > ILs(s, 90) ? 11 : 9);
  }
  Segment down = RowColumnSegment(At(Row(bottom) + ILs(s, 100), Col(bottom)), top);
  d = DistanceToLine(&right, &down), pos = SegmentPosition(&right, &down);
  if (d >= -inside && d <= out && pos >= 0 && pos <= 1024) {
    int32_t cost = StemTouchCost(At(c, r), 1, top, bottom);
    if (cost <= 1024) return MakeJoint(cost, 6, Row(bottom) - c > ILs(s, 90) ? 11 : 10);
  }
  return kNoJoint;
}

JointWord HeadStemJointByStem(int32_t head, int32_t stem) {
  return HeadStemJoint(head, GetStemTopEnd(stem), GetStemBottomEnd(stem));
}

int32_t StemEndLabel(int32_t top, int32_t bottom, int32_t row, int32_t stave) {
  // The top is tested first, so on a short stem a row near both ends gets 1. With an interline of
  // 20, top 100 and bottom 180, row 115 gives 1, row 140 gives 11 and row 165 gives 3.
  int32_t e = ILs(stave, 100);
  if (std::abs(row - top) <= e) return 1;
  return std::abs(row - bottom) > e ? 11 : 3;
}

int32_t BeamEndCost(PackedPoint point, bool crossing, int32_t side, PackedPoint top, PackedPoint bottom) {
  PackedPoint s = StemPointAtRow(Row(point), top, bottom);
  // For a crossing the point is used as given; for a beam end, a stem already within the beam
  // costs no column distance.
  int32_t column = crossing ? Col(point) : side == 0 ? Max(Col(point), Col(s)) : Min(Col(point), Col(s));
  double h = GapCost(At(Row(point), column), s, 4);
  // A beam end in the gap between two staves of one system is not trusted on a weak measure.
  if (h > 0.1 && GetStaveCount() > 1) {
    for (int32_t i = 0; i + 1 < GetStaveCount(); ++i) {
      if (GetStaveSystem(i) != GetStaveSystem(i + 1)) continue;
      if (Row(point) > GetStaveBottomLineY(i, column) && Row(point) < GetStaveTopLineY(i + 1, column)) h = 2.0;
    }
  }
  return RoundCost(h);
}

JointWord BeamStemJoint(int32_t beam, PackedPoint top, PackedPoint bottom) {
  int32_t s = FindNearestStave(int32_t((int64_t(Row(top)) + Row(bottom)) / 2), Col(top));
  PackedPoint e = GetBeamLeftEnd(beam), f = GetBeamRightEnd(beam);
  // Both offsets are positive when the beam end lies beyond the stem on its own side. An end may
  // stop 0.3 interline short of the stem or pass it by 0.5 and still count as ending there.
  int32_t off = -OffsetFromStem(e, top, bottom);
  if (off >= -PageIL(30) && off <= PageIL(50)) {
    int32_t cost = BeamEndCost(e, false, 0, top, bottom);
    if (cost < 1024) return MakeJoint(cost, 4, StemEndLabel(Row(top), Row(bottom), Row(e), s));
  }
  int32_t off2 = OffsetFromStem(f, top, bottom);
  if (off2 >= -PageIL(30) && off2 <= PageIL(50)) {
    int32_t cost = BeamEndCost(f, false, 1, top, bottom);
    if (cost < 1024) return MakeJoint(cost, 6, StemEndLabel(Row(top), Row(bottom), Row(f), s));
  }
  // A crossing needs both ends at least 0.75 interline beyond the stem, so an overshoot between
  // 0.5 and 0.75 gives no joint.
  if (off < PageIL(75) || off2 < PageIL(75)) return kNoJoint;
  // Both ends lie well beyond the stem, so the beam's columns differ.
  int32_t d = Row(e) + RoundHalfAway(double(Row(f) - Row(e)) * off / (Col(f) - Col(e)));
  // The row d is interpolated along the beam: ends at row 100, column 40 and row 110, column 140
  // with the stem at column 90 give off = 50 and d = 105.
  int32_t cost = BeamEndCost(At(d, Col(e) + off), true, 0, top, bottom);
  if (cost < 1024) return MakeJoint(cost, 11, StemEndLabel(Row(top), Row(bottom), d, s));
  return kNoJoint;
}

JointWord BeamStemJointByStem(int32_t beam, int32_t stem) {
  return BeamStemJoint(beam, GetStemTopEnd(stem), GetStemBottomEnd(stem));
}

JointWord LedgerLedgerJoint(int32_t a, int32_t b) {
  int32_t pa = 0, pb = 0;
  int32_t sa = PointHigh(GetLedgerPlace(a, &pa)), sb = PointHigh(GetLedgerPlace(b, &pb));
  // Ledgers join only on the same stave and with positions of the same sign; a position of zero
  // matches only zero.
  if (sa != sb || (pa > 0) != (pb > 0) || (pa < 0) != (pb < 0)) return kNoJoint;
  int32_t o = ILs(sa, 100);
  if (GetLedgerRight(a) < GetLedgerLeft(b) + o || GetLedgerRight(b) < GetLedgerLeft(a) + o) return kNoJoint;
  if (std::abs(pa - pb) != 2) return kNoJoint;
  bool aNearer = std::abs(pa) < std::abs(pb);
  // The cost equals that of kNoJoint, but the labels are not zero, so the word still differs from
  // it. Label 7 goes to the ledger nearer position zero, 8 to the farther one.
  return MakeJoint(1024, aNearer ? 7 : 8, aNearer ? 8 : 7);
}

JointWord LedgerHeadJoint(int32_t ledger, int32_t head) {
  // The head must lie within the ledger's width, with three pixels of slack at each side.
  if (GetHeadLeft(head) < GetLedgerLeft(ledger) - 3 || GetHeadRight(head) > GetLedgerRight(ledger) + 3)
    return kNoJoint;
  int32_t position = 0;
  int32_t s = PointHigh(GetLedgerPlace(ledger, &position));
  int32_t r = GetLedgerRow(ledger), c = GetHeadCentreY(head);
  // The window reaches 0.75 interline away on the outer side of the ledger and 0.25 on the inner.
  // With an interline of 20 and r = 100, a negative position accepts centres 86 to 104. Position
  // zero accepts any row.
  bool joins = position == 0 ||
               (position < 0 && r - ILs(s, 25) - ILs(s, 50) < c && c < r + ILs(s, 25)) ||
               (position > 0 && r - ILs(s, 25) < c && c < r + ILs(s, 25) + ILs(s, 50));
  return joins ? MakeJoint(1024, 11, 11) : kNoJoint;
}

JointWord DotHeadJoint(int32_t dot, int32_t head) {
  SymbolBox d = BoxOf(dot);
  if (d.CentreColumn() < GetHeadRight(head)) return kNoJoint;
  // The cheapest place for the dot's centre is 0.7 interline right of the head, at the height of
  // its centre. Together with the test above, this accepts centres from the head's right edge to
  // just under 2.7 interlines beyond it.
  int32_t cost = ToleranceCost(GetHeadCentreY(head) - d.CentreRow(), PageIL(80),
                               GetHeadRight(head) + PageIL(70) - d.CentreColumn(), PageIL(200));
  return cost <= 1024 ? MakeJoint(cost, 11, 11) : kNoJoint;
}

JointWord DotRestJoint(int32_t dot, int32_t rest) {
  SymbolBox d = BoxOf(dot), r = BoxOf(rest);
  // A dot whose right edge falls short of the rest's is refused, since the tolerance below would
  // allow some overlap to the left.
  if (d.right < r.right) return kNoJoint;
  int32_t cost = ToleranceCost(d.CentreRow() - r.CentreRow(), PageIL(75), d.left - r.right, PageIL(100));
  return cost <= 1024 ? MakeJoint(cost, 11, 11) : kNoJoint;
}

JointWord AccidentalHeadJoint(int32_t accidental, int32_t head) {
  SymbolBox a = BoxOf(accidental);
  int32_t gap = GetHeadLeft(head) - a.right;
  int32_t dy = std::abs(GetHeadCentreY(head) - GetFixedSizeSymbolRow(accidental));
  if (gap < -PageIL(25) || gap > PageIL(400) || dy > PageIL(30)) return kNoJoint;
  int32_t cost = ToleranceCost(dy, PageIL(40), gap - PageIL(50), PageIL(150));
  // The gap may reach 4 interlines, but ToleranceCost gives up past 2, so the clamp keeps distant
  // accidentals as joints at 1023 instead of losing them. With an interline of 20, a gap of 60 is
  // 50 from the ideal 10, beyond the tolerance of 30, and costs 1023.
  return MakeJoint(cost < 1023 ? cost : 1023, 11, 11);
}

JointWord MarkHeadJoint(int32_t mark, int32_t head) {
  int32_t k = GetFixedSizeSymbolClass(mark);
  // Callers must filter the classes first; another class stops the engine here, whereas
  // MarkStemJoint just returns no joint.
  QZ_CHECK(In(k, 100, 122) && !In(k, 111, 119));
  SymbolBox m = BoxOf(mark);
  int32_t s = HeadStave(head), c = GetHeadCentreY(head), f = m.CentreRow();
  // Classes 103, 105 and 108 must not be above the head's centre, and those in the next test not
  // below it. Classes 101 and 106 may be on either side.
  if ((k == 103 || k == 105 || k == 108) && f < c) return kNoJoint;
  if ((k == 102 || k == 104 || k == 107 || k == 109 || k == 110 || In(k, 120, 122)) && f > c) return kNoJoint;
  int32_t il = ILs(s, 100);
  // The ideal height is one interline above or below the head's centre, whichever is nearer the
  // mark.
  int32_t dv = Min(std::abs(c + il - f), std::abs(c - il - f));
  int32_t x = m.CentreColumn();
  int32_t dt = std::abs(GetStaveTopLineY(s, x) - m.bottom), db = std::abs(GetStaveBottomLineY(s, x) - m.top);
  int32_t dx = std::abs(GetHeadLeft(head) + GetHeadRight(head) - m.left - m.right) / 2;
  int32_t tv = (k == 107 || k == 108) ? ILs(s, 200) : il, th = ILs(s, 40);
  int32_t cost;
  // These two classes must sit close to the head. The others may instead lie just outside the
  // stave, so the cheapest of the three distances counts.
  if (k == 101 || k == 106) {
    cost = ToleranceCost(dv, il, dx, th);
  } else {
    cost = Min(ToleranceCost(dv, tv, dx, th),
               Min(ToleranceCost(dt, ILs(s, 150), dx, th), ToleranceCost(db, ILs(s, 150), dx, th)));
  }
  return cost <= 1024 ? MakeJoint(cost, 11, 11) : kNoJoint;
}

JointWord MarkStemJoint(int32_t mark, int32_t stem) {
  int32_t k = GetFixedSizeSymbolClass(mark);
  if (!In(k, 100, 122) || In(k, 111, 119)) return kNoJoint;
  PackedPoint t = GetStemTopEnd(stem), b = GetStemBottomEnd(stem), mid = Midpoint(t, b);
  SymbolBox m = BoxOf(mark);
  int32_t tv = ILp(mid, 150);
  int32_t dy = std::abs(Row(t) - m.bottom), dx = Col(t) - m.CentreColumn();
  int32_t dy2 = std::abs(Row(b) - m.top), dx2 = Col(b) - m.CentreColumn();
  int32_t topCost, bottomCost;
  if (k == 101 || k == 104 || k == 105) {
    topCost = ToleranceCost(dy, tv, dx, ILp(mid, 30));
    bottomCost = ToleranceCost(dy2, tv, dx2, ILp(mid, 30));
  } else {
    // The mark sits 0.75 interline left of an up-stem's top or right of a down-stem's bottom.
    topCost = ToleranceCost(dy, tv, dx - ILp(mid, 75), ILp(mid, 40));
    bottomCost = ToleranceCost(dy2, tv, dx2 + ILp(mid, 75), ILp(mid, 40));
  }
  if (topCost >= 1024 && bottomCost >= 1024) return kNoJoint;
  // The bottom end wins whenever its cost is below 1024, even if the top end is cheaper.
  int32_t cost = bottomCost < 1024 ? bottomCost : Min(topCost, 1024);
  return MakeJoint(cost, 3, 1);
}

JointWord RepeatDotPairJoint(int32_t a, int32_t b) {
  SymbolBox x = BoxOf(a), y = BoxOf(b);
  PackedPoint mean = At(int32_t((int64_t(x.CentreRow()) + y.CentreRow()) / 2),
                        int32_t((int64_t(x.CentreColumn()) + y.CentreColumn()) / 2));
  int32_t dv = std::abs(x.CentreRow() - y.CentreRow()), dh = std::abs(x.CentreColumn() - y.CentreColumn());
  // The dots must be 0.75 to 1.25 interlines apart in rows and within 0.2 in columns: 15 to 25
  // rows and at most 4 columns at an interline of 20.
  if (dv < ILp(mean, 75) || dv > ILp(mean, 125) || dh > ILp(mean, 20)) return kNoJoint;
  return MakeJoint(1024, 11, 11);
}

JointWord RepeatDotBarJoint(int32_t dot, int32_t bar) {
  int64_t w = GetBarlineWidth(bar);
  // Twice the bar's middle column in 1/1024 pixel, so the full width can be added or taken off
  // without halving it first. Ends at column 100 and a width of 4096 give edges 98 and 102.
  int64_t m2 = (int64_t(Col(GetBarlineTopEnd(bar))) + Col(GetBarlineBottomEnd(bar))) * 1024;
  auto half = [](int64_t x) { return int32_t(x < 0 ? (x - 2048) / 2048 : x / 2048); };
  int32_t left = half(m2 - w + 1024), right = half(m2 + w + 1024);
  int32_t x = BoxOf(dot).CentreColumn(), tol = PageIL(120);
  // Only the column is tested, against either edge of the bar; the dot's row plays no part.
  if (std::abs(x - left) > tol && std::abs(x - right) > tol) return kNoJoint;
  return MakeJoint(200, 11, 11);
}

int32_t FlagStemCost(PackedPoint corner, int32_t stem) {
  PackedPoint s = StemPointAtRow(Row(corner), GetStemTopEnd(stem), GetStemBottomEnd(stem));
  // A corner left of the stem is moved onto it, so only a corner to its right pays for columns, at
  // the low weight of 2.
  return RoundCost(GapCost(At(Row(corner), Max(Col(corner), Col(s))), s, 2));
}

JointWord FlagStemJoint(int32_t flag, int32_t stem) {
  int32_t k = GetFixedSizeSymbolClass(flag);
  QZ_CHECK(IsFlagClass(k));
  SymbolBox f = BoxOf(flag);
  // The flag is measured at its left corner, the upper one for a top flag class and the lower one
  // otherwise.
  PackedPoint corner = At(IsTopFlagClass(k) ? f.top : f.bottom, f.left);
  int32_t cost = FlagStemCost(corner, stem);
  if (cost >= 1024) return kNoJoint;
  PackedPoint t = GetStemTopEnd(stem), b = GetStemBottomEnd(stem), mid = Midpoint(t, b);
  int32_t s = FindNearestStave(Row(mid), Col(mid));
  return MakeJoint(cost, 11, StemEndLabel(Row(t), Row(b), Row(corner), s));
}

JointWord StemCrossesSegment(int32_t row, int32_t left, int32_t right, int32_t stem) {
  return LineCrossesSegment(row, left, right, GetStemTopEnd(stem), GetStemBottomEnd(stem));
}

JointWord BarCrossesSegment(int32_t row, int32_t left, int32_t right, int32_t bar) {
  return LineCrossesSegment(row, left, right, GetBarlineTopEnd(bar), GetBarlineBottomEnd(bar));
}

bool KeySignatureFitsClef(int32_t clef, int32_t clefLine, int32_t keySignature, int32_t position) {
  struct Start {
    int32_t clef, line, sharps, flats;
  };
  static const Start kStarts[] = {{80, 0, -4, 0}, {81, 0, -2, 2},  {82, -4, 0, -3}, {82, -2, 2, -1},
                                  {82, 0, -3, 1}, {82, 2, -1, 3},  {82, 4, 1, -2}};
  bool sharps = IsSharpKeySignatureClass(keySignature);
  if (!sharps && !IsFlatKeySignatureClass(keySignature)) return false;
  for (const Start& s : kStarts) {
    if (s.clef != clef || (clef == 82 && s.line != clefLine)) continue;
    return position == (sharps ? s.sharps : s.flats);
  }
  return false;
}

JointWord KeySignatureClefJoint(int32_t keySignature, int32_t clef) {
  int64_t place = GetSymbolStavePosition(keySignature), line = GetClefLine(clef);
  // Both packed values hold the stave in the low half, the opposite of GetHeadStavePosition, and
  // the position or line in the high half.
  if (PointLow(place) != PointLow(line)) return kNoJoint;
  int32_t gap = BoxOf(keySignature).left - BoxOf(clef).right;
  if (gap < -PageIL(100) || gap > PageIL(600)) return kNoJoint;
  if (!KeySignatureFitsClef(GetFixedSizeSymbolClass(clef), PointHigh(line), GetFixedSizeSymbolClass(keySignature),
                            PointHigh(place)))
    return kNoJoint;
  return MakeJoint(400, 11, 11);
}

int32_t FindPixelUp(int32_t row, int32_t column, int32_t limitRow) {
  QZ_CHECK(row >= 0 && row < PageBitmapHeight && column >= 0 && column < PageBitmapWidth);
  QZ_CHECK(PagePixel(row, column) == 0);
  int32_t limit = limitRow < 0 ? 0 : limitRow;
  // A limit at or below the start leaves nothing to search, and the start row is returned although
  // its pixel is white; StemPointNearRow relies on this for rows far below a stem.
  if (limit >= row) return row;
  for (int32_t r = row - 1; r >= limit; --r)
    if (PagePixel(r, column)) return r;
  return limit;
}

}  // namespace quenz
