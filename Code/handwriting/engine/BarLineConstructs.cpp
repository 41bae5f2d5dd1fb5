// Bar-line constructs: the stage, the scoring of a line against the staves it spans, double bar
// lines, the bar line taken out of its region, and the queries of the later stages.
#include "engine/BarLineConstructs.h"

#include "engine/BeamConstructs.h"

#include "engine/BitmapRegions.h"
#include "engine/LabelBitmap.h"
#include "engine/LineInkProbes.h"
#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"
#include "engine/SearchPredicates.h"
#include "engine/StaffInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Finds bar lines among the page's vertical lines and answers later questions about them.
// BuildBarlines runs the stage: FindBarlines hands lines to TryBarline, which gets the spanned
// staves from GetStaffSpan, rates the ends with RateBarlineStaffFit, tests surroundings and shape
// with CheckBarlineLine and stores what passes; MarkDoubleBarlines then pairs the stored ones. The
// construct store is the shared state, so BarlineBefore, which looks for paired lines, and
// LeftmostBarline give useful answers only after the stage. Refine later cuts a stored bar line
// out of its region, and RateRelation rates it against a stem or beam group.
const TEngineMetricTable& BarMetrics() { return HandwritingEngine.engineMetrics; }
int32_t BarStave() { return HandwritingEngine.metrics.staveSize; }

// Labelled pixels of any region on a segment, pixels outside the map reading as background.
int32_t BarlineLabelledOnSegment(const TAccessMap& map, TSPoint p, TSPoint q)
{
    const int32_t dx = q.x - p.x, dy = q.y - p.y, n = std::max(std::abs(dx), std::abs(dy));
    int32_t count = 0;
    // Both ends are sampled, so a steep segment from y = 10 to y = 19 gives ten samples, one per
    // row; the count can thus be held against a share of the line's height. A segment of no length
    // samples its one pixel.
    for (int32_t i = 0; i <= n; ++i)
    {
        const int32_t x = n ? p.x + int32_t(std::lround(double(dx) * i / n)) : p.x;
        const int32_t y = n ? p.y + int32_t(std::lround(double(dy) * i / n)) : p.y;
        count += uint16_t(map.ReadPixel(x, y)) != kNoLabel;
    }
    return count;
}

// The mean x of the region's own pixels in the window; `fallback` when there are none.
int32_t BarlineInkCentroidX(const TBitmapRegion& region, const TSRect& window, int32_t fallback)
{
    int64_t sum = 0, n = 0;
    for (int32_t y = window.top; y <= window.bottom; ++y)
        for (int32_t x = window.left; x <= window.right; ++x)
            if (region.IsOwnMapPixel(x, y)) sum += x, ++n;
    return n ? int32_t(sum / n) : fallback;
}

// Both end rows count, and y1 above y0 gives 0.
int32_t BarlineOwnInColumn(const TBitmapRegion& region, int32_t x, int32_t y0, int32_t y1)
{
    int32_t n = 0;
    for (int32_t y = y0; y <= y1; ++y) n += region.IsOwnMapPixel(x, y);
    return n;
}

// Beside the line towards the limit: the x of the column with the least of the region's ink before
// the ink rises again; 0 when the limit comes first.
int32_t BarlineInkEdge(const TBitmapRegion& region, const TSPoint& start, const TSPoint& end, int32_t limit)
{
    const int32_t step = limit >= start.x ? 1 : -1;
    int32_t best = kEmptyValue, bestX = 0;
    for (int32_t x = start.x + step; x != limit + step; x += step)
    {
        const int32_t ink = BarlineOwnInColumn(region, x, start.y, end.y);
        // The first rise ends the walk: counts of 9, 4, 2 and 5 at x = 101 to 104 return 103. Ink
        // that never rises before the limit gives 0, which callers take as no edge.
        if (best != kEmptyValue && ink > best) return bestX;
        if (best == kEmptyValue || ink < best) best = ink, bestX = x;
    }
    return 0;
}

