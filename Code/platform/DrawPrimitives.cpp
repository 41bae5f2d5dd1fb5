// The Draw_ calls on a Graphics surface, outlined text and the polygon geometry.
#include "platform/DrawPrimitives.h"

#include "platform/DrawContext.h"
#include "platform/DrawingServices.h"
#include "platform/Fonts.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cmath>
#include <cstdlib>

using MacGdiplus::Pen;
using MacGdiplus::Point;
using MacGdiplus::PointF;
using MacGdiplus::SolidBrush;

PenPoint PenPosition;
PenPoint SuspendedPenPosition;
float CircleCos[12][48];
float CircleSin[12][48];
std::atomic<bool> CircleTablesBuilt{false};
float SlopeTables[8][513];
std::atomic<bool> SlopeTablesBuilt{false};

namespace {

// The given surface, or a temporary one on the current context for the length of one call.
class Surface {
public:
    // The temporary is built even when a surface is given, and gfx may point at it. A Surface must
    // stay where it was built, since a copy would still point into the first one.
    explicit Surface(Graphics* g) : temp(CurrentDrawContext), gfx(g ? g : &temp) {}
    Graphics* operator->() { return gfx; }
    Graphics* get() { return gfx; }

private:
    Graphics temp;
    Graphics* gfx;
};

void SetUpPen(Pen& pen, int capType, bool dotted)
{
    // Types 1, 2 and 3 all give cap 1; other values give cap 0.
    int cap = (capType == 1 || capType == 2 || capType == 3) ? 1 : 0;
    pen.SetStartCap(cap);
    pen.SetEndCap(cap);
    if (dotted)
        pen.SetDashStyle(2);
}

// The end point comes in surface orientation, so callers negate y first. The stroke starts at
// PenPosition and leaves the pen at its end, which lets successive calls join up.
void StrokeTo(int x, int y, int width, int capType, bool dotted, Graphics* gfx)
{
    Surface s(gfx);
    Pen pen(DrawingColourFromTriple(CurrentDrawColour), float(width));
    SetUpPen(pen, capType, dotted);
    s->StrokeLine(&pen, Point(PenPosition.x, PenPosition.y), Point(x, y));
    PenPosition = {x, y};
}

SolidBrush CurrentBrush() { return SolidBrush(DrawingColourFromTriple(CurrentDrawColour)); }

} // namespace

ShortRect ToShortRect(const IntRect& r)
{
    // A value outside 16 bits wraps: 70000 becomes 4464.
    return ShortRect{std::int16_t(r.top), std::int16_t(r.left), std::int16_t(r.bottom), std::int16_t(r.right)};
}

IntRect ToIntRect(const ShortRect& r) { return IntRect{r.top, r.left, r.bottom, r.right}; }

void Draw_MoveTo(int x, int y)
{
    if (DrawingIsSuspended()) {
        // While drawing is suspended y is kept as given and PenPosition stays put, so drawing
        // later resumes from where the pen last stood.
        SuspendedPenPosition = {x, y};
        return;
    }
    PenPosition = {x, -y};
}

void Draw_LineTo(int x, int y, int width, int capType, int, Graphics* gfx)
{
    if (DrawingIsSuspended()) {
        SuspendedPenPosition = {x, y};
        return;
    }
    StrokeTo(x, -y, width, capType, false, gfx);
}

void Draw_LineBy(int dx, int dy, int width, int capType, int, Graphics* gfx)
{
    if (DrawingIsSuspended()) {
        SuspendedPenPosition.x += dx;
        SuspendedPenPosition.y += dy;
        return;
    }
    // PenPosition already holds a negated y, so an upward dy is subtracted: from (10, -20) a dy of
    // 5 goes to y -25, which is 25 in the core.
    StrokeTo(PenPosition.x + dx, PenPosition.y - dy, width, capType, false, gfx);
}

