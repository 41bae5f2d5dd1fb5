#include "engine/AccidentalClassification.h"

#include "engine/BitmapRegions.h"
#include "engine/EngineState.h"
#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t kAcciHoleFlag = 0x8, kAcciHoleUnsure = 0x10;
constexpr uint64_t kOptionInkGap = 1ull << 18;

int32_t AcciS() { return HandwritingEngine.metrics.staveSize; }

TLinePrimitive* AsLine(TPrimitive* p)
{
    auto* line = ToLine(p);
    return line && line->GetStartPoint()->x != kEmptyValue ? line : nullptr;
}

// The first run of ink on a row from x0 (map coordinates): its start and end (exclusive), and
// whether a second run follows before x1.
struct TRowRuns
{
    int32_t start = kEmptyValue, end = kEmptyValue;
    bool second = false;
};
TRowRuns RowRuns(const TContiguousDrawnRegion& region, int32_t y, int32_t x0, int32_t x1)
{
    TRowRuns r;
    int32_t x = x0;
    while (x < x1 && !region.IsOwnMapPixel(x, y)) ++x;
    if (x >= x1) return r;
    r.start = x;
    while (x < x1 && region.IsOwnMapPixel(x, y)) ++x;
    r.end = x;
    while (x < x1 && !region.IsOwnMapPixel(x, y)) ++x;
    r.second = x < x1;
    return r;
}

// Ink runs met walking beside a line from its end to its start: runs of two rows or more that end
// in two background rows.
int32_t CountRunsAlongLine(const TContiguousDrawnRegion& region, const TLinePrimitive& line, const TSPoint& start,
                           const TSPoint& end, int32_t offset)
{
    const int32_t limit = HandwritingEngine.sizeFactor * AcciS() / 100;
    const int32_t dy = end.y - start.y;
    int32_t runs = 0, run = 0, blank = 0;
    for (int32_t y = end.y; y >= start.y; --y)
    {
        const int32_t lineX = dy != 0 ? start.x + int32_t(int64_t(end.x - start.x) * (y - start.y) / dy) : start.x;
        if (region.IsOwnMapPixel(lineX + offset, y))
        {
            ++run, blank = 0;
            if (run > limit) return -2;
            continue;
        }
        if (run > 0 && ++blank >= 2)
        {
            if (run >= 2) ++runs;
            run = 0;
        }
    }
    (void)line;
    return runs;
}

// The pen's stroke thickness: the vertical one measured, else the stroke width, else an eighth of S.
double StrokeThickness(const TParseDispatcher& d)
{
    if (d.GetVerticalStrokeThickness() < kEmptyValue && d.GetVerticalStrokeThickness() > 0)
        return d.GetVerticalStrokeThickness();
    if (d.GetStrokeWidth() < kEmptyValue && d.GetStrokeWidth() >= 1) return d.GetStrokeWidth();
    return MaxInt(AcciS() / 8, 1);
}

// The ink gap the thin-stroke tests compare with: the pen's, else (before the pen is measured) its
// stroke thickness.
int32_t InkGapOrStroke(const TParseDispatcher& d)
{
    if (d.GetInkGap() != kEmptyValue && d.GetInkGap() > 0) return d.GetInkGap();
    return int32_t(std::ceil(StrokeThickness(d)));
}

// A line whose own ends lie within a quarter space of the region's top and bottom (the walk beside
// it is what takes its ends inwards).
bool RunsTheRegionsHeight(const TLinePrimitive* line, const TSRect& b)
{
    const int32_t quarter = HandwritingEngine.metrics.quarterStave;
    return line && line->GetStartPoint()->y - b.top < quarter && b.bottom - line->GetEndPoint()->y < quarter;
}

// A circle drawn round a flat's bowl from inside it passes outside the bowl and meets only the
// stem, above and below the centre: two crossings, both on a main line that runs the region's
// height with nothing left of it.
bool StemAloneCrossed(const TContiguousDrawnRegion& region, const TAccidentalSpokes& spokes, const TSPoint& centre,
                      int32_t leftStrokes)
{
    if (leftStrokes != 0) return false;
    TSPoint s{0, 0}, e{0, 0};
    const TLinePrimitive* line = MainLineOnSide(region, true, s, e);
    if (!RunsTheRegionsHeight(line, region.GetBounds())) return false;
    const int32_t quarter = HandwritingEngine.metrics.quarterStave;
    int32_t above = 0, below = 0;
    for (const TAccidentalSpoke& spoke : spokes.spokes)
    {
        if (!spoke.present) continue;
        const int32_t x = line->XAtY(spoke.y);
        if (x == kEmptyValue || AbsInt(spoke.x - x) > quarter) return false;
        (spoke.y > centre.y ? above : below) += 1;
    }
    return above == 1 && below == 1;
}

