/*
 * Gives each symbol hypothesis its default behaviour: where it lies, which staff and pen stroke it
 * belongs to, and how it is tied to the drawn region under it. A construct points to a region, a
 * parent and line primitives, and most geometry is read from these on demand. Commit writes the
 * tie into the regions, as owner link and list entry, and Uncommit takes it out through the static
 * list operations, which work by kind bit. Questions about lines and staffs go to the current
 * dispatcher and get a neutral answer (0, false or staff -1) without one.
 */
#include "engine/Construct.h"

#include "engine/BitmapRegions.h"
#include "engine/ConstructKinds.h"
#include "engine/EngineFacade.h"
#include "engine/EpisodeRegions.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"
#include "engine/SearchPredicates.h"
#include "engine/LinePrimitives.h"
#include "engine/StaffInfo.h"

#include <algorithm>

TConstruct::TConstruct(TBitmapRegion* region, TConstruct* parent) : m_region(region), m_parent(parent)
{
    m_bounds.ResetForUnion();
    m_fullBounds.SetEmpty();
    m_serial = HNPNextSerial();
}

// The primitive pointers are copied, not the primitives, so both objects refer to the same lines.
// Unlike Assign, this also takes over the confidence.
TConstruct::TConstruct(const TConstruct& other)
    : THNPObject(), m_reserved(other.m_reserved), m_flags(other.m_flags), m_bounds(other.m_bounds),
      m_primitives(other.m_primitives), m_staffId(other.m_staffId), m_region(other.m_region),
      m_parent(other.m_parent), m_confidence(other.m_confidence), m_linkNumber(other.m_linkNumber),
      m_serial(other.m_serial)
{
    m_fullBounds.SetEmpty();
}

void TConstruct::Assign(const TConstruct& other)
{
    m_region = other.m_region;
    m_primitives = other.m_primitives;
    m_parent = other.m_parent;
    m_staffId = other.m_staffId;
    m_flags = other.m_flags;
    m_reserved = other.m_reserved;
    m_linkNumber = other.m_linkNumber;
    m_bounds = other.m_bounds;
}

void TConstruct::SetPrimitive(TPrimitive* line)
{
    m_primitives.clear();
    // A null line is stored too, leaving a list of one null entry; that is why readers test
    // front() as well as empty().
    m_primitives.push_back(line);
}

TLinePrimitive* TConstruct::GetLinePrimitive() const
{
    return m_primitives.empty() ? nullptr : ToLine(m_primitives.front());
}

bool TConstruct::Remove()
{
    SetDeleted(true);
    // The call is virtual, so a class that keeps counts elsewhere, such as a dot, can undo them
    // here. The object stays in its storage, and the deleted flag marks it as gone.
    Detach();
    return true;
}

bool TConstruct::Detach()
{
    m_parent = nullptr;
    return true;
}

const TSRect& TConstruct::GetBounds()
{
    // Read again from the region at each call, so a change of the region shows up; without a
    // region the stored rectangle stands.
    if (m_region) m_bounds = m_region->GetBounds();
    return m_bounds;
}

TConstruct* TConstruct::Root()
{
    // Parent links must not form a ring, or this walk would not end.
    TConstruct* c = this;
    while (c->m_parent) c = c->m_parent;
    return c;
}

const TConstruct* TConstruct::Root() const { return const_cast<TConstruct*>(this)->Root(); }

// With `root`, a whole parent chain shares the flag of its topmost construct; after Detach a
// construct is its own root and reads its own flag.
bool TConstruct::IsAccumulated(bool root) const { return (root ? Root() : this)->m_flags & kAccumulated; }

void TConstruct::SetAccumulated(bool value, bool root) { (root ? Root() : this)->SetFlag(kAccumulated, value); }

void TConstruct::SetStaff(const TStaffInfo& staff) { m_staffId = staff.GetId(); }

void TConstruct::Reinit(TBitmapRegion* region)
{
    m_region = region;
    m_primitives.clear();
    m_parent = nullptr;
    m_staffId = -1;
    m_flags = kPairOff;
    m_reserved = 0;
    // Differs from the 50 of a newly constructed object. Where GetConfidence is not overridden,
    // ClampedConfidence turns this value into 100.
    m_confidence = kConfidenceUnset;
    m_linkNumber = -1;
    m_bounds.ResetForUnion();
    m_serial = HNPNextSerial();
}

