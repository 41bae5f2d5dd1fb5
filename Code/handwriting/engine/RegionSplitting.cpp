// A construct takes its pixels out of a region (relabelled on a scanned page, whole strokes erased
// with pen input) and the rest of the region falls apart into connected pieces, each a region of
// its own with a fresh label.
#include "engine/BitmapRegions.h"

#include "engine/EngineState.h"
#include "engine/EpisodeRegions.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"
#include "engine/SearchPredicates.h"

// Moves a rectangle from region coordinates to map coordinates. Only the left and top of `bounds`
// count: with bounds starting at (100, 40), a fill of 2, 3, 10, 12 becomes 102, 43, 110, 52.
TSRect TSRect::FromRegionRect(const TSRect& fill, const TSRect& bounds)
{
    return TSRect{bounds.left + fill.left, bounds.top + fill.top, bounds.left + fill.right, bounds.top + fill.bottom};
}

void TRegionMap::TransferEpisodes(TContiguousDrawnRegion& from, TContiguousDrawnRegion& to)
{
    to.SetFlags(to.GetFlags() | (from.GetFlags() & kRegionCarriedBits));
    if (m_episodes) m_episodes->ReassignToRegion(&from, &to);
}

// The `flagMask` bits reach only a piece whose bounds contain `p`. The test is on bounds, not
// pixels, so two pieces with overlapping bounds can both take them. Carried bits and episodes pass
// on whether or not `p` is given.
void TRegionMap::MergeRegionFlags(TContiguousDrawnRegion& from, TContiguousDrawnRegion& to, const TSPoint* p,
                                  uint32_t flagMask)
{
    if (p && to.GetBounds().ContainsPoint(*p)) to.SetFlags(to.GetFlags() | (flagMask & from.GetFlags()));
    TransferEpisodes(from, to);
}

bool TRegionMap::EraseEpisodesInRect(TBitmapRegion* region, uint32_t mask, const TSRect& rect, bool sidesOnly)
{
    return m_episodes && m_episodes->EraseInRect(region, mask, rect, sidesOnly);
}

// `label` matters only without ink input; with ink input the matching episodes are erased until
// the search returns null. The result is true even when nothing was hit, so callers can't read a
// change from it.
bool TContiguousDrawnRegion::EraseRect(const TSRect& r, uint16_t label)
{
    if (!HNPIsInkInput())
    {
        m_map->ReplaceLabelInRect(r, m_label, label);
        return true;
    }
    TEpisodeCursor cursor;
    TRegionMapNodeOverlapCallback overlap;
    while (TEpisodeRegion* e = m_map->NextEpisodeMatching(cursor, this, r, overlap)) e->EraseFromMap();
    return true;
}

bool TContiguousDrawnRegion::EraseOverlappedEpisodes(const TSRect& r, int16_t key)
{
    TEpisodeCursor cursor;
    TRegionMapNodePCOverlapCallback cover;
    while (TEpisodeRegion* e = m_map->NextEpisodeOverlapping(cursor, this, r, cover, key)) e->EraseFromMap();
    return true;
}

bool TContiguousDrawnRegion::EraseEpisodeSides(uint32_t episodeMask, const TSRect& r)
{
    return m_map->EraseEpisodesInRect(this, episodeMask, r, true);
}

bool TContiguousDrawnRegion::EraseEpisodesInRect(uint32_t episodeMask, const TSRect& r)
{
    return m_map->EraseEpisodesInRect(this, episodeMask, r, false);
}

