// The drawing classes: colours, brushes, pens, paths and the Graphics surface's shapes.
#include "platform/MacGdiplus.h"

#include "platform/DrawContext.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace MacGdiplus {

// Turns GDI+-style shape calls into calls on a DrawContext. Lines, rectangles, ellipses and
// polygons are built in a temporary GraphicsPath, which StrokePath or FillPath copies into the
// context and paints; Bezier lists and arcs go to the context's own path directly. A solid brush
// sets a colour and paints the path, while a gradient clips to the path and draws over it between
// a save and a restore of the context's state. While an outline is open, single lines gather in it
// until FillOutline paints and deletes it. Pen settings stay in the context after a stroke, so
// each stroke sets its own.
Color::Color(int a, int r, int g, int b)
    : red(float(r) / 255.f), green(float(g) / 255.f), blue(float(b) / 255.f), alpha(float(a) / 255.f),
      redByte(std::uint8_t(r)), greenByte(std::uint8_t(g)), blueByte(std::uint8_t(b)), alphaByte(std::uint8_t(a))
{
}

// Takes the memory from malloc, so it must be paired with the free in operator delete. A failed
// allocation throws instead of returning null, which is why SetBrush uses its new brush without a
// check.
void* GdiplusBase::operator new(std::size_t size)
{
    if (void* p = std::malloc(size))
        return p;
    throw std::bad_alloc();
}

void GdiplusBase::operator delete(void* p) { std::free(p); }

// LinearGradientBrush does not override this, so a caller that uses ApplyFill on a gradient, as
// DrawText may, gets white; the gradient itself is drawn only by the clipping branches of
// StrokePath and FillPath.
void Brush::ApplyFill(DrawContext* c) const { DC_SetFillColour(c, 1, 1, 1, 1); }

// Returns the default Color, with every channel zero including alpha. Gradients inherit this too,
// so check GetType before relying on the result.
Color Brush::ReadColour() const { return Color(); }

void SolidBrush::ApplyFill(DrawContext* c) const
{
    DC_SetFillColour(c, colour.red, colour.green, colour.blue, colour.alpha);
}

// GraphicsPath -------------------------------------------------------------------------------------

GraphicsPath::GraphicsPath(int fillMode) { SetFillMode(fillMode); }
GraphicsPath::~GraphicsPath() { Release(); }

// Releases the old path first, so a second call starts empty and does not leak the first path.
void GraphicsPath::Create()
{
    Release();
    path = DrawPath_Create();
}

void GraphicsPath::Release()
{
    DrawPath_Release(path);
    // Clearing the pointer lets Ensure make a fresh path afterwards and keeps the destructor from
    // releasing the same one again.
    path = nullptr;
}

// Lets the adding methods work on an object that was never given a Create call, or that was
// released.
void GraphicsPath::Ensure()
{
    if (!path)
        path = DrawPath_Create();
}

// Turns the mode round: mode 0 (alternate) is stored as 1 for even-odd, and any other mode as 0
// for winding. GetFillMode returns the stored rule, so its result must not be passed back in here.
void GraphicsPath::SetFillMode(int fillMode) { fillRule = fillMode == 0 ? 1 : 0; }

void GraphicsPath::ClosePath()
{
    if (path)
        DrawPath_Close(path);
}

// Integer overloads widen to float, which is exact for values up to 16777216 and may round beyond
// that.
void GraphicsPath::MoveTo(int x, int y) { MoveTo(float(x), float(y)); }
void GraphicsPath::MoveTo(float x, float y)
{
    Ensure();
    DrawPath_MoveTo(path, x, y);
}
void GraphicsPath::LineTo(int x, int y) { LineTo(float(x), float(y)); }
void GraphicsPath::LineTo(float x, float y)
{
    Ensure();
    DrawPath_LineTo(path, x, y);
}

void GraphicsPath::AddLine(const Point& start, const Point& end)
{
    AddLine(PointF(float(start.x), float(start.y)), PointF(float(end.x), float(end.y)));
}

