/*
 * Holds a straight stroke as two end points and the values derived from them: slope, extent,
 * bounds, box sizes and centre. The slope is the change across the line per unit along its main
 * axis, which is x for a horizontal kind and y otherwise, so the kind must be settled before slope
 * or extent is worked out. The two-point constructor derives everything from the ends, SetEnds and
 * the two Make methods derive it again after an edit, and SetFit stores a fit's values as given.
 * The angle, intersection and deviation queries only read this state.
 */
#include "engine/LinePrimitives.h"

#include "engine/BitmapRegions.h"
#include "engine/EngineState.h"
#include "engine/ParseDispatcher.h"

#include <cmath>
#include <cstdlib>

// Keeps the division finite for a line of zero extent; added to the end's coordinate first.
static constexpr double kSlopeBias = 0.00001;

// The coordinates become doubles before they are subtracted, so distant values cannot overflow. An
// extent of 10 with a cross change of 5 gives just under 0.5; an extent of 0 with a cross change
// of 3 gives about 300000 instead of infinity.
static double SlopeAlong(int32_t endMain, int32_t startMain, int32_t endCross, int32_t startCross)
{
    return (double(endCross) - double(startCross)) / (double(endMain) + kSlopeBias - double(startMain));
}

void TLinePrimitive::InitLineFields() { m_inkCentre = m_anchor; }

TLinePrimitive::TLinePrimitive(TBitmapRegion* region, uint16_t kind) : TPrimitive(region, kind) { InitLineFields(); }

TLinePrimitive::TLinePrimitive(const TSRect& rect, uint16_t kind) : TPrimitive(rect, kind) { InitLineFields(); }

TLinePrimitive::TLinePrimitive(const TSPoint& p, const TSPoint& q, TBitmapRegion* region, TEpisodeRegion* episode)
    : TPrimitive(region)
{
    // The test is strict, so a tie, including two equal points, makes a horizontal line. From
    // (0,0) to (3,4), 4 > 3 makes it vertical.
    if (std::abs(int64_t(q.y) - p.y) > std::abs(int64_t(q.x) - p.x))
    {
        m_kind = kKindVerticalLine;
        // The end with the smaller y becomes the start, which keeps the extent positive and the
        // bounds in order whichever way the points were given.
        m_start = q.y < p.y ? q : p;
        m_end = q.y < p.y ? p : q;
        m_slope = SlopeAlong(m_end.y, m_start.y, m_end.x, m_start.x);
        m_bounds.Set(MinInt(p.x, q.x), m_start.y, MaxInt(p.x, q.x), m_end.y);
    }
    else
    {
        m_kind = kKindHorizontalLine;
        m_start = q.x < p.x ? q : p;
        m_end = q.x < p.x ? p : q;
        m_slope = SlopeAlong(m_end.x, m_start.x, m_end.y, m_start.y);
        m_bounds.Set(m_start.x, MinInt(p.y, q.y), m_end.x, MaxInt(p.y, q.y));
    }
    // Needs the bounds set above. Width and height are plain differences here: ends at x 2 and 10
    // give 8, whereas a finished trace has its right and bottom edges one past the end.
    SizesFromBounds();
    UpdateExtent();
    m_anchor.SetToCentre(m_bounds);
    m_inkCentre = m_anchor;
    m_episode = episode;
}

TLinePrimitive::TLinePrimitive(const TLinePrimitive& other)
    : TPrimitive(other), m_start(other.m_start), m_end(other.m_end), m_slope(other.m_slope),
      m_extent(other.m_extent), m_length(other.m_length), m_width(other.m_width), m_height(other.m_height),
      m_inkCentre(other.m_inkCentre), m_reference(other.m_reference), m_spare(other.m_spare),
      m_endClassStart(other.m_endClassStart), m_endClassEnd(other.m_endClassEnd), m_spareWord(0)
{
}

// The length is the diagonal of the bounds, truncated: a 10 by 10 box gives 14. The products are
// formed as doubles so that large sizes do not overflow.
void TLinePrimitive::SizesFromBounds()
{
    m_width = m_bounds.right - m_bounds.left;
    m_height = m_bounds.bottom - m_bounds.top;
    m_length = int32_t(std::sqrt(double(m_width) * m_width + double(m_height) * m_height));
}

