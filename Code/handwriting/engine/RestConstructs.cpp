// The rest stage and the dot search of every rest.
#include "engine/RestConstructs.h"

#include "engine/BitmapRegions.h"
#include "engine/LineInkProbes.h"
#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"
#include "engine/SearchPredicates.h"
#include "engine/StaffInfo.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// `kDotCounted` is a working mark that lives only within one FindRestDots call, while
// `kRegionNotADot` is only read here and bars a region from dots and rests alike.
constexpr uint32_t kDotCounted = 0x1, kRegionNotADot = 0x800;

}  // namespace

// Looks for small regions to the right of the rest, stores at most three of them in
// `rest.dotRegions` and returns how many qualified, which can be more than three. Beyond the limit
// it returns `kTooManyDots` with the list emptied.
int16_t FindRestDots(TParseDispatcher& d, TRestConstruct& rest)
{
    rest.dotRegions.clear();
    const TLinePrimitive* line = rest.GetLinePrimitive();
    TBitmapRegion* own = line && line->GetRegion() ? line->GetRegion() : rest.GetRegion();
    TRegionMap* map = d.GetRegionMap();
    if (!own || !map) return 0;
    const int32_t S = HandwritingEngine.metrics.staveSize, half = HandwritingEngine.metrics.halfStave;
    const TSRect& b = own->GetBounds();
    // The window is as wide as the rest and starts at its right edge. A rest spanning x 100 to 120
    // and y 200 to 260, with `half` at 20, is searched over x 120 to 140 and y 180 to 280.
    const TSRect search{b.right, b.top - half, b.right + b.Width(), b.bottom + half};
    std::vector<TContiguousDrawnRegion*> counted;
    std::vector<TBitmapRegion*>& regions = map->GetRegions();
    // Walking backwards means that the regions last in the map's list take the three slots first.
    for (auto it = regions.rbegin(); it != regions.rend(); ++it)
    {
        auto* g = ToDrawnRegion(*it);
        if (!g || g == own) continue;
        const TSRect& r = g->GetBounds();
        if (r.right < search.left || r.left > search.right || r.bottom < search.top || r.top > search.bottom) continue;
        if (g->GetFlags() & (kRegionNotADot | kDotCounted)) continue;
        // A dot must be smaller than S both ways, and its bottom may lie at most 2 * S above the
        // bottom of the rest.
        if (r.Width() >= S || r.Height() >= S || r.bottom < b.bottom - 2 * S) continue;
        // The mark keeps a region that is listed twice from being counted twice.
        g->SetFlags(g->GetFlags() | kDotCounted);
        counted.push_back(g);
        if (rest.dotRegions.size() < 3) rest.dotRegions.push_back(g);
    }
    // Every counted region loses the mark again, not only the stored ones: a fourth one left
    // marked would hide a real dot from the next search.
    for (TContiguousDrawnRegion* g : counted) g->SetFlags(g->GetFlags() & ~kDotCounted);
    if (int32_t(counted.size()) > HandwritingEngine.engineMetrics.gDotMetric8)
    {
        rest.dotRegions.clear();
        return kTooManyDots;
    }
    return int16_t(counted.size());
}

namespace {

// The first bit bars a region from the shape search unless the second is also set. The stroke
// search honours the first bit and doesn't look at the second.
constexpr uint32_t kRegionNoShapeRest = 0x8, kRegionShapeRestAllowed = 0x20;

int32_t RestStave() { return HandwritingEngine.metrics.staveSize; }

// The hysteresis of one crossing line: O ink pixels make a crossing, O background pixels end it.
struct TCrossingCounter
{
    int32_t limit, ink = 0, background = 0, crossings = 0;
    // The counts add up and need not be consecutive. With a limit of 2, the samples ink, ink, gap,
    // ink, gap, ink, ink give two crossings: the second gap pixel ends the first crossing although
    // ink lay between the gaps.
    void Sample(bool isInk)
    {
        if (isInk)
        {
            if (++ink == limit) ++crossings, background = 0, ++ink;
        }
        else if (++background == limit)
            ink = 0, ++background;
    }
};

}  // namespace

