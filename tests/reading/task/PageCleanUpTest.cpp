#include "reading/task/PageCleanUp.h"

#include "TestPages.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class PageCleanUp : public ::testing::Test {
protected:
    void TearDown() override { ResetPageImages(); }
};

// A block of ink with a pinhole, a 2 by 2 and a 3 by 3 hole; a lone pixel and a 2 by 2 speck apart.
std::vector<std::string> FlawedPage()
{
    std::vector<std::string> rows(24, std::string(48, '.'));
    for (int y = 2; y <= 12; ++y)
        for (int x = 8; x <= 23; ++x)
            rows[size_t(y)][size_t(x)] = '#';
    rows[8][12] = '.';
    for (int y = 4; y <= 5; ++y)
        for (int x = 16; x <= 17; ++x)
            rows[size_t(y)][size_t(x)] = '.';
    for (int y = 4; y <= 6; ++y)
        for (int x = 19; x <= 21; ++x)
            rows[size_t(y)][size_t(x)] = '.';
    rows[18][30] = '#';
    for (int y = 18; y <= 19; ++y)
        for (int x = 36; x <= 37; ++x)
            rows[size_t(y)][size_t(x)] = '#';
    return rows;
}

TEST_F(PageCleanUp, WhatEachResolutionTreats)
{
    struct Case {
        int32_t dpi;
        bool handwritten, pinhole, smallHole, largerHole, lonePixel, speck;
    } cases[] = {
        {96, false, false, false, false, false, false},
        {150, false, true, false, false, true, false},
        {200, false, true, true, false, true, false},
        {300, false, true, true, true, true, true},
        {300, true, false, false, false, true, true},
    };
    for (const Case& c : cases) {
        SpriteArea* area = BitPage(FlawedPage());
        const PagePixels p = PixelsOf(area);
        CleanUpPixels(p, c.dpi, c.handwritten, false);
        EXPECT_EQ(p.bit(12, 8), c.pinhole) << c.dpi;
        EXPECT_EQ(p.bit(16, 4) && p.bit(17, 5), c.smallHole) << c.dpi;
        EXPECT_EQ(p.bit(19, 4) && p.bit(21, 6), c.largerHole) << c.dpi;
        EXPECT_EQ(!p.bit(30, 18), c.lonePixel) << c.dpi;
        EXPECT_EQ(!p.bit(36, 18) && !p.bit(37, 19), c.speck) << c.dpi;
        EXPECT_TRUE(p.bit(8, 2) && p.bit(23, 12)) << c.dpi;   // the block itself stays
        Block_Free(area);
    }
}

TEST_F(PageCleanUp, CropsOfThreeAndTwoPixels)
{
    SetWorkingImage(BitPage({"#.#.#.", ".#.#.#", "#.#.#.", ".#.#.#", "#.#.#."}));
    GreyImage = BlankPage(6, 5, 8, 7);
    EXPECT_FALSE(CropPageImage({0, 1, 4, 3}));   // 2 wide
    EXPECT_EQ(PixelsOf(CurrentPageImage.load()).width, 6);
    ASSERT_TRUE(CropPageImage({-2, 1, 9, 4}));   // clamped to the page: rows 0..4, columns 1..4
    EXPECT_EQ(Picture(CurrentPageImage.load()), (std::vector<std::string>{".#.", "#.#", ".#.", "#.#"}));
    EXPECT_EQ(OutputPageData.imageWidth, 3);
    const PagePixels grey = PixelsOf(GreyImage);
    EXPECT_EQ(grey.width, 4);
    EXPECT_EQ(grey.row(0)[2], 7);
    EXPECT_EQ(grey.row(0)[3], 255);
}

TEST_F(PageCleanUp, BoundsOfOneLineAndOfABlankPage)
{
    OutputPageData.resolution = 20;   // half an inch is 10 pixels
    std::vector<std::string> rows(64, std::string(160, '.'));
    rows[32] = std::string(160, '#');
    SetWorkingImage(BitPage(rows));
    PageBoundsRect r;
    ASSERT_TRUE(FindPageBounds(&r));
    EXPECT_EQ(r.top, 22);
    EXPECT_EQ(r.bottom, 42);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 159);
    SetWorkingImage(BlankPage(160, 64));
    EXPECT_FALSE(FindPageBounds(&r));
    EXPECT_FALSE(AutoCropPageImage());
    SetWorkingImage(BlankPage(7, 64));
    EXPECT_FALSE(FindPageBounds(&r));
}

TEST_F(PageCleanUp, ClearedEdgesHoldNoInk)
{
    SpriteArea* area = BitPage(std::vector<std::string>(10, std::string(20, '#')));
    PagePixels p = PixelsOf(area);
    std::memset(p.data, 0xFF, size_t(p.rowBytes * p.height));   // padding inked too
    ClearPageImageEdges(area);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < p.rowBytes * 8; ++x)
            EXPECT_EQ(p.bit(x, y), y >= 2 && y < 8 && x >= 2 && x < 18) << x << "," << y;
    Block_Free(area);
    SpriteArea* tiny = BitPage({"#"});
    ClearPageImageEdges(tiny);
    EXPECT_EQ(InkCount(tiny), 0);
    Block_Free(tiny);
}

} // namespace