// A printed natural is narrower than the circle drawn round its hole: the circle meets only the
// ends of its two uprights, the left one running on above the centre and the right one below it.
bool NaturalUprightsCrossed(const TParseDispatcher& d, const TAccidentalSpokes& spokes, const TSPoint& centre)
{
    if (!d.IsScannedInput()) return false;
    for (int k = 0; k < TAccidentalSpokes::kSectors + 1; ++k)
        if (spokes.spokes[k].present != (k == 1 || k == 5)) return false;
    const TAccidentalSpoke& low = spokes.spokes[1];
    const TAccidentalSpoke& high = spokes.spokes[5];
    return low.x > centre.x && low.y < centre.y && high.x < centre.x && high.y > centre.y;
}

}  // namespace

bool UsesInkGapOption(const TParseDispatcher& d) { return !d.IsScannedInput() && (d.GetOptions() & kOptionInkGap); }

TLinePrimitive* MainLineOnSide(const TContiguousDrawnRegion& region, bool left, TSPoint& start, TSPoint& end)
{
    const int32_t half = region.GetBounds().Height() / 2;
    const bool scanned = HandwritingEngine.metrics.scannedInput;
    TLinePrimitive* chosen = nullptr;
    TSPoint cs{0, 0}, ce{0, 0};
    for (TPrimitive* p : const_cast<TContiguousDrawnRegion&>(region).GetLinePrimitives())
    {
        TLinePrimitive* line = AsLine(p);
        if (!line || !line->HasKindBits(kKindVertical)) continue;
        TSPoint s = *line->GetStartPoint(), e = *line->GetEndPoint();
        if (AbsInt(e.y - s.y) < half) continue;
        // The ends shrunk by 15 % of the extent.
        const int32_t ix = (e.x - s.x) * 15 / 100, iy = (e.y - s.y) * 15 / 100;
        s = TSPoint{s.x + ix, s.y + iy}, e = TSPoint{e.x - ix, e.y - iy};
        if (!chosen)
        {
            chosen = line, cs = s, ce = e;
            continue;
        }
        // A line replaces the chosen one when both of its shrunk ends lie on that side of it.
        auto beyond = [&](const TSPoint& p) {
            const int32_t x = line->XAtY(p.y);
            return left ? p.x > x : p.x < x;
        };
        const bool first = beyond(cs), second = beyond(ce);
        // On a page a sign's bowl or bar fitted as a steep line can come first and cross the
        // upright it leans on; the longer of two lines that cross is the sign's upright.
        const bool crossing = scanned && first != second && AbsInt(e.y - s.y) > AbsInt(ce.y - cs.y);
        if ((first && second) || crossing) chosen = line, cs = s, ce = e;
    }
    if (chosen) start = cs, end = ce;
    return chosen;
}

int32_t CountStrokesBesideMainLine(const TContiguousDrawnRegion& region, bool left)
{
    TSPoint s{0, 0}, e{0, 0};
    const TLinePrimitive* line = MainLineOnSide(region, left, s, e);
    if (!line) return -1;
    const double slope = e.y != s.y ? double(e.x - s.x) / double(e.y - s.y) : 0.0;
    int32_t offset = int32_t((AcciS() / 5) * (std::sqrt(std::fabs(slope)) + 1));
    if (left) offset = -offset;
    return CountRunsAlongLine(region, *line, s, e, offset);
}

int16_t UpperRowProfileScore(const TContiguousDrawnRegion& region, const TSPoint& centre, const TSRect& square,
                             int32_t inkGap, int32_t& singleRun)
{
    const TSRect& b = region.GetBounds();
    const int32_t step = MaxInt(AcciS() / 10, 1), gap = inkGap == kEmptyValue ? 0 : inkGap;
    const int32_t thin = MinInt(2 * gap, b.Width() / 2);
    int32_t count = 0, rightmost = kEmptyValue;
    for (int32_t y = b.top + 1; y < centre.y; y += step)
    {
        const TRowRuns r = RowRuns(region, y, b.left, b.right);
        if (r.start == kEmptyValue) continue;
        if (rightmost == kEmptyValue || r.end - 1 > rightmost) rightmost = r.end - 1;
        if (!r.second && r.end - r.start < thin) ++count;
    }
    singleRun = count * step;
    const int32_t quarter = b.Height() / 4, halfWidth = square.Width() / 2;
    const int32_t share = quarter > 0 ? MinInt(singleRun * 100 / quarter, 100) : 100;
    const int32_t reach =
        rightmost == kEmptyValue || halfWidth <= 0 ? 0 : MaxInt((rightmost - square.CentreX()) * 100 / halfWidth, 0);
    return int16_t((share + reach) / 2);
}