// Sweeps parallel lines of slope `s` over the region: across the columns in mode 1, down the rows
// otherwise. `most` is the highest crossing count on one line and `mean` the average over the
// counted lines only. When none counted, the result is false and the outputs are 0.
bool CountSlantedCrossings(const TBitmapRegion& region, int mode, double s, int16_t* most, double* mean,
                           int32_t* bestPosition)
{
    const int32_t S = RestStave(), O = std::max(S / 10, 2), quarter = HandwritingEngine.metrics.quarterStave;
    // The minimum of 1 keeps the mode 1 sweep advancing on very small staves.
    const int32_t eighth = std::max(HandwritingEngine.metrics.eighthStave, 1);
    const TSRect& r = region.GetBounds();
    const int32_t width = r.Width(), height = r.Height();
    int32_t best = 0, counted = 0, sum = 0, bestAt = 0;
    if (mode == 1)
    {
        // `t` is the line's height at the middle column, so the sweep is widened by what the slant
        // adds at the edges: width 40 and slope 0.5 give 10 rows more on either side.
        const int32_t off = std::abs(int32_t((width / 2) * s));
        const int32_t xm = r.left + width / 2;
        for (int32_t t = r.top - off; t < r.bottom + off; t += eighth)
        {
            TCrossingCounter c{O};
            for (int32_t x = r.left; x < r.right; ++x)
            {
                const int32_t y = int32_t(t + s * (x - xm));
                // Points outside the bounds are skipped, not sampled as background, so they can't
                // end a crossing.
                if (y < r.top || y >= r.bottom) continue;
                c.Sample(region.IsOwnMapPixel(x, y));
            }
            if (c.crossings == 0) continue;
            ++counted, sum += c.crossings;
            if (c.crossings > best) best = c.crossings, bestAt = t;
        }
    }
    else
    {
        const int32_t off = std::abs(int32_t((height / 2) * s));
        const int32_t ym = r.top + height / 2;
        int64_t own = 0, right = 0, left = 0;
        for (int32_t t = r.left - off; t < r.right + off; t += 2)
        {
            TCrossingCounter c{O};
            for (int32_t y = r.top; y < r.bottom; ++y)
            {
                const int32_t x = int32_t(t + s * (y - ym));
                if (x < r.left || x >= r.right) continue;
                const bool ink = region.IsOwnMapPixel(x, y);
                // These three sums run on from line to line, so the test below weighs the whole
                // sweep so far. With 90 ink pixels on the lines, the probes a quarter stave to the
                // right and to the left must each have hit at least 30.
                own += ink, right += region.IsOwnMapPixel(x + quarter, y), left += region.IsOwnMapPixel(x - quarter, y);
                c.Sample(ink);
            }
            if (c.crossings == 0 || right < own / 3 || left < own / 3) continue;
            ++counted, sum += c.crossings;
            if (c.crossings > best) best = c.crossings, bestAt = t;
        }
    }
    if (most) *most = int16_t(best);
    if (bestPosition) *bestPosition = bestAt;
    if (mean) *mean = counted ? double(sum) / counted : 0.0;
    return counted > 0;
}

// Delivers the lowest mean of the crosswise sweeps over 17 slopes from -0.8 to 0.8, and the
// highest single count of the downward sweeps. Either output may be null.
void MeasureRestCrossings(const TBitmapRegion& region, double* leastMean, int16_t* mostOut)
{
    double m = double(1 << 30);
    double s = -0.8;
    for (int k = 0; k < 17; ++k, s += 0.1)
    {
        double mean = 0;
        CountSlantedCrossings(region, 1, s, nullptr, &mean, nullptr);
        m = std::min(m, mean);
    }
    // These start values form an empty range, so nothing is skipped unless a line through the
    // centre covers more than 60 percent of the region's height. Then slopes within 0.1 of that
    // line's are left out.
    double skipFrom = 1e9, skipTo = -1e9;
    if (const auto* drawn = ToDrawnRegion(&region))
        if (const TLinePrimitive* line = drawn->FindLineThrough(region.GetCentre(), RestStave(), 22))
            if (line->GetHeight() * 100 > region.GetBounds().Height() * 60)
                skipFrom = line->GetSlope() - 0.1, skipTo = line->GetSlope() + 0.1;
    int16_t most = 0;
    for (s = -0.8; s < 0.8; s += 0.1)
    {
        // The jump lands on the end of the range, which the test excludes, so it happens once. The
        // slope jumped to is still measured.
        if (s >= skipFrom && s < skipTo) s = skipTo;
        int16_t n = 0;
        CountSlantedCrossings(region, 2, s, &n, nullptr, nullptr);
        most = std::max(most, n);
    }
    if (leastMean) *leastMean = m;
    if (mostOut) *mostOut = most;
}

