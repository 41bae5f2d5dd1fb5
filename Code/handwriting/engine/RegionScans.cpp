// Scans over a region's pixels: counts in rectangles, row and column scans, label probes and
// segment crossings. Counts are 32-bit; percentages stay 0..100 as 16-bit values.
#include "engine/BitmapRegions.h"

#include "engine/EngineState.h"
#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"
#include "engine/SegmentWalk.h"
#include "reading/stages/HandwritingProbes.h"

#include <algorithm>

// The part of r inside the map: pixels outside read as background and count for nothing.
static TSRect Clamped(const TRegionMap* map, const TSRect& r)
{
    // Right and bottom are exclusive. A rectangle wholly outside the map comes back with left >=
    // right or top >= bottom, which the loops of the callers run through zero times.
    return TSRect{MaxInt(r.left, 0), MaxInt(r.top, 0), MinInt(r.right, map->GetStride()),
                  MinInt(r.bottom, map->GetHeight())};
}

// Shared loop of the rectangle counts. It does no clamping of its own, so test receives exactly
// the coordinates of r; an empty or inverted r gives 0.
template <typename Test> static int32_t CountIn(const TSRect& r, Test test)
{
    int32_t n = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) n += test(x, y) ? 1 : 0;
    return n;
}

int32_t TBitmapRegion::CountPixelsInRect(const TSRect& r) const
{
    return CountIn(Clamped(m_map, r), [this](int32_t x, int32_t y) { return TestRegionPixel(this, x, y); });
}

// Here r is relative to the region's own box, as ContainsPixel is addressed from 0 to m_size,
// whereas CountPixelsInRect takes map coordinates. For that reason r is not clamped to the map.
int32_t TBitmapRegion::CountContainedPixels(const TSRect& r) const
{
    return CountIn(r, [this](int32_t x, int32_t y) { return ContainsPixel(x, y); });
}

int16_t TBitmapRegion::PercentContainedInRect(const TSRect& r) const
{
    // An empty rectangle answers 0 instead of dividing by zero. The product is taken in 64 bits,
    // and the quotient is cut, not rounded: 1 pixel of 3 gives 33.
    const int64_t area = r.Area();
    return area > 0 ? int16_t(int64_t(CountContainedPixels(r)) * 100 / area) : 0;
}

// The label is the low half of the pixel word. Background and the region's own label are left out,
// so what remains belongs to other regions.
int32_t TBitmapRegion::CountForeignPixels(const TSRect& r) const
{
    return CountIn(Clamped(m_map, r), [this](int32_t x, int32_t y) {
        const uint16_t l = uint16_t(m_map->ReadPixel(x, y));
        return l != kNoLabel && l != m_label;
    });
}

int32_t TBitmapRegion::CountNonBackground(const TSRect& r) const
{
    return CountIn(Clamped(m_map, r),
                   [this](int32_t x, int32_t y) { return uint16_t(m_map->ReadPixel(x, y)) != kNoLabel; });
}

bool TBitmapRegion::IsSparseInRect(const TSRect& r, int32_t percent) const
{
    // The limit comes from the whole of r, not the clamped part, so area outside the map counts as
    // empty. A 10 by 10 rectangle at 5 percent allows 5 pixels.
    const int64_t limit = int64_t(percent) * r.Area() / 100;
    const TSRect c = Clamped(m_map, r);
    int64_t n = 0;
    for (int32_t y = c.top; y < c.bottom; ++y)
    {
        for (int32_t x = c.left; x < c.right; ++x) n += uint16_t(m_map->ReadPixel(x, y)) != kNoLabel;
        // Tested after each row, so a crowded rectangle ends the scan early. Exactly the limit
        // still passes as sparse.
        if (n > limit) return false;
    }
    return true;
}

// Row and result are relative to the region's box; kEmptyValue stands for a row without a pixel.
// FirstTestedColumn and its partner do the same in map coordinates.
int32_t TBitmapRegion::FirstContainedColumn(int32_t y) const
{
    for (int32_t x = 0; x < m_size.width; ++x)
        if (ContainsPixel(x, y)) return x;
    return kEmptyValue;
}

