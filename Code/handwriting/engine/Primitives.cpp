#include "engine/Primitives.h"

#include "engine/BitmapRegions.h"
#include "engine/LinePrimitives.h"

#include <algorithm>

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

TPrimitive::~TPrimitive()
{
    // The address may come back as another primitive.
    if (m_watch.on) ShapeChanged();
}

void TPrimitive::Assign(const TPrimitive& other)
{
    TShapeChange change(*this);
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
    TShapeChange change(*this);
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

void THorizontalLineIndex::Build(const TPrimitiveList& list, uint64_t generation)
{
    m_bands.clear(), m_outside.clear();
    for (size_t i = 0; i < list.size(); ++i)
    {
        TPrimitive* p = list[i];
        if (!p) continue;
        // Every primitive is watched: one that is no horizontal line now may become one.
        p->Watch();
        if (!p->HasAllKindBits(kKindHorizontalLine) || !ToLine(p)) continue;
        const TSRect& b = *p->GetBounds();
        const TEntry e{b.left, b.right, b.top, b.bottom, i};
        if (b.top < 0 || b.top / kBandRows >= kMaxBands)
        {
            m_outside.push_back(e);
            continue;
        }
        const size_t band = size_t(b.top / kBandRows);
        if (band >= m_bands.size()) m_bands.resize(band + 1);
        m_bands[band].push_back(e);
    }
    for (auto& band : m_bands)
        std::stable_sort(band.begin(), band.end(), [](const TEntry& a, const TEntry& b) { return a.left < b.left; });
    m_count = list.size();
    m_generation = generation;
    // Read after the watching: a change from here on is seen at the next search.
    m_shapes = TPrimitive::ShapeCount();
    m_built = true;
}

void THorizontalLineIndex::Candidates(const TPrimitiveList& list, uint64_t generation, const TSRect& r,
                                      std::vector<size_t>& out)
{
    out.clear();
    constexpr size_t kAppendedLimit = 256;
    if (!m_built || generation != m_generation || m_shapes != TPrimitive::ShapeCount() || list.size() < m_count ||
        list.size() - m_count > kAppendedLimit)
        Build(list, generation);
    const auto inside = [&r](const TEntry& e) {
        return e.left >= r.left && e.right <= r.right && e.top >= r.top && e.bottom <= r.bottom;
    };
    if (r.bottom >= r.top && r.bottom >= 0 && !m_bands.empty())
    {
        const size_t first = size_t(std::max(r.top, 0) / kBandRows);
        const size_t last = std::min(size_t(r.bottom / kBandRows), m_bands.size() - 1);
        for (size_t band = first; band <= last; ++band)
        {
            const std::vector<TEntry>& entries = m_bands[band];
            auto it = std::lower_bound(entries.begin(), entries.end(), r.left,
                                       [](const TEntry& e, int32_t left) { return e.left < left; });
            for (; it != entries.end() && it->left <= r.right; ++it)
                if (inside(*it)) out.push_back(it->position);
        }
    }
    for (const TEntry& e : m_outside)
        if (inside(e)) out.push_back(e.position);
    std::sort(out.begin(), out.end());
    // Appended since the build: every one, for the caller to test.
    for (size_t i = m_count; i < list.size(); ++i) out.push_back(i);
}