// Between the limits each further crossing adds 60: 4 gives 60, 5 gives 120, 6 gives 180, and from
// 7 on the score is 200.
int16_t RestCrossingScore(int32_t n)
{
    if (n <= 3) return 0;
    if (n >= 7) return 200;
    return int16_t((n - 3) * 60);
}

// Falls as the mean rises: 1.2 gives 33 and anything above 1.3 gives 0. Lines without a crossing
// aren't averaged, so a mean taken from counted lines is at least 1.
int16_t RestSlantScore(double m)
{
    if (m > 1.3) return 0;
    return int16_t(int32_t((1.3 - m) / (1.3 - 1.0) * 100));
}

// Probes a wedge that opens up and down from the point while moving in `direction`, and counts the
// pixels that aren't the region's own. With S at 40 that is 12 columns, starting 8 pixels away
// from `y`, for at most 24 gaps.
int16_t CountRestTipGaps(const TBitmapRegion& region, int32_t x, int32_t y, int direction)
{
    const int32_t S = RestStave();
    // Up to an S of 3 the step count below would round down to 0.
    if (30 * S <= 98) return 0;
    const int32_t steps = S * 30 / 100, fifth = S / 5;
    int32_t count = 0;
    for (int32_t i = 0; i < steps; ++i, x += direction)
        count += !region.IsOwnMapPixel(x, y - fifth - i) + !region.IsOwnMapPixel(x, y + fifth + i);
    return int16_t(count);
}

int16_t RateRestTips(const TBitmapRegion& region, int32_t a0, int32_t a1, int32_t b0, int32_t b1)
{
    const int32_t S = RestStave(), e = S * 30 / 100, o = 2 * e, u = HandwritingEngine.metrics.eighthStave + e;
    const int32_t quarter = HandwritingEngine.metrics.quarterStave;
    const TSRect& R = region.GetBounds();
    // The first column from the side holding ink in the rows; its tip score, or -1 when it is none.
    auto tip = [&](int32_t x0, int32_t step, int32_t r0, int32_t r1) -> int32_t {
        for (int32_t x = x0; x >= R.left && x < R.right; x += step)
            for (int32_t y = r0; y < r1; ++y)
            {
                if (!region.IsOwnMapPixel(x, y)) continue;
                const int32_t k = y - r0;
                // The first ink pixel found decides alone. It must lie more than two rows inside
                // the band and clear of the region's top and bottom by `u`; otherwise that side
                // has no tip and the search doesn't go on to later columns.
                if (!(r1 - r0 - k > 2 && y <= R.bottom - u && y > R.top + u && k > 2)) return -1;
                const int32_t D = std::max({int32_t(CountRestTipGaps(region, x, r0 + quarter + k, step)),
                                            int32_t(CountRestTipGaps(region, x, y, step)),
                                            int32_t(CountRestTipGaps(region, x, r0 + k - quarter, step))});
                // `o` is the most gaps one wedge can report, so a tip needs more than half of its
                // probes to be clear of ink.
                return D > e ? RampPercent(D, e, o) : -1;
            }
        return -1;
    };
    const int32_t r = tip(R.left, 1, a0, a1), v = tip(R.right - 1, -1, b0, b1);
    if (r < 0 && v < 0) return 0;
    // Two tips add up to at most 98, while a single one keeps 85 percent: 60 and 50 give 98, 60
    // alone gives 51.
    if (r >= 0 && v >= 0) return int16_t(std::min(98, r + v));
    return int16_t(std::max(r, v) * 85 / 100);
}