// Scanned input: a head's worth of the region's ink beside one end of the line, off its columns
// (a quarter's stem a staff high, its head in an outer space), makes the line a note's stem.
bool BarlineHasHeadAtEnd(const TBitmapRegion& region, const TSPoint& s, const TSPoint& t)
{
    // With S = 20 each window spans 31 rows about the line's end and the columns 5 to 30 pixels
    // off it, and 133 pixels of ink make a head. The nearest columns are left out so that the
    // line's own thickness does not count.
    const int32_t S = BarStave(), near = MaxInt(S / 4, 1), far = S * 3 / 2, reach = S * 3 / 4;
    const int32_t head = S * S / 3;
    for (const TSPoint& e : {s, t})
        for (int32_t side : {-1, 1})
        {
            int32_t n = 0;
            for (int32_t y = e.y - reach; y <= e.y + reach; ++y)
                for (int32_t dx = near; dx <= far; ++dx) n += region.IsOwnMapPixel(e.x + side * dx, y);
            if (n >= head) return true;
        }
    return false;
}

int16_t BarlineStaffCount(TParseDispatcher& d, int32_t y0, int32_t y1)
{
    const int32_t count = d.GetStaffCount();
    // The lookup may give an index past the last staff, so both results are held to the last one.
    // The order of the two y values does not matter: staves 1 and 3 give 3 either way.
    const int32_t a = std::min(d.FindStaffAtYOrEnd(y0), count - 1), b = std::min(d.FindStaffAtYOrEnd(y1), count - 1);
    return int16_t(std::abs(a - b) + 1);
}

}  // namespace

// Not symmetric: a more than twice b is a full mismatch at once, so 50 against 20 gives 100 while
// 20 against 50 gives 60. A size of 0 or less counts as no mismatch.
int16_t WidthMismatchPercent(int32_t a, int32_t b)
{
    if (a <= 0 || b <= 0) return 0;
    if (a > 2 * b) return 100;
    return int16_t(std::min(100.0, std::fabs(double(a) - b) / std::max(a, b) * 100));
}

TBarlineSpan GetStaffSpan(TParseDispatcher& d, const TSPoint& start, const TSPoint& end)
{
    TBarlineSpan span;
    const int32_t count = d.GetStaffCount();
    if (count <= 0) return span;
    // Staves are numbered from the top of the page; the start is the line's end at the smaller y.
    const int32_t lower = std::min(d.FindStaffAtYOrEnd(std::min(start.y, end.y)), count - 1);
    const int32_t upper = std::min(d.FindStaffAtYOrEnd(std::max(start.y, end.y)), count - 1);
    const int32_t first = std::min(lower, upper), last = std::max(lower, upper);
    TStaffInfo* top = d.GetStaff(first);
    TStaffInfo* bottom = d.GetStaff(last);
    if (!top || !bottom) return span;
    // The fields are filled only once both outer staves are known, so a count above 0 tells the
    // caller that the rest of the span is valid; on failure TryBarline gives the line up.
    span.count = int16_t(last - first + 1);
    span.firstStaff = int16_t(first), span.lastStaff = int16_t(last);
    span.system = top->system, span.systemStaffCount = top->GetSystemStaffCount();
    // The span is as wide as its widest staves together, so a bar line at the end of a longer
    // staff still falls inside it.
    int32_t left = top->GetLeftX(), right = top->GetRightX();
    for (int32_t i = first; i <= last; ++i)
        if (const TStaffInfo* s = d.GetStaff(i)) left = std::min(left, s->GetLeftX()), right = std::max(right, s->GetRightX());
    const int32_t cx = (left + right) / 2;
    span.rect = TSRect{left, bottom->GetPositionY(cx, 0), right, top->GetPositionY(cx, 8)};
    return span;
}

