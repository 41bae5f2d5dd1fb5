/*
 * Turns pen strokes into one-bit planes. A stroke becomes thick segments and discs, these become
 * triangles, a triangle becomes one horizontal run per row, and a run becomes masked 32-bit words;
 * a single flag passed down the whole path decides whether pixels are set or cleared.
 * prepareBarBitmap sizes a bitmap around a bar's strokes, and rasteriseBarInk draws a chain of
 * bars side by side into one plane. Both walk the stroke lists under HandScoreLock, while
 * rasteriseStroke takes no lock itself.
 */
#include "handwriting/input/InkRaster.h"

#include "handwriting/input/InkDocument.h"
#include "platform/DrawPrimitives.h"
#include "platform/Tasks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

static_assert(std::endian::native == std::endian::little,
              "pixel x is bit x mod 32 of the little-endian word x/32");

namespace {

// The worker and the main thread both draw: the tables are built once, whoever comes first.
std::once_flag SlopeTablesOnce, CircleTablesOnce;

void ensureSlopeTables()
{
    // A second thread arriving during the build waits here until it has finished, so neither can
    // read half-filled tables. The inner test skips the work if the tables were already built
    // elsewhere.
    std::call_once(SlopeTablesOnce, [] {
        if (!SlopeTablesBuilt)
            Draw_InitSlopeTables();
    });
}

void ensureCircleTables()
{
    std::call_once(CircleTablesOnce, [] {
        if (!CircleTablesBuilt)
            Draw_InitCircleTables();
    });
}

// Needs first + count <= 32, as higher bits would be shifted out. A count of 32 is handled apart
// because shifting a 32-bit value by 32 is undefined.
uint32_t runMask(int32_t first, int32_t count)
{
    uint32_t high = count >= 32 ? 0xFFFFFFFFu : ((1u << count) - 1u);
    return high << first;
}

bool isHiddenMark(uint16_t flags)
{
    return (flags & StrokeHiddenMark) && !(flags & StrokeHiddenMarkShown);
}

} // namespace

// Planes 0 and 1 share the first buffer and plane 2 is the second; 0 and 1 differ only in which
// strokes rasteriseBarInk accepts. Null means there is no such plane.
uint8_t* inkPlane(InkPlaneBuffer* bitmap, int32_t plane)
{
    if (!bitmap)
        return nullptr;
    int32_t entry = plane > 0 ? plane - 1 : 0;
    if (entry >= bitmap->planeCount || entry > 1)
        return nullptr;
    return bitmap->planes[entry];
}

// first must not be negative. With first 30 and count 40, two bits go into word 0, the whole of
// word 1 is filled, and the remaining six bits go into word 2 as 0x3F.
void setBits(uint32_t* row, int32_t first, int32_t count)
{
    if (count <= 0)
        return;
    int32_t word = first / 32, bit = first % 32;
    if (bit + count <= 32) {
        row[word] |= runMask(bit, count);
        return;
    }
    row[word++] |= runMask(bit, 32 - bit);
    count -= 32 - bit;
    for (; count >= 32; count -= 32)
        row[word++] = 0xFFFFFFFFu;
    if (count > 0)
        row[word] |= runMask(0, count);
}

void clearBits(uint32_t* row, int32_t first, int32_t count)
{
    if (count <= 0)
        return;
    int32_t word = first / 32, bit = first % 32;
    if (bit + count <= 32) {
        row[word] &= ~runMask(bit, count);
        return;
    }
    row[word++] &= ~runMask(bit, 32 - bit);
    count -= 32 - bit;
    for (; count >= 32; count -= 32)
        row[word++] = 0;
    if (count > 0)
        row[word] &= ~runMask(0, count);
}

// Draws columns x0 up to but not including x1, clipped to the plane, so callers may pass runs that
// lie partly or wholly outside. An empty run changes nothing.
void setBitmapRun(InkPlaneBuffer* bitmap, int32_t plane, bool set, int32_t row, int32_t x0, int32_t x1)
{
    uint8_t* bits = inkPlane(bitmap, plane);
    if (!bits || row < 0 || row >= bitmap->planeHeight || x1 < 0 || x0 >= bitmap->planeWidth)
        return;
    x0 = std::max(x0, 0);
    // x1 is exclusive, so the last column is never touched: at width 100, a run from 95 to 120
    // covers columns 95 to 98.
    x1 = std::min(x1, bitmap->planeWidth - 1);
    // Access is by whole words, so each row must start on a four-byte boundary and be padded to
    // full words.
    auto* words = reinterpret_cast<uint32_t*>(bits + static_cast<size_t>(row) * inkRowBytes(bitmap->planeWidth));
    if (set)
        setBits(words, x0, x1 - x0);
    else
        clearBits(words, x0, x1 - x0);
}

