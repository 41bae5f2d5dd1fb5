// The Draw_ calls in core coordinates (y upwards) and the polygon geometry.
#include "platform/DrawPrimitives.h"
#include "platform/DrawingServices.h"

#include "Canvas.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The core's y runs upwards: surface rows are -y. The canvas is shifted so that the surface
// rectangle (ox, oy) to (ox + w, oy + h) is the image.
class DrawPrimitivesTest : public ::testing::Test {
protected:
    // Pens, colour and services are globals, so a test has to start from a known state whatever
    // ran before it.
    void SetUp() override
    {
        ResetDrawingState();
        SetUpDrawing();
        ResetDrawPrimitives();
        Wimp_SetPaletteColour(7);
    }
    void TearDown() override
    {
        // The context was taken from a Canvas local to the test body, which is gone by now, so the
        // global must not keep pointing at it.
        CurrentDrawContext = nullptr;
        TheDrawingServices = DrawingServices{};
        ResetDrawingState();
    }
};

// Adds up the triangles of a list with three points for each. The absolute value makes the winding
// irrelevant, and overlapping triangles would show as too large a sum.
double Area(const PointList& t)
{
    double a = 0;
    // Comparing i + 2 with the size avoids the unsigned wrap that size() - 2 would give on an
    // empty list, and it skips an incomplete last triangle.
    for (std::size_t i = 0; i + 2 < t.size(); i += 3)
        a += std::fabs((t[i + 1].x - t[i].x) * (t[i + 2].y - t[i].y) - (t[i + 2].x - t[i].x) * (t[i + 1].y - t[i].y)) / 2;
    return a;
}

TEST_F(DrawPrimitivesTest, FilledRectIsNormalisedAndNegated)
{
    // (10, 20, -5, 8) fills surface x 5-10, y -28 to -20.
    Canvas canvas(20, 40, 0, 40);   // surface y -40..0 is image row 0..40
    Graphics g(canvas.context);
    Draw_FilledRect(10, 20, -5, 8, &g);
    canvas.Finish();
    // The probes sit on both sides of the four edges. The right and lower edges are exclusive: x 9
    // is inked and 10 is not, y -21 is inked and -20 is not.
    EXPECT_TRUE(canvas.Inked(5, 40 - 28));
    EXPECT_TRUE(canvas.Inked(9, 40 - 21));
    EXPECT_TRUE(canvas.Blank(10, 40 - 24));
    EXPECT_TRUE(canvas.Blank(4, 40 - 24));
    EXPECT_TRUE(canvas.Blank(7, 40 - 29));
    EXPECT_TRUE(canvas.Blank(7, 40 - 20));
}

TEST_F(DrawPrimitivesTest, FilledRectIsClippedToTheDrawableSquare)
{
    {
        // The last two arguments are added to surface coordinates. The left edge at 20,000 falls
        // on column 10, so column 12 would be inked if nothing were clipped.
        Canvas canvas(20, 20, -19990, 10);
        Graphics g(canvas.context);
        Draw_FilledRect(20000, 5, 10, -10, &g);   // wholly right of 16,383
        canvas.Finish();
        EXPECT_TRUE(canvas.Blank(12, 10));
    }
    {
        // From -20,000 with width 30,000: drawn from -16,383 to 10,000.
        Canvas right(20, 20, -9990, 10), left(20, 20, 16393, 10);
        // Two views of the same rectangle: column 0 is surface x 9,990 in the first and -16,393 in
        // the second.
        Graphics gr(right.context), gl(left.context);
        Draw_FilledRect(-20000, 5, 30000, -10, &gr);
        Draw_FilledRect(-20000, 5, 30000, -10, &gl);
        right.Finish();
        left.Finish();
        EXPECT_TRUE(right.Inked(9, 10));    // x 9,999
        EXPECT_TRUE(right.Blank(10, 10));   // x 10,000
        EXPECT_TRUE(left.Inked(10, 10));    // x -16,383
        EXPECT_TRUE(left.Blank(9, 10));     // x -16,384
    }
}

TEST_F(DrawPrimitivesTest, LineByMovesThePenInSurfaceOrientation)
{
    Draw_MoveTo(0, 0);
    Draw_LineBy(10, 5, 1, 0, 0);   // no surface and no context: nothing drawn, the pen moves
    EXPECT_EQ(PenPosition.x, 10);
    // The pen is stored with y negated, so 5 upwards becomes -5. Draw_Line takes both ends as
    // absolute positions and leaves the pen at its second end, (3, 4), stored as (3, -4).
    EXPECT_EQ(PenPosition.y, -5);
    Draw_Line(1, 2, 3, 4, 1, 0, 0);
    EXPECT_EQ(PenPosition.x, 3);
    EXPECT_EQ(PenPosition.y, -4);
}

