// Column, row and neighbourhood measures of regions: ink percentages and edges of columns, runs
// and re-entries in a region, foreign ink around it and ink columns beside a line.
#include "engine/RegionMeasures.h"

#include "engine/BitmapRegions.h"
#include "engine/EpisodeRegions.h"
#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"
#include "engine/StaffInfo.h"

#include <cstdlib>

namespace
{
// Two separate answers, both far above any coordinate: in ColumnRunMiddle kNoInk means an empty
// column and kNotFound a run that is too long.
constexpr int32_t kNotFound = 0x7fffffff, kNoInk = 0x40000000;
// The parameter block's option that widens a pixel search to the rows a quarter stave around.
constexpr uint64_t kSearchAroundRowsOption = 0x80000;
}

int32_t YOnSegmentAtX(const TSPoint& p, const TSPoint& q, int32_t x)
{
    // Doubles keep the differences from overflowing. The offset is cut towards zero: from (10, 20)
    // to (20, 25), x = 15 gives 20 + 2 = 22. A column beyond the ends is read off the prolonged
    // line.
    const double s = q.x != p.x ? (double(q.y) - p.y) / (double(q.x) - p.x) : 0.0;
    return p.y + int32_t((double(x) - p.x) * s);
}

// Takes map coordinates, with y1 exclusive, and counts only pixels of this region's label.
int16_t TBitmapRegion::ColumnInkPercent(int32_t x, int32_t y0, int32_t y1) const
{
    int32_t n = 0;
    for (int32_t y = y0; y < y1; ++y) n += IsOwnMapPixel(x, y);
    return PercentOf(n, y1 - y0);
}

// Counts the stroke's own bit instead of a label, so it does not matter which region the pixel
// belongs to.
int16_t TEpisodeRegion::ColumnInkPercent(int32_t x, int32_t y0, int32_t y1) const
{
    int32_t n = 0;
    for (int32_t y = y0; y < y1; ++y) n += HasBitAt(x, y);
    return PercentOf(n, y1 - y0);
}

// Finds the side edge of ink near column x, judged over rows y0 to y1. Direction 1 seeks the left
// edge: rightwards from paper, leftwards from ink. Any other value seeks the right edge. With skip
// set the answer is 0, not x.
int32_t TBitmapRegion::FindInkEdge(int32_t x, int32_t y0, int32_t y1, int32_t range, int direction, bool skip) const
{
    if (skip) return 0;
    const int32_t f = ColumnInkPercent(x, y0, y1);
    const bool empty = f <= 8;
    // From an empty column the walk looks for ink, from an inked one for paper.
    const int32_t step = (direction == 1) == empty ? 1 : -1;
    int32_t last = kEmptyValue;
    for (int32_t i = 1; i < range; ++i)
    {
        const int32_t c = x + step * i;
        last = ColumnInkPercent(c, y0, y1);
        // Starting on paper this returns the first ink column, starting on ink the first paper
        // column. A column of exactly 8 percent ends neither walk.
        if (empty ? last > 8 : last < 8) return c;
    }
    // With a range of 1 or less no column was looked at.
    if (last == kEmptyValue) return x;
    // No edge came within the range. If the last column has less than half the ink of the first,
    // the end of the range is taken: from 60 percent, a last column of 25 gives x + step * range,
    // one of 35 gives x.
    return last < f / 2 ? x + step * range : x;
}

int32_t TBitmapRegion::ColumnRunMiddle(int32_t x, int32_t maximum, bool fromBottom) const
{
    const int32_t h = m_size.height;
    if (!fromBottom)
    {
        int32_t t = 0;
        while (t < h && !ContainsPixel(x, t)) ++t;
        if (t >= h) return kNoInk;
        int32_t e = t + 1;
        while (e < h && !ExcludesPixel(x, e)) ++e;
        // The run covers t up to but not including e: ink in rows 4 to 8 gives t = 4, e = 9,
        // length 5 and middle 6.
        return e - t > maximum ? kNotFound : (t + e) >> 1;
    }
    // Row 0 is not searched: a column whose only pixel lies there holds none.
    int32_t b = h - 1;
    while (b >= 1 && !ContainsPixel(x, b)) --b;
    if (b < 1) return kNoInk;
    int32_t t = b - 1;
    while (t >= 1 && !ExcludesPixel(x, t)) --t;
    if (t < 1) t = 0;
    // Here b is the last ink row and t the paper row above the run: rows 4 to 8 give b = 8, t = 3,
    // again length 5, but middle 5.
    return b - t > maximum ? kNotFound : (t + b) >> 1;
}

