// Merging two nearly collinear, overlapping or touching lines into one through their outer ends,
// joining two lines that follow each other into one fitted through all four ends, the two drivers
// over a region's line list, and the region operations of the region-joining stage.
#include "engine/ArticulatedLines.h"

#include "engine/BitmapRegions.h"
#include "engine/EngineState.h"
#include "engine/LineFit.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
// Angle limits in radians. kTouchAngle (about 24.1 degrees) and kGapAngle (18.3) hold for short
// lines that touch or lie apart; both narrow to kNarrowAngle (7.0) as the shorter line grows.
constexpr double kTouchAngle = 0.42062434973063345, kGapAngle = 0.3193952531149623, kNarrowAngle = 0.12217304763960307;
// Three degrees, the tolerance under which CanJoinRegion accepts two regions by their lines.
constexpr double kRegionAngleTolerance = 0.05235987755982989;

// The four ends after turning, in the order that the end codes 0 to 3 use: first line's start and
// end, then the second's.
struct TRotated
{
    TSPoint p[4];
};

// Turns about the map's origin, not about the lines, so only differences between the turned points
// mean anything. Turning by minus a line's angle lays that line along x; x then measures along it
// and y across it.
TRotated RotateEnds(const TLinePrimitive& a, const TLinePrimitive& b, double t)
{
    const double c = std::cos(t), s = std::sin(t);
    const TSPoint ends[4] = {*a.GetStartPoint(), *a.GetEndPoint(), *b.GetStartPoint(), *b.GetEndPoint()};
    TRotated r;
    for (int i = 0; i < 4; ++i)
        r.p[i].SetXY(int32_t(ends[i].x * c - ends[i].y * s), int32_t(ends[i].x * s + ends[i].y * c));
    return r;
}

// The ends turned by the mean of the two lines' angles: their common direction.
TRotated RotateEnds(const TLinePrimitive& a, const TLinePrimitive& b)
{
    return RotateEnds(a, b, -(a.GetAngle() + b.GetAngle()) / 2);
}

// Maps an end code back to the unturned point: bit 1 picks the line, bit 0 its end. The codes are
// found on turned or projected coordinates, while the new line is built from the original ones.
const TSPoint& EndOf(const TLinePrimitive& a, const TLinePrimitive& b, int code)
{
    switch (code)
    {
    case 0: return *a.GetStartPoint();
    case 1: return *a.GetEndPoint();
    case 2: return *b.GetStartPoint();
    default: return *b.GetEndPoint();
    }
}

// The other end of the same line.
int InnerCode(int code) { return code ^ 1; }

// The kind bits are tested before the cast, and a null entry comes back as null, so callers need
// only one check.
TLinePrimitive* AsLine(TPrimitive* p)
{
    return p && p->HasAllKindBits(kKindLine) ? static_cast<TLinePrimitive*>(p) : nullptr;
}
}  // namespace

// Positive is the gap between the intervals, 0 means they touch, negative that they overlap. For
// 0..10 and 14..20 it gives 4 with end codes 0 and 3. For 0..20 and 5..10 it gives -10, which is
// not the overlap's length, and both codes name the first interval. Either interval may be given
// backwards. On a tie the lowest end comes from the second interval and the highest from the
// first.
int32_t IntervalGapAndEnds(int32_t a1, int32_t b1, int32_t a2, int32_t b2, int* firstEnd, int* lastEnd)
{
    const int32_t min1 = MinInt(a1, b1), max1 = MaxInt(a1, b1), min2 = MinInt(a2, b2), max2 = MaxInt(a2, b2);
    if (firstEnd) *firstEnd = min1 < min2 ? (a1 >= b1 ? 1 : 0) : (a2 >= b2 ? 3 : 2);
    if (lastEnd) *lastEnd = max1 < max2 ? (a2 < b2 ? 3 : 2) : (a1 < b1 ? 1 : 0);
    return MaxInt(min1 - max2, min2 - max1);
}