int32_t TBitmapRegion::LastContainedColumn(int32_t y) const
{
    for (int32_t x = m_size.width - 1; x >= 0; --x)
        if (ContainsPixel(x, y)) return x;
    return kEmptyValue;
}

// Map coordinates: the scan runs over m_bounds, and the column returned can be used on the map
// directly.
int32_t TBitmapRegion::FirstTestedColumn(int32_t y) const
{
    for (int32_t x = m_bounds.left; x < m_bounds.right; ++x)
        if (TestRegionPixel(this, x, y)) return x;
    return kEmptyValue;
}

int32_t TBitmapRegion::LastTestedColumn(int32_t y) const
{
    for (int32_t x = m_bounds.right - 1; x >= m_bounds.left; --x)
        if (TestRegionPixel(this, x, y)) return x;
    return kEmptyValue;
}

// The distance between the outer columns, not a pixel count: a row with one pixel gives 0, which
// is why an empty row needs the separate kEmptyValue.
int32_t TBitmapRegion::TestedRowSpan(int32_t y) const
{
    const int32_t first = FirstTestedColumn(y);
    return first == kEmptyValue ? kEmptyValue : LastTestedColumn(y) - first;
}

// Finds the outermost columns with a pixel in rows rowFrom up to, not including, rowTo. The
// outputs are written only on success, so a caller must check the answer before reading them.
bool TBitmapRegion::ContainedColumnRange(int32_t* first, int32_t* last, int32_t rowFrom, int32_t rowTo) const
{
    auto hasColumn = [&](int32_t x) {
        for (int32_t y = rowFrom; y < rowTo; ++y)
            if (ContainsPixel(x, y)) return true;
        return false;
    };
    int32_t f = 0, l = m_size.width - 1;
    while (f < m_size.width && !hasColumn(f)) ++f;
    while (l >= 1 && !hasColumn(l)) --l;
    if (l < 1) l = 0;
    // The two ends must be different columns: a single inked column, or none, fails here.
    if (f >= l) return false;
    *first = f, *last = l;
    return true;
}

// Fills out with one value per row, indexed by the row itself: the first column for type 1, the
// last for type 2, their distance for type 256. Rows before firstRow stay 0.
bool TBitmapRegion::RowProfile(std::vector<int32_t>& out, int32_t firstRow, int32_t endRow, int type) const
{
    out.assign(size_t(MaxInt(endRow, 0)), 0);
    if (type != 1 && type != 2 && type != 256) return false;
    for (int32_t y = MaxInt(firstRow, 0); y < endRow; ++y)
    {
        const int32_t f = FirstContainedColumn(y);
        if (f == kEmptyValue)
        {
            // An edge has no meaning on an empty row, so types 1 and 2 give up and leave the later
            // rows at 0. Type 256 keeps the 0 and goes on.
            if (type != 256) return false;
            continue;
        }
        const int32_t l = LastContainedColumn(y);
        out[size_t(y)] = type == 1 ? f : type == 2 ? l : l - f;
    }
    return true;
}

int32_t TBitmapRegion::RunSpanOnRow(const TSRect& r, uint16_t second) const
{
    // The centre row of r is in map coordinates and is moved into the region's box, because
    // ReadRegionPixel is addressed from there.
    const int32_t y = r.CentreY() - m_bounds.top;
    auto matches = [&](int32_t x) {
        const uint16_t l = uint16_t(ReadRegionPixel(x, y));
        // The value 0xff81 for second switches the second label off, leaving only the region's own
        // label to match.
        return l == m_label || (second != 0xff81 && l == second);
    };
    int32_t first = 0, last = m_size.width - 1;
    while (first < m_size.width && !matches(first)) ++first;
    while (last >= 1 && !matches(last)) --last;
    if (last < 1) last = 0;
    return last - first;
}

