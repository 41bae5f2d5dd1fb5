// The device-pixel drawing calls that score drawing goes through; tests replace them with a
// recording layer. The defaults are the platform's drawing primitives.
#pragma once

struct ScoreDrawingLayer {
    void (*MoveTo)(int x, int y);
    void (*LineTo)(int x, int y, int width, int capType, int unused);
    void (*LineBy)(int dx, int dy, int width, int capType, int unused);
    void (*DottedLineBy)(int dx, int dy, int width, int capType, int unused);
    void (*RectOutline)(int x, int y, int w, int h, int width);
    void (*DottedRect)(int x, int y, int w, int h, int width);
    void (*FilledRect)(int x, int y, int w, int h);
    void (*Circle)(int cx, int cy, int r, int width);
    void (*Disc)(int cx, int cy, int r, int quality);
    void (*CurvedBand)(int x0, int y0, int xm, int ym, int x1, int y1, int thickness);
    void (*SetPaletteColour)(int index);
    // A filled four-cornered band (beams), corners in order.
    void (*FilledQuad)(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4);
    // A filled polygon of count corners (x, y pairs).
    void (*FilledPolygon)(const float* xy, int count);
    // Text (symbol characters) in the current font with its origin on a device point of the text
    // layer, whose y runs downwards.
    void (*PaintString)(int x, int y, const char16_t* text);
};

ScoreDrawingLayer& ScoreDrawing();
void ResetScoreDrawingLayer();   // back to the platform's primitives