// Runs linearly from d at a to e at b and stays flat outside; a must be less than b. With a stave
// size of 20 the merge limits are 24 and 140, so touching lines whose shorter one measures 82 get
// the midpoint, about 15.6 degrees.
double RampBetween(double a, double b, double c, double d, double e)
{
    if (c < a) return d;
    if (c > b) return e;
    return d + (e - d) * ((c - a) / (b - a));
}

// Returns a new line that the caller owns, or null; neither input is changed, so the caller
// replaces and deletes them itself.
TLinePrimitive* TLinePrimitive::MergeWith(const TLinePrimitive& other) const
{
    if (!HasKindBits(kKindLine) || !other.HasKindBits(kKindLine)) return nullptr;
    const int32_t g = HandwritingEngine.metrics.staveSize;
    const int32_t limit = g * 40 / 100;
    const TRotated r = RotateEnds(*this, other);
    const TSPoint &p1 = r.p[0], &p2 = r.p[1], &p3 = r.p[2], &p4 = r.p[3];
    int first = 0, last = 0;
    const int32_t along = IntervalGapAndEnds(p1.x, p2.x, p3.x, p4.x, &first, &last);
    if (along > limit) return nullptr;
    const int32_t across = IntervalGapAndEnds(p1.y, p2.y, p3.y, p4.y, nullptr, nullptr);
    if (across > limit) return nullptr;
    // Across the longer line as well: turned to the mean direction, a long line leaning from a
    // short one spans its length times half their angle across, so that a pen beam and the short
    // stroke of a head on its last stem, 2.5 spaces away, were taken for neighbours.
    if (IsHorizontal() && other.IsHorizontal())
    {
        const TRotated q = RotateEnds(*this, other, -(m_length >= other.m_length ? GetAngle() : other.GetAngle()));
        if (IntervalGapAndEnds(q.p[0].y, q.p[1].y, q.p[2].y, q.p[3].y, nullptr, nullptr) > limit) return nullptr;
    }
    // Measured from start to end along the common direction. A line running the other way gives a
    // negative length, which the ramp clamps to the widest angle limit.
    const double shorter = MinInt(p2.x - p1.x, p4.x - p3.x);
    const double low = g * 120 / 100, high = g * 7;
    const double d = std::fabs(other.GetAngle() - GetAngle());
    // A gap in either direction takes the stricter limit for short lines; from seven stave sizes
    // on, both cases demand the same 7 degrees.
    if (along > 0 || across > 0)
    {
        if (d > RampBetween(low, high, shorter, kGapAngle, kNarrowAngle)) return nullptr;
    }
    else if (d > RampBetween(low, high, shorter, kTouchAngle, kNarrowAngle))
        return nullptr;
    // Only lines sharing a stretch along the common direction have a distance to compare there.
    // The smaller gap must stay within 15% of the stave size, but at least 6 is allowed; the
    // larger within a quarter of the shorter line's length.
    if (p1.x < p4.x && p3.x < p2.x)
    {
        int32_t smaller = 0, larger = 0;
        TParseDispatcher::VerticalGapsOverOverlap(p1, p2, p3, p4, &smaller, &larger);
        if (smaller > MaxInt(g * 15 / 100, 6) || larger > MinInt(m_length, other.m_length) * 25 / 100) return nullptr;
    }
    // The longer line's episode wins when both have one, this line's on equal length; otherwise
    // whichever exists is taken.
    TEpisodeRegion* episode = (!other.m_episode || (m_episode && m_length >= other.m_length)) ? m_episode : other.m_episode;
    // When one line spans the other, both outer ends belong to it and the result simply repeats
    // that line.
    auto* merged = new TLinePrimitive(EndOf(*this, other, first), EndOf(*this, other, last), m_region, episode);
    // The test needs the finished ends, so the candidate is built first and must be deleted on
    // refusal. A line without a region skips it.
    if (m_region && m_region->CountInkOnSegment(*merged->GetStartPoint(), *merged->GetEndPoint()) > 85)
    {
        delete merged;
        return nullptr;
    }
    // The two bits of 0x18 may come one from each line. Apart from these two marks, no kind bits
    // of the inputs are carried over.
    const uint16_t kinds = uint16_t(m_kind | other.m_kind);
    if ((kinds & 0x18) == 0x18) merged->m_kind = uint16_t(merged->m_kind | kKindMerged);
    if (kinds & kKindReverseTraced) merged->m_kind = uint16_t(merged->m_kind | kKindReverseTraced);
    merged->UpdateExtent();
    return merged;
}