void Draw_DottedLineBy(int dx, int dy, int width, int capType, int, Graphics* gfx)
{
    if (DrawingIsSuspended()) {
        SuspendedPenPosition.x += dx;
        SuspendedPenPosition.y += dy;
        return;
    }
    StrokeTo(PenPosition.x + dx, PenPosition.y - dy, width, capType, true, gfx);
}

void Draw_Line(int x1, int y1, int x2, int y2, int width, int capType, int, Graphics* gfx)
{
    if (DrawingIsSuspended())
        return;
    // The pen ends at the second point, as after Draw_LineTo, but while drawing is suspended
    // neither pen moves here.
    PenPosition = {x1, -y1};
    StrokeTo(x2, -y2, width, capType, false, gfx);
}

void Draw_RectOutline(int x, int y, int w, int h, int width, Graphics* gfx)
{
    if (DrawingIsSuspended())
        return;
    Surface s(gfx);
    Pen pen(DrawingColourFromTriple(CurrentDrawColour), float(width));
    s->StrokeRectangle(&pen, x, -y, w, -h);
}

void Draw_DottedRect(int x, int y, int w, int h, int width, Graphics* gfx)
{
    // No temporary surface is made here: without a surface nothing is drawn.
    if (DrawingIsSuspended() || !gfx)
        return;
    Pen pen(DrawingColourFromTriple(CurrentDrawColour), float(width));
    pen.SetDashStyle(2);
    gfx->StrokeRectangle(&pen, x, -y, w, -h);
}

// Brings sizes of either sign into one form, cuts the box to 16383 on each side of the origin and
// fills what is left. For x 10, y 20, w 5, h 30 the box runs from 20 up to 50, and the surface
// gets (10, -50, 5, 30).
void Draw_FilledRect(int x, int y, int w, int h, Graphics* gfx)
{
    if (DrawingIsSuspended())
        return;
    // 64-bit arithmetic: the sums below must not overflow for any 32-bit input.
    long long X = x, Y = y, W = w, H = h;
    if (W < 0) {
        X += W;
        W = -W;
    }
    if (H > 0) {
        Y += H;
        H = -H;
    }
    // Now Y is the upper edge and the box runs from Y + H up to Y.
    const long long lim = 0x3FFF;
    long long left = std::max(X, -lim), right = std::min(X + W, lim);
    long long bottom = std::max(Y + H, -lim), top = std::min(Y, lim);
    // Catches zero sizes as well as boxes that lie wholly outside the limits.
    if (right <= left || top <= bottom)
        return;
    Surface s(gfx);
    SolidBrush brush = CurrentBrush();
    s->FillRectangle(&brush, int(left), int(-top), int(right - left), int(top - bottom));
}

void Draw_Circle(int cx, int cy, int r, int width, Graphics* gfx)
{
    if (DrawingIsSuspended()) {
        // A suspended call draws nothing but still makes sure that the tables are ready.
        if (!CircleTablesBuilt)
            Draw_InitCircleTables();
        return;
    }
    Surface s(gfx);
    Pen pen(DrawingColourFromTriple(CurrentDrawColour), float(width));
    // The circle's upper edge is cy + r in the core, which negated gives -cy - r as the top on the
    // surface.
    s->StrokeEllipse(&pen, cx - r, -cy - r, 2 * r, 2 * r);
}

void Draw_Disc(int cx, int cy, int r, int, Graphics* gfx)
{
    if (DrawingIsSuspended()) {
        if (!CircleTablesBuilt)
            Draw_InitCircleTables();
        return;
    }
    Surface s(gfx);
    SolidBrush brush = CurrentBrush();
    s->FillEllipse(&brush, cx - r, -cy - r, 2 * r, 2 * r);
}

