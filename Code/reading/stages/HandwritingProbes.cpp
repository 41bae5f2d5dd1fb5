/*
 * Answers questions about single pixels and, built on them, about runs of ink. The three scans
 * differ only in direction, range and end value: each takes the start flag off its coordinate
 * first and then hands its pixel tests to ScanRun as lambdas. IsRunInSolidArea stands apart and
 * reads the dispatcher's region map and band rows directly.
 */
#include "reading/stages/HandwritingProbes.h"

#include "engine/BitmapRegions.h"
#include "engine/EngineState.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"

bool TestRegionPixel(const TBitmapRegion* region, int32_t x, int32_t y)
{
    return HNPPixelIsInk(region->GetMap()->ReadPixel(x, y));
}

// Must run before the coordinate is compared or used, as the flag adds 134217728 to it.
// Coordinates must not be negative, since small negative numbers already have this bit set.
bool TakeRunStartFlag(int32_t* coordinate)
{
    const bool set = (*coordinate & kRunStartFlag) != 0;
    *coordinate &= ~kRunStartFlag;
    return set;
}

// The block extends right and down from (x, y), so column x + 1 and row y + 1 are read too.
static int PaperCount(const TBitmapRegion* r, int32_t x, int32_t y)
{
    return int(!TestRegionPixel(r, x, y)) + int(!TestRegionPixel(r, x + 1, y)) + int(!TestRegionPixel(r, x, y + 1)) +
           int(!TestRegionPixel(r, x + 1, y + 1));
}

bool IsPaperAt2x2(const TBitmapRegion* region, int32_t x, int32_t y, bool exact)
{
    return exact ? !TestRegionPixel(region, x, y) : PaperCount(region, x, y) >= 3;
}

// Two ink pixels of four make ink, and paper needs three, so for the same position and mode
// exactly one of the two tests holds.
bool IsInkAt2x2(const TBitmapRegion* region, int32_t x, int32_t y, bool exact)
{
    return exact ? TestRegionPixel(region, x, y) : 4 - PaperCount(region, x, y) >= 2;
}

static int32_t Hit(int32_t c) { return c == 0 ? 1 : c; }

// The two phases of a run scan along positions from start while inRange holds.
template <typename Paper, typename Ink, typename InRange, typename Step>
static int32_t ScanRun(int32_t start, bool skipFirst, bool toInk, Paper paper, Ink ink, InRange inRange, Step step,
                       int32_t inkToEnd)
{
    int32_t c = start;
    // With ink in columns 3 to 5 and exact tests, a scan from 0 gives 3 towards ink and 6
    // otherwise. From 4 towards ink it first leaves the current run, but with the start flag it
    // answers 4 at once.
    if (toInk)
    {
        if (!skipFirst)
            while (inRange(c) && !paper(c)) c = step(c);
        while (inRange(c) && !ink(c)) c = step(c);
        return inRange(c) ? Hit(c) : 0;
    }
    while (inRange(c) && !ink(c)) c = step(c);
    if (!inRange(c)) return 0;
    while (inRange(c) && !paper(c)) c = step(c);
    // Ink that lasts to the end of the range has no edge, and the caller's inkToEnd is the answer.
    return inRange(c) ? Hit(c) : inkToEnd;
}

int32_t FindNextRunEdge(const TParseDispatcher*, const TBitmapRegion* region, int32_t startX, int32_t endX, int32_t y,
                        bool exact, bool toInk)
{
    const bool skip = TakeRunStartFlag(&startX);
    // A start past the end comes back unchanged, while an empty range gives 0.
    if (startX > endX) return startX;
    if (startX == endX) return 0;
    return ScanRun(
        startX, skip, toInk, [&](int32_t x) { return IsPaperAt2x2(region, x, y, exact); },
        [&](int32_t x) { return IsInkAt2x2(region, x, y, exact); }, [&](int32_t x) { return x < endX; },
        [](int32_t x) { return x + 1; }, endX);
}

// Walks left and excludes limitX, which is the answer when the ink lasts that far. The 2 x 2 block
// still extends to the right of x.
int32_t FindPrevRunEdge(const TParseDispatcher*, const TBitmapRegion* region, int32_t startX, int32_t limitX,
                        int32_t y, bool toInk)
{
    const bool skip = TakeRunStartFlag(&startX);
    return ScanRun(
        startX, skip, toInk, [&](int32_t x) { return IsPaperAt2x2(region, x, y, false); },
        [&](int32_t x) { return IsInkAt2x2(region, x, y, false); }, [&](int32_t x) { return x > limitX; },
        [](int32_t x) { return x - 1; }, limitX);
}

// Unlike the horizontal scans, this one answers 0 when the ink lasts to endY.
int32_t FindNextRunEdgeDown(const TParseDispatcher*, const TBitmapRegion* region, int32_t x, int32_t startY,
                            int32_t endY, bool toInk)
{
    const bool skip = TakeRunStartFlag(&startY);
    return ScanRun(
        startY, skip, toInk, [&](int32_t y) { return IsPaperAt2x2(region, x, y, false); },
        [&](int32_t y) { return IsInkAt2x2(region, x, y, false); }, [&](int32_t y) { return y < endY; },
        [](int32_t y) { return y + 1; }, 0);
}

// Counts the paper pixels among the four diagonal neighbours of a paper pixel; an ink pixel gives
// 0.
int32_t CountDiagonalNeighbours(const TBitmapRegion* region, const TSPoint& p)
{
    if (TestRegionPixel(region, p.x, p.y)) return 0;
    int32_t n = 0;
    for (int dx : {-1, 1})
        for (int dy : {-1, 1}) n += !TestRegionPixel(region, p.x + dx, p.y + dy);
    return n;
}

bool IsRunInSolidArea(const TParseDispatcher* dispatcher, int32_t x, int32_t y)
{
    if (!dispatcher || HNPIsInkInput()) return false;
    const TRegionMap* map = dispatcher->GetRegionMap();
    const int32_t rows = dispatcher->GetBitmapHeight();
    const int32_t thickness = dispatcher->GetVerticalStrokeThickness();
    if (!map || y < 0 || y >= rows || thickness == kEmptyValue) return false;
    const uint8_t* marks = const_cast<TParseDispatcher*>(dispatcher)->GetBandRowMap(x);
    if (!marks[y]) return false;
    int32_t top = y, bottom = y + 1;
    while (top > 0 && marks[top - 1]) --top;
    while (bottom < rows && marks[bottom]) ++bottom;
    // Here bottom is one past the band: rows 10 to 14 give top 10, bottom 15 and middle 12.
    const int32_t middle = (top + bottom - 1) / 2;
    const int32_t c = int32_t(int64_t(thickness) * 75 / 100);
    auto counts = [&](int64_t cx) {
        return HNPPixelIsInk(map->ReadPixel(cx, middle)) && !HNPPixelIsInk(map->ReadPixel(cx, top - 1)) &&
               !HNPPixelIsInk(map->ReadPixel(cx, bottom));
    };
    // Looks at columns c to 2c away on both sides. A thickness of 8 gives c = 6, so 14 columns are
    // tested and 6 must have ink in the middle row and paper just above and below the band.
    int32_t n = 0;
    for (int64_t i = c; i <= 2 * int64_t(c); ++i) n += int(counts(x + i)) + int(counts(x - i));
    return n >= c;
}