// Returns a new line that the caller owns, or null, and leaves both inputs as they are. A line
// already carrying kPrimitiveJoined is refused, so a result cannot serve as input to another join
// while it has that flag.
TLinePrimitive* TLinePrimitive::JoinWith(const TLinePrimitive& other, int32_t gapLimit, bool articulated) const
{
    if ((m_flags | other.m_flags) & kPrimitiveJoined) return nullptr;
    if (!HasKindBits(kKindLine) || !other.HasKindBits(kKindLine)) return nullptr;
    if (articulated && (!HasKindBits(kKindArticulated) || !other.HasKindBits(kKindArticulated))) return nullptr;
    const int32_t g = HandwritingEngine.metrics.staveSize;

    // 2. Which line comes later along the common direction.
    const TRotated r = RotateEnds(*this, other);
    // These are not normalised boxes: left and top hold the line's turned start, right and bottom
    // its turned end. That is why late.top and early.bottom can be compared below as the two
    // facing ends.
    const TSRect r1{r.p[0].x, r.p[0].y, r.p[1].x, r.p[1].y}, r2{r.p[2].x, r.p[2].y, r.p[3].x, r.p[3].y};
    const bool thisLater = r1.MidXTruncated() > r2.MidXTruncated();
    const TSRect& late = thisLater ? r1 : r2;
    const TSRect& early = thisLater ? r2 : r1;
    // At most one of the two is above 0. With a stave size of 20 a gap of up to 11 passes, and an
    // overlap of up to 28% of the joint span.
    const int32_t gap = MaxInt(late.left - early.right, 0), overlap = MaxInt(early.right - late.left, 0);
    if (overlap > (late.right - early.left) * 28 / 100 || gap > g * 30 / 100 + 5) return nullptr;

    // 4. The angle between them, or how far the shorter one's facing end lies off the longer one.
    const double d = std::fabs(other.GetAngle() - GetAngle());
    // Equal lengths count the other line as the shorter one.
    const bool thisShorter = m_length < other.m_length;
    const TLinePrimitive& longer = thisShorter ? other : *this;
    const TLinePrimitive& shorterLine = thisShorter ? *this : other;
    const bool shorterEarly = thisShorter ? !thisLater : thisLater;
    const TSPoint& facing = shorterEarly ? *shorterLine.GetEndPoint() : *shorterLine.GetStartPoint();
    const double ratio = longer.DeviationRatio(facing);
    const double e = IsHorizontal() ? AngleFromSlope(0, ratio) : M_PI / 2 - std::atan(ratio);
    // The smaller angle counts, so a short line with an unreliable angle of its own can still join
    // when its facing end lies along the longer line.
    const double deviation = std::min(d, e);

    // 5, 6. Angle and offset scores, their blend and the join's strength.
    const int32_t A = MaxInt((12 - int32_t(deviation * 57.29577951308232)) * 100 / 12, 0);
    // With a stave size of 20, J is 15. A deviation of 3 degrees gives A = 75 and an offset of 3
    // gives O = 80; 12 degrees or an offset of 15 gives 0 and ends the attempt.
    const int32_t J = g * 70 / 100 + 1;
    const int32_t O = MaxInt((J - std::abs(late.top - early.bottom)) * 100 / J, 0);
    if (MinInt(A, O) == 0) return nullptr;
    // The weaker score weighs three quarters and the mean one quarter, so one good score cannot
    // hide a poor one: 75 and 80 give 19 + 56 = 75.
    const int16_t S = int16_t(int32_t((A + O) / 2.0 * 25 / 100) + MinInt(A, O) * 75 / 100);
    const int32_t w1 = r1.Width(), w2 = r2.Width();
    // The reach that the score is applied to. Widths 60 and 30 at stave size 20 give min(60, 30,
    // 20, 26) = 20, never below half a stave size.
    const int32_t W = MaxInt(std::min({w1, w2, MaxInt(w1, w2) / 3, g * 130 / 100}), g / 2);
    // N is the separation these scores can bridge: 75% of 20 is 15. A gap of 6 then leaves P = 60,
    // the share of that allowance not used up.
    const int32_t N = S * W / 100, apart = MaxInt(gap, overlap);
    if (N < g * 23 / 100 || N < apart) return nullptr;
    const int16_t P = PercentOf(N - apart, N);

    // 7. The outer ends, on the unrotated main axis.
    const bool horizontal = IsHorizontal();
    // Lines that are not horizontal are handled along y from here on, so the same code serves both
    // orientations.
    auto main = [&](const TSPoint& p) { return horizontal ? p.x : p.y; };
    int first = 0, last = 0;
    IntervalGapAndEnds(main(m_start), main(m_end), main(other.m_start), main(other.m_end), &first, &last);
    const TSPoint X = EndOf(*this, other, first), Z = EndOf(*this, other, last);
    // The other ends of the lines that supplied X and Z; the junction is placed midway between
    // them.
    const TSPoint I1 = EndOf(*this, other, InnerCode(first)), I2 = EndOf(*this, other, InnerCode(last));

    // 8. The result.
    TLinePrimitive* joined;
    if (articulated)
    {
        // The kind bit alone does not prove the class, so the casts are checked before anything is
        // allocated.
        auto* a = dynamic_cast<const TArticulatedLinePrimitive*>(this);
        auto* b = dynamic_cast<const TArticulatedLinePrimitive*>(&other);
        if (!a || !b) return nullptr;
        joined = TArticulatedLinePrimitive::Join(*a, *b, thisLater);
    }
    else
        joined = new TLinePrimitive(m_region, uint16_t(m_kind & ~kKindArticulated));

    // 9. One fit through the four ends.
    TRegression fit;
    fit.Clear();
    // The coordinate across the line is fitted over the main one, which keeps the slope small for
    // steep lines too.
    for (const TSPoint& p : {m_start, m_end, other.m_start, other.m_end})
        horizontal ? fit.AddPoint(p.x, p.y) : fit.AddPoint(p.y, p.x);
    double slope = 0, intercept = 0;
    fit.Solve(&slope, &intercept);
    auto across = [&](int32_t v) { return int32_t(v * slope + intercept + 0.5); };
    TSPoint start, end, junction;
    const int32_t x0 = main(X), x1 = main(Z), mid = (main(I1) + main(I2)) >> 1;
    const int32_t c0 = across(x0), c1 = across(x1);
    // Outer ends at one main coordinate leave nothing to interpolate over: the junction takes the start's.
    const int32_t cj = x1 == x0 ? c0 : c0 + int32_t(double(mid - x0) * (c1 - c0) / double(x1 - x0));
    if (horizontal)
        start.SetXY(x0, c0), end.SetXY(x1, c1), junction.SetXY(mid, cj);
    else
        start.SetXY(c0, x0), end.SetXY(c1, x1), junction.SetXY(cj, mid);
    joined->SetEnds(start, end, &junction);

    // 10. The new line must run over ink.
    const int16_t c = m_region ? m_region->TraceSegment(start, end) : 0;
    // A strong join earns up to 10 of extra tolerance: P = 60 gives the full 10, P = 20 only 5. A
    // vertical line in a region taller than 13 stave sizes is kept even beyond that.
    if (c - MinInt(P / 4, 10) > gapLimit)
    {
        const bool tallStem = IsVertical() && m_region && m_region->GetSize().height > 13 * g;
        if (!tallStem)
        {
            delete joined;
            return nullptr;
        }
    }

    // 11. Episodes.
    joined->m_episode = m_episode ? m_episode : other.m_episode;
    // The second episode is set only when the lines come from two different ones, so no episode is
    // recorded twice.
    joined->m_secondEpisode = m_episode && other.m_episode && m_episode != other.m_episode ? other.m_episode : nullptr;
    joined->UpdateExtent();
    joined->m_flags |= kPrimitiveJoined;
    return joined;
}