// Coordinates are cut towards zero (2.9 to 2, -2.9 to -2). With a surface y is negated and the pen
// stays where it is; without one y lands as given and the pen is left at the first corner.
void Draw_FilledTriangle(Graphics* gfx, float x1, float y1, float x2, float y2, float x3, float y3)
{
    if (DrawingIsSuspended())
        return;
    int ax = int(x1), ay = int(y1), bx = int(x2), by = int(y2), cx = int(x3), cy = int(y3);
    if (gfx) {
        Point pts[3] = {Point(ax, -ay), Point(bx, -by), Point(cx, -cy)};
        SolidBrush brush = CurrentBrush();
        gfx->FillIntPolygon(&brush, pts, 3);
        return;
    }
    // The pen calls negate y once more, so these points land on the surface as given.
    Graphics temp(CurrentDrawContext);
    // The outline has to be started before the first line and filled on the same Graphics, so the
    // temporary is passed to each call.
    BeginFillPath(&temp);
    Draw_MoveTo(ax, -ay);
    Draw_LineTo(bx, -by, 0, 3, 0, &temp);
    Draw_LineTo(cx, -cy, 0, 3, 0, &temp);
    Draw_LineTo(ax, -ay, 0, 3, 0, &temp);
    EndFillPath(&temp);
}

// Splits the shape along the line from corner 1 to corner 3, so the corners must be given in order
// round the edge.
void Draw_FilledQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4)
{
    if (DrawingIsSuspended())
        return;
    Draw_FilledTriangle(nullptr, x1, y1, x2, y2, x3, y3);
    Draw_FilledTriangle(nullptr, x3, y3, x4, y4, x1, y1);
}

void Draw_FilledPolygon(const PointList& points)
{
    PointList triangles;
    triangulatePolygon(points, triangles);   // whatever it found is drawn
    for (std::size_t i = 0; i + 2 < triangles.size(); i += 3)
        Draw_FilledTriangle(nullptr, triangles[i].x, triangles[i].y, triangles[i + 1].x, triangles[i + 1].y,
                            triangles[i + 2].x, triangles[i + 2].y);
}

// The control height H lies a third of the rise beyond ym, because a cubic with both controls at H
// gets only three quarters of the way there; its middle then passes about through ym. For (0, 0),
// middle (50, 30), (100, 0) and g 6, the controls stand at x 25 and 75 and at heights 39 and 45
// (30 * 0.333333333 is cut to 9).
void CurvedBandPoints(int x0, int y0, int xm, int ym, int x1, int y1, int g, Point out[7])
{
    // Keeps each control at least one unit inside its end when xm lies near or beyond that end.
    int xa = std::max(int((double(x0) + xm) / 2), x0 + 1);
    int xb = std::min(int((double(x1) + xm) / 2), x1 - 1);
    int mid = (y0 + y1) / 2;
    int H = ym + int((ym - mid) * 0.333333333);
    out[0] = Point(x0, -y0);
    out[1] = Point(xa, -H);
    out[2] = Point(xb, -H);
    out[3] = Point(x1, -y1);
    out[4] = Point(xb, -(H + g));
    out[5] = Point(xa, -(H + g));
    // Seven points make two cubics: out along the first edge and back along the second to the
    // starting point.
    out[6] = out[0];
}

void Draw_CurvedBand(int x0, int y0, int xm, int ym, int x1, int y1, int g, Graphics* gfx)
{
    if (DrawingIsSuspended())
        return;
    Point pts[7];
    CurvedBandPoints(x0, y0, xm, ym, x1, y1, g, pts);
    Surface s(gfx);
    SolidBrush brush = CurrentBrush();
    s->FillBeziers(&brush, pts, 7);
}

void DrawOutlinedText(int x, int y, const TCHAR* text, ColourTriple textColour, ColourTriple outlineColour)
{
    static const int around[8][2] = {{1, 1}, {-1, -1}, {-1, 1}, {1, -1}, {0, 1}, {0, -1}, {-1, 0}, {1, 0}};
    std::size_t length = TCharLength(text);
    Font_SetColour(outlineColour);
    // The eight shifted copies must come first, so that the text drawn last lies on top of them.
    // The font colour stays at textColour afterwards.
    for (const auto& d : around)
        DrawTextAt(CurrentDrawContext, x + d[0], y + d[1], text, length, nullptr);
    Font_SetColour(textColour);
    DrawTextAt(CurrentDrawContext, x, y, text, length, nullptr);
}

