#include "EngineFixture.h"

#include "engine/LabelBitmap.h"

#include <cstring>
#include <memory>
#include <vector>

using LabelBitmap = HandwritingEngineTest;

TEST_F(LabelBitmap, ResolutionOutsideItsRangeIsThreeHundred)
{
    const struct
    {
        int32_t given, kept;
    } cases[] = {{99, 300}, {1001, 300}, {100, 100}, {1000, 1000}};
    for (const auto& c : cases) EXPECT_EQ(TBitmap(8, 8, 32, 0, c.given).GetResolution(), c.kept) << c.given;
}

TEST_F(LabelBitmap, RefusesWhatItCannotHold)
{
    EXPECT_FALSE(TBitmap(65536, 4, 32, 0, 300).IsValid());
    EXPECT_FALSE(TBitmap(4, 65536, 32, 0, 300).IsValid());
    EXPECT_FALSE(TBitmap(65000, 65000, 32, 0, 300).IsValid());  // the block would not fit 31 bits
    HandwritingEngine.largestBitmapBlock = 1000;
    TBitmap failed(100, 100, 32, 0, 300);
    EXPECT_FALSE(failed.IsValid());
    EXPECT_FALSE(failed.Load(nullptr, 0));
    HandwritingEngine.Reset();
    TBitmap fits(65535, 2, 32, 0, 300);
    EXPECT_TRUE(fits.IsValid());
}

TEST_F(LabelBitmap, LoadsRowsUpwardsAndRefusesShortBuffers)
{
    // A 3 x 2 image, one row higher in the bitmap: image row 0 lands at the top.
    TBitmap bitmap(3, 3, 32, 0, 300);
    std::vector<uint8_t> image(8, 0);
    image[0] = 0b001;  // row 0: pixel 0
    image[4] = 0b100;  // row 1: pixel 2
    EXPECT_FALSE(bitmap.Load(image.data(), 7));
    ASSERT_TRUE(bitmap.Load(image.data(), image.size()));
    EXPECT_EQ(*bitmap.GetPixelAddress(0, 2), 0u);
    EXPECT_EQ(*bitmap.GetPixelAddress(1, 2), 0xffffu);
    EXPECT_EQ(*bitmap.GetPixelAddress(2, 1), 0u);
    EXPECT_EQ(*bitmap.GetPixelAddress(0, 0), 0xffffu);  // the fill row
    std::vector<uint8_t> mask(8, 0);
    mask[0] = 0b011;
    EXPECT_FALSE(bitmap.Load(image.data(), image.size(), mask.data(), 4));
    ASSERT_TRUE(bitmap.Load(image.data(), image.size(), mask.data(), mask.size()));
    EXPECT_EQ(*bitmap.GetPixelAddress(0, 2), 0xc0000000u);
    EXPECT_EQ(*bitmap.GetPixelAddress(1, 2), 0x80000000u);
    EXPECT_EQ(*bitmap.GetPixelAddress(2, 1), 0x40000000u);
}

TEST_F(LabelBitmap, CheckedAccessorReadsBackgroundOutside)
{
    auto* bitmap = new TBitmap(4, 4, 32, 0, 300);
    ASSERT_TRUE(bitmap->Load(nullptr, 0));
    TAccessMap map(bitmap);
    map.WritePixel(1, 1, 0x10000);
    EXPECT_EQ(map.ReadPixel(1, 1), 0x10000u);
    for (auto [x, y] : {std::pair{-1, 0}, {4, 0}, {0, -1}, {0, 4}, {70000, 70000}})
    {
        map.WritePixel(x, y, 0);
        EXPECT_EQ(map.ReadPixel(x, y), 0xffffu) << x << "," << y;
    }
    EXPECT_FALSE(bitmap->SetPixel(4, 0, 0));
}

// A mask of rows of `bits` pixels, drawn top row first in map terms.
static std::vector<uint32_t> Mask(const std::vector<const char*>& rows)
{
    std::vector<uint32_t> mask;
    for (const char* row : rows)
    {
        uint32_t word = 0;
        for (int j = 0; row[j]; ++j)
            if (row[j] == '#') word |= 1u << j;
        mask.push_back(word);
    }
    return mask;
}