// Merges until no pair qualifies, then joins articulated lines the same way. Each success replaces
// two entries by one, so both loops end. The result is always true, whether or not anything
// changed.
bool TContiguousDrawnRegion::MergeAndJoinLines(int32_t gapLimit)
{
    auto eligible = [](TPrimitive* p) {
        TLinePrimitive* l = AsLine(p);
        return l && !l->HasKindBits(kKindReverseTraced) ? l : nullptr;
    };
    for (bool again = true; again;)
    {
        again = false;
        for (size_t i = 0; i < m_lines.size() && !again; ++i)
        {
            TLinePrimitive* q = eligible(m_lines[i]);
            if (!q) continue;
            for (size_t j = 0; j < m_lines.size() && !again; ++j)
            {
                TLinePrimitive* p = j == i ? nullptr : eligible(m_lines[j]);
                if (!p) continue;
                if (TLinePrimitive* m = q->MergeWith(*p))
                {
                    // The new line is stored before the erase, since removing an entry in front of
                    // i would shift it. q and p are deleted here, so both scans must stop and
                    // start afresh.
                    m_lines[i] = m;
                    delete q;
                    delete p;
                    m_lines.erase(m_lines.begin() + ptrdiff_t(j));
                    again = true;
                }
            }
        }
    }
    for (bool again = true; again;)
    {
        again = false;
        for (size_t i = 0; i < m_lines.size() && !again; ++i)
        {
            // Unlike the merging pass, this one admits reverse-traced lines, provided both lines
            // agree in trace direction.
            TLinePrimitive* p = AsLine(m_lines[i]);
            if (!p) continue;
            // The list's first entry is never tried as the second line.
            for (size_t j = 1; j < m_lines.size() && !again; ++j)
            {
                TLinePrimitive* s = j == i ? nullptr : AsLine(m_lines[j]);
                if (!s || !p->HasSameOrientation(*s) || !p->HasSameTraceDirection(*s)) continue;
                if (TLinePrimitive* joined = p->JoinWith(*s, gapLimit, true))
                {
                    m_lines[i] = joined;
                    delete p;
                    delete s;
                    m_lines.erase(m_lines.begin() + ptrdiff_t(j));
                    again = true;
                }
            }
        }
    }
    return true;
}

