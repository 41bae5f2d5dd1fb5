// The ink probes of a line primitive: where the ink of its bounds is centred, the best line through
// the ink beside it, how wide its ink is at either end of a stem. Pixels are read in map coordinates
// through the region; outside the map they read as background with no label.
#include "engine/LineInkProbes.h"
#include "engine/LinePrimitives.h"

#include "engine/BitmapRegions.h"
#include "engine/EngineState.h"
#include "engine/EpisodeRegions.h"
#include "engine/LineFit.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"
#include "engine/StaffInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace
{
constexpr int32_t kNoEndWidth = 0x40000000;
constexpr int32_t kEndClassUnmeasured = 8192, kEndClassWide = 64, kEndClassNarrow = 128;

// Whether the probe at main-axis position u and cross position c reads background; the roles of
// x and y follow the line's main axis.
bool IsBackgroundOnAxis(const TBitmapRegion* region, bool horizontal, int32_t u, int32_t c)
{
    return horizontal ? region->IsBackgroundAt(u, c) : region->IsBackgroundAt(c, u);
}
}  // namespace

const TSPoint& TLinePrimitive::GetInkCentre()
{
    if (m_flags & kPrimitiveInkCentreCached) return m_inkCentre;
    // 32-bit counts: a long thick line holds more ink pixels than a short count can.
    int32_t count = 0;
    int64_t sumX = 0, sumY = 0;
    if (m_region)
        for (int32_t y = m_bounds.top; y < m_bounds.bottom; ++y)
            for (int32_t x = m_bounds.left; x < m_bounds.right; ++x)
                if (!m_region->IsBackgroundAt(x, y)) ++count, sumX += x, sumY += y;
    if (count != 0)
        m_inkCentre.Init(int32_t(sumX / count), int32_t(sumY / count));
    else
        m_inkCentre = m_anchor;
    m_flags |= kPrimitiveInkCentreCached;
    return m_inkCentre;
}

bool TLinePrimitive::FitToInk(TSRect* out, double* slopeOut)
{
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    if (!m_region || !d) return false;
    const TParseMetrics& m = HandwritingEngine.metrics;
    const bool horizontal = IsHorizontal();

    const TSRect& rb = m_region->GetBounds();
    const int32_t e8 = m.eighthStave;
    if (m_start.x < rb.left - e8 || m_start.y < rb.top - e8 || m_end.x > rb.right + e8 || m_end.y > rb.bottom + e8)
        return false;

    const int32_t startU = horizontal ? m_start.x : m_start.y, endU = horizontal ? m_end.x : m_end.y;
    const int32_t startC = horizontal ? m_start.y : m_start.x;
    const int32_t extent = endU - startU;
    int32_t step = extent / 12;
    if (step < m.quarterStave) step = extent / MaxInt(7, extent / m.quarterStave + 2);
    // A backward line would step away from its end; it gives no samples either way.
    if (step <= 0) return false;

    // No stroke thickness learned yet: sample the line's own pixel alone.
    const int32_t w = d->GetInkGap() == kEmptyValue ? 0 : d->GetInkGap();
    const int32_t rows = d->GetBitmapHeight();
    auto fit = std::make_unique<TRegression>();
    fit->Clear();
    auto background = [&](int32_t u, int32_t c) { return IsBackgroundOnAxis(m_region, horizontal, u, c); };

    int32_t lastSampled = kEmptyValue;
    bool firstSampled = false;
    for (int32_t u = startU + 2; u < endU - 2; u += step)
    {
        int32_t c = int32_t(double(u - startU) * m_slope + 0.5) + startC;
        if (background(u, c))
        {
            if (horizontal && (c < 3 || c + 3 >= rows)) continue;
            static constexpr int32_t kTries[6] = {1, -1, 2, -2, 3, -3};
            bool found = false;
            for (int32_t t : kTries)
                if (!background(u, c + t))
                {
                    c += t, found = true;
                    break;
                }
            if (!found) continue;
        }
        if (w < 1)
        {
            fit->AddPoint(u, c);
            if (horizontal) fit->AddPoint(u, c);
        }
        else
        {
            int32_t i = 1, k = 1;
            while (!background(u, c + i) && i < 2 * w) ++i;
            bool stoppedAtBackground = false;
            if (i + 1 < 2 * w)
            {
                while (!background(u, c - k) && i + k + 1 < 2 * w) ++k;
                stoppedAtBackground = background(u, c - k);
            }
            if (stoppedAtBackground)
                fit->AddPoint(u, c + (i - k) / 2);
            else if (horizontal)
                fit->AddPoint(u, c), fit->AddPoint(u, c + (i - k) / 2);
            else
                fit->AddPoint(u, c);
        }
        lastSampled = u;
        if (u == startU + 2) firstSampled = true;
    }

    const bool enough = fit->GetCount() > 3 || (firstSampled && lastSampled != kEmptyValue && lastSampled >= endU - step - 2);
    if (!enough) return false;
    double slope = 0, intercept = 0;
    const double variance = fit->Solve(&slope, &intercept);
    if (variance > (horizontal ? 6.0 : 5.0)) return false;

    int32_t x0, y0, x1, y1;
    if (horizontal)
    {
        x0 = m_start.x, y0 = int32_t(slope * m_start.x + intercept + 0.5);
        x1 = m_end.x, y1 = int32_t(slope * m_end.x + intercept + 0.5);
    }
    else
    {
        x0 = int32_t(slope * m_start.y + intercept + 0.5), y0 = m_start.y;
        x1 = int32_t(slope * m_end.y + intercept + 0.5), y1 = m_end.y;
    }
    TParseDispatcher::ClampPointsToBitmap(x0, y0, x1, y1);
    if (out) out->Set(x0, y0, x1, y1);
    if (slopeOut) *slopeOut = slope;
    return true;
}

