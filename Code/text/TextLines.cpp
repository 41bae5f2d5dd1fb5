#include "text/TextLines.h"

#include "platform/MemoryBlocks.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

struct Box {
    int64_t L, R, T, B;
};

Box BoxOf(const TextPiece& p) { return {p.left, p.right, p.top, p.bottom}; }
bool Free(const TextPiece& p) { return p.right != -1; }

struct LineFinder {
    TextPiece* pieces;
    int32_t count;
    const StaffEntry* staves;
    int32_t staveCount;
    int32_t dpi, W;

    int64_t rlim = 0, llim = 0, H = 0;
    // The pieces not yet in a line, in the table's order: a page has many pieces and the searches
    // below look only at these, as they would by skipping the placed ones.
    std::vector<int32_t> unplaced{};
    // The same pieces by their bottom edge (then their place in the table): a line's searches take
    // only pieces whose bottom lies near the line, and find them here without looking at the rest.
    std::vector<std::pair<int64_t, int32_t>> byBottom{};
    size_t placedInLists = 0;
    int32_t capped = 0;  // the pieces past the table's capacity are never placed, but still claim marks

    void add(int32_t k)
    {
        unplaced.push_back(k);
        byBottom.emplace_back(pieces[k].bottom, k);
    }

    // A placed piece is marked (its right edge -1) and left in both lists until they hold as many
    // placed pieces as unplaced: taken out one at a time, thousands of pieces moved the lists'
    // tails thousands of times.
    void place(int32_t k)
    {
        pieces[k].right = -1;
        if (++placedInLists * 2 <= unplaced.size())
            return;
        std::erase_if(unplaced, [this](int32_t l) { return !Free(pieces[l]); });
        std::erase_if(byBottom, [this](const std::pair<int64_t, int32_t>& e) { return !Free(pieces[e.second]); });
        placedInLists = 0;
    }

    // Calls visit(k) for each unplaced piece whose bottom lies from low to high.
    template <typename Visit>
    void forBottomsIn(int64_t low, int64_t high, Visit visit) const
    {
        auto i = std::lower_bound(byBottom.begin(), byBottom.end(), std::pair<int64_t, int32_t>(low, INT32_MIN));
        for (; i != byBottom.end() && i->first <= high; ++i)
            if (Free(pieces[i->second]))
                visit(i->second);
    }

    bool Small(int64_t w, int64_t h) const
    {
        return (h < H / 2 && w < H / 3) || (h < dpi / 30 && w < dpi / 40);
    }

    // A mark above the line is left to a free piece of some height standing close beside it.
    bool Claimed(int32_t k) const
    {
        const Box a = BoxOf(pieces[k]);
        const auto claims = [&](int32_t l) {
            const Box b = BoxOf(pieces[l]);
            return b.B >= a.T && b.T <= a.B && b.L - a.R <= dpi / 15 && a.L - b.R <= dpi / 15 &&
                   (b.B - b.T >= dpi / 30 || b.R - b.L >= dpi / 40);
        };
        for (const int32_t l : unplaced)
            if (l != k && Free(pieces[l]) && claims(l))
                return true;
        for (int32_t l = capped; l < count; ++l)
            if (l != k && Free(pieces[l]) && claims(l))
                return true;
        return false;
    }

    bool Candidate(int32_t k, int64_t cT, int64_t cB) const
    {
        const Box b = BoxOf(pieces[k]);
        if (b.R > rlim || b.L < llim || b.T > cB || b.B > cB + H / 2)
            return false;
        if (b.B >= cT && b.T >= cT - H / 2)
            return true;
        return Small(b.R - b.L, b.B - b.T) && b.B >= cT - H / 2 && b.T >= cT - H && !Claimed(k);
    }
};

}  // namespace

