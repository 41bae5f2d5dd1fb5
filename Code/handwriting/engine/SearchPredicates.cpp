/*
 * Decides, one candidate at a time, whether a line, a primitive or a region rectangle fits a
 * search. Line predicates first drop lines whose drawn region is consumed, then test kind bits,
 * ends or bounds as the search needs; region predicates compare two rectangles only. They change
 * neither candidate nor handle, so the calling walk keeps its own place. The closing functions
 * measure a walk's progress, swap orientation bits and tell on which side of a line a point lies.
 */
#include "engine/SearchPredicates.h"

#include "engine/BitmapRegions.h"
#include "engine/EngineState.h"
#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"

#include <cmath>

namespace LineTests {

// A line whose region is not a drawn one has nothing to consume and counts as live.
bool Live(const TLinePrimitive& line)
{
    auto* drawn = ToDrawnRegion(line.GetRegion());
    return !drawn || !drawn->IsConsumed();
}

// Right and bottom are exclusive, so a point on the border of two adjoining rectangles belongs to
// one of them.
static bool In(const TSPoint& p, const TSRect& k) { return k.left <= p.x && p.x < k.right && k.top <= p.y && p.y < k.bottom; }

// When both ends share an x, this takes the end point and RightEndIn the start point, so the two
// still test different ends.
bool LeftEndIn(const TLinePrimitive& line, const TSRect& k)
{
    const TSPoint s = *line.GetStartPoint(), e = *line.GetEndPoint();
    return In(s.x < e.x ? s : e, k);
}

bool RightEndIn(const TLinePrimitive& line, const TSRect& k)
{
    const TSPoint s = *line.GetStartPoint(), e = *line.GetEndPoint();
    return In(s.x < e.x ? e : s, k);
}

bool EitherEndIn(const TLinePrimitive& line, const TSRect& k)
{
    return In(*line.GetStartPoint(), k) || In(*line.GetEndPoint(), k);
}

bool BoundsOverlap(const TLinePrimitive& line, const TSRect& k) { return line.GetBounds()->Overlaps(k); }

bool BoundsInside(const TLinePrimitive& line, const TSRect& k)
{
    const TSRect& b = *line.GetBounds();
    return k.left <= b.left && k.right >= b.right && k.top <= b.top && k.bottom >= b.bottom;
}

} // namespace LineTests

using namespace LineTests;

// The handle's left and right are a range of lengths here, not positions; the place is tested
// against m_rect. Both upper limits are exclusive.
bool TLinePrimitiveHCallback::operator()(TLinePrimitive* line, TLineSearchHandle& handle)
{
    const TSRect& b = *line->GetBounds();
    const TSRect& k = handle.rectangle;
    return Live(*line) && line->HasKindBits(kKindHorizontal) && line->GetExtent() >= k.left &&
           line->GetExtent() < k.right && b.left >= m_rect.left && b.right < m_rect.right && b.top >= m_rect.top &&
           b.bottom < m_rect.bottom;
}

// The rectangle is worked out once, so the metrics must be set before the callback is built.
TLinePrimitiveHBCallback::TLinePrimitiveHBCallback(TParseDispatcher* d) : TLinePrimitiveHCallback(d, TSRect{})
{
    const int32_t h = HandwritingEngine.metrics.halfStave;
    const int32_t w = d ? d->GetBitmapWidth() : 0, r = d ? d->GetBitmapHeight() : 0;
    m_rect = TSRect{h, h, w + h, r - h};
}

bool TLinePrimitiveHBCallback::operator()(TLinePrimitive* line, TLineSearchHandle& handle)
{
    return TLinePrimitiveHCallback::operator()(line, handle) && !(line->GetStateFlags() & 0x1);
}

// The mask asks for bit 0x10 set and 0x40 clear in one comparison: kind 0x18 passes, 0x58 does
// not.
bool TLinePrimitiveVerticalCallback::operator()(TLinePrimitive* line, TLineSearchHandle&)
{
    return Live(*line) && (line->GetKind() & 0x50) == 0x10;
}

// For ink input a line needs bit 0x40 as well as 0x10; for other input 0x10 is enough. The
// handle's top and bottom are not looked at.
bool TLinePrimitiveVerticalRHCallback::operator()(TLinePrimitive* line, TLineSearchHandle& handle)
{
    const TSRect& b = *line->GetBounds();
    return Live(*line) && line->HasKindBits(0x10) && (line->HasKindBits(0x40) || !HNPIsInkInput()) &&
           b.left >= handle.rectangle.left && b.right <= handle.rectangle.right;
}

bool TLinePrimitiveVerticalRectCallback::operator()(TLinePrimitive* line, TLineSearchHandle& handle)
{
    return Live(*line) && (line->GetKind() & 0x50) == 0x10 && BoundsOverlap(*line, handle.rectangle);
}

bool TLinePrimitiveIntersectCallback::operator()(TLinePrimitive* line, TLineSearchHandle& handle)
{
    return Live(*line) && BoundsOverlap(*line, handle.rectangle) && !line->HasKindBits(0x40);
}

bool TLinePrimitive2HIntersectCallback::operator()(TLinePrimitive* line, TLineSearchHandle& handle)
{
    return Live(*line) && BoundsOverlap(*line, handle.rectangle);
}

bool TLinePrimitiveContigCallback::operator()(TLinePrimitive* line, TLineSearchHandle& handle)
{
    return Live(*line) && BoundsInside(*line, handle.rectangle) && !line->HasKindBits(0x40);
}

bool TLinePrimitiveLineEndsCallback::operator()(TLinePrimitive* line, TLineSearchHandle& handle)
{
    return Live(*line) && EitherEndIn(*line, handle.rectangle) && !line->HasKindBits(0x40);
}

