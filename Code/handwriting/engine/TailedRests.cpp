// The tailed-rest pass: strokes with hooks on their left probed column by column, rated on their
// slant, length, hooks and surroundings.
#include "engine/TailedRests.h"

#include "engine/BitmapRegions.h"
#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"
#include "engine/RestConstructs.h"
#include "engine/SearchPredicates.h"
#include "engine/StaffInfo.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr uint32_t kRegionNoTailedRest = 0x40000000, kRegionNoTail = 0x400000;

int32_t TailStave() { return HandwritingEngine.metrics.staveSize; }

bool OwnInk(const TBitmapRegion& r, int32_t x, int32_t y) { return r.IsOwnMapPixel(x, y); }

struct TProbeTally
{
    int32_t probes = 0, failures = 0;
};

// The map regions whose labels a probe line up the hooks crosses, at most five.
void CollectTailRegions(TTailedRestConstruct& rest, int32_t rowLimit, int32_t x, int32_t startRow, double slope)
{
    TBitmapRegion* own = rest.GetRegion();
    TRegionMap* map = own ? own->GetMap() : nullptr;
    if (!map) return;
    const TSRect& R = own->GetBounds();
    std::vector<uint16_t> seen;
    double xc = x;
    for (int32_t b = startRow; b > rowLimit; --b)
    {
        if (startRow - 1 <= R.top) break;
        xc -= slope;
        const int32_t px = int32_t(xc);
        if (px < R.left) break;
        const uint16_t label = uint16_t(map->ReadPixel(px, b - 1));
        if (label != kNoLabel && label != own->GetLabel() && seen.size() < 5 &&
            std::find(seen.begin(), seen.end(), label) == seen.end())
        {
            seen.push_back(label);
            for (TBitmapRegion* g : map->GetRegions())
            {
                auto* drawn = ToDrawnRegion(g);
                if (!drawn || drawn->GetLabel() != label) continue;
                if (!drawn->IsConsumed() && !(drawn->GetFlags() & kRegionNoTail) && rest.tailRegions.size() < 5)
                    rest.tailRegions.push_back(drawn);
                break;
            }
        }
        if (b - 2 <= R.top) break;
    }
}

// Probes every other column from b to c; the least hook count of the probes, 0 when one meets no hook.
int16_t ProbeHooks(TTailedRestConstruct& rest, int32_t rowLimit, int32_t b, int32_t c, TProbeTally& tally,
                   int32_t* meanRun, double slope)
{
    const TBitmapRegion& region = *rest.GetRegion();
    const int32_t start = region.GetBounds().bottom - 1;
    int32_t first = 0, mean = 0;
    ++tally.probes;
    int16_t kept = ProbeTailedRestLine(region, rowLimit, b, start, &first, &mean, slope);
    if (kept == 0 || kept == kProbeRunTooLong) ++tally.failures, kept = 0;
    if (first > TailStave() * HandwritingEngine.engineMetrics.gTailedRestMetric10 / 100) return 0;
    int32_t x = b + 2;
    for (; x < c; x += 2)
    {
        if (kept == 0) return 0;
        ++tally.probes;
        int32_t m = 0;
        const int16_t n = ProbeTailedRestLine(region, rowLimit, x, start, nullptr, &m, slope);
        if (n == kProbeRunTooLong)
        {
            ++tally.failures;
            continue;
        }
        if (n == 0)
        {
            ++tally.failures;
            return 0;
        }
        if (n < kept) kept = n, mean = m;
    }
    if (kept == 0) return 0;
    CollectTailRegions(rest, rowLimit, x, start, slope);
    if (meanRun) *meanRun = mean;
    return kept;
}

}  // namespace

