// The dot-leader filter finds its rows through an index of the dot-sized pieces; this compares it
// with the plain search over every piece on seeded random piece sets, which must give the same
// pieces in the same order.
#include "text/TextPieceFilters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

// The reference filter takes each dot-sized piece in table order as a seed, then hops left and
// afterwards right to the nearest similar dot. A chain of more than three links is removed and the
// table packed, while the seed itself stays. Because each removal changes what later seeds can
// see, table order and tie-breaking are part of the result. The generator makes piece sets that
// press on the size, gap, centre and chain-length limits, and the test runs both filters on equal
// copies and compares them field by field.
int32_t LeaderWidth(const TextPiece& p) { return int32_t(p.right - p.left); }
int32_t LeaderHeight(const TextPiece& p) { return p.bottom - p.top; }
int32_t LeaderCentre(const TextPiece& p) { return (p.top + p.bottom) / 2; }

// The search every step over the whole table, packing the table after every row.
void PlainRemoveDotLeaders(TextPiece* pieces, int32_t& count, int32_t dpi)
{
    // At 300 dpi a dot is at most 15 pixels each way, neighbouring centres differ by at most 10,
    // and gaps stay under 60.
    const int32_t small = dpi / 20;
    int32_t chain[512];
    for (int32_t a = 0; a < count; ++a) {
        // A copy, since packing overwrites the table.
        const TextPiece seed = pieces[a];
        const int32_t wa = LeaderWidth(seed), ha = LeaderHeight(seed);
        // Rejecting empty boxes here also keeps the ratios below from dividing by zero.
        if (seed.ink < 30 || wa > small || ha > small || wa <= 0 || ha <= 0)
            continue;
        // Size is compared with the seed, but height on the page with the previous link, so a row
        // may drift gradually. For a seed 12 wide at 300 dpi, widths 9 to 15 pass.
        const auto dotLike = [&](int32_t k, int32_t centre) {
            const TextPiece& p = pieces[k];
            const int32_t w = LeaderWidth(p), h = LeaderHeight(p);
            if (k == a || p.ink < 30 || w > small || h > small)
                return false;
            const double rw = double(w) / wa, rh = double(h) / ha;
            return rw >= 0.67 && rw <= 1.5 && rh >= 0.67 && rh <= 1.5 &&
                   std::abs(LeaderCentre(p) - centre) <= dpi / 30;
        };
        int32_t chained = 0;
        for (int32_t direction = -1; direction <= 1; direction += 2) {
            int64_t edge = direction < 0 ? seed.left : seed.right;
            int32_t centre = LeaderCentre(seed);
            // The limit of 512 is shared by both directions, so a long left side leaves fewer
            // links for the right.
            while (chained < 512) {
                int32_t best = -1;
                int64_t bestGap = 0;
                for (int32_t k = 0; k < count; ++k) {
                    const TextPiece& p = pieces[k];
                    // A candidate must reach strictly past the current edge, so every hop makes
                    // progress and the walk ends.
                    if ((direction < 0 ? p.left >= edge : p.right <= edge) || !dotLike(k, centre))
                        continue;
                    // Overlapping pieces give a negative gap and so win over separate ones.
                    const int64_t gap = direction < 0 ? edge - p.right : p.left - edge;
                    // The strict comparison lets the lowest index win among equal gaps; the
                    // indexed filter has to choose the same piece.
                    if (best < 0 || gap < bestGap)
                        best = k, bestGap = gap;
                }
                if (best < 0 || bestGap >= dpi / 5)
                    break;
                chain[chained++] = best;
                edge = direction < 0 ? pieces[best].left : pieces[best].right;
                centre = LeaderCentre(pieces[best]);
            }
        }
        // Four links are needed, so with its seed a leader has at least five dots.
        if (chained <= 3)
            continue;
        // A right edge of -1 marks removal. A piece sticking out on both sides of the seed can be
        // chained twice, which does no harm here.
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
        // Continue from the seed's new place: a seed at 5 with two pieces removed before it is now
        // at 3, and the loop goes on with 4.
        a = seedAt;
    }
}

enum class Layout {
    Scatter,     // dots anywhere in a small box: crossing rows, overlaps
    Rows,        // leader rows with spacing and centres near the limits
    Grid,        // dots on a coarse grid: many equal gaps and equal pieces
    LongRow,     // one row longer than the chain limit
    Mixed,       // dots among letters, faint pieces and empty boxes
};

struct LeaderSetCase {
    const char* what;
    Layout layout;
    int32_t dpi, pieces;
};

