// Cutting an accepted stem's ink out of its region, so that what is left can form other
// constructs: its line and heads relabelled (a page) or its strokes erased (pen input), with the
// ledger lines its spot lines took.
#include "engine/BitmapRegions.h"
#include "engine/ConstructKinds.h"
#include "engine/EngineState.h"
#include "engine/EpisodeRegions.h"
#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"
#include "engine/SearchPredicates.h"
#include "engine/SpotLines.h"

#include <algorithm>
#include <vector>

namespace {

// Takes an accepted stem's ink out of the region map and splits what is left into components.
// Refine decides whether to cut, by how much of its region the stem fills, and then takes one of
// two ways. On a page, pixels are given the dispatcher's fill label, row by row for the line and
// by rectangle for heads and tail; with pen input whole strokes are erased, except those that
// belong to the heads. Either kind of erasing also takes the ledger lines, and CutHeadRegions
// follows for heads on regions of their own. The mode bits choose erasing and splitting and can
// force the cut.
enum : int32_t { kRefineErase = 0x2, kRefineSplit = 0x4, kRefineSplitHead = 0x8, kRefineForce = 0x10 };
constexpr uint32_t kHeadOnOwnRegion = 0x4000, kHeadsCutOwnRegions = 0x40;
constexpr uint32_t kEpisodeCutUp = 0x20000, kEpisodeCutDown = 0x40000;

// Relabels the pixels of one label in the rectangle's rows, inclusive of its far edges, and stays
// inside the map.
void RelabelRows(TRegionMap& map, TSRect r, uint16_t from, uint16_t to)
{
    r.right += 1, r.bottom += 1;
    map.ReplaceLabelInRect(r, from, to);
}

}  // namespace

// Gives the region's pixels in r the new label, with r's far edges included. A stem without a map
// counts as done.
bool TStemConstruct::EraseFromMap(const TSRect& r, int32_t label)
{
    TRegionMap* map = m_region ? m_region->GetMap() : nullptr;
    if (!map) return true;
    const int32_t s = HandwritingEngine.metrics.staveSize;
    const bool ink = HNPIsInkInput();
    // How far a row may be followed past the box, wider on one side. On a page with a staveSize of
    // 20, g is 8 and c is 5: heads at the upper end allow 8 to the left and 5 to the right, other
    // roles the reverse.
    const int32_t g = s * (ink ? 25 : 40) / 100, c = s * (ink ? 18 : 25) / 100;
    const int32_t rightReach = r.right + (role == kStemHeadsAtUpperEnd ? c : g);
    const int32_t leftReach = r.left - (role == kStemHeadsAtUpperEnd ? g : c);
    const uint16_t own = m_region->GetLabel();
    const int32_t width = map->GetStride(), height = map->GetHeight();
    const auto isOwn = [&](int32_t px, int32_t py) { return uint16_t(*map->GetPixelAddress(px, py)) == own; };
    // The label is the low half of the word. The upper half, where GetEpisode finds the stroke
    // bits, is kept.
    const auto relabel = [&](int32_t px, int32_t py) {
        uint32_t* w = map->GetPixelAddress(px, py);
        *w = (*w & 0xffff0000) | uint16_t(label);
    };
    for (int32_t y = MaxInt(r.top, 0); y <= MinInt(r.bottom, height - 1); ++y)
    {
        // The ink of the stem row may run on past the box on either side: follow it while it lasts.
        bool runsRight = false, runsLeft = false;
        // This x is a column and hides the stem's member of the same name.
        for (int32_t x = MaxInt(r.left, 0); x <= MinInt(r.right, width - 1); ++x)
            if (isOwn(x, y))
            {
                relabel(x, y);
                // A row is followed on only from an edge pixel that belonged to the region. The
                // left edge comes first in the row, so its flag has to be carried past the later
                // pixels.
                runsRight = x == r.right, runsLeft = runsLeft || x == r.left;
            }
        for (int32_t x = r.right + 1; runsRight && x <= MinInt(rightReach, width - 1) && isOwn(x, y); ++x) relabel(x, y);
        for (int32_t x = r.left - 1; runsLeft && x >= MaxInt(leftReach, 0) && isOwn(x, y); --x) relabel(x, y);
    }
    EraseLedgerLines(label);
    return true;
}

