/*
 * Copies bounds and anchors from regions into ink primitives, backs up lines that get replaced,
 * and finds lines by rectangle through a banded index. The parts meet in the thread's shape log:
 * building the index watches the listed primitives, a watched one logs itself when it changes or
 * ends, and the next search reads the log before answering. A search yields candidate positions,
 * which the caller must still test against the current bounds.
 */
#include "engine/Primitives.h"

#include "engine/BitmapRegions.h"
#include "engine/LinePrimitives.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstdint>

// Leaves the bounds at kEmptyValue and the kind at 0 until UpdateFromRegion or Assign fills them.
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
    if (m_watch.on) TShapeLog::Add(this);
}

void TPrimitive::Assign(const TPrimitive& other)
{
    // Logs in its destructor, once the new fields are in place. The role flags and the watch state
    // stay this primitive's own.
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
    // Rows are mirrored about h, which swaps their order, so bottom goes first: with h 100, top 10
    // and bottom 30 the values are 70 and 90.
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
    // The replacements stay in place; only the means to undo them goes, and the recorder can be
    // used again.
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
        // Cleared so that the clean-up loop below does not delete it a second time.
        backup = nullptr;
    }
    // Backups past a missing one would otherwise leak; they are dropped with the list.
    for (auto& pair : m_pairs) delete pair.second;
    m_pairs.clear();
    return whole;
}

void TLineBoundsIndex::Build(const TPrimitiveList& list, uint64_t generation)
{
    m_bands.clear(), m_outside.clear(), m_where.clear(), m_loose.clear();
    m_tallest = m_widest = 0;
    for (size_t i = 0; i < list.size(); ++i)
    {
        TPrimitive* p = list[i];
        if (!p) continue;
        // Every primitive is watched: one that is no line of the index now may become one.
        p->Watch();
        // Lines left out of the bands are noted too, so that a later log entry can be traced to
        // its list position.
        m_where.emplace_back(p, i);
        if (!ToLine(p) || (m_horizontalOnly && !p->HasAllKindBits(kKindHorizontalLine))) continue;
        const TSRect& b = *p->GetBounds();
        const TEntry e{b, i};
        // Large bounds stay out of the bands because one of them would raise m_tallest or m_widest
        // and widen every overlap search. The differences are taken in 64 bits so that extreme
        // coordinates cannot overflow.
        if (b.top < 0 || b.top / kBandRows >= kMaxBands || b.left > b.right || b.top > b.bottom ||
            int64_t(b.right) - b.left > kLarge || int64_t(b.bottom) - b.top > kLarge)
        {
            m_outside.push_back(e);
            continue;
        }
        m_tallest = std::max(m_tallest, b.bottom - b.top), m_widest = std::max(m_widest, b.right - b.left);
        const size_t band = size_t(b.top / kBandRows);
        if (band >= m_bands.size()) m_bands.resize(band + 1);
        m_bands[band].push_back(e);
    }
    for (auto& band : m_bands)
        std::stable_sort(band.begin(), band.end(),
                         [](const TEntry& a, const TEntry& b) { return a.bounds.left < b.bounds.left; });
    // Sorted by address, then position, for the binary search in CatchUp.
    std::sort(m_where.begin(), m_where.end());
    m_count = list.size();
    m_generation = generation;
    // Earlier log entries are already reflected in the bounds just read.
    m_seen = TShapeLog::Next();
    m_built = true;
}

