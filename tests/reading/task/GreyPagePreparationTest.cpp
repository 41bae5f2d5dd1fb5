#include "reading/task/GreyPagePreparation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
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
    for (const Case& c : cases) {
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