int16_t ProbeTailedRestLine(const TBitmapRegion& region, int32_t rowLimit, int32_t x, int32_t startRow,
                            int32_t* firstInkDistance, int32_t* meanRun, double slope)
{
    const TSRect& R = region.GetBounds();
    const int32_t longest = HandwritingEngine.sizeFactor * TailStave() / 100;
    int32_t run = 0, gaps = 0, hooks = 0, runSum = 0, firstInk = kEmptyValue;
    double xc = x;
    for (int32_t f = startRow; f - 1 > R.top && f > rowLimit; --f)
    {
        const int32_t px = int32_t(xc);
        if (px < R.left)
        {
            // A pen rest's lowest knob (the only one of a rest of one hook) is the region's leftmost
            // ink, and a probe parallel to the stroke through it leaves the region inside it. No
            // column beyond holds the region's ink, so the rows after would be paper: the run is a
            // hook, as two rows of paper would have made it, and is not lost with the walk.
            if (HNPIsInkInput() && run >= 2) ++hooks, runSum += run;
            break;
        }
        const bool here = OwnInk(region, px, f) || OwnInk(region, px + 1, f);
        const bool below = OwnInk(region, px, f - 1) || OwnInk(region, px + 1, f - 1);
        if (here && below)
        {
            if (firstInk == kEmptyValue) firstInk = f - 1;
            ++run;
        }
        else if (++gaps == 2 && run >= 2)
            ++hooks, runSum += run, run = 0, gaps = 0;
        if (run == 2 || gaps == 2)
            gaps = 0;
        else if (run > longest)
            return kProbeRunTooLong;
        xc -= slope;
    }
    if (firstInkDistance) *firstInkDistance = firstInk == kEmptyValue ? 0 : startRow - firstInk;
    if (meanRun && hooks) *meanRun = runSum / hooks;
    return int16_t(hooks);
}

int16_t CountTailedRestHooks(TParseDispatcher& d, TTailedRestConstruct& rest, const TLinePrimitive& line)
{
    auto* region = ToDrawnRegion(rest.GetRegion());
    if (!region) return 0;
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    const int32_t S = TailStave(), half = HandwritingEngine.metrics.halfStave;
    const int32_t quarter = HandwritingEngine.metrics.quarterStave, eighth = HandwritingEngine.metrics.eighthStave;
    const TSRect& R = region->GetBounds();
    const int32_t l = R.left, t = R.top, w = R.Width(), h = R.Height();
    if (w <= 0 || h < 2) return 0;
    int32_t confidence = 100;
    rest.tailRegions.clear();
    const double s = line.GetSlope();
    // The hook knob: the first column whose lowest ink rises well above the column before.
    int32_t x = 0, c = 0, previous = 0;
    for (; x < w; ++x)
    {
        c = 0;
        for (int32_t y = h - 1; y >= 0; --y)
            if (!(*region->GetPixel(x, y) & 1))
            {
                c = y;
                break;
            }
        if ((c > h * 30 / 100 && c > previous + quarter) || x == w - 1) break;
        previous = c;
    }
    int32_t a0 = 0;
    if (c > 0)
    {
        int32_t row = c;
        while (row > 0 && (!(*region->GetPixel(x, row) & 1) || (row + 1 < h && !(*region->GetPixel(0, row + 1) & 1))))
            --row;
        a0 = row;
    }
    const TSPoint P{l + x, t + (a0 + c + 1) / 2};
    // The stroke's ends by y (a traced line's own start may be either).
    const TSPoint ls = *line.GetStartPoint(), le = *line.GetEndPoint();
    // The foot of P on the stroke.
    const double fy = (P.y - s * ls.x + s * s * ls.y + s * P.x) / (1 + s * s);
    const TSPoint F{int32_t(ls.x + s * (fy - ls.y)), int32_t(fy)};
    if (F.y > le.y) confidence = ScaleByComplement(confidence, RampPercent(F.y - le.y, 0, quarter + half), 50);
    const double dist = std::hypot(double(P.x - F.x), double(P.y - F.y));
    if (dist < m.gTailedRestMetric13 || dist > 3 * S) return 0;
    const TSPoint M{(P.x + F.x) / 2, (P.y + F.y) / 2};
    const int32_t B = line.XAtY(M.y) - M.x;
    if (B < 0) return 0;
    // Ink of the region half a stave right of the stroke.
    int32_t right = 0;
    double xr = line.XAtY(R.bottom - 1) + half;
    for (int32_t y = R.bottom - 1; y > R.top; --y, xr -= s) right += OwnInk(*region, int32_t(xr), y);
    confidence = std::max(confidence - 4 * right, 3);
    double pen = d.GetStrokeWidth();
    if (!(pen > 0) || pen == kEmptyValue) pen = d.GetPenPairDefault()[0];
    const int32_t x0 = line.XAtY(R.bottom - 1) - int32_t((pen + 0.5) * 0.5);
    const int32_t rowLimit = t + std::max(w / 4, half);
    TProbeTally tally;
    int32_t inner = 0, outer = 0;
    const int16_t d1 = ProbeHooks(rest, rowLimit, x0 - B, x0 - B / 4, tally, &inner, s);
    const int32_t E = x0 - B - (B + 1) / 2;
    const int16_t d2 = ProbeHooks(rest, rowLimit, E, x0 - B, tally, &outer, s);
    const int16_t n = std::max(d1, d2);
    if (n <= 0 || n > m.gTailedRestMetric1) return 0;
    rest.SetBoundsTo(TSRect{E, ls.y, line.XAtY(R.bottom - 1) + eighth, R.bottom - 1});
    rest.hookPoint = TSPoint{ls.x + eighth, ls.y + eighth};
    const int32_t G = d1 < d2 ? outer : inner, k = d.GetInkGap();
    if (k > 0 && k != kEmptyValue && G > 2 * k) confidence = ScaleByComplement(confidence, (30 * G - 60 * k) / (2 * k), 20);
    const double tol = m.gTailedRestMetric3, e = std::fabs(line.GetAngle() - m.gTailedRestMetric2) - 0.5 * tol;
    if (e > 0) confidence -= std::min(100, int32_t(e / tol * 100));
    const int32_t N = std::max(m.gTailedRestMetric9, 1);
    confidence = ScaleByComplement(confidence, std::abs(line.GetLength() - N) * 25 / N, 25);
    const int32_t Y = n == 2 ? t + h / 2 : n == 1 ? t + h * 75 / 100 : t;
    confidence = ReducePercent(confidence, std::max<int32_t>(PercentOf(Y - P.y, h), region->TraceSegment(ls, le)));
    // With pen input the holes are measured for this rating alone. A region keeps its first hole
    // analysis for every later reader, and one made here, for a candidate that may come to
    // nothing, changed how the later stages read a note's region: a chord whose stem and heads the
    // probes took for a rest's stroke and hooks lost its note, or gained a second record. Scanned
    // pages keep the analysis (their later stages, the shape-rest search among them, read it).
    const bool penInk = HNPIsInkInput();
    TContiguousDrawnRegion::TShapeState kept;
    if (penInk) kept = region->SaveShapeState();
    if (region->HasClosureOfSize(1))
    {
        const int32_t Z = (region->GetFlags() & 0x10) ? 30 : 20;
        confidence = ReducePercent(confidence, n < 2 ? Z : Z + 5 - 5 * n);
    }
    if (penInk) region->RestoreShapeState(kept);
    if (tally.failures > 0) confidence = ReducePercent(confidence, tally.failures * 40 / tally.probes);
    rest.SetConfidence(int16_t(confidence));
    return n;
}