// Rates each row by its extent plus its ink and returns the middle of the best rows, provided the
// best stands out from the mean by percent; otherwise fallback.
int32_t TBitmapRegion::WidestRow(int32_t* column, int32_t percent, int32_t fallback) const
{
    const int32_t w = m_size.width, h = m_size.height;
    int32_t best = 0, bestRow = -1, runEnd = -1, bestColumn = 0;
    int64_t total = 0;
    for (int32_t y = 0; y < h; ++y)
    {
        int32_t k = 0, j = w - 1;
        while (k < w && !ContainsPixel(k, y)) ++k;
        while (j >= 1 && !ContainsPixel(j, y)) --j;
        if (j < 1) j = 0;
        // Extent plus the pixels before the last column. Ink in columns 2, 3 and 5 gives an extent
        // of 4 and two pixels, so 6; a row with fewer holes rates higher at equal extent.
        int32_t measure = j - k + 1;
        if (j > k)
            for (int32_t x = k; x < j; ++x) measure += ContainsPixel(x, y) ? 1 : 0;
        total += measure;
        // A strictly better row starts a new run, and equal rows extend it only while they follow
        // without a break. Best rows 4 to 6 give row 5.
        if (measure > best)
        {
            best = measure, bestRow = runEnd = y, bestColumn = (j + k) / 2;
        }
        else if (bestRow >= 0 && runEnd == y - 1 && measure == best)
            runEnd = y;
    }
    // Written even when fallback is returned. It is the middle of the first best row, or 0 if no
    // row rated above 0.
    if (column) *column = bestColumn;
    if (h <= 0) return fallback;
    const int64_t mean = total / h;
    // The best rating as a percentage of the mean: 30 against a mean of 20 is 150, enough for a
    // percent of 150. The zero test guards the division.
    if (bestRow >= 0 && mean != 0 && int16_t(int64_t(best) * 100 / mean) >= percent) return (bestRow + runEnd) / 2;
    return fallback;
}

// Walks left from p until a column has no pixel of this region in the rows around p.y. Both end
// rows are included, so a band of 4 or 5 checks five rows. Column 0 is the answer of last resort
// and is not tested.
int32_t TBitmapRegion::FindClearColumn(const TSPoint& p, int32_t band) const
{
    const int32_t h = band >> 1;
    if (h < 0) return p.x;
    if (p.x <= 0) return 0;
    for (int32_t x = p.x; x >= 1; --x)
    {
        bool clear = true;
        for (int32_t y = p.y - h; y <= p.y + h && clear; ++y) clear = !IsOwnMapPixel(x, y);
        if (clear) return x;
    }
    return 0;
}

// Any ink blocks a column here, whichever region it belongs to. With no rows to check, the first
// column passes at once; kEmptyValue means no column from from up to to was free.
int32_t TBitmapRegion::FirstInklessColumn(int32_t from, int32_t to, int32_t rowFrom, int32_t rowTo) const
{
    if (rowFrom >= rowTo) return from;
    for (int32_t x = from; x < to; ++x)
    {
        bool ink = false;
        for (int32_t y = rowFrom; y < rowTo && !ink; ++y) ink = HNPPixelIsInk(m_map->ReadPixel(x, y));
        if (!ink) return x;
    }
    return kEmptyValue;
}

// Walks towards smaller y and returns the first row that fails the test, y itself if it fails
// there. When all n rows pass the result is y - n, just past the run.
int32_t TBitmapRegion::RunBelow(int32_t x, int32_t y, int32_t n) const
{
    for (int32_t k = 0; k < n; ++k)
        if (!TestRegionPixel(this, x, y - k)) return y - k;
    return n > 0 ? y - n : y;
}

// The mirror of RunBelow, towards larger y.
int32_t TBitmapRegion::RunAbove(int32_t x, int32_t y, int32_t n) const
{
    for (int32_t k = 0; k < n; ++k)
        if (!TestRegionPixel(this, x, y + k)) return y + k;
    return n > 0 ? y + n : y;
}

int32_t TBitmapRegion::RunLengthAt(int32_t x, int32_t y, bool solid) const
{
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    if (solid)
    {
        // Moves x to the right out of the solid area before measuring. The step must be positive,
        // as nothing else advances x.
        const int32_t step = HandwritingEngine.metrics.eighthStave;
        while (x < m_map->GetStride() && IsRunInSolidArea(d, x, y)) x += step;
        // A solid run to the map's edge leaves no pixel to measure: no run, rather than -1.
        if (x >= m_map->GetStride()) return 0;
    }
    auto holds = [&](int32_t cx) { return solid ? IsOwnMapPixel(cx, y) : TestRegionPixel(this, cx, y); };
    int32_t left = 0;
    for (int32_t cx = x; cx >= 0; --cx)
        if (!holds(cx))
        {
            left = cx;
            break;
        }
    int32_t right = m_map->GetStride();
    for (int32_t cx = x + 1; cx < m_map->GetStride(); ++cx)
        if (!holds(cx))
        {
            right = cx;
            break;
        }
    // Both ends are pixels outside the run: misses at columns 10 and 15 leave columns 11 to 14, so
    // 4.
    return right - left - 1;
}