int16_t RateBarlineStaffFit(TParseDispatcher& /*d*/, const TLinePrimitive& line, int32_t barThickness,
                            int32_t strokeThickness, int32_t a, int32_t b, bool longLine, bool* partial)
{
    const int32_t S = BarStave(), half = S / 2, quarter = HandwritingEngine.metrics.quarterStave;
    const TEngineMetricTable& m = BarMetrics();
    const TSPoint s = *line.GetStartPoint(), t = *line.GetEndPoint();
    const TBitmapRegion* region = line.GetRegion();
    if (partial) *partial = false;
    // Positive values mean that the line runs past the span's edge. With the span from 100 to 180
    // and the line from 98 to 183, e is 2 and f is 3. Only their absolute values count later, so
    // stopping short costs as much as running over.
    int32_t e = a - s.y, f = t.y - b, h = 0, l = 0;
    if (longLine)
        h = std::abs(e), l = std::abs(f);
    else
    {
        int32_t e1 = e, f1 = f;
        // A line that overshoots by more than half a stave size may run on beyond its ink. The
        // traced ink, and then the region's box, replace such an end when they stop before it.
        if (e > half || f > half)
        {
            TSRect traced{};
            TraceVerticalInk(line, (a + b) / 2, traced, quarter);
            if (e > half && traced.top > s.y) e1 = a - traced.top;
            if (f > half && traced.bottom < t.y) f1 = traced.bottom - b;
        }
        if (region)
        {
            const TSRect& r = region->GetBounds();
            if (e > half && r.top > s.y && r.top < a) e1 = a - r.top;
            if (f > half && r.bottom >= b && r.bottom < t.y) f1 = r.bottom - b;
        }
        h = std::abs(e1), l = std::abs(f1);
    }
    // A region about as tall as the line, such as 100 against 90, can stand in for its ends.
    // Taking the smaller error means this can only improve the fit.
    if (region && (longLine || WidthMismatchPercent(line.GetHeight(), region->GetBounds().Height()) <= 10))
    {
        const TSRect& r = region->GetBounds();
        h = std::min(h, std::abs(a - r.top)), l = std::min(l, std::abs(b - r.bottom));
    }
    const int32_t o = h + l;
    int32_t tolerance, reach;
    if (b - a < 5 * S)
    {
        tolerance = S * m.gBarlineMetric10 / 100, reach = S * m.gBarlineMetric12 / 100;
        // Where learned bar lines are much thicker than other strokes, an articulated line thicker
        // than half a stave size gets half its own thickness as extra tolerance.
        if (barThickness >= 1.5 * strokeThickness && line.HasKindBits(kKindArticulated))
        {
            const int32_t measured = int32_t(TParseStatistics::MeasureLineThickness(line, S) + 0.5);
            if (measured > half) tolerance += measured / 2, reach += measured / 2;
        }
    }
    else
        tolerance = S * m.gBarlineMetric11 / 100, reach = S * m.gBarlineMetric13 / 100;
    // Two tiers: a summed error within the tolerance counts for any line, one within the reach
    // only for a line that covers the whole span. With a tolerance of 10 and a reach of 30, an
    // error of 15 scores when the line overshoots and gives 0 when it stops short.
    int16_t score = 0;
    if (o <= tolerance)
        score = int16_t(100 - PercentOf(o, tolerance));
    else if (s.y <= a && t.y >= b && o <= reach)
        score = int16_t(100 - PercentOf(o, reach));
    if (score > 2) return score;
    // A line longer than 4 * S with at least one end within a quarter stave of its edge is kept as
    // a partial fit. Its token score of 3 is above 0, so TryBarline goes on, and the flag spares
    // it the minimum score.
    if ((h >= quarter && l >= quarter) || line.GetLength() <= 4 * S) return score;
    if (partial) *partial = true;
    return 3;
}

