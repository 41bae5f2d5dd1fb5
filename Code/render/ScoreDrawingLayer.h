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
};

ScoreDrawingLayer& ScoreDrawing();
void ResetScoreDrawingLayer();   // back to the platform's primitives
