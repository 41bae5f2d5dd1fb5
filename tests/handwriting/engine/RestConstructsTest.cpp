// Quarter rests found by their shape: the parts of the shape rating at their limits, the size
// window of the search, the off-staff halving, and the dots that drop or join a rest.
#include "SymbolStageFixture.h"

#include "engine/BitmapRegions.h"
#include "engine/RestConstructs.h"

#include <vector>

namespace {

class RestShapeTest : public SymbolStageTest
{
protected:
    TConstructVector<TRestConstruct>& Rests() { return dispatcher->GetConstructs().rests; }
    // A solid block with two vertical lines of its own (the search wants a line primitive first);
    // the region frees them.
    TContiguousRegion* Block(const TSRect& r)
    {
        TContiguousRegion* region = Region(r);
        const int32_t x = r.CentreX();
        for (int32_t dx : {0, 1})
        {
            region->GetLinePrimitives().push_back(
                new TLinePrimitive(TSPoint{x + dx, r.top}, TSPoint{x + dx, r.bottom - 1}, region, nullptr));
        }
        return region;
    }
    // Stave size 100 (whole-pixel percentages) and one staff from map row 200 to 600.
    void MakeLarge() { Make(100, {100}, true, 600, 800); }
};

}  // namespace

TEST_F(RestShapeTest, CrossingAndSlantScores)
{
    struct CrossingCase
    {
        int32_t n;
        int16_t score;
    };
    for (const CrossingCase& c : {CrossingCase{0, 0}, {3, 0}, {4, 60}, {5, 120}, {6, 180}, {7, 200}, {12, 200}})
        EXPECT_EQ(RestCrossingScore(c.n), c.score) << c.n;
    struct SlantCase
    {
        double m;
        int16_t score;
    };
    for (const SlantCase& c : {SlantCase{1.0, 100}, {1.3, 0}, {1.31, 0}, {1.15, 50}, {0.7, 200}})
        EXPECT_EQ(RestSlantScore(c.m), c.score) << c.m;
}

TEST_F(RestShapeTest, TipGapsNeedMoreThanAStaveSizeOfThree)
{
    struct Case
    {
        int32_t s;
        int16_t gaps;
    };
    // An empty column: every probed pixel is paper, two per step over 30 % of S.
    const Case cases[] = {{3, 0}, {4, 2}, {10, 6}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.s);
        Make(c.s, {40});
        TContiguousRegion* r = Region(TSRect{100, 100, 110, 140});
        EXPECT_EQ(CountRestTipGaps(*r, 90, 120, 1), c.gaps);
    }
}

TEST_F(RestShapeTest, SizeWindowStartsAtTwoThirdsOfTheStaveSize)
{
    struct Case
    {
        int32_t width;
        size_t rests;
    };
    const Case cases[] = {{65, 0}, {66, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.width);
        MakeLarge();
        const int32_t y = Staff(0).GetMinY() + 100;
        TContiguousRegion* region = Block(TSRect{200, y, 200 + c.width, y + 200});
        EXPECT_TRUE(FindShapeRests(*dispatcher));
        ASSERT_EQ(Rests().size(), c.rests);
        if (!c.rests) continue;
        // A solid block crosses every flat line once (slant score 100) and nothing else.
        EXPECT_EQ(Rests()[0].GetConfidence(), 14);
        EXPECT_EQ(Rests()[0].durationCode, 32u);
        EXPECT_EQ(Rests()[0].restFlags, 0);
        EXPECT_DOUBLE_EQ(Rests()[0].leastMeanCrossings, 1.0);
        EXPECT_EQ(region->GetConstructInfos().size(), 1u);
    }
}

TEST_F(RestShapeTest, CentreOffTheStaffHalvesTheRating)
{
    struct Case
    {
        int32_t above;  // the block's lowest row above the staff's bottom line
        int16_t rating;
        uint8_t flags;
        size_t rests;
    };
    // The staff runs 400 rows up from its bottom line; the block is 200 high.
    const Case cases[] = {{100, 14, 0, 1}, {320, 7, 1, 0}, {-120, 7, 1, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.above);
        MakeLarge();
        const int32_t y = Staff(0).GetMinY() + c.above;
        TContiguousRegion* region = Block(TSRect{200, y, 270, y + 200});
        TRestConstruct rest(region, nullptr);
        rest.SetPrimitive(region->GetLinePrimitives()[0]);
        rest.SetStaffId(0);
        EXPECT_EQ(RateRestShape(*dispatcher, rest), c.rating);
        EXPECT_EQ(rest.restFlags, c.flags);
        EXPECT_TRUE(FindShapeRests(*dispatcher));
        EXPECT_EQ(Rests().size(), c.rests);
    }
}

