/*
 * Finds the background areas enclosed by a drawn region's ink and answers questions about them.
 * FindClosures fills the background in from a walled window's edges, takes the unlabelled areas
 * left beside the region's ink as holes, and puts the map's labels back before it returns.
 * AnalyseClosures runs it and then reclassifies the line ends; HasClosureOfSize starts that on
 * first need, with flag bits remembering the outcome. A search over the whole region replaces the
 * hole list, while one over a given window adds to it.
 */
#include "engine/Closures.h"

#include "engine/BitmapRegions.h"
#include "engine/EngineState.h"
#include "engine/EpisodeProbes.h"
#include "engine/EpisodeRegions.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"

#include <algorithm>

bool TClosureVector::Add(const TClosure& hole, bool checkDuplicates)
{
    // Holes with the same centre count as the same hole whatever their size, so the first one
    // stays and false is returned. This keeps repeated window searches from listing a hole twice.
    if (checkDuplicates)
    {
        TSPoint c, o;
        c.SetToCentre(hole.rectangle);
        for (const TClosure& h : *this)
        {
            o.SetToCentre(h.rectangle);
            if (o == c) return false;
        }
    }
    push_back(hole);
    return true;
}

bool TClosureVector::UniteBounds(TSRect& r) const
{
    // The rectangle is extended, not reset: whatever the caller passes in remains part of the
    // union, and an empty list leaves it as it was.
    for (const TClosure& h : *this) r.Union(h.rectangle);
    return true;
}

