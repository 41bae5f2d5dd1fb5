// The GDI+-like drawing classes: points, rectangles, colours, brushes (solid and linear gradient),
// pens, paths and the Graphics surface on a drawing context, with the cardinal curve and spline.
#pragma once

#include "platform/TChar.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Declares a GDI+-like drawing layer in which brushes and pens hold the settings, paths hold the
// shape, and Graphics combines them into calls on the DrawContext it points to. A pen keeps its
// own copy of a brush, while a GraphicsPath owns its DrawPath; neither can be copied. Code that
// receives a Brush tells the kinds apart by a stored type number and casts on the strength of it.
// Graphics also holds state between calls: after StartOutline, single lines gather in an outline
// until FillOutline paints and drops it.
class DrawContext;
struct DrawPath;

namespace MacGdiplus {

// Integer coordinates, widened to float when they enter a path.
struct Point {
    std::int32_t x = 0, y = 0;
    Point() = default;
    Point(std::int32_t px, std::int32_t py) : x(px), y(py) {}
};

struct PointF {
    float x = 0, y = 0;
    PointF() = default;
    PointF(float px, float py) : x(px), y(py) {}
};

// Stores a corner with a width and height, not two opposite corners, so the right edge is x +
// width.
struct Rect {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    Rect() = default;
    Rect(std::int32_t px, std::int32_t py, std::int32_t w, std::int32_t h) : x(px), y(py), width(w), height(h) {}
};

struct RectF {
    float x = 0, y = 0, width = 0, height = 0;
    RectF() = default;
    RectF(float px, float py, float w, float h) : x(px), y(py), width(w), height(h) {}
};

// FromRect subtracts edges: left 10 and right 110 give a width of 100. Edges in the wrong order
// give a negative size, as nothing is clamped.
struct Size {
    std::int32_t width = 0, height = 0;
    Size() = default;
    Size(std::int32_t w, std::int32_t h) : width(w), height(h) {}
    // From an integer rectangle with left, top, right and bottom fields.
    template <class R> static Size FromRect(const R& r) { return Size(r.right - r.left, r.bottom - r.top); }
};

// Keeps each channel twice, as a fraction for the context's colour calls and as a byte. Writing
// one form directly does not update the other, so both should be set together. The default is
// fully transparent black.
struct Color {
    float red = 0, green = 0, blue = 0, alpha = 0;   // 0..1
    std::uint8_t redByte = 0, greenByte = 0, blueByte = 0, alphaByte = 0;
    Color() = default;
    // Alpha comes first. Values are expected in 0..255 and are not clamped: 255 gives 1.0 and byte
    // 255, while 300 would give about 1.18 and byte 44.
    Color(int a, int r, int g, int b);
};

// Objects the layer allocates for itself come from the C heap.
class GdiplusBase {
public:
    static void* operator new(std::size_t size);
    // Works with the virtual destructor of Brush, so a brush deleted through a base pointer
    // returns its memory with free.
    static void operator delete(void* p);
};

// The solid and linear gradient numbers are those GDI+ uses for the same brushes; 255 marks a
// brush of the base class itself.
enum BrushType { BrushTypeSolid = 0, BrushTypeLinearGradient = 4, BrushTypePlain = 255 };

// Base of the brushes, usable by itself as a plain white one. The type number must agree with the
// real class, because the drawing code does a static_cast to LinearGradientBrush after looking
// only at that number.
class Brush : public GdiplusBase {
public:
    Brush() = default;
    virtual ~Brush() = default;
    virtual void ApplyFill(DrawContext* c) const;   // plain brush: opaque white
    virtual Color ReadColour() const;
    int GetType() const { return type; }

protected:
    // Protected so that only a derived class can claim a type other than plain.
    explicit Brush(int t) : type(t) {}
    std::int32_t type = BrushTypePlain;
};

class SolidBrush : public Brush {
public:
    SolidBrush() : Brush(BrushTypeSolid) {}
    explicit SolidBrush(const Color& c) : Brush(BrushTypeSolid), colour(c) {}
    void SetColour(const Color& c) { colour = c; }
    void ApplyFill(DrawContext* c) const override;
    Color ReadColour() const override { return colour; }

private:
    Color colour;
};

// A gradient between two colours, defined by two points or by a rectangle with a mode or an angle.
// It inherits ApplyFill and ReadColour from Brush, so neither tells anything about the gradient;
// painting goes through a clip and DrawOver instead.
class LinearGradientBrush : public Brush {
public:
    LinearGradientBrush(const Point& start, const Point& end, const Color& colour1, const Color& colour2);
    LinearGradientBrush(const PointF& start, const PointF& end, const Color& colour1, const Color& colour2);
    LinearGradientBrush(const Rect& r, const Color& colour1, const Color& colour2, int mode);
    LinearGradientBrush(const RectF& r, const Color& colour1, const Color& colour2, int mode);
    LinearGradientBrush(const Rect& r, const Color& colour1, const Color& colour2, float degrees, bool scalable);
    LinearGradientBrush(const RectF& r, const Color& colour1, const Color& colour2, float degrees,
                        bool scalable);
    // Pen::SetBrush depends on this to take its own copy, and StrokePath and FillPath paint from a
    // temporary copy, which leaves the caller's brush unchanged.
    LinearGradientBrush(const LinearGradientBrush& other);
    LinearGradientBrush& operator=(const LinearGradientBrush& other);
    ~LinearGradientBrush() override = default;