bool CheckBarlineLine(TParseDispatcher& d, const TLinePrimitive& line, int16_t fitScore, int16_t* score,
                      int32_t barThickness)
{
    const int32_t S = BarStave(), quarter = HandwritingEngine.metrics.quarterStave;
    const TEngineMetricTable& m = BarMetrics();
    const TSPoint s = *line.GetStartPoint(), t = *line.GetEndPoint();
    TBitmapRegion* region = line.GetRegion();
    // The fit is the starting score. Spanning two or more staves can only raise it to a floor; the
    // tests below lower it or reject the line outright, and the caller's score is written only on
    // success.
    int32_t u = fitScore;
    const int16_t spanned = BarlineStaffCount(d, s.y, t.y);
    if (spanned >= 3)
        u = std::max<int32_t>(u, m.gBarlineMetric24);
    else if (spanned == 2)
        u = std::max<int32_t>(u, m.gBarlineMetric23);
    const int32_t height = line.GetHeight();
    if (height < 20 * S && region && region->GetMap())
    {
        const int32_t p = height > 6 * S ? m.gBarlineMetric16 : m.gBarlineMetric15;
        // The number of labelled pixels a flank may hold: at a height of 80, p = 10 and a fit of
        // 90 the larger of 8 and 11 applies. A better fit thus allows more ink beside the line.
        const int32_t limit = std::max(height * p / 100, 13 * int32_t(fitScore) / 100);
        const int32_t D = barThickness > quarter ? 4 * barThickness : S;
        const int32_t anchor = line.GetAnchorPoint()->x;
        const TSRect& r = region->GetBounds();
        const int32_t offset =
            r.Width() > 2 * S
                ? BarlineInkCentroidX(*region, TSRect{anchor - S, s.y, anchor + S, t.y}, anchor) - anchor
                : (s.x + t.x) / 2 - r.CentreX();
        TSPoint a{s.x - offset, s.y}, b{t.x - offset, t.y};
        const TStaffInfo* low = d.FindStaffAtY(a.y);
        const TStaffInfo* high = d.FindStaffAtY(b.y);
        // An end within a stave size of the staff's edge is moved onto it, so that the sampled
        // segments cover the staff's rows and not the line's overshoot.
        if (low && std::abs(a.y - low->GetMinY()) <= S) a.y = low->GetMinY();
        if (high && std::abs(b.y - high->GetMaxY()) <= S) b.y = high->GetMaxY();
        // With D = 20 these are 10, 2 and 5, so the flanks are sampled at 10, 8 and 5 to the right
        // and at -10, -7 and -5 to the left.
        const int32_t h2 = D / 2, e8 = (D + 3) / 8, q4 = (D + 1) / 4;
        const int32_t right[3] = {h2, h2 - e8, h2 - q4};
        const int32_t left[3] = {h2 - D, h2 - e8 - D + q4, 2 * h2 - q4 - D};
        auto clear = [&](const int32_t (&offsets)[3]) {
            for (int32_t k : offsets)
                if (BarlineLabelledOnSegment(*region->GetMap(), {a.x + k, a.y}, {b.x + k, b.y}) <= limit) return true;
            return false;
        };
        // One clear segment out of the six is enough. A score of 70 or more passes even with ink
        // on both sides.
        if (!clear(right) && !clear(left) && u <= 69) return false;
    }
    if (region && region->GetBounds().Height() < 4 * S)
        u = ScaleByComplement(u, RampPercent(WidthMismatchPercent(line.GetWidth(), region->GetBounds().Width()), 50, 100), 50);
    if (spanned <= 3)
    {
        // Longer lines may bend more: the limit is four times as high over two staves and eight
        // times over three, and beyond three it is not tested. Up to half the limit costs nothing;
        // at three quarters of it a score of 80 drops to 40.
        const double c = m.gBarlineMetric19 * (spanned == 1 ? 1 : spanned == 2 ? 4 : 8);
        const double curvature = line.GetCurvature();
        if (curvature > c) return false;
        u = u * (100 - RampPercentReal(curvature, c / 2, c)) / 100;
    }
    // A slope of 0 gives pi / 2, and the angle always lies between 0 and pi. The bounds are
    // negated metrics, so gBarlineMetric18 has to be negative for a line to pass.
    const double angle = std::atan2(1.0, line.GetSlope());
    if (angle < -m.gBarlineMetric17 || angle > -m.gBarlineMetric18) return false;
    if (score) *score = int16_t(u);
    return true;
}