// Combines tip, slant, crossing and attached-ink scores into one rating, reduced according to
// width. It also fills the crossing fields and `restFlags` of the rest, and reads its staff id,
// which must be set before the call.
int16_t RateRestShape(TParseDispatcher& d, TRestConstruct& rest)
{
    TBitmapRegion* region = rest.GetRegion();
    if (!region) return 0;
    const int32_t S = RestStave();
    const TEngineMetricTable& metrics = HandwritingEngine.engineMetrics;
    const TSRect& R = region->GetBounds();
    const int32_t h = R.Height(), t = R.top, b = R.bottom;
    // For a region 100 high with its top at 0, the left tip is sought in rows 30 to 75 and the
    // right one in rows 6 to 65.
    const int32_t a0 = t + h * 30 / 100, a1 = b - h / 4, b0 = t + h * 6 / 100, b1 = b - h * 35 / 100;
    const int16_t f = RateRestTips(*region, a0, a1, b0, b1);
    // A weak result is tried again with the two bands swapped between the sides, and the better of
    // the two counts.
    const int16_t g = f <= 9 ? RateRestTips(*region, b0, b1, a0, a1) : 0;
    const int32_t T = std::max(f, g);
    MeasureRestCrossings(*region, &rest.leastMeanCrossings, &rest.mostCrossings);
    const int32_t P = RestSlantScore(rest.leastMeanCrossings), Q = RestCrossingScore(rest.mostCrossings);
    int32_t M = 0;
    if (const auto* drawn = ToDrawnRegion(region))
        if (const TLinePrimitive* line = drawn->FindLineThrough(region->GetCentre(), S, 96))
        {
            double pen = d.GetStatistics().GetStrokeThicknessMean(kStatVertical, kStatEither);
            // Written as a negated test so that a mean that is not a number also falls back to the
            // default pen.
            if (!(pen > 0)) pen = d.GetPenPairDefault()[0];
            const int32_t reach = metrics.gStemMetric9;
            int32_t x = 0;
            const int32_t found = line->FindAttachedInk(S, int32_t(2 * pen), reach / 2, 0, &x);
            if (found != 0 && found != kEmptyValue) M = 100 - RampPercent(x, reach / 4, reach / 2);
        }
    const int32_t wide = metrics.gRestMetric12;
    const int32_t V = RampPercent(R.Width(), wide * 66 / 100, wide);
    // The tips weigh three times as much as each other score. With T 90, P 50, Q 120 and M 60 the
    // sum is 500 and the rating 71 before the width reduction.
    int32_t rating = ReducePercent(int16_t(3 * T + P + Q + M) / 7, V);
    rest.restFlags = 0;
    if (const TStaffInfo* staff = d.GetStaff(rest.GetStaffId()))
    {
        const int32_t cy = R.top + h / 2;
        // A centre outside the staff's range sets the first flag bit and halves the rating. A rest
        // without a staff gets neither.
        if (cy < staff->GetMinY() || cy > staff->GetMaxY()) rest.restFlags |= 1, rating /= 2;
    }
    return int16_t(rating);
}

