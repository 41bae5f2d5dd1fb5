#include "text/TextPieceFilters.h"

#include "platform/MemoryBlocks.h"

#include <cstdlib>
#include <cstring>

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
        const int32_t x0 = int32_t(p.left) - ml, y0 = p.top - mt;
        for (int32_t y = 0; y < wh; ++y) {
            const uint8_t* row = page.bits + pageRowBytes * (y0 + y);
            for (int32_t x = 0; x < ww; ++x)
                if ((row[(x0 + x) >> 3] >> ((x0 + x) & 7)) & 1)
                    window[rowBytes * y + (x >> 3)] |= uint8_t(1u << (x & 7));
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
        int64_t set = 0;
        for (int32_t y = 0; y < wh; ++y)
            for (int32_t x = 0; x < ww; ++x)
                set += PixelSet(window, rowBytes, x, y);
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
    const int32_t small = dpi / 20;
    static int32_t chain[512];
    for (int32_t a = 0; a < count; ++a) {
        const TextPiece seed = pieces[a];
        const int32_t wa = Width(seed), ha = Height(seed);
        if (seed.ink < 30 || wa > small || ha > small || wa <= 0 || ha <= 0)
            continue;
        const auto dotLike = [&](int32_t k, int32_t centre) {
            const TextPiece& p = pieces[k];
            const int32_t w = Width(p), h = Height(p);
            if (k == a || p.ink < 30 || w > small || h > small)
                return false;
            const double rw = double(w) / wa, rh = double(h) / ha;
            return rw >= 0.67 && rw <= 1.5 && rh >= 0.67 && rh <= 1.5 && std::abs(Centre(p) - centre) <= dpi / 30;
        };
        int32_t chained = 0;
        for (int32_t direction = -1; direction <= 1; direction += 2) {
            int64_t edge = direction < 0 ? seed.left : seed.right;
            int32_t centre = Centre(seed);
            while (chained < 512) {
                int32_t best = -1;
                int64_t bestGap = 0;
                for (int32_t k = 0; k < count; ++k) {
                    const TextPiece& p = pieces[k];
                    if (direction < 0 ? p.left >= edge : p.right <= edge)
                        continue;
                    if (!dotLike(k, centre))
                        continue;
                    const int64_t gap = direction < 0 ? edge - p.right : p.left - edge;
                    if (best < 0 || gap < bestGap)
                        best = k, bestGap = gap;
                }
                if (best < 0 || bestGap >= dpi / 5)
                    break;
                chain[chained++] = best;
                edge = direction < 0 ? pieces[best].left : pieces[best].right;
                centre = Centre(pieces[best]);
            }
        }
        if (chained <= 3)
            continue;
        // Marked first and removed after, so the indexes of the chain stay valid; the seed keeps
        // its place among the pieces that remain.
        for (int32_t c = 0; c < chained; ++c)
            pieces[chain[c]].right = -1;
        int32_t kept = 0, seedAt = 0;
        for (int32_t k = 0; k < count; ++k) {
            if (k == a)
                seedAt = kept;
            if (pieces[k].right != -1)
                pieces[kept++] = pieces[k];
        }
        count = kept;
        a = seedAt;
    }
}
