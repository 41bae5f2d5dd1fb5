// Pen-and-fill drawing calls in the core's coordinates (y upwards), outlined text, and the geometry
// the core draws polygons with: circle and slope tables, Bezier sampling, triangulation and the old
// window manager's integer rectangles.
#pragma once

#include <atomic>

#include "platform/Colours.h"
#include "platform/MacGdiplus.h"
#include "platform/TChar.h"

#include <cstdint>
#include <vector>

struct IntRect {
    std::int32_t top = 0, left = 0, bottom = 0, right = 0;
};
struct ShortRect {
    std::int16_t top = 0, left = 0, bottom = 0, right = 0;
};
ShortRect ToShortRect(const IntRect& r);   // keeps the low 16 bits of each value
IntRect ToIntRect(const ShortRect& r);     // sign-extends each value

struct BezierCurve {
    std::int32_t x0, y0, x1, y1, x2, y2, x3, y3;
};

using PointList = std::vector<MacGdiplus::PointF>;

struct PenPoint {
    std::int32_t x = 0, y = 0;
};
extern PenPoint PenPosition;            // surface orientation (y negated)
extern PenPoint SuspendedPenPosition;   // core orientation, moved only while drawing is suspended

// Circle tables: row k serves a polygon of 4 (k + 1) segments.
extern float CircleCos[12][48];
extern float CircleSin[12][48];
extern std::atomic<bool> CircleTablesBuilt;
// Slope tables for t = i / 512: (cos, sin) at θ, π − θ, π/2 − θ and π/2 + θ, θ = atan t, as x, y pairs.
extern float SlopeTables[8][513];
extern std::atomic<bool> SlopeTablesBuilt;

using MacGdiplus::Graphics;

void Draw_MoveTo(int x, int y);
void Draw_LineTo(int x, int y, int width, int capType, int unused, Graphics* gfx = nullptr);
void Draw_LineBy(int dx, int dy, int width, int capType, int unused, Graphics* gfx = nullptr);
void Draw_DottedLineBy(int dx, int dy, int width, int capType, int unused, Graphics* gfx = nullptr);
void Draw_Line(int x1, int y1, int x2, int y2, int width, int capType, int unused, Graphics* gfx = nullptr);
void Draw_RectOutline(int x, int y, int w, int h, int width, Graphics* gfx = nullptr);
void Draw_DottedRect(int x, int y, int w, int h, int width, Graphics* gfx = nullptr);
void Draw_FilledRect(int x, int y, int w, int h, Graphics* gfx = nullptr);
void Draw_Circle(int cx, int cy, int r, int width, Graphics* gfx = nullptr);
void Draw_Disc(int cx, int cy, int r, int quality, Graphics* gfx = nullptr);
void Draw_FilledTriangle(Graphics* gfx, float x1, float y1, float x2, float y2, float x3, float y3);
void Draw_FilledQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4);
void Draw_FilledPolygon(const PointList& points);
void Draw_CurvedBand(int x0, int y0, int xm, int ym, int x1, int y1, int thickness, Graphics* gfx = nullptr);
// The seven points of the band's two curves, in surface orientation.
void CurvedBandPoints(int x0, int y0, int xm, int ym, int x1, int y1, int thickness, MacGdiplus::Point out[7]);
void DrawOutlinedText(int x, int y, const TCHAR* text, ColourTriple textColour, ColourTriple outlineColour);
void BeginFillPath(Graphics* gfx);
void EndFillPath(Graphics* gfx);

void Draw_InitCircleTables();
void Draw_InitSlopeTables();
int Draw_CircleSegments(int radius, int quality);
void Draw_BezierPoints(const BezierCurve& curve, PointList& points);
bool triangulatePolygon(const PointList& points, PointList& triangles);
bool PtInIntRect(std::int32_t point, const IntRect& rect);   // v in the low, h in the high 16 bits
void SetIntRect(IntRect* rect, int left, int top, int right, int bottom);

// Pens at the origin, tables unbuilt (for tests).
void ResetDrawPrimitives();
