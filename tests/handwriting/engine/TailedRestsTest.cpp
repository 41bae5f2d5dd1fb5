// Tailed rests: the probe up the hooks of a drawn column, the allowance below the stroke by hook
// count, and the components a rest with tail regions contributes.
#include "SymbolStageFixture.h"

#include "engine/BitmapRegions.h"
#include "engine/TailedRests.h"

#include <cmath>
#include <memory>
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
        if (c.hooks != kProbeRunTooLong)
        {
            EXPECT_EQ(first, 3);
        }
    }
}

// A slanted probe that leaves the region on the left inside an ink run (a pen rest's lowest knob
// is the region's leftmost ink): with pen input the run is a hook, as the paper beyond would have
// made it; scanned input keeps the walk's end as it is. A run of one ink row is no hook either way.
TEST_F(TailedRestTest, AProbeLeavingTheRegionInsideARunCountsItsHookOnPenInput)
{
    struct Case
    {
        bool scanned;
        bool hookAbove;    // a hook of 4 rows higher up the probe
        int32_t exitRows;  // rows of ink from row 98 up, where the probe leaves the region
        int16_t hooks;
        int32_t meanRun;
    };
    const Case cases[] = {
        {false, false, 9, 1, 8},  {true, false, 9, 0, -1}, {false, true, 9, 2, 5},
        {true, true, 9, 1, 3},    {false, false, 2, 0, -1}, {true, false, 2, 0, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.scanned ? "scanned" : "ink") << (c.hookAbove ? ", hook above" : "")
                                        << ", " << c.exitRows << " rows at the exit");
        Make(10, {40}, c.scanned);
        HandwritingEngine.sizeFactor = 100;
        // The region spans columns 90..109 and rows 50..119; the probe starts at x 100 on row 119
        // and moves half a column left a row, so that it leaves the region on row 98.
        TContiguousRegion* r = Region(TSRect{90, 50, 110, 120});
        Paint(TSRect{90, 50, 110, 120}, kNoLabel);
        if (c.hookAbove) Paint(TSRect{90, 112, 110, 116}, r->GetLabel());
        Paint(TSRect{90, 98, 110, 98 + c.exitRows}, r->GetLabel());
        int32_t first = -1, mean = -1;
        EXPECT_EQ(ProbeTailedRestLine(*r, 50, 100, 119, &first, &mean, 0.5), c.hooks);
        EXPECT_EQ(mean, c.meanRun);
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

namespace {

// A stroke of the given angle from the flat (radians) through (x, y0) to row y1; its region holds
// no ink, so a refit through the ink leaves it as it is.
class AngledLine : public TLinePrimitive
{
public:
    AngledLine(int32_t x, int32_t y0, int32_t y1, TBitmapRegion* r, double angle)
        : TLinePrimitive(TSPoint{x, y0}, TSPoint{x, y1}, r, nullptr)
    {
        m_slope = std::tan(M_PI / 2 - angle);
    }
};

}  // namespace

// The stroke's slant window: 47.28 degrees from the flat is the lower end; the upper end is 87.36
// with pen input and 85.44 scanned. A stroke inside the window is taken on to the rating (the
// rest holds it, also when a later test fails; a steep one is first refitted, and the refitted copy
// is not left behind); one outside is refused before.
TEST_F(TailedRestTest, SlantWindowByInput)
{
    struct Case
    {
        bool scanned;
        double degrees;  // 0: the window's own end, just inside
        bool lower;      // which end, for degrees 0
        bool taken;
    };
    const Case cases[] = {
        {false, 0, true, true}, {false, 47.27, true, false}, {false, 0, false, true}, {false, 87.37, false, false},
        {true, 0, false, true}, {true, 85.45, false, false}, {true, 86.0, false, false}, {false, 86.0, false, true},
        {true, 66.0, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.scanned ? "scanned " : "ink ") << c.degrees << (c.lower ? " lower" : " upper"));
        Make(20, {40}, c.scanned);
        const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
        const double angle = c.degrees ? c.degrees * M_PI / 180 : c.lower ? m.gTailedRestMetric5 + 1e-12 : m.gTailedRestMetric4 - 1e-12;
        TContiguousRegion* r = Region(TSRect{100, 50, 130, 100});
        Paint(TSRect{100, 50, 130, 100}, kNoLabel);
        lines.push_back(std::make_unique<AngledLine>(110, 50, 99, r, angle));
        TTailedRestConstruct rest(r, nullptr);
        EXPECT_FALSE(BuildTailedRest(*dispatcher, *lines.back(), rest));  // no ink: no hooks
        EXPECT_EQ(rest.GetLinePrimitive(), c.taken ? lines.back().get() : nullptr);
    }
}
