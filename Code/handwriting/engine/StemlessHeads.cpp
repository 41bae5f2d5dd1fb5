// Stemless heads and the hole search of a window.
#include "engine/StemlessHeads.h"

#include "engine/AugmentationDots.h"
#include "engine/BitmapRegions.h"
#include "engine/Closures.h"
#include "engine/HeadsOnStems.h"
#include "engine/LinePrimitives.h"
#include "engine/MetricControl.h"
#include "engine/NoteHeads.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"
#include "engine/SpotLines.h"
#include "engine/StaffInfo.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

int32_t HoleStave() { return HandwritingEngine.metrics.staveSize; }

bool IsInkMetricOnly(const TParseDispatcher& d) { return HNPIsInkInput() && ((d.GetOptions() >> 18) & 1); }

// One window of the map under search: labels saved, the wall drawn, and every path puts the saved
// labels back but for pixels a head claimed while it ran.
class THoleWindow
{
public:
    THoleWindow(TRegionMap& map, const TSRect& w) : m_map(map), m_w(w)
    {
        m_saved.reserve(size_t(w.Width()) * size_t(w.Height()));
        for (int32_t y = w.top; y < w.bottom; ++y)
            for (int32_t x = w.left; x < w.right; ++x) m_saved.push_back(Label(x, y));
    }
    ~THoleWindow() { Restore(); }
    THoleWindow(const THoleWindow&) = delete;
    THoleWindow& operator=(const THoleWindow&) = delete;

    uint16_t Label(int32_t x, int32_t y) const { return uint16_t(*m_map.GetPixelAddress(x, y)); }
    // The label the pixel had when the window was made.
    uint16_t Saved(int32_t x, int32_t y) const
    {
        return m_saved[size_t(y - m_w.top) * size_t(m_w.Width()) + size_t(x - m_w.left)];
    }
    void SetLabel(int32_t x, int32_t y, uint16_t l) const
    {
        uint32_t* p = m_map.GetPixelAddress(x, y);
        *p = (*p & 0xffff0000) | l;
    }
    void Fill(int32_t x, int32_t y, uint16_t l) const
    {
        m_map.SetFillMode(kNoLabel, 1, 0);
        m_map.FillMap(x, y, l);
    }
    static bool IsClaim(uint16_t now)
    {
        return now != kNoLabel && (now & 4) && now != kClosureRingLabel && now != kClosureOutsideLabel &&
               now != kClosureCandidateLabel;
    }
    void Restore()
    {
        if (m_restored) return;
        m_restored = true;
        size_t i = 0;
        for (int32_t y = m_w.top; y < m_w.bottom; ++y)
            for (int32_t x = m_w.left; x < m_w.right; ++x, ++i)
            {
                const uint16_t now = Label(x, y);
                SetLabel(x, y, IsClaim(now) && now != m_saved[i] ? uint16_t(now & ~7u) : m_saved[i]);
            }
    }

private:
    TRegionMap& m_map;
    TSRect m_w;
    std::vector<uint16_t> m_saved;
    bool m_restored = false;
};

struct THoleFound
{
    TSRect rect;
    int32_t count;
    bool joined;
};

struct THoleSearch
{
    TParseDispatcher& d;
    TStemConstruct& stem;
    TContiguousDrawnRegion& region;
    uint32_t flags, mask;
    TSRect& extent;
    int32_t f, dl;
    bool foreign;
    bool kept = false;

    bool HeadSized() const { return flags & StemlessHeads::kSearchHeadSize; }

    // The staff position of the hole's centre and the y it names; 0x7fff when undefined.
    int16_t PositionOf(const TSPoint& p, bool respot, int32_t* y) const
    {
        return HNPIsInkInput() ? stem.PositionOfY(p.y, respot, y) : stem.PositionOfPoint(p, respot, false, y);
    }
    bool PositionAllowed(int16_t p) const
    {
        if (p >= -12 && p < 20 && (mask >> (p + 12)) & 1) return true;
        if (HNPIsInkInput() || !stem.spotLines || (p & 1)) return false;
        // A scanned head on a ledger line beyond the staff that the mask does not name.
        return (p < -1 && stem.spotLines->HasLowLedgers()) || (p > 9 && stem.spotLines->HasHighLedgers());
    }
    bool FarFromLine(const TSPoint& p) const
    {
        const TLinePrimitive* line = stem.GetLinePrimitive();
        const int32_t size = MetricFieldsOf(d).headWidth;
        if (!line || size <= 0) return false;
        return std::abs(p.x - line->XAtY(p.y)) * 100 > int64_t(HandwritingEngine.engineMetrics.gStemBuildMetric14) * size;
    }