int32_t CrossbarScore(const TContiguousDrawnRegion& region, const TSRect& square)
{
    int32_t flatLeft = kEmptyValue, flatRight = kEmptyValue, steepLeft = kEmptyValue, steepRight = kEmptyValue;
    int32_t steep = 0;
    for (TPrimitive* p : const_cast<TContiguousDrawnRegion&>(region).GetLinePrimitives())
    {
        TLinePrimitive* line = AsLine(p);
        if (!line || !line->HasKindBits(kKindHorizontal | kKindVertical)) continue;
        const TSRect& lb = *line->GetBounds();
        if (lb.right <= square.left || lb.left >= square.right || lb.bottom <= square.top || lb.top >= square.bottom)
            continue;
        if (line->HasKindBits(kKindHorizontal))
        {
            flatLeft = flatLeft == kEmptyValue ? lb.left : MinInt(flatLeft, lb.left);
            flatRight = flatRight == kEmptyValue ? lb.right : MaxInt(flatRight, lb.right);
        }
        else if (!line->HasKindBits(kKindReverseTraced))
        {
            steepLeft = steepLeft == kEmptyValue ? lb.left : MinInt(steepLeft, lb.left);
            steepRight = steepRight == kEmptyValue ? lb.right : MaxInt(steepRight, lb.right);
            ++steep;
        }
    }
    int32_t bonus = 0;
    if (steep >= 2 && flatLeft != kEmptyValue)
    {
        const int32_t overlap = MinInt(flatRight, steepRight) - MaxInt(flatLeft, steepLeft);
        const int32_t s = PercentOf(MaxInt(overlap, 0), MaxInt(flatRight - flatLeft, 1));
        if (s > 30) bonus = 30;
    }
    else if (square.AspectPercent(false) > 40)
        bonus = 30;
    int32_t two = 0, unpreceded = 0;
    for (int32_t y = square.top; y < square.bottom; ++y)
    {
        const TRowRuns r = RowRuns(region, y, square.left, square.right);
        if (!r.second) continue;
        ++two;
        if (!region.IsOwnMapPixel(r.start - 1, y) && RowRuns(region, y, region.GetBounds().left, r.start).start == kEmptyValue)
            ++unpreceded;
    }
    return MaxInt(PercentOf(two, region.GetBounds().Height()) - 33, 0) + bonus + (unpreceded > 2 ? 30 : 0) - 50;
}

int16_t CornerInkDepth(const TContiguousDrawnRegion& region)
{
    const TSRect& b = region.GetBounds();
    const int32_t w = b.Width(), h = b.Height();
    if (w <= 0 || h <= 0) return 100;
    int32_t met = 0;
    for (int32_t k = 0; k < w; ++k)
        for (int32_t i = 0; i <= k && i < h; ++i)
            if (region.IsOwnMapPixel(b.left + k - i, b.bottom - 1 - i) && ++met >= 2) return int16_t(k * 100 / w);
    return 100;
}

int32_t ExpectedAccidentalHole(TParseDispatcher& d, uint8_t type)
{
    int32_t sharp = 0, flat = 0, natural = 0;
    d.GetStatistics().GetAccidentalMeans(nullptr, nullptr, &sharp, &flat, &natural, nullptr);
    const int32_t learned = type == 2 ? sharp : type == 3 ? flat : type == 1 ? natural : 0;
    if (learned > 0) return learned;
    const int32_t profile = type >= 1 && type <= 3 ? d.GetAccidentalArea(type - 1) : 0;
    return profile > 0 ? profile : HandwritingEngine.metrics.defaultHoleSize;
}

int32_t ExpectedAccidentalHeight(TParseDispatcher& d, uint8_t type)
{
    TAcciStat sharp, flat, natural;
    d.GetStatistics().GetAccidentalKindMeans(&sharp, &flat, &natural);
    const int32_t learned = type == 2 ? sharp.size.height : type == 3 ? flat.size.height : type == 1 ? natural.size.height : 0;
    return learned > 0 ? learned : HandwritingEngine.engineMetrics.gAccidentalMetric25;
}