// Treats the edge as an endless line, so y may lie beyond its ends. A nearly flat edge gives 0,
// which is no real crossing; fillTriangle has to pick another edge then.
double intersectWithRow(RasterPoint from, RasterPoint to, double y)
{
    double dy = to.y - from.y;
    if (std::fabs(dy) < 0.0001)
        return 0;
    return from.x + (y - from.y) * (to.x - from.x) / dy;
}

void fillTriangle(InkPlaneBuffer* bitmap, int32_t plane, bool set, RasterPoint a, RasterPoint b, RasterPoint c)
{
    RasterPoint v[3] = {a, b, c};
    // Moves integer coordinates to pixel centres: a point at y 3 becomes 3.5, the middle of row 3,
    // which spans 3 to 4.
    for (auto& p : v)
        p.x += 0.5, p.y += 0.5;
    std::sort(v, v + 3, [](const RasterPoint& p, const RasterPoint& q) { return p.y > q.y; });
    const RasterPoint top = v[0], mid = v[1], bottom = v[2];   // top: the highest y
    // Written as a negated comparison so that a NaN height is turned away along with a zero one.
    // Infinite heights would keep the row loop from ending.
    if (!(top.y - bottom.y > 0) || !std::isfinite(top.y) || !std::isfinite(bottom.y))
        return;
    auto crossings = [&](double y, double* lo, double* hi) {
        double x1 = intersectWithRow(top, bottom, y);
        double x2 = y >= mid.y ? intersectWithRow(top, mid, y) : intersectWithRow(mid, bottom, y);
        // With a flat top or bottom edge, the usual choice by side of mid would yield the 0 of
        // intersectWithRow and stretch the run to column 0, so the other, sloping edge is used.
        if (std::fabs(top.y - mid.y) < 0.0001 && y >= mid.y)
            x2 = intersectWithRow(mid, bottom, y);
        if (std::fabs(mid.y - bottom.y) < 0.0001 && y < mid.y)
            x2 = intersectWithRow(top, mid, y);
        *lo = std::min(x1, x2);
        *hi = std::max(x1, x2);
    };
    // A row the triangle reaches by a fraction f below one half: the crossings half a row inside,
    // drawn towards the apex.
    auto nearApex = [&](double f, double insideY, const RasterPoint& apex, double* lo, double* hi) {
        // The nearer f is to one half, the closer the run shrinks to the apex: f = 0.49 gives 0.98
        // of the apex and 0.02 of the inner crossing.
        crossings(insideY, lo, hi);
        *lo = 2 * f * apex.x + (1 - 2 * f) * *lo;
        *hi = 2 * f * apex.x + (1 - 2 * f) * *hi;
    };
    // A row spans [r, r + 1] here (pixel centres after the half-pixel move) and is sampled on its
    // middle line.
    for (double r = std::ceil(top.y) - 1; r + 1 > bottom.y; r -= 1) {
        const double rowTop = r + 1, rowBottom = r;
        double lo, hi;
        if (top.y < rowTop) {
            const double f = top.y - rowBottom;   // reach into the top row
            if (f < 0.49)
                continue;
            if (f < 0.5)
                nearApex(f, rowBottom, top, &lo, &hi);
            else
                crossings(r + 0.5, &lo, &hi);
        } else if (bottom.y > rowBottom) {
            const double f = rowTop - bottom.y;   // reach into the bottom row
            // No row below this one can touch the triangle, so the loop ends rather than
            // continues.
            if (f < 0.49)
                break;
            if (f < 0.5)
                nearApex(f, rowTop, bottom, &lo, &hi);
            else
                crossings(r + 0.5, &lo, &hi);
        } else {
            crossings(r + 0.5, &lo, &hi);
        }
        if (r < -1 || r > 1e7)
            continue;   // outside any plane; runs clip, this keeps the casts in range
        lo = std::clamp(lo, -1.0, 1e7);
        hi = std::clamp(hi, -1.0, 1e7);
        // Crossings at 2.5 and 6.5 fill columns 2 to 5, four pixels for a width of four. Triangles
        // sharing an edge meet there without overlapping, because the right end is left out.
        setBitmapRun(bitmap, plane, set, static_cast<int32_t>(r), static_cast<int32_t>(std::floor(lo)),
                     static_cast<int32_t>(std::floor(hi)));
    }
}

// Draws the disc as a fan of triangles around its centre. The requested segment count is cut to a
// multiple of four between 4 and 48 to match a table row: 18 gives k = 3 and 16 segments.
void rasteriseDisc(InkPlaneBuffer* bitmap, int32_t plane, bool set, double cx, double cy, double radius)
{
    ensureCircleTables();
    int32_t n = Draw_CircleSegments(static_cast<int>(radius), 1);
    if (n < 1)
        return;
    const int32_t k = std::clamp(n / 4 - 1, 0, 11);
    n = 4 * (k + 1);
    RasterPoint centre{cx, cy}, prev{cx + radius, cy};
    for (int32_t j = 0; j < n; ++j) {
        RasterPoint next{cx + CircleCos[k][j] * radius, cy + CircleSin[k][j] * radius};
        fillTriangle(bitmap, plane, set, centre, prev, next);
        prev = next;
    }
}