bool TryBarline(TParseDispatcher& d, uint32_t filter, TLinePrimitive& line)
{
    const int32_t S = BarStave();
    const TEngineMetricTable& m = BarMetrics();
    // Compared by cross-multiplying in 64 bits, so a height of 0 needs no special case and large
    // sizes do not overflow.
    if (int64_t(line.GetWidth()) * 100 > int64_t(line.GetHeight()) * m.gBarlineMetric14) return false;
    auto* region = dynamic_cast<TContiguousRegion*>(line.GetRegion());
    if (region && region->OwnerIsAccumulated()) return false;
    const TSPoint s = *line.GetStartPoint(), t = *line.GetEndPoint();
    const TBarlineSpan span = GetStaffSpan(d, s, t);
    if (span.count <= 0) return false;
    // The length from which a line counts as long: at S = 20 it is 160 pixels if gBarlineMetric6
    // is above 8, otherwise 220. Long lines have their own minimum score and may pass without
    // fitting the staves.
    const int32_t longLength = (S * 40 / 100 < m.gBarlineMetric6 ? 8 : 11) * S;
    const bool longLine = line.GetHeight() >= longLength;
    const int16_t minimum = longLine ? m.gBarlineMetric26 : m.gBarlineMetric25;
    const TParseStatistics& stats = d.GetStatistics();
    const int32_t barThickness = stats.GetStrokeThickness(kStatVertical, kStatBarline);
    const int32_t strokeThickness = stats.GetStrokeThickness(kStatVertical, kStatEither);
    const TSRect& lb = *line.GetBounds();
    if (lb.left < span.rect.left - S || lb.right > span.rect.right + S) return false;
    // Asked only of scanned input and of lines on a single staff, where a note's stem can be as
    // long as the bar line.
    if (!HNPIsInkInput() && span.count == 1 && region && BarlineHasHeadAtEnd(*region, s, t)) return false;
    bool partial = false;
    const int16_t fit = RateBarlineStaffFit(d, line, barThickness, strokeThickness, span.rect.top, span.rect.bottom,
                                            longLine, &partial);
    int16_t score = 0;
    if (fit > 0)
    {
        if (!CheckBarlineLine(d, line, fit, &score, barThickness)) return false;
        if (score < minimum && !partial) return false;
    }
    else
    {
        // Without a staff fit only a long line has a chance. It is checked as if its fit were 75,
        // and it must reach the minimum.
        if (line.GetLength() < longLength) return false;
        if (!CheckBarlineLine(d, line, 75, &score, barThickness) || score < minimum) return false;
    }
    // Learning comes before the store test, so a run that only learns still adds its sample.
    // Partial fits are kept out of the thickness statistics.
    if ((filter & kSearchLearn) && line.HasKindBits(kKindArticulated) && !partial)
        d.GetStatistics().barlineThickness.AddSample(TParseStatistics::MeasureLineThickness(line, S));
    // An accepted line still reports false when nothing is stored, so true means that a construct
    // was added.
    if (!(filter & kSearchStore)) return false;
    TBarlineConstruct* bar = d.GetConstructs().barlines.Add(line.GetRegion(), nullptr);
    // A full vector refuses the bar line.
    if (!bar) return false;
    bar->anchorX = line.GetAnchorPoint()->x;
    bar->system = span.system, bar->systemStaffCount = span.systemStaffCount;
    bar->firstStaff = span.firstStaff, bar->lastStaff = span.lastStaff;
    bar->span = span.rect;
    // The join distance grows with the staves spanned up to a cap: with metrics of 10 and 3, five
    // staves give 30.
    bar->joinDistance = m.gBarlineMetric20 * std::min<int32_t>(span.count, m.gBarlineMetric21);
    bar->SetConfidence(score);
    bar->SetStaffId(span.firstStaff);
    bar->SetPrimitive(&line);
    if (region) region->GetConstructInfos().push_back(bar);
    return true;
}

bool FindBarlines(TParseDispatcher& d, uint32_t filter)
{
    // With the option off the result is true, so BuildBarlines still runs the pairing over
    // whatever the store holds.
    if (!(d.GetOptions() & kOptionBarlines)) return true;
    // The search works on its own sorted copy, tallest line first. The handle keeps a pointer to
    // it, so the list has to outlive the handle.
    TPrimitiveList lines = d.ListedPrimitives();
    std::stable_sort(lines.begin(), lines.end(),
                     [](const TPrimitive* a, const TPrimitive* b) { return a->GetHeight() > b->GetHeight(); });
    TLineSearchHandle handle(&lines, TSRect{0, 0, d.GetBitmapWidth(), d.GetBitmapHeight()});
    TLinePrimitiveVerticalCallback vertical(&d);
    bool any = false;
    while (TLinePrimitive* line = d.NextLinePrimitive(handle, vertical)) any |= TryBarline(d, filter, *line);
    return any;
}

