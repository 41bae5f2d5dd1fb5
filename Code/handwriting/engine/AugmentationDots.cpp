// Augmentation dots: the chord's dot search in two passes and the dot construct's ties to its head.
#include "engine/AugmentationDots.h"

#include "engine/BitmapRegions.h"
#include "engine/HeadRating.h"
#include "engine/LinePrimitives.h"
#include "engine/MetricControl.h"
#include "engine/NoteHeads.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"

#include <algorithm>
#include <cmath>

namespace {

// Finds the augmentation dots of a chord and ties each to a head. FindForChord drives it: it
// resets the heads, collects and assigns candidates with FindChordDots, widens the search in a
// second pass when the first result allows it, and lets FindThirdDots extend a pair. AddDot sets
// the taken flag on a region and the later passes read it, so ClearMarks may run only after the
// last of them. A head keeps its dots twice, as a chain from newestDot through nextDot and as the
// vector dots; TDotConstruct::Detach updates both along with the counts.
constexpr uint32_t kRegionTaken = 0x1, kRegionRefined = 0x800;
constexpr uint32_t kForeignPrimitiveFlags = 0x37c000;

int32_t DotStave() { return HandwritingEngine.metrics.staveSize; }

// The extent wins over the region's box, and half the width from the anchor serves a head with
// neither. Gaps to candidate dots are measured from this x.
int32_t HeadRightX(const THeadConstruct& h)
{
    if (h.extent.left != kEmptyValue) return h.extent.right;
    if ((h.headFlags & kHeadRegion) && h.GetRegion()) return h.GetRegion()->GetBounds().right;
    return h.anchor.x + MaxInt(h.width, 1) / 2;
}

TSPoint CentreOf(const TSRect& r) { return TSPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

bool InkAtPixel(const TRegionMap& map, int32_t x, int32_t y) { return HNPPixelIsInk(map.ReadPixel(x, y)); }

// The gap between a head's ink and a dot must hold a clear column and a clear path.
bool GapBeforeDot(const TRegionMap& map, const THeadConstruct& h, const TBitmapRegion& g)
{
    const int32_t S = DotStave();
    TSPoint p = h.anchor;
    // A diagonal head can have its anchor on a blank pixel. The walk then first looks for ink up
    // to S pixels to the right; otherwise the next loop would stop at the anchor and the gap would
    // be sought from inside the head.
    if ((h.headFlags & kHeadDiagonal) && !InkAtPixel(map, p.x, p.y))
        for (int32_t k = 0; k < S && !InkAtPixel(map, p.x, p.y); ++k) ++p.x;
    while (p.x < g.GetBounds().left && InkAtPixel(map, p.x, p.y)) ++p.x;
    int32_t clear = kEmptyValue;
    // Takes the first column past the head's ink that is blank S / 2 rows up and down: with S = 20
    // and the anchor at y = 100, rows 90 to 110.
    for (int32_t x = p.x + 1; x < g.GetBounds().left && clear == kEmptyValue; ++x)
    {
        bool free = true;
        for (int32_t y = p.y - S / 2; y <= p.y + S / 2 && free; ++y) free = !InkAtPixel(map, x, y);
        if (free) clear = x;
    }
    if (clear == kEmptyValue) return false;
    if (h.headFlags & 0x2000) return true;
    const TSPoint a{clear, p.y}, b{g.GetBounds().left - 1, CentreOf(g.GetBounds()).y};
    // One sample per step of the longer axis, both ends included: n = 9 gives ten samples, and
    // eight blank ones make 80 percent. No steps means the clear column already touches the dot's
    // edge on its row.
    const int32_t n = MaxInt(AbsInt(b.x - a.x), AbsInt(b.y - a.y));
    if (n <= 0) return true;
    int32_t free = 0;
    for (int32_t i = 0; i <= n; ++i)
        free += !InkAtPixel(map, a.x + (b.x - a.x) * i / n, a.y + (b.y - a.y) * i / n);
    return free * 100 / (n + 1) >= HandwritingEngine.engineMetrics.gDotMetric5;
}

// A dot lies before the next note: a column between the head and the candidate that holds a
// space or more of upright ink of another stroke (the next note's stem, a bar line) about the rows
// of both is a stroke the candidate lies beyond. Another note's stem may not be built yet when
// this one's dots are sought, so its ink is read from the map.
bool UprightStrokeBetween(const TRegionMap& map, int32_t fromX, const TBitmapRegion& g, int32_t headY, uint16_t stemLabel)
{
    const int32_t S = DotStave();
    const TSRect& b = g.GetBounds();
    const int32_t cy = (b.top + b.bottom) / 2;
    const int32_t lo = MaxInt(MinInt(headY, cy) - S, 0), hi = MinInt(MaxInt(headY, cy) + S, map.GetHeight() - 1);
    for (int32_t x = MaxInt(fromX, 0); x < b.left && x < map.GetStride(); ++x)
    {
        int32_t run = 0;
        for (int32_t y = lo; y <= hi; ++y)
        {
            const uint32_t v = map.ReadPixel(x, y);
            // The low 16 bits of a pixel word are its region label. Ink of the chord's own stem or
            // of the candidate ends a run just as a blank pixel does.
            const bool foreign = HNPPixelIsInk(v) && uint16_t(v) != stemLabel && uint16_t(v) != g.GetLabel();
            run = foreign ? run + 1 : 0;
            if (run >= S) return true;
        }
    }
    return false;
}

bool IsHeadRegion(const TStemConstruct& stem, const TBitmapRegion* r)
{
    return std::any_of(stem.heads.begin(), stem.heads.end(), [&](const THeadConstruct* h) { return h->GetRegion() == r; });
}

// The nearest x right of the stem where another stem of its staff has ink at y, at most `limit`.
int32_t NextInkRight(TParseDispatcher& d, const TStemConstruct& stem, int32_t y, int32_t limit)
{
    const int32_t x0 = HeadRating::StemX(stem, y);
    int32_t best = limit;
    TConstructVector<TStemConstruct>& stems = d.GetConstructs().stems;
    for (size_t i = 0; i < stems.size(); ++i)
    {
        const TStemConstruct& o = stems[i];
        if (&o == &stem || o.GetStaffId() != stem.GetStaffId() || !o.GetRegion()) continue;
        const TSRect& b = o.GetRegion()->GetBounds();
        // The other stem's bounding box stands for its ink, bottom row excluded. When no stem
        // qualifies the result is the limit itself.
        if (b.left > x0 && b.left < best && y >= b.top && y < b.bottom) best = b.left;
    }
    return best;
}

// A region some construct other than a chord's dot holds.
bool OwnedByOther(const TContiguousRegion& g)
{
    const TConstruct* owner = g.GetOwner();
    // A dot whose parent is a head of a chord does not block its region, so a second chord can
    // still claim it; a dot without such a parent does.
    return owner && !(owner->GetKind() == kConstructDot && owner->GetParent() &&
                      dynamic_cast<TStemConstruct*>(owner->GetParent()->GetParent()));
}

// The region made the head's newest dot and marked taken; false when no dot construct is left.
bool AddDot(TParseDispatcher& d, TContiguousRegion& g, THeadConstruct& head, std::vector<TBitmapRegion*>& components)
{
    // The front() below is valid only on a filled list, so a region without line primitives first
    // gets a trivial one.
    if (g.GetLinePrimitives().empty()) g.GetLinePrimitives().push_back(new TTrivialPrimitive(&g));
    TDotConstruct* dot = d.GetConstructs().dots.Add(&g, &head);
    if (!dot) return false;
    dot->GetPrimitives().push_back(g.GetLinePrimitives().front());
    // New dots go to the front of the chain but to the back of the vector: after A, B and C the
    // chain reads C, B, A and the vector A, B, C. FindThirdDots relies on the vector's order.
    dot->nextDot = head.newestDot;
    head.newestDot = dot, ++head.dotCount;
    head.dots.push_back(dot);
    if (d.GetSearchCode() & 2)
    {
        g.SetOwner(dot);
        g.GetConstructInfos().push_back(dot);
    }
    g.SetFlags(g.GetFlags() | kRegionTaken);
    if (std::find(components.begin(), components.end(), &g) == components.end()) components.push_back(&g);
    return true;
}

}  // namespace

// Stores 0 in m_confidence as well as returning it, although the method is const, so a value set
// there earlier does not survive the call.
int16_t TDotConstruct::GetConfidence() const
{
    const_cast<TDotConstruct*>(this)->m_confidence = 0;
    return 0;
}

// Only the distance in y counts, and q wins a tie.
TConstruct* TDotConstruct::PickNearer(TConstruct* p, TConstruct* q)
{
    const TSPoint a = GetAnchor();
    return AbsInt(p->GetAnchor().y - a.y) < AbsInt(q->GetAnchor().y - a.y) ? p : q;
}

bool TDotConstruct::Detach()
{
    auto* head = dynamic_cast<THeadConstruct*>(m_parent);
    auto* stem = head ? dynamic_cast<TStemConstruct*>(head->GetParent()) : nullptr;
    if (!stem || head->dotCount <= 0) return false;
    --head->dotCount;
    head->newestDot = nextDot;
    head->dots.erase(std::remove(head->dots.begin(), head->dots.end(), this), head->dots.end());
    // The chord's count is worked out again from all heads, not lowered by one: two heads with a
    // dot each that lose one still give 1 / 2 + 0.5, cut to 1.
    int32_t sum = 0;
    for (const THeadConstruct* h : stem->heads) sum += h->dotCount;
    stem->dotCount = uint8_t(AugmentationDots::ChordDotCount(*stem, sum));
    TConstruct::Detach();
    Uncommit(kConstructDot);
    return true;
}

namespace AugmentationDots {

int16_t ChordDotCount(const TStemConstruct& stem, int32_t dots)
{
    if (stem.heads.empty()) return 0;
    // Halves round up: one dot on two heads gives 1, one dot on three heads gives 0, five dots on
    // three heads give 2.
    return int16_t(int32_t(double(dots) / double(stem.heads.size()) + 0.5));
}

// Both sides are held against l.width. With limits 12 and 9, a region of 11 by 8 fits, while 11 by
// 10 does not, as neither side is below 9.
bool DotSizeFits(const TDim<int>& s, const TDim<int>& l)
{
    return s.width < l.width && s.height < l.width && (s.height < l.height || s.width < l.height);
}

// This is not the negation of DotSizeFits: a size equal to the limits passes neither test.
bool DotSizeExceeds(const TDim<int>& s, const TDim<int>& l)
{
    return s.width > l.width && s.height > l.width && (s.width > l.height || s.height > l.height);
}

void ClearMarks(std::vector<TBitmapRegion*>& components)
{
    for (TBitmapRegion* r : components)
        if (auto* g = ToDrawnRegion(r)) g->SetFlags(g->GetFlags() & ~kRegionTaken);
}

int16_t FindChordDots(TParseDispatcher& d, TStemConstruct& stem, TLinePrimitive* line,
                      std::vector<TBitmapRegion*>& components, const TDim<int>& limits, int32_t pass,
                      const TSPoint& limitPoint)
{
    TRegionMap* map = d.GetRegionMap();
    if (!map) return 0;
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    const int32_t S = DotStave(), D = m.gDotMetric1, E = pass ? m.gDotMetric2 : 0, V = m.gDotMetric3;
    std::vector<TContiguousRegion*> found;
    int32_t nearest = kEmptyValue;
    for (THeadConstruct* h : stem.heads)
    {
        const int32_t r = HeadRightX(*h), y = h->anchor.y;
        TSRect w;
        w.left = MaxInt(h->anchor.x + MaxInt(h->width / 2, S / 4), HeadRating::StemX(stem, y));
        int32_t limit = r + D + E;
        // A given line ends the window at its left edge. Otherwise the limit point cuts the window
        // only when it lies beyond 60 percent of the reach: with D + E = 50, a point 20 past the
        // head is ignored and one 40 past it ends the window there.
        if (line)
            limit = MinInt(limit, line->GetBounds()->left);
        else if (limitPoint.x != kEmptyValue && limitPoint.x > r + 60 * (D + E) / 100 && limitPoint.x <= limit)
            limit = limitPoint.x;
        w.right = MinInt(limit, d.GetBitmapWidth());
        w.top = y - V, w.bottom = y + V;
        if (w.right <= w.left) continue;
        // The gap test belongs to the first pass and runs once per head, on the first candidate
        // that gets that far.
        bool checked = pass != 0;
        std::vector<TBitmapRegion*>& regions = map->GetRegions();
        for (size_t i = regions.size(); i-- > 0;)
        {
            auto* g = dynamic_cast<TContiguousRegion*>(regions[i]);
            if (!g || !g->GetBounds().Overlaps(w)) continue;
            const TSRect& b = g->GetBounds();
            if (g == h->GetRegion() || IsHeadRegion(stem, g) || g == stem.GetRegion()) continue;
            if (!DotSizeFits(b.GetSize(), limits) || b.left < r) continue;
            if (g->GetFlags() & (kRegionRefined | kRegionTaken)) continue;
            if (d.IsScannedInput() && UprightStrokeBetween(*map, r + 1, *g, y, stem.GetRegion() ? stem.GetRegion()->GetLabel() : kNoLabel))
                continue;
            const auto& lines = g->GetLinePrimitives();
            if (std::any_of(lines.begin(), lines.end(),
                            [](const TPrimitive* p) { return (p->GetStateFlags() & kForeignPrimitiveFlags) != 0; }))
                continue;
            if (OwnedByOther(*g)) continue;
            // The windows of neighbouring heads can overlap, so the same region may turn up again
            // for another head; it must be counted once.
            if (std::find(found.begin(), found.end(), g) != found.end()) continue;
            if (!checked)
            {
                checked = true;
                if (!GapBeforeDot(*map, *h, *g)) continue;
            }
            const TSPoint c = CentreOf(b);
            if (line)
            {
                // Drops a candidate centred near a spot half a stave size beside the line, on the
                // side given by the stem's role. With S = 20, heads at the upper end and the line
                // at x = 100, centres from 106 to 114 are refused.
                const int32_t lx = line->XAtY(c.y) + (stem.role == kStemHeadsAtUpperEnd ? S / 2 : -S / 2);
                if (AbsInt(c.x - lx) < S / 4) continue;
            }
            TSRect around = b;
            around.Grow(S / 4);
            d.ClampToBitmap(around);
            const uint16_t stemLabel = stem.GetRegion() ? stem.GetRegion()->GetLabel() : kNoLabel;
            if (!g->IsRectClear(around, g->GetLabel(), stemLabel)) continue;
            found.push_back(g);
            nearest = MinInt(nearest, b.left - r);
        }
    }
    // In the first pass the whole find is dropped when even its nearest region starts too far from
    // its head.
    if (found.empty() || (pass == 0 && nearest > m.gDotMetric4)) return 0;
    // From left to right, so that a head's further dot follows its first.
    std::stable_sort(found.begin(), found.end(), [](const TContiguousRegion* a, const TContiguousRegion* b) {
        return a->GetBounds().left < b->GetBounds().left;
    });
    for (TContiguousRegion* g : found)
    {
        const TSPoint c = CentreOf(g->GetBounds());
        THeadConstruct* best = nullptr;
        for (THeadConstruct* h : stem.heads)
        {
            // A head that has a dot takes another only if it stands clearly further right: with
            // the newest dot centred at 50 and a candidate 6 wide, its centre must lie beyond 53.
            // Dots stacked in one column therefore go to different heads.
            const bool open = !h->newestDot || !h->newestDot->GetRegion() ||
                              CentreOf(h->newestDot->GetRegion()->GetBounds()).x + g->GetBounds().GetSize().width / 2 < c.x;
            if (open && (!best || AbsInt(h->anchor.y - c.y) < AbsInt(best->anchor.y - c.y))) best = h;
        }
        if (!best) continue;
        if (!AddDot(d, *g, *best, components)) break;
    }
    return int16_t(found.size());
}

int16_t FindThirdDots(TParseDispatcher& d, TStemConstruct& stem, std::vector<TBitmapRegion*>& components,
                      const TDim<int>& limits)
{
    TRegionMap* map = d.GetRegionMap();
    if (!map) return 0;
    const int32_t S = DotStave(), tolerance = MaxInt(S / 4, 2);
    const uint16_t stemLabel = stem.GetRegion() ? stem.GetRegion()->GetLabel() : kNoLabel;
    int16_t added = 0;
    for (THeadConstruct* h : stem.heads)
    {
        if (h->dots.size() != 2 || !h->dots[0]->GetRegion() || !h->dots[1]->GetRegion()) continue;
        const TSPoint a = CentreOf(h->dots[0]->GetRegion()->GetBounds()), b = CentreOf(h->dots[1]->GetRegion()->GetBounds());
        const int32_t step = b.x - a.x;
        if (step <= 0 || step > S * 3 / 2 || AbsInt(b.y - a.y) > tolerance) continue;
        // The third dot is expected one more step along: centres at 40 and 56 put it at 72, and
        // with S = 20 anything from 67 to 77 is accepted in x.
        const TSPoint next{b.x + step, b.y};
        std::vector<TBitmapRegion*>& regions = map->GetRegions();
        for (size_t i = regions.size(); i-- > 0;)
        {
            auto* g = dynamic_cast<TContiguousRegion*>(regions[i]);
            if (!g || g == stem.GetRegion() || IsHeadRegion(stem, g) || OwnedByOther(*g)) continue;
            const TSRect& r = g->GetBounds();
            const TSPoint c = CentreOf(r);
            if (AbsInt(c.x - next.x) > tolerance || AbsInt(c.y - next.y) > tolerance) continue;
            if (!DotSizeFits(r.GetSize(), limits) || (g->GetFlags() & (kRegionRefined | kRegionTaken))) continue;
            TSRect around = r;
            around.Grow(S / 4);
            d.ClampToBitmap(around);
            if (!g->IsRectClear(around, g->GetLabel(), stemLabel)) continue;
            if (!AddDot(d, *g, *h, components)) return added;
            ++added;
            break;
        }
    }
    return added;
}

int16_t FindForChord(TParseDispatcher& d, TStemConstruct& stem, TLinePrimitive* line)
{
    if (stem.heads.empty()) return 0;
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    const int32_t S = DotStave(), D = m.gDotMetric1, E = m.gDotMetric2;
    bool region = false, plain = false;
    int64_t sumY = 0;
    for (THeadConstruct* h : stem.heads)
    {
        // Dots of an earlier call are forgotten here, so the counts and chains below start from
        // nothing.
        h->dotCount = 0, h->newestDot = nullptr, h->dots.clear();
        (h->headFlags & kHeadRegion ? region : plain) = true;
        sumY += h->anchor.y;
    }
    const int32_t c = int32_t(sumY / int64_t(stem.heads.size()));
    const int32_t learned = MetricControl::GetHeadWidth(d, kStatEither, 2) * 60 / 100;
    const TDim<int> limits{m.gDotMetric7, MaxInt(learned, m.gDotMetric6)};
    const int32_t sx = HeadRating::StemX(stem, c);
    const TSPoint limitPoint{NextInkRight(d, stem, c, sx + 2 * D), c};
    std::vector<TBitmapRegion*> components;
    const int16_t g = FindChordDots(d, stem, line, components, limits, 0, limitPoint);
    int16_t result = ChordDotCount(stem, g);
    int32_t total = g;
    // The wider pass runs when the chord has one dot per head, or when rounding gave 0 although
    // something was found and only some heads have regions, such as one dot on three heads.
    if (result == 1 || (result == 0 && g > 0 && region && plain))
    {
        const THeadConstruct& first = *stem.heads.front();
        const int32_t h = HeadRightX(first);
        bool free = !(line && line->GetBounds()->left + D - h < E);
        TRegionMap* map = d.GetRegionMap();
        if (free && stem.role == kStemless)
        {
            TBitmapRegion* r = nullptr;
            d.LargestOverlappingRegion(h + D, h + D + E, first.anchor.y, first.anchor.y + HandwritingEngine.metrics.eighthStave,
                                       &r, nullptr);
            // For a stemless chord, a region of more than S * S pixels in the second window, 400
            // at S = 20, stops the second pass.
            free = !r || r->GetPixelCount() <= S * S;
        }
        else if (free && map)
        {
            // A row outside the bitmap (an unset attach y among them) holds no ink.
            const int32_t y = stem.beamAttachY;
            for (int32_t x = h + D; x < h + D + E && free; ++x) free = !HNPPixelIsInk(map->ReadPixel(x, y));
        }
        // Both passes are summed before rounding: two heads with two regions from each pass give 4
        // / 2 = 2. When the way is blocked the chord counts as single-dotted, even where rounding
        // had given 0.
        if (free)
        {
            total += FindChordDots(d, stem, line, components, limits, 1, limitPoint);
            result = ChordDotCount(stem, total);
        }
        else
            result = 1;
    }
    // A typeset triple dot runs past both passes' windows (three dots about a space apart after
    // the gap from the head), and the second pass runs only after a single dot: a head's two dots
    // take a third that keeps their spacing along their row.
    if (result == 2) result = ChordDotCount(stem, total + FindThirdDots(d, stem, components, limits));
    // The marks have to last until here, since the third-dot search uses them to pass over dots
    // already given. Left on, they would hide these regions from the next chord's search.
    ClearMarks(components);
    return result;
}

}  // namespace AugmentationDots