void rasteriseThickSegment(InkPlaneBuffer* bitmap, int32_t plane, bool set, int32_t x0, int32_t y0, int32_t x1,
                           int32_t y1, int32_t width, int32_t caps)
{
    const double dx = double(x1) - x0, dy = double(y1) - y0;
    // A segment without length has no direction to take a normal from, so nothing is drawn, caps
    // included.
    if (dx == 0 && dy == 0)
        return;
    ensureSlopeTables();
    const double h = width / 2.0;
    // The unit normal from the slope tables, the slope rounded to 1/512; (nx, -ny) is normal to
    // the segment, as the corners below take it.
    double nx, ny;
    // Dividing by the longer side keeps the ratio within -1 to 1 and the table index within 0 to
    // 512. For dx 3 and dy 4 the ratio is 0.75 and the index 384, in tables 0 and 1.
    if (std::fabs(dy) >= std::fabs(dx)) {
        double t = dx / dy;
        int i = static_cast<int>(std::lround(std::fabs(t) * 512));
        if (t >= 0)
            nx = SlopeTables[0][i], ny = SlopeTables[1][i];
        else
            nx = SlopeTables[2][i], ny = SlopeTables[3][i];
    } else {
        double t = dy / dx;
        int i = static_cast<int>(std::lround(std::fabs(t) * 512));
        if (t >= 0)
            nx = SlopeTables[4][i], ny = SlopeTables[5][i];
        else
            nx = SlopeTables[6][i], ny = SlopeTables[7][i];
    }
    const double ox = nx * h, oy = ny * h;
    RasterPoint p0{x0 + ox, y0 - oy}, p1{x0 - ox, y0 + oy}, p2{x1 + ox, y1 - oy}, p3{x1 - ox, y1 + oy};
    // The two triangles share the diagonal p1 to p2 and together fill the rectangle around the
    // segment.
    fillTriangle(bitmap, plane, set, p0, p1, p2);
    fillTriangle(bitmap, plane, set, p3, p1, p2);
    // Bit 0 of caps rounds the start and bit 1 the end. Lines thinner than two pixels get neither.
    if (width >= 2) {
        if (caps & 1)
            rasteriseDisc(bitmap, plane, set, x0, y0, h);
        if (caps & 2)
            rasteriseDisc(bitmap, plane, set, x1, y1, h);
    }
}

// Subtracts origin from every point. Red and template pens leave no mark, and the white pen clears
// pixels, so it removes only ink drawn before it.
void rasteriseStroke(const CInkStroke* stroke, InkPoint origin, InkPlaneBuffer* bitmap, int32_t plane,
                     bool markSplitPoints, const InkPoint* splitPoints, int32_t splitCount)
{
    if (!stroke || !stroke->points || (stroke->flags & (StrokeRedPen | StrokeTemplatePen)))
        return;
    const bool set = !(stroke->flags & StrokeWhitePen);
    const int32_t width = std::max<int32_t>(1, stroke->penWidth);
    const InkPoint* p = stroke->points;
    const uint32_t n = stroke->pointCount;
    // Each pass takes one pen-down run, ending at a lift marker or the last point. The marker is
    // never drawn, and an empty run between two markers draws nothing.
    for (uint32_t start = 0; start < n;) {
        uint32_t end = start;
        while (end < n && p[end].x != PenLiftMarker)
            ++end;
        const uint32_t count = end - start;
        if (count == 1) {
            // A lone point has no segment, so it becomes a dot of at least the minimum size. The
            // integer division rounds the radius up: a size of 5 gives 3.
            int32_t k = std::max<int32_t>(stroke->penWidth, kMinimumDotSize);
            rasteriseDisc(bitmap, plane, set, double(p[start].x) - origin.x, double(p[start].y) - origin.y,
                          (k + 1) / 2);
        } else {
            // Each segment caps its start and only the last also caps its end, so every joint is
            // rounded once.
            for (uint32_t i = start; i + 1 < end; ++i)
                rasteriseThickSegment(bitmap, plane, set, p[i].x - origin.x, p[i].y - origin.y,
                                      p[i + 1].x - origin.x, p[i + 1].y - origin.y, width < 2 ? 1 : width,
                                      i + 2 == end ? 3 : 1);
        }
        start = end + 1;
    }
    if (markSplitPoints && splitPoints && n > 0) {
        for (int32_t i = 0; i < splitCount; ++i) {
            const InkPoint q = splitPoints[i];
            // Split points lying on the stroke's first or last point get no disc.
            if ((q.x == p[0].x && q.y == p[0].y) || (q.x == p[n - 1].x && q.y == p[n - 1].y))
                continue;
            rasteriseDisc(bitmap, plane, set, double(q.x) - origin.x, double(q.y) - origin.y, kSplitPointRadius);
        }
    }
}