TEST_F(RestShapeTest, FiveDotsDropTheRestFourGiveThreeDots)
{
    struct Case
    {
        int dots;
        size_t rests, stored;
    };
    const Case cases[] = {{1, 1, 1}, {4, 1, 3}, {5, 0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dots);
        MakeLarge();
        const int32_t y = Staff(0).GetMinY() + 100;
        Block(TSRect{200, y, 270, y + 200});
        for (int k = 0; k < c.dots; ++k) Region(TSRect{275 + 12 * k, y + 100, 283 + 12 * k, y + 108});
        EXPECT_TRUE(FindShapeRests(*dispatcher));
        ASSERT_EQ(Rests().size(), c.rests);
        if (c.rests)
        {
            EXPECT_EQ(Rests()[0].dotRegions.size(), c.stored);
        }
    }
}

TEST_F(RestShapeTest, StageRestoresTheFilter)
{
    MakeLarge();
    dispatcher->SetPrimitiveFilter(kSearchStore);
    EXPECT_TRUE(BuildRests(*dispatcher, TStageRun{kSearchOwnStore, 0, 0}));
    EXPECT_EQ(dispatcher->GetSearchCode(), kSearchStore);
}

namespace {

class StrokeRestTest : public SymbolStageTest
{
protected:
    TConstructVector<TTailedRestConstruct>& StrokeRests() { return dispatcher->GetConstructs().tailedRests; }
    // A stroke 30 rows high at column x with a flat hook of 12 columns at its end of larger y; both
    // lines are the dispatcher's.
    TContiguousRegion* StrokeRest(int32_t x, int32_t y0)
    {
        const int32_t y1 = y0 + 29;
        TContiguousRegion* r = Region(TSRect{x, y0, x + 13, y1 + 2});
        Paint(TSRect{x, y0, x + 13, y1 + 2}, kNoLabel);
        Paint(TSRect{x, y0, x + 2, y1 + 1}, r->GetLabel());
        Paint(TSRect{x, y1, x + 13, y1 + 2}, r->GetLabel());
        Line({x, y0}, {x, y1}, r);
        Line({x, y1}, {x + 12, y1}, r);
        return r;
    }
};

}  // namespace

TEST_F(StrokeRestTest, ACrowdedStrokeRestIsDroppedAndTheSearchGoesOn)
{
    struct Case
    {
        int dots;  // right of the rightmost of two stroke rests
        size_t rests;
        size_t rightDots;
    };
    const Case cases[] = {{0, 2, 0}, {4, 2, 3}, {5, 1, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dots);
        Make(10, {40});
        const int32_t y0 = Staff(0).GetMinY() + 5;
        TContiguousRegion* left = StrokeRest(60, y0);
        TContiguousRegion* right = StrokeRest(100, y0);
        for (int k = 0; k < c.dots; ++k) Region(TSRect{114 + 3 * k, y0 + 10, 116 + 3 * k, y0 + 12});
        EXPECT_TRUE(FindStrokeRests(*dispatcher));
        ASSERT_EQ(StrokeRests().size(), c.rests);
        // The rightmost stroke comes first.
        const TTailedRestConstruct& last = StrokeRests()[StrokeRests().size() - 1];
        EXPECT_EQ(last.GetRegion(), left);
        EXPECT_EQ(last.durationCode, 32u);
        EXPECT_EQ(last.hookCount, 0);
        EXPECT_EQ(last.GetConfidence(), 20);
        EXPECT_EQ(last.tailRegions, std::vector<TBitmapRegion*>{left});
        EXPECT_EQ(left->GetOwner(), &last);
        if (c.rests == 2)
        {
            EXPECT_EQ(StrokeRests()[0].GetRegion(), right);
            EXPECT_EQ(StrokeRests()[0].dotRegions.size(), c.rightDots);
        }
    }
}