std::vector<TextPiece> MakeLeaderSet(const LeaderSetCase& c, uint32_t seed)
{
    std::mt19937 random(seed);
    // The order in which a call's arguments are evaluated is unspecified, so compilers may build
    // different sets from one seed. The comparison still holds, as both filters get the same set.
    const auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    const int32_t dot = std::max(1, c.dpi / 50), small = std::max(1, c.dpi / 20);
    std::vector<TextPiece> out;
    const auto add = [&](int64_t left, int32_t top, int32_t w, int32_t h, int32_t ink) {
        // Right edges are 16-bit, so layouts must stay below 32768; the 600-piece row at 300 dpi
        // ends near 21600.
        out.push_back(TextPiece{left, int16_t(left + w), int16_t(top), int16_t(top + h), uint8_t(ink)});
    };
    switch (c.layout) {
    case Layout::Scatter:
        // Ink from 20 to 90 falls on both sides of the threshold of 30.
        for (int32_t i = 0; i < c.pieces; ++i)
            add(pick(0, c.dpi), pick(0, c.dpi / 4), pick(dot / 2 + 1, small), pick(dot / 2 + 1, small), pick(20, 90));
        break;
    case Layout::Rows:
        for (int32_t x = 0, row = 0; int32_t(out.size()) < c.pieces; ++row) {
            // At 300 dpi steps run from 20 to 68, which with dots about 6 wide puts gaps on both
            // sides of the limit of 60.
            const int32_t step = pick(c.dpi / 15, c.dpi / 5 + dot + 2), y = row % 4 * (c.dpi / 10);
            for (int32_t i = pick(2, 9); i > 0 && int32_t(out.size()) < c.pieces; --i, x += step)
                add(x, y + pick(-c.dpi / 30 - 1, c.dpi / 30 + 1), dot + pick(-1, 1), dot + pick(-1, 1), 80);
        }
        break;
    case Layout::Grid:
        // Pieces may land on the same spot, giving exact duplicates as well as equal gaps.
        for (int32_t i = 0; i < c.pieces; ++i)
            add(pick(0, 12) * (c.dpi / 12), pick(0, 2) * (c.dpi / 40), dot, dot, 70);
        break;
    case Layout::LongRow: {
        // The table starts somewhere inside the row and wraps round. With 513 pieces the first
        // seed has exactly 512 others to chain; with 600 the walk must stop early.
        const int32_t first = pick(0, c.pieces - 1);
        for (int32_t i = 0; i < c.pieces; ++i) {
            const int32_t at = (i + first) % c.pieces;   // the table's order is not the row's
            add(int64_t(at) * (dot + c.dpi / 10), c.dpi / 2 + pick(0, 1), dot, dot, 90);
        }
        break;
    }
    case Layout::Mixed:
        for (int32_t i = 0; i < c.pieces; ++i) {
            // Kind 0 is letter-sized and may be faint, kind 1 is zero or one pixel wide and high,
            // the others are dots.
            const int32_t kind = pick(0, 3);
            const int32_t w = kind == 0 ? pick(small, 4 * small) : kind == 1 ? pick(0, 1) : dot + pick(-1, 2);
            add(pick(0, 2 * c.dpi), pick(0, c.dpi / 6), w, kind == 0 ? pick(small, 3 * small) : w, pick(25, 35) + kind * 10);
        }
        break;
    }
    return out;
}

class DotLeaderIndex : public testing::TestWithParam<LeaderSetCase> {};

TEST_P(DotLeaderIndex, SameResultAsThePlainSearch)
{
    const LeaderSetCase& c = GetParam();
    int32_t removedSome = 0;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        std::vector<TextPiece> plain = MakeLeaderSet(c, seed), indexed = plain;
        int32_t plainCount = int32_t(plain.size()), indexedCount = plainCount;
        PlainRemoveDotLeaders(plain.data(), plainCount, c.dpi);
        RemoveDotLeaders(indexed.data(), indexedCount, c.dpi);
        // Stops here on unequal counts, so the loop below compares tables of the same length.
        ASSERT_EQ(indexedCount, plainCount) << c.what << " seed " << seed;
        for (int32_t k = 0; k < plainCount; ++k) {
            const TextPiece &x = indexed[size_t(k)], &y = plain[size_t(k)];
            ASSERT_TRUE(x.left == y.left && x.right == y.right && x.top == y.top && x.bottom == y.bottom &&
                        x.ink == y.ink)
                << c.what << " seed " << seed << " piece " << k;
        }
        // The filter lowers only the count; the vector keeps its original size, so the difference
        // shows a removal.
        removedSome += plainCount < int32_t(plain.size());
    }
    // A table whose sets never lose a piece would compare nothing.
    EXPECT_GT(removedSome, 0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DotLeaderIndex,
    testing::Values(LeaderSetCase{"scatter", Layout::Scatter, 300, 150}, LeaderSetCase{"scatter 72", Layout::Scatter, 72, 120},
                    LeaderSetCase{"rows", Layout::Rows, 300, 200}, LeaderSetCase{"rows 600", Layout::Rows, 600, 200},
                    LeaderSetCase{"grid ties", Layout::Grid, 300, 120}, LeaderSetCase{"grid ties 150", Layout::Grid, 150, 80},
                    LeaderSetCase{"row at the limit", Layout::LongRow, 300, 513},
                    LeaderSetCase{"row past the limit", Layout::LongRow, 300, 600},
                    LeaderSetCase{"mixed", Layout::Mixed, 300, 200}),
    [](const testing::TestParamInfo<LeaderSetCase>& info) {
        // GoogleTest accepts only letters, digits and underscores here, so "scatter 72" becomes
        // "scatter_72". Case names must stay distinct after this change.
        std::string name;
        for (const char* s = info.param.what; *s; ++s)
            name += std::isalnum(static_cast<unsigned char>(*s)) ? *s : '_';
        return name;
    });

}  // namespace