int32_t TailedRestAllowance(int16_t hooks, int32_t lineThickness)
{
    return (30 / std::max<int16_t>(hooks, 1) + 59) * TailStave() / 100 + lineThickness;
}

bool BuildTailedRest(TParseDispatcher& d, TLinePrimitive& line, TTailedRestConstruct& rest)
{
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    const int32_t S = TailStave();
    TBitmapRegion* region = line.GetRegion();
    if (!region) return false;
    const int32_t a = region->GetBounds().bottom;
    const double low = m.gTailedRestMetric5, high = m.gTailedRestMetric4;
    const double angle = line.GetAngle();
    if (line.GetCurvature() > m.gBeamMetric1 || angle < low || angle > high) return false;
    // A steep stroke is fitted to its ink again before it is measured.
    std::unique_ptr<TLinePrimitive> refit;
    const TLinePrimitive* work = &line;
    if (angle > m.gTailedRestMetric2 - 0.075 * m.gStaffMetric19)
    {
        refit.reset(line.Clone());
        if (!refit->FitToInk(nullptr, nullptr)) refit.reset(line.Clone());
        const double g = refit->GetAngle();
        if (g < low || g > high) return false;
        work = refit.get();
    }
    rest.SetPrimitive(const_cast<TLinePrimitive*>(work));
    // The refitted copy dies with this call: a failed candidate is left holding the line itself.
    auto fail = [&] {
        rest.SetPrimitive(&line);
        return false;
    };
    const TSPoint ws = *work->GetStartPoint(), we = *work->GetEndPoint();
    TStaffInfo* staff = d.NearerStaff(ws.y, we.y, nullptr);
    if (!staff) return fail();
    const int32_t thickness = staff->GetLineThickness();
    if (S * 89 / 100 + thickness < a - we.y) return fail();
    if (!region->LineCoverageBelow(*work, m.gTailedRestMetric6)) return fail();
    const int16_t hooks = CountTailedRestHooks(d, rest, *work);
    rest.hookCount = hooks;
    if (hooks == 0) return fail();
    const TSRect& wb = *work->GetBounds();
    const int32_t u = std::max(staff->GetMinY() - wb.bottom, wb.top - staff->GetMaxY());
    if (u > 0) rest.SetConfidence(int16_t((3 * S - u) * rest.GetConfidence() / (3 * S)));
    if (TailedRestAllowance(hooks, thickness) < a - we.y) return fail();
    rest.SetStaffId(staff->GetId());
    rest.durationCode = 32u >> hooks;
    rest.SetPrimitive(&line);
    return true;
}