int32_t TLinePrimitive::MeasureEndWidth(int side, int32_t reach, int32_t depth, int /*mode*/) const
{
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    // A probe of no depth has no clear share to compare with.
    if (!m_region || !d || depth <= 0) return kNoEndWidth;
    const uint8_t* band = d->GetBandRowMap(m_start.x);
    const int32_t e8 = HandwritingEngine.metrics.eighthStave;

    TSPoint a0, a1;
    if (side == 4)
        a0.Init(m_start.x - 2, m_start.y - e8), a1.Init(m_start.x + int32_t(m_slope * depth) - 2, m_start.y + depth);
    else
        a0.Init(m_end.x - int32_t(m_slope * depth) - 2, m_end.y - depth), a1.Init(m_end.x - 2, m_end.y + e8);
    // No stroke width learned yet: the probe asks for all of its rows clear.
    const double stroke = d->GetStrokeWidth() >= kEmptyValue ? 0.0 : d->GetStrokeWidth();
    const int32_t threshold = 100 - int32_t(stroke * 0.5 * 100 / depth);
    auto clearAt = [&](int32_t dx) {
        const TSPoint p{a0.x + dx, a0.y}, q{a1.x + dx, a1.y};
        return m_region->CountSegmentGaps(p, q, band) >= threshold;
    };

    // Left edge, as an offset of A from its first position.
    int32_t left = 0;
    if (clearAt(0))
    {
        for (int32_t i = 1; i <= 2 && clearAt(i); ++i) left = i;
    }
    else
    {
        bool found = false;
        for (int32_t i = 0; i < reach; ++i)
            if (clearAt(-i))
            {
                left = -i, found = true;
                break;
            }
        if (!found) return kNoEndWidth;
    }

    // Right edge: B starts 4 pixels right of A's first position.
    int32_t right = 4;
    if (clearAt(4))
    {
        int32_t i = 0;
        while (i < 3 && clearAt(4 - i)) ++i;
        right = 4 - i;
        return right - (left + 1);
    }
    for (int32_t i = 0; i < reach; ++i)
        if (clearAt(4 + i)) return 4 + i - left;
    return kNoEndWidth;
}

int32_t TLinePrimitive::MeasureEndWidthAuto(int side, int mode) const
{
    const TParseMetrics& m = HandwritingEngine.metrics;
    const int32_t g = m.staveSize;
    const int32_t lower = m.scannedInput ? g : g / 2, upper = g * 150 / 100;
    const int32_t depth = std::clamp(GetHeight() * 23 / 100, lower, MaxInt(lower, upper));
    return MeasureEndWidth(side, m.endSearchRange, depth, mode);
}