// Tests each region of the map by size, position, flags and overlap before rating it, and stores
// those rated 10 or more that aren't crowded by dots. False means only that the poll asked to
// stop; rests stored by then remain.
bool FindShapeRests(TParseDispatcher& d)
{
    TRegionMap* map = d.GetRegionMap();
    if (!map) return true;
    const int32_t S = RestStave();
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    const TSRect frame{0, 0, map->GetStride(), map->GetHeight()};
    // The loop walks a copy of the list, so changes to the map's own list can't upset the
    // iteration.
    std::vector<TBitmapRegion*> regions = map->GetRegions();
    for (TBitmapRegion* candidate : regions)
    {
        auto* region = dynamic_cast<TContiguousRegion*>(candidate);
        if (!region || region->IsConsumed()) continue;
        const TSRect& R = region->GetBounds();
        if (R.Width() < m.gStaffMetric20 || R.Width() >= m.gRestMetric12 || R.Height() < m.gRestMetric13 ||
            R.Height() >= m.gRestMetric14)
            continue;
        if (R.CentreX() < d.GetStartX() || region->OwnerIsAccumulated()) continue;
        const uint32_t flags = region->GetFlags();
        if ((flags & kRegionNotADot) || ((flags & kRegionNoShapeRest) && !(flags & kRegionShapeRestAllowed))) continue;
        if (R.left < frame.left + S || R.top < frame.top + S || R.right > frame.right - S || R.bottom > frame.bottom - S)
            continue;
        TBitmapRegion* other = nullptr;
        const int32_t c = d.CountOverlappingRegions(region, R, &other);
        // One small neighbour is tolerated: with a quarter stave of 10 and a half stave of 20 it
        // may hold up to 200 pixels. Otherwise the region passes only with at most S foreign
        // pixels inside its bounds.
        const bool lone = c <= 0 || (c == 1 && other &&
                                     other->GetPixelCount() <= HandwritingEngine.metrics.quarterStave *
                                                                  HandwritingEngine.metrics.halfStave);
        if (!lone && region->CountForeignPixels(R) > S) continue;
        std::vector<TPrimitive*>& primitives = region->GetLinePrimitives();
        if (primitives.size() < 2 || !primitives[0] || !primitives[0]->HasAllKindBits(kKindLine)) continue;
        TRestConstruct rest(region, nullptr);
        rest.SetPrimitive(primitives[0]);
        // This has to come before the rating, which looks the staff up by this id.
        if (const TStaffInfo* staff = d.FindStaffAtY(R.top + R.Height() / 2)) rest.SetStaffId(staff->GetId());
        rest.durationCode = 32;
        rest.SetConfidence(RateRestShape(d, rest));
        if (rest.GetConfidence() < 10) continue;
        if (FindRestDots(d, rest) == kTooManyDots) continue;
        TRestConstruct* stored = d.GetConstructs().rests.Add(rest);
        // A full vector refuses the rest.
        if (stored) region->GetConstructInfos().push_back(stored);
        if (!d.PollCallback()) return false;
    }
    return true;
}

// The argument is ignored. The tails are committed first, and only the outcome for the rest's own
// region is returned.
bool TTailedRestConstruct::Commit(TBitmapRegion* /*region*/)
{
    for (TBitmapRegion* tail : tailRegions)
        if (tail) TConstruct::Commit(tail);
    return TConstruct::Commit(m_region);
}

namespace {

// The hook lines inside the window that start at the stroke's end and run flat to the right; the
// last one counted goes into `hook` (a copy the test may have lengthened), its region into the
// rest's tail list.
int16_t FindHookLine(TParseDispatcher& d, TTailedRestConstruct& rest, const TSRect& window, const TLinePrimitive& stroke,
                     std::unique_ptr<TLinePrimitive>& hook)
{
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    const TBitmapRegion* region = stroke.GetRegion();
    rest.tailRegions.clear();
    // A hook is at least a quarter of the stroke long, or `gRestMetric7` if that is less. Its
    // upper limit is the stroke's reach capped by `gRestMetric8`, but never under 65 percent of
    // the stroke: length 100, reach 95 and a cap of 50 give 65.
    const int32_t shortest = std::min(m.gRestMetric7, stroke.GetLength() / 4);
    int32_t reach = stroke.GetHeight();
    if (region && stroke.GetEndPoint()->y < region->GetBounds().bottom)
        reach += region->GetBounds().bottom - stroke.GetEndPoint()->y;
    const int32_t longest = std::max(std::min(reach, m.gRestMetric8), stroke.GetLength() * 65 / 100);
    auto fits = [&](const TLinePrimitive& k) { return k.GetLength() >= shortest && k.GetLength() <= longest; };
    TLineSearchHandle handle(nullptr, window);
    THLinePrimitiveLineLOriginCallback origin(&d);
    int16_t counted = 0;
    while (TLinePrimitive* found = d.NextLinePrimitive(handle, origin))
    {
        if (found == &stroke) continue;
        // The dispatcher's line stays as it is; the tests lengthen a copy.
        std::unique_ptr<TLinePrimitive> k(found->Clone());
        if (k->GetLength() < shortest) ExtendToLabelEdge(*k, 2, 0x7fffffff, nullptr);
        if (!fits(*k)) continue;
        // A copy that stops short of the window's right edge is lengthened too, then measured
        // again because it may now be too long.
        if (k->GetBounds()->right < window.right)
        {
            ExtendToLabelEdge(*k, 2, 0x7fffffff, nullptr);
            if (!fits(*k)) continue;
        }
        // The ends are ordered by x because a line may have been traced in either direction.
        const TSPoint left = k->GetStart().x <= k->GetEnd().x ? k->GetStart() : k->GetEnd();
        const TSPoint right = left == k->GetStart() ? k->GetEnd() : k->GetStart();
        const int16_t position = k->RelativePosition(left, right, -1);
        if ((position != 0 && position != 3) || k->GetCurvature() > m.gRestMetric11) continue;
        const double angle = k->GetAngle();
        if (angle < -m.gRestMetric10 || angle > m.gRestMetric10) continue;
        ++counted;
        // Each counted hook replaces the one before it, so the list and `hook` belong together.
        // The caller accepts a count of exactly one.
        rest.tailRegions.assign(1, found->GetRegion());
        hook = std::move(k);
    }
    return counted;
}

}  // namespace