bool TStemConstruct::EraseLedgerLines(int32_t label)
{
    if (!spotLines) return false;
    // Positions go in steps of two: a low count of 2 gives -4 and -2, and a high count of 2 gives
    // 10 and 12.
    const int16_t low = spotLines->GetLedgerCountLow(), high = spotLines->GetLedgerCountHigh();
    if (low == 0 && high == 0) return false;
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    // Half the pen value, cut to a whole number: 6 gives 3.25 and so 3. The line's box grows by
    // this much up and down to take in the full thickness of the stroke.
    const int32_t t = int32_t(((d ? d->GetPenPair()[1] : 0) + 0.5) * 0.5);
    const int32_t half = HandwritingEngine.metrics.halfStave, s = HandwritingEngine.metrics.staveSize;
    const bool ink = HNPIsInkInput();
    const auto erase = [&](int32_t position) {
        TLinePrimitive* line = spotLines->GetLedgerLine(position);
        TBitmapRegion* region = line ? line->GetRegion() : nullptr;
        if (!region) return;
        TSRect r = *line->GetBounds();
        r.GrowVertically(t);
        const int32_t lx = spotLines->GetSlot(position).x;
        if (!ink)
        {
            // On a page only the piece within half a stave of the slot's x goes, so a ledger line
            // that runs on to a neighbour keeps the rest.
            r.left = MaxInt(r.left, lx - half), r.right = MinInt(r.right, lx + half);
            RelabelRows(*region->GetMap(), r, region->GetLabel(), uint16_t(label));
            return;
        }
        if (position > 0)
        {
            // Between this stem and its beamed neighbours only.
            r.left = MaxInt(r.left, beamRightX ? (x + beamRightX) / 2 : x - s);
            // The limit lies halfway to the neighbour: x at 100 and beamLeftX at 140 give 120. A
            // value of 0 means no neighbour, and one staveSize is allowed instead.
            r.right = MinInt(r.right, beamLeftX ? (x + beamLeftX) / 2 : x + s);
        }
        TEpisodeCursor cursor;
        TRegionMapNodeOverlapCallback overlap;
        // The strokes are gathered first and erased after the walk, so the cursor does not move
        // through a map that is changing.
        std::vector<TEpisodeRegion*> hit;
        while (TEpisodeRegion* e = region->GetMap()->NextEpisodeMatching(cursor, region, r, overlap)) hit.push_back(e);
        for (TEpisodeRegion* e : hit) e->EraseFromMap();
    };
    // Ledger lines below are only erased when none lie above.
    if (high == 0)
        for (int32_t p = -2 * low; p <= -2; p += 2) erase(p);
    else
        for (int32_t p = 10; p <= 2 * high + 8; p += 2) erase(p);
    return true;
}