    // Ignored for a count of 0 or above 256, or any factor or position outside 0..1.
    void SetBlend(const float* factors, const float* positions, int count);
    int GetBlendCount() const { return blendCount; }
    int GetMode() const { return mode; }
    float GetAngle() const { return angle; }
    // Held as double and narrowed to float here, so a value read back may differ slightly from the
    // stored one.
    PointF GetStart() const { return PointF(float(startX), float(startY)); }
    PointF GetEnd() const { return PointF(float(endX), float(endY)); }

    // The shading's colour at t (red, green, blue, alpha).
    void EvaluateShading(double t, float rgba[4]) const;
    // Translations at which the shading is drawn to cover the bounds; empty draws nothing.
    std::vector<PointF> TileOffsets(float left, float top, float right, float bottom) const;
    // Draws the tiled shading over the bounds into the context (clip set by the caller).
    void DrawOver(DrawContext* c, float left, float top, float right, float bottom) const;

private:
    void Reset();
    void ModeFromPoints();
    void AngleFromPoints();
    void SetColours(const Color& colour1, const Color& colour2);

    double startX = 0, startY = 0, endX = 0, endY = 0;
    float second[4] = {0, 0, 0, 0};
    float first[4] = {0, 0, 0, 0};
    float angle = 0;
    bool angleScalable = false;
    std::uint8_t mode = 0;   // 0 horizontal, 1 vertical, 2 and 3 the diagonals
    std::int32_t blendCount = 0;
    std::vector<float> blendFactors, blendPositions;
};

// Owns one DrawPath, made by Create or by the first call that adds to it. Coordinates go in as
// they are given; the fill rule is kept beside the path and is applied only when Graphics fills.
class GraphicsPath {
public:
    explicit GraphicsPath(int fillMode = 0);   // 0 (alternate) even-odd, anything else winding
    ~GraphicsPath();
    // A copy would hold the same DrawPath, and both destructors would then release it.
    GraphicsPath(const GraphicsPath&) = delete;
    GraphicsPath& operator=(const GraphicsPath&) = delete;

    void Create();
    void Release();
    void SetFillMode(int fillMode);
    int GetFillMode() const { return fillRule; }   // 1 even-odd, 0 winding
    // Null until something has been added or Create was called. The path still belongs to this
    // object, so the caller must not release it.
    DrawPath* GetPath() const { return path; }
    void ClosePath();
    void MoveTo(int x, int y);
    void MoveTo(float x, float y);
    void LineTo(int x, int y);
    void LineTo(float x, float y);
    void AddLine(const Point& start, const Point& end);
    void AddLine(const PointF& start, const PointF& end);
    void AddLine(int x1, int y1, int x2, int y2);
    void AddLine(float x1, float y1, float x2, float y2);
    void AddRectangle(int x, int y, int w, int h);
    void AddRectangle(float x, float y, float w, float h);
    void AddRectangle(const Rect& r);
    void AddRectangle(const RectF& r);
    void AddEllipse(int x, int y, int w, int h);
    void AddEllipse(float x, float y, float w, float h);
    void AddEllipse(const Rect& r);
    void AddEllipse(const RectF& r);
    // Takes a start point and then three points for each curve; a null list or fewer than four
    // points adds nothing.
    void AddBeziers(const Point* points, int count);
    void AddBeziers(const PointF* points, int count);

private:
    void Ensure();
    DrawPath* path = nullptr;
    // Holds the context's rule and not the fill mode that was passed in; the two numberings are
    // opposite.
    std::int32_t fillRule = 1;
};

// Holds the settings for a stroke; nothing reaches a context until Graphics::ApplyPen reads them.
// The pen owns its brush copy, hence no copying of the pen itself.
class Pen {
public:
    Pen();
    Pen(const Color& colour, float width);
    Pen(const Brush* brush, float width);
    Pen(const Pen&) = delete;
    Pen& operator=(const Pen&) = delete;
    ~Pen();

