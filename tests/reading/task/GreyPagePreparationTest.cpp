#include "reading/task/GreyPagePreparation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

struct GreyBuffer {
    std::vector<uint8_t> pixels;
    GreyPageImage image;
    GreyBuffer(int32_t w, int32_t h, uint8_t fill) : pixels(size_t(w) * size_t(h), fill)
    {
        image = GreyPageImage{w, h, w, 300, pixels.data(), w * h};
    }
    uint8_t& at(int32_t x, int32_t y) { return pixels[size_t(y) * size_t(image.width) + size_t(x)]; }
};

// Takes the plain roads (or the processor's 32-byte ones) while it lives.
struct Roads {
    explicit Roads(bool wide) { AllowWideGreyRoads(wide); }
    ~Roads() { AllowWideGreyRoads(true); }
};

int64_t Ink(const GreyPageImage& bits)
{
    int64_t n = 0;
    for (int32_t y = 0; y < bits.height; ++y)
        for (int32_t x = 0; x < bits.width; ++x)
            n += (bits.pixels[int64_t(bits.rowBytes) * y + x / 8] >> (x % 8)) & 1;
    return n;
}

TEST(GreyPagePreparation, ContrastStretch)
{
    GreyBuffer full(64, 64, 255);
    full.at(0, 0) = 0;
    full.at(2, 0) = 100;
    ThresholdGrid grid;
    NormaliseGreyPage(full.image, grid);
    EXPECT_EQ(full.at(2, 0), 100);

    GreyBuffer narrow(64, 64, 200);
    narrow.at(0, 0) = 40;
    narrow.at(2, 0) = 120;
    NormaliseGreyPage(narrow.image, grid);
    EXPECT_EQ(narrow.at(0, 0), 0);
    EXPECT_EQ(narrow.at(2, 0), 128);   // 255 / 160 * 80 + 0.5
    EXPECT_EQ(narrow.at(4, 4), 255);
}

TEST(GreyPagePreparation, WhitePageHasEmptyCellsAndNoInk)
{
    GreyBuffer white(300, 400, 255);
    ThresholdGrid grid;
    BuildThresholdGrid(white.image, grid, 1);
    for (int32_t c = 0; c < grid.columns; ++c)
        for (int32_t r = 0; r < grid.rows; ++r)
            ASSERT_EQ(grid.at(c, r), 0);
    GreyPageImage bits;
    ASSERT_TRUE(BinariseGreyPage(white.image, bits, grid, false));
    EXPECT_EQ(Ink(bits), 0);
    EXPECT_EQ(bits.rowBytes, 40);
    std::free(bits.pixels);
}

TEST(GreyPagePreparation, WhiteLevelCountsATenthOfAPercent)
{
    for (int whites : {10, 9}) {
        GreyBuffer page(200, 200, 200);
        for (int i = 0; i < whites; ++i)
            page.at(2 * i, 0) = 255;
        EXPECT_EQ(FindWhiteLevel(page.image), whites == 10 ? 255 : 200) << whites;
    }
}

TEST(GreyPagePreparation, SmoothingFillsFromOneNeighbour)
{
    ThresholdGrid grid;
    grid.columns = grid.rows = 10;
    grid.at(4, 4) = 77;
    SmoothThresholdGrid(grid);
    EXPECT_EQ(grid.at(4, 4), 77);
    EXPECT_EQ(grid.at(1, 7), 77);
    EXPECT_EQ(grid.at(0, 4), 0);
}

// Each cell of seeded grids is the mean of the middle third of its block's sorted non-empty values:
// blocks of empty cells, of 255s (which lie beside the places after the values), of one value many
// times, and full blocks of 49 cells, on grids from one cell to the largest.
TEST(GreyPagePreparation, SmoothingIsTheMeanOfTheBlocksMiddleThird)
{
    struct Case {
        int32_t columns, rows;
        uint32_t emptyShare, fullShare;   // in 8ths: cells 0, cells 255
        int32_t lo, hi;   // the other cells' values
    } cases[] = {{1, 1, 0, 0, 1, 254}, {7, 7, 0, 0, 1, 254}, {128, 128, 4, 1, 1, 254}, {90, 104, 2, 0, 100, 110},
                 {5, 128, 0, 4, 1, 254}, {128, 3, 6, 1, 200, 200}, {40, 40, 0, 8, 1, 1}, {33, 61, 1, 1, 250, 254}};
    std::mt19937 random(7);
    for (const Case& t : cases) {
        ThresholdGrid grid;
        grid.columns = t.columns;
        grid.rows = t.rows;
        for (int32_t c = 0; c < t.columns; ++c)
            for (int32_t r = 0; r < t.rows; ++r) {
                const uint32_t kind = random() % 8;
                grid.at(c, r) = kind < t.emptyShare                ? 0
                                : kind < t.emptyShare + t.fullShare ? 255
                                                                    : uint8_t(t.lo + int32_t(random() % uint32_t(t.hi - t.lo + 1)));
            }
        const ThresholdGrid copy = grid;
        SmoothThresholdGrid(grid);
        int32_t differ = 0;
        for (int32_t c = 0; c < t.columns; ++c)
            for (int32_t r = 0; r < t.rows; ++r) {
                std::vector<int32_t> values;
                for (int32_t i = std::max(c - 3, 0); i <= std::min(c + 3, t.columns - 1); ++i)
                    for (int32_t j = std::max(r - 3, 0); j <= std::min(r + 3, t.rows - 1); ++j)
                        if (const int32_t v = copy.cells[i * ThresholdGridSide + j])
                            values.push_back(v);
                std::sort(values.begin(), values.end());
                const int32_t k = int32_t(values.size());
                int32_t expected = copy.cells[c * ThresholdGridSide + r];
                if (k > 0) {
                    const int32_t from = int32_t(k * 0.33333 + 0.5), to = std::min(int32_t(k * 0.66667 + 0.5), k - 1);
                    double sum = 0;
                    for (int32_t i = from; i <= to; ++i)
                        sum += values[size_t(i)];
                    expected = int32_t(sum / (to - from + 1) + 0.5);
                }
                differ += grid.cells[c * ThresholdGridSide + r] != expected;
            }
        EXPECT_EQ(differ, 0) << t.columns << " x " << t.rows;
    }
}