// Joins on to the path when the start equals the current point, so lines laid end to end form one
// figure. (0,0)-(10,0) followed by (10,0)-(10,5) gives one move and two lines. The comparison is
// exact, so a start that differs by a rounding error begins a new figure.
void GraphicsPath::AddLine(const PointF& start, const PointF& end)
{
    Ensure();
    double cx = 0, cy = 0;
    DrawPath_CurrentPoint(path, &cx, &cy);   // an empty path counts as standing at 0, 0
    // Without the empty test, a first line starting at 0, 0 would match the reported current point
    // and be added with no move before it.
    if (DrawPath_IsEmpty(path) || cx != start.x || cy != start.y)
        DrawPath_MoveTo(path, start.x, start.y);
    DrawPath_LineTo(path, end.x, end.y);
}

void GraphicsPath::AddLine(int x1, int y1, int x2, int y2) { AddLine(float(x1), float(y1), float(x2), float(y2)); }
// Unlike the overloads that take points, this one moves every time, so its lines are separate
// figures even where their ends meet.
void GraphicsPath::AddLine(float x1, float y1, float x2, float y2)
{
    Ensure();
    DrawPath_MoveTo(path, x1, y1);
    DrawPath_LineTo(path, x2, y2);
}

void GraphicsPath::AddRectangle(int x, int y, int w, int h) { AddRectangle(float(x), float(y), float(w), float(h)); }
void GraphicsPath::AddRectangle(float x, float y, float w, float h)
{
    Ensure();
    DrawPath_AddRect(path, x, y, w, h);
}
void GraphicsPath::AddRectangle(const Rect& r) { AddRectangle(r.x, r.y, r.width, r.height); }
void GraphicsPath::AddRectangle(const RectF& r) { AddRectangle(r.x, r.y, r.width, r.height); }
void GraphicsPath::AddEllipse(int x, int y, int w, int h) { AddEllipse(float(x), float(y), float(w), float(h)); }
void GraphicsPath::AddEllipse(float x, float y, float w, float h)
{
    Ensure();
    DrawPath_AddEllipse(path, x, y, w, h);
}
void GraphicsPath::AddEllipse(const Rect& r) { AddEllipse(r.x, r.y, r.width, r.height); }
void GraphicsPath::AddEllipse(const RectF& r) { AddEllipse(r.x, r.y, r.width, r.height); }

namespace {

// Takes the path pointer by reference so that a path made here ends up owned by the GraphicsPath
// that called. The list is one start point followed by three points for each curve: two controls
// and an end.
template <class P> void AddBezierList(DrawPath*& path, const P* points, int count)
{
    if (!points || count < 4)
        return;
    if (!path)
        path = DrawPath_Create();
    // The first point is used only on an empty path. Otherwise the curves go on from the current
    // point and points[0] is skipped.
    if (DrawPath_IsEmpty(path))
        DrawPath_MoveTo(path, points[0].x, points[0].y);
    // Only whole groups of three are used. Seven points give curves at i = 1 and i = 4; six points
    // give one curve and the last two are ignored.
    for (int i = 1; i + 2 < count; i += 3) {
        if (i > 1 && count < 7)
            break;
        DrawPath_CurveTo(path, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, points[i + 2].x,
                         points[i + 2].y);
    }
}

} // namespace

void GraphicsPath::AddBeziers(const Point* points, int count) { AddBezierList(path, points, count); }
void GraphicsPath::AddBeziers(const PointF* points, int count) { AddBezierList(path, points, count); }

// Pen --------------------------------------------------------------------------------------------

Pen::Pen() = default;

Pen::Pen(const Color& c, float w) : colour(c) { SetWidth(w); }

// The pen's colour stays at its default of all zeros here; for a solid brush, StrokePath puts the
// brush's colour in its place.
Pen::Pen(const Brush* b, float w)
{
    SetWidth(w);
    if (b)
        SetBrush(b);
}

// Brush has a virtual destructor, so this destroys the right derived copy; a null brush is left
// alone by delete.
Pen::~Pen() { delete brush; }

// Drops the fraction and then raises the result to at least 1: 2.7 becomes 2, while 0.4 and -3
// become 1.
void Pen::SetWidth(float w)
{
    int whole = static_cast<int>(w);
    width = float(whole < 1 ? 1 : whole);
}

