/*
 * Keeps pen strokes as single bits in the words of a shared map and edits those words when a
 * stroke is erased, trimmed or moved to another bit. The list turns stroke records into episodes,
 * picking a bit that overlapping strokes do not use where it can. Attaching then reads the map to
 * tie each episode to the region whose label its pixels carry, and line fitting passes that region
 * on, so it belongs after attaching. Erasing changes pixels and marks the episode, but the object
 * stays in the list until the list drops or frees it.
 */
#include "engine/EpisodeRegions.h"

#include "engine/RegionMap.h"

// The slot is held in three forms, as a number, as a map bit and as that bit shifted down by 16,
// and once more inside the attributes. They must change together, as MoveToSlot does.
TEpisodeRegion::TEpisodeRegion(TRegionMap* map, const TSRect& rect, const TStrokeRecord& stroke, int8_t slot,
                               uint32_t bit, uint32_t attributes)
    : TBitmapRegion(map, rect, 0), m_stroke(stroke), m_slot(slot), m_bit(bit), m_slotMask(uint16_t(bit >> 16)),
      m_attributes(attributes), m_line(rect, kKindEpisodeLine)
{
}

// Takes region coordinates, whereas HasBitAt takes map coordinates.
bool TEpisodeRegion::ContainsPixel(int32_t x, int32_t y) const { return (ReadRegionPixel(x, y) & m_bit) != 0; }

bool TEpisodeRegion::HasBitAt(int32_t x, int32_t y) const { return (m_map->ReadPixel(x, y) & m_bit) != 0; }

bool TEpisodeRegion::EraseFromMap()
{
    for (int32_t y = m_bounds.top; y < m_bounds.bottom; ++y)
        for (int32_t x = m_bounds.left; x < m_bounds.right; ++x)
        {
            if (!m_map->IsInside(x, y)) continue;
            // Each word in the box is rewritten, with or without this stroke. For bit 0x40000 the
            // word 0xC0040006 becomes 7, while 0xC00C0006 becomes 0xC0080006 and keeps its pen
            // bits for the crossing stroke.
            const uint32_t w = *m_map->GetPixelAddress(x, y) & ~m_bit;
            // The last stroke gone: background, pen bits cleared, the rest of the label kept.
            *m_map->GetPixelAddress(x, y) = (w & kEpisodeField) ? w : ((w & 0x3ffffffe) | 1);
        }
    if (auto* drawn = ToDrawnRegion(m_drawnRegion)) drawn->UnlinkEpisode(this);
    // The drawn region pointer is kept, because DropErasedEpisodes needs it to refresh that
    // region.
    MarkErased();
    return true;
}

// Clears the stroke from the first and last column of its box only. Unlike a full erase it keeps
// the pen bits and does not mark the episode erased.
bool TEpisodeRegion::EraseSideColumns(int flag)
{
    if (!flag) return false;
    for (int32_t y = m_bounds.top; y < m_bounds.bottom; ++y)
        for (int32_t x : {m_bounds.left, m_bounds.right - 1})
        {
            if (!m_map->IsInside(x, y)) continue;
            const uint32_t w = *m_map->GetPixelAddress(x, y) & ~m_bit;
            *m_map->GetPixelAddress(x, y) = (w & kEpisodeField) ? w : (w | 1);
        }
    return true;
}

// The new slot should be free across this box, since two strokes under one bit cannot be told
// apart on the map. Moving from slot 2 to 13 changes 0x40000 to 0x20000000 in the stroke's own
// pixels and leaves other bits alone.
bool TEpisodeRegion::MoveToSlot(int slot)
{
    if (slot == m_slot || slot < 0 || slot > kLedgerSlot) return false;
    const uint32_t old = m_bit;
    m_attributes &= kPenBits;
    m_bit = SlotBit(slot);
    m_slotMask = uint16_t(m_bit >> 16);
    m_attributes |= m_bit;
    for (int32_t y = m_bounds.top; y < m_bounds.bottom; ++y)
        for (int32_t x = m_bounds.left; x < m_bounds.right; ++x)
        {
            if (!m_map->IsInside(x, y)) continue;
            uint32_t* w = m_map->GetPixelAddress(x, y);
            if (*w & old) *w = (*w & ~old) | m_bit;
        }
    m_slot = int8_t(slot);
    return true;
}

// In mode 12 p is a column and the result a row; in other modes it is the reverse. Only the first
// run of ink counts: rows 4 to 6 give s = 4, e = 7 and the result 5. Without ink the centre of the
// box is returned.
int32_t TEpisodeRegion::MidInkPosition(int32_t p, int mode) const
{
    const bool column = mode == 12;
    const int32_t from = column ? m_bounds.top : m_bounds.left, to = column ? m_bounds.bottom : m_bounds.right;
    auto has = [&](int32_t k) { return column ? HasBitAt(p, k) : HasBitAt(k, p); };
    int32_t s = from;
    while (s < to && !has(s)) ++s;
    if (s == to) return column ? m_bounds.CentreY() : m_bounds.CentreX();
    int32_t e = s;
    while (e < to && has(e)) ++e;
    return (s + e) / 2;
}