void TLinePrimitive::RecomputeSlope()
{
    m_slope = IsHorizontal() ? SlopeAlong(m_end.x, m_start.x, m_end.y, m_start.y)
                             : SlopeAlong(m_end.y, m_start.y, m_end.x, m_start.x);
}

// Unlike the copy constructor, this carries the spare word over. Both list the fields by hand, so
// a new field has to be added in both places.
void TLinePrimitive::AssignLine(const TLinePrimitive& other)
{
    TPrimitive::Assign(other);
    m_start = other.m_start;
    m_end = other.m_end;
    m_slope = other.m_slope;
    m_extent = other.m_extent;
    m_length = other.m_length;
    m_width = other.m_width;
    m_height = other.m_height;
    m_inkCentre = other.m_inkCentre;
    m_reference = other.m_reference;
    m_spare = other.m_spare;
    m_endClassStart = other.m_endClassStart;
    m_endClassEnd = other.m_endClassEnd;
    m_spareWord = other.m_spareWord;
}

// A source that is not a line supplies the base part alone; the ends, slope and sizes here then
// keep their old values.
void TLinePrimitive::Assign(const TPrimitive& other)
{
    if (auto* line = ToLine(&other))
        AssignLine(*line);
    else
        TPrimitive::Assign(other);
}

// Measured from the top of the region, or from row 0 when the line has no region.
int32_t TLinePrimitive::GetEndOffset(int which) const
{
    const int32_t top = m_region ? m_region->GetBounds().top : 0;
    return (which ? m_end.y : m_start.y) - top;
}

int32_t TLinePrimitive::UpdateExtent()
{
    m_extent = IsHorizontal() ? m_end.x - m_start.x : m_end.y - m_start.y;
    return m_extent;
}

// A vertical line's slope is x per y, so its angle to the x axis is the complement: slope 0 gives
// a quarter turn and slope 1 an eighth, in radians.
double TLinePrimitive::GetAngle() const
{
    const double a = std::atan(m_slope);
    return IsHorizontal() ? a : M_PI / 2 - a;
}

// Works from the ends rather than m_slope, which may hold a fit's own value. Ends (10,0) and
// (14,8) give 12 at y 5, since 5 times about 0.5 truncates to 2. A y beyond the ends is
// extrapolated.
int32_t TLinePrimitive::XAtY(int32_t y) const
{
    if (!IsVertical()) return kEmptyValue;
    const double s = SlopeAlong(m_end.y, m_start.y, m_end.x, m_start.x);
    const TSPoint& p = m_start.y < m_end.y ? m_start : m_end;
    return p.x + int32_t((double(y) - p.y) * s);
}

int32_t TLinePrimitive::StaffYAtX(int32_t x) const
{
    if (!HasKindBits(kKindHorizontal)) return kEmptyValue;
    const TSPoint& p = m_start.x < m_end.x ? m_start : m_end;
    return TParseDispatcher::ClampRowValue(p.y + int32_t((double(x) - p.x) * m_slope));
}

// Solves y = c + a*x together with the vertical line, whose slope b is x per y. With v ending at
// (14,8), b 0.5, p (0,4) and a 0, x is (4 + 20) / 2 = 12 and y is 4. A nearly upright v skips the
// division by b and uses its start column.
int32_t TLinePrimitive::IntersectionWithSlope(const TLinePrimitive& v, const TSPoint& p, TSPoint* out, double a)
{
    const double c = double(p.y) - double(p.x) * a, b = v.m_slope;
    int32_t x;
    if (std::fabs(b) < 0.00001)
        x = v.m_start.x;
    else
        x = int32_t((c - (double(v.m_end.y) - double(v.m_end.x) / b)) / (1 / b - a));
    const int32_t y = int32_t(c + a * x);
    if (out) out->SetXY(x, y);
    return y;
}

int32_t TLinePrimitive::Intersection(const TLinePrimitive& v, const TLinePrimitive& h, TSPoint* out)
{
    return IntersectionWithSlope(v, h.m_start, out, h.m_slope);
}

// The answer numbers the direction from p to q as GetQuadrant does, with a margin that counts only
// when q lies to the right. With a margin of 5, p.y 20 and q.y 23, mode 1 gives 3 (23 is not above
// 25), while modes 0 and -1 give 0.
int16_t TLinePrimitive::RelativePosition(const TSPoint& p, const TSPoint& q, int mode) const
{
    int32_t d = 0;
    if (mode != -1)
    {
        d = HandwritingEngine.metrics.relativePositionPercent * m_length / 100;
        if (mode == 0) d = -d;
    }
    if (p.x < q.x) return q.y > p.y + d ? 0 : 3;
    return q.y > p.y ? 1 : 2;
}