    // A typeset open head leans: a stave or ledger line through its middle leaves two halves of its
    // hole offset sideways by up to half their width, which the test of their centres refuses. Two
    // low halves sharing a third of their columns, the gap between them no taller than a line and
    // lying where a line of the staff or a ledger line runs, are one head's hole (scanned pages).
    bool HalvesOnALine(const TSRect& lower, const TSRect& upper) const
    {
        const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
        const int32_t shared = MinInt(lower.right, upper.right) - MaxInt(lower.left, upper.left);
        if (shared * 3 < MinInt(lower.Width(), upper.Width())) return false;
        if (lower.Height() >= m.gStemBuildMetric9 || upper.Height() >= m.gStemBuildMetric9) return false;
        const int32_t gap = upper.top - lower.bottom;
        if (gap < 0 || gap >= m.gStaffMetric15) return false;
        const TSPoint middle{(MaxInt(lower.left, upper.left) + MinInt(lower.right, upper.right)) / 2,
                             (lower.bottom + upper.top - 1) / 2};
        int32_t y = kEmptyValue;
        const int16_t position = PositionOf(middle, false, &y);
        return position != kNoPosition && !(position & 1) && y != kEmptyValue && std::abs(y - middle.y) <= MaxInt(gap, 2);
    }

    // The hole tried as a head; `last` takes the wider limits of the hole the scan ended with.
    void Evaluate(const THoleFound& h, bool last)
    {
        const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
        const int32_t S = HoleStave();
        extent.Union(h.rect);
        const int32_t w = h.rect.Width(), ht = h.rect.Height();
        const bool wide = foreign || HeadSized();
        if (last)
        {
            if (w > (wide ? S * 213 / 100 : m.gStemBuildMetric6)) return;
            if (ht > (wide ? m.gStemBuildMetric13 : m.gStemBuildMetric8)) return;
        }
        else if (w > m.gStemBuildMetric6 || ht > m.gStemBuildMetric8)
            return;
        const TSPoint p{(h.rect.left + h.rect.right) / 2, (h.rect.top + h.rect.bottom) / 2};
        int32_t y = kEmptyValue;
        const bool respot = HeadSized() || (last && w > m.gStemBuildMetric10);
        const int16_t position = PositionOf(p, respot, &y);
        if (position == kNoPosition || y == kEmptyValue || std::abs(y - p.y) > dl) return;
        if (last && ht > m.gStemBuildMetric12 && position >= 0 && position <= 8) return;
        if (!HeadSized() && FarFromLine(p)) return;
        if (!PositionAllowed(position)) return;
        const TLinePrimitive* line = stem.GetLinePrimitive();
        const bool side = stem.role != kStemless && line && line->XAtY(p.y) < p.x;
        if ((flags & StemlessHeads::kSearchPenType) && region.HasPenTypeNeighbour(stem.role, side, position, p)) return;
        THeadCandidate k;
        k.region = &region, k.extent = &h.rect, k.position = position, k.anchor = p;
        k.size = double(int32_t(w * f / MaxInt(S, 1)));
        k.side = side, k.staffId = stem.GetStaffId();
        k.headFlags = (foreign ? 65u : 17u) | (flags & (0x100 | StemlessHeads::kSearchPenType)) | (h.joined ? 0x800u : 0u);
        k.shapeFlags = ((flags & StemlessHeads::kSearchPenType) ? 0u : 0x100000u) | (flags & 0x100) |
                       (foreign ? 0x4000u : 0u) | 0x2u;
        k.kindByte = 5, k.closurePixels = h.count, k.width = w;
        TpHeadConstructVector heads(stem);
        if (!NoteHeads::TryCandidate(stem, heads, k)) return;
        heads.SetFlags(k.headFlags);
        kept = true;
        if (flags & StemlessHeads::kSearchMarkRegion) region.SetFlags(region.GetFlags() | StemlessHeads::kHoleHeadMarked);
    }
};

// On a scanned page the stave-line removal takes the ink of an open head's rim where the rim is
// no thicker than the line it lies on, and the hole runs out through the gap: the rows of the
// stem's stave lines get the region's label across gaps of up to three eighths of a space between
// its own ink (a half note filling a space has its flat rims along both lines, and loses a third
// of a space of one), for this search only; the pixels bridged are answered, to be given their
// labels back whatever the search made of them.
std::vector<TSPoint> BridgeLineRows(TParseDispatcher& d, const TStemConstruct& stem, const THoleWindow& win,
                                    const TSRect& w, uint16_t own)
{
    std::vector<TSPoint> bridged;
    const TStaffInfo* staff = d.GetStaff(stem.GetStaffId());
    if (!staff) return bridged;
    // A stemless head's hole is wider where the lines cross it than a half note's.
    const int32_t S = HoleStave(), gap = MaxInt(stem.role == kStemless ? S * 2 / 3 : S * 3 / 8, 1),
                  half = MaxInt(staff->GetLineThickness(), 2) / 2 + 1;
    const int32_t cx = (w.left + w.right) / 2;
    for (int16_t p = 0; p <= 8; p += 2)
    {
        const int32_t y = staff->GetPositionY(cx, p);
        for (int32_t row = MaxInt(y - half, w.top + 1); row <= MinInt(y + half, w.bottom - 2); ++row)
        {
            int32_t lastInk = kEmptyValue;
            for (int32_t x = w.left + 1; x < w.right - 1; ++x)
            {
                if (win.Label(x, row) != own) continue;
                if (lastInk != kEmptyValue && x - lastInk - 1 > 0 && x - lastInk - 1 <= gap)
                    for (int32_t k = lastInk + 1; k < x; ++k) bridged.push_back({k, row}), win.SetLabel(k, row, own);
                lastInk = x;
            }
        }
    }
    return bridged;
}

}  // namespace

