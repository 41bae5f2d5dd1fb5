/*
 * Cuts a label bitmap into regions of connected ink and answers searches and label changes on
 * them. A map word holds the region label in its low 16 bits and the pen and stroke bits above, so
 * the two halves can be edited apart. AddStroke draws pen strokes into the words; LabelComponents
 * then gives each blob of unowned ink a new label, makes regions of the large ones and attaches
 * the strokes present by then. Regions are listed by falling left edge, which gives the cursor
 * searches their direction. Labels come from engine-wide state, while the regions and the stroke
 * list belong to the map.
 */
#include "engine/RegionMap.h"

#include "engine/EngineState.h"
#include "engine/EpisodeRegions.h"
#include "engine/LinePrimitives.h"

#include <algorithm>
#include <bitset>

uint16_t TRegionMap::TPatternAllocator::Allocate()
{
    TEngineState& st = HandwritingEngine;
    uint16_t candidate = st.currentLabel;
    // The used list is searched once a candidate: a bit per label block keeps a long search short.
    std::bitset<8192> used;
    // Labels are multiples of 8, so label >> 3 numbers the 8192 possible ones without gaps.
    for (uint16_t label : st.usedLabels) used.set(label >> 3);
    // One full cycle of candidates without a free label: the labels have run out.
    for (uint32_t tries = 0; tries <= 0xffff; ++tries)
    {
        uint16_t next = uint16_t(candidate + st.labelStep);
        if (next == 0)
        {
            st.usedLabels.clear();
            used.reset();
            next = 0x9f14;
        }
        // 0..7 would give label 0, the label of unowned ink; 0xff80..0xff87 is kept free too.
        if (candidate <= 7 || (candidate >= 0xff80 && candidate <= 0xff87))
        {
            candidate = uint16_t(next + st.labelStep);
            continue;
        }
        // The candidate runs through all 16-bit values, but only its upper 13 bits make the label:
        // 0x9f14 gives 0x9f10.
        const uint16_t label = uint16_t(candidate & ~7u);
        if (used.test(label >> 3))
        {
            // A collision also lengthens the step by 4 for later candidates and later calls, so
            // the search does not keep hitting the same run of used labels.
            st.labelStep = uint16_t(st.labelStep + 4);
            candidate = next;
            continue;
        }
        // The position is stored only on success; the next call goes on from there.
        st.currentLabel = next;
        st.usedLabels.push_back(label);
        return label;
    }
    return 0;
}

void TRegionMap::TPatternAllocator::Release(uint16_t label)
{
    auto& used = HandwritingEngine.usedLabels;
    used.erase(std::remove(used.begin(), used.end(), label), used.end());
}

TRegionMap::TRegionMap(TBitmap* bitmap, int32_t sizeThreshold, int32_t startX)
    : TAccessMap(bitmap), m_sizeThreshold(sizeThreshold), m_startX(startX)
{
    HandwritingEngine.usedLabels.reserve(200);
}

// Deletes what the map owns and empties the engine-wide label list, so every label is free again
// at once.
TRegionMap::~TRegionMap()
{
    // The engine's clear deletes the regions first; any left would otherwise be lost.
    for (TBitmapRegion* r : m_regions) delete r;
    m_regions.clear();
    delete m_episodes;
    m_episodes = nullptr;
    HandwritingEngine.usedLabels.clear();
}

void TRegionMap::SetEpisodeList(TpEpisodeRegionVector* list)
{
    // Setting the same list again must not delete it. Null is accepted and leaves the map without
    // strokes, after which AddStroke fails.
    if (list != m_episodes) delete m_episodes;
    m_episodes = list;
}

bool TRegionMap::AddStroke(const TStrokeRecord& stroke)
{
    if (!m_episodes || !m_bitmap || !m_pixels) return false;
    // The episode has to exist before the drawing, because its attribute bits are what is drawn.
    // If no pixel lands in the map it is taken off the list again, so an episode kept here has at
    // least one pixel.
    TEpisodeRegion* episode = m_episodes->AddEpisode(stroke);
    int32_t drawn[4];
    const size_t words = stroke.maskWords > 0 ? size_t(stroke.maskWords) : 0;
    const int32_t count = m_bitmap->DrawStrokeMask(stroke.rect, stroke.mask, words, episode->GetAttributes(), drawn);
    episode->SetInkPixelCount(count);
    if (count == 0)
    {
        m_episodes->DropLast();
        return false;
    }
    StoreDrawnRect(*episode, drawn);
    return true;
}