void TEpisodeRegion::AdoptEpisodeAcross(const TSRect& rect)
{
    const int32_t y = rect.CentreY();
    for (int32_t x = rect.left; x < rect.right; ++x)
    {
        const uint32_t field = m_map->ReadPixel(x, y) & kEpisodeField;
        // Pixels with this stroke's own bit are passed over, even where another stroke crosses.
        // The first foreign pixel ends the search, whether or not an episode is found there.
        if (field == 0 || (field & m_bit)) continue;
        if (TpEpisodeRegionVector* list = m_map->GetEpisodeList())
            if (TEpisodeRegion* other = list->FindEpisodeAt(TSPoint{x, y})) other->m_parent = this;
        return;
    }
}

int32_t TEpisodeRegion::GetStrokeIndex(int32_t* parentIndex) const
{
    if (parentIndex) *parentIndex = m_parent ? m_parent->m_stroke.strokeIndex : -1;
    return m_stroke.strokeIndex;
}

void TEpisodeRegion::GetOutputRect(TSRect& out) const
{
    const int32_t h = m_map->GetHeight();
    // Undoes the vertical flip made in AddEpisode, giving the record's order back.
    out.Set(h - m_bounds.bottom, m_bounds.left, h - m_bounds.top, m_bounds.right);
}

TpEpisodeRegionVector::~TpEpisodeRegionVector()
{
    if (m_owns)
        for (TEpisodeRegion* e : *this) delete e;
}

TEpisodeRegion* TpEpisodeRegionVector::AddEpisode(const TStrokeRecord& stroke)
{
    const int32_t h = m_map->GetHeight();
    TSRect rect;
    // Input rows count upwards from the bottom. With a map height of 200 the record (50, 10, 80,
    // 40) becomes left 10, top 120, right 40, bottom 150.
    rect.Set(stroke.rect[1], h - stroke.rect[2], stroke.rect[3], h - stroke.rect[0]);
    uint16_t used = 0;
    for (const TEpisodeRegion* e : *this)
        if (e->GetBounds().Overlaps(rect)) used |= uint16_t(1u << e->GetSlot());
    // Slots are handed out in rotation from 0 to 12; slot 13 is reached only through MoveToSlot.
    // Starting after the last one keeps strokes drawn in succession on different bits even when
    // their boxes do not overlap.
    int slot = m_lastSlot == 12 ? 0 : m_lastSlot + 1;
    while (slot <= 12 && (used & (1u << slot))) ++slot;
    if (slot > 12)
    {
        // More than thirteen overlapping strokes: two of them share a slot.
        if (m_lastSlot <= 0)
            slot = 0;
        else
        {
            // This is also the normal wrap: after slot 11, with 12 and 0 taken, the search gives
            // 1. If everything below the last slot is taken, the last slot is used again.
            slot = 0;
            while (slot < m_lastSlot && (used & (1u << slot))) ++slot;
        }
    }
    m_previousSlot = m_lastSlot;
    m_lastSlot = int8_t(slot);
    const uint32_t bit = SlotBit(slot);
    const int pen = stroke.penType & 0xff;
    const uint32_t attributes = bit | (pen == 5 ? 0x40000000u : pen == 4 ? 0x80000000u : 0xc0000000u);
    auto* episode = new TEpisodeRegion(m_map, rect, stroke, int8_t(slot), bit, attributes);
    episode->SetStateFlags(uint32_t(stroke.flags));
    push_back(episode);
    return episode;
}

void TpEpisodeRegionVector::DropLast()
{
    if (empty()) return;
    TEpisodeRegion* e = back();
    pop_back();
    delete e;
    // Only one step is remembered, so a second drop in a row does not take the rotation back
    // further.
    m_lastSlot = m_previousSlot;
}

bool TpEpisodeRegionVector::AttachToRegions()
{
    for (TEpisodeRegion* e : *this)
    {
        const TSRect& b = e->GetBounds();
        const int32_t y = e->GetCentre().y;
        for (int32_t x = b.left; x < b.right; ++x)
        {
            // The low 16 bits are the region label, so labels must be in the map before this runs.
            // Only the centre row is searched; a stroke without usable ink there keeps the region
            // it had.
            const uint32_t word = m_map->ReadPixel(x, y);
            if (!(word & e->GetBitMask())) continue;
            TBitmapRegion* region = m_map->FindRegionByLabel(uint16_t(word));
            if (!region) continue;
            e->SetDrawnRegion(region);
            if (auto* drawn = ToDrawnRegion(region)) drawn->SetEpisodeLink(e);
            break;
        }
    }
    return true;
}