namespace StemlessHeads {

int32_t MinimumClosureSize(TParseDispatcher& d, bool stemmed)
{
    const int32_t S = HoleStave();
    const TMetricFields& fields = MetricFieldsOf(d);
    const int32_t c = stemmed ? fields.closurePixelsStemmed : fields.closurePixelsUnstemmed;
    if (c == 0) return HandwritingEngine.engineMetrics.gStemBuildMetric4;
    return HNPIsInkInput() ? MaxInt(c / 20, (S / 4) * S / 50) : MaxInt(c / 20, (S / 2) * S / 20);
}

bool FindHoleHeads(TParseDispatcher& d, TStemConstruct& stem, const TSRect& window, uint32_t flags,
                   uint32_t positionMask, TSRect& extent, TContiguousDrawnRegion& region, uint16_t extra,
                   bool bridgeStaffLines, int32_t* headSizedHoles)
{
    if (headSizedHoles) *headSizedHoles = 0;
    // The extent is this search's own: what an earlier search found is no hole of this window.
    extent.ResetForUnion();
    TRegionMap* map = d.GetRegionMap();
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    const int32_t S = HoleStave();
    if (!map) return false;
    const bool headSized = flags & kSearchHeadSize;
    THoleSearch search{d, stem, region, flags, positionMask, extent, headSized ? 40 : 50,
                       headSized ? m.gStaffMetric6 : m.gStemBuildMetric1, &region != stem.GetRegion()};
    const int32_t minimum = MinimumClosureSize(d, stem.role != kStemless);
    TSRect w = window;
    const TSRect& rb = region.GetBounds();
    if (stem.role == kStemHeadsAtLowerEnd && rb.top > w.top - S) w.top = MaxInt(rb.top - HandwritingEngine.metrics.eighthStave, 0);
    if (stem.role == kStemHeadsAtUpperEnd && rb.bottom < w.bottom + S * 3 / 2)
        w.bottom = MaxInt(w.bottom, rb.bottom + HandwritingEngine.metrics.eighthStave);
    // The walls and fills stay inside the map whatever window was asked for.
    w.Set(MaxInt(w.left, 0), MaxInt(w.top, 0), MinInt(w.right, map->GetStride()), MinInt(w.bottom, map->GetHeight()));
    if (w.Width() < S / 2 || w.Height() < S / 2 || w.Width() < 3 || w.Height() < 3) return false;
    region.SetFlags(region.GetFlags() & ~kRegionHoleBits);

    const uint16_t own = region.GetLabel();
    THoleWindow win(*map, w);
    const int32_t x0 = w.left, y0 = w.top, x1 = w.right, y1 = w.bottom;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
        {
            const uint16_t l = win.Label(x, y);
            if (l != own && l != extra) win.SetLabel(x, y, kNoLabel);
        }
    const std::vector<TSPoint> bridged = bridgeStaffLines ? BridgeLineRows(d, stem, win, w, own) : std::vector<TSPoint>();
    for (int32_t x = x0; x < x1; ++x) win.SetLabel(x, y0, kClosureRingLabel), win.SetLabel(x, y1 - 1, kClosureRingLabel);
    for (int32_t y = y0; y < y1; ++y) win.SetLabel(x0, y, kClosureRingLabel), win.SetLabel(x1 - 1, y, kClosureRingLabel);
    auto outside = [&](int32_t x, int32_t y) {
        if (win.Label(x, y) == kNoLabel) win.Fill(x, y, kClosureOutsideLabel);
    };
    for (int32_t x = x0 + 1; x <= x1 - 2; ++x) outside(x, y0 + 1), outside(x, y1 - 2);
    for (int32_t y = y0 + 1; y <= y1 - 2; ++y) outside(x0 + 1, y), outside(x1 - 2, y);

    const bool record = !(flags & kSearchNoClosures);
    const int32_t largestBefore = region.GetLargestHoleSize();
    int32_t counted = 0;
    bool grew = false;
    std::unique_ptr<THoleFound> pending;
    for (int32_t y = y0 + 1; y < y1 - 1; ++y)
        for (int32_t x = x0 + 1; x < x1 - 1; ++x)
        {
            if (win.Label(x, y) != kNoLabel) continue;
            win.Fill(x, y, kClosureCandidateLabel);
            TFillResult fill;
            map->GetFillResult(fill);
            const TSRect& c = fill.bounds;
            if (c.left <= x0 + 1 || c.top <= y0 + 1 || c.right >= x1 - 1 || c.bottom >= y1 - 1)
            {
                win.Fill(x, y, kClosureOutsideLabel);
                continue;
            }
            if (record)
            {
                grew = grew || fill.count > largestBefore;
                region.GetClosures().Add(TClosure(&region, c, fill.count), false);
            }
            if (fill.count < minimum)
            {
                // Too small for a head: ink for the rest of the search.
                win.Fill(x, y, own);
                continue;
            }
            ++counted;
            if (pending && !HNPIsInkInput())
            {
                // A scanned head that a staff or ledger line cuts shows as two holes, one above
                // the other: one head's, unless the two make a box too high for a head. A low
                // hole that is not the other's half is passed over.
                TSRect joined = pending->rect;
                joined.Union(c);
                if (stem.AreHeadBoxesOne(pending->rect, c) || search.HalvesOnALine(pending->rect, c))
                {
                    if (joined.Height() <= m.gStemBuildMetric11)
                    {
                        pending->rect = joined, pending->count += fill.count, pending->joined = true;
                        continue;
                    }
                }
                else if (c.Height() <= m.gStemBuildMetric9)
                    continue;
            }
            if (pending) search.Evaluate(*pending, false);
            pending = std::make_unique<THoleFound>(THoleFound{c, fill.count, false});
        }
    if (pending) search.Evaluate(*pending, true);
    if (headSizedHoles) *headSizedHoles = counted;
    // The bridged pixels were background (or another region's) before the search.
    std::vector<uint16_t> before;
    for (const TSPoint& p : bridged) before.push_back(win.Saved(p.x, p.y));
    win.Restore();
    for (size_t i = 0; i < bridged.size(); ++i) win.SetLabel(bridged[i].x, bridged[i].y, before[i]);
    uint32_t rf = region.GetFlags();
    if (!record)
    {
        if (counted) rf |= kHolesCountedOnly;
    }
    else
    {
        rf |= kHolesAnalysed;
        if (counted) rf |= kHolesPresent;
        if (counted > 1) rf |= kHolesSeveral;
        if (counted && grew) rf |= kHolesLargestGrew;
    }
    region.SetFlags(rf);
    return search.kept;
}

bool FindHeadsInWindow(TParseDispatcher& d, TStemConstruct& stem, const TSRect& window, uint32_t flags,
                       uint32_t positionMask, TSRect& extent, TContiguousDrawnRegion& region, uint16_t extra)
{
    // Pen input asking for the ink metrics only gets heads from whole pen strokes, never from holes.
    if (IsInkMetricOnly(d)) return false;
    // A scanned window beside a stem without a single hole the size of a head may hold a ring the
    // stave-line removal opened, which the run search reads as two solid heads a position above and
    // below it. Only beside a line no longer than one note's stem: a line traced on through two
    // voices' touching heads took the other voice's stem with the ring found. The look beside a
    // stem records nothing, so the second search leaves the region as one search would.
    // The same holds for a stemless region: a whole note or breve in a space has its rim taken at
    // both lines, one on a line outside the staff at one of them.
    int32_t holes = 0;
    const TLinePrimitive* line = stem.GetLinePrimitive();
    const bool plainStem = line && std::abs(line->GetEnd().y - line->GetStart().y) <= 4 * HoleStave();
    const bool bridged = stem.role == kStemless || ((flags & kSearchNoClosures) && plainStem);
    if (!FindHoleHeads(d, stem, window, flags, positionMask, extent, region, extra, false, &holes) &&
        (HNPIsInkInput() || holes > 0 || !bridged ||
         !FindHoleHeads(d, stem, window, flags, positionMask, extent, region, extra, true)))
        return false;
    region.ClassifyLineEnds(extent, stem.role, true);
    return true;
}

bool BridgeStaffLineGap(TParseDispatcher& d, TStaffInfo& staff, TStemConstruct& stem, TContiguousDrawnRegion& region,
                        int16_t bottomPosition, int16_t topPosition)
{
    TRegionMap* map = d.GetRegionMap();
    const int32_t S = HoleStave();
    if (!map || bottomPosition < 0 || bottomPosition > 8) return false;
    const TSRect& b = region.GetBounds();
    const int32_t limit = HandwritingEngine.engineMetrics.gStemBuildMetric19;
    bool result = false;
    auto refill = [&](int32_t row) {
        if (row < 0 || row >= map->GetHeight()) return;
        const int32_t left = MaxInt(b.left, 0), right = MinInt(MinInt(b.right, map->GetStride()), left + limit);
        std::vector<uint32_t> saved;
        int32_t foreign = 0;
        for (int32_t x = left; x < right; ++x)
        {
            uint32_t* p = map->GetPixelAddress(x, row);
            saved.push_back(*p);
            if (uint16_t(*p) != region.GetLabel() && uint16_t(*p) != kNoLabel) ++foreign;
        }
        if (foreign > S) return;
        for (int32_t x = left; x < right; ++x)
        {
            uint32_t* p = map->GetPixelAddress(x, row);
            *p = (*p & 0xffff0000) | region.GetLabel();
        }
        TpHeadConstructVector(stem).Clear();
        TSRect fresh{kEmptyValue, kEmptyValue, kEmptyValue, kEmptyValue};
        fresh.ResetForUnion();
        result = FindHeadsInWindow(d, stem, b, 0x110, ~0u, fresh, region, 0xff81);
        for (int32_t x = left; x < right; ++x) *map->GetPixelAddress(x, row) = saved[size_t(x - left)];
    };
    // The row just inside the head, on its side of the line.
    const int32_t near = S * 27 / 100;
    if (!(bottomPosition & 1))
    {
        const int32_t y = HeadsOnStems::PositionY(staff, region.GetCentre().x, bottomPosition);
        if (std::abs(y - b.top) <= near) refill(y + 1);
    }
    if (topPosition >= 0 && topPosition < 9 && !(topPosition & 1))
    {
        const int32_t y = HeadsOnStems::PositionY(staff, region.GetCentre().x, topPosition);
        if (std::abs(y - (b.bottom - 1)) <= near) refill(y - 1);
    }
    return result;
}

}  // namespace StemlessHeads