// Scans row by row for pixels that still have the old label and fills each component found with a
// fresh one, so later pixels of that component no longer match. Returns the number of regions
// made, which on failure counts those made before it.
int16_t TContiguousDrawnRegion::SplitLoop(SplitMode mode, const TSPoint* p, uint32_t flagMask, bool* failed)
{
    *failed = false;
    TParseDispatcher* dispatcher = TParseDispatcher::GetCurrent();
    auto* parent = dynamic_cast<TContiguousRegion*>(this);
    const TSRect bounds = m_bounds;
    const uint16_t label = m_label;
    // The fill works in region coordinates from the region's first pixel; it may not run past the
    // map's right edge, nor start from a region that does not lie in the map.
    if (!m_firstPixel || bounds.left < 0 || bounds.top < 0) return 0;
    // The width is cut at the map's edge: with a stride of 1000, a left of 980 and a region 40
    // wide, 20 columns are scanned.
    const int32_t width = MinInt(m_size.width, m_map->GetStride() - bounds.left), height = m_size.height;
    uint32_t* pixels = m_firstPixel;
    int16_t made = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            if (!HasLabelAt(x, y, label)) continue;
            const uint16_t fresh = TRegionMap::TPatternAllocator::Allocate();
            // Labels run out like a failed fill: what was made so far stays.
            if (fresh == 0)
            {
                *failed = true;
                return made;
            }
            m_map->SetFillMode(HNPNoLabel(), 1, 0);
            const bool filled = m_map->Fill(pixels, m_map->GetStride(), width, height, x, y, fresh);
            // Only the in-place mode gives up on a failed fill. The other modes go on to the fill
            // result and still make a region if it counted pixels and has a usable size.
            if (!filled && mode == SplitMode::InPlace)
            {
                *failed = true;
                return made;
            }
            TFillResult fill;
            m_map->GetFillResult(fill);
            if (fill.count <= 0) continue;
            const TSRect piece = TSRect::FromRegionRect(fill.bounds, bounds);
            if (!m_map->IsUsableSize(TDim<int>::Of(piece))) continue;
            TContiguousRegion* region = m_map->AddRegion(piece, parent, fresh, false);
            if (mode == SplitMode::Components)
                m_map->MergeRegionFlags(*this, *region, p, flagMask);
            else
                m_map->TransferEpisodes(*this, *region);
            region->RefitLinePrimitives();
            if (dispatcher) dispatcher->AddRegionPrimitives(region, mode == SplitMode::InPlace);
            // Outside ink input, pieces of the `From` mode get neither an episode mask nor a link
            // to their largest episode.
            if (mode != SplitMode::From || HNPIsInkInput())
            {
                TEpisodeRegion* largest = nullptr;
                region->SetEpisodeMask(m_map->CollectEpisodeBits(region, &largest));
                region->SetEpisodeLink(largest);
            }
            region->SetFlags(region->GetFlags() | kRegionSplit);
            ++made;
        }
    return made;
}

void TContiguousDrawnRegion::Rebase(const TSRect& r)
{
    TSRect inside = r;
    inside.Intersect(m_bounds);
    // The shift is the old corner minus the new one: a left edge going from 100 to 110 gives -10.
    // An unmoved corner ends the method before anything is shifted or reset.
    const TSPoint d{m_bounds.left - inside.left, m_bounds.top - inside.top};
    if (d.x == 0 && d.y == 0) return;
    ShiftArticulatedLines(d);
    if (auto* region = dynamic_cast<TContiguousRegion*>(this))
        region->Reset(inside);
    else
        ResetForRect(inside);
}

bool TContiguousDrawnRegion::SplitComponents(const TSRect& r, const TSPoint* p, uint32_t flagMask)
{
    // Lines with either bit of 0x180 set keep their state and the rest become excluded, but all of
    // them lose their episode. SplitComponentsFrom leaves the episodes attached.
    for (TPrimitive* primitive : m_lines)
    {
        primitive->DetachEpisode();
        if (!(primitive->GetStateFlags() & 0x180)) primitive->SetStateFlags(primitive->GetStateFlags() | kPrimitiveExcluded);
    }
    bool failed = false;
    const int16_t made = SplitLoop(SplitMode::Components, p, flagMask, &failed);
    Rebase(r);
    // Flags and label change only after the loop, because the pieces copy flags from this region
    // and the loop searches for pixels by `m_label`.
    m_flags &= 0xfff01fc3;
    m_label = uint16_t(m_label | 1);
    return made > 0;
}

bool TContiguousDrawnRegion::SplitComponentsFrom(const TSRect& r, uint16_t newLabel)
{
    for (TPrimitive* primitive : m_lines)
        if (!(primitive->GetStateFlags() & 0x180)) primitive->SetStateFlags(primitive->GetStateFlags() | kPrimitiveExcluded);
    bool failed = false;
    const int16_t made = SplitLoop(SplitMode::From, nullptr, 0, &failed);
    Rebase(r);
    m_flags &= 0xfff01fc3;
    m_label = newLabel;
    return made > 0;
}

int16_t TContiguousDrawnRegion::SplitInPlace()
{
    bool failed = false;
    const int16_t made = SplitLoop(SplitMode::InPlace, nullptr, 0, &failed);
    // On failure the label keeps its old value, and the caller gets 0 even if some pieces exist.
    // Unlike the other two splits, this one leaves bounds and flags alone.
    if (failed) return 0;  // what was relabelled and made so far stays
    m_label = uint16_t(m_label | 1);
    return made;
}