    void SetWidth(float w);   // whole number, at least 1
    float GetWidth() const { return width; }
    void SetBrush(const Brush* brush);   // only while the pen has none
    const Brush* GetBrush() const { return brush; }
    Color GetColour() const { return colour; }
    void SetColour(const Color& c) { colour = c; }
    void SetLineCap(int start, int end, int dash);
    // Start and end caps share one field, so the last of these two calls wins and all three cap
    // getters return the same value.
    void SetStartCap(int cap) { lineCap = static_cast<std::uint8_t>(cap); }
    void SetEndCap(int cap) { lineCap = static_cast<std::uint8_t>(cap); }
    int GetStartCap() const { return lineCap; }
    int GetEndCap() const { return lineCap; }
    int GetLineCap() const { return lineCap; }
    void SetLineJoin(int join);
    int GetLineJoin() const { return lineJoin; }
    void SetDashStyle(int style) { dashStyle = static_cast<std::uint8_t>(style); }
    int GetDashStyle() const { return dashStyle; }
    void SetDashOffset(float offset) { dashOffset = offset; }
    float GetDashOffset() const { return dashOffset; }
    void SetDashPattern(const float* lengths, int count, float unit);
    int GetDashCount() const { return dashCount; }
    float GetDashUnit() const { return dashUnit; }
    // Null while no pattern has been set. The pointer refers to the pen's own storage, so a later
    // SetDashPattern may make it stale.
    const double* GetDashArray() const { return dashLengths.empty() ? nullptr : dashLengths.data(); }
    int GetDrawingMode() const { return drawingMode; }

private:
    Color colour;
    // The pen's private copy, set at most once by SetBrush and deleted with the pen.
    Brush* brush = nullptr;
    float width = 1;
    std::uint8_t lineCap = 0;    // 0 butt, 1 round, 2 square
    std::int32_t lineJoin = 0;   // 0 miter, 1 round, 2 bevel
    float dashOffset = 0;
    std::uint8_t dashStyle = 0;  // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot
    bool customDash = false;
    std::int32_t dashCount = 0;
    float dashUnit = 0;
    // Kept as double, the element type that DC_SetLineDash takes for its lengths.
    std::vector<double> dashLengths;
    std::int32_t drawingMode = 2;   // 2 stroke, 3 fill and stroke
};

// A plain description of a font. The name must stay valid for as long as the Font is used, and
// SelectFont reads it as a zero-terminated Mac Roman string.
struct Font {
    const char* faceName = nullptr;   // 8-bit, not owned
    std::int32_t size = 0;
};

// One segment of a cardinal curve.
struct CurveSegment {
    bool first = false;
    float tension = 0;
    std::int32_t steps = 5;   // at most 79
    PointF control[4];
    PointF output[80];
    // Clamps to 1..79, so 0 becomes 1 and 200 becomes 79. The top value is one below the 80
    // entries of output, so raise both together.
    void SetSteps(int n) { steps = n > 79 ? 79 : (n < 1 ? 1 : n); }
    void Compute();
};

// The drawing surface. It holds a plain pointer to the context and does not free it, so the
// context must outlive the drawing calls. An object made from a handle has no context.
class Graphics {
public:
    explicit Graphics(DrawContext* context);
    explicit Graphics(std::uint64_t handle);
    ~Graphics() = default;
    Graphics(const Graphics&) = default;
    Graphics& operator=(const Graphics&) = default;

    void BeginDraw() {}
    void EndDraw() {}
    void ScaleCoordinates(float sx, float sy);
    void SetAntialiasMode(int mode);
    void SetTextSmoothingMode(int mode);
    DrawContext* GetContext() const { return context; }
    std::uint64_t GetHandle() const { return handle; }