// Stores a copy, so the caller keeps ownership of its own brush and may destroy it. A second call
// changes nothing, and a brush of any other type leaves the pen as it was.
void Pen::SetBrush(const Brush* b)
{
    if (brush || !b)
        return;
    if (b->GetType() == BrushTypeLinearGradient)
        brush = new LinearGradientBrush(*static_cast<const LinearGradientBrush*>(b));
    else if (b->GetType() == BrushTypeSolid)
        brush = new SolidBrush(b->ReadColour());
    else
        return;
    // StrokeBeziers and StrokeArcToPoint pass this mode to DC_DrawPath, so a pen with a brush also
    // fills there.
    drawingMode = 3;
}

// The pen has one cap for both ends, and it is taken from the end cap; the start and dash caps are
// ignored.
void Pen::SetLineCap(int, int end, int) { lineCap = static_cast<std::uint8_t>(end); }

void Pen::SetLineJoin(int join)
{
    if (join == 2)
        return;
    lineJoin = (join == 0 || join == 1) ? join : 0;
}

// Copies the lengths, widening them to double, so the caller's array need not outlive the call. A
// null array or a count below 1 keeps the earlier pattern.
void Pen::SetDashPattern(const float* lengths, int count, float unit)
{
    if (count <= 0 || !lengths)
        return;
    customDash = true;
    dashCount = count;
    dashUnit = unit;
    dashLengths.assign(lengths, lengths + count);
}

// Graphics ---------------------------------------------------------------------------------------

Graphics::Graphics(DrawContext* c) : context(c) {}
// Leaves the context null, so the drawing calls that test for a context return without doing
// anything.
Graphics::Graphics(std::uint64_t h) : handle(h) {}

void Graphics::ScaleCoordinates(float sx, float sy)
{
    if (context)
        DC_ScaleCTM(context, sx, sy);
}

// The mode is ignored: any call turns antialiasing on.
void Graphics::SetAntialiasMode(int)
{
    if (!context)
        return;
    DC_SetAllowsAntialiasing(context, true);
    DC_SetShouldAntialias(context, true);
}

// Only mode 4 has an effect, and a later call with another mode does not turn the smoothing off
// again.
void Graphics::SetTextSmoothingMode(int mode)
{
    if (context && mode == 4)
        DC_SetShouldSmoothFonts(context, true);
}

// Reads the context and the pen without testing either, so callers check both first. Dash lengths
// are fixed and do not grow with the pen's width: style 3 is 3 on, 3 off, 1 on, 3 off at width 1
// and at width 10 alike.
void Graphics::ApplyPen(const Pen* pen)
{
    Color c = pen->GetColour();
    DC_SetStrokeColour(context, c.red, c.green, c.blue, c.alpha);
    DC_SetLineWidth(context, pen->GetWidth());
    DC_SetLineCap(context, pen->GetLineCap());
    DC_SetLineJoin(context, pen->GetLineJoin());
    static const double dash[] = {3, 3};
    static const double dot[] = {1, 3};
    static const double dashDot[] = {3, 3, 1, 3};
    static const double dashDotDot[] = {3, 3, 1, 3, 1, 3};
    switch (pen->GetDashStyle()) {
    case 0: DC_SetLineDash(context, 0, nullptr, 0); break;
    case 1: DC_SetLineDash(context, 0, dash, 2); break;
    case 2: DC_SetLineDash(context, 0, dot, 2); break;
    case 3: DC_SetLineDash(context, 0, dashDot, 4); break;
    case 4: DC_SetLineDash(context, 0, dashDotDot, 6); break;
    default: break;   // the context keeps its dash
    }
}

void Graphics::ApplyPenBrushFill(const Pen* pen)
{
    if (const Brush* b = pen->GetBrush())
        b->ApplyFill(context);
}

// Strokes with the pen's colour when it has no brush, with the brush's colour when that is solid,
// and otherwise through a clip shaped like the stroke.
void Graphics::StrokePath(const Pen* pen, const GraphicsPath* path)
{
    if (!context || !pen || !path)
        return;
    // Must come before the gradient branch, since the width, caps, joins and dash set here shape
    // the stroked outline that becomes the clip.
    ApplyPen(pen);
    DC_BeginPath(context);
    DC_AddPath(context, path->GetPath());
    DC_ClosePath(context);
    const Brush* brush = pen->GetBrush();
    if (!brush) {
        DC_StrokePath(context);
    } else if (brush->GetType() == BrushTypeSolid) {
        Color c = brush->ReadColour();
        // Overrides the stroke colour that ApplyPen has just set from the pen.
        DC_SetStrokeColour(context, c.red, c.green, c.blue, c.alpha);
        DC_StrokePath(context);
    } else if (brush->GetType() == BrushTypeLinearGradient) {
        LinearGradientBrush copy(*static_cast<const LinearGradientBrush*>(brush));
        SetGradientBounds(path);
        // The saved state is what removes the clip again; without the matching restore, later
        // drawing would stay confined to this stroke.
        DC_SaveState(context);
        DC_ReplacePathWithStrokedPath(context);
        DC_Clip(context, false);
        DrawGradientOver(copy);
        DC_RestoreState(context);
    } else {
        DC_BeginPath(context);
    }
}

