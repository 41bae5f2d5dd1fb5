/*
 * Implements a line that remembers the cells its trace passed through: an origin and a row of
 * articulations, held relative to the corner of its region. Callers mostly ask in map coordinates,
 * so the lookups subtract that corner and the answers add it again. FindArticulateOn picks the
 * cell near a row or column, FollowInk measures the ink across the line there, and the width and
 * attached-ink measurements are built on these two. Join, FromEnds and Assign carry the cells over
 * to other lines, while FitRegression cuts a bent end off and fits the rest again.
 */
#include "engine/ArticulatedLines.h"

#include "engine/BitmapRegions.h"
#include "engine/EngineState.h"
#include "engine/LineFit.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

TArticulate ArticulateOffset(const TSPoint& d, double step)
{
    // The small addition keeps a step such as 3.9999999 from being cut to 3, and the minimum of 1
    // avoids dividing by zero. An offset of 17 pixels at step 4 is 4 cells.
    const int32_t c = MaxInt(int32_t(step + 0.00001), 1);
    return TArticulate(d, d.x / c, d.y / c, 0);
}

TArticulatedLinePrimitive::TArticulatedLinePrimitive(TBitmapRegion* region, uint16_t kind)
    : TLinePrimitive(region, kind)
{
}

// Lists the fields one by one, so a new field has to be added here and also in Join, FromEnds and
// Assign.
TArticulatedLinePrimitive::TArticulatedLinePrimitive(const TArticulatedLinePrimitive& other)
    : TLinePrimitive(other), m_origin(other.m_origin), m_articulations(other.m_articulations),
      m_reused(other.m_reused), m_crossed(other.m_crossed), m_intercept(other.m_intercept),
      m_curvature(other.m_curvature)
{
}

// Moves the pixel and the cell of the origin and of each articulation together. The end points
// held by the base are not moved.
void TArticulatedLinePrimitive::Shift(const TArticulate& offset)
{
    if (offset.point.x == 0 && offset.point.y == 0) return;
    auto move = [&](TArticulate& a) {
        a.point.x += offset.point.x, a.point.y += offset.point.y;
        a.cell.x += offset.cell.x, a.cell.y += offset.cell.y;
    };
    move(m_origin);
    for (TArticulate& a : m_articulations) move(a);
}

// Makes a new line, owned by the caller, in the region and kind of `a`. With `bFirst` the cells of
// `b` come first.
TArticulatedLinePrimitive* TArticulatedLinePrimitive::Join(const TArticulatedLinePrimitive& a,
                                                           const TArticulatedLinePrimitive& b, bool bFirst)
{
    auto* line = new TArticulatedLinePrimitive(a.m_region, a.m_kind);
    TSPoint d{0, 0};
    // Each line counts from its own region's corner, so the cells of `b` are moved by the
    // difference of the corners. Corners at (100, 50) and (130, 40) give (30, -10): cell (5, 20)
    // of `b` becomes (35, 10).
    if (a.m_region && b.m_region)
        d.SetXY(b.m_region->GetBounds().left - a.m_region->GetBounds().left,
                b.m_region->GetBounds().top - a.m_region->GetBounds().top);
    // The shift works on a copy, which leaves `b` unchanged.
    TArticulatedLinePrimitive moved(b);
    moved.Shift(ArticulateOffset(d, b.GridStep()));
    const TArticulatedLinePrimitive& first = bFirst ? moved : a;
    const TArticulatedLinePrimitive& second = bFirst ? a : moved;
    line->m_origin = first.m_origin;
    line->m_articulations = first.m_articulations;
    // The second line's origin is dropped; only its articulations follow those of the first.
    line->m_articulations.insert(line->m_articulations.end(), second.m_articulations.begin(),
                                 second.m_articulations.end());
    line->m_reused = int16_t(a.m_reused + b.m_reused);
    line->m_crossed = int16_t(a.m_crossed + b.m_crossed);
    line->m_intercept = first.m_intercept;
    line->m_curvature = (a.m_curvature + b.m_curvature) / 2;
    return line;
}