TEST(GreyPagePreparation, MostlyWhiteRenderedPdfPageTakesOneThreshold)
{
    GreyBuffer page(100, 100, 255);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 100; ++x)
            page.at(x, y) = 190;   // light grey: ink under the single threshold of 128 + 190 / 2
    ThresholdGrid grid;
    grid.columns = grid.rows = 4;
    GreyPageImage bits;
    ASSERT_TRUE(BinariseGreyPage(page.image, bits, grid, true));
    EXPECT_EQ(grid.at(3, 3), 223);
    EXPECT_EQ(Ink(bits), 1000);
    std::free(bits.pixels);
}

// Lines 24 apart, across (rows) or down the page (columns), soft-edged as a scanner sees them: a
// core of the line value between two pixels of each grey step towards the paper, whose values
// are given with a little noise.
GreyBuffer LinesOnPaper(int32_t w, int32_t h, bool down, uint8_t line, uint8_t paper)
{
    GreyBuffer page(w, h, paper);
    uint32_t seed = 1;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int32_t at = down ? x : y, m = (at - 40) % 24;
            uint8_t& v = page.at(x, y);
            v = uint8_t(paper + int32_t(seed >> 16) % 20 * (paper > 128 ? -1 : 1));
            const int32_t fromCore = std::abs(m - 2), step = (int32_t(paper) - line) / 3;
            if (at >= 40 && fromCore < 3)
                v = uint8_t(line + fromCore * step);
        }
    return page;
}

TEST(GreyPagePreparation, NegativePagesAreInvertedAndLandscapePagesOfSideStavesTurned)
{
    struct Case {
        const char* what;
        int32_t w, h;
        bool down;
        uint8_t line, paper;
        int32_t flags, width, height;
    } cases[] = {
        {"upright", 403, 300, false, 0, 255, 0, 403, 300},
        {"staves down a landscape page", 403, 302, true, 0, 255, GreyPageTurned, 304, 403},
        {"negative", 300, 300, false, 255, 20, GreyPageInverted, 300, 300},
    };
    for (const bool wide : {true, false})
    for (const Case& c : cases) {
        const Roads roads(wide);
        GreyBuffer page = LinesOnPaper(c.w, c.h, c.down, c.line, c.paper);
        const uint8_t corner = page.at(c.w - 1, 0);
        ThresholdGrid grid;
        const int32_t flags = NormaliseGreyPage(page.image, grid);
        EXPECT_EQ(flags, c.flags) << c.what;
        EXPECT_EQ(page.image.width, c.width) << c.what;
        EXPECT_EQ(page.image.height, c.height) << c.what;
        if (flags & GreyPageTurned) {   // clockwise: the old top-right corner is the new bottom-right
            EXPECT_EQ(page.image.pixels[int64_t(c.h - 1) + int64_t(page.image.rowBytes) * (c.w - 1)], corner);
            EXPECT_EQ(page.image.pixels[page.image.rowBytes - 1], 255);   // added columns are paper
            std::free(page.image.pixels);
        }
        if (flags & GreyPageInverted) {   // the lines come out dark on light paper
            EXPECT_LT(page.at(c.w / 2, 162), 128) << c.what;
            EXPECT_GT(page.at(c.w / 2, 150), 128) << c.what;
        }
    }
}