    void StrokeLine(const Pen* pen, int x1, int y1, int x2, int y2);
    // Cuts the coordinates to whole numbers through the integer overload; the PointF overload
    // keeps fractions.
    void StrokeLine(const Pen* pen, float x1, float y1, float x2, float y2);
    void StrokeLine(const Pen* pen, const Point& a, const Point& b);
    void StrokeLine(const Pen* pen, const PointF& a, const PointF& b);
    void StrokeSegments(const Pen* pen, const PointF* points, int count);
    void StrokeSegments(const Pen* pen, const Point* points, int count);
    void StrokeRectangle(const Pen* pen, int x, int y, int w, int h);
    void StrokeRectangle(const Pen* pen, float x, float y, float w, float h);
    void StrokeRectangle(const Pen* pen, const Rect& r);
    void StrokeRectangle(const Pen* pen, const RectF& r);
    void StrokeEllipse(const Pen* pen, int x, int y, int w, int h);
    void StrokeEllipse(const Pen* pen, float x, float y, float w, float h);
    void StrokeEllipse(const Pen* pen, const Rect& r);
    void StrokeEllipse(const Pen* pen, const RectF& r);
    void StrokePolygon(const Pen* pen, const Point* points, int count);
    void StrokePolygon(const Pen* pen, const PointF* points, int count);

    void FillRectangle(const Brush* brush, const Rect& r);
    void FillRectangle(const Brush* brush, const RectF& r);
    void FillRectangle(const Brush* brush, float x, float y, float w, float h);
    void FillRectangle(const Brush* brush, int x, int y, int w, int h);
    void FillEllipse(const Brush* brush, const Rect& r);
    void FillEllipse(const Brush* brush, const RectF& r);
    void FillEllipse(const Brush* brush, float x, float y, float w, float h);
    void FillEllipse(const Brush* brush, int x, int y, int w, int h);
    void FillIntPolygon(const Brush* brush, const Point* points, int count);
    // The mode follows GraphicsPath: 0 is even-odd and anything else is winding.
    void FillIntPolygon(const Brush* brush, const Point* points, int count, int fillMode);
    void FillFloatPolygon(const Brush* brush, const PointF* points, int count);
    void FillFloatPolygon(const Brush* brush, const PointF* points, int count, int fillMode);

    void ApplyPen(const Pen* pen);
    void StrokePath(const Pen* pen, const GraphicsPath* path);
    void FillPath(const Brush* brush, const GraphicsPath* path);
    void AddPath(const GraphicsPath* path);
    // Opens an outline that single lines then go into; rectangles, ellipses, polygons and segment
    // lists are still painted at once. End it with FillOutline before starting another.
    void StartOutline();
    void FillOutline(const Brush* brush);
    bool HasOpenOutline() const { return outline != nullptr; }
    void StrokeBeziers(const Pen* pen, const Point* points, int count);
    void FillBeziers(const Brush* brush, const Point* points, int count);
    void StrokeArcToPoint(const Pen* pen, const Point& p1, const Point& p2, float radius);
    void DrawText(const TCHAR* text, int length, const Font* font, const PointF& origin, const Brush* brush);
    void SelectFont(const Font* font);

    void SetGradientBounds(const GraphicsPath* path);
    PointF GetGradientTopLeft() const { return gradientTopLeft; }
    PointF GetGradientBottomRight() const { return gradientBottomRight; }
    void StrokeCurve(const Pen* pen, const PointF* points, int count, float tension);
    void StrokeCurve(const Pen* pen, const Point* points, int count, float tension);
    void StrokeSpline(const Pen* pen, const PointF* points, int count, int steps);

private:
    // Sets the context's fill colour from the pen's brush, which counts only for methods that draw
    // with the pen's fill-and-stroke mode.
    void ApplyPenBrushFill(const Pen* pen);
    void DrawGradientOver(const LinearGradientBrush& brush);

    std::uint64_t handle = 0;
    DrawContext* context = nullptr;
    PointF gradientTopLeft, gradientBottomRight;
    // Non-null only between StartOutline and FillOutline, and this is what StrokeLine tests to
    // choose between collecting and stroking.
    GraphicsPath* outline = nullptr;
};

} // namespace MacGdiplus