TArticulatedLinePrimitive* TArticulatedLinePrimitive::FromEnds(const TArticulatedLinePrimitive& model,
                                                               const TSPoint& p, const TSPoint& q)
{
    // A plain line through p and q is built first, because it decides the kind of the new one.
    TLinePrimitive ends(p, q, model.m_region, nullptr);
    auto* line = new TArticulatedLinePrimitive(model.m_region, ends.GetKind());
    // Copies the ends and other base fields. The cells come from the model unchanged, so they need
    // not reach from p to q. The caller owns the result.
    line->TLinePrimitive::AssignLine(ends);
    line->m_origin = model.m_origin;
    line->m_articulations = model.m_articulations;
    line->m_reused = model.m_reused;
    line->m_crossed = model.m_crossed;
    line->m_intercept = model.m_intercept;
    line->m_curvature = model.m_curvature;
    return line;
}

void TArticulatedLinePrimitive::Assign(const TPrimitive& other)
{
    // The base's Assign goes through AssignLine, which comes back here: the field copy is called directly.
    if (auto* line = ToLine(&other))
        TLinePrimitive::AssignLine(*line);
    else
        TPrimitive::Assign(other);
    // A source without cells changes the base part only, and this line keeps the cells it had.
    if (auto* a = dynamic_cast<const TArticulatedLinePrimitive*>(&other))
    {
        m_origin = a->m_origin;
        m_articulations = a->m_articulations;
        m_reused = a->m_reused;
        m_crossed = a->m_crossed;
        m_intercept = a->m_intercept;
        m_curvature = a->m_curvature;
    }
}

TContiguousDrawnRegion* TArticulatedLinePrimitive::DrawnRegion() const
{
    return ToDrawnRegion(m_region);
}

// A line without a drawn region counts one pixel per cell.
double TArticulatedLinePrimitive::GridStep() const
{
    const TContiguousDrawnRegion* r = DrawnRegion();
    return r ? r->GetGridStep() : 1.0;
}

// Never 0: the cell lookups divide by it.
int32_t TArticulatedLinePrimitive::IntGridStep() const { return MaxInt(int32_t(GridStep()), 1); }

static TSPoint RegionCorner(const TBitmapRegion* r)
{
    // Without a region the corner is (0, 0), so relative and map coordinates are the same.
    return r ? TSPoint{r->GetBounds().left, r->GetBounds().top} : TSPoint{0, 0};
}

static TSPoint Absolute(const TBitmapRegion* r, const TSPoint& p)
{
    const TSPoint c = RegionCorner(r);
    return TSPoint{c.x + p.x, c.y + p.y};
}

TSPoint TArticulatedLinePrimitive::GetStart() const
{
    // For an articulated line the origin decides; m_start is answered only for the other kinds.
    return HasKindBits(kKindArticulated) ? Absolute(m_region, m_origin.point) : m_start;
}

TSPoint TArticulatedLinePrimitive::GetEnd() const
{
    if (!HasKindBits(kKindArticulated)) return m_end;
    // Without articulations the line is a single point, and its end is its origin.
    return Absolute(m_region, m_articulations.empty() ? m_origin.point : m_articulations.back().point);
}

int32_t TArticulatedLinePrimitive::GetEndOffset(int which) const
{
    // Unlike GetStart and GetEnd this answers a row relative to the region's corner.
    if (which == 0 || m_articulations.empty()) return m_origin.point.y;
    return m_articulations.back().point.y;
}

// Takes a map coordinate and answers a cell within `t` of it, or null. The pointer leads into
// m_articulations and holds only while that list is unchanged.
const TArticulate* TArticulatedLinePrimitive::FindArticulateOn(bool alongX, int32_t v, int32_t t) const
{
    const int32_t n = int32_t(m_articulations.size());
    if (!HasKindBits(kKindArticulated) || n == 0) return nullptr;
    const TSPoint corner = RegionCorner(m_region);
    const int32_t r = v - (alongX ? corner.x : corner.y);
    const int32_t start = alongX ? m_start.x : m_start.y;
    auto coordinate = [&](int32_t i) { return alongX ? m_articulations[size_t(i)].point.x : m_articulations[size_t(i)].point.y; };
    auto within = [&](int32_t i) { return std::abs(int64_t(coordinate(i)) - r) <= t; };
    // A first guess that assumes one cell per grid step from the start: start 100, step 4 and v
    // 121 give cell 5. The clamp catches coordinates before the start or past the end.
    int32_t i = int16_t((v - start) / IntGridStep());
    i = std::clamp(i, 0, n - 1);
    if (within(i)) return &m_articulations[size_t(i)];
    // Steps outward only as far as both sides exist, so i + k and i - k stay in the list. This
    // quick search takes the first cell within the tolerance, which need not be the nearest.
    const int32_t m = MinInt(i, n - 1 - i);
    for (int32_t k = 1; k < m; ++k)
    {
        if (within(i + k)) return &m_articulations[size_t(i + k)];
        if (within(i - k)) return &m_articulations[size_t(i - k)];
    }
    // Where cells are missing or uneven the guess can be far off; the full scan then finds the
    // nearest one, the earlier of two at equal distance.
    int32_t best = -1;
    int64_t bestDistance = 0;
    for (int32_t k = 0; k < n; ++k)
    {
        const int64_t dd = std::abs(int64_t(coordinate(k)) - r);
        if (best < 0 || dd < bestDistance) best = k, bestDistance = dd;
    }
    return bestDistance <= t ? &m_articulations[size_t(best)] : nullptr;
}