// Follows the region's ink up and down from row, a row counting as inked if any column from c - h
// up to c + h holds an own pixel. With flag off nothing is scanned and the region's height is
// returned.
int32_t TBitmapRegion::VerticalInkRun(int32_t c, int32_t row, int32_t band, bool flag) const
{
    if (!flag) return m_size.height;
    const int32_t h = band >> 1;
    if (c + h <= m_bounds.left || c - h >= m_bounds.right) return 0;
    auto rowHasInk = [&](int32_t y) {
        for (int32_t x = c - h; x < c + h; ++x)
            if (IsOwnMapPixel(x, y)) return true;
        return false;
    };
    const int32_t rows = m_map->GetHeight();
    int32_t hi = row;
    while (hi < rows && rowHasInk(hi)) ++hi;
    int32_t lo = row - 1;
    if (row >= 2)
    {
        while (lo >= 1 && rowHasInk(lo)) --lo;
        if (lo < 1) lo = 0;
    }
    // The distance between the inkless rows on either side: ink on rows 8 to 12 gives 13 - 7 = 6.
    return hi - lo;
}

// Samples r at every third pixel and returns the first label that is neither background nor own. 0
// means nothing found, an unknown mode, or a rectangle under two pixels in one direction.
uint16_t TBitmapRegion::FindForeignLabel(const TSRect& r, uint16_t own, int mode) const
{
    const int32_t smaller = MinInt(r.Width(), r.Height());
    if ((mode != 256 && mode != 1) || smaller < 2) return 0;
    auto foreign = [&](int32_t x, int32_t y) {
        const uint16_t l = uint16_t(m_map->ReadPixel(x, y));
        return l != kNoLabel && l != own ? l : uint16_t(0);
    };
    if (mode == 256)
    {
        // Mode 256 probes only the two diagonals, from the centre outwards. With a smaller side of
        // 20 the offsets are 0, 3, 6 and 9, so the label nearest the centre wins.
        const int32_t cx = r.CentreX(), cy = r.CentreY();
        for (int32_t s = 0; s < smaller / 2; s += 3)
            for (auto [dx, dy] : {std::pair{1, 1}, {1, -1}, {-1, 1}, {-1, -1}})
                if (uint16_t l = foreign(cx + dx * s, cy + dy * s)) return l;
        return 0;
    }
    for (int32_t x = r.left; x < r.right; x += 3)
        for (int32_t y = r.top; y < r.bottom; y += 3)
            if (uint16_t l = foreign(x, y)) return l;
    return 0;
}

// Both the cell and its neighbour one step towards the target must pass. From (4, 4) towards (9,
// 1) the neighbour is (5, 3).
bool TBitmapRegion::StepIntoNeighbour(const TSPoint& cell, const TSPoint& target, int mode) const
{
    auto passes = [&](int32_t x, int32_t y) {
        const uint32_t w = ReadRegionPixel(x, y);
        // With mode bit 0x20 the label is ignored and the two top bits of the word must both be
        // set; otherwise any label but background will do.
        return (mode & 0x20) ? w > 0xbfffffffu : uint16_t(w) != kNoLabel;
    };
    if (!passes(cell.x, cell.y)) return false;
    auto sign = [](int32_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; };
    return passes(cell.x + sign(target.x - cell.x), cell.y + sign(target.y - cell.y));
}

// Counts the steps that read as background, so a high percentage means little ink under the
// segment.
int16_t TBitmapRegion::CountInkOnSegment(const TSPoint& a, const TSPoint& b) const
{
    TSegmentWalk w(a, b);
    int32_t n = 0;
    for (int32_t k = 0; k < w.steps; ++k, w.Advance()) n += uint16_t(m_map->ReadPixel(w.X(), w.Y())) == kNoLabel;
    return PercentOfShort(n, w.steps);
}

