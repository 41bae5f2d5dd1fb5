/*
 * Draws a six-string chord grid scaled to the view's height, turns a click on it into a new value
 * for one string, and reads or writes four-bit finger values packed two to a byte. The drawing
 * leaves its column width, row height and origin in ChordDiagramMetrics and the hit test takes
 * them from there, so a click is measured against the last diagram drawn. Drawing goes through a
 * painter that the caller may replace.
 */
#include "ChordDiagram.h"

#include "platform/Colours.h"
#include "platform/Fonts.h"
#include "reading/interpretation/StaveStreamItems.h"

#include <cstdio>

ChordDiagramMetricsData ChordDiagramMetrics;

void ChordDiagramPainter::paletteColour(int n) { Wimp_SetPaletteColour(n); }
void ChordDiagramPainter::filledRect(int x, int y, int w, int h) { Draw_FilledRect(x, y, w, h); }
void ChordDiagramPainter::rectOutline(int x, int y, int w, int h) { Draw_RectOutline(x, y, w, h, 1); }
void ChordDiagramPainter::circle(int cx, int cy, int r, int width) { Draw_Circle(cx, cy, r, width); }
void ChordDiagramPainter::disc(int cx, int cy, int r, int width) { Draw_Disc(cx, cy, r, width); }
void ChordDiagramPainter::moveTo(int x, int y) { Draw_MoveTo(x, y); }
void ChordDiagramPainter::lineBy(int dx, int dy) { Draw_LineBy(dx, dy, 2, 3, 2); }
void ChordDiagramPainter::label(int x, int y, int size, int textPalette, const char* text)
{
    static const TCHAR face[] = {'T', 'i', 'm', 'e', 's', 0};
    Font_SetFont(face, 0, size);
    Font_SetColour(WimpColourTable[textPalette]);
    TCHAR wide[16] = {};
    int n = 0;
    // Stopping at 15 characters leaves the last zeroed element as the terminator.
    for (; text[n] && n < 15; ++n)
        wide[n] = TCHAR(text[n]);
    DrawTextAt(nullptr, x, y, wide, std::size_t(n));
}

namespace {
int I(double v) { return static_cast<int>(v); }   // toward zero, as every drawing call takes it
}

void DrawChordDiagram(const IntRect& rect, const GuitarFrame& frame, bool enabled, ChordDiagramPainter* painter)
{
    ChordDiagramPainter platform;
    ChordDiagramPainter& p = painter ? *painter : platform;
    const int H = rect.bottom - rect.top;
    p.paletteColour(0);
    if (enabled)
        p.filledRect(0, 0, rect.right, -rect.bottom);
    p.paletteColour(7);
    p.rectOutline(-1, 1, rect.right + 2, -rect.bottom - 2);
    if (!enabled)
        p.paletteColour(1);
    // The integer part runs first: H = 96 gives 1248 / 6 = 208 and u = 13, which puts the nut at y
    // = -22.75 and the sixth line at -87.75. Drawing y is negative downwards.
    const double u = H * 13 / 6 * 0.0625;
    ChordDiagramMetrics = {u, u, -7 * u * 0.25, u};
    const double w = u, h = u, T = ChordDiagramMetrics.T, L = u;
    for (int k = 0; k <= 5; ++k)
        p.filledRect(I(L), I(T - k * h), I(5 * w + 4), 4);
    for (int i = 0; i < 6; ++i) {
        const double x = L + i * w;
        p.filledRect(I(x), I(T), 4, I(-5 * h));
        const int v = frame.strings[i];
        if (v == 0) {
            p.circle(I(x + 2), I(T + 0.75 * h + 4), I(2 * w / 5), 2);
        } else if (v <= 6) {
            p.disc(I(x + 2), I(T - (v - 1) * h - 0.5 * h + 2), I(2 * w / 6), 2);
        } else {
            p.moveTo(I(x - 2 * w / 5 + 2), I(T + 0.5 * h));
            p.lineBy(I(4 * w / 5), I(4 * w / 5));
            p.moveTo(I(x + 2 * w / 5 + 2), I(T + 0.5 * h));
            p.lineBy(I(-4 * w / 5), I(4 * w / 5));
        }
    }
    if (frame.baseFret != 0) {
        char text[16];
        std::snprintf(text, sizeof text, "%dfr", int(frame.baseFret));
        // The label's y is passed positive, 2.75 u below the top, unlike the negative y of the
        // shapes.
        p.label(I(L + 5 * w + 0.5 * w) + 1, I(h - T), H / 6, enabled ? 7 : 1, text);
    }
}

void ChordDiagramHitTest(int32_t x, int32_t y, GuitarFrame& frame)
{
    const ChordDiagramMetricsData& m = ChordDiagramMetrics;
    if (m.w == 0 || m.h == 0)   // nothing drawn yet: no band to hit
        return;
    // Each band is one column wide and centred on its string: with u = 13, x = 40 gives 33.5 / 13,
    // so column 2, drawn at 39. Truncation also puts a click less than one width left of the first
    // band in column 0.
    const int column = I((x - (m.L - 0.5 * m.w)) / m.w);
    if (column < 0 || column > 5)
        return;
    const int row = I((y - (-m.T - m.h)) / m.h);
    if (row < 0 || row > 5)
        return;
    uint8_t& s = frame.strings[column];
    // Row 0 is the marker space above the nut: a click there mutes an open or fretted string and
    // opens one that holds 7. Rows 1 to 5 are the frets.
    if (row == 0)
        s = s == 7 ? 0 : 7;
    else
        s = uint8_t(row);
}

namespace {
int FingerByte(int n) { return (FileFormatVersion > 2 ? 3 : 2) + n / 2; }
}

int GetFingerValue(const uint8_t* record, int n)
{
    const uint8_t b = record[FingerByte(n)];
    return n % 2 == 0 ? b & 0x0F : b >> 4;
}

void SetFingerValue(uint8_t* record, int n, int value)
{
    uint8_t& b = record[FingerByte(n)];
    // The mask keeps a larger value out of the neighbouring nibble. Setting n = 1 to 7 in a byte
    // 0x25 gives 0x75.
    const uint8_t v = uint8_t(value & 0x0F);
    b = n % 2 == 0 ? uint8_t((b & 0xF0) | v) : uint8_t((b & 0x0F) | (v << 4));
}