const TArticulate* TArticulatedLinePrimitive::FindArticulate(int32_t y, int32_t tolerance) const
{
    return FindArticulateOn(false, y, tolerance);
}

const TArticulate* TArticulatedLinePrimitive::FindArticulateX(int32_t x, int32_t tolerance) const
{
    return FindArticulateOn(true, x, tolerance);
}

int32_t TArticulatedLinePrimitive::GetXAtYFine(int32_t y, int32_t tolerance) const
{
    const TArticulate* a = FindArticulate(y, tolerance);
    // The traced cell's own column, which follows a bent stroke; the straight line's x serves
    // where no cell is close enough.
    return a ? a->point.x + RegionCorner(m_region).x : XAtY(y);
}

bool TArticulatedLinePrimitive::BoundsBeyondY(TSRect& rect, int32_t y, bool beyond, bool trim) const
{
    const int32_t n = int32_t(m_articulations.size());
    // Trimming leaves out about a twentieth of the cells at each end: 100 cells drop 5 on either
    // side, and fewer than 20 drop none.
    const int32_t skip = trim ? (n * 5 / 4) / 25 : 0;
    const int32_t r = y - RegionCorner(m_region).y;
    for (int32_t i = skip; i < n - skip; ++i)
    {
        const TArticulate& a = m_articulations[size_t(i)];
        // Row y itself belongs to the `beyond` side.
        if ((a.point.y >= r) == beyond) rect.Include(Absolute(m_region, a.point));
    }
    // The rectangle is extended, not reset. The answer tells whether it holds anything only if the
    // caller passed it in with left at kNotComputed.
    return rect.left != kNotComputed;
}

// Measures how thick the ink is across the line at one cell. 0 means that no width was found: no
// region, no ink near the cell, or ink running on to the limit.
double TLinePrimitive::FollowInk(const TArticulate& a, int32_t limit, int32_t tolerance) const
{
    if (!m_region) return 0.0;
    const bool horizontal = HasKindBits(kKindHorizontal);
    // Across is the row for a horizontal line and the column otherwise; along the other.
    auto contains = [&](int32_t across, int32_t along) {
        return horizontal ? m_region->ContainsPixel(along, across) : m_region->ContainsPixel(across, along);
    };
    const int32_t along0 = horizontal ? a.point.x : a.point.y;
    const int32_t across0 = horizontal ? a.point.y : a.point.x;
    // The cell may lie just beside the ink, so up to two pixels on either side are tried, the
    // nearer ones first.
    int32_t c = across0;
    if (!contains(c, along0))
    {
        bool found = false;
        for (int32_t d : {1, -1, 2, -2})
            if (contains(across0 + d, along0))
            {
                c = across0 + d, found = true;
                break;
            }
        if (!found) return 0.0;
    }
    const double s = m_slope;
    // The strict walk, where the first blank pixel ends each side. Horizontal lines take it
    // whatever the tolerance.
    if (horizontal || tolerance == 0)
    {
        int32_t u = 0, l = 0;
        double xu = 0, xl = 0;
        bool stopped = false;
        for (int32_t k = 1; k <= limit - 1 && !stopped; ++k)
        {
            // Each step across shifts the position along the line by the slope, so the walk
            // follows a slanted path.
            const double x = along0 - s * k;
            if (!contains(c - k, int32_t(x))) u = c - k, xu = x, stopped = true;
        }
        if (!stopped) return 0.0;
        stopped = false;
        for (int32_t k = 1; k <= limit && !stopped; ++k)
        {
            const double x = along0 + s * (k - 1);
            if (!contains(c + k, int32_t(x))) l = c + k, xl = x, stopped = true;
        }
        if (!stopped) return 0.0;
        // Blank stops at 9 and 14 enclose 4 pixels of ink. At slope 0 the width is 4; at slope 0.5
        // from row 11 the shift along is 1.5, which gives about 4.27.
        const double dy = double(l) - u - 1, dx = xl - (xu + s);
        return std::sqrt(dx * dx + dy * dy);
    }
    // With a tolerance a few pixels of paper inside the stroke are walked over.
    int32_t counter = (tolerance & 0x800) ? 0 : tolerance;
    const int32_t threshold = tolerance & ~0x800;
    auto walk = [&](int32_t sign, int32_t count, double alongStart, int32_t& lastInside, double& stopAlong) {
        for (int32_t k = 1; k <= count; ++k)
        {
            const int32_t across = c + sign * k;
            const double x = alongStart + sign * s * (k - 1);
            stopAlong = x;
            if (contains(across, int32_t(x)))
            {
                // Ink wins back one blank per pixel. The counter is shared, so the second walk
                // goes on with what the first one left.
                counter = MaxInt(counter - 1, 0);
                lastInside = across;
            }
            else if (counter > threshold)
                return;
            else
                ++counter;
        }
    };
    int32_t last1 = c, last2 = c + 1;
    double stop1 = along0 - s, stop2 = along0;
    walk(-1, limit - 1, along0 - s, last1, stop1);
    // Ink still found at the last step means that the stroke is wider than the limit, or is no
    // stroke at all.
    if (last1 == c - limit + 1) return 0.0;
    walk(1, limit, along0, last2, stop2);
    if (last2 == c + limit) return 0.0;
    const double extent = double(last2) - last1 + 1, other = stop2 - (stop1 + s);
    return std::sqrt(extent * extent + other * other);
}