// Handles solid and linear gradient brushes; any other type draws nothing. The path's stored rule
// picks even-odd (1) or winding (0), both for the fill and for the gradient's clip.
void Graphics::FillPath(const Brush* brush, const GraphicsPath* path)
{
    if (!context || !brush || !path)
        return;
    if (brush->GetType() == BrushTypeSolid) {
        DC_BeginPath(context);
        DC_AddPath(context, path->GetPath());
        DC_ClosePath(context);
        brush->ApplyFill(context);
        if (path->GetFillMode() == 0)
            DC_FillPath(context, false);
        else if (path->GetFillMode() == 1)
            DC_FillPath(context, true);
        else
            DC_BeginPath(context);
    } else if (brush->GetType() == BrushTypeLinearGradient) {
        LinearGradientBrush copy(*static_cast<const LinearGradientBrush*>(brush));
        SetGradientBounds(path);
        DC_SaveState(context);
        DC_BeginPath(context);
        DC_AddPath(context, path->GetPath());
        DC_ClosePath(context);
        DC_Clip(context, path->GetFillMode() == 1);
        DrawGradientOver(copy);
        DC_RestoreState(context);
    }
}

// Adds to whatever path the context already holds and paints nothing, so the caller begins the
// path and draws it.
void Graphics::AddPath(const GraphicsPath* path)
{
    if (context && path)
        DC_AddPath(context, path->GetPath());
}

// Mode 0 makes the outline fill even-odd. From here on StrokeLine adds to this path until
// FillOutline is called.
void Graphics::StartOutline()
{
    if (!context)
        return;
    outline = new GraphicsPath(0);
    outline->Create();
}

// A null brush paints nothing, but the outline is still deleted, so lines go back to being stroked
// directly.
void Graphics::FillOutline(const Brush* brush)
{
    if (!outline)
        return;
    outline->ClosePath();
    FillPath(brush, outline);
    delete outline;
    outline = nullptr;
}

namespace {

// One temporary path per shape: built, closed, then stroked or filled.
template <class Build> void StrokeBuilt(Graphics& g, const Pen* pen, Build build)
{
    // A null pen is not tested here because StrokePath returns on one.
    if (!g.GetContext())
        return;
    GraphicsPath path(0);
    path.Create();
    build(path);
    path.ClosePath();
    g.StrokePath(pen, &path);
}

// The path lives only for this call, which is enough because FillPath paints before it returns.
template <class Build> void FillBuilt(Graphics& g, const Brush* brush, int fillMode, Build build)
{
    if (!g.GetContext() || !brush)
        return;
    GraphicsPath path(fillMode);
    path.Create();
    build(path);
    path.ClosePath();
    g.FillPath(brush, &path);
}

} // namespace

void Graphics::StrokeLine(const Pen* pen, const PointF& a, const PointF& b)
{
    if (!context)
        return;
    // The pen is not used here: the line only adds an edge to the shape that FillOutline will
    // paint.
    if (outline) {
        outline->AddLine(a, b);
        return;
    }
    StrokeBuilt(*this, pen, [&](GraphicsPath& p) { p.AddLine(a, b); });
}

void Graphics::StrokeLine(const Pen* pen, int x1, int y1, int x2, int y2)
{
    StrokeLine(pen, PointF(float(x1), float(y1)), PointF(float(x2), float(y2)));
}

void Graphics::StrokeLine(const Pen* pen, float x1, float y1, float x2, float y2)
{
    StrokeLine(pen, int(x1), int(y1), int(x2), int(y2));
}

void Graphics::StrokeLine(const Pen* pen, const Point& a, const Point& b) { StrokeLine(pen, a.x, a.y, b.x, b.y); }