bool TLinePrimitive::IsWideEnd(int which, int32_t depth)
{
    int32_t& cls = which ? m_endClassEnd : m_endClassStart;
    if (cls == kEndClassUnmeasured)
    {
        const int32_t g = HandwritingEngine.metrics.staveSize;
        const int32_t dd = depth == 0x7fffffff ? m_length / 2 : depth;
        const int32_t width = MeasureEndWidth(which ? 8 : 4, g * 70 / 100, dd, 0);
        cls = width > g * 70 / 100 ? kEndClassWide : kEndClassNarrow;
    }
    return cls == kEndClassWide;
}

int16_t TLinePrimitive::TraceSegment() const { return m_region ? m_region->TraceSegment(m_start, m_end) : 0; }

// The probes that judge a line by the ink around it (LineInkProbes.h).

namespace
{
constexpr int32_t kInkProbeNotFound = 0x7fffffff;
constexpr uint16_t kInkProbeNoLabel = 0xffff;
// Beside a stem's end the probe columns must be this nearly free of labels.
constexpr int16_t kClearBesidePercent = 97;
// A line steeper than this has no flat end to extend.
constexpr double kFlatSlopeLimit = 3.0;
// A gap is looked for only in a line this nearly level (radians).
constexpr double kLevelAngleLimit = 0.115;

int32_t ProbeGap() { return HandwritingEngine.metrics.staveSize; }
int32_t ProbeHalfGap() { return HandwritingEngine.metrics.halfStave; }

bool ProbeInkAt(const TBitmapRegion& r, int32_t x, int32_t y) { return !r.IsBackgroundAt(x, y); }
bool ProbeLabelAt(const TBitmapRegion& r, int32_t x, int32_t y)
{
    return uint16_t(r.GetMap()->ReadPixel(x, y)) != kInkProbeNoLabel;
}

// Whether any of the rows [y0, y1) holds ink at column x (transposed: of the columns at row x).
bool InkInProbeRows(const TBitmapRegion& r, int32_t x, int32_t y0, int32_t y1, bool columns)
{
    for (int32_t y = y0; y < y1; ++y)
        if (columns ? ProbeInkAt(r, y, x) : ProbeInkAt(r, x, y)) return true;
    return false;
}

// The first row from `from` up to `to` (exclusive; downwards when `step` is -1) where none of the
// columns [c0, c1) passes the test; `to` when every row has one or there is no row between.
template <typename Test>
int32_t FirstFreeProbeRow(int32_t from, int32_t to, int32_t step, int32_t c0, int32_t c1, Test&& test)
{
    for (int32_t y = from; step > 0 ? y < to : y > to; y += step)
    {
        bool any = false;
        for (int32_t x = c0; x < c1 && !any; ++x) any = test(x, y);
        if (!any) return y;
    }
    return to;
}

// The free row after the end (up to the region's bottom) or before the start (down to its top
// row, which answers when every row has one).
template <typename Test>
int32_t FreeRowBeyondEnd(const TBitmapRegion& region, int32_t from, bool afterEnd, int32_t c0, int32_t c1, Test&& test)
{
    if (afterEnd) return FirstFreeProbeRow(from, region.GetBounds().bottom, 1, c0, c1, test);
    const int32_t top = region.GetBounds().top;
    return MaxInt(top, FirstFreeProbeRow(from, top - 1, -1, c0, c1, test));
}
}  // namespace

int32_t FittedEndXNear(const TLinePrimitive& line, const TPrimitive& other)
{
    if (line.IsHorizontal()) return 0;
    const TSPoint s = *line.GetStartPoint(), e = *line.GetEndPoint();
    TSRect fit;
    // FitToInk changes nothing of the line; it is not const for its callers' sake.
    if (!const_cast<TLinePrimitive&>(line).FitToInk(&fit, nullptr)) fit.Set(s.x, s.y, e.x, e.y);
    const int32_t y = other.GetAnchorPoint()->y;
    return std::abs(fit.top - y) <= std::abs(fit.bottom - y) ? fit.left : fit.right;
}