TEST(GreyPagePreparation, TheBinarisingGridTakesTheQuickGridsMeasuresOnlyOfTheSamePage)
{
    // Each page prepared twice: once with the quick grid's measures kept for the binarising grid,
    // once without; the grids and the 1-bit pages are the same. The turned page's measures are
    // dropped, and measures of another page are never taken.
    struct Case {
        const char* what;
        int32_t w, h;
        bool down;
        uint8_t line, paper;
    } cases[] = {
        {"upright", 403, 300, false, 0, 255},
        {"turned", 403, 302, true, 0, 255},
        {"negative", 300, 300, false, 255, 20},
        {"grey lines on grey paper", 350, 410, false, 90, 170},
    };
    for (const Case& c : cases) {
        GreyBuffer shared = LinesOnPaper(c.w, c.h, c.down, c.line, c.paper);
        GreyBuffer alone = LinesOnPaper(c.w, c.h, c.down, c.line, c.paper);
        ThresholdGrid sharedGrid, aloneGrid;
        auto measures = std::make_unique<ThresholdCellMeasures>();
        const int32_t flags = NormaliseGreyPage(shared.image, sharedGrid, measures.get());
        EXPECT_EQ(NormaliseGreyPage(alone.image, aloneGrid), flags) << c.what;
        EXPECT_EQ(measures->valid, !(flags & GreyPageTurned)) << c.what;
        GreyPageImage sharedBits, aloneBits;
        ASSERT_TRUE(BinariseGreyPage(shared.image, sharedBits, sharedGrid, false, measures.get())) << c.what;
        ASSERT_TRUE(BinariseGreyPage(alone.image, aloneBits, aloneGrid, false)) << c.what;
        EXPECT_EQ(0, std::memcmp(sharedGrid.cells, aloneGrid.cells, sizeof sharedGrid.cells)) << c.what;
        ASSERT_EQ(sharedBits.pixelCount, aloneBits.pixelCount) << c.what;
        EXPECT_EQ(0, std::memcmp(sharedBits.pixels, aloneBits.pixels, size_t(sharedBits.pixelCount))) << c.what;
        // The same measures offered for another page of the same size are not its own.
        GreyBuffer other(c.w, c.h, 255);
        ThresholdGrid otherGrid, freshGrid;
        BuildThresholdGrid(other.image, otherGrid, 1, measures.get());
        BuildThresholdGrid(other.image, freshGrid, 1);
        EXPECT_EQ(0, std::memcmp(otherGrid.cells, freshGrid.cells, sizeof otherGrid.cells)) << c.what;
        std::free(sharedBits.pixels);
        std::free(aloneBits.pixels);
        if (flags & GreyPageTurned) {
            std::free(shared.image.pixels);
            std::free(alone.image.pixels);
        }
    }
}