void BeginFillPath(Graphics* gfx)
{
    if (gfx)
        gfx->StartOutline();
}

void EndFillPath(Graphics* gfx)
{
    if (!gfx)
        return;
    // The fill takes the colour that is current now, not the one at BeginFillPath.
    SolidBrush brush = CurrentBrush();
    gfx->FillOutline(&brush);
}

// Geometry ---------------------------------------------------------------------------------------

// The tables are built once whichever thread asks first (the recognition worker rasterises with
// them while the main thread draws); a reset of the flags does not build them again.
namespace {
std::once_flag CircleTablesOnce, SlopeTablesOnce;
void BuildCircleTables();
void BuildSlopeTables();
} // namespace

void Draw_InitCircleTables()
{
    // A second thread waits here until the first has finished building. The flag is raised only
    // afterwards, so whoever sees it set finds the tables filled.
    std::call_once(CircleTablesOnce, BuildCircleTables);
    CircleTablesBuilt = true;
}

void Draw_InitSlopeTables()
{
    std::call_once(SlopeTablesOnce, BuildSlopeTables);
    SlopeTablesBuilt = true;
}

namespace {

void BuildCircleTables()
{
    for (int k = 0; k < 12; ++k) {
        // Row k holds n points at equal angles, beginning one step past angle 0 and ending on the
        // full turn: row 0 has 90, 180, 270 and 360 degrees. The rest of the row is zero.
        int n = 4 * (k + 1);
        for (int j = 0; j < 48; ++j) {
            if (j < n) {
                float a = float(j + 1) * (6.2831855f / float(n));
                CircleCos[k][j] = float(std::cos(double(a)));
                CircleSin[k][j] = float(std::sin(double(a)));
            } else {
                CircleCos[k][j] = CircleSin[k][j] = 0;
            }
        }
    }
}

void BuildSlopeTables()
{
    for (int i = 0; i <= 512; ++i) {
        // The slope runs from 0 to 1 inclusive, hence 513 entries; the last one is 45 degrees.
        float t = float(i) / 512.f;
        double theta = double(float(std::atan2(double(t), 1.0)));
        double c = std::cos(theta), s = std::sin(theta);
        SlopeTables[0][i] = float(c), SlopeTables[1][i] = float(s);
        SlopeTables[2][i] = float(-c), SlopeTables[3][i] = float(s);
        SlopeTables[4][i] = float(s), SlopeTables[5][i] = float(c);
        SlopeTables[6][i] = float(-s), SlopeTables[7][i] = float(c);
    }
}

} // namespace

// Radius 5 gives 5 segments at quality 0, 40 at quality 2 and 20 otherwise; radius 20 at quality 2
// is cut from 160 to 48, the length of a table row.
int Draw_CircleSegments(int radius, int quality)
{
    if (radius < 2)
        return 4;
    int n = radius * (quality == 0 ? 1 : quality == 2 ? 8 : 4);
    return std::clamp(n, 4, 48);
}

void Draw_BezierPoints(const BezierCurve& c, PointList& points)
{
    // The step follows the horizontal distance of the ends: 40 units give 10 steps of 0.1, and
    // from 64 units on it stays at 16 steps. Ends less than 4 units apart in x add no point.
    double n = std::fabs(double(c.x3) - c.x0) / 4.0;
    double s = 1.0 / std::min(16.0, n);
    if (!(s <= 1.01))
        return;
    // The start point is left to the caller, since t begins at the first step. The limit 1.01
    // admits a last t that rounding has put just above 1. Points are appended, with y negated.
    for (double t = s; t <= 1.01; t += s) {
        double u = 1 - t;
        double x = u * u * u * c.x0 + 3 * t * u * u * c.x1 + 3 * t * t * u * c.x2 + t * t * t * c.x3;
        double y = u * u * u * c.y0 + 3 * t * u * u * c.y1 + 3 * t * t * u * c.y2 + t * t * t * c.y3;
        points.push_back(PointF(float(x), float(-y)));
    }
}