TEST_F(LabelBitmap, StrokesDrawOnlyTheirBitsInsideTheBitmap)
{
    TBitmap bitmap(8, 8, 32, 0, 300);
    ASSERT_TRUE(bitmap.Load(nullptr, 0));
    // Rectangle (a, b, c, d) = (3, 6, 6, 9): two mask rows of three bits from column 6; column 8
    // lies outside, and the padding bits of each row are set and must not be drawn.
    std::vector<uint32_t> mask = Mask({"###", "#.#"});
    for (auto& w : mask) w |= 0xfffffff8u;
    const int32_t rect[4] = {3, 6, 6, 9};
    int32_t out[4];
    EXPECT_EQ(bitmap.DrawStrokeMask(rect, mask.data(), 1, 0x10000 | 0xc0000000, out), 0);  // short mask
    EXPECT_EQ(*bitmap.GetPixelAddress(6, 2), 0xffffu);
    EXPECT_EQ(bitmap.DrawStrokeMask(rect, mask.data(), mask.size(), 0x10000 | 0xc0000000, out), 3);
    // Mask row 1 is map row 8 - 6 = 2, mask row 0 map row 3.
    EXPECT_EQ(*bitmap.GetPixelAddress(6, 2), 0xc0010000u);
    EXPECT_EQ(*bitmap.GetPixelAddress(7, 2), 0xffffu);
    EXPECT_EQ(*bitmap.GetPixelAddress(6, 3), 0xc0010000u);
    EXPECT_EQ(*bitmap.GetPixelAddress(7, 3), 0xc0010000u);
    EXPECT_EQ(out[1], 6);
    EXPECT_EQ(out[3], 8);
    // A second stroke over the first keeps its bit and makes the label 0 again.
    const int32_t dot[4] = {4, 6, 6, 7};
    const std::vector<uint32_t> one = Mask({"#"});
    EXPECT_EQ(bitmap.DrawStrokeMask(dot, one.data(), 1, 0x20000 | 0x40000000, out), 1);
    EXPECT_EQ(*bitmap.GetPixelAddress(6, 2), 0xc0030000u);
}

struct Filler : TBmpUtil
{
    bool FillAt(TAccessMap& m, int32_t x, int32_t y, uint16_t label)
    {
        return Fill(m.GetPixels(), m.GetStride(), m.GetStride(), m.GetHeight(), x, y, label);
    }
};

static int CountLabel(const TAccessMap& m, uint16_t label)
{
    int n = 0;
    for (int32_t y = 0; y < m.GetHeight(); ++y)
        for (int32_t x = 0; x < m.GetStride(); ++x) n += uint16_t(m.ReadPixel(x, y)) == label;
    return n;
}

TEST_F(LabelBitmap, SeedFillFollowsFourNeighbours)
{
    const struct
    {
        const char* name;
        std::vector<const char*> rows;
        int32_t x, y;
        int filled;
    } cases[] = {
        {"U-shaped, seeded in one arm", {"#...#", "#...#", "#...#", "#####"}, 0, 3, 11},
        {"U turned over, seeded at the foot of an arm", {"#####", "#...#", "#.#.#", "#.#.#"}, 4, 0, 11},
        {"corner neighbours stay apart", {"#..", ".#.", "..#"}, 1, 1, 1},
        {"spiral round a wall", {"#####", "....#", "###.#", "#...#", "#####"}, 0, 2, 17},
    };
    for (const auto& c : cases)
    {
        std::unique_ptr<TAccessMap> map(new TAccessMap(PictureBitmap(c.rows)));
        Filler fill;
        fill.SetFillMode(kNoLabel, 1, 0);
        EXPECT_TRUE(fill.FillAt(*map, c.x, c.y, 0x9f10)) << c.name;
        EXPECT_EQ(CountLabel(*map, 0x9f10), c.filled) << c.name;
    }
}

TEST_F(LabelBitmap, FillResultsAndRefusals)
{
    std::unique_ptr<TAccessMap> map(new TAccessMap(PictureBitmap({"#....", ".....", "...##"})));
    Filler fill;
    fill.SetFillMode(kNoLabel, 1, 0);
    TFillResult r;
    fill.GetFillResult(r);
    EXPECT_EQ(r.bounds, (TSRect{0x40000000, 0x40000000, 1, 1}));
    ASSERT_TRUE(fill.FillAt(*map, 0, 2, 0x10));
    fill.GetFillResult(r);
    EXPECT_EQ(r.bounds, (TSRect{0, 2, 1, 3}));
    EXPECT_EQ(r.extent, (TSRect{0, 2, 0, 2}));
    EXPECT_EQ(r.count, 1);
    EXPECT_FALSE(fill.FillAt(*map, 0, 2, 0x10));  // already the new label
    EXPECT_FALSE(fill.FillAt(*map, 5, 0, 0x18));  // outside
    ASSERT_TRUE(fill.FillAt(*map, 3, 0, 0x18));
    fill.GetFillResult(r);
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(r.extent, (TSRect{0, 0, 4, 2}));
    // A label that would still pass the inside test is refused instead of filling for ever.
    fill.SetFillMode(kNoLabel, 1, 0);
    EXPECT_FALSE(fill.FillAt(*map, 1, 1, 0x21));
}

TEST_F(LabelBitmap, RegionRelativeFillStaysInItsRectangle)
{
    // Ink at the right edge of row 1 and the left edge of row 0 touch only across the row end.
    std::unique_ptr<TAccessMap> map(new TAccessMap(PictureBitmap({"....#", "#....", "....."})));
    Filler fill;
    fill.SetFillMode(kNoLabel, 1, 0);
    // A region from column 2 to the map's edge: its first pixel and the map's stride.
    uint32_t* first = map->GetPixelAddress(2, 2);
    ASSERT_TRUE(fill.Fill(first, map->GetStride(), map->GetStride() - 2, 3, 2, 2, 0x30));
    EXPECT_EQ(uint16_t(map->ReadPixel(4, 2)), 0x30);
    EXPECT_EQ(uint16_t(map->ReadPixel(0, 1)), 0);
}