// The threshold grid as its rules give it, a sample and a pair at a time: what the prepared page's
// own measuring, done many samples at once, must equal.
ThresholdGrid ReferenceGrid(const GreyPageImage& g, int32_t mode)
{
    const int32_t w = g.width, h = g.height;
    auto p = [&](int32_t x, int32_t y) { return int32_t(g.pixels[int64_t(g.rowBytes) * y + x]); };
    ThresholdGrid grid;
    int64_t whites[256] = {};
    for (int32_t y = 0; y < h; y += 2)
        for (int32_t x = 0; x < w; x += 2)
            ++whites[p(x, y)];
    int32_t white = 0;
    for (int64_t level = 255, running = 0; level > 0 && !white; --level)
        if ((running += whites[level]) >= int64_t(h / 2) * (w / 2) / 1000)
            white = int32_t(level);
    const int32_t m0 = std::clamp(white / 2 - 63, 16, 32);
    grid.columns = h < w ? 128 : int32_t(double(w) * 128 / h + 0.5);
    grid.rows = h < w ? int32_t(double(h) * 128 / w + 0.5) : 128;
    grid.columns = std::clamp(grid.columns, 1, std::min(w, 128));
    grid.rows = std::clamp(grid.rows, 1, std::min(h, 128));
    while (grid.columns > 32 && w / grid.columns < 16)
        grid.columns -= 8;
    while (grid.rows > 32 && h / grid.rows < 32)
        grid.rows -= 8;
    const size_t capacity = size_t(w / grid.columns) * size_t(h / grid.rows);
    for (int32_t c = 0; c < grid.columns; ++c)
        for (int32_t r = 0; r < grid.rows; ++r) {
            const int32_t x0 = int32_t(int64_t(w) * c / grid.columns), x1 = int32_t(int64_t(w) * (c + 1) / grid.columns);
            const int32_t y0 = int32_t(int64_t(h) * r / grid.rows), y1 = int32_t(int64_t(h) * (r + 1) / grid.rows);
            std::vector<std::pair<int32_t, int32_t>> pairs;
            auto v = [&](int32_t x, int32_t y) { return (p(x, y) + p(x, y + 1)) / 2; };
            auto u = [&](int32_t x, int32_t y) { return (p(x, y) + p(x + 1, y)) / 2; };
            for (int32_t cx = 0; cx <= 2; cx += 2)
                for (int32_t ry = 0; ry <= 2; ry += 2)
                    for (int32_t y = y0 + ry; y < std::min(y1, h - 4); y += 4)
                        for (int32_t x = x0 + cx; x < std::min(x1, w - 4); x += 4)
                            if (x >= 3 && y >= 3)
                                for (auto pair : {std::pair{v(x, y), v(x - 3, y)}, std::pair{v(x, y), v(x + 3, y)},
                                                  std::pair{u(x, y), u(x, y - 3)}, std::pair{u(x, y), u(x, y + 3)}})
                                    if (pairs.size() < capacity)
                                        pairs.push_back(pair);
            int32_t d = 255;
            for (auto [a, b] : pairs)
                d = std::min({d, a, b});
            int32_t dark = 0;
            int64_t edges = 0;
            for (int32_t divisor : {6, 8}) {
                if (divisor == 8 && edges >= int64_t(pairs.size() / 4))
                    break;
                dark = 0;
                for (auto [a, b] : pairs) {
                    const int32_t lo = std::min(a, b), hi = std::max(a, b);
                    if (lo > d && hi - lo >= std::max(m0, hi / divisor)) {
                        ++edges;
                        dark = std::max(dark, lo);
                    }
                }
            }
            if (double(edges) < std::max(4.0, double(pairs.size()) / 60 + 0.5))
                continue;
            int32_t cap = dark;
            if (mode == 1 && h / grid.rows <= 1023 && w / grid.columns <= 1023) {
                int32_t j = 0, k = 0;
                auto scan = [&](const std::vector<int32_t>& profile) {
                    for (size_t i = 8; i + 8 < profile.size(); ++i) {
                        const int32_t q = profile[i], a = profile[i - 8], b = profile[i + 8];
                        const int32_t margin = std::max(std::max(q, std::min(a, b)) / 8, 24);
                        if (q <= 255 - 24 && q >= profile[i - 1] && q >= profile[i + 1] && q + margin < a && q + margin < b) {
                            j = std::max(j, q);
                            ++k;
                        }
                    }
                };
                auto at = [&](int32_t x, int32_t y) { return x < 0 || y < 0 || x >= w || y >= h ? 255 : p(x, y); };
                for (int32_t x = x0; x + 1 < x1; x += 2) {
                    std::vector<int32_t> profile;
                    for (int32_t y = y0 - 8; y < y1 + 8; ++y)
                        profile.push_back((at(x, y) + at(x + 1, y)) / 2);
                    scan(profile);
                }
                for (int32_t y = y0; y + 1 < y1; y += 2) {
                    std::vector<int32_t> profile;
                    for (int32_t x = x0 - 8; x < x1 + 8; ++x)
                        profile.push_back((at(x, y) + at(x, y + 1)) / 2);
                    scan(profile);
                }
                if (j > dark && k > 3)
                    cap = j;
            }
            int64_t histogram[256] = {}, samples = 0, running = 0;
            for (int32_t y = y0; y < y1; y += 2)
                for (int32_t x = x0; x < x1; x += 2, ++samples)
                    ++histogram[p(x, y)];
            int32_t value = cap;
            for (int32_t q = 0; q <= cap && samples > 0; ++q)
                if (double(running += histogram[q]) / double(samples) > 0.4) {
                    value = q <= 1 ? 0 : q - 1;
                    break;
                }
            grid.at(c, r) = uint8_t(value);
        }
    const ThresholdGrid copy = grid;
    for (int32_t c = 0; c < grid.columns; ++c)
        for (int32_t r = 0; r < grid.rows; ++r) {
            std::vector<int32_t> values;
            for (int32_t i = std::max(c - 3, 0); i <= std::min(c + 3, grid.columns - 1); ++i)
                for (int32_t j = std::max(r - 3, 0); j <= std::min(r + 3, grid.rows - 1); ++j)
                    if (copy.cells[i * ThresholdGridSide + j])
                        values.push_back(copy.cells[i * ThresholdGridSide + j]);
            if (values.empty())
                continue;
            std::sort(values.begin(), values.end());
            const int32_t k = int32_t(values.size());
            const int32_t from = int32_t(k * 0.33333 + 0.5), to = std::min(int32_t(k * 0.66667 + 0.5), k - 1);
            double sum = 0;
            for (int32_t i = from; i <= to; ++i)
                sum += values[size_t(i)];
            grid.at(c, r) = uint8_t(sum / (to - from + 1) + 0.5);
        }
    return grid;
}

// A seeded page of uneven paper, grey lines both ways, blots and noise, rows padded past the width.
std::vector<uint8_t> NoisyPage(int32_t w, int32_t h, int32_t rowBytes, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> pixels(size_t(rowBytes) * size_t(h), 7);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            pixels[size_t(rowBytes) * y + x] = uint8_t(std::clamp(170 + 60 * x / w - 30 * y / h + int32_t(random() % 21) - 10, 0, 255));
    for (int32_t line = 0; line < 40; ++line) {
        const bool along = random() % 4 != 0;
        const int32_t at = int32_t(random() % uint32_t(along ? h : w)), from = int32_t(random() % uint32_t(along ? w : h));
        const int32_t ink = int32_t(random() % 120), thick = 1 + int32_t(random() % 3);
        for (int32_t i = from; i < std::min(from + (along ? w : h) / 2, along ? w : h); ++i)
            for (int32_t t = 0; t < thick; ++t) {
                const int32_t x = along ? i : at + t, y = along ? at + t : i;
                if (x < w && y < h)
                    pixels[size_t(rowBytes) * y + x] = uint8_t(ink);
            }
    }
    for (int32_t blot = 0; blot < w * h / 500; ++blot) {
        const int32_t x = int32_t(random() % uint32_t(w)), y = int32_t(random() % uint32_t(h));
        for (int32_t j = 0; j < 5 && y + j < h; ++j)
            for (int32_t i = 0; i < 5 && x + i < w; ++i)
                pixels[size_t(rowBytes) * (y + j) + x + i] = uint8_t(random() % 90);
    }
    return pixels;
}