double TArticulatedLinePrimitive::InkWidthAt(int32_t y, int32_t limit) const
{
    const TArticulate* a = FindArticulate(y, IntGridStep());
    if (!a) return 0.0;
    // A limit of 0 stands for quarterStave.
    return FollowInk(*a, limit == 0 ? HandwritingEngine.metrics.quarterStave : limit, 0);
}

TSPoint TArticulatedLinePrimitive::EndInkWidths(int32_t n) const
{
    const int32_t count = int32_t(m_articulations.size());
    // Outside 1 .. count - 1 one of the two cells would lie past the articulations.
    if (n < 1 || n > count - 1) return TSPoint{kEmptyValue, kEmptyValue};
    const int32_t q = HandwritingEngine.metrics.quarterStave;
    // Counts n cells in from either end: 10 cells and n 2 give cells 2 and 8. Either width may be
    // 0 where FollowInk finds none.
    return TSPoint{int32_t(FollowInk(m_articulations[size_t(n)], q, 0)),
                   int32_t(FollowInk(m_articulations[size_t(count - n)], q, 0))};
}

// The greatest ink width over a stretch of cells. Range and exclusion are given in map columns;
// cells inside the exclusion, from x0 up to but not including x1, are passed over.
int32_t TArticulatedLinePrimitive::MeasureBetween(int32_t limit, const TXRange* range, const TXRange* exclusion) const
{
    const int32_t n = int32_t(m_articulations.size());
    const TArticulate *p, *q;
    if (range)
    {
        const int32_t e8 = HandwritingEngine.metrics.eighthStave;
        p = FindArticulateX(range->x0, e8), q = FindArticulateX(range->x1, e8);
        if (!p || !q) return 0;
    }
    else
    {
        // Fewer than four cells have no fourth one to start from.
        if (n < 4) return 0;
        // Both ends of a stroke are left out: 10 cells measure 3 to 6. Fewer than 7 cells leave
        // nothing between the two and answer 0.
        p = &m_articulations[3], q = &m_articulations[size_t(n - 3)];
    }
    // The cells lie in one array, so pointer order is trace order. A range whose ends fall on one
    // cell, or run against the trace, answers 0.
    if (!(p < q)) return 0;
    const int32_t left = RegionCorner(m_region).x;
    int32_t best = 0;
    for (const TArticulate* e = p; e < q; ++e)
    {
        if (exclusion && !(e->point.x < exclusion->x0 - left || e->point.x >= exclusion->x1 - left)) continue;
        best = MaxInt(best, int32_t(FollowInk(*e, limit, 0)));
    }
    return best;
}

