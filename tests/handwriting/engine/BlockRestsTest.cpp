// Block rests and the dot search of rests: the bar's height and shape at their limits, its value from
// the staff position, isolation, one rest per region, and the dots counted right of a rest.
#include "SymbolStageFixture.h"

#include "engine/BitmapRegions.h"
#include "engine/BlockRests.h"
#include "engine/RestConstructs.h"

#include <vector>

namespace {

class BlockRestTest : public SymbolStageTest
{
protected:
    TConstructVector<TRestConstruct>& Rests() { return dispatcher->GetConstructs().rests; }
    // A solid bar of the given size with its lower left corner at (x, y), `sparseRows` more rows of
    // two pixels on top, and its horizontal line through the middle.
    TLinePrimitive* BlockBar(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sparseRows = 0)
    {
        TContiguousRegion* r = Region(TSRect{x, y, x + w, y + h});
        for (int32_t k = 0; k < sparseRows; ++k)
            *map->GetPixelAddress(x + w / 2, y + h + k) = r->GetLabel(), *map->GetPixelAddress(x + w / 2 + 1, y + h + k) = r->GetLabel();
        if (sparseRows)
        {
            const TSRect bounds{x, y, x + w, y + h + sparseRows};
            r->Reset(bounds);
        }
        TLinePrimitive* line = Line({x, y + h / 2}, {x + w - 1, y + h / 2}, r);
        line->UpdateExtent();
        return line;
    }
    void Run() { EXPECT_TRUE(BuildBlockRests(*dispatcher, TStageRun{kSearchOwnStore, 0, 0})); }
};

}  // namespace

TEST_F(BlockRestTest, BarHeightUpToTheStaveSize)
{
    struct Case
    {
        int32_t sparseRows;  // above nine solid rows: the trimmed ink stays nine rows high
        size_t rests;
    };
    const Case cases[] = {{0, 1}, {1, 1}, {2, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sparseRows);
        Make(10, {40});
        BlockBar(100, Staff(0).GetMinY() + 20, 20, 9, c.sparseRows);
        Run();
        EXPECT_EQ(Rests().size(), c.rests);
    }
}

TEST_F(BlockRestTest, ValueFromTheStaffPositionAndConfidenceFromTheShape)
{
    struct Case
    {
        int32_t above;  // rows from the bottom line to the bar's lowest row
        int32_t w, h;
        uint32_t duration;
        int16_t confidence;
    };
    // Four rows high: a thickness of 3 costs half of the thin-bar ramp; an aspect of 900 costs the
    // whole aspect penalty, 300 nothing.
    const Case cases[] = {
        {20, 12, 4, 64, 88},
        {25, 12, 4, 128, 88},
        {20, 36, 4, 64, 63},
        {15, 36, 4, 128, 63},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.above << " " << c.w);
        Make(10, {40});
        BlockBar(100, Staff(0).GetMinY() + c.above, c.w, c.h);
        Run();
        ASSERT_EQ(Rests().size(), 1u);
        EXPECT_EQ(Rests()[0].durationCode, c.duration);
        EXPECT_EQ(Rests()[0].GetConfidence(), c.confidence);
        EXPECT_EQ(Rests()[0].GetKind(), kConstructRest);
        EXPECT_EQ(Rests()[0].GetStaffId(), 0);
        EXPECT_EQ(Rests()[0].GetLinePrimitive()->GetSpareWord(), kRestLineMark);
    }
}

TEST_F(BlockRestTest, TenForeignPixelsAroundLeaveTheBarIsolated)
{
    struct Case
    {
        int32_t foreign;
        size_t rests;
    };
    const Case cases[] = {{0, 1}, {10, 1}, {11, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.foreign);
        Make(10, {40});
        const int32_t y = Staff(0).GetMinY() + 20;
        BlockBar(100, y, 20, 4);
        // Within the left margin of a stave size.
        for (int32_t k = 0; k < c.foreign; ++k) *map->GetPixelAddress(91 + k % 8, y + k / 8) = 0x7000;
        Run();
        EXPECT_EQ(Rests().size(), c.rests);
    }
}

TEST_F(BlockRestTest, OneRestPerRegionAndLinesMarkedForOthersPassedOver)
{
    Make(10, {40});
    TLinePrimitive* line = BlockBar(100, Staff(0).GetMinY() + 20, 20, 4);
    Run();
    Run();
    EXPECT_EQ(Rests().size(), 1u);
    EXPECT_EQ(line->GetSpareWord(), kRestLineMark);
    EXPECT_EQ(line->GetRegion()->GetBounds().left, 100);
    EXPECT_EQ(FindRestOnRegion(*dispatcher, line->GetRegion()), &Rests()[0]);

    Make(10, {40});
    BlockBar(100, Staff(0).GetMinY() + 20, 20, 4)->SetSpareWord(kBlockRestSkipMark);
    Run();
    EXPECT_EQ(Rests().size(), 0u);
}

TEST_F(BlockRestTest, DotsRightOfTheRest)
{
    struct Case
    {
        int dots;
        int16_t found;
        size_t stored;
    };
    const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {3, 3, 3}, {4, 4, 3}, {5, kTooManyDots, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dots);
        Make(10, {40});
        const int32_t y = Staff(0).GetMinY() + 10;
        TLinePrimitive* line = BlockBar(100, y, 30, 20);
        std::vector<TContiguousRegion*> dots;
        for (int k = 0; k < c.dots; ++k) dots.push_back(Region(TSRect{132 + 5 * k, y + 8, 135 + 5 * k, y + 11}));
        // Too large or too far below: no dot.
        Region(TSRect{132, y + 2, 144, y + 7});
        Region(TSRect{150, y - 30, 153, y - 27});
        TRestConstruct rest(line->GetRegion(), nullptr);
        rest.SetPrimitive(line);
        EXPECT_EQ(FindRestDots(*dispatcher, rest), c.found);
        EXPECT_EQ(rest.dotRegions.size(), c.stored);
        // No region keeps the search's mark: the next search sees the same dots.
        for (TContiguousRegion* d : dots) EXPECT_EQ(d->GetFlags() & 1u, 0u);
        EXPECT_EQ(FindRestDots(*dispatcher, rest), c.found);
    }
}
