/*
 * Models parts of a shared pixel map as a rectangle plus a 16-bit label; a pixel belongs to a
 * region when the low half of its map word equals that label. A drawn region adds a coarse grid of
 * ink samples and a list of line primitives it owns, which can be searched, shifted or compared
 * with another region's. Setting the rectangle fixes the grid's dimensions, so the grid is built
 * after it. The quasi-contiguous view stores no pixels: it reads the source region's map within
 * the united bounds of chosen episodes and scores the outline from four sides.
 */
#include "engine/BitmapRegions.h"

#include "engine/ArticulatedLines.h"
#include "engine/EpisodeRegions.h"
#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"

#include <cmath>
#include <cstdlib>
#include <new>

TBitmapRegion::TBitmapRegion(TRegionMap* map, const TSRect& rect, uint16_t label) : m_map(map), m_label(label)
{
    SetRect(rect);
}

bool TBitmapRegion::SetRect(const TSRect& rect)
{
    m_bounds = rect;
    m_size = TDim<int>::Of(rect);
    m_area = rect.Area();
    m_centre.SetToCentre(rect);
    m_firstPixel = nullptr;
    // The address is kept only where it lies in the map; every read goes through the checked access.
    if (m_map && m_map->GetPixels() && m_map->IsInside(rect.left, int64_t(rect.bottom) - 1))
        m_firstPixel = m_map->GetPixelAddress(rect.left, rect.bottom - 1);
    return true;
}

// Coordinates count from the region's top left corner and are added in 64 bits, so a large offset
// cannot wrap back into the map. Without a map the answer is kNoLabel.
uint32_t TBitmapRegion::ReadRegionPixel(int32_t x, int32_t y) const
{
    return m_map ? m_map->ReadPixel(int64_t(m_bounds.left) + x, int64_t(m_bounds.top) + y) : kNoLabel;
}

uint32_t* TBitmapRegion::GetPixel(int32_t x, int32_t y) const
{
    return m_map->GetPixelAddress(m_bounds.left + x, m_bounds.top + y);
}

uint32_t* TBitmapRegion::GetMapPixel(int32_t x, int32_t y) const { return m_map->GetPixelAddress(x, y); }

bool TBitmapRegion::ContainsPixel(int32_t x, int32_t y) const { return uint16_t(ReadRegionPixel(x, y)) == m_label; }

bool TBitmapRegion::IsOwnMapPixel(int32_t x, int32_t y) const { return uint16_t(m_map->ReadPixel(x, y)) == m_label; }

uint32_t TBitmapRegion::GetPenBitsAt(int32_t x, int32_t y) const { return m_map->ReadPixel(x, y) & kPenBits; }

// Bit 0 lies within the 16 bits compared as the label elsewhere, so a word with an odd label
// counts as background.
bool TBitmapRegion::IsBackgroundAt(int32_t x, int32_t y) const { return (m_map->ReadPixel(x, y) & 1) != 0; }

TContiguousDrawnRegion::TContiguousDrawnRegion(TRegionMap* map, const TSRect& rect, uint16_t label)
    : TBitmapRegion(map, rect, label)
{
    ResetForRect(rect);
}

TContiguousDrawnRegion::~TContiguousDrawnRegion() { FreeLinePrimitives(); }

// The list owns its primitives. Clearing it after the deletes lets the destructor run after an
// earlier call without deleting twice.
void TContiguousDrawnRegion::FreeLinePrimitives()
{
    for (TPrimitive* p : m_lines) delete p;
    m_lines.clear();
}

// Leaves the line primitives and the grid's storage alone but changes the grid's dimensions, so
// BuildGrid must run before cells are looked up again.
bool TContiguousDrawnRegion::ResetForRect(const TSRect& rect)
{
    SetRect(rect);
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    // A step below 1 would sample no grid at all.
    m_gridStep = MaxInt(int32_t((d ? d->GetGridStep() : 1.0) + 0.5), 1);
    m_gridColumns = int32_t(m_size.width / m_gridStep) + 1;
    m_gridRows = int32_t(m_size.height / m_gridStep) + 1;
    m_recentWrite = 0;
    m_largestHoleRect.SetEmpty();
    m_largestHoleSize = 0;
    m_holes.clear();
    m_flags &= ~kRegionShapeBits;
    return true;
}