// Divides the distance across the line by the distance along it to the end on the other side of
// the anchor. For a flat line from (0,0) to (100,0) anchored at x 50, the point (80,4) gives 4 /
// 80 = 0.05.
double TLinePrimitive::DeviationRatio(const TSPoint& p) const
{
    double r, a;
    if (IsHorizontal())
    {
        if (p.x > m_anchor.x)
            r = std::fabs((double(p.x) - m_end.x) * m_slope + m_end.y - p.y), a = double(p.x) - m_start.x;
        else
            r = std::fabs(m_start.y - (double(m_start.x) - p.x) * m_slope - p.y), a = double(m_end.x) - p.x;
    }
    else
    {
        if (p.y > m_anchor.y)
            r = std::fabs((double(p.y) - m_end.y) * m_slope + m_end.x - p.x), a = double(p.y) - m_start.y;
        else
            r = std::fabs(m_start.x - (double(m_start.y) - p.y) * m_slope - p.x), a = double(m_end.y) - p.y;
    }
    return r / a;
}

// The kind stays as it is and the ends are not sorted, so p has to be the left end of a horizontal
// line or the upper end of a vertical one for the bounds to come out in order.
bool TLinePrimitive::SetEnds(const TSPoint& p, const TSPoint& q, const TSPoint* reference)
{
    TShapeChange change(*this);
    m_start = p;
    m_end = q;
    RecomputeSlope();
    if (IsHorizontal())
        m_bounds.Set(m_start.x, MinInt(p.y, q.y), m_end.x, MaxInt(p.y, q.y));
    else
        m_bounds.Set(MinInt(p.x, q.x), m_start.y, MaxInt(p.x, q.x), m_end.y);
    SizesFromBounds();
    UpdateExtent();
    m_anchor.SetToCentre(m_bounds);
    m_inkCentre = m_anchor;
    if (reference)
        m_reference = *reference;
    else
        m_reference.SetEmpty();
    return true;
}

// The kind changes first because the slope and extent both branch on it. Ends (10,0) and (14,8) go
// from slope 0.5 and extent 8 to slope 2 and extent 4. The bounds still fit, as the same two
// points remain; false means nothing changed.
bool TLinePrimitive::MakeHorizontal()
{
    if (IsHorizontal()) return false;
    TShapeChange change(*this);
    m_kind = uint16_t((m_kind & ~kKindVertical) | kKindHorizontal);
    if (m_end.x < m_start.x) std::swap(m_start, m_end);
    RecomputeSlope();
    UpdateExtent();
    return true;
}

bool TLinePrimitive::MakeVertical()
{
    if (IsVertical()) return false;
    TShapeChange change(*this);
    m_kind = uint16_t((m_kind & ~kKindHorizontal) | kKindVertical);
    if (m_end.y < m_start.y) std::swap(m_start, m_end);
    RecomputeSlope();
    UpdateExtent();
    return true;
}

// From start to end, with y growing downwards: 0 is right and down, 1 left and down, 2 left and
// up, 3 right and up. Equal x counts as left and equal y as up.
int16_t TLinePrimitive::GetQuadrant() const
{
    if (m_start.x < m_end.x) return m_start.y < m_end.y ? 0 : 3;
    return m_start.y < m_end.y ? 1 : 2;
}

// The caller answers for slope, extent and bounds agreeing with the ends; nothing is derived from
// them here except the box sizes and the length, which is taken between the ends instead of from
// the box.
void TLinePrimitive::SetFit(TBitmapRegion* region, const TSRect& bounds, uint16_t kind, const TSPoint& start,
                            const TSPoint& end, double slope, int32_t extent, TEpisodeRegion* episode)
{
    TShapeChange change(*this);
    m_region = region;
    m_bounds = bounds;
    m_width = bounds.right - bounds.left;
    m_height = bounds.bottom - bounds.top;
    m_kind = kind;
    m_extent = extent;
    m_start = start;
    m_end = end;
    m_slope = slope;
    m_length = TSPoint::Distance(start, end);
    m_episode = episode;
}