// Returns the first row of the topmost run and stores the row after it in *end. An empty column
// leaves *end untouched; a refusal through single comes after it is written.
int32_t TBitmapRegion::ColumnFirstRun(int32_t x, int32_t* end, bool single) const
{
    const int32_t h = m_size.height;
    int32_t t = 0;
    while (t < h && !ContainsPixel(x, t)) ++t;
    if (t >= h) return kNotFound;
    int32_t e = t + 1;
    while (e < h && !ExcludesPixel(x, e)) ++e;
    if (end) *end = e;
    // Single refuses ink further down, but forgives it within one run length below the run: a run
    // in rows 4 to 6 has e = 7, so the check starts at row 10.
    if (single)
        for (int32_t y = 2 * e - t; y < h; ++y)
            if (y >= 0 && ContainsPixel(x, y)) return kNotFound;
    return t;
}

int16_t TBitmapRegion::CountRowReentries(int32_t y) const
{
    const int32_t w = m_size.width;
    auto outside = [&](int32_t o) { return o >= w || ExcludesPixel(o, y); };
    auto inside = [&](int32_t o) { return o < w && ContainsPixel(o, y); };
    int32_t n = 0;
    // An entry is two paper columns followed, five columns on, by two ink columns; the three
    // between are not looked at. With paper in columns 0 to 4 and ink from 5 on, o = 0 counts one
    // and the scan goes on at 6. A row that starts in ink gets no count for that.
    for (int32_t o = 0; o < w;)
        if (outside(o) && outside(o + 1) && inside(o + 5) && inside(o + 6))
            ++n, o += 6;
        else
            ++o;
    return int16_t(n);
}

int16_t TBitmapRegion::CountPixelsInBox(int32_t x, int32_t y, int32_t w, int32_t h) const
{
    if (w <= 0 || h <= 0) return 0;
    int32_t n = 0;
    for (int32_t r = y; r < y + h; ++r)
        for (int32_t c = x; c < x + w; ++c) n += !IsBackgroundAt(c, r);
    // A large box holds more ink than a short count: it stays at the largest.
    return int16_t(n > 32767 ? 32767 : n);
}

bool TParseDispatcher::FewForeignPixelsAround(const TBitmapRegion& region, int32_t margin, int32_t rightExtension) const
{
    const TSRect& b = region.GetBounds();
    // A rightExtension of 0 means the usual margin on the right as well.
    TSRect r{b.left - margin, b.top - margin, rightExtension ? b.right + rightExtension : b.right + margin,
             b.bottom + margin};
    ClampToBitmap(r);
    int32_t n = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
        {
            const uint16_t label = uint16_t(m_map->ReadPixel(x, y));
            // Label 0, ink no region owns yet, counts as foreign too. Ten such pixels still pass,
            // eleven do not.
            n += label != kNoLabel && label != region.GetLabel();
        }
    return n <= 10;
}

// Returns the nearest columns on either side of x that are not ink, so the ink lies strictly
// between them. The strip's height n is also the reach: for x = 50 and 8 rows a column needs 4 ink
// pixels, and ink in columns 47 to 52 gives 46 and 53. If no paper is met the answers are 42 and
// 58.
TSPoint TParseDispatcher::InkColumnsBeside(const TLinePrimitive& line, int32_t x, int32_t y0, int32_t y1) const
{
    if (!line.HasAllKindBits(kKindVerticalLine) || !line.GetRegion()) return TSPoint{kEmptyValue, kEmptyValue};
    const TBitmapRegion& region = *line.GetRegion();
    const int32_t n = y1 - y0, half = n / 2;
    auto inkColumn = [&](int32_t c) {
        int32_t k = 0;
        for (int32_t y = y0; y < y1; ++y) k += !region.IsBackgroundAt(c, y);
        return k >= half;
    };
    int32_t left = x - n, right = x + n;
    for (int32_t c = x - 1; c > x - n; --c)
        if (!inkColumn(c))
        {
            left = c;
            break;
        }
    // For an empty strip this and the check on the right give x - 1 and x, with no column between.
    if (n <= 1) left = x - 1;
    for (int32_t c = x; c < x + n; ++c)
        if (!inkColumn(c))
        {
            right = c;
            break;
        }
    if (n <= 0) right = x;
    return TSPoint{left, right};
}