bool TContiguousDrawnRegion::BuildGrid()
{
    FreeGrid();
    try
    {
        // One spare column and one spare row lie beyond the sampled cells; sampling never writes
        // them, so they stay zero.
        m_grid.assign(size_t(m_gridColumns + 1) * size_t(m_gridRows + 1), TGridCell{0, 0, 0});
    }
    catch (const std::bad_alloc&)
    {
        m_grid.clear();
        return false;
    }
    return SampleGrid(m_gridStep, m_gridStep);
}

// Cells are stored column by column with a stride of m_gridRows + 1: with 5 rows, column 2, row 3
// is index 15. The bounds test lets the spare column and row through.
TGridCell* TContiguousDrawnRegion::GetGridCell(int32_t column, int32_t row)
{
    if (m_grid.empty() || column < 0 || row < 0 || column > m_gridColumns || row > m_gridRows) return nullptr;
    return &m_grid[size_t(column) * size_t(m_gridRows + 1) + size_t(row)];
}

bool TContiguousDrawnRegion::SampleGrid(double stepX, double stepY)
{
    int32_t count = 0;
    if (m_grid.empty()) return true;
    for (int32_t i = 0; i < m_gridRows; ++i)
        for (int32_t j = 0; j < m_gridColumns; ++j)
        {
            TGridCell* cell = GetGridCell(j, i);
            cell->x = int32_t(j * stepX);
            cell->y = int32_t(i * stepY);
            cell->mark = 0;
        }
    for (int32_t i = 0; i < m_gridRows; ++i)
        for (int32_t j = 0; j < m_gridColumns; ++j)
        {
            TGridCell* cell = GetGridCell(j, i);
            if (ContainsPixel(cell->x, cell->y))
            {
                cell->mark = 1;
                ++count;
            }
        }
    // Each marked sample stands for one whole step cell, so 10 hits at step 8 estimate an ink area
    // of 640.
    m_gridInkArea = int32_t(count * stepX * stepY);
    return true;
}

// Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
void TContiguousDrawnRegion::FreeGrid() { std::vector<TGridCell>().swap(m_grid); }

void TContiguousDrawnRegion::ClearGridMarks()
{
    if (m_grid.empty()) return;
    const size_t n = size_t(m_gridColumns) * size_t(m_gridRows);
    for (size_t i = 0; i < n; ++i)
        if (m_grid[i].mark == 2 || m_grid[i].mark == 4) m_grid[i].mark = 0;
}

TLinePrimitive* TContiguousDrawnRegion::FirstLinePrimitive() const
{
    for (TPrimitive* p : m_lines)
        if (p && p->HasAllKindBits(kKindLine)) return static_cast<TLinePrimitive*>(p);
    return nullptr;
}

static TLinePrimitive* AsLine(TPrimitive* p)
{
    return p && p->HasAllKindBits(kKindLine) ? static_cast<TLinePrimitive*>(p) : nullptr;
}

// The widest primitive is chosen before its kind is checked, so the result is null when that one
// is not a line, even if a narrower line exists. On equal widths the earlier one stays.
TLinePrimitive* TContiguousDrawnRegion::WidestFlatLine() const
{
    TPrimitive* best = nullptr;
    for (TPrimitive* p : m_lines)
        if (p && !p->HasKindBits(kKindVertical) && (!best || p->GetWidth() > best->GetWidth())) best = p;
    return AsLine(best);
}

TLinePrimitive* TContiguousDrawnRegion::TallestSteepLine() const
{
    TPrimitive* best = nullptr;
    for (TPrimitive* p : m_lines)
        if (p && !p->HasKindBits(kKindHorizontal) && (!best || p->GetHeight() > best->GetHeight())) best = p;
    return AsLine(best);
}