int32_t TraceHorizontalInk(const TLinePrimitive& line, const TLinePrimitive* crossing, TSRect& out, int32_t t)
{
    const TBitmapRegion* region = line.GetRegion();
    out.top = out.bottom = line.GetMidY();
    const TSPoint s = *line.GetStartPoint(), e = *line.GetEndPoint();
    const int32_t g = ProbeGap(), half = ProbeHalfGap();
    TSPoint p = *line.GetAnchorPoint();
    if (crossing)
    {
        TLinePrimitive::Intersection(*crossing, line, &p);
        if (p.x < s.x - g || p.x > e.x + g) return 0;
    }
    if (!region) return 0;
    const double slope = line.GetSlope();
    int32_t x = p.x;
    double yc = p.y;
    while (x > s.x - half)
    {
        const int32_t y0 = TParseDispatcher::ClampRowValue(int32_t(yc - t));
        const int32_t y1 = TParseDispatcher::ClampRowValue(int32_t(yc + t + 1));
        if (!InkInProbeRows(*region, x, y0, y1, false)) break;
        x -= 1, yc -= slope;
    }
    out.left = x;
    x = p.x + 1, yc = p.y;
    while (x < e.x + half)
    {
        if (!InkInProbeRows(*region, x, int32_t(yc - t), int32_t(yc + t + 1), false)) break;
        x += 1, yc += slope;
    }
    out.right = x;
    return out.right - out.left;
}

int32_t TraceVerticalInk(const TLinePrimitive& line, int32_t y0, TSRect& out, int32_t t)
{
    const TBitmapRegion* region = line.GetRegion();
    out.left = out.right = line.GetMidX();
    if (!region) return 0;
    const TSPoint s = *line.GetStartPoint(), e = *line.GetEndPoint();
    const int32_t half = ProbeHalfGap(), x0 = line.XAtY(y0);
    const double slope = line.GetSlope();
    int32_t y = y0;
    double xc = x0;
    while (y > s.y - half)
    {
        if (!InkInProbeRows(*region, y, int32_t(xc - t), int32_t(xc + t + 1), true)) break;
        y -= 1, xc -= slope;
    }
    out.top = y;
    y = y0 + 1, xc = x0;
    while (y < e.y + half)
    {
        if (!InkInProbeRows(*region, y, int32_t(xc - t), int32_t(xc + t + 1), true)) break;
        y += 1, xc += slope;
    }
    out.bottom = y;
    return out.bottom - out.top;
}

int32_t ParallelOffset(const TLinePrimitive& l1, const TLinePrimitive& l2, double a)
{
    const int32_t g = ProbeGap(), half = ProbeHalfGap();
    const TSPoint s1 = *l1.GetStartPoint(), e1 = *l1.GetEndPoint();
    const TSPoint s2 = *l2.GetStartPoint(), e2 = *l2.GetEndPoint();
    // The columns first: the search for a stack's next line asks it of every line of the page,
    // and the angles cost two arc tangents.
    if (e2.x < s1.x - half || s2.x > e1.x + half) return kInkProbeNotFound;
    const double tolerance = l1.GetLength() > 2 * g ? 0.2 : 0.3;
    if (std::fabs(std::atan(a) - std::atan(l2.GetSlope())) > tolerance) return kInkProbeNotFound;
    if (l2.GetLength() < 2 * g)
    {
        // A short line must show paper above and below it over most of its columns.
        const TBitmapRegion* region = l2.GetRegion();
        const TParseDispatcher* d = TParseDispatcher::GetCurrent();
        if (!region || !d) return kInkProbeNotFound;
        const int32_t off = g * 30 / 100, rows = d->GetBitmapHeight();
        int32_t count = 0;
        double yc = s2.y;
        for (int32_t x = s2.x; x < e2.x; ++x, yc += l2.GetSlope())
        {
            if (!(off + 1 < yc && yc < rows - (off + 1))) continue;
            const int32_t y = int32_t(yc);
            count += region->IsBackgroundAt(x, y + off) && region->IsBackgroundAt(x, y - off);
        }
        if (count < l2.GetLength() * 45 / 100) return kInkProbeNotFound;
    }
    const double m1 = (s1.x + e1.x) * 0.5;
    if (s2.x <= m1 && m1 < e2.x) return int32_t(l2.StaffYAtX(int32_t(m1)) - (s1.y + e1.y) * 0.5);
    const double m2 = (s2.x + e2.x) * 0.5;
    if (s1.x <= m2 && m2 < e1.x) return int32_t((s2.y + e2.y) * 0.5 - l1.StaffYAtX(int32_t(m2)));
    return int32_t((s2.y + e2.y) * 0.5 - (s1.y + e1.y) * 0.5);
}