TEST(GreyPagePreparation, GridsAreTheRulesGridsOnSeededPages)
{
    // Widths that leave odd columns and part-filled lanes, cells cut short by their capacity,
    // pages near the smallest the grid allows and a wide one; rows padded or not; cells of about
    // 100 pixels a side, whose edge counts are summed more than once; cells whose capacity cuts a
    // row short one, two and three pairs into a point; cells 175 rows high, whose rows of cells
    // test more than 255 profile lines for dips.
    struct Case {
        int32_t w, h, rowBytes;
    } cases[] = {{401, 297, 404}, {333, 517, 333}, {1201, 803, 1212}, {95, 61, 95}, {2000, 70, 2003}, {37, 1500, 40},
                 {12001, 230, 12004}, {1415, 1850, 1417}, {1415, 1999, 1415}, {20000, 700, 20003}};
    unsigned seed = 1;
    for (const Case& c : cases) {
        std::vector<uint8_t> pixels = NoisyPage(c.w, c.h, c.rowBytes, seed++);
        const GreyPageImage page{c.w, c.h, c.rowBytes, 300, pixels.data(), c.w * c.h};
        for (int32_t mode : {0, 1}) {
            const ThresholdGrid expected = ReferenceGrid(page, mode);
            for (const bool wide : {true, false}) {
                const Roads roads(wide);
                ThresholdGrid grid;
                BuildThresholdGrid(page, grid, mode);
                ASSERT_EQ(grid.columns, expected.columns);
                ASSERT_EQ(grid.rows, expected.rows);
                int32_t differ = 0;
                for (int32_t i = 0; i < ThresholdGridSide * ThresholdGridSide; ++i)
                    differ += grid.cells[i] != expected.cells[i];
                EXPECT_EQ(differ, 0) << c.w << " x " << c.h << " mode " << mode << (wide ? " wide" : " plain");
            }
        }
    }
}

// Paper with thin dark lines just beside rows and columns of cells, up to four pixels beyond their
// edges either way: a cell's pairs read three pixels beyond its points, so a line that near may
// make the cell beside it hold ink where one further leaves it paper. Every cell is the rules'
// cell, on both roads, in both grids.
TEST(GreyPagePreparation, InkJustBesideACellIsTheRulesInk)
{
    struct Case {
        int32_t w, h;
        bool across;   // lines along the rows (beside rows of cells) or down the columns
        int32_t offset;   // from the first row (column) of every second row (column) of cells
    } cases[] = {{401, 297, true, -4},  {401, 297, true, -3},  {401, 297, true, -1},  {401, 297, true, 2},
                 {401, 297, true, 3},   {333, 517, false, -4}, {333, 517, false, -3}, {333, 517, false, -1},
                 {333, 517, false, 2},  {333, 517, false, 3}};
    for (const Case& c : cases) {
        std::vector<uint8_t> pixels(size_t(c.w) * size_t(c.h), 225);
        const GreyPageImage page{c.w, c.h, c.w, 300, pixels.data(), c.w * c.h};
        const ThresholdGrid blank = ReferenceGrid(page, 0);
        const int32_t cells = c.across ? blank.rows : blank.columns, side = c.across ? c.h : c.w;
        // Each line lies offset pixels from the first row (column) of every second row (column) of
        // cells: before it, in the margin of that one (within three) and inside the one before;
        // from it on, inside that one and in the margin of the one before (within two).
        for (int32_t i = 2; i < cells; i += 2) {
            const int32_t edge = int32_t(int64_t(side) * i / cells) + c.offset;
            if (edge < 0 || edge >= side)
                continue;
            for (int32_t t = 0; t < (c.across ? c.w : c.h); ++t)
                pixels[c.across ? size_t(c.w) * size_t(edge) + size_t(t) : size_t(c.w) * size_t(t) + size_t(edge)] =
                    uint8_t(30 + t * 37 % 120);   // of many darks: the darkest pairs' edges do not count
        }
        for (int32_t mode : {0, 1}) {
            const ThresholdGrid expected = ReferenceGrid(page, mode);
            int32_t inked = 0;
            for (int32_t i = 0; i < ThresholdGridSide * ThresholdGridSide; ++i)
                inked += expected.cells[i] != 0;
            EXPECT_GT(inked, 0) << c.w << " x " << c.h << " offset " << c.offset;
            for (const bool wide : {true, false}) {
                const Roads roads(wide);
                ThresholdGrid grid;
                BuildThresholdGrid(page, grid, mode);
                int32_t differ = 0;
                for (int32_t i = 0; i < ThresholdGridSide * ThresholdGridSide; ++i)
                    differ += grid.cells[i] != expected.cells[i];
                EXPECT_EQ(differ, 0) << c.w << " x " << c.h << (c.across ? " across" : " down") << " offset "
                                     << c.offset << " mode " << mode << (wide ? " wide" : " plain");
            }
        }
    }
}

