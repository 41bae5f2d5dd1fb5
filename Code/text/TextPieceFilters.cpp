#include "text/TextPieceFilters.h"

#include "platform/MemoryBlocks.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int32_t WindowWidth = 0, WindowHeight = 0;

bool PixelSet(const uint8_t* window, int32_t rowBytes, int32_t x, int32_t y)
{
    return x >= 0 && y >= 0 && x < WindowWidth && y < WindowHeight &&
           (window[int64_t(rowBytes) * y + (x >> 3)] >> (x & 7)) & 1;
}

void RemoveAt(TextPiece* pieces, int32_t& count, int32_t i)
{
    std::memmove(pieces + i, pieces + i + 1, size_t(count - i - 1) * sizeof(TextPiece));
    --count;
}

int32_t Width(const TextPiece& p) { return int32_t(p.right - p.left); }
int32_t Height(const TextPiece& p) { return p.bottom - p.top; }
int32_t Centre(const TextPiece& p) { return (p.top + p.bottom) / 2; }

struct DotEntry {
    int64_t band;
    int64_t left;
    int32_t index;
};

int64_t DotBand(int64_t centre, int64_t bandHeight)
{
    return centre >= 0 ? centre / bandHeight : -((-centre + bandHeight - 1) / bandHeight);
}

}  // namespace

void SetInkWindowSize(int32_t width, int32_t height)
{
    WindowWidth = width;
    WindowHeight = height;
}

void ClearTouchingInk(uint8_t* window, int32_t rowBytes, int32_t x, int32_t y, int32_t depth)
{
    for (;;) {
        if (depth > 512)
            return;
        window[int64_t(rowBytes) * y + (x >> 3)] &= uint8_t(~(1u << (x & 7)));
        static constexpr int32_t kCalled[7][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}};
        for (const auto& d : kCalled)
            if (PixelSet(window, rowBytes, x + d[0], y + d[1]))
                ClearTouchingInk(window, rowBytes, x + d[0], y + d[1], depth + 1);
        // The last neighbour is followed in this call, which keeps long strokes off the stack.
        if (!PixelSet(window, rowBytes, x + 1, y + 1))
            return;
        ++x, ++y, ++depth;
    }
}

void DropSparsePieces(const TextPageInput& page, TextPiece* pieces, int32_t& count)
{
    const int32_t W = page.width, H = page.height;
    const int64_t pageRowBytes = int64_t(page.rowWords) * 4 + 4;
    for (int32_t i = 0; i < count;) {
        TextPiece& p = pieces[i];
        const int32_t w = Width(p), h = Height(p);
        // A box outside the page (or empty) cannot be measured: it is kept as it stands, as a
        // window that cannot be had.
        if (w <= 0 || h <= 0 || p.left < 0 || p.right > W || p.top < 0 || p.bottom > H || !page.bits) {
            ++i;
            continue;
        }
        const int32_t threshold = 2 * w <= h ? 8 : w < 2 * h ? 12 : 25;
        const int32_t ml = p.left > 0, mr = p.right < W, mt = p.top > 0, mb = p.bottom < H;
        const int32_t ww = w + ml + mr, wh = h + mt + mb;
        const int32_t rowBytes = (ww / 32) * 4 + 4;
        uint8_t* window = nullptr;
        if (!Block_Alloc(window, rowBytes * wh)) {
            ++i;
            continue;
        }
        std::memset(window, 0, size_t(rowBytes) * size_t(wh));
        // The window's rows are copied a byte at a time: byte j holds the page's eight pixels from
        // x0 + 8j, the last byte only those inside the window, past it the row stays paper.
        const int32_t x0 = int32_t(p.left) - ml, y0 = p.top - mt;
        const int32_t lastPageByte = (W - 1) >> 3, windowBytes = (ww + 7) >> 3;
        const uint8_t lastMask = uint8_t(ww % 8 ? (1u << (ww % 8)) - 1 : 0xffu);
        for (int32_t y = 0; y < wh; ++y) {
            const uint8_t* row = page.bits + pageRowBytes * (y0 + y);
            uint8_t* out = window + rowBytes * y;
            for (int32_t j = 0; j < windowBytes; ++j) {
                const int32_t q = x0 + 8 * j, b = q >> 3;
                const uint32_t two = uint32_t(row[b]) | (b + 1 <= lastPageByte ? uint32_t(row[b + 1]) << 8 : 0u);
                out[j] = uint8_t(two >> (q & 7));
            }
            out[windowBytes - 1] &= lastMask;
        }
        SetInkWindowSize(ww, wh);
        for (int32_t y = 0; y < wh; ++y) {
            if (ml && PixelSet(window, rowBytes, 0, y))
                ClearTouchingInk(window, rowBytes, 0, y, 0);
            if (mr && PixelSet(window, rowBytes, ww - 1, y))
                ClearTouchingInk(window, rowBytes, ww - 1, y, 0);
        }
        for (int32_t x = 0; x < ww; ++x) {
            if (mt && PixelSet(window, rowBytes, x, 0))
                ClearTouchingInk(window, rowBytes, x, 0, 0);
            if (mb && PixelSet(window, rowBytes, x, wh - 1))
                ClearTouchingInk(window, rowBytes, x, wh - 1, 0);
        }
        // Nothing sets a pixel past the window's width: its rows' bytes are counted whole.
        int64_t set = 0;
        for (int32_t k = 0; k < rowBytes * wh; ++k)
            set += std::popcount(window[k]);
        Block_Free(window);
        const int32_t ink = int32_t(set * 100 / (int64_t(ww) * wh));
        if (ink < threshold) {
            RemoveAt(pieces, count, i);
            continue;
        }
        p.ink = uint8_t(ink);
        ++i;
    }
}