int32_t FindInkGapAlong(const TLinePrimitive& line, int32_t n)
{
    const TBitmapRegion* region = line.GetRegion();
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    if (!region || !d) return 0;
    if (line.HasKindBits(kKindVertical) || line.GetReferencePoint().IsEmpty()) return 0;
    if (std::fabs(line.GetAngle()) > kLevelAngleLimit) return 0;
    const int32_t g = ProbeGap(), half = ProbeHalfGap();
    const TSPoint anchor = *line.GetAnchorPoint();
    const TStaffInfo* staff = d->FindStaffAtY(anchor.y);
    if (!staff) return 0;
    const int32_t middle = (staff->GetMinY() + staff->GetMaxY()) >> 1, off = std::abs(anchor.y - middle);
    if (off < half + 2 * g || off > 5 * g) return 0;
    const TSPoint s = *line.GetStartPoint(), e = *line.GetEndPoint();
    int32_t run = 0;
    double yc = s.y;
    for (int32_t x = s.x; x < e.x; ++x, yc += line.GetSlope())
    {
        const int32_t y0 = int32_t(yc) - half / 2;
        if (half > 0 && InkInProbeRows(*region, x, y0, y0 + half, false))
        {
            if (run >= n) return run;
            run = 0;
        }
        else
            ++run;
    }
    return 0;
}

int32_t FindLabelFreeRowAfterEnd(const TLinePrimitive& line, int32_t w)
{
    const TBitmapRegion* region = line.GetRegion();
    const TSPoint e = *line.GetEndPoint();
    const int32_t h = w >> 2;
    if (h <= 0 || !region) return e.y;
    return FreeRowBeyondEnd(*region, e.y, true, e.x - h, e.x + h,
                            [&](int32_t x, int32_t y) { return ProbeLabelAt(*region, x, y); });
}

int32_t FindInkFreeRowBeforeStart(const TLinePrimitive& line, int32_t w)
{
    const TBitmapRegion* region = line.GetRegion();
    const TSPoint s = *line.GetStartPoint();
    const int32_t h = w >> 2;
    if (h <= 0 || !region) return s.y;
    return FreeRowBeyondEnd(*region, s.y, false, s.x - h, s.x + h,
                            [&](int32_t x, int32_t y) { return ProbeInkAt(*region, x, y); });
}

// The first label-free row over the columns max(a, x - G) .. min(b, x + G) - 1 about the end's x
// (after the end) or the start's (before the start); an upper bound of 0 stands for x + G.
namespace
{
int32_t FindLabelFreeRowIn(const TLinePrimitive& line, int32_t a, int32_t b, bool afterEnd)
{
    if (line.HasKindBits(kKindHorizontal)) return kInkProbeNotFound;
    const TBitmapRegion* region = line.GetRegion();
    const TSPoint p = afterEnd ? *line.GetEndPoint() : *line.GetStartPoint();
    const int32_t g = ProbeGap();
    const int32_t c0 = MaxInt(a, p.x - g), c1 = MinInt(b, p.x + g) == 0 ? p.x + g : MinInt(b, p.x + g);
    if (c0 >= c1 || !region) return p.y;
    return FreeRowBeyondEnd(*region, p.y, afterEnd, c0, c1,
                            [&](int32_t x, int32_t y) { return ProbeLabelAt(*region, x, y); });
}
}  // namespace

int32_t FindLabelFreeRowAfterEndIn(const TLinePrimitive& line, int32_t a, int32_t b)
{
    return FindLabelFreeRowIn(line, a, b, true);
}

int32_t FindLabelFreeRowBeforeStartIn(const TLinePrimitive& line, int32_t a, int32_t b)
{
    return FindLabelFreeRowIn(line, a, b, false);
}

int32_t GetVerticalInkSpan(const TLinePrimitive& line, int32_t* top, int32_t* bottom, bool full, int32_t w)
{
    if (line.HasKindBits(kKindHorizontal) || !line.GetRegion()) return kInkProbeNotFound;
    if (full)
        *top = FindInkFreeRowBeforeStart(line, w), *bottom = FindLabelFreeRowAfterEnd(line, w);
    else
        *top = line.GetRegion()->GetBounds().top, *bottom = line.GetRegion()->GetBounds().bottom;
    return *bottom - *top;
}