TEST_F(DrawPrimitivesTest, CapTypesOneToThreeRoundBothEnds)
{
    struct Case {
        int cap;
        bool round;
    };
    for (Case c : {Case{0, false}, Case{1, true}, Case{2, true}, Case{3, true}, Case{4, false}}) {
        Canvas canvas(40, 20, 0, 10);
        Graphics g(canvas.context);
        Draw_Line(10, 0, 30, 0, 8, c.cap, 0, &g);
        canvas.Finish();
        // 3 pixels beyond either end lie inside a round cap of radius 4 and outside a flat end.
        EXPECT_EQ(canvas.Inked(7, 10), c.round) << c.cap;
        EXPECT_EQ(canvas.Inked(32, 10), c.round) << c.cap;
        // The middle is checked for each cap type, so a line that was not drawn at all cannot pass
        // as one with flat ends.
        EXPECT_TRUE(canvas.Inked(20, 10));
    }
}

TEST_F(DrawPrimitivesTest, DottedLineDrawsOneUnitInFour)
{
    Canvas canvas(30, 10, 0, 5);
    Graphics g(canvas.context);
    Draw_MoveTo(0, 0);
    Draw_DottedLineBy(24, 0, 1, 0, 0, &g);
    canvas.Finish();
    int inked = 0;
    // A line of width 1 at y 0 straddles rows 4 and 5, so the ink of both is added before the
    // threshold. The sum is compared first, and a column then counts as 0 or 1: 24 units with one
    // drawn in four give 6.
    for (int x = 0; x < 24; ++x)
        inked += canvas.Ink(x, 4) + canvas.Ink(x, 5) > 128;
    EXPECT_EQ(inked, 6);
}

TEST_F(DrawPrimitivesTest, ColourAndOpacityAreTakenAtTheMomentOfDrawing)
{
    Canvas canvas(20, 10, 0, 10);
    Graphics g(canvas.context);
    Wimp_SetPaletteColour(11);   // 221, 0, 0
    SetDrawingAlpha(255);
    Draw_FilledRect(0, 0, 5, 10, &g);
    // The same Graphics serves both rectangles, so the new alpha must be read at the call. At
    // alpha 0 the background stays white.
    SetDrawingAlpha(0);
    Draw_FilledRect(10, 0, 5, 10, &g);
    canvas.Finish();
    EXPECT_EQ(canvas.image.pixel(2, 5), qRgb(221, 0, 0));
    EXPECT_EQ(canvas.image.pixel(12, 5), qRgb(255, 255, 255));
}

TEST_F(DrawPrimitivesTest, SurfacelessTriangleTakesSurfacePointsUnchanged)
{
    Canvas canvas(20, 20);
    CurrentDrawContext = canvas.context;
    // Without a surface the call draws on CurrentDrawContext and does not negate y: the triangle
    // covers the upper left half of the square from 2 to 18, which holds (5, 5) but not (15, 15).
    Draw_FilledTriangle(nullptr, 2, 2, 18, 2, 2, 18);
    canvas.Finish();
    EXPECT_TRUE(canvas.Inked(5, 5));
    EXPECT_TRUE(canvas.Blank(15, 15));
}

TEST_F(DrawPrimitivesTest, FilledPolygonIsTriangulated)
{
    // An L shape (concave) in surface orientation.
    Canvas canvas(20, 20);
    CurrentDrawContext = canvas.context;
    // The corner at (8, 12) turns inwards and makes the outline concave.
    PointList l = {{2, 2}, {8, 2}, {8, 12}, {18, 12}, {18, 18}, {2, 18}};
    Draw_FilledPolygon(l);
    canvas.Finish();
    EXPECT_TRUE(canvas.Inked(5, 10));
    EXPECT_TRUE(canvas.Inked(15, 15));
    EXPECT_TRUE(canvas.Blank(14, 6));   // the notch of the L
}