// Counts background and own pixels along the segment and, with a nonzero label, relabels the path
// in the same walk.
int16_t TBitmapRegion::CountAndLabelSegment(const TSPoint& a, const TSPoint& b, uint16_t label)
{
    TSegmentWalk w(a, b);
    int32_t n = 0;
    for (int32_t k = 0; k < w.steps; ++k, w.Advance())
    {
        const int32_t x = w.X(), y = w.Y();
        const uint16_t l = uint16_t(m_map->ReadPixel(x, y));
        n += l == kNoLabel || l == m_label;
        // The old label is read before this write, so the count sees the pixel as it was. Only the
        // low half changes, and pixels outside the map have no address to write to.
        if (label != 0 && m_map->IsInside(x, y))
        {
            uint32_t* word = m_map->GetPixelAddress(x, y);
            *word = (*word & 0xffff0000) | label;
        }
    }
    return PercentOfShort(n, w.steps);
}

// Takes one pixel per row, whatever the slope: from (10, 0) to (20, 5) the columns are 10, 12, 14,
// 16 and 18. A segment that does not run towards larger y gives 0.
int16_t TBitmapRegion::CountSegmentGaps(const TSPoint& a, const TSPoint& b, const uint8_t* marks) const
{
    if (b.y <= a.y) return 0;
    const double step = (double(b.x) - a.x) / (double(b.y) - a.y);
    double x = a.x;
    int32_t n = 0;
    for (int32_t y = a.y; y < b.y; ++y, x += step)
    {
        // marks is indexed by map row and must hold an entry for each row of the map; a marked row
        // counts as a gap even if it has ink.
        const bool marked = marks && y >= 0 && y < m_map->GetHeight() && marks[y];
        n += marked || uint16_t(m_map->ReadPixel(int32_t(x), y)) == kNoLabel;
    }
    return PercentOfShort(n, b.y - a.y);
}

// Tries the line in place, then one pixel to either side across its direction. One position with a
// background share under minimum is enough for true.
bool TBitmapRegion::LineCoverageBelow(const TLinePrimitive& line, int16_t minimum) const
{
    const TSPoint s = *line.GetStartPoint(), e = *line.GetEndPoint();
    const bool horizontal = line.HasKindBits(kKindHorizontal);
    for (int d : {0, 1, -1})
    {
        const TSPoint ds = horizontal ? TSPoint{s.x, s.y + d} : TSPoint{s.x + d, s.y};
        const TSPoint de = horizontal ? TSPoint{e.x, e.y + d} : TSPoint{e.x + d, e.y};
        if (CountInkOnSegment(ds, de) < minimum) return true;
    }
    return false;
}

// Slides the segment sideways towards limit and returns the column with the lowest count once the
// counts climb again. Points a and b belong to the caller and are left where the search stopped.
int32_t TBitmapRegion::FindValleyColumn(TSPoint& a, TSPoint& b, int32_t limit) const
{
    const int32_t d = (b.y - a.y) / 5;
    const int32_t dir = a.x < limit ? 1 : -1;
    auto count = [&]() { return int32_t(CountLabelOnSegment(a, b, m_label)); };
    auto move = [&]() { a.x += dir, b.x += dir; };
    auto shortOfLimit = [&]() { return dir > 0 ? a.x < limit : a.x > limit; };
    const int32_t x0 = a.x, c0 = count();
    move();
    const int32_t c1 = count();
    int32_t lowest = MinInt(c0, c1), lowestColumn = c1 < c0 ? x0 + dir : x0;
    move();
    int32_t before = c1, beforeThat = c0;
    while (shortOfLimit())
    {
        const int32_t c = count();
        if (c < lowest) lowest = c, lowestColumn = a.x;
        const int32_t rise = c - before, previousRise = before - beforeThat;
        move();
        // A valley ends with two rises in a row of at least 4, or one of more than a fifth of the
        // segment's height. At height 40, counts of 20, 6, 11 and 16 rise by 5 twice, so the
        // column with 6 is returned.
        if ((previousRise >= 4 && rise > 3) || rise > d) return lowestColumn;
        beforeThat = before, before = c;
    }
    // The limit was reached without a clear rise; 0 means no valley.
    return 0;
}