namespace {

// Makes each segment a figure of its own, so neighbours meet with caps and not with a join. Needs
// at least one point; the callers insist on two.
template <class P> void SegmentsInto(GraphicsPath& path, const P* points, int count)
{
    path.MoveTo(float(points[0].x), float(points[0].y));
    for (int i = 1; i < count; ++i) {
        path.LineTo(float(points[i].x), float(points[i].y));
        // The move after the last segment also matters: the closing step in StrokeBuilt then
        // applies to that lone point, so no line runs back to the start.
        path.MoveTo(float(points[i].x), float(points[i].y));
    }
}

template <class P> void PolygonInto(GraphicsPath& path, const P* points, int count)
{
    path.MoveTo(float(points[0].x), float(points[0].y));
    for (int i = 1; i < count; ++i)
        path.LineTo(float(points[i].x), float(points[i].y));
    // Draws the closing edge explicitly, so three points give three lines before the path is
    // closed. Two points give a line there and back.
    path.LineTo(float(points[0].x), float(points[0].y));
}

} // namespace


void Graphics::StrokeSegments(const Pen* pen, const PointF* points, int count)
{
    if (points && count >= 2)
        StrokeBuilt(*this, pen, [&](GraphicsPath& p) { SegmentsInto(p, points, count); });
}

void Graphics::StrokeSegments(const Pen* pen, const Point* points, int count)
{
    if (points && count >= 2)
        StrokeBuilt(*this, pen, [&](GraphicsPath& p) { SegmentsInto(p, points, count); });
}

void Graphics::StrokeRectangle(const Pen* pen, float x, float y, float w, float h)
{
    StrokeBuilt(*this, pen, [&](GraphicsPath& p) { p.AddRectangle(x, y, w, h); });
}
void Graphics::StrokeRectangle(const Pen* pen, int x, int y, int w, int h)
{
    StrokeRectangle(pen, float(x), float(y), float(w), float(h));
}
void Graphics::StrokeRectangle(const Pen* pen, const Rect& r) { StrokeRectangle(pen, r.x, r.y, r.width, r.height); }
void Graphics::StrokeRectangle(const Pen* pen, const RectF& r) { StrokeRectangle(pen, r.x, r.y, r.width, r.height); }

void Graphics::StrokeEllipse(const Pen* pen, float x, float y, float w, float h)
{
    StrokeBuilt(*this, pen, [&](GraphicsPath& p) { p.AddEllipse(x, y, w, h); });
}
void Graphics::StrokeEllipse(const Pen* pen, int x, int y, int w, int h)
{
    StrokeEllipse(pen, float(x), float(y), float(w), float(h));
}
void Graphics::StrokeEllipse(const Pen* pen, const Rect& r) { StrokeEllipse(pen, r.x, r.y, r.width, r.height); }
void Graphics::StrokeEllipse(const Pen* pen, const RectF& r) { StrokeEllipse(pen, r.x, r.y, r.width, r.height); }

void Graphics::StrokePolygon(const Pen* pen, const Point* points, int count)
{
    if (points && count >= 2)
        StrokeBuilt(*this, pen, [&](GraphicsPath& p) { PolygonInto(p, points, count); });
}

void Graphics::StrokePolygon(const Pen* pen, const PointF* points, int count)
{
    if (points && count >= 2)
        StrokeBuilt(*this, pen, [&](GraphicsPath& p) { PolygonInto(p, points, count); });
}

// Filled shapes.

void Graphics::FillRectangle(const Brush* brush, float x, float y, float w, float h)
{
    FillBuilt(*this, brush, 0, [&](GraphicsPath& p) { p.AddRectangle(x, y, w, h); });
}
void Graphics::FillRectangle(const Brush* brush, const Rect& r) { FillRectangle(brush, r.x, r.y, r.width, r.height); }
void Graphics::FillRectangle(const Brush* brush, const RectF& r) { FillRectangle(brush, r.x, r.y, r.width, r.height); }
void Graphics::FillRectangle(const Brush* brush, int x, int y, int w, int h)
{
    FillRectangle(brush, float(x), float(y), float(w), float(h));
}