bool THLinePrimitiveLineLOriginCallback::operator()(TLinePrimitive* line, TLineSearchHandle& handle)
{
    return Live(*line) && LeftEndIn(*line, handle.rectangle) && line->HasKindBits(kKindHorizontal);
}

bool THLinePrimitiveLineROriginCallback::operator()(TLinePrimitive* line, TLineSearchHandle& handle)
{
    return Live(*line) && RightEndIn(*line, handle.rectangle) && line->HasKindBits(kKindHorizontal);
}

// A line traced from the far end of the grid passes only with both option bits (3); option 1 and
// option 0 and 2 take lines without that kind bit only.
bool TLinePrimitiveLineOriginCallback::KindAllowed(const TLinePrimitive& line) const
{
    // Higher option bits are masked off, so 7 acts like 3.
    return !line.HasKindBits(0x40) || (m_option & 3) == 3;
}

bool TLinePrimitiveLineLOriginCallback::operator()(TLinePrimitive* line, TLineSearchHandle& handle)
{
    return Live(*line) && LeftEndIn(*line, handle.rectangle) && KindAllowed(*line);
}

bool TLinePrimitiveLineROriginCallback::operator()(TLinePrimitive* line, TLineSearchHandle& handle)
{
    return Live(*line) && RightEndIn(*line, handle.rectangle) && KindAllowed(*line);
}

bool TPrimitiveHeadCallback::operator()(TPrimitive* primitive, TSearchHandle& handle)
{
    auto* drawn = ToDrawnRegion(primitive->GetRegion());
    if (drawn && drawn->IsConsumed()) return false;
    // Compares regions rather than primitives, so another primitive on the reference's region is
    // left out too.
    if (handle.reference && primitive->GetRegion() == handle.reference->GetRegion()) return false;
    const TSRect& b = *primitive->GetBounds();
    const TSRect& k = handle.rectangle;
    return k.left <= b.left && k.right >= b.right && k.top <= b.top && k.bottom >= b.bottom;
}

// Touching edges count on one side only: for a node from 10 to 20, a key from 0 to 10 overlaps and
// a key from 20 to 30 does not.
bool TRegionMapNodeOverlapCallback::operator()(const TSRect& n, const TSRect& k)
{
    return k.right >= n.left && k.left < n.right && k.bottom >= n.top && k.top < n.bottom;
}

bool TRegionMapNodeEnclosesCallback::operator()(const TSRect& n, const TSRect& k)
{
    return k.left >= n.left && k.right <= n.right && k.top >= n.top && k.bottom <= n.bottom;
}

bool TRegionMapNodeEnclosedCallback::operator()(const TSRect& n, const TSRect& k)
{
    return n.left >= k.left && n.right <= k.right && n.top >= k.top && n.bottom <= k.bottom;
}

// The key is no place but a range of sizes: widths from left up to right, heights from top up to
// bottom, upper limits excluded.
bool TRegionMapNodeSizeRangeCallback::operator()(const TSRect& n, const TSRect& k)
{
    const int32_t w = n.Width(), h = n.Height();
    return w >= k.left && w < k.right && h >= k.top && h < k.bottom;
}

int16_t TRegionMapNodePCOverlapCallback::operator()(const TSRect& n, const TSRect& k)
{
    // Works on a copy, because the node's full area is still needed as the divisor. A 10 by 10
    // node covered over 5 by 10 gives 50.
    TSRect c = n;
    if (!c.Intersect(k)) return 0;
    const int64_t area = n.Area();
    return area > 0 ? int16_t(c.Area() * 100 / area) : 0;
}

int16_t GetProgress(const TLineSearchHandle& handle, const TPrimitiveList& dispatcherList)
{
    const TPrimitiveList& list = handle.list ? *handle.list : dispatcherList;
    if (handle.position >= list.size()) return 100;
    // A list of one element at its front has passed nothing (and has no divisor).
    if (list.size() <= 1) return 0;
    // Dividing by size - 1 makes the last index read 100: in a list of five, position 2 gives 50
    // and position 4 gives 100 with one element still to come.
    return int16_t(int64_t(handle.position) * 100 / int64_t(list.size() - 1));
}

// Clears 0x10, then adds 8 instead of setting it, so that a set 0x08 carries into 0x10: 0x10
// becomes 0x08 and 0x08 becomes 0x10, with higher bits kept.
uint16_t SwapLineOrientation(uint16_t kind) { return uint16_t((kind & 0xffef) + 8); }

// Takes the point's y minus the line's y at the same x: 32 for a larger y, 16 for a smaller one,
// 256 on the line. From (0,0) to (10,10), point (4,7) gives 3 and so 32. The ends must differ in
// x.
int16_t VerticalSideOfPoint(const TLinePrimitive& line, const TSPoint& p)
{
    const TSPoint s = *line.GetStartPoint(), e = *line.GetEndPoint();
    const double v = double(int64_t(p.y) - s.y) - double((int64_t(p.x) - s.x) * (int64_t(e.y) - s.y)) / double(e.x - s.x);
    if (std::fabs(v) < 0.00001) return 256;
    return v > 0 ? 32 : 16;
}

// The same measure along x, for lines whose ends differ in y: 2 right of the line, 1 left of it.
// From (0,0) to (10,20), the line is at x 5 when y is 10, so point (8,10) gives 2.
int16_t SideOfPoint(const TLinePrimitive& line, const TSPoint& p)
{
    const TSPoint s = *line.GetStartPoint(), e = *line.GetEndPoint();
    const double w = double(int64_t(p.x) - s.x) - double((int64_t(s.y) - p.y) * (int64_t(e.x) - s.x)) / double(s.y - e.y);
    if (std::fabs(w) < 0.00001) return 256;
    return w > 0 ? 2 : 1;
}