TEST(GreyPagePreparation, EveryLevelIsStretchedByTheFormula)
{
    // A light page whose sampled pixels hold the darkest and the lightest level; three odd rows
    // (never sampled) hold every level, so that each level's stretched value is seen, past the
    // last whole sixteen or thirty-two pixels of a row too.
    for (const bool wide : {true, false})
    for (const int32_t width : {261, 277}) {
        const Roads roads(wide);
        for (auto [lo, hi] : {std::pair{40, 200}, std::pair{1, 254}, std::pair{100, 101}, std::pair{0, 128},
                              std::pair{17, 250}, std::pair{3, 9}, std::pair{127, 255}, std::pair{60, 61}}) {
            GreyBuffer page(width, 120, uint8_t(hi));
            page.at(0, 0) = uint8_t(lo);
            for (int32_t y = 1; y <= 5; y += 2)
                for (int32_t x = 0; x < width; ++x)
                    page.at(x, y) = uint8_t((x + 5 * y) % 256);
            ThresholdGrid grid;
            ASSERT_EQ(NormaliseGreyPage(page.image, grid), 0) << lo << ".." << hi;
            int32_t wrong = 0;
            for (int32_t y = 1; y <= 5; y += 2)
                for (int32_t x = 0; x < width; ++x) {
                    const int32_t v = (x + 5 * y) % 256;
                    wrong += page.at(x, y) != std::clamp(int32_t(255.0 / (hi - lo) * (v - lo) + 0.5), 0, 255);
                }
            EXPECT_EQ(wrong, 0) << width << " wide, " << lo << ".." << hi << (wide ? ", 32-byte road" : ", plain road");
        }
    }
}

// Every bit of the 1-bit copy, on seeded pages whose widths are no whole number of sixteen pixels:
// ink where the grey lies below the threshold of the cell that holds the first pixel of its group
// of eight, and the row's padding paper; with the grid's own thresholds and with one threshold for
// the page.
TEST(GreyPagePreparation, EveryBitIsItsGroupsCellThresholdTest)
{
    for (const auto& [w, h] : {std::pair{603, 381}, std::pair{640, 296}, std::pair{237, 500}})
        for (const int32_t one : {0, 140}) {
            std::vector<uint8_t> pixels = NoisyPage(w, h, w + 5, unsigned(w));
            const GreyPageImage page{w, h, w + 5, 300, pixels.data(), w * h};
            ThresholdGrid grid;
            grid.columns = grid.rows = 4;   // the one threshold fills the cells the grid has
            GreyPageImage bits;
            ASSERT_TRUE(BinariseGreyPage(page, bits, grid, false, nullptr, one));
            int64_t wrong = 0, inked = 0;
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < bits.rowBytes * 8; ++x) {
                    const bool bit = (bits.pixels[int64_t(bits.rowBytes) * y + x / 8] >> (x % 8)) & 1;
                    const bool ink = x < w && pixels[size_t(w + 5) * y + x] < grid.cellOf(page, x - x % 8, y);
                    wrong += bit != ink;
                    inked += ink;
                }
            EXPECT_EQ(wrong, 0) << w << "x" << h << " one threshold " << one;
            EXPECT_GT(inked, int64_t(w) * h / 50) << w << "x" << h << " one threshold " << one;
            std::free(bits.pixels);
        }
}

// The long runs of ink counted line by line: each pair of rows, then each pair of columns.
void PlainLongRuns(const GreyPageImage& g, const ThresholdGrid& grid, int64_t& along, int64_t& down)
{
    const int32_t minRun = std::max(g.resolution / 4, 8);
    auto ink = [&](int32_t x, int32_t y) { return g.pixels[int64_t(g.rowBytes) * y + x] < grid.cellOf(g, x, y); };
    along = down = 0;
    for (int32_t y = 1; y < g.height; y += 2) {
        int64_t run = 0;
        for (int32_t x = 0; x <= g.width; ++x) {
            if (x < g.width && (ink(x, y - 1) || ink(x, y))) {
                ++run;
                continue;
            }
            along += run >= minRun ? run : 0;
            run = 0;
        }
    }
    for (int32_t x = 0; x + 1 < g.width; x += 2) {
        int64_t run = 0;
        for (int32_t y = 0; y <= g.height; ++y) {
            if (y < g.height && (ink(x, y) || ink(x + 1, y))) {
                ++run;
                continue;
            }
            down += run >= minRun ? run : 0;
            run = 0;
        }
    }
}