// Checks the stroke's region, angle and curvature, then builds a window around its end and
// requires one hook there. On false the rest may already hold tail regions, so it should be
// discarded.
bool BuildHookedRest(TParseDispatcher& d, TLinePrimitive& line, TTailedRestConstruct& rest)
{
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    const int32_t S = RestStave(), half = HandwritingEngine.metrics.halfStave;
    const int32_t quarter = HandwritingEngine.metrics.quarterStave, eighth = HandwritingEngine.metrics.eighthStave;
    TBitmapRegion* region = line.GetRegion();
    if (!region) return false;
    const TSRect& R = region->GetBounds();
    if (R.Height() < m.gRestMetric5 || R.Height() > m.gRestMetric6) return false;
    const double angle = line.GetAngle();
    if (line.GetCurvature() > m.gBeamMetric1 || angle < m.gRestMetric2 || angle > m.gRestMetric1) return false;
    // The stroke's ends by y: the hook starts at the upper one (a traced line's own start may be
    // either end).
    const TSPoint start = *line.GetStartPoint(), end = *line.GetEndPoint();
    TStaffInfo* staff = d.NearerStaff(start.y, end.y, nullptr);
    // Below the stroke's end the region may reach down by the staff line thickness plus half a
    // stave: 4 and 20 allow 24 pixels.
    if (!staff || staff->GetLineThickness() + half < R.bottom - end.y) return false;
    if (!region->LineCoverageBelow(line, m.gRestMetric4)) return false;
    const TSRect& lb = *line.GetBounds();
    TSRect w{};
    // The window is centred on the stroke's end: with an eighth of 5 and a half of 20 it is 25
    // wide and begins 12 to the left.
    w.left = end.x - (eighth + half) / 2;
    w.right = w.left + eighth + half;
    w.bottom = lb.bottom + quarter;
    w.top = lb.bottom - std::min<int32_t>(m.gHeadMetric45, lb.Height() * m.gRestMetric9 / 100);
    if (R.left < w.left) w.left = R.left;
    // The top moves down by the same amount, which keeps the window's height. It must be changed
    // first, while `w.bottom` still has its old value.
    if (w.bottom < R.bottom) w.top += R.bottom - w.bottom, w.bottom = R.bottom;
    // Uses the final top, so that the window still takes in the stroke where it enters.
    w.right = std::max(w.right, line.XAtY(w.top));
    d.ClampToBitmap(w);
    std::unique_ptr<TLinePrimitive> hook;
    if (FindHookLine(d, rest, w, line, hook) != 1 || !hook) return false;
    const TSPoint hookEnd = hook->GetEnd().x >= hook->GetStart().x ? hook->GetEnd() : hook->GetStart();
    rest.SetBoundsTo(TSRect{start.x, start.y, hookEnd.x, end.y});
    rest.hookCount = 0;
    rest.SetStaffId(staff->GetId());
    rest.durationCode = 32;
    rest.SetPrimitive(&line);
    (void)S;
    return true;
}