void MarkDoubleBarlines(TConstructStore& store)
{
    auto& bars = store.barlines;
    for (size_t i = 0; i < bars.size(); ++i)
        for (size_t j = i + 1; j < bars.size(); ++j)
        {
            TBarlineConstruct& p = bars[i];
            TBarlineConstruct& q = bars[j];
            if (q.lineMark == 2 || p.GetRegion() != q.GetRegion()) continue;
            // On a scanned page the staff lines join every bar line of a staff into one region:
            // only two that also stand within the join distance of each other are one double bar.
            if (std::abs(p.anchorX - q.anchorX) > std::max(p.joinDistance, q.joinDistance)) continue;
            // These are differences of staff indices, not counts. Two lines on the same single
            // staff give 0 and 0 and pass; staves 0 to 2 against 0 to 3 give 200 >= 180 and pass;
            // 0 to 1 against 0 to 2 give 100 against 120 and fail.
            const int32_t overlap = std::min(p.lastStaff, q.lastStaff) - std::max(p.firstStaff, q.firstStaff);
            const int32_t joint = std::max(p.lastStaff, q.lastStaff) - std::min(p.firstStaff, q.firstStaff);
            if (overlap * 100 >= joint * 60) p.lineMark = 2, q.lineMark = 2;
        }
}

bool BuildBarlines(TParseDispatcher& d, const TStageRun& run)
{
    // The stage reports success whether or not a bar line was found; pairing is skipped when the
    // search returned false.
    if (FindBarlines(d, run.code)) MarkDoubleBarlines(d.GetConstructs());
    return true;
}

bool BarlineBefore(TParseDispatcher& d, int32_t staff, int32_t x, int32_t distance, uint32_t optionBits)
{
    const TStaffInfo* s = d.GetStaff(staff);
    if (!s) return false;
    // A clef end of 0 counts as not known.
    if ((optionBits & 0x800) && s->GetKnownClefEndX() && s->GetKnownClefEndX() < x &&
        x - s->GetKnownClefEndX() <= distance)
        return true;
    // Ink input without the bar-line search has no stored lines to ask, so the staff's start takes
    // their place.
    if (HNPIsInkInput() && !(d.GetOptions() & kOptionBarlines))
        return s->GetStartX() < x && x - s->GetStartX() <= distance;
    auto& bars = d.GetConstructs().barlines;
    for (size_t i = 0; i < bars.size(); ++i)
    {
        const TBarlineConstruct& b = bars[i];
        // Only lines marked as double count. The anchor must lie left of x, but the distance is
        // taken from the region's right edge: with x = 200 and a distance of 30 that edge must lie
        // beyond 170.
        if (b.lineMark == 2 && b.firstStaff <= staff && staff <= b.lastStaff && b.anchorX < x && b.GetRegion() &&
            x - distance < b.GetRegion()->GetBounds().right)
            return true;
    }
    return false;
}

// Null when no bar line covers the staff; of two at the same x the one stored first is kept.
TBarlineConstruct* LeftmostBarline(TParseDispatcher& d, int32_t staff)
{
    TBarlineConstruct* best = nullptr;
    auto& bars = d.GetConstructs().barlines;
    for (size_t i = 0; i < bars.size(); ++i)
        if (bars[i].firstStaff <= staff && staff <= bars[i].lastStaff && (!best || bars[i].anchorX < best->anchorX))
            best = &bars[i];
    return best;
}