TEST(GreyPagePreparation, LongRunsAreTheRunsOfEachPairOfLines)
{
    // Seeded pages with long lines both ways; widths with an unpaired last column, a part-filled
    // last group of pairs and rows of whole 64 pixels; an odd height; rows padded or not; a grid of
    // one threshold and the page's own.
    struct Case {
        int32_t w, h, rowBytes;
    } cases[] = {{603, 381, 608}, {640, 296, 640}, {237, 501, 237}, {128, 900, 131}, {2000, 75, 2000}};
    unsigned seed = 40;
    for (const Case& c : cases) {
        std::vector<uint8_t> pixels = NoisyPage(c.w, c.h, c.rowBytes, seed++);
        const GreyPageImage page{c.w, c.h, c.rowBytes, 300, pixels.data(), c.w * c.h};
        ThresholdGrid own, one;
        BuildThresholdGrid(page, own, 0);
        one.columns = one.rows = 4;
        std::memset(one.cells, 150, sizeof one.cells);
        for (const ThresholdGrid* grid : {&own, &one}) {
            int64_t along = 0, down = 0;
            PlainLongRuns(page, *grid, along, down);
            EXPECT_GT(along + down, 0) << c.w << "x" << c.h;
            for (const bool wide : {true, false}) {
                const Roads roads(wide);
                int64_t measuredAlong = -1, measuredDown = -1;
                MeasureLongInkRuns(page, *grid, measuredAlong, measuredDown);
                EXPECT_EQ(measuredAlong, along) << c.w << "x" << c.h << (wide ? " wide" : " plain");
                EXPECT_EQ(measuredDown, down) << c.w << "x" << c.h << (wide ? " wide" : " plain");
            }
        }
    }
}

TEST(GreyPagePreparation, ATurnedPageIsEveryPixelTurnedClockwise)
{
    // Landscape pages of staves down the page, sides no whole number of 64 pixels (or one), rows
    // padded or not: every pixel of the turned page is the stretched page's pixel turned clockwise,
    // the columns added to whole words paper.
    struct Case {
        int32_t w, h, rowBytes;
    } cases[] = {{403, 302, 403}, {700, 513, 707}, {640, 385, 640}};
    for (const Case& c : cases) {
        GreyBuffer lines = LinesOnPaper(c.w, c.h, true, 0, 255);
        std::vector<uint8_t> pixels(size_t(c.rowBytes) * size_t(c.h), 9);
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x)
                pixels[size_t(c.rowBytes) * y + x] = uint8_t(lines.at(x, y) ^ (x * 7 + y * 3) % 5);
        pixels[0] = 0;   // the darkest and lightest levels sampled: no stretch
        pixels[2] = 255;
        const std::vector<uint8_t> before = pixels;
        GreyPageImage page{c.w, c.h, c.rowBytes, 300, pixels.data(), c.w * c.h};
        ThresholdGrid grid;
        const int32_t flags = NormaliseGreyPage(page, grid);
        ASSERT_EQ(flags, GreyPageTurned) << c.w << "x" << c.h;
        ASSERT_EQ(page.width, (c.h + 3) / 4 * 4);
        ASSERT_EQ(page.height, c.w);
        int64_t wrong = 0;
        for (int32_t y = 0; y < page.height; ++y)
            for (int32_t x = 0; x < page.width; ++x) {
                const uint8_t expected = x < c.h ? before[size_t(c.rowBytes) * size_t(c.h - 1 - x) + size_t(y)] : 255;
                wrong += page.pixels[int64_t(page.rowBytes) * y + x] != expected;
            }
        EXPECT_EQ(wrong, 0) << c.w << "x" << c.h;
        std::free(page.pixels);
    }
}

TEST(GreyPagePreparation, APageIsNegativeFromOneSampleOverHalfTheCentresSamplesDark)
{
    // Light pages whose centre (the middle half of the rows and columns) has exactly half its
    // samples (even columns of even rows) darker than mid-grey, then one more: only the second is
    // a negative. Dark pixels beside the samples count for nothing; centres that start on an odd
    // column and end inside a group of 32 pixels, and one of many groups.
    for (const auto& [w, h] : {std::pair{150, 200}, std::pair{1003, 120}})
        for (const bool oneMore : {false, true})
            for (const bool wide : {true, false}) {
                const Roads roads(wide);
                GreyBuffer page(w, h, 200);
                page.at(0, 0) = 0;   // the darkest and lightest levels sampled: no stretch
                page.at(2, 0) = 255;
                const int32_t from = w / 4, to = 3 * w / 4, firstEven = from + (from & 1);
                std::vector<std::pair<int32_t, int32_t>> samples;
                for (int32_t y = h / 4 + (h / 4) % 2; y < 3 * h / 4; y += 2) {
                    for (int32_t x = firstEven; x < to; x += 2)
                        samples.push_back({x, y});
                    for (int32_t x = firstEven + 1; x < to; x += 4)
                        page.at(x, y) = 40;
                }
                std::shuffle(samples.begin(), samples.end(), std::mt19937(unsigned(w)));
                const size_t dark = samples.size() / 2 + (oneMore ? 1 : 0);
                for (size_t i = 0; i < dark; ++i)
                    page.at(samples[i].first, samples[i].second) = 100;
                ThresholdGrid grid;
                const int32_t flags = NormaliseGreyPage(page.image, grid);
                EXPECT_EQ(flags & GreyPageInverted, oneMore ? GreyPageInverted : 0)
                    << w << "x" << h << ", " << dark << " of " << samples.size() << (wide ? " wide" : " plain");
                if (flags & GreyPageTurned)
                    std::free(page.image.pixels);
            }
}

