// The drawing classes: fill rules, pens, dashes, joins, paths and the surface's settings.
#include "platform/DrawContext.h"
#include "platform/MacGdiplus.h"

#include "Canvas.h"

#include <gtest/gtest.h>

using namespace MacGdiplus;

namespace {

const Color Black(255, 0, 0, 0);

TEST(GraphicsPath, FillModeZeroIsEvenOddAndOthersWinding)
{
    // The getter does not return the number passed in: 0 reads back as 1, and 1 or 5 as 0. Handing
    // a read mode to another path's constructor would therefore swap the fill rule.
    EXPECT_EQ(GraphicsPath(0).GetFillMode(), 1);
    EXPECT_EQ(GraphicsPath(1).GetFillMode(), 0);
    GraphicsPath p(0);
    p.SetFillMode(5);
    EXPECT_EQ(p.GetFillMode(), 0);
}

// A five-pointed star drawn in one stroke: its centre is a hole under even-odd and filled under winding.
TEST(Graphics, SelfIntersectingPolygonShowsTheEvenOddHole)
{
    // Each edge skips a neighbouring tip, so the outline goes round the centre twice: an even
    // count, which is a hole under even-odd, but not zero, which is filled under winding. The tips
    // are enclosed once. The overload without a mode must act as mode 0.
    const Point star[5] = {Point(20, 2), Point(31, 36), Point(2, 14), Point(38, 14), Point(9, 36)};
    struct Case {
        bool withMode;
        int mode;
        bool centreFilled;
    };
    for (Case c : {Case{false, 0, false}, Case{true, 0, false}, Case{true, 1, true}}) {
        Canvas canvas(40, 40);
        Graphics g(canvas.context);
        SolidBrush brush(Black);
        if (c.withMode)
            g.FillIntPolygon(&brush, star, 5, c.mode);
        else
            g.FillIntPolygon(&brush, star, 5);
        canvas.Finish();
        EXPECT_EQ(canvas.Inked(20, 20), c.centreFilled) << c.withMode << c.mode;
        EXPECT_TRUE(canvas.Inked(20, 8));     // a point of the star is filled either way
        EXPECT_TRUE(canvas.Blank(2, 38));     // outside
    }
}

TEST(Graphics, CountsBelowTwoDrawNothingAndNoContextDrawsNothing)
{
    Canvas canvas(10, 10);
    Graphics g(canvas.context);
    // 42 is no context made by a canvas: the object keeps the number for GetHandle, but drawing
    // and opening an outline have no effect.
    Graphics none(std::uint64_t(42));
    SolidBrush brush(Black);
    Pen pen(Black, 3);
    const Point one[1] = {Point(5, 5)};
    g.FillIntPolygon(&brush, one, 1);
    g.StrokePolygon(&pen, one, 1);
    g.StrokeSegments(&pen, one, 1);
    g.FillRectangle(nullptr, 0, 0, 10, 10);
    none.FillRectangle(&brush, 0, 0, 10, 10);
    none.StartOutline();
    EXPECT_FALSE(none.HasOpenOutline());
    EXPECT_EQ(none.GetHandle(), 42u);
    g.FillOutline(&brush);   // no outline open: nothing happens
    canvas.Finish();
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_TRUE(canvas.Blank(x, y)) << x << "," << y;
}

TEST(Graphics, AntialiasIsAlwaysOnAndSmoothingOnlyForMode4)
{
    Canvas canvas(4, 4);
    Graphics g(canvas.context);
    // Each setting is switched off first, so a true afterwards can only come from the call under
    // test.
    DC_SetShouldAntialias(canvas.context, false);
    g.SetAntialiasMode(3);
    EXPECT_TRUE(DC_ShouldAntialias(canvas.context));
    DC_SetShouldSmoothFonts(canvas.context, false);
    g.SetTextSmoothingMode(3);
    EXPECT_FALSE(DC_ShouldSmoothFonts(canvas.context));
    g.SetTextSmoothingMode(4);
    EXPECT_TRUE(DC_ShouldSmoothFonts(canvas.context));
}

TEST(Graphics, FloatLinesAreTruncatedTowardZero)
{
    // (1.9, 2.9) to (30.9, 2.9) strokes the line at y 2: rows 1 and 2 under a 2-wide pen, not row 3.
    Canvas canvas(34, 8);
    Graphics g(canvas.context);
    Pen pen(Black, 2);
    // Taken as they are, these coordinates would put the 2-wide line between y 1.9 and 3.9 and
    // touch row 3. Cut to y 2, it covers 1 to 3, which is rows 1 and 2 exactly.
    g.StrokeLine(&pen, 1.9f, 2.9f, 30.9f, 2.9f);
    canvas.Finish();
    EXPECT_TRUE(canvas.Inked(15, 1));
    EXPECT_TRUE(canvas.Inked(15, 2));
    EXPECT_TRUE(canvas.Blank(15, 3));
    EXPECT_TRUE(canvas.Blank(31, 2));   // ends at x 30
}

TEST(Graphics, LinesWhileAnOutlineIsOpenAreCollectedAndFilled)
{
    Canvas canvas(20, 20);
    Graphics g(canvas.context);
    Pen pen(Black, 1);
    // From here until FillOutline, StrokeLine adds to the outline, and FillOutline also closes it.
    // The three lines meet end to end and form the upper right half of a square.
    g.StartOutline();
    g.StrokeLine(&pen, Point(2, 2), Point(18, 2));
    g.StrokeLine(&pen, Point(18, 2), Point(18, 18));
    g.StrokeLine(&pen, Point(18, 18), Point(2, 2));
    EXPECT_TRUE(g.HasOpenOutline());
    SolidBrush brush(Black);
    g.FillOutline(&brush);
    EXPECT_FALSE(g.HasOpenOutline());
    canvas.Finish();
    EXPECT_TRUE(canvas.Inked(14, 6));    // inside the triangle
    EXPECT_TRUE(canvas.Blank(5, 14));    // the other half of the square
}

TEST(GraphicsPath, ConsecutiveLinesThatMeetMakeOneFigure)
{
    // The Point overload continues the current figure when its start equals the previous end, as
    // at (5, 5); one pixel off, (6, 5), starts a new figure. The overload with four numbers starts
    // a new one even where the ends meet.
    GraphicsPath joined(0), apart(0);
    joined.AddLine(Point(1, 1), Point(5, 5));
    joined.AddLine(Point(5, 5), Point(9, 1));
    apart.AddLine(Point(1, 1), Point(5, 5));
    apart.AddLine(Point(6, 5), Point(9, 1));
    EXPECT_EQ(DrawPath_FigureCount(joined.GetPath()), 1);
    EXPECT_EQ(DrawPath_FigureCount(apart.GetPath()), 2);
    GraphicsPath always(0);
    always.AddLine(1, 1, 5, 5);
    always.AddLine(5, 5, 9, 1);
    EXPECT_EQ(DrawPath_FigureCount(always.GetPath()), 2);
}

TEST(GraphicsPath, AddBeziersTakesOnlyCompleteTriples)
{
    Point pts[10];
    for (int i = 0; i < 10; ++i)
        pts[i] = Point(i, i * i);
    struct Case {
        int count, curves;
    };
    // The first point starts the chain and each curve takes three more, so the count is (count -
    // 1) / 3 rounded down: 9 points give 2 curves and leave two points unused.
    for (Case c : {Case{4, 1}, Case{7, 2}, Case{9, 2}, Case{10, 3}, Case{3, 0}}) {
        GraphicsPath p(0);
        p.Create();
        p.AddBeziers(pts, c.count);
        EXPECT_EQ(DrawPath_CurveCount(p.GetPath()), c.curves) << c.count;
    }
    // With a null array the count of 7 is not acted on, though it would otherwise give two curves.
    GraphicsPath p(0);
    p.AddBeziers(static_cast<const Point*>(nullptr), 7);
    EXPECT_EQ(DrawPath_CurveCount(p.GetPath()), 0);
}

TEST(Pen, WidthIsAWholeNumberOfAtLeastOne)
{
    struct Case {
        float in, out;
    };
    // The fraction is dropped, then the result is raised to 1 if it is lower: 2.9 gives 2, while
    // 0.4 and -3 both give 1.
    for (Case c : {Case{0.4f, 1}, Case{-3, 1}, Case{2.9f, 2}, Case{7, 7}}) {
        Pen pen(Black, c.in);
        EXPECT_EQ(pen.GetWidth(), c.out) << c.in;
    }
}

TEST(Pen, JoinAndCapFields)
{
    Pen pen(Black, 1);
    pen.SetLineJoin(1);
    pen.SetLineJoin(2);
    EXPECT_EQ(pen.GetLineJoin(), 1);   // 2 leaves the join as it was
    // Unlike 2, which is ignored, 7 does change the join and puts it back to 0.
    pen.SetLineJoin(7);
    EXPECT_EQ(pen.GetLineJoin(), 0);
    // The cap set last wins for both ends, so the start cap reads 0 after SetEndCap(0).
    pen.SetStartCap(1);
    pen.SetEndCap(0);
    EXPECT_EQ(pen.GetStartCap(), 0);   // one cap field for both ends
    pen.SetLineCap(2, 1, 0);
    EXPECT_EQ(pen.GetLineCap(), 1);
}

TEST(Pen, BrushCopyAndDashPattern)
{
    SolidBrush solid(Color(255, 10, 20, 30));
    Pen pen(&solid, 2);
    ASSERT_NE(pen.GetBrush(), nullptr);
    // The pen holds its own copy: another address, the same colour. The caller's brush is not the
    // one it hands back.
    EXPECT_NE(pen.GetBrush(), &solid);
    EXPECT_EQ(pen.GetBrush()->ReadColour().greenByte, 20);
    EXPECT_EQ(pen.GetDrawingMode(), 3);
    SolidBrush other(Black);
    pen.SetBrush(&other);   // the pen keeps its first brush
    EXPECT_EQ(pen.GetBrush()->ReadColour().greenByte, 20);
    // A bare Brush is not taken over: the pen then has no brush, and its drawing mode is 2 instead
    // of 3.
    Brush plain;
    Pen plainPen(&plain, 1);
    EXPECT_EQ(plainPen.GetBrush(), nullptr);
    EXPECT_EQ(plainPen.GetDrawingMode(), 2);

    const float lengths[3] = {2, 1.5f, 4};
    // A count of 0 leaves the pen without dashes even though the array is valid.
    pen.SetDashPattern(lengths, 0, 1);
    EXPECT_EQ(pen.GetDashCount(), 0);
    pen.SetDashPattern(lengths, 3, 0.5f);
    EXPECT_EQ(pen.GetDashCount(), 3);
    EXPECT_EQ(pen.GetDashUnit(), 0.5f);
    EXPECT_DOUBLE_EQ(pen.GetDashArray()[1], 1.5);
}

TEST(Graphics, DashStylesAreInUserUnits)
{
    Canvas canvas(4, 4);
    Graphics g(canvas.context);
    double d[8];
    Pen wide(Black, 5);
    wide.SetDashStyle(3);
    // ApplyPen writes the dash to the context, where it stays for the next pen. The three pens
    // below therefore depend on their order: the unknown style is seen to keep these four lengths,
    // and the solid pen to clear them. The lengths are not multiplied by the width of 5.
    g.ApplyPen(&wide);
    ASSERT_EQ(DC_GetLineDash(canvas.context, d, 8), 4);
    EXPECT_EQ(d[0], 3);
    EXPECT_EQ(d[1], 3);
    EXPECT_EQ(d[2], 1);
    EXPECT_EQ(d[3], 3);
    Pen odd(Black, 1);
    odd.SetDashStyle(9);
    g.ApplyPen(&odd);
    EXPECT_EQ(DC_GetLineDash(canvas.context, d, 8), 4);   // unknown style keeps the dash
    Pen solid(Black, 1);
    g.ApplyPen(&solid);
    EXPECT_EQ(DC_GetLineDash(canvas.context, d, 8), 0);
}

// A dashed line 2 wide: 3 pixels drawn, 3 left out, whatever the width (not 6 and 6).
TEST(Graphics, DashedLineComesOutInUserUnits)
{
    Canvas canvas(40, 6);
    Graphics g(canvas.context);
    Pen pen(Black, 2);
    pen.SetDashStyle(1);
    // At y 3 and 2 wide the line covers rows 2 and 3, so row 2 is fully inked wherever a dash
    // lies.
    g.StrokeLine(&pen, 0, 3, 36, 3);
    canvas.Finish();
    std::string row;
    // A question mark stands for a pixel neither fully inked nor blank, so a dash edge that falls
    // inside a pixel fails the comparison too. 36 pixels are six periods of 3 drawn and 3 left
    // out.
    for (int x = 0; x < 36; ++x)
        row += canvas.Inked(x, 2) ? '#' : canvas.Blank(x, 2) ? '.' : '?';
    EXPECT_EQ(row, "###...###...###...###...###...###...");
}

TEST(Graphics, MiterAndRoundJoinsDifferAtTheCorner)
{
    for (int join : {0, 1}) {
        Canvas canvas(30, 30);
        Graphics g(canvas.context);
        Pen pen(Black, 8);
        pen.SetLineJoin(join);
        // The pen reaches 4 to each side of the edge, so the frame's outer corner is at (4, 4) and
        // its hole runs from 12 to 18. The centre of pixel (4, 4) is about 4.95 from the corner
        // point (8, 8), beyond the radius of 4 of a round join.
        g.StrokeRectangle(&pen, 8, 8, 14, 14);
        canvas.Finish();
        // The outer corner pixel lies inside a miter join and outside a round one.
        EXPECT_EQ(canvas.Inked(4, 4), join == 0) << join;
        EXPECT_TRUE(canvas.Inked(15, 5));
        EXPECT_TRUE(canvas.Blank(15, 15));
    }
}

TEST(Graphics, BeziersAndArcs)
{
    Canvas canvas(40, 40);
    Graphics g(canvas.context);
    SolidBrush brush(Black);
    // Seven points make two curves that share (38, 20) and end where they began. The inner points
    // only pull the curve: at x 20 the upper one reaches y 5, not 0, so (20, 10) is inside while
    // (3, 3) stays outside.
    const Point lens[7] = {Point(2, 20), Point(12, 0),  Point(28, 0), Point(38, 20),
                           Point(28, 40), Point(12, 40), Point(2, 20)};
    g.FillBeziers(&brush, lens, 7);
    canvas.Finish();
    EXPECT_TRUE(canvas.Inked(20, 20));
    EXPECT_TRUE(canvas.Inked(20, 10));
    EXPECT_TRUE(canvas.Blank(3, 3));
}

} // namespace