void Graphics::FillEllipse(const Brush* brush, float x, float y, float w, float h)
{
    FillBuilt(*this, brush, 0, [&](GraphicsPath& p) { p.AddEllipse(x, y, w, h); });
}
void Graphics::FillEllipse(const Brush* brush, const Rect& r) { FillEllipse(brush, r.x, r.y, r.width, r.height); }
void Graphics::FillEllipse(const Brush* brush, const RectF& r) { FillEllipse(brush, r.x, r.y, r.width, r.height); }
void Graphics::FillEllipse(const Brush* brush, int x, int y, int w, int h)
{
    FillEllipse(brush, float(x), float(y), float(w), float(h));
}

// Uses mode 0, which is even-odd: in a five-pointed star drawn with crossing lines, the middle
// stays unfilled. Pass mode 1 to the longer overload to fill it.
void Graphics::FillIntPolygon(const Brush* brush, const Point* points, int count)
{
    FillIntPolygon(brush, points, count, 0);
}

void Graphics::FillIntPolygon(const Brush* brush, const Point* points, int count, int fillMode)
{
    if (points && count >= 2)
        FillBuilt(*this, brush, fillMode, [&](GraphicsPath& p) { PolygonInto(p, points, count); });
}

void Graphics::FillFloatPolygon(const Brush* brush, const PointF* points, int count)
{
    FillFloatPolygon(brush, points, count, 0);
}

void Graphics::FillFloatPolygon(const Brush* brush, const PointF* points, int count, int fillMode)
{
    if (points && count >= 2)
        FillBuilt(*this, brush, fillMode, [&](GraphicsPath& p) { PolygonInto(p, points, count); });
}

// Curves, arcs and text.

void Graphics::StrokeBeziers(const Pen* pen, const Point* points, int count)
{
    // One to three points pass this test but give only a move, since a curve needs four.
    if (!context || !pen || !points || count < 1)
        return;
    DC_BeginPath(context);
    ApplyPen(pen);
    ApplyPenBrushFill(pen);
    DC_MoveTo(context, points[0].x, points[0].y);
    for (int i = 1; i + 2 < count; i += 3)
        DC_CurveTo(context, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, points[i + 2].x,
                   points[i + 2].y);
    // Strokes only for a pen without a brush, and fills as well for a pen with one.
    DC_DrawPath(context, pen->GetDrawingMode());
}

void Graphics::FillBeziers(const Brush* brush, const Point* points, int count)
{
    if (!context || !brush || !points || count < 1)
        return;
    DC_BeginPath(context);
    if (brush->GetType() == BrushTypeSolid)
        brush->ApplyFill(context);
    DC_MoveTo(context, points[0].x, points[0].y);
    for (int i = 1; i + 2 < count; i += 3)
        DC_CurveTo(context, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, points[i + 2].x,
                   points[i + 2].y);
    // Joins the end of the last curve to the first point, so the filled area is bounded even if
    // the list does not return to its start.
    DC_ClosePath(context);
    DC_FillPath(context, false);
}

// Begins no path and makes no move, so the arc continues from the context's current point, which
// the caller must have set beforehand.
void Graphics::StrokeArcToPoint(const Pen* pen, const Point& p1, const Point& p2, float radius)
{
    if (!context || !pen)
        return;
    ApplyPen(pen);
    ApplyPenBrushFill(pen);
    DC_ArcToPoint(context, p1.x, p1.y, p2.x, p2.y, radius);
    DC_DrawPath(context, pen->GetDrawingMode());
}

// A null font or face name leaves the font selected earlier in force.
void Graphics::SelectFont(const Font* font)
{
    if (!context || !font || !font->faceName)
        return;
    // The face name is 8-bit Mac Roman, while DC_SelectFont takes 16-bit units with a count.
    const std::u16string face = MacRomanToWide(font->faceName, std::strlen(font->faceName));
    DC_SelectFont(context, face.data(), int(face.size()), font->size);
}

void Graphics::DrawText(const TCHAR* text, int length, const Font* font, const PointF& origin, const Brush* brush)
{
    if (!context || !text)
        return;
    SelectFont(font);
    if (brush)
        brush->ApplyFill(context);
    int whole = int(TCharLength(text));
    // A negative length means the whole text, and one that is too long is cut back: for a text of
    // 3, both -1 and 9 give 3.
    int n = (length < 0 || length > whole) ? whole : length;
    if (n > 0)
        DC_ShowText(context, text, n, origin.x, origin.y);
}

} // namespace MacGdiplus