void FindTextLines(TextPiece* pieces, int32_t& pieceCount, TextLine* lines, int32_t& lineCount,
                   const StaffEntry* staves, int32_t staveCount, const TextPageSize& page)
{
    lineCount = 0;
    if (pieceCount <= 0)
        return;
    const int32_t dpi = page.dpi;
    LineFinder f{pieces, pieceCount, staves, staveCount, dpi, page.width};
    // Without its working table the page has no text: its music is still read.
    void* anchor = nullptr;
    if (!AllocTextBlock(anchor, int32_t(sizeof(TextPiece)) * kTextPieceCapacity)) {
        pieceCount = 0;
        return;
    }
    TextPiece* const placed = static_cast<TextPiece*>(anchor);
    int32_t placedCount = 0;
    pieceCount = std::min(pieceCount, kTextPieceCapacity);
    f.capped = pieceCount;
    for (int32_t k = 0; k < pieceCount; ++k)
        if (Free(pieces[k]))
            f.add(k);
    std::sort(f.byBottom.begin(), f.byBottom.end());
    // Each line grows from the tallest piece left, the first in the table of equally tall ones:
    // the pieces in that order, those placed meanwhile passed over.
    std::vector<int32_t> tallestFirst = f.unplaced;
    std::stable_sort(tallestFirst.begin(), tallestFirst.end(), [pieces](int32_t a, int32_t b) {
        return pieces[a].bottom - pieces[a].top > pieces[b].bottom - pieces[b].top;
    });
    size_t nextSeed = 0;
    std::vector<std::pair<int64_t, int32_t>> pool;
    while (lineCount < kTextLineCapacity) {
        while (nextSeed < tallestFirst.size() && !Free(pieces[tallestFirst[nextSeed]]))
            ++nextSeed;
        if (nextSeed == tallestFirst.size())
            break;
        const int32_t seed = tallestFirst[nextSeed];
        const int32_t lineStart = placedCount;
        const Box s = BoxOf(pieces[seed]);
        placed[placedCount++] = pieces[seed];
        f.place(seed);
        f.H = s.B - s.T;

        f.rlim = page.width;
        f.llim = 0;
        if (staveCount > 0 && staves[0].top < s.B && s.T < staves[staveCount - 1].bottom) {
            for (int32_t i = 0; i < staveCount; ++i) {
                const bool nextInSystem =
                    i + 1 < staveCount && staves[i + 1].system == staves[i].system && staves[i + 1].bottom > s.T;
                if (staves[i].top < s.B && (staves[i].bottom > s.T || nextInSystem)) {
                    if (s.L < staves[i].left)
                        f.rlim = staves[i].left;
                    else
                        f.llim = staves[i].left;
                    break;
                }
            }
        }
        int64_t gapLimit = f.H * 3 / 2;
        for (int32_t i = 0; i < staveCount; ++i)
            if (s.T < staves[i].bottom + dpi * 60 / 100 && staves[i].top - dpi * 60 / 100 < s.B && staves[i].left <= s.L) {
                gapLimit = f.H;
                break;
            }

        // Grows one side: direction -1 to the left, +1 to the right.
        const auto grow = [&](int direction, int64_t& cT, int64_t& cB, int64_t& edge) {
            cT = s.T, cB = s.B, edge = direction < 0 ? s.L : s.R;
            // The free pieces on this side whose bottoms lie within half the line's height of the
            // band found so far, nearest the line first (then the first in the table): the nearest
            // that is a candidate is taken, only within the gap limit. The band only widens, so its
            // pieces are gathered once and those it takes in later are merged in; a long line of
            // thousands of pieces no longer looks at all of them for every piece it takes.
            pool.clear();
            const auto take = [&](int32_t k) {
                const Box b = BoxOf(pieces[k]);
                if (direction < 0 ? b.L <= s.R : b.R >= s.L)
                    pool.emplace_back(direction < 0 ? -b.R : b.L, k);
            };
            int64_t low = std::min(cT, cT - f.H / 2), high = cB + f.H / 2;
            f.forBottomsIn(low, high, take);
            std::sort(pool.begin(), pool.end());
            size_t head = 0;
            for (;;) {
                while (head < pool.size() && !Free(pieces[pool[head].second]))
                    ++head;
                int32_t best = -1;
                for (size_t i = head; i < pool.size(); ++i) {
                    const int32_t k = pool[i].second;
                    if (!Free(pieces[k]))
                        continue;
                    const Box b = BoxOf(pieces[k]);
                    if ((direction < 0 ? edge - b.R : b.L - edge) > gapLimit)
                        break;
                    if (f.Candidate(k, cT, cB)) {
                        best = k;
                        break;
                    }
                }
                if (best < 0)
                    return;
                const Box b = BoxOf(pieces[best]);
                placed[placedCount++] = pieces[best];
                f.place(best);
                cT = std::min(cT, b.T), cB = std::max(cB, b.B);
                edge = direction < 0 ? std::min(edge, b.L) : std::max(edge, b.R);
                const int64_t wideLow = std::min(cT, cT - f.H / 2), wideHigh = cB + f.H / 2;
                if (wideLow < low || wideHigh > high) {
                    pool.erase(pool.begin(), pool.begin() + std::ptrdiff_t(head));
                    head = 0;
                    const size_t kept = pool.size();
                    if (wideLow < low)
                        f.forBottomsIn(wideLow, low - 1, take);
                    if (wideHigh > high)
                        f.forBottomsIn(high + 1, wideHigh, take);
                    low = wideLow, high = wideHigh;
                    std::sort(pool.begin() + std::ptrdiff_t(kept), pool.end());
                    std::inplace_merge(pool.begin(), pool.begin() + std::ptrdiff_t(kept), pool.end());
                }
            }
        };
        int64_t cT, cB, cL, cR;
        grow(-1, cT, cB, cL);
        grow(+1, cT, cB, cR);

        // The first piece in the table that could be a dash after the line (its bottom inside the
        // line's band).
        int32_t dash = -1;
        f.forBottomsIn(cT + 1, cB - 1, [&](int32_t k) {
            const Box b = BoxOf(pieces[k]);
            const int64_t w = b.R - b.L, h = b.B - b.T;
            if ((dash < 0 || k < dash) && b.R <= f.rlim && b.L >= cR && b.L >= f.llim && b.T > cT && b.B < cB &&
                b.L - cR <= dpi / 3 && h < dpi / 50 && w > dpi / 50 && h > 0 && w / h >= 2)
                dash = k;
        });
        if (dash >= 0) {
            const Box b = BoxOf(pieces[dash]);
            bool between = false;
            for (int32_t l = 0; l < pieceCount && !between; ++l) {
                const TextPiece& o = pieces[l];
                between = l != dash && o.left > cR && o.left <= b.L && o.bottom >= cT && o.top <= cB;
            }
            if (!between) {
                placed[placedCount++] = pieces[dash];
                f.place(dash);
            }
        }

        std::stable_sort(placed + lineStart, placed + placedCount,
                         [](const TextPiece& a, const TextPiece& b) { return a.left < b.left; });
        TextLine& line = lines[lineCount++];
        line = TextLine{};
        line.height = int16_t(f.H);
        line.end = int16_t(placedCount);
    }
    std::copy(placed, placed + placedCount, pieces);
    pieceCount = placedCount;
    Block_Free(anchor);
}
