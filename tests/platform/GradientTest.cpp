// The linear gradient brush, its tiling and shading, the cardinal curve and the natural spline.
#include "platform/DrawContext.h"
#include "platform/MacGdiplus.h"

#include "Canvas.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace MacGdiplus;

namespace {

// Alpha comes first in the constructor, followed by red, green and blue.
const Color Black(255, 0, 0, 0);
const Color White(255, 255, 255, 255);

TEST(LinearGradientBrush, ModeAndAngleFromPoints)
{
    struct Case {
        PointF a, b;
        int mode;
        float angle;
    };
    // Mode 2 is the diagonal on which x and y grow together, mode 3 the one on which they run
    // against each other, 1 is vertical and 0 horizontal. Only the diagonals carry an angle; the
    // vertical case reports 0.
    const Case cases[] = {{PointF(0, 0), PointF(10, 10), 2, float(M_PI / 4)},
                          {PointF(0, 10), PointF(10, 0), 3, float(-M_PI / 4)},
                          {PointF(3, 0), PointF(3, 9), 1, 0},
                          {PointF(0, 4), PointF(8, 4), 0, 0}};
    for (const Case& c : cases) {
        LinearGradientBrush b(c.a, c.b, Black, White);
        EXPECT_EQ(b.GetMode(), c.mode);
        EXPECT_NEAR(b.GetAngle(), c.angle, 1e-6);
        EXPECT_EQ(b.GetType(), 4);
        EXPECT_EQ(b.GetBlendCount(), 2);
    }
}

TEST(LinearGradientBrush, RectangleModesPlaceTheEnds)
{
    // Mode 2 on a rectangle runs from the top right corner, 10 + 30 = 40 and 20, to the bottom
    // left, 10 and 20 + 40 = 60.
    LinearGradientBrush diag(Rect(10, 20, 30, 40), Black, White, 2);
    EXPECT_EQ(diag.GetStart().x, 40);
    EXPECT_EQ(diag.GetStart().y, 20);
    EXPECT_EQ(diag.GetEnd().x, 10);
    EXPECT_EQ(diag.GetEnd().y, 60);
    LinearGradientBrush vert(Rect(10, 20, 30, 40), Black, White, 1);
    EXPECT_EQ(vert.GetEnd().x, 10);
    EXPECT_EQ(vert.GetEnd().y, 60);
    // The angle goes in as degrees and is kept in radians: 120 becomes about 2.094.
    LinearGradientBrush angled(RectF(0, 0, 10, 10), Black, White, 120.f, false);
    EXPECT_EQ(angled.GetMode(), 2);
    EXPECT_NEAR(angled.GetAngle(), 120 * M_PI / 180, 1e-6);
}

TEST(LinearGradientBrush, BlendOutsideTheRangeIsIgnored)
{
    LinearGradientBrush b(PointF(0, 0), PointF(10, 0), Black, White);
    // One factor above 1 is enough to refuse the whole call, so the blend keeps its two entries. A
    // count of 0 is refused in the same way.
    const float badFactors[3] = {0, 1.2f, 1}, positions[3] = {0, 0.5f, 1};
    b.SetBlend(badFactors, positions, 3);
    EXPECT_EQ(b.GetBlendCount(), 2);
    const float factors[3] = {0, 0.5f, 1};
    b.SetBlend(factors, positions, 0);
    EXPECT_EQ(b.GetBlendCount(), 2);
    b.SetBlend(factors, positions, 3);
    EXPECT_EQ(b.GetBlendCount(), 3);
    LinearGradientBrush copy(b), assigned(PointF(0, 0), PointF(0, 5), White, Black);
    assigned = b;
    const LinearGradientBrush& self = assigned;
    // Assigning the brush to itself must keep its blend; an operator that released its own arrays
    // before copying would lose them.
    assigned = self;
    EXPECT_EQ(copy.GetBlendCount(), 3);
    EXPECT_EQ(assigned.GetBlendCount(), 3);
    // The direction is taken over as well: assigned was built as a vertical brush, and b is
    // horizontal.
    EXPECT_EQ(assigned.GetMode(), 0);
}

TEST(LinearGradientBrush, DefaultBlendInterpolatesAllFourComponents)
{
    LinearGradientBrush b(PointF(0, 0), PointF(10, 0), Color(200, 100, 0, 40), Color(0, 20, 255, 240));
    float c[4];
    // The components come out as red, green, blue and alpha. A quarter of the way along, red is
    // 0.75 * 100 + 0.25 * 20 = 80 and alpha is 0.75 * 200 = 150, each divided by 255.
    b.EvaluateShading(0.25, c);
    EXPECT_NEAR(c[0], (0.75 * 100 + 0.25 * 20) / 255, 1e-6);
    EXPECT_NEAR(c[1], (0.25 * 255) / 255, 1e-6);
    EXPECT_NEAR(c[2], (0.75 * 40 + 0.25 * 240) / 255, 1e-6);
    EXPECT_NEAR(c[3], (0.75 * 200) / 255, 1e-6);
    b.EvaluateShading(0, c);
    EXPECT_NEAR(c[0], 100 / 255.0, 1e-6);
}

TEST(LinearGradientBrush, HorizontalTiling)
{
    LinearGradientBrush b(PointF(0, 0), PointF(10, 0), Black, White);
    // One copy of the gradient is 10 wide. The range from 5 to 8 lies within the first copy, so a
    // single offset of 0 is enough.
    auto inside = b.TileOffsets(5, 0, 8, 4);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0].x, 0);
    auto wide = b.TileOffsets(-5, 0, 25, 4);
    ASSERT_EQ(wide.size(), 5u);
    // The range from -5 to 25 begins inside the copy at -10 and ends inside the one at 20; one
    // further copy at 30 follows.
    const float expected[5] = {-10, 0, 10, 20, 30};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(wide[i].x, expected[i]) << i;
    // With a span of 0 the step from copy to copy would be 0 as well, so the list must come back
    // empty.
    LinearGradientBrush flat(RectF(3, 0, 0, 10), Black, White, 0);   // zero span: nothing drawn
    EXPECT_TRUE(flat.TileOffsets(-5, 0, 25, 4).empty());
}