void TRegionMap::StoreDrawnRect(TBitmapRegion& episode, const int32_t drawn[4])
{
    TSRect r;
    // The drawn rows count from the opposite edge of the map, so they are flipped and change
    // places: at height 200, drawn {30, 10, 50, 40} becomes left 10, top 150, right 40, bottom
    // 170.
    r.Set(drawn[1], m_mapHeight - drawn[2], drawn[3], m_mapHeight - drawn[0]);
    static_cast<TEpisodeRegion&>(episode).SetDrawnBounds(r);
}

int16_t TRegionMap::LabelComponents()
{
    int16_t count = 0;
    if (!m_pixels) return 0;
    // Going column by column meets the components by their left side first. Together with the
    // insertion at the front this leaves the rightmost region first in the list. Row 0 never
    // starts a fill.
    for (int32_t x = 0; x < m_stride; ++x)
        for (int32_t y = 1; y < m_mapHeight; ++y)
        {
            if (uint16_t(*GetPixelAddress(x, y)) != 0) continue;
            const uint16_t label = TPatternAllocator::Allocate();
            if (label == 0) return 0;  // the labels ran out: the pass fails as for no regions
            SetFillMode(kNoLabel, 1, 0);
            FillMap(x, y, label);
            TFillResult fill;
            GetFillResult(fill);
            if (componentLog) componentLog->push_back(fill);
            // A small component keeps its label in the map but gets no region, so its label may be
            // found in a word without FindRegionByLabel knowing it.
            if (IsComponentLarge(fill))
            {
                AddRegion(fill.bounds, nullptr, label, true);
                ++count;
            }
        }
    if (m_episodes) m_episodes->AttachToRegions();
    return count;
}

bool TRegionMap::IsComponentLarge(const TFillResult& fill) const
{
    const int32_t w = fill.bounds.Width(), h = fill.bounds.Height();
    // Without the flag, one side must reach a quarter stave. With it, a compact blob also passes:
    // for a threshold of 8 and a quarter stave of 12, 9 by 9 needs the flag, while 3 by 12 passes
    // either way.
    if ((sizeRuleFlags & 1) && w >= m_sizeThreshold && h >= m_sizeThreshold) return true;
    const int32_t quarter = HandwritingEngine.metrics.quarterStave;
    return w >= quarter || h >= quarter;
}

bool TRegionMap::IsUsableSize(const TDim<int>& size) const
{
    const TParseMetrics& m = HandwritingEngine.metrics;
    if (size.width < m.minComponentSize.width || size.height < m.minComponentSize.height) return false;
    // One side may stay below smallSize, but not both: with a minimum of 2 by 2 and a small size
    // of 6 by 6, 3 by 5 is refused and 3 by 6 accepted.
    return !(size.width < m.smallSize.width && size.height < m.smallSize.height);
}

bool TRegionMap::SetInteriorFrame()
{
    const TParseMetrics& m = HandwritingEngine.metrics;
    const int32_t s = m.staveSize, half = m.halfStave, quarter = m.quarterStave;
    // The frame leaves a full stave size free at the left and right. Only the rows above and below
    // it are blanked in the loop; ink in the side columns stays.
    m_frame.Set(s, quarter, m_stride - s, m_mapHeight - half);
    for (int32_t y = 0; y < m_mapHeight; ++y)
    {
        if (y >= quarter && y < m_mapHeight - half) continue;
        uint32_t* row = GetPixelAddress(0, y);
        for (int32_t x = 0; x < m_stride; ++x) row[x] |= kNoLabel;
    }
    return true;
}

bool TRegionMap::ClearEpisodeBits()
{
    // Drops the pen and stroke bits of every word and keeps the labels.
    for (int32_t i = 0; i < m_pixelCount; ++i) m_pixels[i] &= 0xffff;
    return true;
}

void TRegionMap::ResetRegions()
{
    for (TBitmapRegion* r : m_regions)
        if (auto* region = dynamic_cast<TContiguousRegion*>(r)) region->Reset(region->GetBounds());
}

TContiguousRegion* TRegionMap::NewContiguousRegion(const TSRect& rect, TContiguousRegion* parent, uint16_t label)
{
    return new TContiguousRegion(this, rect, parent, label);
}

TContiguousRegion* TRegionMap::AddRegion(const TSRect& rect, TContiguousRegion* parent, uint16_t label, bool atFront)
{
    TContiguousRegion* region = NewContiguousRegion(rect, parent, label);
    if (atFront)
        m_regions.insert(m_regions.begin(), region);
    else
    {
        // Inserts before the first region that starts further left, which keeps the falling order;
        // among equal left edges the new region comes last.
        auto at = std::find_if(m_regions.begin(), m_regions.end(),
                               [&](const TBitmapRegion* r) { return r->GetBounds().left < rect.left; });
        m_regions.insert(at, region);
    }
    return region;
}