// Steps down the rows of the line and hands each cell and its ink width to `visit`, which ends the
// walk by answering true. Rows without a cell are skipped unseen. The step really used is
// returned, because a short line gets a finer one than asked for.
template <typename Visit>
int32_t TArticulatedLinePrimitive::WalkAttached(int32_t limit, int32_t step, int32_t tolerance, Visit visit) const
{
    const int32_t g = HandwritingEngine.metrics.staveSize;
    const int32_t d = step > 0 ? step : HandwritingEngine.metrics.halfStave;
    // Under 2.4 S the step is at most a third of S, so a short line still gets several samples:
    // with S 20 a length under 48 uses 6 instead of 10.
    int32_t s = m_length < g * 240 / 100 ? MinInt(g * 33 / 100, d) : d;
    s = MaxInt(s, 1);  // a step of 0 would never leave its row
    const int32_t grid = IntGridStep();
    for (int32_t y = m_start.y + s; y < m_end.y - d / 2; y += s)
    {
        const TArticulate* a = FindArticulate(y, grid);
        if (!a) continue;
        if (visit(y, *a, int32_t(FollowInk(*a, limit, tolerance)))) break;
    }
    return s;
}

static bool IsStaffLineRow(const uint8_t* band, const TBitmapRegion* region, const TArticulate& a)
{
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    const int32_t row = a.point.y + RegionCorner(region).y;
    // The band is indexed by map row, so the row must lie in the bitmap. Without a band or a
    // dispatcher no row counts as a staff line.
    return band && d && row >= 0 && row < d->GetBitmapHeight() && band[row] != 0;
}

// Looks along a vertical line for the first stretch longer than `runLength` where the ink is no
// wider than `widthLimit`, and answers the row it starts from, or 0. Step 10 from row 100 with
// wide ink at 110 and narrow ink after it reaches length 30 at 140, so a runLength of 25 answers
// 110.
int32_t TArticulatedLinePrimitive::FindAttachedInk(int32_t limit, int32_t widthLimit, int32_t runLength,
                                                   int32_t step, int32_t* runOut) const
{
    if (!HasKindBits(kKindVertical)) return 0;
    TParseDispatcher* dispatcher = TParseDispatcher::GetCurrent();
    const uint8_t* band = dispatcher ? dispatcher->GetBandRowMap(m_start.x) : nullptr;
    int32_t runStart = m_start.y, longest = 0, found = 0;
    bool done = false;
    WalkAttached(limit, step, HandwritingEngine.metrics.staveSize / 10, [&](int32_t y, const TArticulate& a, int32_t w) {
        if (w == 0 || w > widthLimit)
        {
            // A wide or unmeasured row starts the stretch anew, except where a staff line crosses:
            // its ink would otherwise break up any stem on the staff.
            if (!IsStaffLineRow(band, m_region, a)) runStart = y;
            return false;
        }
        const int32_t length = y - runStart;
        if (length > runLength)
        {
            found = runStart, longest = length, done = true;
            return true;
        }
        longest = MaxInt(longest, length);
        return false;
    });
    if (runOut) *runOut = longest;
    return done ? found : 0;
}

// The share of the line, in percent, along which the ink is narrow enough; `longest` receives the
// longest such stretch.
int16_t TArticulatedLinePrimitive::MeasureAttachedInk(int32_t limit, int32_t widthLimit, int32_t* longest,
                                                      int32_t step) const
{
    const int32_t d = step > 0 ? step : HandwritingEngine.metrics.halfStave;
    if (m_length <= 0) return 0;  // a line of no length has nothing to measure along
    // Other kinds of line are not walked and answer the share of a single step.
    if (!HasKindBits(kKindVertical)) return int16_t(int64_t(d) * 100 / m_length);
    TParseDispatcher* dispatcher = TParseDispatcher::GetCurrent();
    const uint8_t* band = dispatcher ? dispatcher->GetBandRowMap(m_start.x) : nullptr;
    int32_t count = 0, runStart = m_start.y, best = 0;
    const int32_t s = WalkAttached(limit, step, HandwritingEngine.metrics.staveSize | 0x800,
                                   [&](int32_t y, const TArticulate& a, int32_t w) {
        if (w > 0 && w <= widthLimit)
        {
            ++count;
            best = MaxInt(best, y - runStart);
        }
        else if (!IsStaffLineRow(band, m_region, a))
            runStart = y;
        return false;
    });
    if (longest) *longest = best;
    // The samples lie between the ends, so n of them cover n + 1 steps: length 100 at step 10 has
    // 9 samples, and all of them narrow give 10 * 10 * 100 / 100 = 100. The 64-bit product cannot
    // overflow on the way.
    return int16_t(int64_t(s) * (count + 1) * 100 / m_length);
}

