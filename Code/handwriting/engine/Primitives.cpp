#include "engine/Primitives.h"

#include "engine/BitmapRegions.h"
#include "engine/LinePrimitives.h"

TPrimitive::TPrimitive(TBitmapRegion* region) : m_region(region) {}

TPrimitive::TPrimitive(const TSRect& rect, uint16_t kind) : m_bounds(rect), m_kind(kind) { m_anchor.SetToCentre(rect); }

TPrimitive::TPrimitive(TBitmapRegion* region, uint16_t kind) : m_region(region), m_kind(kind)
{
    if (region)
    {
        m_bounds = region->GetBounds();
        m_anchor = region->GetCentre();
    }
}

void TPrimitive::Assign(const TPrimitive& other)
{
    m_flags = other.m_flags;
    m_region = other.m_region;
    m_owner = other.m_owner;
    m_bounds = other.m_bounds;
    m_anchor = other.m_anchor;
    m_kind = other.m_kind;
    m_role = other.m_role;
    m_episode = other.m_episode;
    m_secondEpisode = other.m_secondEpisode;
}

bool TPrimitive::UpdateFromRegion()
{
    if (!m_region) return false;
    m_bounds = m_region->GetBounds();
    m_anchor = m_region->GetCentre();
    return true;
}

bool TPrimitive::GetOutputRect(TSRect& out, int32_t h) const
{
    out.Set(h - m_bounds.bottom, m_bounds.left, h - m_bounds.top, m_bounds.right);
    return true;
}

bool TReplacementRecorder::Record(TLinePrimitive* primitive, const TLinePrimitive& line)
{
    if (!primitive) return false;
    // A clone keeps an articulated line's cells, which a plain copy would drop. The copy
    // constructor clears the spare word; the backup must restore it as it was.
    TLinePrimitive* backup = primitive->Clone();
    backup->SetSpareWord(primitive->GetSpareWord());
    primitive->AssignLine(line);
    m_pairs.emplace_back(primitive, backup);
    return true;
}

bool TReplacementRecorder::Commit()
{
    for (auto& [primitive, backup] : m_pairs) delete backup;
    m_pairs.clear();
    return true;
}

bool TReplacementRecorder::Rollback()
{
    bool whole = true;
    for (auto& [primitive, backup] : m_pairs)
    {
        if (!backup)
        {
            whole = false;
            break;
        }
        primitive->AssignLine(*backup);
        delete backup;
        backup = nullptr;
    }
    // Backups past a missing one would otherwise leak; they are dropped with the list.
    for (auto& pair : m_pairs) delete pair.second;
    m_pairs.clear();
    return whole;
}