bool IsClearBesideEnd(const TLinePrimitive& line, int side, int /*mode*/)
{
    const TBitmapRegion* region = line.GetRegion();
    const int32_t r = HandwritingEngine.metrics.endSearchRange;
    if (!region || r <= 0) return false;
    const int32_t g = ProbeGap(), d = line.GetHeight() * 23 / 100;
    const TSPoint s = *line.GetStartPoint(), e = *line.GetEndPoint();
    const int32_t lean = int32_t(d * line.GetSlope());
    TSPoint a0, a1;
    if (side == 4)
        a0.Init(s.x - r, s.y - g / 5), a1.Init(s.x - r + lean, s.y + d);
    else
        a0.Init(e.x - r - lean, e.y - d), a1.Init(e.x - r, e.y + g / 5);
    // A moves in from the left, B (A moved 2r right) in from the right.
    auto clearWithin = [&](int32_t from, int32_t direction) {
        for (int32_t k = 0; k <= r; k += 2)
        {
            const int32_t dx = from + direction * k;
            if (region->CountInkOnSegment(TSPoint{a0.x + dx, a0.y}, TSPoint{a1.x + dx, a1.y}) >= kClearBesidePercent)
                return true;
        }
        return false;
    };
    return clearWithin(0, 1) && clearWithin(2 * r, -1);
}

bool ExtendToLabelEdge(TLinePrimitive& line, int type, int32_t limit, const double* step)
{
    const TBitmapRegion* region = line.GetRegion();
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    if (!region || !d || !(type & 3)) return false;
    const uint16_t fill = d->GetFillLabel(), own = region->GetLabel();
    const TSPoint s = *line.GetStartPoint(), e = *line.GetEndPoint();
    TSPoint right = e.x > s.x ? e : s, left = e.x > s.x ? s : e;
    // Ends of equal x make a line with no flat end at all.
    if (right.x == left.x) return false;
    const double slope = (double(right.y) - left.y) / (double(right.x) - left.x);
    if (std::fabs(slope) > kFlatSlopeLimit) return false;
    auto carries = [&](int32_t x, int32_t y) {
        const uint16_t l = uint16_t(region->GetMap()->ReadPixel(x, y));
        return l == own || l == fill;
    };
    if (step)
    {
        // A step that does not move would walk on one inked pixel for ever.
        if (!(std::hypot(step[0], step[1]) > 0)) return false;
        double px = right.x - 1, py = right.y - slope;
        int32_t steps = 0;
        while (carries(int32_t(px), int32_t(py))) px += step[0], py += step[1], ++steps;
        if (steps < 2 || (limit != kInkProbeNotFound && px < limit)) return false;
        right.Init(int32_t(px), int32_t(py));
    }
    else if (type == 2)
    {
        int32_t x = right.x;
        double yc = right.y;
        while (carries(x, int32_t(yc))) x += 1, yc += slope;
        if (x == right.x || (limit != kInkProbeNotFound && limit > x)) return false;
        right.Init(x, int32_t(yc));
    }
    else if (type == 1)
    {
        int32_t x = left.x;
        double yc = left.y;
        for (;;)
        {
            yc -= slope;
            if (!carries(x - 1, int32_t(yc))) break;
            x -= 1;
        }
        if (x == left.x) return false;
        left.Init(x, int32_t(yc + slope));
    }
    else
        return false;
    return line.SetEnds(left, right, nullptr);
}

bool EpisodeContinues(const TLinePrimitive& line, int32_t n, bool forwards)
{
    const TBitmapRegion* region = line.GetRegion();
    const TEpisodeRegion* episode = line.GetEpisode();
    if (!HNPIsInkInput() || !region || !episode) return false;
    auto onStroke = [&](int32_t x, double y) {
        return region->IsOwnMapPixel(x, int32_t(y)) && episode->HasBitAt(x, int32_t(y));
    };
    const double slope = line.GetSlope();
    if (forwards)
    {
        const TSPoint e = *line.GetEndPoint();
        int32_t x = e.x;
        double y = e.y;
        while (onStroke(x, y)) x += 1, y += slope;
        return x - e.x >= n;
    }
    const TSPoint s = *line.GetStartPoint();
    int32_t x = s.x - 1;
    double y = s.y - slope;
    while (onStroke(x, y)) x -= 1, y -= slope;
    return s.x - 1 - x >= n;
}

bool CrossesClosure(const TLinePrimitive& line)
{
    const TEpisodeRegion* episode = line.GetEpisode();
    if (episode && (episode->GetAttributes() & 0xc0000000) == 0x40000000) return false;
    auto* region = ToDrawnRegion(line.GetRegion());
    if (!region || !region->HasClosureOfSize(ProbeGap())) return false;
    return region->GetClosures().SegmentCrossesClosure(*line.GetStartPoint(), *line.GetEndPoint(), true);
}