bool barHasInk(const CInkBar* bar)
{
    if (!bar)
        return false;
    // prepareBarBitmap calls this while already holding the lock, so the lock must allow the same
    // thread to take it again.
    MutexGuard guard(HandScoreLock);
    for (const CInkStroke* s = bar->firstStroke; s; s = s->next)
        if (!s->symbol && !(s->flags & (StrokeWhitePen | StrokeRedPen | StrokeTemplatePen)) && !isHiddenMark(s->flags))
            return true;
    return false;
}

// False means either that the resize failed or that the bar has no ink to read; in the second case
// the origin and size have already been changed.
bool prepareBarBitmap(InkBitmap* bitmap, const CInkBar* bar, int32_t rowHeight)
{
    if (!bitmap || !bar)
        return false;
    MutexGuard guard(HandScoreLock);
    const int32_t u = bitmap->baseUnit > 0 ? bitmap->baseUnit : BaseUnit;
    InkRect box = EmptyUnionRect;
    getStrokesBounds(bar, &box, false, false, false, false, false, false, -1);
    if (box.left > box.right) {   // no strokes: the row itself
        box = InkRect{0, 0, rowHeight, 1};
    }
    // The box always reaches at least a margin beyond the row's own left, top and bottom. With u =
    // 60 the side margin is 10: a stroke starting at -5 gives left -15, one starting at 20 gives
    // -10.
    const int32_t left = std::min(-u / 6, box.left - u / 6);
    // Width is capped at 20 units plus the margin, so with u = 60 a stroke reaching 1500 still
    // ends the box at 1210.
    const int32_t right = std::min(20 * u, std::max(box.right, 1)) + u / 6;
    const int32_t top = std::min(-u / 10, box.top - u / 10);
    const int32_t bottom = std::max(rowHeight + u / 10, box.bottom + u / 10);
    bitmap->originX = left;
    bitmap->originY = top;
    if (!adjustInkBitmap(bitmap, right - left, bottom - top, 2, nullptr))
        return false;
    if (!barHasInk(bar))
        return false;
    for (int32_t i = 0; i < bitmap->staffCount && i < 2; ++i) {
        bitmap->staffBoxes[i].left = static_cast<int16_t>(std::max(1, u / 6));
        bitmap->staffBoxes[i].right = static_cast<int16_t>(bitmap->planeWidth - 1);
    }
    return true;
}

void rasteriseBarInk(InkPlaneBuffer* bitmap, const CInkBar* first, int32_t xEnd, int32_t plane)
{
    uint8_t* bits = inkPlane(bitmap, plane);
    if (!bits)
        return;
    std::memset(bits, 0, 4);
    {
        MutexGuard guard(HandScoreLock);
        int32_t x = 0;
        // x is the sum of the widths of the bars before this one. A bar starting before xEnd is
        // drawn whole, even where it runs past xEnd.
        for (const CInkBar* bar = first; bar && x < xEnd; x += bar->width, bar = bar->next) {
            for (const CInkStroke* s = bar->firstStroke; s; s = s->next) {
                if ((s->flags & (StrokeRedPen | StrokeTemplatePen)) || isHiddenMark(s->flags))
                    continue;
                // Strokes that already have a symbol go only into plane 0.
                if (plane != 0 && s->symbol)
                    continue;
                // The negative origin shifts the bar right: after a bar of width 400, a point at
                // 10 lands in column 410.
                rasteriseStroke(s, InkPoint{-x, 0}, bitmap, plane, false);
            }
        }
    }
    const int32_t w = bitmap->planeWidth, h = bitmap->planeHeight;
    if (w < 1 || h < 1)
        return;
    const int32_t rowBytes = inkRowBytes(w);
    // Blanks the outermost rows and columns after all drawing, so the finished plane has a
    // one-pixel empty border whatever the strokes touched.
    std::memset(bits, 0, rowBytes);
    std::memset(bits + static_cast<size_t>(h - 1) * rowBytes, 0, rowBytes);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = bits + static_cast<size_t>(y) * rowBytes;
        row[0] &= 0xFE;
        // Pixel x is bit x mod 8 of byte x / 8, which agrees with the word layout on little-endian
        // machines. At width 100 this clears bit 3 of byte 12.
        row[(w - 1) / 8] &= static_cast<uint8_t>(~(1u << ((w - 1) % 8)));
    }
}