namespace {

bool IsHeadSizedRect(const TSRect& r)
{
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    const int32_t w = r.Width(), h = r.Height();
    return w >= m.gStemBuildMetric15 && w <= m.gStemBuildMetric19 && h >= m.gStemBuildMetric16 &&
           h <= m.gStemBuildMetric20;
}

bool IsHeadSizedRegion(const TBitmapRegion& r) { return IsHeadSizedRect(r.GetBounds()); }

// The temporary stem's heads go back to the pool, detached.
void ReleaseStemlessHeads(TStemConstruct& stem)
{
    if (stem.spotLines) stem.spotLines->ReleaseLines();
    TpHeadConstructVector(stem).Clear();
}

// The longest upright run of the region's ink in one of the columns x0..x1 - 1, over gaps of up to
// `gap` rows (a stave or ledger line the removal took across it).
int32_t TallestUpright(const TRegionMap& map, const TBitmapRegion& region, int32_t x0, int32_t x1, int32_t gap)
{
    const TSRect& b = region.GetBounds();
    int32_t best = 0;
    for (int32_t x = MaxInt(x0, b.left); x < MinInt(x1, b.right); ++x)
    {
        int32_t first = kEmptyValue, last = kEmptyValue;
        for (int32_t y = b.top; y < b.bottom; ++y)
        {
            if (uint16_t(map.ReadPixel(x, y)) != region.GetLabel()) continue;
            if (first == kEmptyValue || y - last - 1 > gap) first = y;
            last = y;
            best = MaxInt(best, last - first + 1);
        }
    }
    return best;
}

// The stemless chord's flag that makes it a breve.
constexpr uint32_t kStemBreve = 0x100;

// A printed breve stands between two upright bars, each longer than its head is high: a whole
// note's sides are no taller than the head. The bars are looked for a stave size either side of
// each head's hole and must reach 140 % of the stave size.
bool HasBreveBars(const TRegionMap& map, const TBitmapRegion& region, const TStemConstruct& stem)
{
    const int32_t S = HoleStave(), need = S * 140 / 100, gap = S / 4;
    if (stem.heads.empty()) return false;
    for (const THeadConstruct* h : stem.heads)
    {
        const TSRect& e = h->extent;
        if (e.left == kEmptyValue || TallestUpright(map, region, e.left - S, e.left, gap) < need ||
            TallestUpright(map, region, e.right, e.right + S, gap) < need)
            return false;
    }
    return true;
}

// A breve written with a pen has an upright bar against each side of its loop, reaching past the
// loop's top and its bottom and ending soon after: a stem leaves a head on one side of it only and
// runs on for stave sizes, and a whole note's ring beside its hole is no taller than the ring.
// Each side is looked at a stave size wide beside the hole, in any stroke (a bar drawn apart from
// the loop is a region of its own): every row from an eighth of a stave size below the ring to as
// far above it holds ink there (one row may miss, where the pen's trace thins), and the rows a
// stave size beyond the ring hold none.
bool HasPenBreveBars(const TRegionMap& map, const TBitmapRegion& region, const TStemConstruct& stem)
{
    const int32_t S = HoleStave(), reach = MaxInt(S / 8, 1);
    if (stem.heads.empty()) return false;
    const TSRect& b = region.GetBounds();
    const auto ink = [&](int32_t x, int32_t y) { return HNPPixelIsInk(map.ReadPixel(x, y)); };
    for (const THeadConstruct* h : stem.heads)
    {
        const TSRect& e = h->extent;
        if (e.left == kEmptyValue || e.Width() <= 0) return false;
        // The ring's own extent: the region's ink over the hole's columns.
        int32_t low = kEmptyValue, high = kEmptyValue;
        for (int32_t x = e.left; x < e.right; ++x)
            for (int32_t y = b.top; y < b.bottom; ++y)
                if (region.IsOwnMapPixel(x, y))
                    low = low == kEmptyValue ? y : MinInt(low, y), high = high == kEmptyValue ? y : MaxInt(high, y);
        if (low == kEmptyValue || low >= e.top || high < e.bottom) return false;
        for (const bool left : {true, false})
        {
            const int32_t x0 = left ? e.left - S : e.right, x1 = left ? e.left : e.right + S;
            const auto rowHasInk = [&](int32_t y) {
                for (int32_t x = x0; x < x1; ++x)
                    if (ink(x, y)) return true;
                return false;
            };
            int32_t missed = 0;
            for (int32_t y = low - reach; y <= high + reach && missed <= 1; ++y) missed += !rowHasInk(y);
            if (missed > 1 || rowHasInk(low - S) || rowHasInk(high + S)) return false;
        }
    }
    return true;
}

// True when the stem holds: its heads found, its line end checked, its dots counted, every head
// within the ledger reach of its staff; a breve is marked. With `breveOnly` only a breve holds.
bool SearchStemlessRegion(TParseDispatcher& d, TStaffInfo& staff, TStemConstruct& stem, TContiguousDrawnRegion& region,
                          TSRect& extent, bool breveOnly)
{
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    const int32_t S = HoleStave();
    const TSRect& b = region.GetBounds();
    const int16_t pb = stem.PositionInStaff(b.top, false), pt = stem.PositionInStaff(b.bottom - 1, false);
    if (pb == kNoPosition || pt == kNoPosition) return false;
    bool found = StemlessHeads::FindHeadsInWindow(d, stem, b, 0x110, ~0u, extent, region, 0xff81);
    if (found && (region.GetFlags() & 0x20000) && !IsInkMetricOnly(d)) found = false;
    if (!found) return false;
    if (!HNPIsInkInput() && pt - pb > 3 &&
        (extent.top - b.top > S / 2 || b.bottom - extent.bottom > S / 2))
        StemlessHeads::BridgeStaffLineGap(d, staff, stem, region, pb, pt);
    if (stem.heads.empty()) return false;
    // The end checked is 1 when ledger lines were spotted: a head on ledger lines has their ends
    // beside it.
    const int end = stem.spotLines && stem.spotLines->HasLedgerLines(false) ? 1 : 0;
    // A breve's bars are line ends of its own: a breve whose hole is an open head's, more than half
    // a head wide (a sign's hole between its uprights is narrower), is not asked.
    const bool breve = d.GetRegionMap() && (HNPIsInkInput() ? HasPenBreveBars(*d.GetRegionMap(), region, stem)
                                                            : HasBreveBars(*d.GetRegionMap(), region, stem));
    if (breveOnly && !breve) return false;
    const bool openBreve = breve && std::all_of(stem.heads.begin(), stem.heads.end(), [&](const THeadConstruct* h) {
        return h->extent.Width() * 9 >= MetricFieldsOf(d).headWidth * 5;
    });
    // A typeset whole note's rim is thicker at its sides than the side tolerance of the line-end
    // check: a scanned region that is one ring, its hole an open head's centred in it, no wider
    // than two and a half stave sizes nor taller than one and a half, stands whatever its sides.
    const auto loneRing = [&] {
        if (HNPIsInkInput() || stem.heads.size() != 1) return false;
        const TSRect& e = stem.heads.front()->extent;
        if (e.left == kEmptyValue) return false;
        return std::abs((e.left + e.right) / 2 - (b.left + b.right) / 2) <= S / 4 && b.Width() <= 5 * S / 2 &&
               b.Height() <= 3 * S / 2 && e.Width() * 3 >= b.Width();
    };
    if (!openBreve && !region.CheckLineEnd(kStemless, stem.heads.front()->GetStaffPosition(), end, false, false) && !loneRing())
        return false;
    stem.dotCount = uint8_t(MinInt(MaxInt(AugmentationDots::FindForChord(d, stem, nullptr), 0), m.gHeadMetric49));
    for (const THeadConstruct* h : stem.heads)
        if (stem.spotLines && staff.IsOutsideLedgerReach(*stem.spotLines, 0x100, h->anchor)) return false;
    if (breve) stem.flags |= kStemBreve;
    return true;
}

// A pen stroke that already gives a head to a stem stored in this pass, or holds the point of one,
// is that note's head, not a note of its own: the two would rival each other in the construct map,
// and a solid head's small holes would pass for an open head's. A scanned region is tried all the
// same, and a pen region as a breve: a breve's bars read as stems hold its head, and the map
// chooses between the readings.
bool HoldsStemHead(TParseDispatcher& d, const TBitmapRegion& region)
{
    TConstructVector<TStemConstruct>& stems = d.GetConstructs().stems;
    for (size_t i = 0; i < stems.size(); ++i)
        for (const THeadConstruct* h : stems[i].heads)
            if (h->GetRegion() == &region || region.GetBounds().ContainsPointWithMargin(h->anchor, 0)) return true;
    return false;
}

// A scanned region narrower than four fifths of a head that holds a stored stem's head is a sign's
// ink, not a breve: a sharp's upright read as a stem with the box between its strokes as the head,
// which the hole search would read again as an open head and take from the accidental stage. A
// breve's bars stand beside its head, a whole note is wider than a black head.
bool IsSignHoldingAStemHead(TParseDispatcher& d, const TBitmapRegion& region)
{
    const int32_t head = MetricFieldsOf(d).headWidth;
    return head > 0 && region.GetBounds().Width() * 5 < head * 4 && HoldsStemHead(d, region);
}

// The stored copy: the heads move over to it and it becomes a candidate of its region; null when
// the parse's stems are full.
TStemConstruct* StoreStemless(TParseDispatcher& d, TStemConstruct& work)
{
    TStemConstruct* kept = d.GetConstructs().stems.Add(work);
    if (!kept) return nullptr;
    work.heads.clear();
    for (THeadConstruct* h : kept->heads) h->SetParent(kept), h->ratedFor = nullptr;
    // Without a stem line of its own the chord is as good as its heads.
    kept->ComputeConfidenceFrom(0);
    kept->Commit(kept->GetRegion());
    return kept;
}

enum TStemlessTry
{
    kNothingStored,
    kTriedAndStored,  // accepted (and stored, when the pass stores stems)
    kStopped,         // the progress callback asked to stop
};

// The region wrapped in a temporary stem of its own and searched; an accepted stem is stored when
// the pass stores stems, and the progress callback is polled after it. A region tried only as a
// breve that is none keeps the holes and shape bits it had: the search leaves no trace on it.
TStemlessTry TryStemlessRegion(TParseDispatcher& d, TContiguousDrawnRegion& region, TSRect& extent, bool breveOnly = false)
{
    const int32_t S = HoleStave();
    TStaffInfo* staff = d.FindStaffAtY(region.GetCentre().y);
    if (!staff) return kNothingStored;
    TStemConstruct work(&region, nullptr);
    work.SetStaffId(staff->GetId());
    work.role = kStemless;
    work.flags |= TStemConstruct::kStemStemlessFlag | TStemConstruct::kStemHeadMeanOnly;
    work.x = region.GetCentre().x + HandwritingEngine.metrics.quarterStave;
    // The spot lines are spotted for this stem: its role and region tell them where the
    // ledger lines of a stemless head lie. They outlive it (the parse frees them with the
    // stems of the pass) and follow its stored copy, or no stem once it is gone.
    work.spotLines = d.GetSpotLines().Add(staff, nullptr, region.GetCentre().x, &work, uint8_t(1));
    struct TFollower
    {
        TSpotLines* lines;
        TStemConstruct* stem = nullptr;
        ~TFollower()
        {
            if (lines) lines->FollowStem(stem);
        }
    } follower{work.spotLines};
    TLinePrimitive* line = region.FindLineThrough(region.GetCentre(), S, 0x60);
    if (!line) return kNothingStored;
    work.SetPrimitive(line);
    work.headEndY = region.GetCentre().y;
    const TContiguousDrawnRegion::TShapeState before = breveOnly ? region.SaveShapeState() : TContiguousDrawnRegion::TShapeState{};
    if (!SearchStemlessRegion(d, *staff, work, region, extent, breveOnly))
    {
        ReleaseStemlessHeads(work);
        if (breveOnly) region.RestoreShapeState(before);
        return kNothingStored;
    }
    if (!(d.GetSearchCode() & 8))
    {
        ReleaseStemlessHeads(work);
        return kNothingStored;
    }
    TStemlessTry result = kTriedAndStored;
    if (TStemConstruct* kept = StoreStemless(d, work))
        follower.stem = kept;
    else
        ReleaseStemlessHeads(work), result = kNothingStored;
    return d.PollCallback() ? result : kStopped;
}

// On a scanned page the stave-line removal takes an open head's rim where it is no thicker than
// the line it lies on; a whole note or breve standing in a space loses the rim at both lines and
// falls apart into its left and right halves, two regions too narrow to be tried. A half is a
// region narrower than a space and a half (a breve's half carries its bar) and at least half a
// space high. A half may hold a stored stem's head, as a sign may: the stem stages read a breve's
// bar as a stem with the half ring its head; a sign has no other half beside it.
bool MayBeHalfOfARing(const TContiguousDrawnRegion& r)
{
    const int32_t S = HoleStave();
    const TSRect& b = r.GetBounds();
    return b.Width() * 2 < S * 3 && b.Height() >= S / 2;
}

// The region's other half among the halves: the nearest right of it, the two standing over the
// same rows (within a quarter of a space) no further apart than a quarter of a space and making
// together a region of a head's size. Null when there is none.
TContiguousDrawnRegion* OtherHalfOfARing(const std::vector<TContiguousDrawnRegion*>& halves,
                                         const TContiguousDrawnRegion& half)
{
    const int32_t q = MaxInt(HoleStave() / 4, 1);
    const TSRect& a = half.GetBounds();
    TContiguousDrawnRegion* best = nullptr;
    for (TContiguousDrawnRegion* other : halves)
    {
        const TSRect& b = other->GetBounds();
        if (other == &half || other->IsConsumed() || b.left <= a.left + q || b.left > a.right + q ||
            std::abs(b.top - a.top) > q || std::abs(b.bottom - a.bottom) > q)
            continue;
        TSRect joined = a;
        joined.Union(b);
        if (IsHeadSizedRect(joined) && (!best || b.left < best->GetBounds().left)) best = other;
    }
    return best;
}

// The two halves tried as one region: the right half's pixels take the left half's label and the
// left half the bounds of both for the search. A stored head keeps them so, and the right half,
// left without pixels, is consumed; otherwise both are given back as they were.
TStemlessTry TryRingHalves(TParseDispatcher& d, TRegionMap& map, TContiguousDrawnRegion& left,
                           TContiguousDrawnRegion& right, TSRect& extent)
{
    const TSRect own = left.GetBounds(), theirs = right.GetBounds();
    const uint16_t label = left.GetLabel(), rightLabel = right.GetLabel();
    struct TMoved
    {
        int32_t x, y;
        uint32_t value;
    };
    std::vector<TMoved> moved;
    for (int32_t y = MaxInt(theirs.top, 0); y < MinInt(theirs.bottom, map.GetHeight()); ++y)
        for (int32_t x = MaxInt(theirs.left, 0); x < MinInt(theirs.right, map.GetStride()); ++x)
        {
            uint32_t* p = map.GetPixelAddress(x, y);
            if (uint16_t(*p) != rightLabel) continue;
            moved.push_back({x, y, *p});
            *p = (*p & 0xffff0000) | label;
        }
    TSRect joined = own;
    joined.Union(theirs);
    left.SetRect(joined);
    const TStemlessTry tried = TryStemlessRegion(d, left, extent);
    if (tried != kNothingStored)
    {
        right.MarkClaimed(0);
        return tried;
    }
    left.SetRect(own);
    // A head's claim on a pixel stays; the others go back to the right half.
    for (const TMoved& m : moved)
    {
        uint32_t* p = map.GetPixelAddress(m.x, m.y);
        if (uint16_t(*p) == label) *p = m.value;
    }
    return kNothingStored;
}

}  // namespace

