#include "text/OutlineTracer.h"

#include "pages/SmallHelpers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

namespace {

std::atomic<const uint8_t*> MoveTable{nullptr};

// The neighbour mask of a point from the three pixels left to right (the left one in bit 0) of the
// row above, its own row and the row below, as one 9-bit index.
constexpr std::array<uint8_t, 512> kMaskOfRows = [] {
    std::array<uint8_t, 512> t{};
    for (int i = 0; i < 512; ++i) {
        const int up = i & 7, mid = (i >> 3) & 7, down = (i >> 6) & 7;
        t[size_t(i)] = uint8_t((mid >> 2 & 1) | (down >> 2 & 1) << 1 | (down >> 1 & 1) << 2 | (down & 1) << 3 |
                               (mid & 1) << 4 | (up & 1) << 5 | (up >> 1 & 1) << 6 | (up >> 2 & 1) << 7);
    }
    return t;
}();

// Pixels x - 1 to x + 1 of a row, all three inside it.
[[gnu::always_inline]] inline int32_t ThreePixels(const uint8_t* row, int32_t x)
{
    const int32_t a = (x - 1) >> 3, b = (x + 1) >> 3;
    // When the three share a byte, b is a and the shift keeps them in its low eight bits.
    const uint32_t v = row[a] | uint32_t(row[b]) << 8;
    return int32_t(v >> ((x - 1) & 7)) & 7;
}

// The mask of a point whose eight neighbours lie inside the image, read by bytes. Each step of a
// walk reads one: always inlined into the walk's loop.
[[gnu::always_inline]] inline int32_t InteriorNeighbourMask(const BitImage& image, int32_t x, int32_t y)
{
    const int64_t rowBytes = image.rowBytes();
    const uint8_t* row = image.bits + rowBytes * y;
    return kMaskOfRows[size_t(ThreePixels(row - rowBytes, x) | ThreePixels(row, x) << 3 |
                              ThreePixels(row + rowBytes, x) << 6)];
}

int32_t NeighbourMask(const BitImage& image, int32_t x, int32_t y)
{
    if (image.bits && x >= 1 && y >= 1 && x + 1 < image.width && y + 1 < image.height)
        return InteriorNeighbourMask(image, x, y);
    return image.ink(x + 1, y) | image.ink(x + 1, y + 1) << 1 | image.ink(x, y + 1) << 2 |
           image.ink(x - 1, y + 1) << 3 | image.ink(x - 1, y) << 4 | image.ink(x - 1, y - 1) << 5 |
           image.ink(x, y - 1) << 6 | image.ink(x + 1, y - 1) << 7;
}

bool Inside(const TraceBox& b, int32_t x, int32_t y)
{
    return x >= b.left() && x <= b.right() && y >= b.top() && y <= b.bottom();
}

// The exclusion rectangle holding the point, or -1.
int32_t ExclusionAt(const TraceContext& ctx, int32_t x, int32_t y)
{
    for (int32_t i = 0; ctx.exclusions && i < ctx.exclusionCount; ++i) {
        const int32_t* r = ctx.exclusions + 16 * i;
        if (x >= r[0] && x <= r[8] && y >= r[4] && y <= r[12])
            return i;
    }
    return -1;
}

enum class Walk { Closed, Abandoned, Excluded, Hole };

struct Extent { int32_t minX, maxX, minY, maxY; };

// The rounds of holes already walked in one scan, as a bit per heading (0 to 7) at each point of the
// scan's rectangle. A walk whose first state lies on such a round goes round it once more and closes
// as a hole again: the round is a cycle of the walk's states, its signed area the same from any of
// them, and it stays inside the rectangle. A dense page's areas between its staves hold thousands of
// holes (a beam, two stems and a stave line round paper), each met again every few rows.
class HoleRounds {
public:
    HoleRounds(const TraceContext& ctx) : left_(ctx.left), top_(ctx.top), width_(ctx.right - ctx.left + 1),
                                           height_(ctx.bottom - ctx.top + 1) {}
    bool holds(int32_t x, int32_t y, int32_t heading) const
    {
        return !headings_.empty() && (headings_[index(x, y)] >> heading & 1) != 0;
    }
    void mark(int32_t x, int32_t y, int32_t heading)
    {
        if (headings_.empty())
            headings_.assign(size_t(width_) * size_t(height_), 0);
        headings_[index(x, y)] |= uint8_t(1u << heading);
    }

private:
    size_t index(int32_t x, int32_t y) const { return size_t(y - top_) * size_t(width_) + size_t(x - left_); }
    int32_t left_, top_, width_, height_;
    std::vector<uint8_t> headings_;
};

Walk FollowBoundary(const TraceContext& ctx, const TraceDirectionTable& directions, const BitImage& image,
                    int32_t x, int32_t y, Extent& out, HoleRounds* rounds)
{
    // The walk spends the tracer's time in the loops below: everything a step reads is held in locals,
    // and the extent is written back once at the end, so that no step reloads the context or the image
    // (a store through out could otherwise alias them).
    const uint8_t* const moveTable = ctx.moveTable;
    const uint8_t* const bits = image.bits;
    const int64_t rowBytes = image.rowBytes();
    const int32_t left = ctx.left, top = ctx.top, maxSteps = ctx.maxSteps;
    const int32_t maxWidth = ctx.maxWidth, maxHeight = ctx.maxHeight;
    // Strictly inside the rectangle: px - left - 1 below its width less one, unsigned (a rectangle
    // with no inside leaves every point outside).
    const uint32_t insideX = uint32_t(std::max(ctx.right - left - 1, 0));
    const uint32_t insideY = uint32_t(std::max(ctx.bottom - top - 1, 0));
    // Per step code: the move, the row pointer's move, and the next direction as the offset of its part
    // of the move table (the direction itself is only compared, so its offset serves as well).
    int8_t dx[16], dy[16];
    int16_t nextPart[16];
    int64_t rowStep[16];
    for (int32_t code = 0; code < 16; ++code) {
        nextPart[code] = int16_t((directions.direction[code] & 7) * 256);
        dx[code] = int8_t((code & 1) - ((code >> 2) & 1));
        dy[code] = int8_t(((code >> 1) & 1) - ((code >> 3) & 1));
        rowStep[code] = dy[code] * rowBytes;
    }

    int32_t px = x - 1, py = y;
    int32_t minX = x - 1, maxX = x + 1, minY = y - 1, maxY = y + 1;
    int32_t direction = (image.ink(px, py + 1) ? 3 : 2) * 256;
    // The row of py, read by bytes only once the walk is inside the rectangle.
    const uint8_t* row = bits ? bits + rowBytes * py : nullptr;
    // Twice the area the walk encloses, signed by the way it turns: a start inside a hole of a blob
    // (after a jump over another box, or between sampled columns) walks round the hole the other way,
    // or stands still in a hole of one pixel.
    int64_t area = 0;
    const auto finish = [&](Walk walk) {
        out = {minX, maxX, minY, maxY};
        return walk;
    };
    // One step from the point's mask; answers whether the walk left the rectangle.
    const auto move = [&](int32_t mask) {
        const int32_t code = moveTable[direction + mask] & 15;
        const int32_t fromX = px, fromY = py;
        px += dx[code];
        py += dy[code];
        row += rowStep[code];
        area += int64_t(fromX) * dy[code] - int64_t(fromY) * dx[code];
        direction = nextPart[code];
        minX = std::min(minX, px), maxX = std::max(maxX, px);
        minY = std::min(minY, py), maxY = std::max(maxY, py);
        return uint32_t(px - left - 1) >= insideX || uint32_t(py - top - 1) >= insideY;
    };
    // Every point after the start lies strictly inside the rectangle, which lies inside the image, and
    // so do its neighbours: its mask is read by bytes.
    const auto interiorMask = [&] {
        const int32_t a = (px - 1) >> 3, b = (px + 1) >> 3, shift = (px - 1) & 7;
        const auto three = [&](const uint8_t* r) { return int32_t((r[a] | uint32_t(r[b]) << 8) >> shift) & 7; };
        return int32_t(kMaskOfRows[size_t(three(row - rowBytes) | three(row) << 3 | three(row + rowBytes) << 6)]);
    };

    // Whether a walk starting anywhere on a hole's round keeps inside the size limits: its extent is
    // the round's and its start's, a pixel or two beyond the round. Exclusions are looked for on the
    // way, so with any a hole is walked each time.
    const auto roundFits = [&] {
        return rounds && (!ctx.exclusions || ctx.exclusionCount <= 0) && maxX - minX + 6 <= maxWidth &&
               maxY - minY + 6 <= maxHeight;
    };
    // A round closes where the walk is back on a state it had: from there it is that cycle of states.
    // A hole's round is walked once more to mark its states (the extent is kept before: a hole's is
    // not used).
    const auto closed = [&](int64_t from) {
        if (area - from > 0)
            return finish(Walk::Closed);
        const Walk hole = finish(Walk::Hole);
        if (roundFits()) {
            const int32_t ax = px, ay = py, ad = direction;
            for (int32_t n = 0; n < maxSteps; ++n) {
                rounds->mark(px, py, direction >> 8);
                move(interiorMask());
                if (px == ax && py == ay && direction == ad)
                    break;
            }
        }
        return hole;
    };

    if (maxSteps < 1)
        return finish(Walk::Abandoned);
    // The start may lie on the rectangle's edge.
    if (move(NeighbourMask(image, px, py)))
        return finish(Walk::Abandoned);
    if (rounds && rounds->holds(px, py, direction >> 8))
        return finish(Walk::Hole);
    // A point can be passed twice in one round (a notch one pixel wide is walked in and out), so a
    // round is closed only when the walk is back on its point heading the same way: from there on it
    // repeats itself. The walk's first point after the start and its ninth are both watched for.
    const int32_t firstX = px, firstY = py, firstDirection = direction;
    const int64_t areaAtFirst = area;
    const auto atFirst = [&] { return px == firstX && py == firstY && direction == firstDirection; };
    int32_t step = 2;
    for (; step <= std::min(maxSteps, 8); ++step) {
        if (move(interiorMask()))
            return finish(Walk::Abandoned);
        if (atFirst())
            return closed(areaAtFirst);
    }
    if (step > maxSteps)
        return finish(Walk::Abandoned);
    if (move(interiorMask()))
        return finish(Walk::Abandoned);
    if (atFirst())
        return closed(areaAtFirst);
    const int32_t ninthX = px, ninthY = py, ninthDirection = direction;
    const int64_t areaAtNinth = area;
    for (step = 10; step <= maxSteps; ++step) {
        if (move(interiorMask()))
            return finish(Walk::Abandoned);
        if ((step & 63) == 0) {
            if (maxX - minX > maxWidth || maxY - minY > maxHeight)
                return finish(Walk::Abandoned);
            if (ExclusionAt(ctx, px, py) >= 0)
                return finish(Walk::Excluded);
        }
        if (atFirst())
            return closed(areaAtFirst);
        if (px == ninthX && py == ninthY && direction == ninthDirection)
            return closed(areaAtNinth);
    }
    return finish(Walk::Abandoned);
}

// Where the run of ink (or of paper) ending at column p - 1 of a row begins, no further left than
// column left: p itself when column p - 1 is not of the kind or p is left already. Read by bytes, a
// whole byte of the kind passed at once: a hole's walk goes back through every hole to its left.
int32_t RunStartLeftOf(const uint8_t* row, int32_t p, int32_t left, bool ink)
{
    if (p <= left)
        return p;
    const uint8_t flip = ink ? 0xFF : 0x00;   // the kind's pixels as clear bits
    while (p > left) {
        const int32_t x = p - 1;
        // The pixels of x's byte from its start to x, those of the other kind as set bits.
        const uint32_t other = uint32_t(uint8_t(row[x >> 3] ^ flip)) & ((2u << (x & 7)) - 1);
        if (other)
            return std::max(left, (x & ~7) + (31 - __builtin_clz(other)) + 1);
        p = x & ~7;
    }
    return left;
}

}  // namespace