// The first pass takes the tallest line whose x at p.y lies within the tolerance, inclusive: with
// p.x 100 and tolerance 5, x 105 passes and 106 does not. Lines for which IsKindWithin holds,
// vertical always added to the given kinds, are passed over. If none passes, the tallest line of
// any kind is returned, so null means there are no lines at all.
TLinePrimitive* TContiguousDrawnRegion::FindLineThrough(const TSPoint& p, int32_t tolerance, uint16_t kinds) const
{
    TLinePrimitive* best = nullptr;
    const uint16_t allowed = uint16_t(kinds | kKindVertical);
    for (TPrimitive* primitive : m_lines)
    {
        TLinePrimitive* line = AsLine(primitive);
        if (!line || line->IsKindWithin(allowed)) continue;
        if (best && line->GetHeight() <= best->GetHeight()) continue;
        const int32_t x = line->XAtY(p.y);
        if (x != kEmptyValue && std::llabs(int64_t(p.x) - x) <= tolerance) best = line;
    }
    if (best) return best;
    for (TPrimitive* primitive : m_lines)
    {
        TLinePrimitive* line = AsLine(primitive);
        if (line && (!best || line->GetHeight() > best->GetHeight())) best = line;
    }
    return best;
}

bool TContiguousDrawnRegion::SetLinePrimitivesRole(uint32_t role)
{
    for (TPrimitive* p : m_lines)
        if (p) p->SetRole(role);
    return !m_lines.empty();
}

bool TContiguousDrawnRegion::ShiftArticulatedLines(const TSPoint& offset)
{
    const TArticulate d = ArticulateOffset(offset, m_gridStep);
    for (TPrimitive* p : m_lines)
        if (auto* a = dynamic_cast<TArticulatedLinePrimitive*>(p)) a->Shift(d);
    return true;
}

// The primitives stay in this region's list and are still deleted with it; only their region
// pointer changes. The shift is measured in this region's grid step.
bool TContiguousDrawnRegion::MoveLinePrimitivesTo(const TSPoint& offset, TBitmapRegion* owner)
{
    ShiftArticulatedLines(offset);
    for (TPrimitive* p : m_lines)
        if (p) p->SetRegion(owner);
    return true;
}

bool TContiguousDrawnRegion::HaveAlignedLines(TContiguousDrawnRegion& other, double tolerance) const
{
    // This region's shape alone decides which lines are compared on both sides; a square counts as
    // steep.
    const bool flat = m_size.width > m_size.height;
    TLinePrimitive* a = flat ? WidestFlatLine() : TallestSteepLine();
    TLinePrimitive* b = flat ? other.WidestFlatLine() : other.TallestSteepLine();
    if (!a || !b) return false;
    if (std::fabs(a->GetAngle() - b->GetAngle()) < tolerance) return true;
    // Lines that merge into one run on each other even at a larger angle.
    TLinePrimitive* merged = a->MergeWith(*b);
    delete merged;
    return merged != nullptr;
}

void TContiguousDrawnRegion::UnlinkEpisode(TEpisodeRegion* episode)
{
    for (TPrimitive* p : m_lines)
        if (p && p->GetEpisode() == episode) p->SetEpisode(nullptr);
}

TContiguousRegion::TContiguousRegion(TRegionMap* map, const TSRect& rect, TContiguousRegion* parent, uint16_t label)
    : TContiguousDrawnRegion(map, rect, label), m_parent(parent)
{
    m_constructInfos.reserve(6);
    m_unionRect = rect;
}

bool TContiguousRegion::Reset(const TSRect& rect)
{
    m_owner = nullptr;
    // ResetForRect clears kRegionShapeBits on top of this mask. The parent, the union rectangle
    // and the construct infos survive a reset.
    m_flags &= 0xe87001c3;
    m_lineEndExtents = TSPoint{0, 0};
    m_episodeLink = nullptr;
    m_episodeMask = 0;
    return ResetForRect(rect);
}