// Joins lines across two regions. Each result takes the place of this region's line and the
// partner leaves the other's list. The returned pointer is the last join, still owned by this
// region's list, or null when nothing joined or with pen input.
TLinePrimitive* TContiguousDrawnRegion::JoinLinePrimitivesWith(TContiguousDrawnRegion& other, int32_t gapLimit)
{
    if (HNPIsInkInput()) return nullptr;
    TLinePrimitive* lastJoin = nullptr;
    for (bool again = true; again;)
    {
        again = false;
        for (size_t i = 0; i < m_lines.size() && !again; ++i)
        {
            TLinePrimitive* p = AsLine(m_lines[i]);
            if (!p || p->HasKindBits(kKindReverseTraced)) continue;
            std::vector<TPrimitive*>& theirs = other.m_lines;
            for (size_t j = 0; j < theirs.size() && !again; ++j)
            {
                TLinePrimitive* q = AsLine(theirs[j]);
                if (!q || q->HasKindBits(kKindReverseTraced) || !p->HasSameOrientation(*q)) continue;
                if (TLinePrimitive* r = p->JoinWith(*q, gapLimit, true))
                {
                    m_lines[i] = r;
                    delete p;
                    delete q;
                    theirs.erase(theirs.begin() + ptrdiff_t(j));
                    // Stays valid through later rounds: the joined flag makes JoinWith refuse this
                    // line, so the loop cannot delete it again.
                    lastJoin = r;
                    again = true;
                }
            }
        }
    }
    return lastJoin;
}

