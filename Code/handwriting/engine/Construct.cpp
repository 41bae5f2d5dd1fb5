#include "engine/Construct.h"

#include "engine/BitmapRegions.h"
#include "engine/EngineFacade.h"
#include "engine/EpisodeRegions.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"
#include "engine/LinePrimitives.h"
#include "engine/StaffInfo.h"

#include <algorithm>

TConstruct::TConstruct(TBitmapRegion* region, TConstruct* parent) : m_region(region), m_parent(parent)
{
    m_bounds.ResetForUnion();
    m_fullBounds.SetEmpty();
    m_serial = HNPNextSerial();
}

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
    m_primitives.push_back(line);
}

TLinePrimitive* TConstruct::GetLinePrimitive() const
{
    return m_primitives.empty() ? nullptr : dynamic_cast<TLinePrimitive*>(m_primitives.front());
}

bool TConstruct::Remove()
{
    SetDeleted(true);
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
    if (m_region) m_bounds = m_region->GetBounds();
    return m_bounds;
}

TConstruct* TConstruct::Root()
{
    TConstruct* c = this;
    while (c->m_parent) c = c->m_parent;
    return c;
}

const TConstruct* TConstruct::Root() const { return const_cast<TConstruct*>(this)->Root(); }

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
    m_confidence = kConfidenceUnset;
    m_linkNumber = -1;
    m_bounds.ResetForUnion();
    m_serial = HNPNextSerial();
}

TConstruct* TConstructInfoVector::FindKind(uint32_t kind) const
{
    for (TConstruct* c : m_entries)
        if (c->GetKind() == kind) return c;
    return nullptr;
}

bool TConstructInfoVector::Erase(const TConstruct* c)
{
    const auto it = std::find(m_entries.begin(), m_entries.end(), c);
    if (it == m_entries.end()) return false;
    m_entries.erase(it);
    return true;
}

int16_t TConstructInfoVector::RemoveKinds(uint32_t mask)
{
    int16_t n = 0;
    for (uint32_t bit = 1; bit && bit <= mask; bit <<= 1)
        if ((mask & bit) && Erase(FindKind(bit))) ++n;
    return n;
}

bool TConstruct::GetOutputRect(TSRect& out)
{
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    if (m_primitives.empty() || !m_primitives.front() || !d) return false;
    return m_primitives.front()->GetOutputRect(out, d->GetBitmapHeight());
}

TEpisodeRegion* TConstruct::GetEpisode() const
{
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
    TSRect r = GetBounds();
    if (!r.Intersect(region->GetBounds())) return 0;
    return region->CountPixelsInRect(r);
}

bool TConstruct::CollectComponents(std::vector<TComponentContiguousRegion>& out)
{
    out.emplace_back(m_region, 0);
    return true;
}

TSPoint TConstruct::GetAnchor() const { return m_region ? m_region->GetCentre() : TSPoint{0, 0}; }
