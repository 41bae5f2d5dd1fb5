// Tailed rests: the probe up the hooks of a drawn column, the allowance below the stroke by hook
// count, and the components a rest with tail regions contributes.
#include "SymbolStageFixture.h"

#include "engine/BitmapRegions.h"
#include "engine/TailedRests.h"

#include <vector>

namespace {

class TailedRestTest : public SymbolStageTest
{
};

}  // namespace

TEST_F(TailedRestTest, ProbeCountsHooksAndFailsOnOverLongRuns)
{
    struct Case
    {
        std::vector<int32_t> runs;  // ink runs from the bottom up, each followed by a gap of 3 rows
        int16_t hooks;
        int32_t meanRun;
    };
    // A run of k rows holds k - 1 ink rows (a row and the one below it); stave size 10 and size
    // factor 100 make more than 10 ink rows too long for a hook, and two ink rows never make one.
    const Case cases[] = {
        {{4}, 1, 3},
        {{3}, 0, -1},
        {{4, 5}, 2, 3},
        {{4, 4, 4, 4}, 4, 3},
        {{4, 12}, kProbeRunTooLong, -1},
        {{4, 11}, 2, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.runs.size() << " runs, last " << c.runs.back());
        Make(10, {40});
        HandwritingEngine.sizeFactor = 100;
        // The region spans rows 50..119; the column's ink starts two rows above its bottom.
        TContiguousRegion* r = Region(TSRect{100, 50, 104, 120});
        Paint(TSRect{100, 50, 104, 120}, kNoLabel);
        int32_t y = 117;
        for (int32_t run : c.runs)
        {
            Paint(TSRect{100, y - run + 1, 102, y + 1}, r->GetLabel());
            y -= run + 3;
        }
        int32_t first = -1, mean = -1;
        EXPECT_EQ(ProbeTailedRestLine(*r, 50, 100, 119, &first, &mean, 0.0), c.hooks);
        EXPECT_EQ(mean, c.meanRun);
        // The first ink row pair ends three rows above the start.
        if (c.hooks != kProbeRunTooLong) EXPECT_EQ(first, 3);
    }
}

TEST_F(TailedRestTest, AllowanceBelowTheStrokeShrinksWithTheHooks)
{
    struct Case
    {
        int16_t hooks;
        int32_t allowance;  // stave size 100, staff lines 2 thick
    };
    const Case cases[] = {{1, 91}, {2, 76}, {3, 71}, {4, 68}};
    Make(100, {100}, true, 600, 800);
    for (const Case& c : cases) EXPECT_EQ(TailedRestAllowance(c.hooks, 2), c.allowance) << c.hooks;
}

TEST_F(TailedRestTest, TailRegionsAreComponentsOfTheRest)
{
    struct Case
    {
        int tails;
        size_t components;
    };
    for (const Case& c : {Case{0, 1}, Case{3, 4}})
    {
        SCOPED_TRACE(c.tails);
        Make(10, {40});
        TContiguousRegion* own = Region(TSRect{100, 60, 104, 100});
        TTailedRestConstruct rest(own, nullptr);
        std::vector<TContiguousRegion*> tails;
        for (int k = 0; k < c.tails; ++k) tails.push_back(Region(TSRect{90, 60 + 10 * k, 96, 64 + 10 * k}));
        rest.tailRegions.assign(tails.begin(), tails.end());
        std::vector<TComponentContiguousRegion> out;
        ASSERT_TRUE(rest.CollectComponents(out));
        ASSERT_EQ(out.size(), c.components);
        EXPECT_EQ(out[0].region, own);
        for (size_t k = 0; k < tails.size(); ++k) EXPECT_EQ(out[k + 1].region, tails[k]);
        // Committing records the rest on every tail region and makes it its own region's owner.
        ASSERT_TRUE(rest.Commit(nullptr));
        EXPECT_EQ(own->GetOwner(), &rest);
        for (TContiguousRegion* t : tails) EXPECT_EQ(t->GetConstructInfos().size(), 1u);
    }
}