TEST_F(DrawPrimitivesTest, CurvedBandFollowsTheSlur)
{
    using MacGdiplus::Point;
    Point p[7];
    CurvedBandPoints(0, 0, 50, 20, 100, 0, 4, p);
    EXPECT_EQ(p[1].x, 25);
    EXPECT_EQ(p[2].x, 75);
    EXPECT_EQ(p[1].y, -26);   // H = 20 + (20 - 0) / 3
    // In whole numbers 20 / 3 is 6, so H is 26. The second curve lies the thickness of 4 further
    // up, at 30, and p[6] is back at the starting x.
    EXPECT_EQ(p[4].y, -30);
    EXPECT_EQ(p[6].x, 0);
    // The band is one unit wide, so the two limits cross and the first control point ends up right
    // of the second.
    CurvedBandPoints(10, 0, 10, 5, 11, 0, 2, p);
    EXPECT_EQ(p[1].x, 11);   // at least x0 + 1
    EXPECT_EQ(p[2].x, 10);   // at most x1 - 1

    Canvas canvas(110, 40, 0, 35);
    Graphics g(canvas.context);
    Draw_CurvedBand(0, 0, 50, 20, 100, 0, 4, &g);
    canvas.Finish();
    // The outer curve passes through the middle height 20; the band lies 3 further up there.
    EXPECT_TRUE(canvas.Inked(50, 35 - 21));
    // With its two control points at one height, a cubic reaches three quarters of that height in
    // the middle: 0.75 * 26 is 19.5 and 0.75 * 30 is 22.5. A height of 21 is therefore inside the
    // band, 17 below it and 26 above it.
    EXPECT_TRUE(canvas.Blank(50, 35 - 17));
    EXPECT_TRUE(canvas.Blank(50, 35 - 26));
    EXPECT_TRUE(canvas.Inked(20, 35 - 16));   // a quarter of the way along
    EXPECT_TRUE(canvas.Blank(20, 35 - 12));
}

TEST_F(DrawPrimitivesTest, SuspendedDrawingMovesOnlyTheSecondPen)
{
    TheDrawingServices.isDrawingSuspended = [] { return true; };
    Canvas canvas(20, 20, 0, 20);
    Graphics g(canvas.context);
    Draw_MoveTo(3, 4);
    Draw_LineBy(2, 2, 1, 0, 0, &g);
    Draw_DottedLineBy(1, 1, 1, 0, 0, &g);
    EXPECT_EQ(SuspendedPenPosition.x, 6);
    // The second pen keeps y upwards: 4 + 2 + 1 stays 7, where PenPosition would hold a negated
    // value.
    EXPECT_EQ(SuspendedPenPosition.y, 7);
    EXPECT_EQ(PenPosition.x, 0);
    Draw_LineTo(9, 9, 1, 0, 0, &g);
    EXPECT_EQ(SuspendedPenPosition.x, 9);
    Draw_FilledRect(0, 0, 20, 20, &g);
    Draw_Disc(10, 10, 5, 0, &g);
    // The tables count as built after the disc call, even though nothing is drawn.
    EXPECT_TRUE(CircleTablesBuilt);
    canvas.Finish();
    EXPECT_TRUE(canvas.Blank(10, 10));
}

TEST(Geometry, CircleSegments)
{
    struct Case {
        int radius, quality, segments;
    };
    // Radius 5 gives 5 segments at quality 0 and 20 at quality 1. The smallest count here is 4 and
    // the largest 48, matching the first and twelfth circle tables checked below.
    for (Case c : {Case{1, 2, 4}, Case{5, 0, 5}, Case{5, 1, 20}, Case{10, 2, 48}, Case{2, 0, 4}, Case{3, 7, 12}})
        EXPECT_EQ(Draw_CircleSegments(c.radius, c.quality), c.segments) << c.radius << " " << c.quality;
}

TEST(Geometry, CircleAndSlopeTables)
{
    Draw_InitCircleTables();
    EXPECT_TRUE(CircleTablesBuilt);
    // Index k holds the angle of step k + 1, so a table begins one step in and ends with the full
    // turn: index 3 for 4 segments, index 47 for 48.
    EXPECT_NEAR(CircleCos[0][0], 0, 1e-6);       // a quarter turn of the 4-gon
    EXPECT_NEAR(CircleSin[0][0], 1, 1e-6);
    EXPECT_NEAR(CircleCos[0][3], 1, 1e-6);       // the full turn
    EXPECT_EQ(CircleCos[0][4], 0);               // unused entries stay 0
    EXPECT_NEAR(CircleCos[11][47], 1, 1e-6);
    Draw_InitSlopeTables();
    EXPECT_TRUE(SlopeTablesBuilt);
    EXPECT_NEAR(SlopeTables[0][512], std::sqrt(0.5), 1e-6);   // t = 1: 45 degrees
    EXPECT_NEAR(SlopeTables[2][0], -1, 1e-6);
    EXPECT_NEAR(SlopeTables[5][0], 1, 1e-6);
}