TConstruct* TConstructInfoVector::FindKind(const TEntries& entries, uint32_t kind)
{
    // The kind is compared whole, so a mask of several bits does not find a construct of one of
    // them.
    for (TConstruct* c : entries)
        if (c->GetKind() == kind) return c;
    return nullptr;
}

bool TConstructInfoVector::Erase(TEntries& entries, const TConstruct* c)
{
    const auto it = std::find(entries.begin(), entries.end(), c);
    if (it == entries.end()) return false;
    entries.erase(it);
    return true;
}

int16_t TConstructInfoVector::RemoveKinds(TEntries& entries, uint32_t mask)
{
    int16_t n = 0;
    // When the mask has its top bit set, the shift ends at 0 and the test of `bit` stops the loop.
    // Mask 0x14 removes the first stem (4) and the first head (16) and returns 2; a kind not
    // present gives Erase a null, which it does not find.
    for (uint32_t bit = 1; bit && bit <= mask; bit <<= 1)
        if ((mask & bit) && Erase(entries, FindKind(entries, bit))) ++n;
    return n;
}

THeadConstruct* TConstructInfoVector::FindHeadOnStem(const TEntries& entries, uint32_t role)
{
    for (TConstruct* c : entries)
    {
        const TConstruct* parent = c->GetParent();
        if (c->GetKind() == kConstructHead && parent && parent->GetKind() == kConstructStem &&
            static_cast<const TStemConstruct*>(parent)->GetRole() == role)
            return static_cast<THeadConstruct*>(c);
    }
    return nullptr;
}

bool TConstructInfoVector::RecodeAccidental(TEntries& entries, uint8_t code, uint8_t newCode)
{
    TAccidentalConstruct* found = nullptr;
    for (TConstruct* c : entries)
    {
        if (c->GetKind() != kConstructAccidental || static_cast<TAccidentalConstruct*>(c)->type != code) continue;
        if (found) return false;  // two of the code: which one is meant is unknown
        found = static_cast<TAccidentalConstruct*>(c);
    }
    if (!found) return false;
    // Written after the full scan, so a false answer leaves every entry unchanged.
    found->type = newCode;
    return true;
}

int16_t TConstruct::CoveragePercent(TBitmapRegion* region)
{
    return region ? PercentOf(CountCoveredPixels(region), region->GetPixelCount()) : 0;
}

bool TConstruct::EraseFromMap(const TSRect& r, int32_t label)
{
    auto* drawn = ToDrawnRegion(m_region);
    return drawn && drawn->EraseRect(r, uint16_t(label));
}

bool TConstruct::Commit(TBitmapRegion* region)
{
    if (auto* own = dynamic_cast<TContiguousRegion*>(m_region)) own->SetOwner(this);
    // Entries are not checked for duplicates: a construct committed twice on a region stands there
    // twice.
    if (auto* other = dynamic_cast<TContiguousRegion*>(region)) other->GetConstructInfos().push_back(this);
    return true;
}

void TConstruct::Uncommit(uint32_t mask)
{
    auto* r = dynamic_cast<TContiguousRegion*>(m_region);
    if (!r) return;
    if (mask == 0)
    {
        r->ClearConstructInfo();
        return;
    }
    TConstructInfoVector::RemoveKinds(r->GetConstructInfos(), mask);
    // The owner link is separate from the list and is judged by the owner's own kind, whichever
    // entries were just removed.
    if (r->GetOwner() && (r->GetOwner()->GetKind() & mask)) r->SetOwner(nullptr);
}

void TConstruct::ClaimRegion(TBitmapRegion* region, TConstruct* construct)
{
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    auto* r = dynamic_cast<TContiguousRegion*>(region);
    if (d && r && (d->GetSearchCode() & 2)) r->SetOwner(construct);
}