// The write index wraps round, so a push into a full buffer replaces its oldest entry.
void TContiguousDrawnRegion::PushRecentRegion(TBitmapRegion* r)
{
    m_recent[m_recentWrite] = r;
    m_recentWrite = (m_recentWrite + 1) % m_recent.size();
}

bool TContiguousDrawnRegion::IsRecentRegion(const TBitmapRegion* r) const
{
    for (size_t i = m_recentWrite; i > 0; --i)
        if (m_recent[i - 1] == r) return true;
    return false;
}

// Not symmetric: the other region's size selects the limit, but this region's size is held against
// it. A region below the limit in both dimensions passes without any look at its lines.
bool TContiguousDrawnRegion::CanJoinRegion(TContiguousDrawnRegion& other) const
{
    const TParseMetrics& m = HandwritingEngine.metrics;
    const TDim<int> o = other.GetSize();
    const bool large = o.width >= m.joinMinimumSize[1].width && o.height >= m.joinMinimumSize[1].height;
    const TDim<int>& small = large ? m.joinSmallSize[1] : m.joinSmallSize[0];
    if (TSPoint::LessInBoth(TSPoint{m_size.width, m_size.height}, TSPoint{small.width, small.height})) return true;
    return HaveAlignedLines(other, kRegionAngleTolerance);
}

// Takes over the other region's pixels, lines and bounds along the given connecting line.
bool TContiguousDrawnRegion::AbsorbRegion(TContiguousDrawnRegion& other, const TLinePrimitive& line)
{
    TRegionMap* map = m_map;
    if (!map) return false;
    const TSRect& frame = map->GetInteriorFrame();
    const TSRect ob = other.GetBounds();
    // Before the frame is set its top reads as empty: the region's own top stands.
    const int32_t y = frame.top == kEmptyValue ? ob.top : MaxInt(ob.top, frame.top);
    // Looks along one row for a pixel of the other region to seed the fill. Finding none ends the
    // call before the map or either region has been changed.
    int32_t x = ob.left;
    while (x < ob.right && uint16_t(map->ReadPixel(x, y)) != other.GetLabel()) ++x;
    if (x >= ob.right) return false;

    TSPoint p = *line.GetStartPoint(), q = *line.GetEndPoint();
    // Painting should set out from this region's own ink, so the ends are swapped when only the
    // far one carries its label.
    if (uint16_t(map->ReadPixel(p.x, p.y)) != m_label && uint16_t(map->ReadPixel(q.x, q.y)) == m_label) std::swap(p, q);
    // Comes before the fill, while the other region's label is still on the map to mark where the
    // stroke stops.
    PaintSegmentUntil(p, q, m_label, other.GetLabel());

    map->SetFillMode(HNPNoLabel(), 1, 0);
    if (!map->FillMap(x, y, m_label)) return false;
    TFillResult fill;
    map->GetFillResult(fill);

    // Both old corners are kept as copies, because the shifts below need them relative to the
    // united corner. Own corner (40, 10) and other corner (20, 30) unite at (20, 10): own lines
    // shift by (20, 0), the other's by (0, 20).
    const TSPoint ownCorner{m_bounds.left, m_bounds.top}, otherCorner{ob.left, ob.top};
    TSRect united = m_bounds;
    united.Union(ob);
    const TSPoint corner{united.left, united.top};
    other.MoveLinePrimitivesTo(TSPoint{otherCorner.x - corner.x, otherCorner.y - corner.y}, this);
    ShiftArticulatedLines(TSPoint{ownCorner.x - corner.x, ownCorner.y - corner.y});
    m_lines.insert(m_lines.end(), other.m_lines.begin(), other.m_lines.end());
    // The pointers now belong to this region's list; clearing the other list keeps each line from
    // having two owners.
    other.m_lines.clear();

    m_flagByte |= 0x10;
    // Resetting waits until the lines have been shifted, and the call depends on the region's
    // actual class.
    if (auto* region = dynamic_cast<TContiguousRegion*>(this))
        region->Reset(united);
    else
        ResetForRect(united);
    // The other region's filled pixels now carry this label, so its own label has to follow.
    other.SetLabel(m_label);
    return true;
}