bool TParseDispatcher::VerticalGapsOverOverlap(const TSPoint& a1, const TSPoint& a2, const TSPoint& b1, const TSPoint& b2,
                                               int32_t* smaller, int32_t* larger)
{
    // Both segments must run from left to right. Ranges that merely touch do not overlap, and the
    // outputs are then left as they were.
    if (!(a1.x < b2.x && b1.x < a2.x)) return false;
    // The gaps are taken at the two ends of the shared range. For a from (0, 10) to (20, 10) and b
    // from (4, 14) to (24, 24) they are |14 - 10| = 4 at column 4 and |10 - 22| = 12 at column 20.
    const int32_t first = b1.x < a1.x ? std::abs(a1.y - YOnSegmentAtX(b1, b2, a1.x))
                                      : std::abs(b1.y - YOnSegmentAtX(a1, a2, b1.x));
    const int32_t second = a2.x >= b2.x ? std::abs(b2.y - YOnSegmentAtX(a1, a2, b2.x))
                                        : std::abs(a2.y - YOnSegmentAtX(b1, b2, a2.x));
    *smaller = MinInt(first, second);
    *larger = MaxInt(first, second);
    return true;
}

int32_t FreeWidthRight(TParseDispatcher& d, const TSPoint& p, int32_t w, const TBitmapRegion* excluded)
{
    const TStaffInfo* staff = d.FindStaffAtY(p.y);
    if (!staff) return kNoInk;
    const TParseMetrics& m = HandwritingEngine.metrics;
    // The result is a column, not a width. It only moves left as stems are found, so the order of
    // the stems does not matter.
    int32_t end = p.x + w;
    TConstructVector<TStemConstruct>& stems = d.GetConstructs().stems;
    for (size_t i = 0; i < stems.size(); ++i)
    {
        const TBitmapRegion* region = stems[i].GetRegion();
        if (!region || region == excluded || stems[i].GetStaffId() != staff->GetId()) continue;
        const TSRect& b = region->GetBounds();
        if (b.left > end || b.right < p.x - m.staveSize) continue;
        // The label is read through the checked accessor: off the map it is never the stem's.
        for (int32_t h = p.x; h < MinInt(b.right, end); h += m.eighthStave)
            if (region->IsOwnMapPixel(h, p.y) && region->IsOwnMapPixel(h, p.y + 2) && region->IsOwnMapPixel(h, p.y - 2))
            {
                end = MinInt(end, h);
                break;
            }
    }
    return end;
}

bool TParseDispatcher::IsUsableSize(const TDim<int>& size) const { return m_map && m_map->IsUsableSize(size); }

// Returns the longest line whose offset from p stays within t; of equal lengths the first wins.
// The share q is not limited to 0..1, so a point past an end is measured against the prolonged
// line. For (0, 0) to (100, 10) and p = (50, 8) the offset is 3. A horizontal line must stay below
// t, any other may equal it.
TLinePrimitive* TContiguousDrawnRegion::LongestLineNear(const TSPoint& p, int32_t t) const
{
    TLinePrimitive* choice = nullptr;
    for (TPrimitive* primitive : m_lines)
    {
        if (!primitive || !primitive->HasAllKindBits(kKindLine)) continue;
        auto* line = static_cast<TLinePrimitive*>(primitive);
        if (choice && line->GetLength() <= choice->GetLength()) continue;
        const TSPoint s = *line->GetStartPoint(), e = *line->GetEndPoint();
        // Along a line of no extent on its axis the share of the way is 0: its offset is the
        // point's distance from its start.
        if (line->HasKindBits(kKindHorizontal))
        {
            const double q = e.x != s.x ? double(p.x - s.x) / double(e.x - s.x) : 0.0;
            if (std::abs(int64_t(p.y) - s.y - int64_t((e.y - s.y) * q)) < t) choice = line;
        }
        else
        {
            const double q = e.y != s.y ? double(p.y - s.y) / double(e.y - s.y) : 0.0;
            if (std::abs(int64_t(p.x) - s.x - int64_t((e.x - s.x) * q)) <= t) choice = line;
        }
    }
    return choice;
}