int32_t AccidentalStemHeight(const TContiguousDrawnRegion& region, const TSPoint& centre, const TLinePrimitive* line)
{
    const int32_t s = AcciS();
    const TSRect& hole = region.GetLargestClosureRect();
    const int32_t holeWidth = hole.left != kEmptyValue ? hole.Width() : 0;
    int32_t t = region.VerticalInkRun(centre.x, centre.y, MaxInt(2 * holeWidth, HandwritingEngine.metrics.quarterStave), true);
    if (t < s && line)
    {
        t = line->GetHeight();
        if (t < s) t = region.GetBounds().Height();
    }
    return t;
}

TAccidentalClass ClassifyAccidental(TParseDispatcher& d, TContiguousDrawnRegion& region, const TSPoint& centre,
                                    int32_t hint, int32_t holeSize, TAccidentalSpokes& spokes)
{
    const int32_t s = AcciS(), quarter = HandwritingEngine.metrics.quarterStave;
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    const int32_t g = m.gAccidentalMetric23;
    const TSRect& b = region.GetBounds();
    const int32_t H = b.Height();
    TAccidentalClass out;
    const int32_t leftStrokes = CountStrokesBesideMainLine(region, true);
    const int32_t r = TAccidentalSpokes::ProbeRadius(d, region, centre);
    TSRect square{};
    const bool crossed = spokes.ProbeCircle(d, region, centre, r, leftStrokes, square) != 0;
    const bool naturalUprights = !crossed && NaturalUprightsCrossed(d, spokes, centre);
    if (!crossed && !naturalUprights && !StemAloneCrossed(region, spokes, centre, leftStrokes)) return out;
    int32_t A = 0, B = 0, C = 0;

    int32_t h = hint;
    if (h == 0x7fff)
    {
        bool found = false;
        const TSPoint row = DensestRowCentre(region, false, &found);
        h = found && H > 0 ? row.y * 100 / H : 100;
    }
    int32_t dF = RangeDeviationPercent(h, 20, 43, 30), dN = RangeDeviationPercent(h, 40, 60, 30);
    if (holeSize != 0 && H > 0)
    {
        const int32_t c = (centre.y - b.top) * 100 / H;
        dF = (dF + RangeDeviationPercent(c, 15, 35, 30)) / 2;
        dN = (dN + RangeDeviationPercent(c, 45, 55, 30)) / 2;
    }
    // A circle that met two uprights above and below the centre and nothing in a level sector,
    // thick crossings included.
    const bool uprightsOnly = !spokes.Has(0) && !spokes.Has(3) && !spokes.Has(4) && !spokes.Has(7) && spokes.Has(1) &&
                              spokes.Has(2) && spokes.Has(5) && spokes.Has(6);
    const int32_t Q = spokes.SpokeRunScore(StrokeThickness(d));
    square.Intersect(b);
    out.square = square;

    if (spokes.Has(0) && spokes.Has(7))
    {
        const TSPoint p{spokes.spokes[0].x, spokes.spokes[0].y}, q{spokes.spokes[7].x, spokes.spokes[7].y};
        B += (100 - region.TraceSegment(p, q)) * 35 / 100;
    }
    const int32_t nR = int32_t(spokes.Has(0)) + spokes.Has(3) + spokes.Has(4) + spokes.Has(7);
    int32_t e6 = spokes.Has(6) ? g / 2 : 0;
    const int32_t pair = spokes.Has(5) && spokes.Has(6) && spokes.Has(0) && spokes.Has(3) ? g / 2 : 0;
    const int32_t x56 = spokes.Has(5) && spokes.Has(6) ? g / 2 : 0;
    const int32_t k = ((spokes.Has(5) || spokes.Has(6)) && (spokes.Has(1) || spokes.Has(2)) ? g : 0) +
                      g / 2 * (int32_t(spokes.Has(1)) + spokes.Has(2) + spokes.Has(5));

    int32_t u = 0;
    const int32_t P = UpperRowProfileScore(region, centre, square, InkGapOrStroke(d), u);
    TSPoint ls{0, 0}, le{0, 0};
    out.mainLine = MainLineOnSide(region, true, ls, le);
    int32_t X = 0;
    if (leftStrokes == 0 && RunsTheRegionsHeight(out.mainLine, b))
        B += 50, e6 = 0;
    else
    {
        const int32_t rightStrokes = CountStrokesBesideMainLine(region, false);
        X = CrossbarScore(region, square);
        TSPoint rs{0, 0}, re{0, 0};
        const TLinePrimitive* right = MainLineOnSide(region, false, rs, re);
        // The right line's own start and end, as for the main line.
        if (rightStrokes == 0 && right && right->GetStartPoint()->y - b.top < quarter &&
            b.right - right->GetEndPoint()->x < quarter && square.Width() > 0)
            B += (right->GetWidth() * 100 / square.Width()) / 2, e6 = 0;
    }
    // A sharp's bars reach past its uprights and the circle meets their ends in the level sectors;
    // a natural's bars end at its uprights, so a circle wider than the uprights stand apart meets
    // the two uprights alone, in the steep sectors. Then the steep crossings and the crossbar rows
    // (a natural has them as well) are no sign of a sharp, and the upper rows' profile tells the
    // natural from the flat as it does with a level crossing.
    if (!uprightsOnly)
    {
        A += pair + x56 + X;
        C -= x56 + X;
        if (e6 + k != 0) A += e6 + k;
    }
    if ((nR * g != 0 && k < g) || uprightsOnly) C += MaxInt(P - 50, 0), B += MaxInt(50 - P, 0);
    const int32_t E = region.RateCornerEmptiness();
    C += E / 10, B += E / 5;
    if (Q != 0) A = A * (100 - Q / 4) / 100, B = B * (100 - Q / 4) / 100, C = C * (100 - Q / 4) / 100;
    B = ReducePercent(B, dF), C = ReducePercent(C, dN);
    const TAccidentalTails tails = LowerTailScores(region, centre, InkGapOrStroke(d), u);
    A = A * (tails.sharp + 75) / 100, B = B * (tails.flat + 75) / 100, C = C * (tails.natural + 75) / 100;
    if (A < B && B < C && u <= square.Height() * 40 / 100)
        B += MaxInt(CornerInkDepth(region) - 10, 0);
    else if (UsesInkGapOption(d))
        C += 8 - CornerInkDepth(region) / 10;

    // The size check against what the writer's accidentals measured, else against a stem of 3 S.
    int32_t v[3] = {0, 0, 0};  // sharp, flat, natural
    static constexpr uint8_t kTypes[3] = {2, 3, 1};
    TAcciStat learned[3];
    const bool present = d.GetStatistics().GetAccidentalKindMeans(&learned[0], &learned[1], &learned[2]);
    const uint32_t flags = region.GetFlags();
    if (present)
        for (int i = 0; i < 3; ++i)
        {
            const TAcciStat& L = learned[i];
            auto rel = [](int32_t expected, int32_t got) { return expected ? AbsInt((expected - got) * 100 / expected) : 100; };
            const int32_t dx = rel(L.size.width, b.Width()), dy = rel(L.size.height, H);
            if (holeSize == 0)
                v[i] = ((100 - L.holeWeight) + dx + dy + 150) / 12;
            else
            {
                const TSRect& hole = region.GetLargestClosureRect();
                const int32_t holeDev = hole.left == kEmptyValue ? 200
                                        : MinInt(rel(L.holeSize.width, hole.Width()) + rel(L.holeSize.height, hole.Height()), 200);
                const int32_t areaDev = L.holeArea ? MinInt(AbsInt(L.holeArea - holeSize) * 100 / L.holeArea, 100) : 100;
                v[i] = (L.holeWeight + areaDev + holeDev + dy + dx) / 12;
            }
        }
    else
    {
        const int32_t M = m.gAccidentalMetric25;
        const int32_t t = AccidentalStemHeight(region, centre, out.mainLine);
        const int32_t base = PercentOf(MaxInt(AbsInt(t - M) - int32_t(m.gAccidentalMetric26) * M / 100, 0), M);
        for (int i = 0; i < 3; ++i)
        {
            if (!(flags & kAcciHoleFlag))
                v[i] = base + 50;
            else if (flags & kAcciHoleUnsure)
                v[i] = base + 25;
            else
            {
                const int32_t e = MaxInt(ExpectedAccidentalHole(d, kTypes[i]), 1);
                v[i] = base + AbsInt(e - holeSize) * 100 / e;
            }
            v[i] /= 4;
        }
    }
    for (int32_t& x : v) x = MinInt(x, 60);
    A = A * (100 - v[0]) / 100, B = B * (100 - v[1]) / 100, C = C * (100 - v[2]) / 100;
    out.type = DecideAccidentalType(A, B, C, out.confidence);
    // The scores are made for pen strokes, whose uprights cross the circle: a printed natural's two
    // upright ends alone count for a sharp there.
    if (naturalUprights) out.type = 1, out.confidence = int16_t(MaxInt(MaxInt(A, B), C) * 60 / 100);
    (void)s;
    return out;
}