void SetTraceMoveTable(const uint8_t* table) { MoveTable.store(table); }
const uint8_t* TraceMoveTable() { return MoveTable.load(); }

int32_t TracePixelOutline(TraceContext& ctx, const TraceDirectionTable& directions, const BitImage& image)
{
    ctx.cancelled = 0;
    if (!ctx.moveTable || !ctx.boxes || image.width <= 0 || image.height <= 0)
        return 0;
    // The walk reads the neighbours of points up to one pixel outside the rectangle.
    ctx.left = std::max(ctx.left, 0);
    ctx.top = std::max(ctx.top, 0);
    ctx.right = std::min(ctx.right, image.width - 1);
    ctx.bottom = std::min(ctx.bottom, image.height - 1);
    const int32_t s = std::max(1, ctx.dpi / 200), r = std::max(1, ctx.dpi / 100);
    if (ctx.boxCount >= ctx.maxBoxes)
        return 0;
    // The walk from a start depends on nothing that changes during a scan, and every ink point of
    // one run of a row starts from the same paper: an outline that gives no box (a hole, a blob too
    // large or leaving the rectangle) would otherwise be walked again from each of the run's points.
    struct LastWalk {
        int32_t start = -1;
        Walk walk = Walk::Abandoned;
        Extent e{};
    } last;
    // The columns from .. to of the row are known to be ink, from the paper or the rectangle's edge
    // at from on: the run of the last point whose start was measured.
    struct InkRun {
        int32_t from = 1, to = 0;
    } run;
    // The boxes found so far that reach the row, in the list's order: a point is skipped by the last
    // of them that holds it, as it would be by the last of the whole list.
    std::vector<int32_t> rowBoxes;
    bool rowBoxesMade = false;
    // Of the boxes listed before this scan (the text caller keeps thousands across its areas), only
    // those meeting the rectangle can hold a point of it: they are picked once, not for every row.
    const int32_t firstNew = ctx.boxCount;
    std::vector<int32_t> earlier;
    for (int32_t b = 0; b < firstNew; ++b) {
        const TraceBox& box = ctx.boxes[b];
        if (box.bottom() >= ctx.top && box.top() <= ctx.bottom && box.right() >= ctx.left && box.left() <= ctx.right)
            earlier.push_back(b);
    }
    HoleRounds holes(ctx);
    for (int32_t y = ctx.top; y <= ctx.bottom; y += r) {
        int32_t x = ctx.left;
        last.start = -1;
        run = InkRun{};
        rowBoxesMade = false;
        const uint8_t* row = image.bits && y >= 0 && y < image.height ? image.bits + image.rowBytes() * y : nullptr;
        while (x < ctx.right) {
            if (!image.ink(x, y)) {
                // The rest of a byte of paper is stepped over at once, to where the steps land.
                if (row && x >= 0 && x < image.width && (row[x >> 3] >> (x & 7)) == 0)
                    x += ((x | 7) + 1 - x + s - 1) / s * s;
                else
                    x += s;
                continue;
            }
            if (!rowBoxesMade) {
                rowBoxes.clear();
                for (const int32_t b : earlier)
                    if (y >= ctx.boxes[b].top() && y <= ctx.boxes[b].bottom())
                        rowBoxes.push_back(b);
                for (int32_t b = firstNew; b < ctx.boxCount; ++b)
                    if (y >= ctx.boxes[b].top() && y <= ctx.boxes[b].bottom())
                        rowBoxes.push_back(b);
                rowBoxesMade = true;
            }
            bool skipped = false;
            for (auto b = rowBoxes.rbegin(); b != rowBoxes.rend(); ++b)
                if (Inside(ctx.boxes[*b], x, y)) {
                    x = ctx.boxes[*b].right() + s;
                    skipped = true;
                    break;
                }
            if (skipped)
                continue;
            if (const int32_t k = ExclusionAt(ctx, x, y); k >= 0) {
                x = ctx.exclusions[16 * k + 8] + s;
                continue;
            }
            // Columns are sampled s apart: the walk starts from the paper just left of the ink run.
            // A point whose ink reaches back into the run already measured shares its start.
            int32_t start = x;
            while (start > ctx.left && image.ink(start - 1, y)) {
                if (start - 1 >= run.from && start - 1 <= run.to) {
                    start = run.from;
                    break;
                }
                --start;
            }
            run.to = start == run.from ? std::max(run.to, x) : x;
            run.from = start;
            if (start != last.start) {
                last.start = start;
                last.walk = FollowBoundary(ctx, directions, image, start, y, last.e, &holes);
                // A hole is no blob: the blob round it is followed from the paper beyond its wall.
                while (last.walk == Walk::Hole) {
                    int32_t p = start - 1;
                    if (row) {
                        p = RunStartLeftOf(row, p, ctx.left, false);
                        p = RunStartLeftOf(row, p, ctx.left, true);
                    } else {
                        while (p > ctx.left && !image.ink(p - 1, y))
                            --p;
                        while (p > ctx.left && image.ink(p - 1, y))
                            --p;
                    }
                    if (p <= ctx.left || p >= start)
                        break;
                    start = p;
                    last.walk = FollowBoundary(ctx, directions, image, start, y, last.e, &holes);
                }
            }
            const Walk walk = last.walk;
            const Extent& e = last.e;
            if (walk == Walk::Excluded || walk == Walk::Hole) {
                x += s;
                continue;
            }
            if (walk == Walk::Closed) {
                TraceBox& box = ctx.boxes[ctx.boxCount];
                box.xs = uint32_t(e.minX + 1) | uint32_t(e.maxX - 1) << 16;
                box.ys = uint32_t(e.minY + 1) | uint32_t(e.maxY - 1) << 16;
                const int32_t w = e.maxX - e.minX - 2, h = e.maxY - e.minY - 2;
                if (w >= ctx.minWidth && w <= ctx.maxWidth && h >= ctx.minHeight && h <= ctx.maxHeight) {
                    if (rowBoxesMade && y >= box.top() && y <= box.bottom())
                        rowBoxes.push_back(ctx.boxCount);
                    ++ctx.boxCount;
                }
                if (ctx.boxCount >= ctx.maxBoxes)
                    return 0;
            }
            x = std::max(e.maxX + s - 1, x + s);   // a walk from further left must not bring x back
        }
        if (y + r > ctx.bottom)
            return 0;
        if (PollReadCancel(1) == 0) {
            ctx.cancelled = 1;
            return 0;
        }
    }
    return 0;
}
