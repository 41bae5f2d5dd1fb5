/*
 * Checks how the output view's scroll offsets and scroller fractions move together under paging,
 * stepping, knob drags and the wheel. The fixture replaces the scroller hooks with lambdas over
 * file-level variables, so a test sets a limit and offset, calls a scroll function, then reads
 * back the offset, the fraction and the redraw count.
 */
#include "editor/OutputScrolling.h"
#include "render/ScoreView.h"

#include <gtest/gtest.h>

#include <limits>

namespace {
// Indexed by the hooks' vertical flag: 0 is horizontal, 1 is vertical.
double values[2];
int redraws = 0;
std::int32_t height = 500, width = 400;

class OutputScrolling : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetScoreView();
        // -1 lies outside the 0 to 1 fractions, so a value the scroll code wrote can't be mistaken
        // for the starting one.
        values[0] = values[1] = -1;
        redraws = 0;
        OutputScrollers hooks;
        hooks.setValue = [](bool vertical, double f) { values[vertical] = f; };
        hooks.value = [](bool vertical) { return values[vertical]; };
        hooks.contentHeight = [] { return height; };
        hooks.contentWidth = [] { return width; };
        hooks.redraw = [] { ++redraws; };
        OutputScrollerHooks = hooks;
    }
    void TearDown() override
    {
        OutputScrollerHooks = OutputScrollers{};
        ResetScoreView();
    }
};
}

TEST_F(OutputScrolling, PageUpAndDown)
{
    OutputScrollLimitY = 1000;
    OutputScrollY = 300;
    pageUpV();
    EXPECT_EQ(OutputScrollY, 0);
    EXPECT_DOUBLE_EQ(values[1], 0);
    OutputScrollY = 300;
    pageDownV();
    // A page is the content height: 300 + 500 = 800, and 800 / 1000 gives 0.8. The next page would
    // reach 1300 and stops at the limit.
    EXPECT_EQ(OutputScrollY, 800);
    EXPECT_NEAR(values[1], 0.8, 1e-6);
    pageDownV();
    EXPECT_EQ(OutputScrollY, 1000);
    EXPECT_DOUBLE_EQ(values[1], 1);
    EXPECT_EQ(redraws, 3);
}

TEST_F(OutputScrolling, StepsStayWithinTheLimits)
{
    OutputScrollLimitY = 1000;
    OutputScrollY = 20;
    ScrollOutputVertically(-50);
    EXPECT_EQ(OutputScrollY, 0);
    OutputScrollLimitX = 300;
    ScrollOutputHorizontally(500);
    EXPECT_EQ(OutputScrollX, 300);
    EXPECT_DOUBLE_EQ(values[0], 1);
}

TEST_F(OutputScrolling, KnobDragRoundsToNearest)
{
    OutputScrollLimitY = 1001;
    values[1] = 0.25;
    outputVScroll(2);
    // 0.25 * 1001 = 250.25, which rounds to 250.
    EXPECT_EQ(OutputScrollY, 250);
    outputVScroll(0);   // no part: nothing
    EXPECT_EQ(redraws, 1);
}

TEST_F(OutputScrolling, NothingMovesWithALimitOfZero)
{
    for (int part : {1, 2, 3, 6}) {
        outputVScroll(part);
        outputHScroll(part);
    }
    ScrollOutputVertically(40);
    SetVerticalScrollFraction(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(OutputScrollY, 0);
    EXPECT_EQ(OutputScrollX, 0);
}

TEST_F(OutputScrolling, WheelRoundingAndDirection)
{
    struct Case { double delta; std::int32_t pixels; };
    // At 16 pixels per unit, 0.03 gives 0.48 and rounds to 0, while -0.04 gives -0.64 and rounds
    // to -1.
    for (const Case& c : {Case{0.03, 0}, Case{-0.04, -1}, Case{1.0, 16}, Case{-0.5, -8}})
        EXPECT_EQ(WheelPixels(c.delta), c.pixels) << c.delta;
    OutputScrollLimitY = 100;
    EXPECT_FALSE(ScrollOutputByWheel(0, 1.0, false));   // towards the top at 0: nothing
    EXPECT_TRUE(ScrollOutputByWheel(0, -1.0, false));
    EXPECT_EQ(OutputScrollY, 16);
    OutputScrollLimitX = 100;
    EXPECT_TRUE(ScrollOutputByWheel(0, -1.0, true));     // Shift: horizontal
    EXPECT_EQ(OutputScrollX, 16);
    EXPECT_EQ(OutputScrollY, 16);
}