TEST(Geometry, BezierSampling)
{
    struct Case {
        int x3;
        std::size_t points;
    };
    // A curve as small as x3 = 3 yields an empty list, so points are read only in the two larger
    // cases.
    for (Case c : {Case{100, 16}, Case{10, 2}, Case{3, 0}}) {
        PointList pts;
        Draw_BezierPoints(BezierCurve{0, 0, 0, 10, c.x3, 10, c.x3, 20}, pts);
        EXPECT_EQ(pts.size(), c.points) << c.x3;
        if (c.x3 == 100) {
            EXPECT_NEAR(pts.back().x, 100, 1e-3);   // the last point is the end, t = 1
            EXPECT_NEAR(pts.back().y, -20, 1e-3);
        }
        if (c.x3 == 10) {
            // With x controls 0, 0, 10, 10 the curve is 10 * (3 * t * t * (1 - t) + t * t * t),
            // which gives 3.52 at t = 0.4.
            EXPECT_NEAR(pts[0].x, 10 * (3 * 0.16 * 0.6 + 0.064), 1e-4);   // t = 0.4
        }
    }
}

TEST(Geometry, Triangulation)
{
    PointList square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, tris;
    EXPECT_TRUE(triangulatePolygon(square, tris));
    // Four corners make two triangles of three points each.
    EXPECT_EQ(tris.size(), 6u);
    EXPECT_NEAR(Area(tris), 100, 1e-9);

    // Points on one line enclose no area: the call fails and leaves the list empty.
    PointList line = {{0, 0}, {5, 5}, {10, 10}}, none;
    EXPECT_FALSE(triangulatePolygon(line, none));
    EXPECT_TRUE(none.empty());
    PointList two = {{0, 0}, {1, 1}};
    EXPECT_FALSE(triangulatePolygon(two, none));

    // An L made of a 10 by 10 square less a 6 by 6 corner, so the area is 100 - 36 = 64. The
    // reversed list must give the same, so callers need not care about the winding.
    PointList ccw = {{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}};
    PointList cw(ccw.rbegin(), ccw.rend()), a, b;
    EXPECT_TRUE(triangulatePolygon(ccw, a));
    EXPECT_TRUE(triangulatePolygon(cw, b));
    EXPECT_NEAR(Area(a), 64, 1e-9);
    EXPECT_NEAR(Area(b), 64, 1e-9);
}

TEST(Rectangles, PointInRectInEitherVerticalOrder)
{
    IntRect r;
    r.top = 10, r.bottom = 0, r.left = 0, r.right = 10;
    // Packs h into the upper and v into the lower 16 bits. The cast to 16 bits keeps the sign bits
    // of a negative v from spilling into h.
    auto pt = [](int h, int v) { return std::int32_t((std::uint32_t(std::uint16_t(h)) << 16) | std::uint16_t(v)); };
    EXPECT_TRUE(PtInIntRect(pt(5, 5), r));
    // The larger vertical value is the exclusive one, whichever of top and bottom holds it: here
    // 10 is outside and 0 inside.
    EXPECT_FALSE(PtInIntRect(pt(5, 10), r));
    EXPECT_TRUE(PtInIntRect(pt(5, 0), r));
    EXPECT_FALSE(PtInIntRect(pt(10, 5), r));
    EXPECT_TRUE(PtInIntRect(pt(0, 5), r));
    r.top = -4, r.bottom = 6, r.left = -3;
    EXPECT_TRUE(PtInIntRect(pt(-3, -4), r));
    EXPECT_FALSE(PtInIntRect(pt(-4, 0), r));
}

TEST(Rectangles, ValuesAreCutTo16Bits)
{
    IntRect r;
    SetIntRect(&r, 70000, -1, 40000, 5);
    EXPECT_EQ(r.left, 70000 - 65536);
    EXPECT_EQ(r.top, -1);
    EXPECT_EQ(r.right, 40000 - 65536);
    EXPECT_EQ(r.bottom, 5);
    IntRect wide{100000, 0, 0, 0};
    // Of 100000 the lower 16 bits are 34464, which read as a signed value is 34464 - 65536 =
    // -31072. Widening again does not bring the lost bits back.
    ShortRect s = ToShortRect(wide);
    EXPECT_EQ(s.top, std::int16_t(100000 & 0xFFFF));
    EXPECT_EQ(ToIntRect(s).top, -31072);
}

} // namespace