bool TBarlineConstruct::Refine(int32_t mode, int32_t /*round*/)
{
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    auto* region = ToDrawnRegion(m_region);
    const TLinePrimitive* line = GetLinePrimitive();
    if (!d || !region || !line || !region->GetMap()) return false;
    const uint16_t fill = d->GetFillLabel();
    // What remains of the region is rebased to the construct's bounds (its region's before any).
    if ((mode & 6) == 4)
        return region->SplitComponentsFrom(m_bounds.IsUnset() || m_bounds.Width() <= 0 ? region->GetBounds() : m_bounds, fill);
    const TAccessMap& map = *region->GetMap();
    const int32_t S = BarStave(), h = BarMetrics().gBarlineMetric22 / 2;
    const TSRect& lb = *line->GetBounds();
    TSRect r{lb.left, span.top, lb.right + 1, span.bottom};
    const TSPoint columns = d->InkColumnsBeside(*line, anchorX, lb.top, lb.bottom);
    int32_t o = r.left, t = r.right;
    // The ink may be wider than the fitted line, so the edges move out to just inside the columns
    // found: line bounds of 100 to 103 with columns 97 and 107 give 98 and 106.
    if (!columns.IsEmpty()) o = std::min(columns.x + 1, r.left), t = std::max(columns.y - 1, r.right);
    // Rows where other ink of the region crosses the bar line; kept here so that the map itself
    // carries no marks and nothing is written outside it.
    std::vector<int32_t> crossings;
    const int32_t firstRow = std::max(span.top, 0), lastRow = std::min<int32_t>(span.bottom, map.GetHeight());
    // A row counts as crossed only when the region has ink on two pixels beyond both edges, so a
    // blob on one side alone does not qualify.
    for (int32_t y = firstRow; y < lastRow; ++y)
        if (region->IsOwnMapPixel(o - 2, y) && region->IsOwnMapPixel(o - 1, y) && region->IsOwnMapPixel(t + 1, y) &&
            region->IsOwnMapPixel(t + 2, y))
            crossings.push_back(y);
    const bool crossed = !crossings.empty();
    const TSRect& rb = region->GetBounds();
    const bool nearRight = rb.right <= t + S, farLeft = o > rb.left + S;
    // Unchanged means that the region holds little besides the bar line: nothing crosses it and
    // nothing reaches more than a stave size beyond it. Modes 2 and 4 then leave the region as it
    // is.
    const bool unchanged = !crossed && !farLeft && nearRight;
    if (!unchanged)
    {
        const TSPoint s = *line->GetStartPoint(), e = *line->GetEndPoint();
        // The box must cover the whole stroke before it is erased. Where the region runs on to the
        // right, its edge is put where the ink is thinnest within a quarter stave: with s.x = 100
        // and an edge at 103 it grows by 4. No edge found leaves it alone.
        if (crossed || nearRight)
            r.right = std::max(r.right, anchorX + h);
        else if (const int32_t edge = BarlineInkEdge(*region, s, e, s.x + HandwritingEngine.metrics.quarterStave))
            r.right += edge - s.x + 1;
        if (crossed || !farLeft)
            r.left = std::min(r.left, anchorX - h);
        else if (const int32_t edge = BarlineInkEdge(*region, s, e, s.x - HandwritingEngine.metrics.quarterStave))
            r.left += edge - s.x;
    }
    // Set even when nothing is erased, since a later call with bit 4 alone rebases the region to
    // these bounds.
    m_bounds = r;
    if ((mode & 0x10) || ((mode & 2) && !unchanged))
    {
        // The crossing ink keeps its pixel words exactly as they were.
        const int32_t x0 = std::max(anchorX - h - 1, 0), x1 = std::min<int32_t>(anchorX + h, map.GetStride() - 1);
        std::vector<uint32_t> saved;
        if (mode & 2)
            for (int32_t y : crossings)
                for (int32_t x = x0; x <= x1; ++x) saved.push_back(map.ReadPixel(x, y));
        TSRect clipped = r;
        clipped.left = std::max(clipped.left, 0), clipped.top = std::max(clipped.top, 0);
        clipped.right = std::min<int32_t>(clipped.right, map.GetStride()), clipped.bottom = std::min<int32_t>(clipped.bottom, map.GetHeight());
        if (!region->EraseRect(clipped, fill)) return false;
        // The words go back in the order they were saved, so this loop has to match the saving
        // loop row for row and column for column. With bit 0x10 but not 2 nothing was saved and
        // the crossing ink stays erased.
        size_t k = 0;
        if (mode & 2)
            for (int32_t y : crossings)
                for (int32_t x = x0; x <= x1; ++x) map.WritePixel(x, y, saved[k++]);
    }
    // Splitting follows the erasing, because only then has the remaining ink come apart. A call
    // that just erases returns false, so false does not mean failure.
    if ((mode & 0x10) || ((mode & 4) && !unchanged)) return region->SplitComponentsFrom(m_bounds, fill);
    return false;
}