bool TpEpisodeRegionVector::ReassignToRegion(TBitmapRegion* oldRegion, TBitmapRegion* newRegion)
{
    if (!newRegion) return true;
    const uint16_t label = newRegion->GetLabel();
    for (TEpisodeRegion* e : *this)
    {
        if (e->GetDrawnRegion() != oldRegion) continue;
        const TSRect& b = e->GetBounds();
        const int32_t y = e->GetCentre().y;
        for (int32_t x = b.left; x < b.right; ++x)
        {
            const uint32_t word = m_map->ReadPixel(x, y);
            // An episode moves only if its own ink on the centre row already carries the new
            // label, so after a split the strokes left in the old region stay with it.
            if ((word & e->GetBitMask()) && uint16_t(word) == label)
            {
                e->SetDrawnRegion(newRegion);
                break;
            }
        }
    }
    return true;
}

void TpEpisodeRegionVector::FitEpisodeLines()
{
    for (TEpisodeRegion* e : *this)
    {
        const TSRect& b = e->GetBounds();
        const int32_t width = b.right - b.left, height = b.bottom - b.top;
        TSPoint start, end;
        // A square box counts as horizontal. The slope is the sideways shift per step along the
        // longer side: 10 columns over 20 rows give about 0.5, and the small addend avoids a
        // division by zero.
        if (height > width)
        {
            start.SetXY(e->MidInkPosition(b.top, 3), b.top);
            end.SetXY(e->MidInkPosition(b.bottom - 1, 3), b.bottom - 1);
            e->GetLine().SetFit(e->GetDrawnRegion(), b, kKindVerticalLine, start, end,
                                (double(end.x) - start.x) / (height + 0.00001), height, e);
        }
        else
        {
            start.SetXY(b.left, e->MidInkPosition(b.left, 12));
            end.SetXY(b.right - 1, e->MidInkPosition(b.right - 1, 12));
            e->GetLine().SetFit(e->GetDrawnRegion(), b, kKindHorizontalLine, start, end,
                                (double(end.y) - start.y) / (width + 0.00001), width, e);
        }
    }
}

int32_t TpEpisodeRegionVector::DropErasedEpisodes()
{
    for (TEpisodeRegion* e : *this)
    {
        if (!e->IsErased() || !e->GetDrawnRegion()) continue;
        auto* drawn = ToDrawnRegion(e->GetDrawnRegion());
        if (!drawn) continue;
        drawn->UnlinkEpisode(e);
        TEpisodeRegion* link = drawn->GetEpisodeLink();
        // The region's mask and link are collected afresh from the map, as other strokes may
        // remain in it. The erased episode itself stays in the list.
        drawn->SetEpisodeMask(m_map->CollectEpisodeBits(drawn, &link));
        drawn->SetEpisodeLink(link);
    }
    return 0;
}

bool TpEpisodeRegionVector::EraseInRect(TBitmapRegion* region, uint32_t mask, const TSRect& rect, bool sidesOnly)
{
    bool any = false;
    for (TEpisodeRegion* e : *this)
    {
        if (mask == 0) break;
        if (e->GetDrawnRegion() != region || !(e->GetBitMask() & mask) || !e->GetBounds().Overlaps(rect)) continue;
        any |= sidesOnly ? e->EraseSideColumns(1) : e->EraseFromMap();
        // Each slot bit is used up by the first episode that matches it, and the loop ends once
        // none is left.
        mask &= ~e->GetBitMask();
    }
    return any;
}

bool TpEpisodeRegionVector::TrimInRect(TBitmapRegion* region, uint32_t mask, const TSRect& rect, uint32_t stateBits)
{
    bool any = false;
    for (TEpisodeRegion* e : *this)
    {
        if (mask == 0) break;
        if (e->GetDrawnRegion() != region || !(e->GetBitMask() & mask) || !e->GetBounds().Overlaps(rect)) continue;
        any |= e->EraseSideColumns(1);
        // The new bits are added to the old state, so marks such as erased or used by a head
        // survive.
        e->SetStateFlags(e->GetStateFlags() | stateBits);
        mask &= ~e->GetBitMask();
    }
    return any;
}

TEpisodeRegion* TpEpisodeRegionVector::FindEpisodeAt(const TSPoint& p) const
{
    const uint16_t m = uint16_t((m_map->ReadPixel(p.x, p.y) & kEpisodeField) >> 16);
    if (m == 0) return nullptr;
    const bool single = (m & (m - 1)) == 0;
    TEpisodeRegion* best = nullptr;
    int32_t fewest = 0x40000000;
    for (TEpisodeRegion* e : *this)
    {
        if (e->IsErased() || !e->GetBounds().ContainsPoint(p)) continue;
        if (single)
        {
            // With one stroke on the pixel the first live match in list order is the answer, and
            // ink counts play no part.
            if (e->GetStrokeFlags() == m) return e;
        }
        else if ((e->GetStrokeFlags() & m) && e->GetInkPixelCount() < fewest)
        {
            // For strokes of 40 and 300 ink pixels the one with 40 wins; on a tie the earlier
            // stays. A count that was never set is 0 and would win, so counts must be filled in
            // first.
            best = e;
            fewest = e->GetInkPixelCount();
        }
    }
    return best;
}