// Returns whether anything was cut or split. Without geometry, a dispatcher or a drawn region
// nothing happens.
bool TStemConstruct::Refine(int32_t mode, int32_t /*round*/)
{
    if (HandwritingEngine.engineMetrics.gStaffMetric3 || (flags & kStemHeadMeanOnly)) return false;
    TSRect p, q;
    const TSRect* bounds = ComputeGeometry(&p, &q);
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    auto* region = ToDrawnRegion(m_region);
    if (!bounds || !d || !region) return false;
    const bool force = mode & kRefineForce;
    const bool tailBoxCut = (flags & kStemTailBoxCut) && !tailBox.IsUnset();
    // Counted before any erasing; the page branch uses it later to tell whether the head box holds
    // ink to relabel. The far edges are included, hence the added ones.
    const int32_t inHeads = region->CountPixelsInRect(TSRect{q.left, q.top, q.right + 1, q.bottom + 1});
    bool small = false;
    if (!force)
    {
        const int32_t covered = region->CountPixelsInRect(TSRect{p.left, p.top, p.right + 1, p.bottom + 1}) + inHeads +
                                (tailBoxCut ? region->CountPixelsInRect(tailBox) : 0);
        small = PercentOf(covered, region->GetPixelCount()) <= 60;
    }
    TSRect work = *bounds;
    if (tailBoxCut) work.Union(tailBox);
    // A stem that fills most of its region leaves nothing worth splitting off. Its box may take up
    // to 70 percent of the region's bounds, or its boxes may hold up to 60 percent of the pixels:
    // a work area of 700 in bounds of 1000 is cut, while one of 710 needs the pixel share or the
    // force bit.
    const bool cut = force || work.Area() * 100 <= region->GetBounds().Area() * 70 || small;
    if (!cut) return false;
    const uint16_t fill = d->GetFillLabel();
    bool done = false;
    if (HNPIsInkInput())
    {
        // The strokes of the line and of its tails go (a flag drawn as a stroke of its own, off the
        // line's box, would be left to be read as a tailed rest); the heads' own strokes stay for
        // the heads.
        std::vector<TEpisodeRegion*> headStrokes;
        // Gathered before the search so that a head's stroke crossing the line's box is left out
        // of it.
        for (const THeadConstruct* h : heads)
            if (TEpisodeRegion* e = h->GetEpisode()) headStrokes.push_back(e);
        std::vector<TSRect> boxes{TSRect{p.left, p.top, p.right + 1, p.bottom + 1}};
        for (const TTailConstruct* t : tails)
            if (const TLinePrimitive* tl = t->GetLinePrimitive())
            {
                const TSRect& b = *tl->GetBounds();
                boxes.push_back(TSRect{b.left, b.top, b.right + 1, b.bottom + 1});
            }
        std::vector<TEpisodeRegion*> hit;
        // Each box needs a fresh cursor. A stroke found through several boxes is listed once, so
        // it is erased once.
        for (const TSRect& box : boxes)
        {
            TEpisodeCursor cursor;
            TRegionMapNodePCOverlapCallback cover;
            while (TEpisodeRegion* e = region->GetMap()->NextEpisodeOverlapping(cursor, region, box, cover, -1))
                if (std::find(headStrokes.begin(), headStrokes.end(), e) == headStrokes.end() &&
                    std::find(hit.begin(), hit.end(), e) == hit.end())
                    hit.push_back(e);
        }
        for (TEpisodeRegion* e : hit) e->EraseFromMap();
        EraseLedgerLines(fill);
        done = true;
        // The result of the split replaces the earlier true, so a failed split is reported even
        // though strokes were erased.
        if (mode & kRefineSplit) done = region->SplitComponents(work, nullptr, 0);
    }
    else if (mode & kRefineErase)
    {
        EraseFromMap(p, fill);
        if (inHeads != 0) RelabelRows(*region->GetMap(), q, region->GetLabel(), fill);
        if (!tailBox.IsUnset())
        {
            // This narrows the member itself to one staveSize, so later users of tailBox see the
            // smaller box.
            tailBox.right = MinInt(tailBox.right, tailBox.left + HandwritingEngine.metrics.staveSize);
            EraseTailBox(p.right + 1, fill);
        }
        done = true;
        if (mode & kRefineSplit) done = region->SplitComponentsFrom(work, fill);
    }
    else if (mode & kRefineSplit)
        done = region->SplitComponentsFrom(work, fill);
    // A cut in the heads' regions makes the call a success even when the stem's own region was not
    // split.
    if ((CollectedHeadFlags() & kHeadsCutOwnRegions) && CutHeadRegions(q, mode)) return true;
    return done;
}