void RemoveDotLeaders(TextPiece* pieces, int32_t& count, int32_t dpi)
{
    const int32_t small = dpi / 20, reach = dpi / 5, drift = dpi / 30, bandHeight = drift + 1;
    const auto dotSized = [&](const TextPiece& p) {
        const int32_t w = Width(p), h = Height(p);
        return p.ink >= 30 && w > 0 && h > 0 && w <= small && h <= small;
    };
    // Only dot-sized pieces can seed or join a row, so they are indexed once: by band of centre
    // (a band is one more than the drift allowed, so a step's centre window meets at most three
    // bands), then by left edge. A step then reads only the dots near its edge instead of the page.
    std::vector<DotEntry> dots;
    int64_t widest = 0;
    for (int32_t k = 0; k < count; ++k) {
        if (!dotSized(pieces[k]))
            continue;
        dots.push_back({DotBand(Centre(pieces[k]), bandHeight), pieces[k].left, k});
        widest = std::max<int64_t>(widest, pieces[k].right - pieces[k].left);
    }
    std::sort(dots.begin(), dots.end(), [](const DotEntry& x, const DotEntry& y) {
        return x.band != y.band ? x.band < y.band : x.left != y.left ? x.left < y.left : x.index < y.index;
    });
    // Removed pieces are only marked while rows are searched, and the table is packed once at the
    // end: the pieces keep their order, so the first-index tie-break and the seed order are those of
    // packing after every row.
    std::vector<uint8_t> removed(size_t(count), 0);
    bool anyRemoved = false;
    int32_t chain[512];
    for (int32_t a = 0; a < count; ++a) {
        const TextPiece seed = pieces[a];
        if (removed[size_t(a)] || !dotSized(seed))
            continue;
        const int32_t wa = Width(seed), ha = Height(seed);
        int32_t chained = 0;
        for (int32_t direction = -1; direction <= 1; direction += 2) {
            int64_t edge = direction < 0 ? seed.left : seed.right;
            int32_t centre = Centre(seed);
            while (chained < 512) {
                // A piece within reach of the edge starts at most `widest` before its right side.
                const int64_t from = direction < 0 ? edge - reach + 1 - widest : edge + 1 - widest;
                const int64_t to = direction < 0 ? edge - 1 : edge + reach - 1;
                int32_t best = -1;
                int64_t bestGap = 0;
                for (int64_t band = DotBand(centre - drift, bandHeight); band <= DotBand(centre + drift, bandHeight);
                     ++band) {
                    auto it = std::lower_bound(dots.begin(), dots.end(), DotEntry{band, from, -1},
                                               [](const DotEntry& x, const DotEntry& y) {
                                                   return x.band != y.band ? x.band < y.band : x.left < y.left;
                                               });
                    for (; it != dots.end() && it->band == band && it->left <= to; ++it) {
                        const int32_t k = it->index;
                        const TextPiece& p = pieces[k];
                        if (k == a || removed[size_t(k)] || (direction < 0 ? p.left >= edge : p.right <= edge))
                            continue;
                        const double rw = double(Width(p)) / wa, rh = double(Height(p)) / ha;
                        if (rw < 0.67 || rw > 1.5 || rh < 0.67 || rh > 1.5 || std::abs(Centre(p) - centre) > drift)
                            continue;
                        const int64_t gap = direction < 0 ? edge - p.right : p.left - edge;
                        if (best < 0 || gap < bestGap || (gap == bestGap && k < best))
                            best = k, bestGap = gap;
                    }
                }
                if (best < 0 || bestGap >= reach)
                    break;
                chain[chained++] = best;
                edge = direction < 0 ? pieces[best].left : pieces[best].right;
                centre = Centre(pieces[best]);
            }
        }
        if (chained <= 3)
            continue;
        for (int32_t c = 0; c < chained; ++c)
            removed[size_t(chain[c])] = 1;
        if (!anyRemoved) {
            // Packing has always dropped the pieces already marked taken, from the first row on.
            for (int32_t k = 0; k < count; ++k)
                if (pieces[k].right == -1 && k != a)
                    removed[size_t(k)] = 1;
        }
        anyRemoved = true;
    }
    if (!anyRemoved)
        return;
    int32_t kept = 0;
    for (int32_t k = 0; k < count; ++k)
        if (!removed[size_t(k)])
            pieces[kept++] = pieces[k];
    count = kept;
}
