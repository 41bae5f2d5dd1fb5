/*
 * Checks how ink components get 16-bit labels and how the map then lists, searches and clamps
 * regions. The allocator's state sits in the shared HandwritingEngine object, so a test can set
 * the current label, the step or the used labels directly before it asks for the next one. Tests
 * that label a picture build a TParseDispatcher on the map first, because its stave size sets the
 * size limits, then call LabelComponents and read pixels back. Pictures are written top line
 * first, while map row 0 is their last line.
 */
#include "EngineFixture.h"

#include "engine/EpisodeRegions.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"

#include <cstring>
#include <memory>
#include <vector>

using RegionMap = HandwritingEngineTest;
using Allocator = TRegionMap::TPatternAllocator;

TEST_F(RegionMap, LabelsRunFromTheStartValues)
{
    // Each label is the one before plus 0x6080 in 16 bits: 0x9f10 + 0x6080 = 0xff90, and 0xff90 +
    // 0x6080 = 0x16010, which wraps to 0x6010.
    const uint16_t first[] = {0x9f10, 0xff90, 0x6010};
    for (uint16_t label : first) EXPECT_EQ(Allocator::Allocate(), label);
    for (int i = 0; i < 3000; ++i)
    {
        const uint16_t label = Allocator::Allocate();
        ASSERT_NE(label, 0);
        EXPECT_EQ(label % 8, 0);
        // As labels are multiples of 8, 0xff80 is the one value of this range that could turn up.
        EXPECT_FALSE(label >= 0xff80 && label <= 0xff87);
    }
}

TEST_F(RegionMap, AllocatorSkipsReservedAndUsedLabels)
{
    // A candidate in 0xff80..0xff87 is passed over two steps on.
    HandwritingEngine.currentLabel = 0xff84;
    HandwritingEngine.labelStep = 0x10;
    // 0xff84 and 0xff94 are passed, and 0xffa4 loses its low three bits.
    EXPECT_EQ(Allocator::Allocate(), 0xffa0);
    // So is one in 0..7, which would give label 0.
    HandwritingEngine.currentLabel = 0x0004;
    EXPECT_EQ(Allocator::Allocate(), 0x0020);
    // A used label is skipped and the step grows by 4.
    HandwritingEngine.Reset();
    HandwritingEngine.usedLabels = {0x9f10};
    EXPECT_EQ(Allocator::Allocate(), 0xff90);
    // The label alone cannot show the growth: 0x9f10 + 0x6084 = 0xff94 also comes down to 0xff90.
    // So the step is read as well.
    EXPECT_EQ(HandwritingEngine.labelStep, 0x6084);
}

TEST_F(RegionMap, ExhaustedAllocatorAnswersZeroAndLabellingFails)
{
    // Every label in use, and odd candidates that never reach 0 (where the list would be emptied).
    for (uint32_t v = 8; v < 0x10000; v += 8) HandwritingEngine.usedLabels.push_back(uint16_t(v));
    HandwritingEngine.labelStep = 8;
    // The step starts at 8 and grows by 4, so it stays even and an odd candidate stays odd.
    HandwritingEngine.currentLabel = 0x101;
    EXPECT_EQ(Allocator::Allocate(), 0);

    auto* bitmap = new TBitmap(10, 10, 32, 0, 300);
    ASSERT_TRUE(bitmap->Load(nullptr, 0));
    bitmap->SetPixel(3, 3, 0);
    TRegionMap map(bitmap, 0, 0);
    TParseDispatcher dispatcher(&map, 12, true);
    EXPECT_EQ(map.LabelComponents(), 0);
    // 0 is the value of ink without a label, so the failed labelling left the pixel as it was set.
    EXPECT_EQ(uint16_t(map.ReadPixel(3, 3)), 0);
}

TEST_F(RegionMap, SmallComponentsGetALabelButNoRegion)
{
    // Stave size 12: a quarter stave is 3.
    auto map = PictureMap({"........", ".##.....", ".##..###", "........", "#......."});
    TParseDispatcher dispatcher(map.get(), 12, true);
    EXPECT_EQ(map->LabelComponents(), 1);
    ASSERT_EQ(map->GetRegions().size(), 1u);
    // The right and upper limits are exclusive: columns 5..7 of row 2. Its width of 3 reaches the
    // quarter stave, while the other component is only 2 x 2.
    EXPECT_EQ(map->GetRegions()[0]->GetBounds(), (TSRect{5, 2, 8, 3}));
    EXPECT_NE(uint16_t(map->ReadPixel(1, 3)), 0);  // labelled though too small
    EXPECT_EQ(uint16_t(map->ReadPixel(0, 0)), 0);  // row 0 is never a seed
}

