// The ink probes of a line primitive: where the ink of its bounds is centred, the best line through
// the ink beside it, how wide its ink is at either end of a stem. Pixels are read in map coordinates
// through the region; outside the map they read as background with no label.
#include "engine/LinePrimitives.h"

#include "engine/BitmapRegions.h"
#include "engine/EngineState.h"
#include "engine/LineFit.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"

#include <algorithm>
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
