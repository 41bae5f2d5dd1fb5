/*
 * Checks the steps from a grey page to a one-bit page on small pages made in memory: contrast
 * stretch, white level, threshold grid, smoothing and binarisation. GreyBuffer owns the grey
 * pixels and lends them to the functions through its image, and the stretch is read back from the
 * same buffer. The one-bit page that BinariseGreyPage() fills in is a separate block, which each
 * test releases with std::free after counting its ink.
 */
#include "reading/GreyPagePreparation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// The image points into the vector's storage, so the buffer must outlive its use, and a copy's
// image would still point at the first buffer's pixels.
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
    // The lowest bit of a byte is its leftmost pixel: x = 10 is bit 2 of byte 1.
    for (int32_t y = 0; y < bits.height; ++y)
        for (int32_t x = 0; x < bits.width; ++x)
            n += (bits.pixels[int64_t(bits.rowBytes) * y + x / 8] >> (x % 8)) & 1;
    return n;
}

TEST(GreyPagePreparation, ContrastStretch)
{
    GreyBuffer full(64, 64, 255);
    // With 0 and 255 both on the page the range is already full, so 100 must come back unchanged.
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
    // Rows are padded to whole 32-bit words: 300 pixels need ten words, which is 40 bytes.
    EXPECT_EQ(bits.rowBytes, 40);
    std::free(bits.pixels);
}

TEST(GreyPagePreparation, WhiteLevelCountsATenthOfAPercent)
{
    // Ten whites are a tenth of a percent of 10000, a quarter of this page's 40000 pixels. Ten
    // must make 255 the white level and nine must leave it at 200.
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
    // The only filled cell. Its value must reach (1, 7), three cells away both ways, while (0, 4)
    // in the outermost column stays 0.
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
    // 128 + 190 / 2 = 223, found in the last cell too because the whole grid takes one value. The
    // ten grey rows of 100 pixels lie below it, hence 1000 ink pixels.
    EXPECT_EQ(grid.at(3, 3), 223);
    EXPECT_EQ(Ink(bits), 1000);
    std::free(bits.pixels);
}

TEST(GreyPagePreparation, TinyPagesDivideByNoZero)
{
    for (auto [w, h] : {std::pair{1, 1}, std::pair{1, 20000}, std::pair{20000, 1}, std::pair{3, 5}}) {
        GreyBuffer page(w, h, 128);
        ThresholdGrid grid;
        const int32_t flags = NormaliseGreyPage(page.image, grid);
        // With this flag the image no longer points into the vector but at an allocated block,
        // which is the caller's to free. The vector still releases its own storage.
        if (flags & GreyPageTurned)
            std::free(page.image.pixels);
        GreyPageImage bits;
        // A fresh page, because the first one's pixels have been changed and may just have been
        // freed.
        GreyBuffer again(w, h, 128);
        ASSERT_TRUE(BinariseGreyPage(again.image, bits, grid, false));
        EXPECT_GE(grid.columns, 1);
        EXPECT_GE(grid.rows, 1);
        std::free(bits.pixels);
    }
}

} // namespace