TEST(GreyPagePreparation, AnUnpairedLastColumnMakesNoRunDownThePage)
{
    // Odd widths whose last column (no pair's) is ink from top to bottom, the column before it
    // paper or ink, the last column in a word of its own or sharing one; even widths for contrast.
    for (const int32_t w : {65, 127, 129, 603, 64, 130})
        for (const bool before : {false, true}) {
            GreyBuffer page(w, 301, 230);
            for (int32_t y = 0; y < 301; ++y) {
                page.at(w - 1, y) = 20;
                if (before)
                    page.at(w - 2, y) = 20;
            }
            ThresholdGrid grid;
            grid.columns = grid.rows = 4;
            std::memset(grid.cells, 150, sizeof grid.cells);
            int64_t along = 0, down = 0;
            PlainLongRuns(page.image, grid, along, down);
            EXPECT_EQ(down, (w % 2 == 0 || before) ? 301 : 0) << w;
            for (const bool wide : {true, false}) {
                const Roads roads(wide);
                int64_t measuredAlong = -1, measuredDown = -1;
                MeasureLongInkRuns(page.image, grid, measuredAlong, measuredDown);
                EXPECT_EQ(measuredAlong, along) << w << (wide ? " wide" : " plain");
                EXPECT_EQ(measuredDown, down) << w << (before ? " the column before it ink" : "")
                                              << (wide ? " wide" : " plain");
            }
        }
}

// Rows of runs of one value (lengths from one pixel up, a run now and then of the value before it)
// between stretches of noise, as paper under uneven light and a scanner's grain give them.
std::vector<uint8_t> RunsPage(int32_t w, int32_t h, int32_t rowBytes, unsigned seed, int32_t lo, int32_t hi)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> pixels(size_t(rowBytes) * size_t(h), 3);
    uint8_t value = uint8_t(lo);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w;) {
            const bool noise = random() % 5 == 0;
            const int32_t length = 1 + int32_t(random() % (noise ? 40 : random() % 3 == 0 ? 4 : 90));
            if (random() % 6 != 0)
                value = uint8_t(lo + int32_t(random() % uint32_t(hi - lo + 1)));
            for (int32_t i = 0; i < length && x < w; ++i, ++x)
                pixels[size_t(rowBytes) * y + x] =
                    noise ? uint8_t(lo + int32_t(random() % uint32_t(hi - lo + 1))) : value;
        }
    return pixels;
}

TEST(GreyPagePreparation, KeptSamplesAreTheHistogramOfTheNormalisedPage)
{
    // Widths around whole sixteen and thirty-two samples and with an odd last column, rows padded
    // or not; pages holding the darkest and the lightest level (not stretched) and pages stretched.
    int32_t compared = 0, pages = 0;
    unsigned seed = 70;
    for (const int32_t w : {1, 2, 3, 31, 32, 33, 34, 63, 64, 65, 66, 97, 261, 640, 1001})
        for (const int32_t pad : {0, 5})
            for (const auto& [lo, hi] : {std::pair{0, 255}, std::pair{35, 230}}) {
                const int32_t h = 47, rowBytes = w + pad;
                std::vector<uint8_t> pixels = RunsPage(w, h, rowBytes, seed++, lo, hi);
                GreyPageImage page{w, h, rowBytes, 300, pixels.data(), w * h};
                ThresholdGrid grid;
                auto measures = std::make_unique<ThresholdCellMeasures>();
                const int32_t flags = NormaliseGreyPage(page, grid, measures.get());
                ++pages;
                if (flags & GreyPageTurned) {
                    std::free(page.pixels);
                    continue;
                }
                ASSERT_TRUE(measures->samplesKept) << w << " wide";
                int64_t expected[256] = {};
                for (int32_t y = 0; y < h; y += 2)
                    for (int32_t x = 0; x < w; x += 2)
                        ++expected[pixels[size_t(rowBytes) * y + x]];
                int32_t differ = 0;
                for (int32_t v = 0; v < 256; ++v)
                    differ += measures->samples[v] != expected[v];
                EXPECT_EQ(differ, 0) << w << " wide, rows " << rowBytes << " apart, levels " << lo << ".." << hi;
                ++compared;
            }
    EXPECT_GE(compared, pages * 3 / 4);
}

TEST(GreyPagePreparation, TinyPagesDivideByNoZero)
{
    for (auto [w, h] : {std::pair{1, 1}, std::pair{1, 20000}, std::pair{20000, 1}, std::pair{3, 5}}) {
        GreyBuffer page(w, h, 128);
        ThresholdGrid grid;
        const int32_t flags = NormaliseGreyPage(page.image, grid);
        if (flags & GreyPageTurned)
            std::free(page.image.pixels);
        GreyPageImage bits;
        GreyBuffer again(w, h, 128);
        ASSERT_TRUE(BinariseGreyPage(again.image, bits, grid, false));
        EXPECT_GE(grid.columns, 1);
        EXPECT_GE(grid.rows, 1);
        std::free(bits.pixels);
    }
}

} // namespace