// Writes `label` into the map pixels along a horizontal line, over a height taken from its
// measured thickness. True means that the line was handled, not that some pixel changed.
bool TArticulatedLinePrimitive::CountThickenings(uint16_t label)
{
    if (!HasKindBits(kKindHorizontal) || !m_region) return false;
    const double w = TParseStatistics::MeasureLineThickness(*this, HandwritingEngine.metrics.staveSize);
    // Two thirds of the thickness, rounded: 4 gives 3, which covers the cell's row, up to three
    // rows of larger y and up to two of smaller y.
    const int32_t h = int32_t(w * 0.66 + 0.5);
    if (h < 0) return true;
    const TRegionMap* map = m_region->GetMap();
    const TSPoint corner = RegionCorner(m_region);
    const int32_t step = int32_t(GridStep());
    // Only pixels inside the bitmap are written: a cell at the region's edge may reach past it.
    auto relabel = [&](int32_t x, int32_t y) {
        if (!m_region->ContainsPixel(x, y)) return false;
        const int64_t mx = int64_t(corner.x) + x, my = int64_t(corner.y) + y;
        if (!map->IsInside(mx, my)) return false;
        // The label takes the low 16 bits of the map's word; the upper half is kept.
        uint32_t* word = map->GetPixelAddress(int32_t(mx), int32_t(my));
        *word = (*word & 0xffff0000) | label;
        return true;
    };
    // Each cell stands for `step` columns. In each column both walks stop at the first pixel that
    // cannot be relabelled, so the label does not jump over a gap.
    for (const TArticulate& a : m_articulations)
        for (int32_t x = a.point.x; x < a.point.x + step; ++x)
        {
            for (int32_t y = a.point.y; y <= a.point.y + h && relabel(x, y); ++y) {}
            for (int32_t y = a.point.y - 1; y >= a.point.y - h + 1 && relabel(x, y); --y) {}
        }
    return true;
}