void TLineBoundsIndex::CatchUp(const TPrimitiveList& list, uint64_t generation)
{
    // Entries this index has not read may be gone: the 4097th addition moves First to 4096, so an
    // index that had read only 4000 must rebuild.
    if (!m_built || generation != m_generation || list.size() < m_count || list.size() - m_count > kLooseLimit ||
        m_seen < TShapeLog::First())
    {
        Build(list, generation);
        return;
    }
    // The listed primitives changed since: their entries may be stale, their positions answered.
    for (const uint64_t next = TShapeLog::Next(); m_seen < next; ++m_seen)
    {
        // The primitive may already be destroyed, so the pointer is only compared, not followed.
        const TPrimitive* p = TShapeLog::At(m_seen);
        // Position 0 sorts before any other, so this lands on the first pair for p, and the loop
        // takes every position if p is listed more than once.
        auto it = std::lower_bound(m_where.begin(), m_where.end(), std::make_pair(p, size_t(0)));
        for (; it != m_where.end() && it->first == p; ++it) m_loose.push_back(it->second);
        if (m_loose.size() > kLooseLimit)
        {
            Build(list, generation);
            return;
        }
    }
}

// Takes whole bands by top row, narrows each by left edge, and lets test decide on the stored
// bounds. Tops 100 to 200 read bands 1 to 3.
template <typename Test>
void TLineBoundsIndex::Search(int32_t lowTop, int32_t highTop, int32_t lowLeft, int32_t highLeft, Test test,
                              const TPrimitiveList& list, std::vector<size_t>& out) const
{
    out.clear();
    if (highTop >= lowTop && highTop >= 0 && !m_bands.empty())
    {
        const size_t first = size_t(std::max(lowTop, 0) / kBandRows);
        const size_t last = std::min(size_t(highTop / kBandRows), m_bands.size() - 1);
        for (size_t band = first; band <= last; ++band)
        {
            const std::vector<TEntry>& entries = m_bands[band];
            auto it = std::lower_bound(entries.begin(), entries.end(), lowLeft,
                                       [](const TEntry& e, int32_t left) { return e.bounds.left < left; });
            for (; it != entries.end() && it->bounds.left <= highLeft; ++it)
                if (test(it->bounds)) out.push_back(it->position);
        }
    }
    for (const TEntry& e : m_outside)
        if (test(e.bounds)) out.push_back(e.position);
    // Added untested, since the bounds stored for them may be out of date.
    out.insert(out.end(), m_loose.begin(), m_loose.end());
    // Appended since the build: every one, for the caller to test.
    for (size_t i = m_count; i < list.size(); ++i) out.push_back(i);
    // Restores list order and drops repeats: a changed line can come from both its band and
    // m_loose, or several times from m_loose.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

void TLineBoundsIndex::Inside(const TPrimitiveList& list, uint64_t generation, const TSRect& r, std::vector<size_t>& out)
{
    CatchUp(list, generation);
    // A line inside r has its own top and left within r's sides, so the window needs no widening.
    Search(
        r.top, r.bottom, r.left, r.right,
        [&r](const TSRect& b) { return b.left >= r.left && b.right <= r.right && b.top >= r.top && b.bottom <= r.bottom; },
        list, out);
}

void TLineBoundsIndex::Overlapping(const TPrimitiveList& list, uint64_t generation, const TSRect& r,
                                   std::vector<size_t>& out)
{
    CatchUp(list, generation);
    // A banded line overlapping r starts less than its size before r's sides.
    const auto before = [](int32_t side, int32_t size) { return int32_t(std::max<int64_t>(int64_t(side) - size, INT32_MIN)); };
    // With r.top 100 and m_tallest 40 the window starts at row 60, which still catches a line from
    // 80 to 110.
    Search(before(r.top, m_tallest), r.bottom, before(r.left, m_widest), r.right,
           [&r](const TSRect& b) { return b.Overlaps(r); }, list, out);
}

bool CheckingLineIndex()
{
    // The environment is read once, on the first call; later changes to the variable have no
    // effect.
    static const bool checking = [] {
        const char* v = std::getenv("VT_CHECK_LINE_INDEX");
        return v && *v == '1';
    }();
    return checking;
}

void LineIndexMismatch(size_t found, size_t walked)
{
    std::fprintf(stderr, "line index: %zu lines found where the walk finds %zu\n", found, walked);
    std::abort();
}
