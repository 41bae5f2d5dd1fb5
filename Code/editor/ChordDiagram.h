// The guitar chord diagram of the chord dialog's view: its drawing, the click that sets a string,
// and the finger numbers of a fingering item.
#pragma once

#include <cstdint>

#include "platform/DrawPrimitives.h"

// Base fret (0: none shown), six strings left to right (0 open, 1-6 a finger on that fret counted
// from the top line, 7 or more muted), then the drawing's working space.
struct GuitarFrame {
    uint8_t baseFret = 0;
    uint8_t strings[6] = {};
    int32_t work[16] = {};
    int16_t shortWork[4] = {};
};

// Written by each drawing, read by the hit test; all 0 before the first drawing.
struct ChordDiagramMetricsData {
    double w = 0, h = 0, T = 0, L = 0;   // column width, row height, nut y, first string x
};
extern ChordDiagramMetricsData ChordDiagramMetrics;

// What the drawing draws with; the default one goes to the platform drawing layer.
class ChordDiagramPainter {
public:
    virtual ~ChordDiagramPainter() = default;
    virtual void paletteColour(int n);
    virtual void filledRect(int x, int y, int w, int h);
    virtual void rectOutline(int x, int y, int w, int h);
    virtual void circle(int cx, int cy, int r, int width);
    virtual void disc(int cx, int cy, int r, int width);
    virtual void moveTo(int x, int y);
    virtual void lineBy(int dx, int dy);
    virtual void label(int x, int y, int size, int textPalette, const char* text);
};

// rect: top, left, bottom, right (top and left 0). Null painter: the platform drawing layer.
void DrawChordDiagram(const IntRect& rect, const GuitarFrame& frame, bool enabled,
                      ChordDiagramPainter* painter = nullptr);
// x, y in the view, y growing downwards; may change one string of frame.
void ChordDiagramHitTest(int32_t x, int32_t y, GuitarFrame& frame);

// Finger value n (0-15) of a fingering record, by the current item-format version.
int GetFingerValue(const uint8_t* record, int n);
void SetFingerValue(uint8_t* record, int n, int value);   // the low four bits; keeps the other nibble
