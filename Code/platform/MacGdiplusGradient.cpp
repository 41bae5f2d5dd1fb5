// The linear gradient brush, the gradient bounds, the cardinal curve and the natural spline.
#include "platform/MacGdiplus.h"

#include "platform/DrawContext.h"

#include <algorithm>
#include <cmath>

namespace MacGdiplus {

namespace {

// Paints linear gradients, repeating them until they fill a bounding box, and strokes two kinds of
// smooth curve through given points. A brush keeps two end points, two colours and a blend table;
// DrawOver asks TileOffsets where the copies go, and each copy's shading calls back into
// EvaluateShading for its colours. SetGradientBounds stores the box that a later DrawGradientOver
// fills, so it has to run first. The cardinal curve is built from segments that each need the
// following point, while the spline solves for all its points at once; both end as short straight
// lines.
int RoundAway(double v) { return static_cast<int>(std::round(v)); }

} // namespace

// Points, colours and mode are left alone: the constructors that call this fill them in
// afterwards. The two default stops give plain first colour at 0 and plain second colour at 1.
void LinearGradientBrush::Reset()
{
    type = BrushTypeLinearGradient;
    blendCount = 2;
    blendFactors = {0.f, 1.f};
    blendPositions = {0.f, 1.f};
    angle = 0;
    angleScalable = false;
}

void LinearGradientBrush::SetColours(const Color& c1, const Color& c2)
{
    first[0] = c1.red, first[1] = c1.green, first[2] = c1.blue, first[3] = c1.alpha;
    second[0] = c2.red, second[1] = c2.green, second[2] = c2.blue, second[3] = c2.alpha;
}

void LinearGradientBrush::ModeFromPoints()
{
    // Two coinciding points also land here as mode 1; TileOffsets then finds a zero length and
    // returns no copies, so nothing is drawn.
    if (startX == endX)
        mode = 1;
    else if (startY == endY)
        mode = 0;
    else if ((startX > endX && startY < endY) || (startX < endX && startY > endY))
        mode = 3;
    else
        mode = 2;
}

void LinearGradientBrush::AngleFromPoints()
{
    // Lines parallel to an axis keep the angle they had, which is 0 after Reset; this also keeps
    // the division away from equal x values. From (0,0) to (100,100) the result is atan(1), about
    // 0.785 radians.
    if (startX != endX && startY != endY)
        angle = float(std::atan((startY - endY) / (startX - endX)));
}

LinearGradientBrush::LinearGradientBrush(const PointF& s, const PointF& e, const Color& c1, const Color& c2)
{
    Reset();
    startX = s.x, startY = s.y, endX = e.x, endY = e.y;
    SetColours(c1, c2);
    ModeFromPoints();
    if (mode >= 2)
        AngleFromPoints();
}

LinearGradientBrush::LinearGradientBrush(const Point& s, const Point& e, const Color& c1, const Color& c2)
    : LinearGradientBrush(PointF(float(s.x), float(s.y)), PointF(float(e.x), float(e.y)), c1, c2)
{
}

LinearGradientBrush::LinearGradientBrush(const RectF& r, const Color& c1, const Color& c2, int m)
{
    Reset();
    SetColours(c1, c2);
    switch (m) {
    case 0: startX = r.x, startY = r.y, endX = r.x + r.width, endY = r.y; break;
    case 1: startX = r.x, startY = r.y, endX = r.x, endY = r.y + r.height; break;
    case 2: startX = r.x + r.width, startY = r.y, endX = r.x, endY = r.y + r.height; break;
    case 3: startX = r.x, startY = r.y, endX = r.x + r.width, endY = r.y + r.height; break;
    default: break;
    }
    // TileOffsets tells only 0 and 1 from the rest, and takes every other value as diagonal.
    mode = static_cast<std::uint8_t>(m);
    AngleFromPoints();
}

LinearGradientBrush::LinearGradientBrush(const Rect& r, const Color& c1, const Color& c2, int m)
    : LinearGradientBrush(RectF(float(r.x), float(r.y), float(r.width), float(r.height)), c1, c2, m)
{
}

LinearGradientBrush::LinearGradientBrush(const RectF& r, const Color& c1, const Color& c2, float degrees,
                                         bool scalable)
{
    Reset();
    SetColours(c1, c2);
    // Both points lie on the top edge, so their y values are equal. TileOffsets therefore returns
    // a single unshifted copy for a brush made this way.
    startX = r.x, startY = r.y, endX = r.x + r.width, endY = r.y;
    // Degrees come in and radians are stored, the same unit AngleFromPoints uses: 45 becomes about
    // 0.785.
    angle = float(degrees * M_PI / 180.0);
    angleScalable = scalable;
    mode = degrees <= 90 ? 3 : 2;
}

LinearGradientBrush::LinearGradientBrush(const Rect& r, const Color& c1, const Color& c2, float degrees,
                                         bool scalable)
    : LinearGradientBrush(RectF(float(r.x), float(r.y), float(r.width), float(r.height)), c1, c2, degrees,
                          scalable)
{
}

LinearGradientBrush::LinearGradientBrush(const LinearGradientBrush& o) = default;

LinearGradientBrush& LinearGradientBrush::operator=(const LinearGradientBrush& o)
{
    // std::copy must not be given a destination that starts inside its own source range, as
    // assigning a brush to itself would do.
    if (this != &o) {
        startX = o.startX, startY = o.startY, endX = o.endX, endY = o.endY;
        std::copy(o.first, o.first + 4, first);
        std::copy(o.second, o.second + 4, second);
        angle = o.angle;
        angleScalable = o.angleScalable;
        mode = o.mode;
        // The count and the two vectors have to travel together, since EvaluateShading indexes
        // both vectors up to blendCount.
        blendCount = o.blendCount;
        blendFactors = o.blendFactors;
        blendPositions = o.blendPositions;
    }
    return *this;
}

void LinearGradientBrush::SetBlend(const float* factors, const float* positions, int count)
{
    // A refused call leaves the previous blend whole: everything is checked before the first
    // member changes. Positions should ascend, because EvaluateShading takes the first one at or
    // past t.
    if (count <= 0 || count > 256 || !factors || !positions)
        return;
    for (int i = 0; i < count; ++i)
        if (factors[i] < 0 || factors[i] > 1 || positions[i] < 0 || positions[i] > 1)
            return;
    blendCount = count;
    blendFactors.assign(factors, factors + count);
    blendPositions.assign(positions, positions + count);
}

void LinearGradientBrush::EvaluateShading(double t, float rgba[4]) const
{
    auto stopColour = [&](int i, float out[4]) {
        for (int k = 0; k < 4; ++k)
            out[k] = blendFactors[i] == 0 ? first[k] : second[k] * blendFactors[i];
    };
    if (blendCount <= 0) {
        std::copy(first, first + 4, rgba);
        return;
    }
    // Looks for the first stop at or past t; the colour then lies between that stop and the one
    // before it. With the default stops and t = 0.25, found is 1 and f is 0.25, a quarter of the
    // way from the first colour to the second.
    int found = -1;
    for (int i = 0; i < blendCount; ++i)
        if (blendPositions[i] >= t) {
            found = i;
            break;
        }
    float a[4];
    stopColour(0, a);
    if (found <= 0) {
        std::copy(a, a + 4, rgba);
        return;
    }
    float lo[4], hi[4];
    stopColour(found - 1, lo);
    stopColour(found, hi);
    // Every stop before found lies below t and found itself does not, so the span is positive
    // here.
    double span = blendPositions[found] - blendPositions[found - 1];
    double f = span > 0 ? (t - blendPositions[found - 1]) / span : 1.0;
    for (int k = 0; k < 4; ++k)
        rgba[k] = float(lo[k] + (hi[k] - lo[k]) * f);
}

// Returns the shifts at which the gradient must be drawn to cover the box L, T, R, B. An empty
// result means there is nothing to draw, while a single (0, 0) means one copy in place.
std::vector<PointF> LinearGradientBrush::TileOffsets(float L, float T, float R, float B) const
{
    std::vector<PointF> out;
    double x1 = startX, y1 = startY, x2 = endX, y2 = endY;
    auto once = [&] { out.push_back(PointF(0, 0)); };
    if (mode == 0 || mode == 1) {
        bool h = mode == 0;
        double a1 = h ? x1 : y1, a2 = h ? x2 : y2, lo = h ? L : T, hi = h ? R : B;
        // The points may run either way along the axis, so the box is tested against both orders.
        if ((lo >= a1 && hi <= a2) || (hi <= a1 && lo >= a2)) {
            once();
            return out;
        }
        double w = a2 - a1;
        if (w == 0)
            return out;
        w = std::fabs(w);
        // Adding a half before rounding gives at least enough copies, and the loop's inclusive end
        // adds one more to cover a start that is out of step with the box. For a box from 0 to 100
        // and points at 20 and 50, w is 30, n is round(3.83) = 4 and k is round(1.17) = 1. The
        // shifts are -30, 0, 30, 60 and 90, covering -10 to 140.
        int n = RoundAway((hi - lo) / w + 0.5);
        // The number of whole widths to step back so that the first copy begins at or before lo.
        // It is negative when the gradient starts far before the box, which moves the copies
        // forward instead.
        int k = RoundAway((std::min(a1, a2) - lo) / w + 0.5);
        for (int i = 0; i <= n; ++i) {
            float d = float(i * w - k * w);
            out.push_back(h ? PointF(d, 0) : PointF(0, d));
        }
        return out;
    }
    // Diagonal modes: once when the bounds lie inside the box of the two points.
    if (L >= std::min(x1, x2) && R <= std::max(x1, x2) && T >= std::min(y1, y2) && B <= std::max(y1, y2)) {
        once();
        return out;
    }
    double G = std::fabs(y2 - y1), I = std::fabs(x2 - x1), len = std::hypot(x2 - x1, y2 - y1);
    if (G == 0 || I == 0 || len == 0) {
        once();
        return out;
    }
    // The number of copies comes from the box's diagonal measured in gradient lengths; each copy
    // then moves by the full width and height of the points' box together.
    int n = RoundAway(std::hypot(R - L, B - T) / len + 0.5);
    int H = RoundAway((std::min(y1, y2) - T) / G + 0.5);
    int J = RoundAway((std::min(x1, x2) - L) / I + 0.5);
    for (int i = 0; i <= n; ++i)
        out.push_back(PointF(float(I * i - J * I), float(G * i - H * G)));
    return out;
}

namespace {

// Plain function for the shading callback; data is the brush that DrawOver passes as this, so the
// brush must outlive the drawing call.
void Shade(double t, float rgba[4], const void* data)
{
    static_cast<const LinearGradientBrush*>(data)->EvaluateShading(t, rgba);
}

} // namespace

void LinearGradientBrush::DrawOver(DrawContext* c, float L, float T, float R, float B) const
{
    for (const PointF& d : TileOffsets(L, T, R, B)) {
        // Each shift counts from the original coordinates, so the state is restored after every
        // copy; otherwise the translations would add up.
        DC_SaveState(c);
        DC_TranslateCTM(c, d.x, d.y);
        DC_DrawAxialShading(c, startX, startY, endX, endY, Shade, this);
        DC_RestoreState(c);
    }
}

void Graphics::SetGradientBounds(const GraphicsPath* path)
{
    // Without a path the bounds become an empty box at the origin, replacing those of an earlier
    // path.
    double x = 0, y = 0, w = 0, h = 0;
    if (path)
        DrawPath_Bounds(path->GetPath(), &x, &y, &w, &h);
    gradientTopLeft = PointF(float(x), float(y));
    gradientBottomRight = PointF(float(x + w), float(y + h));
}

void Graphics::DrawGradientOver(const LinearGradientBrush& brush)
{
    brush.DrawOver(context, gradientTopLeft.x, gradientTopLeft.y, gradientBottomRight.x, gradientBottomRight.y);
}

// Cardinal curve ---------------------------------------------------------------------------------

void CurveSegment::Compute()
{
    // With s held to 1 to 79 the step 1/s is defined and the highest index written to output is
    // 79.
    int s = std::clamp(int(steps), 1, 79);
    float a = (1.f - tension) / 2.f;
    // Cubic from p1 at t = 0 to p2 at t = 1; p0 and p3 only shape the slopes at the ends. A
    // tension of 1 makes a zero, so each slope is half the distance between the neighbouring
    // points; a tension of 0 makes it a quarter.
    auto hermite = [&](float t, float p0, float p1, float p2, float p3) {
        float m1 = (1 - a) / 2 * (p2 - p0), m2 = (1 - a) / 2 * (p3 - p1);
        float t2 = t * t, t3 = t2 * t;
        return (2 * t3 - 3 * t2 + 1) * p1 + (t3 - 2 * t2 + t) * m1 + (-2 * t3 + 3 * t2) * p2 + (t3 - t2) * m2;
    };
    float t = 0, dt = 1.f / float(s);
    for (int j = 0; j < s; ++j, t += dt) {
        output[j].x = hermite(t, control[0].x, control[1].x, control[2].x, control[3].x);
        output[j].y = hermite(t, control[0].y, control[1].y, control[2].y, control[3].y);
    }
    // The end is stored exactly, as repeated adding of dt gathers rounding error and could leave a
    // gap before the next segment.
    output[s] = control[2];
}

void Graphics::StrokeCurve(const Pen* pen, const PointF* points, int count, float tension)
{
    if (!context || !pen || !points || count < 1)
        return;
    ApplyPen(pen);
    std::vector<CurveSegment> seg(count);
    for (auto& s : seg)
        s.tension = tension;
    // Segment 0 is only a marker in front of the curve; segment i runs from points[i - 1] to
    // points[i].
    seg[0].first = true;
    for (auto& c : seg[0].control)
        c = points[0];
    for (int i = 1; i < count; ++i) {
        CurveSegment& prev = seg[i - 1];
        if (!prev.first) {
            // The previous segment was computed with its own end repeated as the fourth point. Now
            // that the real next point is known, it is computed again so that the slopes match
            // where the two meet.
            prev.control[3] = points[i];
            prev.Compute();
            seg[i].control[0] = prev.control[1];
            seg[i].control[1] = prev.control[2];
        } else {
            seg[i].control[0] = points[0];
            seg[i].control[1] = points[0];
        }
        seg[i].control[2] = points[i];
        // Stands in for the next point until the following round replaces it; the last segment
        // keeps it.
        seg[i].control[3] = points[i];
        seg[i].Compute();
    }
    GraphicsPath path(0);
    path.Create();
    for (int i = 1; i < count; ++i) {
        const CurveSegment& s = seg[i];
        for (int j = 0; j < s.steps; ++j) {
            path.MoveTo(s.output[j].x, s.output[j].y);
            path.LineTo(s.output[j + 1].x, s.output[j + 1].y);
        }
    }
    path.ClosePath();
    StrokePath(pen, &path);
}

void Graphics::StrokeCurve(const Pen* pen, const Point* points, int count, float tension)
{
    // Needed before the conversion reads the array; the pen and context are checked by the
    // overload called below.
    if (!points || count < 1)
        return;
    std::vector<PointF> f(count);
    for (int i = 0; i < count; ++i)
        f[i] = PointF(float(points[i].x), float(points[i].y));
    StrokeCurve(pen, f.data(), count, tension);
}

// Natural cubic spline ---------------------------------------------------------------------------

void Graphics::StrokeSpline(const Pen* pen, const PointF* points, int count, int steps)
{
    if (!context || !pen)
        return;
    // The path and pen are set up before the points are checked, so a call with too few points
    // still changes the context.
    DC_BeginPath(context);
    ApplyPen(pen);
    ApplyPenBrushFill(pen);
    if (!points || count < 2)
        return;
    steps = std::max(steps, 1);
    const int n = count;
    // h[i] is the width of the interval ending at point i. M holds the second derivative at each
    // point, and its first and last entries stay 0, which is what makes the spline natural.
    std::vector<double> x(n), y(n), h(n, 0), M(n, 0);
    for (int i = 0; i < n; ++i)
        x[i] = points[i].x, y[i] = points[i].y;
    for (int i = 1; i < n; ++i)
        h[i] = x[i] - x[i - 1];
    // Two points of equal x would divide by zero: such an interval contributes no slope.
    auto slope = [&](int i) { return h[i] != 0 ? (y[i] - y[i - 1]) / h[i] : 0.0; };
    if (n > 2) {
        int m = n - 2;
        std::vector<double> diag(m), upper(m), rhs(m);
        // Row k stands for inner point k + 1 and says that the slope is continuous there. For
        // (0,0), (1,1), (2,0) the only row has diag 2/3 and rhs -2, so M[1] is -3.
        for (int k = 0; k < m; ++k) {
            int i = k + 1;
            diag[k] = (h[i] + h[i + 1]) / 3;
            upper[k] = h[i + 1] / 6;
            rhs[k] = slope(i + 1) - slope(i);
        }
        // Forward elimination clears the entries below the diagonal, then the next loop solves
        // from the last row up. A zero pivot, possible when x values repeat or turn back, gives 0
        // instead of a division by zero.
        for (int k = 1; k < m; ++k) {
            double lower = h[k + 1] / 6;
            double f = diag[k - 1] != 0 ? lower / diag[k - 1] : 0;
            diag[k] -= f * upper[k - 1];
            rhs[k] -= f * rhs[k - 1];
        }
        for (int k = m - 1; k >= 0; --k) {
            double v = rhs[k] - (k + 1 < m ? upper[k] * M[k + 2] : 0);
            M[k + 1] = diag[k] != 0 ? v / diag[k] : 0;
        }
    }
    // Height at xv within interval i, from the two end heights and their second derivatives. In
    // the three-point example, halfway through the first interval gives -0.0625 + 0.75 = 0.6875.
    auto value = [&](int i, double xv) {
        double hi = h[i];
        if (hi == 0)
            return y[i];
        double a = x[i] - xv, b = xv - x[i - 1];
        return M[i - 1] * a * a * a / (6 * hi) + M[i] * b * b * b / (6 * hi) + (y[i - 1] - M[i - 1] * hi * hi / 6) * a / hi +
               (y[i] - M[i] * hi * hi / 6) * b / hi;
    };
    double px = x[0], py = y[0];
    for (int i = 1; i < n; ++i) {
        for (int k = 1; k <= steps; ++k) {
            // When two points share the same x, every step yields the later point, so the first
            // line is a vertical jump and the others have no length.
            double xv = x[i - 1] + k * h[i] / steps;
            double yv = value(i, xv);
            DC_MoveTo(context, px, py);
            DC_LineTo(context, xv, yv);
            px = xv, py = yv;
        }
    }
    DC_DrawPath(context, pen->GetDrawingMode());
}

} // namespace MacGdiplus