namespace StemlessHeads {

bool BuildStemlessHeads(TParseDispatcher& d, uint32_t code)
{
    TRegionMap* map = d.GetRegionMap();
    if (!map) return true;
    const uint32_t before = d.GetSearchCode();
    if (!(code & 1)) d.SetPrimitiveFilter(code);
    bool completed = true;
    TSRect extent;
    extent.ResetForUnion();
    const std::vector<TBitmapRegion*> regions = map->GetRegions();
    std::vector<TContiguousDrawnRegion*> halves;
    if (!HNPIsInkInput())
        for (TBitmapRegion* r : regions)
            if (auto* region = ToDrawnRegion(r); region && MayBeHalfOfARing(*region))
                halves.push_back(region);
    for (TBitmapRegion* r : regions)
    {
        auto* region = ToDrawnRegion(r);
        if (!region || region->GetCentre().x < d.GetStartX() || region->IsConsumed()) continue;
        TStemlessTry tried = kNothingStored;
        if (IsHeadSizedRegion(*region))
        {
            // A pen region holding a stored stem's head is tried as a breve only: the bars of a
            // breve written by hand pass for stems, each with a piece of the loop for its head, and
            // the note would never be tried.
            if (!HNPIsInkInput())
            {
                if (!IsSignHoldingAStemHead(d, *region)) tried = TryStemlessRegion(d, *region, extent);
            }
            else
                tried = TryStemlessRegion(d, *region, extent, HoldsStemHead(d, *region));
        }
        if (tried == kNothingStored && !HNPIsInkInput() && MayBeHalfOfARing(*region))
            if (TContiguousDrawnRegion* other = OtherHalfOfARing(halves, *region))
                tried = TryRingHalves(d, *map, *region, *other, extent);
        // A stop ends the stage; the filter is put back all the same.
        if (tried == kStopped)
        {
            completed = false;
            break;
        }
    }
    if (!(code & 1)) d.SetPrimitiveFilter(before);
    return completed;
}

}  // namespace StemlessHeads