TEST(Graphics, GradientFillIsClippedToTheShapeAndTiled)
{
    Canvas canvas(44, 10);
    Graphics g(canvas.context);
    LinearGradientBrush b(PointF(0, 0), PointF(20, 0), Black, White);
    // The brush spans 20 and the rectangle 40, so two copies stand side by side.
    g.FillRectangle(&b, 0, 2, 40, 6);
    GraphicsPath rect(0);
    rect.AddRectangle(0, 2, 40, 6);
    g.SetGradientBounds(&rect);
    EXPECT_EQ(g.GetGradientBottomRight().x, 40);
    canvas.Finish();
    EXPECT_GT(canvas.Ink(2, 5), 200);    // dark at the start of each copy
    EXPECT_LT(canvas.Ink(18, 5), 40);    // light at its end
    // Column 25 lies 5 into the second copy. Mirrored tiling would be light there instead of
    // matching column 5.
    EXPECT_NEAR(canvas.Ink(25, 5), canvas.Ink(5, 5), 16);   // the second copy repeats the first
    EXPECT_TRUE(canvas.Blank(5, 0));     // outside the rectangle
    EXPECT_TRUE(canvas.Blank(42, 5));
}

TEST(Graphics, GradientPenStrokesTheOutline)
{
    Canvas canvas(30, 30);
    Graphics g(canvas.context);
    // Both ends are black, so the test depends only on where the pen paints and not on the
    // shading.
    LinearGradientBrush b(PointF(0, 0), PointF(30, 0), Black, Black);
    Pen pen(&b, 4);
    g.StrokeRectangle(&pen, 5, 5, 20, 20);
    canvas.Finish();
    EXPECT_TRUE(canvas.Inked(15, 5));
    EXPECT_TRUE(canvas.Blank(15, 15));
}

TEST(CurveSegment, StepCountIsCappedAt79)
{
    CurveSegment s;
    EXPECT_EQ(s.steps, 5);
    s.SetSteps(100);
    // The result would still be 5 if too large a value were ignored; it is lowered to the limit
    // instead.
    EXPECT_EQ(s.steps, 79);
}

TEST(Graphics, CardinalCurveOfTwoPointsRunsFromFirstToLast)
{
    Canvas canvas(40, 20);
    Graphics g(canvas.context);
    Pen pen(Black, 2);
    const PointF pts[2] = {PointF(5, 10), PointF(35, 10)};
    g.StrokeCurve(&pen, pts, 2, 0.5f);
    canvas.Finish();
    // The pen is 2 wide around y = 10 and so touches rows 9 and 10. The loop stays clear of the
    // ends at 5 and 35.
    for (int x = 7; x <= 33; x += 2)
        EXPECT_TRUE(canvas.Inked(x, 9) || canvas.Inked(x, 10)) << x;
    EXPECT_TRUE(canvas.Blank(20, 3));
}

TEST(Graphics, CardinalCurvePassesThroughItsPoints)
{
    Canvas canvas(60, 40);
    Graphics g(canvas.context);
    Pen pen(Black, 2);
    const PointF pts[3] = {PointF(5, 30), PointF(30, 8), PointF(55, 30)};
    g.StrokeCurve(&pen, pts, 3, 0.5f);
    canvas.Finish();
    EXPECT_TRUE(canvas.Inked(30, 8) || canvas.Inked(30, 7));
    // A curve closed back to its first point would cross here, since both ends lie at y = 30.
    EXPECT_TRUE(canvas.Blank(30, 30));
}

TEST(Graphics, SplineOfTwoPointsIsStraight)
{
    Canvas canvas(40, 20);
    Graphics g(canvas.context);
    Pen pen(Black, 2);
    const PointF pts[2] = {PointF(2, 2), PointF(38, 18)};
    g.StrokeSpline(&pen, pts, 2, 4);
    canvas.Finish();
    // (20, 10) is the midpoint between (2, 2) and (38, 18).
    EXPECT_TRUE(canvas.Inked(20, 10));
    EXPECT_TRUE(canvas.Blank(20, 3));
}

TEST(Graphics, SplineBendsThroughInnerPoints)
{
    Canvas canvas(50, 40);
    Graphics g(canvas.context);
    Pen pen(Black, 2);
    const PointF pts[4] = {PointF(2, 30), PointF(17, 8), PointF(32, 8), PointF(47, 30)};
    g.StrokeSpline(&pen, pts, 4, 8);
    canvas.Finish();
    EXPECT_TRUE(canvas.Inked(17, 8) || canvas.Inked(17, 7) || canvas.Inked(17, 9));
    // The row through both end points stays empty in the middle, so the spline is left open.
    EXPECT_TRUE(canvas.Blank(25, 30));
}

} // namespace