int16_t TBarlineConstruct::RateRelation(TConstruct* other)
{
    const TLinePrimitive* line = GetLinePrimitive();
    if (!other || !line) return 0;
    const int32_t S = HandwritingEngine.metrics.staveSize;
    if (other->GetKind() == kConstructStem)
    {
        // A stem without a side-bit head is the likelier reading; accidentals speak for the notes.
        auto* stem = static_cast<TStemConstruct*>(other);
        // Starts at 15, or at 0 when the heads' collected flags include 0x10, and loses 10 for
        // each head with an accidental: two such heads without the flag give -5.
        int32_t score = (stem->CollectedHeadFlags() & 0x10) ? 0 : 15;
        for (const THeadConstruct* h : stem->heads)
            if (h->accidental || h->accidentalIndex != -1) score -= 10;
        return int16_t(score);
    }
    if (other->GetKind() != kConstructBeamGroup) return 0;
    auto* group = static_cast<TBeamGroupConstruct*>(other);
    if (group->stems.empty()) return 0;
    const TLinePrimitive* firstLine = group->stems.front()->GetLinePrimitive();
    const TLinePrimitive* lastLine = group->stems.back()->GetLinePrimitive();
    if (!firstLine || !lastLine) return 0;
    const TSRect& own = *line->GetBounds();
    // Above 0 only when the bar line stands outside the group, right of its last stem or left of
    // its first: a last stem ending at 200 and a bar line starting at 210 give 10.
    const int32_t d = std::max(own.left - lastLine->GetBounds()->right, firstLine->GetBounds()->left - own.right);
    if (d > HandwritingEngine.metrics.eighthStave) return int16_t(group->stems.size() > 2 ? -20 : -10);
    // Where the group's outer beam (at the heads' far end) meets the bar line.
    const bool headsUp = group->stems.front()->role == kStemHeadsAtUpperEnd;
    const TBeamConstruct* outer = nullptr;
    int32_t outerY = 0;
    for (const TBeamConstruct* b : group->beams)
    {
        const TLinePrimitive* l = b ? b->GetLine() : nullptr;
        if (!l) continue;
        const int32_t y = l->StaffYAtX(anchorX);
        if (!outer || (headsUp ? y < outerY : y > outerY)) outer = b, outerY = y;
    }
    if (outer)
    {
        TSPoint p{kEmptyValue, kEmptyValue};
        TLinePrimitive::Intersection(*line, *outer->GetLine(), &p);
        // The point keeps its empty value when the lines do not meet, and the beam then has no
        // say.
        if (p.y != kEmptyValue)
        {
            const int32_t end = headsUp ? line->GetStartPoint()->y : line->GetEndPoint()->y;
            const int32_t distance = std::abs(p.y - end);
            // A beam that misses the line's end by more than 1.3 stave sizes decides by itself,
            // capped at 50: at S = 20 a miss of 40 gives 40 and one of 70 gives 50.
            if (distance * 100 > S * 130) return int16_t(std::min(distance, 50));
        }
    }
    for (const TStemConstruct* stem : group->stems)
    {
        // The first stem to match settles the rating. One built on this very line is rated by its
        // beam fit less 90; one merely close by gives dx - 45, so 3 pixels away gives -42.
        if (stem->GetLinePrimitive() == line) return int16_t(stem->beamFit - 90);
        const int32_t dx = std::abs(stem->x - anchorX);
        if (dx <= HandwritingEngine.metrics.halfStave) return int16_t(dx - 45);
    }
    return 0;
}