// Cuts off one ear (a corner whose triangle holds no other vertex) at a time until two vertices
// are left, so n points give n - 2 triangles. False means too few points or no ear left to find;
// triangles found before that stay in the list.
bool triangulatePolygon(const PointList& pts, PointList& triangles)
{
    const int n = int(pts.size());
    if (n < 3)
        return false;
    double area = 0;
    for (int p = n - 1, q = 0; q < n; p = q++)
        area += double(pts[p].x) * pts[q].y - double(pts[q].x) * pts[p].y;
    area *= 0.5;
    std::vector<int> V(n);
    // The ear test needs an anticlockwise order (y upwards), so a ring with a negative or zero
    // signed area is walked backwards.
    for (int i = 0; i < n; ++i)
        V[i] = area > 0 ? i : n - 1 - i;
    auto cross = [](const PointF& a, const PointF& b, const PointF& p) {
        return (double(b.x) - a.x) * (double(p.y) - a.y) - (double(b.y) - a.y) * (double(p.x) - a.x);
    };
    // Starting at the last index makes vertex 0 the first corner tested. Two fruitless rounds over
    // the remaining vertices end the search.
    int nv = n, tries = 2 * nv, v = nv - 1;
    while (nv > 2) {
        if (tries-- <= 0)
            return false;
        int u = v;
        if (u >= nv)
            u = 0;
        v = u + 1;
        if (v >= nv)
            v = 0;
        int w = v + 1;
        if (w >= nv)
            w = 0;
        // These refer into pts, not into V, so erasing from V leaves them valid; pts and triangles
        // must be different lists.
        const PointF &A = pts[V[u]], &B = pts[V[v]], &C = pts[V[w]];
        // Rejects corners that bend inwards or lie on a straight line.
        bool ear = cross(A, B, C) >= 1e-10;
        for (int k = 0; ear && k < nv; ++k) {
            if (k == u || k == v || k == w)
                continue;
            const PointF& P = pts[V[k]];
            // A point on an edge counts as inside, so another vertex with the same coordinates as
            // a corner also blocks the ear.
            if (cross(B, C, P) >= 0 && cross(C, A, P) >= 0 && cross(A, B, P) >= 0)
                ear = false;
        }
        if (!ear)
            continue;
        triangles.push_back(A);
        triangles.push_back(B);
        triangles.push_back(C);
        // After the erase, v names the vertex that followed the removed one, and the count of
        // tries starts afresh.
        V.erase(V.begin() + v);
        --nv;
        tries = 2 * nv;
    }
    return true;
}

bool PtInIntRect(std::int32_t point, const IntRect& rect)
{
    ShortRect r = ToShortRect(rect);
    int v = std::int16_t(point & 0xFFFF);
    int h = std::int16_t((std::uint32_t(point) >> 16) & 0xFFFF);
    // The right edge is outside, and left and right are not swapped, so a box with left beyond
    // right holds nothing. Top and bottom may come in either order.
    if (h < r.left || h >= r.right)
        return false;
    int lo = std::min<int>(r.top, r.bottom), hi = std::max<int>(r.top, r.bottom);
    return v >= lo && v < hi;
}

void SetIntRect(IntRect* rect, int left, int top, int right, int bottom)
{
    // Each value wraps to 16 bits before it is stored in its 32-bit field.
    rect->top = std::int16_t(top);
    rect->left = std::int16_t(left);
    rect->bottom = std::int16_t(bottom);
    rect->right = std::int16_t(right);
}

void ResetDrawPrimitives()
{
    PenPosition = {};
    SuspendedPenPosition = {};
    CircleTablesBuilt = false;
    SlopeTablesBuilt = false;
}