// Copies this line into the target, cuts the end that is bent further in, and fits the rest. The
// answer is the target, or null when it is no articulated line, there is too little to work on,
// nothing needs cutting, or the rest is too short.
TLinePrimitive* TArticulatedLinePrimitive::FitRegression(TLinePrimitive* targetLine, int32_t minimumLength, bool flag)
{
    auto* target = dynamic_cast<TArticulatedLinePrimitive*>(targetLine);
    if (!target) return nullptr;
    const bool vertical = HasKindBits(kKindVertical);
    const int32_t n = int32_t(m_articulations.size());
    const int32_t W = flag ? 4 : 5;
    const double step = GridStep();
    // How far the line may drift across W cells before it counts as bent. A horizontal line is
    // allowed its own slope on top: step 4 and slope 0.5 give 8 + 4 = 12.
    const int32_t D = vertical ? 4 : int32_t(step * 4 * m_slope + 0.5) + 4;
    const int32_t minimumCut = 3;
    // At least 12 cells with `flag` and 14 without, which keeps the windows of W cells below
    // inside the list.
    if (2 * step + minimumLength > (vertical ? m_height : m_width) || n < 2 * W + 4) return nullptr;
    auto c = [&](int32_t i) {
        const TSPoint& p = m_articulations[size_t(i)].point;
        return vertical ? p.x : p.y;
    };
    const int32_t h = n / 2, l = (n - 1) / 2;
    bool cutFront;
    int32_t o, b;
    // With `flag` the search runs from the middle outward, so `o` and `b` are the bends nearest
    // the middle. Without it the search comes in from the ends, to the first window that is
    // straight.
    if (flag)
    {
        bool front = false, back = false;
        o = vertical ? W : W - 1;
        for (int32_t k = h; k >= (vertical ? W + 1 : W); --k)
            if (std::abs(c(k) - c(k - W)) > D)
            {
                o = k, front = true;
                break;
            }
        b = vertical ? n - W - 1 : n - W;
        for (int32_t j = l; j <= n - W - 1; ++j)
            if (std::abs(c(j + W) - c(j)) > D)
            {
                b = j, back = true;
                break;
            }
        if (!front && !back) return nullptr;
        // Only one end is cut, the one that loses more cells.
        cutFront = o > n - 1 - b;
    }
    else
    {
        // The middle stands in where no straight window is found on a side.
        o = h;
        for (int32_t i = 0; i <= h - 1; ++i)
            if (std::abs(c(i) - c(i + W)) < D)
            {
                o = i;
                break;
            }
        b = l;  // m, where the straight part ends at the back
        for (int32_t k = n - 1; k >= l + 1; --k)
            if (std::abs(c(k) - c(k - W)) < D)
            {
                b = k;
                break;
            }
        // Cuts of fewer than three cells at both ends are not worth a new fit.
        if (o < minimumCut && n - b < minimumCut) return nullptr;
        cutFront = o > n - b;
    }
    // From here on the target is overwritten, even if the result turns out too short and null is
    // answered.
    target->Assign(*this);
    TArticulateVector& v = target->m_articulations;
    if (flag)
    {
        if (cutFront)
        {
            // The cut goes half a window past the bend, and the last cell removed becomes the
            // origin: o 10 with W 4 takes cell 8 and erases 0 to 8.
            target->m_origin = v[size_t(o - W / 2)];
            v.erase(v.begin(), v.begin() + (o - W / 2 + 1));
        }
        else
            v.erase(v.begin() + (b - W / 2), v.end());
    }
    else if (cutFront)
    {
        // Here cell `o` becomes the origin and also stays as the first articulation.
        target->m_origin = v[size_t(o)];
        v.erase(v.begin(), v.begin() + o);
    }
    else
        v.erase(v.begin() + b, v.end());

    TRegression fit;
    // The free coordinate is the one along the line, rows for a vertical one, so a steep line does
    // not need an endless slope.
    fit.ResetSamples(vertical ? target->m_origin.point.y : target->m_origin.point.x);
    for (size_t i = 1; i < v.size(); ++i)
        vertical ? fit.AddPointChecked(v[i].point.y, v[i].point.x) : fit.AddPointChecked(v[i].point.x, v[i].point.y);
    target->FinishTrace(fit, m_reused, m_crossed, 35);
    // FinishTrace comes first, because the length is tested on the refitted line.
    return (vertical ? target->m_height : target->m_width) >= minimumLength ? target : nullptr;
}

// Averages the ink runs across the line at sampled positions. Without a region or a usable sample
// the answer is 0.
double TParseStatistics::MeasureLineThickness(const TLinePrimitive& line, int32_t expectedSize)
{
    const TBitmapRegion* region = line.GetRegion();
    if (!region) return 0.0;
    const TSPoint p = *line.GetStartPoint(), q = *line.GetEndPoint();
    const bool horizontal = line.IsHorizontal();
    auto own = [&](int32_t x, int32_t y) { return region->IsOwnMapPixel(x, y); };
    std::vector<int32_t> samples;
    for (int32_t i = 0; i < 10; ++i)
    {
        // Ten positions over the first 95 % of the line.
        const double t = i * 0.095;
        const int32_t x = int32_t(p.x + (q.x - p.x) * t), y = int32_t(p.y + (q.y - p.y) * t);
        // A position beside the ink, such as a gap in the stroke, gives no sample.
        if (!own(x, y)) continue;
        int32_t run = 1;
        // Bounds each walk, so that crossing ink does not lead far away from the line.
        const int32_t reach = 4 * MaxInt(expectedSize, 1);
        for (int32_t k = 1; k <= reach && (horizontal ? own(x, y + k) : own(x + k, y)); ++k) ++run;
        for (int32_t k = 1; k <= reach && (horizontal ? own(x, y - k) : own(x - k, y)); ++k) ++run;
        // Runs over twice the expected size come from strokes crossing the line and would spoil
        // the mean: at 20, runs up to 40 are kept.
        if (run <= 2 * expectedSize) samples.push_back(run);
    }
    if (samples.empty()) return 0.0;
    std::sort(samples.begin(), samples.end());
    // The shortest 60 % are averaged, at least three where there are as many: 10 samples keep 6, 4
    // keep 3, 2 keep both. This leaves out spots thickened by touching ink.
    const size_t keep = std::min(samples.size(), std::max<size_t>(3, samples.size() * 60 / 100));
    double sum = 0;
    for (size_t i = 0; i < keep; ++i) sum += samples[i];
    return sum / double(keep);
}