bool CheckTailedRestSides(TTailedRestConstruct& rest)
{
    auto* region = ToDrawnRegion(rest.GetRegion());
    const TLinePrimitive* line = rest.GetLinePrimitive();
    if (!region || !line) return false;
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    const int32_t half = HandwritingEngine.metrics.halfStave;
    const TSPoint s = *line->GetStartPoint(), e = *line->GetEndPoint();
    return region->ForeignPercentOnSegment({s.x - half, s.y}, {s.x - half, s.y + half}, 0) >= m.gTailedRestMetric11 &&
           region->ForeignPercentOnSegment({s.x + half, s.y}, {e.x + half, e.y}, 0) >= m.gTailedRestMetric12;
}

bool TTailedRestConstruct::CollectComponents(std::vector<TComponentContiguousRegion>& out)
{
    if (!TConstruct::CollectComponents(out)) return false;
    for (TBitmapRegion* tail : tailRegions) out.emplace_back(tail, 0);
    return true;
}

bool TryTailedRest(TParseDispatcher& d, TLinePrimitive& line)
{
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    TBitmapRegion* region = line.GetRegion();
    if (!region) return false;
    const int32_t h = region->GetBounds().Height();
    if (h < m.gTailedRestMetric7 || h > m.gTailedRestMetric8) return false;
    TTailedRestConstruct rest(region, nullptr);
    rest.SetConfidence(100);
    if (!BuildTailedRest(d, line, rest) || !CheckTailedRestSides(rest)) return false;
    if (FindRestDots(d, rest) == kTooManyDots) return false;
    // A full vector refuses the rest.
    TTailedRestConstruct* stored = d.GetConstructs().tailedRests.Add(rest);
    if (!stored) return false;
    stored->Commit(nullptr);
    return true;
}

bool BuildTailedRests(TParseDispatcher& d, const TStageRun& run)
{
    const bool setFilter = !(run.code & 1);
    const uint32_t previous = setFilter ? d.SetPrimitiveFilter(run.code) : 0;
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    TPrimitiveList lines = RestStrokeCandidates(d, m.gTailedRestMetric8, m.gTailedRestMetric7 - 2);
    TLineSearchHandle handle(&lines, TSRect{0, 0, d.GetBitmapWidth(), d.GetBitmapHeight()});
    TLinePrimitiveVerticalRHCallback vertical(&d);
    bool ran = true;
    while (TLinePrimitive* line = d.NextLinePrimitive(handle, vertical))
    {
        auto* region = dynamic_cast<TContiguousRegion*>(line->GetRegion());
        if (!region || line->GetStartX() < d.GetStartX() || region->OwnerIsAccumulated() ||
            (region->GetFlags() & kRegionNoTailedRest))
            continue;
        TryTailedRest(d, *line);
        if (!d.PollCallback())
        {
            ran = false;
            break;
        }
    }
    // Restored on a stop request too: the stages after this one keep their own filter.
    if (setFilter) d.SetPrimitiveFilter(previous);
    return ran;
}