static bool ContainsRect(const TSRect& outer, const TSRect& inner)
{
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

bool TClosureVector::HasNthInside(const TSRect& r, int32_t n, int32_t minimumSize) const
{
    const int16_t wanted = int16_t(n);
    int32_t seen = 0;
    // Succeeds as soon as n holes qualify, so it means "at least n"; for n of 0 it is false, since
    // the count is compared after it has been raised. Holes touching the edge of r count as
    // inside.
    for (const TClosure& h : *this)
        if (h.size >= minimumSize && ContainsRect(r, h.rectangle) && ++seen == wanted) return true;
    return false;
}

// The result points into the vector and is no longer valid once holes are added or cleared. On
// equal distances the earlier hole wins; null means none is large enough.
const TSRect* TClosureVector::NearestClosure(const TSPoint& p, int32_t minimumSize) const
{
    const TSRect* best = nullptr;
    int32_t bestDistance = 0;
    for (const TClosure& h : *this)
    {
        if (h.size < minimumSize) continue;
        TSPoint c;
        c.SetToCentre(h.rectangle);
        const int32_t d = TSPoint::Distance(c, p);
        if (!best || d < bestDistance) best = &h.rectangle, bestDistance = d;
    }
    return best;
}

void TClosureVector::NearestClosureCentre(TSPoint& out, const TSPoint& p, int32_t minimumSize) const
{
    const TSRect* r = NearestClosure(p, minimumSize);
    if (r)
        out.SetToCentre(*r);
    else
        out.SetXY(0, 0);
}

bool TClosureVector::GetSizeRange(int16_t* smallest, int16_t* largest) const
{
    int16_t lo = 0x7fff, hi = 0;
    if (empty())
    {
        *smallest = *largest = 0;
        return false;
    }
    for (const TClosure& h : *this) lo = MinShort(lo, h.size), hi = MaxShort(hi, h.size);
    *smallest = lo, *largest = hi;
    return true;
}

void TClosureVector::PickCentre(TSPoint& out, const TSPoint& p, bool* flag) const
{
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    const int32_t r = d ? d->GetReferenceHoleSize() : 0, q = HandwritingEngine.metrics.holeCentrePercent;
    // The threshold is the reference size less a percentage: a reference of 200 and 30 percent
    // give 140. Without a dispatcher it is 0, so every hole qualifies and the flag is true.
    const int16_t t = int16_t(r - r * q / 100);
    int16_t smallest = 0, largest = 0;
    if (!GetSizeRange(&smallest, &largest))
    {
        *flag = false;
        out = p;
        return;
    }
    // If no hole reaches the threshold, the limit falls to just under the midpoint of the sizes:
    // 50 and 90 give 69, leaving the 90. Either way the largest hole qualifies, so a centre is
    // found.
    int32_t minimum;
    if (t <= largest)
        *flag = true, minimum = t;
    else
        *flag = false, minimum = (smallest + largest) / 2 - 1;
    NearestClosureCentre(out, p, minimum);
}

bool TClosureVector::SegmentCrossesClosure(const TSPoint& a, const TSPoint& b, bool check) const
{
    // A vertical segment (a stem) has no slope to follow through a hole.
    if (b.x == a.x) return false;
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    const TParseMetrics& m = HandwritingEngine.metrics;
    const int32_t s = d ? d->GetSmallHoleSize() : 0, S = m.staveSize;
    const double k = (double(b.y) - a.y) / (double(b.x) - a.x);
    for (size_t i = 0; i < size(); ++i)
    {
        const TClosure& c = (*this)[i];
        if (c.size < s) continue;
        // The line is tested at one column, the hole's middle, where its height is compared with
        // the hole's top and bottom.
        const int32_t cx = (c.rectangle.left + c.rectangle.right) / 2;
        const int32_t y = int32_t((cx - a.x) * k) + a.y;
        const int32_t dt = y - c.rectangle.top, db = c.rectangle.bottom - y;
        // The line may pass up to two rows above the hole or one below it. Segments longer than
        // one and a half staves, over 60 pixels for a stave of 40, get no such tolerance.
        if (dt < -2 || db < -1) continue;
        if (b.x - a.x > S + (S >> 1) && !(dt >= 0 && db > 0)) continue;
        if (!check) return true;
        auto stacked = [&](const TClosure& o, int32_t gap) {
            const int32_t ho = o.rectangle.Height(), hc = c.rectangle.Height();
            return (ho < m.smallHoleHeight[0] && hc < m.smallHoleHeight[0] && gap < m.stackingGap[0]) ||
                   (ho < m.smallHoleHeight[1] && hc < m.smallHoleHeight[1] && gap < m.stackingGap[1]);
        };
        // A line through the upper half is checked against earlier holes, otherwise against later
        // ones. This relies on the list running from top to bottom, as the row scan of
        // FindClosures fills it. A low hole with another low one close by gives false for the
        // whole call.
        if (i > 0 && dt < db)
        {
            for (size_t j = i; j-- > 0;)
                if ((*this)[j].size > s && stacked((*this)[j], c.rectangle.top - (*this)[j].rectangle.bottom)) return false;
        }
        else
            for (size_t j = i + 1; j < size(); ++j)
                if ((*this)[j].size > s && stacked((*this)[j], (*this)[j].rectangle.top - c.rectangle.bottom)) return false;
        return true;
    }
    return false;
}

// Hole analysis of drawn regions.

void TContiguousDrawnRegion::ClearHoleBits() { m_flags &= 0xfff01fc3; }

// The largest hole has to be reset here, because FindClosures only ever raises it.
bool TContiguousDrawnRegion::ResetClosures()
{
    ClearHoleBits();
    m_largestHoleRect.SetEmpty();
    m_largestHoleSize = 0;
    m_holes.clear();
    return true;
}

bool TContiguousDrawnRegion::AnalyseClosures(const TSRect* r)
{
    const int32_t S = HandwritingEngine.metrics.staveSize;
    // For a stave of 40 the minimum is 16 pixels with ink and 80 with a scan.
    const int32_t m = HNPIsInkInput() ? S * (S >> 1) / 50 : S * S / 20;
    ClearHoleBits();
    TSRect u;
    // When a rectangle is given the hole bits stay cleared, so the next HasClosureOfSize analyses
    // the whole region again.
    if (!FindClosures(u, m, r)) return false;
    // The line ends against the holes' union; forced, because the classification bits were just
    // cleared with the hole bits while the bit that says they were made stays.
    ClassifyLineEnds(u, 0x8000, true);
    return true;
}

bool TContiguousDrawnRegion::FindClosures(TSRect& u, int32_t m, const TSRect* given)
{
    const TParseMetrics& metrics = HandwritingEngine.metrics;
    if (m_size.width < metrics.minHoleAnalysisSize.width || m_size.height < metrics.minHoleAnalysisSize.height)
    {
        // Bit 0x4 marks the region as analysed, so one too small for holes is not tried again by
        // HasClosureOfSize.
        m_flags = (m_flags | 0x4) & ~0x38u;
        return false;
    }
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    const int16_t learned = d ? d->GetContext().openHeadClosurePixels[1] : 0;
    // A learned size of 4000 gives 200, or m if that is larger. Before anything is learned m has
    // no effect and the default applies.
    const int32_t large = learned != 0 ? MaxInt(learned / 20, m) : metrics.defaultHoleSize;

    // The rectangle is kept inside the map, so that the ring walls every fill in.
    TSRect r = given ? *given : m_bounds;
    r.Set(MaxInt(r.left, 0), MaxInt(r.top, 0), MinInt(r.right, m_map->GetStride()), MinInt(r.bottom, m_map->GetHeight()));
    u.ResetForUnion();
    if (!given) m_holes.clear();
    if (r.Width() < 3 || r.Height() < 3)
    {
        if (!given) m_flags = (m_flags | 0x4) & ~0x38u;
        return false;
    }
    const int32_t x0 = r.left, y0 = r.top, x1 = r.right, y1 = r.bottom;
    auto label = [&](int32_t x, int32_t y) { return uint16_t(*m_map->GetPixelAddress(x, y)); };
    auto setLabel = [&](int32_t x, int32_t y, uint16_t l) {
        uint32_t* w = m_map->GetPixelAddress(x, y);
        *w = (*w & 0xffff0000) | l;
    };
    // Filling overwrites labels across the window, including those of other regions, so all of
    // them are saved row by row and must be restored in the same order.
    std::vector<uint16_t> saved;
    saved.reserve(size_t(r.Area()));
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) saved.push_back(label(x, y));
    for (int32_t x = x0; x < x1; ++x) setLabel(x, y0, kClosureRingLabel), setLabel(x, y1 - 1, kClosureRingLabel);
    for (int32_t y = y0; y < y1; ++y) setLabel(x0, y, kClosureRingLabel), setLabel(x1 - 1, y, kClosureRingLabel);

    // Background that can be reached from just inside the ring is marked as outside first;
    // unlabelled pixels that remain are closed in.
    auto fillOutside = [&](int32_t x, int32_t y) {
        if (label(x, y) != kNoLabel) return;
        m_map->SetFillMode(kNoLabel, 1, 0);
        m_map->FillMap(x, y, kClosureOutsideLabel);
    };
    for (int32_t x = x0 + 1; x <= x1 - 2; ++x) fillOutside(x, y0 + 1), fillOutside(x, y1 - 2);
    for (int32_t y = y0 + 1; y <= y1 - 2; ++y) fillOutside(x0 + 1, y), fillOutside(x1 - 2, y);

    int32_t holes = 0, largeHoles = 0;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0 + 1; x < x1; ++x)
        {
            // A hole is entered at an unlabelled pixel directly right of this region's own ink.
            // Filling relabels it, so the scan doesn't enter the same hole again.
            if (label(x, y) != kNoLabel || label(x - 1, y) != m_label) continue;
            m_map->SetFillMode(kNoLabel, 1, 0);
            m_map->FillMap(x, y, kClosureCandidateLabel);
            TFillResult f;
            m_map->GetFillResult(f);
            const TSRect& c = f.bounds;
            if (c.left == x0 + 1 || c.top == y0 + 1 || c.right == x1 - 1 || c.bottom == y1 - 1)
            {
                m_map->SetFillMode(kNoLabel, 1, 0);
                m_map->FillMap(x, y, kClosureOutsideLabel);
                continue;
            }
            if (f.count > m_largestHoleSize) m_largestHoleSize = f.count, m_largestHoleRect = c;
            // The union u covers the large holes; a small one sets it only while nothing has been
            // counted, and the first large one replaces it. With a limit of 80, sizes 30, 200 and
            // 300 give a count of 3 and the union of the last two. The list takes small holes as
            // well.
            if (f.count < large)
            {
                if (holes == 0) u = c, holes = 1;
            }
            else
            {
                if (largeHoles == 0)
                    u = c;
                else
                    u.Union(c);
                ++holes, ++largeHoles;
            }
            m_holes.Add(TClosure(this, c, f.count), true);
        }
    if (!given)
    {
        m_flags = (m_flags | 0x4) & ~0x38u;
        // Bit 0x8 means there is a hole, 0x10 that more than one was counted, and 0x20 that none
        // of them was large.
        if (holes > 0)
        {
            m_flags |= 0x8;
            if (holes != 1) m_flags |= 0x10;
            if (largeHoles == 0) m_flags |= 0x20;
        }
    }
    // Every path restores the labels: the temporary ones never stay in the map.
    size_t i = 0;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) setLabel(x, y, saved[i++]);
    // True even if just small holes were found.
    return holes > 0;
}