bool TConstruct::FindBackgroundPair(int32_t x, int32_t farRow, int32_t& row) const
{
    if (!m_region) return false;
    auto background = [&](int32_t y) { return m_region->IsBackgroundAt(x, y); };
    if (row < farRow)
    {
        // From row 10 to far row 20, row becomes 11 and the pairs tried run from (20, 19) down to
        // (12, 11). A hit returns the pair's row nearer the far end; a miss leaves row at 11.
        ++row;
        for (int32_t i = farRow; i > row; --i)
            if (background(i) && background(i - 1)) return row = i, true;
        return false;
    }
    --row;
    for (int32_t i = farRow; i < row; ++i)
        if (background(i) && background(i + 1)) return row = i, true;
    return false;
}

int16_t TConstruct::CountLinesInRect(const TSRect& r, int32_t length, int16_t* count) const
{
    if (count) *count = 0;
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    if (!d) return 0;
    TLineSearchHandle handle(nullptr, r);
    TLinePrimitiveIntersectCallback inside(d);
    int16_t flat = 0, tallies[2] = {0, 0};
    while (TLinePrimitive* line = d->NextLinePrimitive(handle, inside))
    {
        const int64_t l = line->GetLength();
        // For length 40, lengths 21 to 79 pass. The doubling is done in 64 bits so that it cannot
        // overflow.
        if (l <= length / 2 || l >= int64_t(length) * 2) continue;
        if (line->HasKindBits(8))
            ++flat;
        else if (line->HasKindBits(0x10))
            ++tallies[line->HasKindBits(0x40) ? 0 : 1];
    }
    // With 3 flat lines and tallies of 2 and 5, `count` gets 5 and the result is 8; the smaller
    // tally is dropped.
    const int16_t larger = std::max(tallies[0], tallies[1]);
    if (count) *count = larger;
    return int16_t(flat + larger);
}

void TConstruct::SetStaffAtY(const TSPoint& p)
{
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    const TStaffInfo* s = d ? d->FindStaffAtY(p.y) : nullptr;
    m_staffId = s ? s->GetId() : -1;
}

void TConstruct::SetNearerStaff(const TSPoint& a, const TSPoint& b, TStaffInfo** other)
{
    // Cleared first, so the caller gets null and no stale pointer when there is no dispatcher.
    if (other) *other = nullptr;
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    const TStaffInfo* s = d ? d->NearerStaff(a.y, b.y, other) : nullptr;
    m_staffId = s ? s->GetId() : -1;
}

int32_t TConstruct::GetLineLength() const
{
    const TLinePrimitive* line = GetLinePrimitive();
    return line ? line->GetLength() : 0;
}

bool TConstruct::GetOutputRect(TSRect& out)
{
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    if (m_primitives.empty() || !m_primitives.front() || !d) return false;
    return m_primitives.front()->GetOutputRect(out, d->GetBitmapHeight());
}

TEpisodeRegion* TConstruct::GetEpisode() const
{
    // A region of one stroke answers that stroke.
    auto* drawn = ToDrawnRegion(m_region);
    if (drawn && drawn->GetMap() && drawn->GetEpisodeCount() == 1) return drawn->GetMap()->SelectEpisode(drawn, 1);
    // Next choice is the stroke of the first primitive; the region's map is asked last.
    if (!m_primitives.empty() && m_primitives.front() && m_primitives.front()->GetEpisode())
        return m_primitives.front()->GetEpisode();
    if (!m_region || !m_region->GetMap()) return nullptr;
    return m_region->GetMap()->SelectEpisode(m_region, 0x40000);
}

int32_t TConstruct::GetEpisodeIndex(int32_t* parent) const
{
    if (parent) *parent = -1;
    if (!HNPIsInkInput()) return -1;
    const TEpisodeRegion* e = GetEpisode();
    return e ? e->GetStrokeIndex(parent) : -1;
}

int32_t TConstruct::CountCoveredPixels(TBitmapRegion* region)
{
    if (!region) return 0;
    // A copy, because Intersect narrows it and GetBounds returns a reference to the stored
    // rectangle.
    TSRect r = GetBounds();
    if (!r.Intersect(region->GetBounds())) return 0;
    return region->CountPixelsInRect(r);
}

bool TConstruct::CollectComponents(std::vector<TComponentContiguousRegion>& out)
{
    // Appends without clearing `out`, so several constructs can gather into one list.
    out.emplace_back(m_region, 0);
    return true;
}

TSPoint TConstruct::GetAnchor() const { return m_region ? m_region->GetCentre() : TSPoint{0, 0}; }
