// The drawing context under the drawing classes: a painter with a current path and a graphics state
// (colours, line settings, clip, transform), and mutable path objects built apart from it.
#pragma once

#include <cstdint>

class DrawContext;
struct DrawPath;

// A context on a painter (a QPainter* owned by the caller, which outlives the context).
DrawContext* DrawContext_Create(void* painter);
void DrawContext_Destroy(DrawContext* c);
void* DrawContext_Painter(DrawContext* c);

// The context of the view being drawn; the views set it before they call into the core.
extern DrawContext* CurrentDrawContext;

// Mutable paths.
DrawPath* DrawPath_Create();
DrawPath* DrawPath_Copy(const DrawPath* p);
void DrawPath_Release(DrawPath* p);
bool DrawPath_IsEmpty(const DrawPath* p);
bool DrawPath_CurrentPoint(const DrawPath* p, double* x, double* y);   // false while empty
void DrawPath_MoveTo(DrawPath* p, double x, double y);
void DrawPath_LineTo(DrawPath* p, double x, double y);
void DrawPath_CurveTo(DrawPath* p, double c1x, double c1y, double c2x, double c2y, double x, double y);
void DrawPath_AddRect(DrawPath* p, double x, double y, double w, double h);
void DrawPath_AddEllipse(DrawPath* p, double x, double y, double w, double h);
void DrawPath_Close(DrawPath* p);
void DrawPath_Bounds(const DrawPath* p, double* x, double* y, double* w, double* h);
int DrawPath_FigureCount(const DrawPath* p);   // number of moves that start a figure
int DrawPath_CurveCount(const DrawPath* p);    // number of cubic curves

// The context's current path.
void DC_BeginPath(DrawContext* c);
void DC_AddPath(DrawContext* c, const DrawPath* p);
void DC_MoveTo(DrawContext* c, double x, double y);
void DC_LineTo(DrawContext* c, double x, double y);
void DC_CurveTo(DrawContext* c, double c1x, double c1y, double c2x, double c2y, double x, double y);
void DC_ArcToPoint(DrawContext* c, double x1, double y1, double x2, double y2, double radius);
void DC_ClosePath(DrawContext* c);
void DC_PathBounds(DrawContext* c, double* x, double* y, double* w, double* h);
void DC_ReplacePathWithStrokedPath(DrawContext* c);

// Graphics state.
void DC_SaveState(DrawContext* c);
void DC_RestoreState(DrawContext* c);
void DC_SetStrokeColour(DrawContext* c, float r, float g, float b, float a);
void DC_SetFillColour(DrawContext* c, float r, float g, float b, float a);
void DC_SetLineWidth(DrawContext* c, double width);
void DC_SetLineCap(DrawContext* c, int cap);     // 0 butt, 1 round, 2 square
void DC_SetLineJoin(DrawContext* c, int join);   // 0 miter, 1 round, 2 bevel
// Dash lengths in user units; a count of 0 draws solid lines.
void DC_SetLineDash(DrawContext* c, double phase, const double* lengths, int count);
int DC_GetLineDash(DrawContext* c, double* lengths, int max);
void DC_ScaleCTM(DrawContext* c, double sx, double sy);
void DC_TranslateCTM(DrawContext* c, double tx, double ty);
void DC_SetAllowsAntialiasing(DrawContext* c, bool allow);
void DC_SetShouldAntialias(DrawContext* c, bool on);
bool DC_ShouldAntialias(DrawContext* c);
void DC_SetShouldSmoothFonts(DrawContext* c, bool on);
bool DC_ShouldSmoothFonts(DrawContext* c);

// Painting; each consumes the current path.
enum DrawPathMode { DrawFill = 0, DrawEOFill = 1, DrawStroke = 2, DrawFillStroke = 3, DrawEOFillStroke = 4 };
void DC_DrawPath(DrawContext* c, int mode);
void DC_StrokePath(DrawContext* c);
void DC_FillPath(DrawContext* c, bool evenOdd);
void DC_Clip(DrawContext* c, bool evenOdd);

// An axial shading from (x1, y1) to (x2, y2), not extended beyond either end; the colour at t in
// 0..1 comes from shade(t, rgba, data).
typedef void (*ShadingFunction)(double t, float rgba[4], const void* data);
void DC_DrawAxialShading(DrawContext* c, double x1, double y1, double x2, double y2, ShadingFunction shade,
                         const void* data);

// A picture of 8-bit red, green, blue pixels (rows top first, 3 bytes a pixel, no padding) drawn
// upright into the rectangle, smoothed when it is scaled.
void DC_DrawRgbImage(DrawContext* c, const unsigned char* rgb, int width, int height, double x, double y, double w,
                     double h);

// Text in the context's own font selection, painted in the fill colour with its baseline at y.
void DC_SelectFont(DrawContext* c, const char16_t* face, int faceLength, int pixelSize);
void DC_ShowText(DrawContext* c, const char16_t* text, int length, double x, double y);
