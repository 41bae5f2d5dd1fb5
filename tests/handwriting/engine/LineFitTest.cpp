/*
 * Checks the line fit on data whose slope and intercept are known in advance, fed in as points, as
 * consecutive samples or as two profiles. Input that no line can be fitted to must yield a huge
 * variance, so that callers reject it.
 */
#include <gtest/gtest.h>

#include "engine/LineFit.h"

TEST(LineFit, PointsAndSamples)
{
    TRegression fit;
    fit.Clear();
    EXPECT_EQ(fit.GetCount(), 0);
    for (auto [x, y] : {std::pair{0, 1}, {1, 3}, {2, 5}}) fit.AddPoint(x, y);
    double slope = 0, intercept = 0;
    int32_t used = 0;
    EXPECT_NEAR(fit.Solve(&slope, &intercept, &used), 0.0, 1e-9);
    EXPECT_NEAR(slope, 2.0, 1e-9);
    EXPECT_NEAR(intercept, 1.0, 1e-9);
    EXPECT_EQ(used, 3);

    // One point gives a level line through it.
    fit.Clear();
    fit.AddPoint(4, 7);
    EXPECT_DOUBLE_EQ(fit.Solve(&slope, &intercept), 0.0);
    EXPECT_DOUBLE_EQ(slope, 0.0);
    EXPECT_DOUBLE_EQ(intercept, 7.0);

    // Samples take consecutive x from 5, and a gap uses one up: (5, 10) and (7, 12) give y = x +
    // 5.
    fit.ResetSamples(5);
    fit.AddSample(10);
    fit.AddGap();
    fit.AddSample(12);
    EXPECT_NEAR(fit.Solve(&slope, &intercept, &used), 0.0, 1e-9);
    EXPECT_EQ(used, 2);
    EXPECT_NEAR(slope, 1.0, 1e-9);
    EXPECT_NEAR(intercept, 5.0, 1e-9);
}

TEST(LineFit, FitsThatCannotBeMadeGiveALargeVariance)
{
    TRegression fit;
    double slope = 0, intercept = 0;
    fit.Clear();
    for (int i = 0; i < 1000; ++i) EXPECT_TRUE(fit.AddPointChecked(i, i));
    EXPECT_FALSE(fit.AddPointChecked(1000, 1000));  // the 1001st point
    EXPECT_TRUE(fit.Overflowed());
    // Callers reject large variances: a fit that cannot be made must not look like a perfect one.
    EXPECT_EQ(fit.Solve(&slope, &intercept), 32768.0);
    EXPECT_EQ(slope, 32767.0);
    EXPECT_EQ(intercept, 32767.0);
    fit.ResetSamples(0);
    fit.AddSample(3);
    EXPECT_EQ(fit.SolveGuarded(&slope, &intercept), 32768.0);
    // Samples have a limit as well, and 2001 exceed it.
    fit.ResetSamples(0);
    for (int i = 0; i < 2001; ++i) fit.AddSample(i);
    EXPECT_EQ(fit.Solve(&slope, &intercept), 32768.0);
}

TEST(LineFit, LargeCoordinatesDoNotWrap)
{
    TRegression fit;
    fit.Clear();
    // The squares of x add up to about 1.2e10, beyond 32 bits.
    for (int i = 0; i < 1000; ++i) fit.AddPoint(3000 + i, 2 * (3000 + i) + 1);
    double slope = 0, intercept = 0;
    EXPECT_NEAR(fit.Solve(&slope, &intercept), 0.0, 1e-3);
    EXPECT_NEAR(slope, 2.0, 1e-6);
    EXPECT_NEAR(intercept, 1.0, 1e-3);
}

TEST(LineFit, FromTwoProfiles)
{
    TRegression fit;
    // Columns 10 to 12 and 15 all lie on y = x + 10; the gap at 16 is not counted. The later
    // profile is passed first.
    TRegressionProfile a{10, 13, {20, 21, 22}}, b{15, 17, {25, TRegression::kGap}};
    fit.FromProfiles(b, a);
    double slope = 0, intercept = 0;
    int32_t used = 0;
    EXPECT_NEAR(fit.Solve(&slope, &intercept, &used), 0.0, 1e-9);
    EXPECT_EQ(used, 4);
    EXPECT_NEAR(slope, 1.0, 1e-9);
    EXPECT_NEAR(intercept, 10.0, 1e-9);
}