void TStemConstruct::EraseTailBox(int32_t fromX, int32_t label)
{
    auto* region = ToDrawnRegion(m_region);
    if (!region || tailBox.IsUnset()) return;
    const TSRect w = tailBox;
    const int32_t length = expectedLength == kEmptyValue ? 0 : expectedLength;
    TSRect wide = w;
    // With an expected length of 40 the wide box reaches at least 20 to the right of the tail
    // box's left side and 24 along the stem. An unset length leaves it equal to the tail box.
    wide.right = MaxInt(wide.right, w.left + length * 50 / 100);
    if (role == kStemHeadsAtUpperEnd) wide.bottom = MaxInt(wide.bottom, w.top + length * 60 / 100);
    else wide.top = MaxInt(wide.top, w.bottom - length * 60 / 100);
    // Other ink of the region on the far row: the tail ends where the box does.
    const int32_t row = role == kStemHeadsAtUpperEnd ? wide.bottom - 1 : wide.top;
    const TRegionMap* map = region->GetMap();
    const int32_t end = region->GetBounds().right;
    for (int32_t px = fromX; map && px < end; ++px)
        if (uint16_t(map->ReadPixel(px, row)) == region->GetLabel())
        {
            region->EraseRect(w, uint16_t(label));
            return;
        }
    // The wide box is used only when it reaches the region's right edge, so that no part of the
    // region is left standing to the right of it.
    region->EraseRect(wide.right < end ? w : wide, uint16_t(label));
}

bool TStemConstruct::CutHeadRegions(const TSRect& headBox, int32_t mode)
{
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    if (!d) return false;
    const bool ink = HNPIsInkInput(), force = mode & kRefineForce;
    const TSRect q{headBox.left, headBox.top, headBox.right + 1, headBox.bottom + 1};
    std::vector<const TBitmapRegion*> seen;
    bool done = false;
    for (THeadConstruct* h : heads)
    {
        auto* r = ToDrawnRegion(h->GetRegion());
        if (!r || !(h->shapeFlags & kHeadOnOwnRegion) || std::find(seen.begin(), seen.end(), r) != seen.end()) continue;
        // Heads sharing a region are handled once, by the first of them in the list.
        seen.push_back(r);
        TSRect cut = r->GetBounds();
        if (!cut.Intersect(q)) continue;
        // The head records have no open-head mark yet: every head takes the filled head's limit.
        const int32_t limit = 75;
        const int32_t a = PercentOf(int32_t(cut.Area()), int32_t(r->GetBounds().Area()));
        const int32_t b = PercentOf(r->CountPixelsInRect(cut), r->GetPixelCount());
        // The region is left whole when the cut would take 75 percent or more of both its bounds
        // and its pixels. At 80 percent of the bounds and 70 of the pixels it is still cut.
        if (!force && a >= limit && b >= limit) continue;
        if (mode & kRefineErase)
        {
            if (ink)
            {
                if (TEpisodeRegion* e = h->GetEpisode())
                {
                    // Only the head's own stroke is erased inside the box; other strokes crossing
                    // it stay. The stroke is then marked with the side it was cut on, taken from
                    // the stem's role.
                    r->EraseEpisodesInRect(e->GetBitMask(), cut);
                    e->SetStateFlags(e->GetStateFlags() | (role == kStemHeadsAtUpperEnd ? kEpisodeCutUp : kEpisodeCutDown));
                }
            }
            else
                r->EraseRect(cut, d->GetFillLabel());
            done = true;
        }
        if (mode & (kRefineSplit | kRefineSplitHead))
        {
            const TSPoint anchor = h->GetAnchor();
            // The split stands before the `||` so that it runs even when something was already
            // erased.
            done = (ink ? r->SplitComponents(r->GetBounds(), &anchor, 0x400000) : r->SplitComponentsFrom(r->GetBounds(), d->GetFillLabel())) || done;
        }
        if (ink && !(h->headFlags & 0x20)) r->MarkClaimed(1);
    }
    return done;
}
