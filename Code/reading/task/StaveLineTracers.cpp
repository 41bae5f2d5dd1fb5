/*
 * Traces dark runs on a 1-bit page image by hopping four columns at a time, left or right. Walk
 * stays on one row until a tested column has no ink, and Follow strings such walks together over
 * neighbouring rows and small gaps; the exported functions choose the direction and clip the stop
 * column to the page. Each Follow call overwrites the global LastFollowedLine, so a caller has to
 * read it before following another line. The remaining helpers work on segment tables and raw page
 * bytes.
 */
#include "reading/task/StaveLineTracers.h"

#include <algorithm>
#include <cstdlib>

FollowedLine LastFollowedLine;

// Neither tests nor counts the pixel (x, y) itself, so a line five pixels thick gives 4 from any
// row inside it. The count is capped at a tenth of an inch, 30 at 300 dpi, and ink above uses up
// the cap first.
int32_t VerticalInkRun(const TracerImage& image, int32_t x, int32_t y)
{
    const int32_t most = std::max(1, image.resolution / 10);
    int32_t n = 0;
    for (int32_t k = y - 1; n < most && image.ink(x, k); --k)
        ++n;
    for (int32_t k = y + 1; n < most && image.ink(x, k); ++k)
        ++n;
    return n;
}

namespace {

// The last column of the walk on ink (x itself when it holds none).
int32_t Walk(const TracerImage& image, int32_t x, int32_t y, int32_t stop, int32_t step, int64_t* sum)
{
    if (!image.ink(x, y))
        return x;
    if (sum)
        *sum += VerticalInkRun(image, x, y);
    // Only every fourth column is tested, so a break that falls between two tested columns goes
    // unnoticed.
    while ((step < 0 ? x + step >= stop : x + step <= stop) && image.ink(x + step, y)) {
        x += step;
        if (sum)
            *sum += VerticalInkRun(image, x, y);
    }
    return x;
}

// Walks on the row and the rows one and two above and below, taking the one that reaches farthest,
// bridging gaps of a hundredth of an inch; the row may drift two rows per sixth of an inch.
int32_t Follow(const TracerImage& image, int32_t x, int32_t y, int32_t stop, int32_t step)
{
    LastFollowedLine = {y, x, y, x};
    const int32_t bridge = std::max(1, image.resolution / 100), stretch = std::max(1, image.resolution / 6);
    const auto beyond = [&](int32_t c) { return step < 0 ? c < stop : c > stop; };
    // The net row change since column since. Holding it within 2 lets a slightly sloping line
    // through but keeps the walk from climbing away over other ink.
    int32_t drift = 0, since = x;
    for (;;) {
        int32_t bestX = x, bestY = y;
        for (int32_t d : {0, -1, 1, -2, 2}) {
            if (std::abs(drift + d) > 2 || !image.ink(x, y + d))
                continue;
            const int32_t reached = Walk(image, x, y + d, stop, step, nullptr);
            // The present row is tried first and the comparison is strict, so a neighbouring row
            // wins only by reaching farther.
            if (step < 0 ? reached < bestX : reached > bestX) {
                bestX = reached;
                bestY = y + d;
            }
        }
        if (bestX == x) {
            bool bridged = false;
            // g counts steps of four columns: at 300 dpi bridge is 3, so ink is looked for 4, 8
            // and 12 columns ahead, the nearest first.
            for (int32_t g = 1; g <= bridge && !bridged && !beyond(x + step * g); ++g)
                for (int32_t d : {0, -1, 1, -2, 2})
                    if (!bridged && std::abs(drift + d) <= 2 && image.ink(x + step * g, y + d)) {
                        bestX = x + step * g;
                        bestY = y + d;
                        bridged = true;
                    }
            // Each round either brings x nearer to stop or returns here, which is what ends the
            // loop.
            if (!bridged)
                return x;
        }
        drift += bestY - y;
        x = bestX;
        y = bestY;
        if (y < LastFollowedLine.highestRow)
            LastFollowedLine.highestRow = y, LastFollowedLine.highestColumn = x;
        if (y > LastFollowedLine.lowestRow)
            LastFollowedLine.lowestRow = y, LastFollowedLine.lowestColumn = x;
        // At 300 dpi the row allowance starts afresh after 50 columns or more, so a long line may
        // slope by more than two rows in total.
        if (std::abs(x - since) >= stretch) {
            drift = 0;
            since = x;
        }
    }
}

}  // namespace

int32_t WalkInkLeft(const TracerImage& image, int32_t x, int32_t y, int64_t* sum)
{
    return Walk(image, x, y, 0, -kTracerStep, sum);
}
int32_t WalkInkLeftTo(const TracerImage& image, int32_t x, int32_t y, int32_t stop, int64_t* sum)
{
    return Walk(image, x, y, std::max(0, stop), -kTracerStep, sum);
}
int32_t WalkInkRight(const TracerImage& image, int32_t x, int32_t y, int64_t* sum)
{
    return Walk(image, x, y, image.width - 1, kTracerStep, sum);
}
int32_t WalkInkRightTo(const TracerImage& image, int32_t x, int32_t y, int32_t stop, int64_t* sum)
{
    return Walk(image, x, y, std::min(image.width - 1, stop), kTracerStep, sum);
}
int32_t FollowLineLeft(const TracerImage& image, int32_t x, int32_t y) { return Follow(image, x, y, 0, -kTracerStep); }
int32_t FollowLineLeftTo(const TracerImage& image, int32_t x, int32_t y, int32_t stop)
{
    return Follow(image, x, y, std::max(0, stop), -kTracerStep);
}
int32_t FollowLineRight(const TracerImage& image, int32_t x, int32_t y)
{
    return Follow(image, x, y, image.width - 1, kTracerStep);
}
int32_t FollowLineRightTo(const TracerImage& image, int32_t x, int32_t y, int32_t stop)
{
    return Follow(image, x, y, std::min(image.width - 1, stop), kTracerStep);
}

// Closes the gap at index in up to four parallel tables, keeping the order of the rest. A null
// table is skipped, but the shared count still drops by one.
void RemoveSegmentEntry(int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t* count, int32_t index)
{
    if (!count || index < 0 || index >= *count)
        return;
    for (int32_t* table : {a, b, c, d})
        if (table)
            std::copy(table + index + 1, table + *count, table + index);
    --*count;
}

// Counts whole 8-byte groups with at least one nonzero byte, not pixels: 3 such groups in 80 bytes
// give 30. Left-over bytes at the end are ignored, and a missing or too short buffer counts as
// full.
int32_t PageInkPercent(const uint8_t* bytes, int64_t size)
{
    if (!bytes || size < 8)
        return 100;
    int64_t cells = size / 8, inked = 0;
    for (int64_t c = 0; c < cells; ++c)
        inked += std::any_of(bytes + 8 * c, bytes + 8 * c + 8, [](uint8_t v) { return v != 0; });
    return int32_t(inked * 100 / cells);
}

bool FindDenseByteNear(const TracerImage& image, int32_t x, int32_t* row, int32_t distance)
{
    if (!row || x < 0 || x >= image.width)
        return false;
    // Rows are tried outward from *row, the upper one first at equal distance, so the first hit is
    // the nearest.
    for (int32_t d = 0; d <= distance; ++d)
        for (int32_t y : {*row - d, *row + d})
            if (y >= 0 && y < image.height && image.bytes[image.rowBytes * y + x / 8] == 0xFF) {
                *row = y;
                return true;
            }
    return false;
}