// Returns the listed primitives from `shortest` to `tallest` high, both included, ordered from
// right to left by start. With limits 40 and 70, heights 90, 70, 50 and 30 leave 70 and 50. Both
// cuts rely on the sort by falling height.
std::vector<TPrimitive*> RestStrokeCandidates(TParseDispatcher& d, int32_t tallest, int32_t shortest)
{
    TPrimitiveList lines = d.ListedPrimitives();
    std::stable_sort(lines.begin(), lines.end(),
                     [](const TPrimitive* a, const TPrimitive* b) { return a->GetHeight() > b->GetHeight(); });
    lines.erase(lines.begin(), std::find_if(lines.begin(), lines.end(),
                                            [&](const TPrimitive* p) { return p->GetHeight() <= tallest; }));
    lines.erase(std::find_if(lines.begin(), lines.end(), [&](const TPrimitive* p) { return p->GetHeight() < shortest; }),
                lines.end());
    std::stable_sort(lines.begin(), lines.end(),
                     [](const TPrimitive* a, const TPrimitive* b) { return a->GetStartX() > b->GetStartX(); });
    return lines;
}

bool FindStrokeRests(TParseDispatcher& d)
{
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    TPrimitiveList lines = RestStrokeCandidates(d, m.gRestMetric6, m.gRestMetric5);
    // The handle is given the address of `lines`, so the list has to live as long as the search.
    TLineSearchHandle handle(&lines, TSRect{0, 0, d.GetBitmapWidth(), d.GetBitmapHeight()});
    TLinePrimitiveVerticalCallback vertical(&d);
    while (TLinePrimitive* line = d.NextLinePrimitive(handle, vertical))
    {
        auto* region = dynamic_cast<TContiguousRegion*>(line->GetRegion());
        if (!region) continue;
        const TSRect& R = region->GetBounds();
        const int32_t cy = R.top + R.Height() / 2;
        const TStaffInfo* staff = d.FindStaffAtY(cy);
        if (!staff || cy < staff->GetMinY() || cy > staff->GetMaxY() || R.CentreX() < d.GetStartX() ||
            (region->GetFlags() & (kRegionNoShapeRest | kRegionNotADot)))
            continue;
        TTailedRestConstruct rest(region, nullptr);
        rest.SetConfidence(100);
        if (BuildHookedRest(d, *line, rest))
        {
            // Another line in the same region rules the rest out if it is too long against the
            // stroke; were `gRestMetric3` 60, a stroke of 100 would tolerate one of 60 but not 61.
            // Reverse-traced lines don't count.
            bool longer = false;
            for (TPrimitive* p : region->GetLinePrimitives())
                if (p != line && p && p->HasAllKindBits(kKindLine) && !p->HasKindBits(kKindReverseTraced) &&
                    static_cast<TLinePrimitive*>(p)->GetLength() * 100 > line->GetLength() * m.gRestMetric3)
                    longer = true;
            // A rest crowded by more than four small regions is dropped; the search goes on.
            if (!longer && FindRestDots(d, rest) != kTooManyDots)
            {
                // The stored rest carries this low confidence, not the 100 set before building.
                rest.SetConfidence(20);
                // A full vector refuses the rest.
                if (TTailedRestConstruct* stored = d.GetConstructs().tailedRests.Add(rest)) stored->Commit(nullptr);
            }
        }
        if (!d.PollCallback()) return false;
    }
    return true;
}

// With the lowest bit of `run.code` set, the primitive filter stays as it is. Otherwise it is
// replaced for the two searches and put back even when they were stopped. A stop in the stroke
// search skips the shape search.
bool BuildRests(TParseDispatcher& d, const TStageRun& run)
{
    const bool setFilter = !(run.code & 1);
    const uint32_t previous = setFilter ? d.SetPrimitiveFilter(run.code) : 0;
    const bool ran = FindStrokeRests(d) && FindShapeRests(d);
    if (setFilter) d.SetPrimitiveFilter(previous);
    return ran;
}