TBitmapRegion* TRegionMap::FindRegionByLabel(uint16_t label) const
{
    for (TBitmapRegion* r : m_regions)
        if (r->GetLabel() == label) return r;
    return nullptr;
}

static bool IsConsumedRegion(const TBitmapRegion* r)
{
    auto* drawn = ToDrawnRegion(r);
    return drawn && drawn->IsConsumed();
}

// Walks the list from its back, so matches come from left to right. The cursor keeps its index
// between calls and resumes below the last match; consumed regions are passed over.
TBitmapRegion* TRegionMap::NextRegionMatching(TRegionCursor& cursor, const TSRect& key,
                                              TRegionMapNodeSearchCallback& predicate)
{
    if (!cursor.started)
    {
        cursor.begin = 0;
        cursor.end = cursor.current = m_regions.size();
        cursor.started = true;
    }
    // The list may have become shorter since the last call.
    cursor.current = std::min(cursor.current, m_regions.size());
    while (cursor.current > cursor.begin)
    {
        TBitmapRegion* r = m_regions[--cursor.current];
        if (predicate(r->GetBounds(), key) && !IsConsumedRegion(r)) return r;
    }
    return nullptr;
}

// The counterpart from the front, so matches come from right to left. The end is fixed at the
// first call: regions appended later are not visited.
TBitmapRegion* TRegionMap::NextRegionMatchingForward(TEpisodeCursor& cursor, const TSRect& key,
                                                     TRegionMapNodeSearchCallback& predicate)
{
    if (!cursor.started)
    {
        cursor.end = m_regions.size();
        cursor.current = 0;
        cursor.started = true;
    }
    const size_t end = std::min(cursor.end, m_regions.size());
    while (cursor.current < end)
    {
        TBitmapRegion* r = m_regions[cursor.current++];
        if (predicate(r->GetBounds(), key) && !IsConsumedRegion(r)) return r;
    }
    return nullptr;
}

// Cuts the rectangle to the frame, with right and bottom ending one short of the frame's: a frame
// right of 180 turns 200 into 179. False means nothing is left, but r has been changed all the
// same.
bool TRegionMap::ClampToFrame(TSRect& r) const
{
    if (r.left < m_frame.left) r.left = m_frame.left;
    if (r.top < m_frame.top) r.top = m_frame.top;
    if (r.right >= m_frame.right) r.right = m_frame.right - 1;
    if (r.bottom >= m_frame.bottom) r.bottom = m_frame.bottom - 1;
    return r.right > r.left && r.bottom > r.top;
}

bool TRegionMap::IsLineOutsideFrame(const TLinePrimitive& line) const
{
    return !m_frame.ContainsPoint(*line.GetStartPoint()) || !m_frame.ContainsPoint(*line.GetEndPoint());
}

void TRegionMap::ReplaceLabelInRect(const TSRect& r, uint16_t oldLabel, uint16_t newLabel)
{
    const int32_t l = MaxInt(r.left, 0), t = MaxInt(r.top, 0);
    const int32_t rr = MinInt(r.right, m_stride), b = MinInt(r.bottom, m_mapHeight);
    for (int32_t y = t; y < b; ++y)
        for (int32_t x = l; x < rr; ++x)
        {
            uint32_t* w = GetPixelAddress(x, y);
            // Only the low half is exchanged; pen and stroke bits stay.
            if (uint16_t(*w) == oldLabel) *w = (*w & 0xffff0000) | newLabel;
        }
}

uint32_t TRegionMap::CollectEpisodeBits(TBitmapRegion* region, TEpisodeRegion** largest) const
{
    if (!m_episodes) return 0;
    uint32_t bits = 0;
    int64_t best = 0;
    TEpisodeRegion* found = nullptr;
    for (TEpisodeRegion* e : *m_episodes)
    {
        if (e->GetDrawnRegion() != region) continue;
        bits |= e->GetBitMask();
        // An episode of area 0 adds its bits but is never the largest. If none qualifies, *largest
        // is left untouched, so the caller must set it beforehand.
        if (e->GetArea() > best) best = e->GetArea(), found = e;
    }
    if (found && largest) *largest = found;
    return bits;
}

// Unites only the region's strokes that share a bit with the mask. Without a match the result
// stays as ResetForUnion leaves it.
void TRegionMap::UniteEpisodeBounds(TSRect& out, TBitmapRegion* region, uint32_t bits) const
{
    out.ResetForUnion();
    if (!m_episodes) return;
    for (TEpisodeRegion* e : *m_episodes)
        if (e->GetDrawnRegion() == region && (e->GetBitMask() & bits)) out.Union(e->GetBounds());
}