bool TContiguousDrawnRegion::HasClosureOfSize(int32_t n)
{
    if (!(m_flags & 0x4)) AnalyseClosures(nullptr);
    return (m_flags & 0x8) && m_largestHoleSize >= int16_t(n);
}

bool TContiguousDrawnRegion::LargestClosureOverlaps(const TSRect& r, int32_t minimumArea)
{
    if (!HasClosureOfSize(1)) return false;
    // kEmptyValue switches the area test off. The area is that of the hole's bounding rectangle,
    // not its pixel count.
    if (minimumArea != kEmptyValue && m_largestHoleRect.Area() < minimumArea) return false;
    return r.Overlaps(m_largestHoleRect);
}

TEpisodeRegion* TClosure::FindEpisodeNear(uint32_t excluded) const
{
    if (!owner || !owner->GetMap()) return nullptr;
    TSPoint centre;
    centre.SetToCentre(rectangle);
    // The probe is centred on the hole and given 1.6 staves, 64 pixels for a stave of 40. The
    // first episode sharing no bit with the excluded mask is returned, in the probe's own order.
    TEpisodeProbeRadial probe(owner->GetMap(), centre, HandwritingEngine.metrics.staveSize * 160 / 100);
    while (TEpisodeRegion* e = probe.Next(false))
        if (!(e->GetBitMask() & excluded)) return e;
    return nullptr;
}