// The caller has already taken the excluded bits out of the episode mask: the view needs no more
// of them.
TQuasiContiguousRegion::TQuasiContiguousRegion(TBitmapRegion* source, uint32_t episodeMask,
                                               int32_t /*excludedMask*/)
    : m_stride(source->GetMap()->GetStride()), m_label(source->GetLabel()), m_source(source),
      m_episodeMask(episodeMask)
{
    // The size is derived from the bounds this call fills, so it must follow. The view keeps the
    // source pointer, and the source must outlive it.
    source->GetMap()->UniteEpisodeBounds(m_bounds, source, episodeMask);
    m_size = TDim<int>::Of(m_bounds);
}

uint32_t TQuasiContiguousRegion::ReadViewPixel(int32_t x, int32_t y) const
{
    return m_source->GetMap()->ReadPixel(int64_t(m_bounds.left) + x, int64_t(m_bounds.top) + y);
}

bool TQuasiContiguousRegion::IsSet(int32_t x, int32_t y) const
{
    const uint32_t word = ReadViewPixel(x, y);
    return (word & m_episodeMask) != 0 && uint16_t(word) == m_label;
}

// For each column inside the margins, finds the first set pixel from row 0 and keeps the column
// where it lies deepest: first hits at 3, 8 and 5 give the one at 8. Columns without a set pixel
// are ignored, and (0, 0) comes back when nothing lies deeper than row 0. For the transposed tests
// the caller swaps width and height.
TSPoint TQuasiContiguousRegion::DeepestIndent(TDim<int> size, int32_t margin, Test test) const
{
    TSPoint result{0, 0};
    for (int32_t i = margin; i < size.width - margin; ++i)
        for (int32_t j = 0; j < size.height; ++j)
            if ((this->*test)(i, j))
            {
                if (j > result.y) result.SetXY(i, j);
                break;
            }
    return result;
}

// Here a is the margin and b the tolerance, both in percent of the side.
int16_t TQuasiContiguousRegion::RingScore(int32_t a, int32_t b) const
{
    const int32_t w = m_size.width, h = m_size.height;
    const TSPoint p1 = DeepestIndent(TDim<int>(h, w), a * h / 100, &TQuasiContiguousRegion::IsSetTransposedMirrored);
    if (uint16_t(ReadViewPixel(w + 1 - p1.y, p1.x)) != kNoLabel) return 0;
    const TSPoint p2 = DeepestIndent(TDim<int>(h, w), a * h / 100, &TQuasiContiguousRegion::IsSetTransposed);
    const TSPoint p3 = DeepestIndent(TDim<int>(w, h), a * w / 100, &TQuasiContiguousRegion::IsSet);
    const TSPoint p4 = DeepestIndent(TDim<int>(w, h), a * w / 100, &TQuasiContiguousRegion::IsSetFlipped);
    // Distance of each deepest point from the middle of its side. A side without an indent gives x
    // 0, hence half the side, which fails for any b up to 50.
    const int32_t e[4] = {std::abs(p1.x - (h >> 1)), std::abs(p2.x - (h >> 1)), std::abs(p3.x - (w >> 1)),
                          std::abs(p4.x - (w >> 1))};
    const int32_t tw = w * b / 100, th = h * b / 100;
    const int32_t t[4] = {th, th, tw, tw};
    int32_t n = 0, s = 0;
    for (int k = 0; k < 4; ++k)
        if (e[k] < t[k]) ++n, s += e[k];
    if (n < 3) return 0;
    // The divisor is the average tolerance times the sides that passed. With w 100, h 80 and b 20
    // the tolerances are 20 and 16; distances 4, 4, 5, 5 sum to 18 against 72, so q is 25 and the
    // score 78. With only three sides the base is 90, so the score cannot exceed 93.
    const int32_t divisor = (th + tw) * n / 2;
    if (divisor <= 0) return 0;
    const int32_t q = s * 100 / divisor;
    return int16_t(MinInt((n == 4 ? 100 : 90) - q + 3, 100));
}
