// Packed points (two signed 32-bit halves in 64 bits), boxes and segments, and the measures
// between them that the finders use.
#pragma once
#include <cstdint>

namespace quenz {

using PackedPoint = int64_t;
inline PackedPoint PackPoint(int32_t high, int32_t low) {
  return int64_t((uint64_t(uint32_t(high)) << 32) | uint32_t(low));
}
inline int32_t PointHigh(PackedPoint p) { return int32_t(uint64_t(p) >> 32); }
inline int32_t PointLow(PackedPoint p) { return int32_t(uint32_t(uint64_t(p))); }

// A point as (first coordinate, second coordinate), as the segments hold their ends.
struct SegmentPoint {
  int32_t first;
  int32_t second;
};
struct Segment {
  SegmentPoint start;
  SegmentPoint end;
};
struct Box {
  PackedPoint min;
  PackedPoint max;
};

PackedPoint Midpoint(PackedPoint p, PackedPoint q);
Box BoxUnion(PackedPoint minA, PackedPoint maxA, PackedPoint minB, PackedPoint maxB);
int32_t SegmentPosition(const SegmentPoint* point, const Segment* segment);
int32_t PointDistance(const SegmentPoint* a, const SegmentPoint* b);
int32_t DistanceToLine(const SegmentPoint* point, const Segment* segment);
bool SegmentsSameDirection(const Segment* s1, const Segment* s2);
bool SegmentAlongside(const Segment* s1, const Segment* s2, int32_t low, int32_t high);

}  // namespace quenz
