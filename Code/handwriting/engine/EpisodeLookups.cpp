// Which stroke drew a pixel, which strokes make up a region, which lie in or cover a rectangle.
#include "engine/EpisodeRegions.h"
#include "engine/RegionMap.h"
#include "engine/SearchPredicates.h"

#include <algorithm>

// The point is tested against the stroke's bounding box, not its ink, and if several strokes
// match, the first in the list wins.
TEpisodeRegion* TpEpisodeRegionVector::FindEpisodeBySlot(int slot, const TSPoint& p) const
{
    for (TEpisodeRegion* e : *this)
        if (!e->IsErased() && e->GetSlot() == slot && e->GetBounds().ContainsPoint(p)) return e;
    return nullptr;
}

TEpisodeRegion* TRegionMap::FindEpisodeAt(const TSPoint& p) const
{
    // Without an episode list there are no strokes to find, and the answer is null.
    return m_episodes ? m_episodes->FindEpisodeAt(p) : nullptr;
}

TEpisodeRegion* TRegionMap::FindEpisodeBySlot(int slot, const TSPoint& p) const
{
    return m_episodes ? m_episodes->FindEpisodeBySlot(slot, p) : nullptr;
}

// The walk of the cursor searches: started at the first episode, then after the last one found,
// up to the end recorded when the search began.
template <typename Accept>
static TEpisodeRegion* NextEpisode(const TpEpisodeRegionVector* list, TEpisodeCursor& cursor, Accept accept)
{
    // An empty list returns before the cursor is marked as started, so a later call with it still
    // begins at the first stroke.
    if (!list || list->empty()) return nullptr;
    size_t i;
    if (!cursor.started)
    {
        // Fixing the end here keeps strokes appended during the search out of it.
        cursor.end = list->size();
        cursor.started = true;
        i = 0;
    }
    else
        i = cursor.current + 1;
    // The smaller of the two ends also guards against a list that has shrunk since the search
    // began.
    for (const size_t end = std::min(cursor.end, list->size()); i < end; ++i)
    {
        TEpisodeRegion* e = (*list)[i];
        if (e->IsErased() || !accept(e)) continue;
        cursor.current = i;
        return e;
    }
    // Puts the cursor at the recorded end, so further calls start past it and return null again.
    cursor.current = cursor.end;
    return nullptr;
}

TEpisodeRegion* TRegionMap::NextEpisodeOf(TEpisodeCursor& cursor, const TBitmapRegion* region) const
{
    return NextEpisode(m_episodes, cursor, [&](TEpisodeRegion* e) { return e->GetDrawnRegion() == region; });
}

// Mode 1 picks the region's leftmost stroke and mode 0x40000 the one with the most ink. Both
// comparisons are strict, so on a tie the earlier stroke stays.
TEpisodeRegion* TRegionMap::SelectEpisode(const TBitmapRegion* region, uint32_t mode) const
{
    if (!m_episodes) return nullptr;
    TEpisodeRegion* choice = nullptr;
    for (TEpisodeRegion* e : *m_episodes)
    {
        if (e->IsErased() || e->GetDrawnRegion() != region) continue;
        if (!choice)
            choice = e;
        else if (mode == 1 && e->GetBounds().left < choice->GetBounds().left)
            choice = e;
        else if (mode == 0x40000 && e->GetInkPixelCount() > choice->GetInkPixelCount())
            choice = e;
        // Other modes take the first stroke found, so the walk can end here.
        if (mode != 1 && mode != 0x40000) break;
    }
    return choice;
}

// The region is compared first, so the predicate runs only on strokes drawn for that region.
TEpisodeRegion* TRegionMap::NextEpisodeMatching(TEpisodeCursor& cursor, const TBitmapRegion* region, const TSRect& key,
                                                TRegionMapNodeSearchCallback& predicate) const
{
    return NextEpisode(m_episodes, cursor,
                       [&](TEpisodeRegion* e) { return e->GetDrawnRegion() == region && predicate(e->GetBounds(), key); });
}

TEpisodeRegion* TRegionMap::NextEpisodeMatchingAny(TEpisodeCursor& cursor, const TSRect& key,
                                                   TRegionMapNodeSearchCallback& predicate) const
{
    return NextEpisode(m_episodes, cursor, [&](TEpisodeRegion* e) { return predicate(e->GetBounds(), key); });
}

// Scores are kept on the strokes and add up over calls that share a search key. A stroke scoring
// 30 for one rectangle under a new key is refused; 30 more for a second rectangle under the same
// key makes 60, which passes the limit of 50. A search key of -1 judges each rectangle alone.
TEpisodeRegion* TRegionMap::NextEpisodeOverlapping(TEpisodeCursor& cursor, const TBitmapRegion* region,
                                                   const TSRect& key, TTRegionMapNodeSearchCallback<int16_t>& predicate,
                                                   int16_t searchKey) const
{
    return NextEpisode(m_episodes, cursor, [&](TEpisodeRegion* e) {
        if (e->GetDrawnRegion() != region) return false;
        TTxn<int16_t>& score = e->GetOverlapScore();
        score.Begin();
        const int16_t s = predicate(e->GetBounds(), key);
        if (searchKey != -1)
        {
            if (e->GetOverlapKey() == uint16_t(searchKey))
                score.Add(s);
            else
            {
                e->SetOverlapKey(uint16_t(searchKey));
                score.Set(s);
            }
        }
        else
            score.Set(s);
        return score.Get() > 50;
    });
}

// The share is taken of the whole rectangle, so parts outside the map count as empty: 25 hits in a
// 10 by 10 rectangle give 25. Episode mode takes precedence over label mode, and with neither set
// plain ink is counted.
int16_t TRegionMap::InkPercentInRect(const TSRect& r, bool episodeMode, bool labelMode) const
{
    const int64_t area = r.Area();
    if (area <= 0) return 0;
    uint32_t mask = 0;
    if (episodeMode)
    {
        TEpisodeCursor cursor;
        TRegionMapNodeOverlapCallback overlap;
        // Gathers the flags of the strokes that overlap the rectangle, leaving out those with
        // state bit 0 set; the pixels are then tested against this mask.
        while (TEpisodeRegion* e = NextEpisodeMatchingAny(cursor, r, overlap))
            if (!(e->GetStateFlags() & 1)) mask |= e->GetStrokeFlags();
    }
    int64_t n = 0;
    // The loops are cut to the map so that no pixel address outside it is asked for.
    for (int32_t y = MaxInt(r.top, 0); y < MinInt(r.bottom, m_mapHeight); ++y)
        for (int32_t x = MaxInt(r.left, 0); x < MinInt(r.right, m_stride); ++x)
        {
            const uint32_t w = *GetPixelAddress(x, y);
            if (episodeMode)
                n += PixelHasEpisodeBits(x, y, mask);
            else if (labelMode)
                n += uint16_t(w) != kNoLabel && !(w & 0x20000000);
            else
                n += HNPPixelIsInk(w);
        }
    return int16_t(n * 100 / area);
}
