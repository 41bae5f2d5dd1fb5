/*
 * Supplies the set of drawing calls that score code goes through, each forwarding to the
 * platform's drawing functions or filling a polygon directly. One shared layer is held here and
 * handed out by reference, so a caller can replace single entries and every later user sees the
 * replacement. Resetting rebuilds all entries from the platform versions.
 */
#include "ScoreDrawingLayer.h"

#include "platform/Colours.h"
#include "platform/DrawContext.h"
#include "platform/DrawingServices.h"
#include "platform/MacGdiplus.h"

#include <vector>
#include "platform/DrawPrimitives.h"
#include "platform/Fonts.h"

namespace {
ScoreDrawingLayer platformLayer()
{
    ScoreDrawingLayer layer{};
    layer.MoveTo = [](int x, int y) { Draw_MoveTo(x, y); };
    layer.LineTo = [](int x, int y, int w, int c, int u) { Draw_LineTo(x, y, w, c, u); };
    layer.LineBy = [](int dx, int dy, int w, int c, int u) { Draw_LineBy(dx, dy, w, c, u); };
    layer.DottedLineBy = [](int dx, int dy, int w, int c, int u) { Draw_DottedLineBy(dx, dy, w, c, u); };
    layer.RectOutline = [](int x, int y, int w, int h, int width) { Draw_RectOutline(x, y, w, h, width); };
    layer.DottedRect = [](int x, int y, int w, int h, int width) { Draw_DottedRect(x, y, w, h, width); };
    layer.FilledRect = [](int x, int y, int w, int h) { Draw_FilledRect(x, y, w, h); };
    layer.Circle = [](int cx, int cy, int r, int width) { Draw_Circle(cx, cy, r, width); };
    layer.Disc = [](int cx, int cy, int r, int quality) { Draw_Disc(cx, cy, r, quality); };
    layer.CurvedBand = [](int x0, int y0, int xm, int ym, int x1, int y1, int t) {
        Draw_CurvedBand(x0, y0, xm, ym, x1, y1, t);
    };
    layer.SetPaletteColour = [](int index) { Wimp_SetPaletteColour(index); };
    // The quad takes its colour from the current drawing colour, so the palette colour has to be
    // chosen before the call. Without a drawing context, or while drawing is suspended, nothing is
    // filled.
    layer.FilledQuad = [](float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) {
        // Filled as one polygon (the surface's y runs downwards), so the band has no seam.
        if (!CurrentDrawContext || DrawingIsSuspended()) return;
        MacGdiplus::Graphics g(CurrentDrawContext);
        const MacGdiplus::PointF corners[4] = {{x1, -y1}, {x2, -y2}, {x3, -y3}, {x4, -y4}};
        MacGdiplus::SolidBrush brush(DrawingColourFromTriple(CurrentDrawColour));
        g.FillFloatPolygon(&brush, corners, 4);
    };
    // Here xy holds count pairs, so 2 × count floats must be readable. Fewer than three corners
    // enclose no area and are skipped.
    layer.FilledPolygon = [](const float* xy, int count) {
        if (!CurrentDrawContext || DrawingIsSuspended() || count < 3) return;
        MacGdiplus::Graphics g(CurrentDrawContext);
        std::vector<MacGdiplus::PointF> corners;
        // Only y changes sign: the pair 5, 20 becomes the corner (5, -20).
        for (int i = 0; i < count; ++i) corners.emplace_back(xy[2 * i], -xy[2 * i + 1]);
        MacGdiplus::SolidBrush brush(DrawingColourFromTriple(CurrentDrawColour));
        g.FillFloatPolygon(&brush, corners.data(), count);
    };
    layer.PaintString = [](int x, int y, const char16_t* text) { Font_PaintString(x, y, text); };
    return layer;
}
ScoreDrawingLayer currentLayer = platformLayer();
}

ScoreDrawingLayer& ScoreDrawing() { return currentLayer; }
// This assigns into the same object, so references obtained earlier from ScoreDrawing stay valid
// and see the restored entries.
void ResetScoreDrawingLayer() { currentLayer = platformLayer(); }