TEST_F(RegionMap, RowZeroInkJoinsInkAbove)
{
    auto map = PictureMap({"....", "...#", "..##"});
    TParseDispatcher dispatcher(map.get(), 4, true);
    EXPECT_EQ(map->LabelComponents(), 1);
    // The seed is found in row 1, and the fill from there carries its label down into row 0.
    EXPECT_EQ(map->ReadPixel(2, 0), map->ReadPixel(3, 1));
}

struct AnyBounds : TRegionMapNodeSearchCallback
{
    bool operator()(const TSRect&, const TSRect&) override { return true; }
};

TEST_F(RegionMap, RegionListRunsByDecreasingLeft)
{
    auto map = PictureMap({"........"});
    TParseDispatcher dispatcher(map.get(), 12, true);
    for (int32_t left : {10, 30, 20}) map->AddRegion(TSRect{left, 0, left + 5, 5}, nullptr, 8, false);
    std::vector<int32_t> order;
    for (auto* r : map->GetRegions()) order.push_back(r->GetBounds().left);
    EXPECT_EQ(order, (std::vector<int32_t>{30, 20, 10}));
    // A consumed region is skipped; the backward search meets the others by increasing left.
    static_cast<TContiguousRegion*>(map->GetRegions()[1])->MarkClaimed(false);
    AnyBounds any;
    TRegionCursor cursor;
    std::vector<int32_t> met;
    while (TBitmapRegion* r = map->NextRegionMatching(cursor, TSRect{}, any)) met.push_back(r->GetBounds().left);
    // Lefts 30, 20, 10 are stored in that order; entry 1, left 20, was claimed above.
    EXPECT_EQ(met, (std::vector<int32_t>{10, 30}));
    TEpisodeCursor forward;
    met.clear();
    while (TBitmapRegion* r = map->NextRegionMatchingForward(forward, TSRect{}, any)) met.push_back(r->GetBounds().left);
    EXPECT_EQ(met, (std::vector<int32_t>{30, 10}));
}

TEST_F(RegionMap, FrameAndClamps)
{
    auto map = PictureMap({"####################", "####################", "####################",
                           "####################", "####################", "####################"});
    TParseDispatcher dispatcher(map.get(), 4, true);  // S 4, half 2, quarter 1
    ASSERT_TRUE(map->SetInteriorFrame());
    // Of 20 columns and 6 rows this leaves out 4 columns at each side, 1 row at the bottom and 2
    // at the top. Ink in the rows left out becomes kNoLabel.
    EXPECT_EQ(map->GetInteriorFrame(), (TSRect{4, 1, 16, 4}));
    EXPECT_EQ(uint16_t(map->ReadPixel(7, 0)), kNoLabel);
    EXPECT_EQ(uint16_t(map->ReadPixel(7, 4)), kNoLabel);
    EXPECT_EQ(uint16_t(map->ReadPixel(7, 3)), 0);
    TSRect r{0, 0, 16, 10};
    EXPECT_TRUE(map->ClampToFrame(r));
    // The far limits are clamped to 15 and 3, one less than the frame's own 16 and 4.
    EXPECT_EQ(r, (TSRect{4, 1, 15, 3}));
    TSRect outside{15, 0, 16, 1};
    // Clamping brings left and right both to 15, so no width remains.
    EXPECT_FALSE(map->ClampToFrame(outside));
}

TEST_F(RegionMap, MetricSharesNeverRoundToZero)
{
    auto map = PictureMap({"#."});
    TParseDispatcher dispatcher(map.get(), 1, true);
    // A plain integer quarter of stave size 1 would be 0.
    EXPECT_EQ(HandwritingEngine.metrics.quarterStave, 1);
    EXPECT_EQ(HandwritingEngine.metrics.eighthStave, 1);
    EXPECT_GE(dispatcher.GetGridStep(), 1.0);
    TParseDispatcher thin(map.get(), 1, false, TParseContext{{0.5, 0.5}, {0, 0}});
    EXPECT_EQ(thin.GetGridStep(), 1.0);
}