TLinePrimitive* TContiguousDrawnRegion::LongestLineOfEpisode(const TEpisodeRegion* episode) const
{
    TLinePrimitive* choice = nullptr;
    for (TPrimitive* primitive : m_lines)
    {
        if (!primitive || !primitive->HasAllKindBits(kKindLine)) continue;
        // A null episode admits the lines of all strokes.
        if (episode && primitive->GetEpisode() != episode) continue;
        auto* line = static_cast<TLinePrimitive*>(primitive);
        if (!choice || line->GetLength() > choice->GetLength()) choice = line;
    }
    return choice;
}

uint32_t TContiguousDrawnRegion::CombinedLineFlags() const
{
    uint32_t flags = 0;
    for (TPrimitive* p : m_lines)
        if (p) flags |= p->GetStateFlags();
    return flags;
}

// Returns the strokes' bits as a mask, not their number. A mask other than 0 is kept and not
// collected again, so strokes attached later do not show in it; an empty one is collected anew at
// each call.
uint32_t TContiguousDrawnRegion::CountEpisodes()
{
    if (m_episodeMask == 0 && m_map) m_episodeMask = m_map->CollectEpisodeBits(this, nullptr);
    return m_episodeMask;
}

// Looks for an own pixel, first at (x, y) itself. With v = 0 it searches sideways, otherwise row
// by row in the direction of v's sign. It returns the column, or kEmptyValue, and may move y.
int32_t TBitmapRegion::FindOwnPixelNear(int32_t x, int32_t& y, int32_t left, int32_t right, int32_t v, int32_t c,
                                        uint32_t excluded) const
{
    auto passes = [&](int32_t px, int32_t py) { return IsOwnPixelExcept(px, py, excluded); };
    if (passes(x, y)) return x;
    const int32_t m = MaxInt(left, right);
    // Goes outwards from x, so the nearest pixel wins and the left one on a tie. The reaches are
    // exclusive: left = 4 looks at x - 1 to x - 3.
    auto row = [&](int32_t r, int32_t* found) {
        for (int32_t i = 1; i < m; ++i)
        {
            if (i < left && passes(x - i, r)) return *found = x - i, true;
            if (i < right && passes(x + i, r)) return *found = x + i, true;
        }
        return false;
    };
    int32_t found = kEmptyValue;
    if (v == 0)
    {
        // With the search option of pen input each column is also looked at a quarter stave
        // below and above, and the row moves to where the pixel is found.
        const TParseDispatcher* d = TParseDispatcher::GetCurrent();
        if (!d || d->IsScannedInput() || !(d->GetOptions() & kSearchAroundRowsOption))
            return row(y, &found) ? found : kEmptyValue;
        const int32_t q = HandwritingEngine.metrics.quarterStave;
        auto column = [&](int32_t c) {
            // The order decides: a pixel a quarter stave towards row 0 is taken before one in the
            // row itself.
            for (int32_t dy : {-q, 0, q})
                if (passes(c, y + dy)) return y += dy, true;
            return false;
        };
        for (int32_t j = 1; j < m; ++j)
        {
            if (j < left && column(x - j)) return x - j;
            if (j < right && column(x + j)) return x + j;
        }
        return kEmptyValue;
    }
    const int32_t dir = v > 0 ? 1 : -1;
    // The search starts half of v behind y: for y = 40, v = 5 covers rows 38 to 44 and v = -5 goes
    // from 42 down to 36.
    const int32_t first = y - v / 2;  // towards zero either way
    const int32_t end = v > 0 ? MinInt(y + v, m_map->GetHeight()) : MaxInt(0, y + v);
    for (int32_t r = first; v > 0 ? r < end : r > end; r += dir)
    {
        y = r;
        if (!row(r, &found)) continue;
        // Moves y a further c rows on if the pixel there qualifies too; the rows between are not
        // checked.
        if (passes(found, r + dir * c)) y = r + dir * c;
        return found;
    }
    // After a failed search y stands at the end row, so a caller that needs the old row must keep
    // it.
    y = end;
    return kEmptyValue;
}
