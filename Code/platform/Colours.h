// Colour triples, the named colours, the window layer's colour table, the drawing palette and the
// program-wide drawing state (current drawing and text colour, opacity).
#pragma once

#include <cstdint>

struct ColourTriple {
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;
};

// value × 65535 / 255 per channel: 0-255 becomes value × 257, so both bytes carry the 8-bit value.
constexpr ColourTriple makeRgbColour(int red, int green, int blue)
{
    return ColourTriple{static_cast<std::uint16_t>(red * 65535 / 255),
                        static_cast<std::uint16_t>(green * 65535 / 255),
                        static_cast<std::uint16_t>(blue * 65535 / 255)};
}

// 8-bit channel values (16-bit channel / 257) and equality of all three channels.
constexpr int ColourRed(ColourTriple c) { return c.red / 257; }
constexpr int ColourGreen(ColourTriple c) { return c.green / 257; }
constexpr int ColourBlue(ColourTriple c) { return c.blue / 257; }
constexpr bool operator==(ColourTriple a, ColourTriple b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// The shared vocabulary of named colours.
inline constexpr ColourTriple ColourNearBlack = makeRgbColour(32, 32, 32);
inline constexpr ColourTriple ColourDarkGrey = makeRgbColour(96, 96, 96);
inline constexpr ColourTriple ColourPaleYellow = makeRgbColour(255, 255, 154);
inline constexpr ColourTriple ColourLightMagenta = makeRgbColour(255, 128, 255);
inline constexpr ColourTriple ColourPaleBlue = makeRgbColour(186, 225, 255);
inline constexpr ColourTriple ColourBlue1 = makeRgbColour(112, 112, 255);
inline constexpr ColourTriple ColourBlue2 = makeRgbColour(80, 80, 255);
inline constexpr ColourTriple ColourBlue3 = makeRgbColour(32, 32, 255);
inline constexpr ColourTriple ColourPink1 = makeRgbColour(255, 227, 234);
inline constexpr ColourTriple ColourPink2 = makeRgbColour(255, 196, 202);
inline constexpr ColourTriple ColourPeach = makeRgbColour(255, 207, 170);
inline constexpr ColourTriple ColourTan = makeRgbColour(230, 166, 123);
inline constexpr ColourTriple ColourBrown = makeRgbColour(204, 126, 105);
inline constexpr ColourTriple ColourBisque = makeRgbColour(255, 228, 187);
inline constexpr ColourTriple ColourRed1 = makeRgbColour(255, 64, 64);
inline constexpr ColourTriple ColourRed2 = makeRgbColour(255, 102, 108);
inline constexpr ColourTriple ColourRed3 = makeRgbColour(255, 80, 83);
inline constexpr ColourTriple ColourRed4 = makeRgbColour(220, 35, 38);
inline constexpr ColourTriple ColourGreen1 = makeRgbColour(36, 220, 40);
inline constexpr ColourTriple ColourGreen2 = makeRgbColour(81, 255, 88);
inline constexpr ColourTriple ColourGreen3 = makeRgbColour(116, 255, 126);
inline constexpr ColourTriple ColourGreen4 = makeRgbColour(151, 255, 164);
inline constexpr ColourTriple ColourGreen5 = makeRgbColour(186, 255, 201);
inline constexpr ColourTriple ColourWhite = makeRgbColour(255, 255, 255);

// Program-wide tables, filled at start-up and read-only afterwards.
inline constexpr int WimpColourCount = 96;
inline constexpr int DrawingPaletteCount = 256;
extern ColourTriple WimpColourTable[WimpColourCount];
extern ColourTriple DrawingPalette[DrawingPaletteCount];

// Drawing state (main thread only).
extern ColourTriple CurrentDrawColour;
extern ColourTriple CurrentTextColour;
extern std::uint8_t DrawingAlpha[2];   // [0] used for every drawing colour; [1] read by the handwriting view

void Wimp_SetUpColourTable();
void Wimp_SetPaletteColour(int n);     // n in 0-95; sets the drawing and the text colour
void Wimp_SetDrawColour(ColourTriple triple);
void Font_SetColourTriple(const ColourTriple* triple);
void Font_GetColour(ColourTriple* out);
void SetDrawingAlpha(int alpha);

namespace MacGdiplus { struct Color; }
// The drawing layer's colour for a triple under the current opacity (low byte of each channel).
MacGdiplus::Color DrawingColourFromTriple(ColourTriple triple);

// Fills the colour table and the palette, makes the cursor set and the drag mutex; answers 0.
int SetUpDrawing();

// A colour-table record: an 8-byte header and 256 entries of index, red, green, blue (16-bit each).
struct ShadedColourTable {
    std::uint8_t header[8];
    struct Entry {
        std::uint16_t index, red, green, blue;
    } entries[256];
};
void MakeShadedColourTable(ShadedColourTable* table);

// Back to the load-time state: tables black, colours black, opacity 255 (for tests).
void ResetDrawingState();
