/*
 * Measures points, segments and boxes in whole numbers, widening to 64 bits before it adds or
 * multiplies coordinates. Places along a segment are counted in 1024ths of its length, and
 * distances to a line carry a sign for the side. SegmentAlongside combines the others: direction
 * first, then position along the segment, then the distance of both ends.
 */
#include "Quenz/Geometry.h"

#include "Quenz/EngineAbort.h"
#include "Quenz/Intmath.h"

namespace quenz {
namespace {
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a < b ? b : a; }
}  // namespace

PackedPoint Midpoint(PackedPoint p, PackedPoint q) {
  return PackPoint(int32_t((int64_t(PointHigh(p)) + PointHigh(q)) / 2),
                   int32_t((int64_t(PointLow(p)) + PointLow(q)) / 2));
}

Box BoxUnion(PackedPoint minA, PackedPoint maxA, PackedPoint minB, PackedPoint maxB) {
  return Box{PackPoint(Min(PointHigh(minA), PointHigh(minB)), Min(PointLow(minA), PointLow(minB))),
             PackPoint(Max(PointHigh(maxA), PointHigh(maxB)), Max(PointLow(maxA), PointLow(maxB)))};
}

// Projects the point onto the segment's line: 0 is the start, 1024 the end, and values outside
// that range lie beyond an end. For (5,3) against (0,0)-(10,0), t is 50 and len2 is 100, so (51200
// + 50) / 100 gives 512. A segment of no length gives 0x7fffffff.
int32_t SegmentPosition(const SegmentPoint* point, const Segment* segment) {
  QZ_CHECK(point && segment);
  int64_t dx = int64_t(segment->end.first) - segment->start.first;
  int64_t dy = int64_t(segment->end.second) - segment->start.second;
  int64_t len2 = dx * dx + dy * dy;
  if (len2 == 0) return 0x7fffffff;
  int64_t t = (int64_t(point->first) - segment->start.first) * dx +
              (int64_t(point->second) - segment->start.second) * dy;
  int64_t half = t >= 0 ? len2 / 2 : -(len2 / 2);
  return int32_t((1024 * t + half) / len2);
}

int32_t PointDistance(const SegmentPoint* a, const SegmentPoint* b) {
  QZ_CHECK(a && b);
  int64_t d1 = int64_t(a->first) - b->first, d2 = int64_t(a->second) - b->second;
  return RoundedSqrt(d1 * d1 + d2 * d2);
}

int32_t DistanceToLine(const SegmentPoint* point, const Segment* segment) {
  QZ_CHECK(point && segment);
  int32_t len = PointDistance(&segment->start, &segment->end);
  if (len == 0) return PointDistance(point, &segment->start);
  int64_t xs = segment->start.first, ys = segment->start.second;
  int64_t xe = segment->end.first, ye = segment->end.second;
  int64_t x = point->first, y = point->second;
  // Cross product over length is the distance, signed by side: against (0,0)-(10,0), the point
  // (5,3) gives 3 and (5,-3) gives -3.
  int64_t num = (xs - xe) * (ys - y) - (ys - ye) * (xs - x);
  int64_t half = num >= 0 ? len / 2 : -(len / 2);
  return int32_t((num + half) / len);
}

bool SegmentsSameDirection(const Segment* s1, const Segment* s2) {
  QZ_CHECK(s1 && s2);
  int64_t a1 = int64_t(s1->end.first) - s1->start.first, a2 = int64_t(s1->end.second) - s1->start.second;
  int64_t b1 = int64_t(s2->end.first) - s2->start.first, b2 = int64_t(s2->end.second) - s2->start.second;
  return a1 * b1 + a2 * b2 > 0;
}

bool SegmentAlongside(const Segment* s1, const Segment* s2, int32_t low, int32_t high) {
  if (!SegmentsSameDirection(s1, s2)) return false;
  int32_t ps = SegmentPosition(&s1->start, s2), pe = SegmentPosition(&s1->end, s2);
  // As the directions agree, s1 covers the middle of s2 when ps <= 512 <= pe. Otherwise the
  // midpoint of s1 must fall within s2.
  if (ps > 512 || pe < 512) {
    SegmentPoint mid{int32_t((int64_t(s1->start.first) + s1->end.first) / 2),
                     int32_t((int64_t(s1->start.second) + s1->end.second) / 2)};
    int32_t pm = SegmentPosition(&mid, s2);
    if (pm < 0 || pm > 1024) return false;
  }
  int32_t d1 = DistanceToLine(&s1->start, s2), d2 = DistanceToLine(&s1->end, s2);
  return d1 >= low && d1 <= high && d2 >= low && d2 <= high;
}

}  // namespace quenz
