// Colour tables and the program-wide drawing state.
#include "platform/Colours.h"

#include "platform/Cursors.h"
#include "platform/MacGdiplus.h"
#include "platform/MouseClicks.h"

// Black until Wimp_SetUpColourTable runs; readers of either table need SetUpDrawing first.
ColourTriple WimpColourTable[WimpColourCount];
ColourTriple DrawingPalette[DrawingPaletteCount];
ColourTriple CurrentDrawColour;
ColourTriple CurrentTextColour;
std::uint8_t DrawingAlpha[2] = {255, 255};

namespace {

struct Rgb {
    int r, g, b;
};

// Entries 0-15, 32-47 and 48-63 as the window layer has always shown them.
constexpr Rgb FirstBlock[16] = {
    {255, 255, 255}, {216, 216, 216}, {170, 170, 170}, {153, 153, 153}, {119, 119, 119}, {85, 85, 85},
    {51, 51, 51},    {0, 0, 0},       {0, 0, 80},      {238, 238, 0},   {34, 153, 34},   {221, 0, 0},
    {242, 229, 218}, {85, 136, 0},    {255, 187, 0},   {180, 170, 250}};
constexpr Rgb SecondBlock[16] = {
    {255, 255, 255}, {192, 192, 192}, {160, 160, 160}, {160, 160, 160}, {128, 128, 128}, {128, 128, 128},
    {128, 128, 128}, {0, 0, 0},       {0, 0, 128},     {255, 255, 0},   {0, 255, 0},     {255, 0, 0},
    {237, 229, 218}, {0, 128, 0},     {128, 128, 0},   {180, 170, 250}};
constexpr Rgb ThirdBlock[16] = {
    {128, 0, 0},    {219, 139, 119}, {120, 130, 200}, {122, 105, 249}, {128, 128, 128}, {64, 64, 64},
    {255, 160, 160}, {144, 0, 0},    {60, 110, 255},  {51, 200, 0},    {255, 153, 0},   {255, 123, 219},
    {14, 14, 140},  {32, 113, 0},    {160, 96, 0},    {128, 0, 128}};

// Widens 8-bit channels to the 16-bit ones of a triple, so 221 becomes 56797.
ColourTriple Make(Rgb c) { return makeRgbColour(c.r, c.g, c.b); }

} // namespace

void Wimp_SetUpColourTable()
{
    // Must run before the single entries below, several of which copy entries 0, 3 and 7.
    for (int i = 0; i < 16; ++i) {
        WimpColourTable[i] = Make(FirstBlock[i]);
        WimpColourTable[32 + i] = Make(SecondBlock[i]);
        WimpColourTable[48 + i] = Make(ThirdBlock[i]);
    }
    ColourTriple* t = WimpColourTable;
    t[16] = makeRgbColour(221, 221, 221);
    t[17] = t[0];
    t[18] = t[3];
    // Entry 19 lies a third of the way from entry 16 to white: (2 * 221 + 255) / 3 = 232 per
    // channel. It reads t[16], which must be set already.
    t[19] = makeRgbColour((2 * ColourRed(t[16]) + 255) / 3, (2 * ColourGreen(t[16]) + 255) / 3,
                          (2 * ColourBlue(t[16]) + 255) / 3);
    t[20] = t[7];
    t[21] = t[3];
    t[24] = makeRgbColour(255, 255, 187);
    t[25] = makeRgbColour(0, 187, 255);
    t[26] = makeRgbColour(255, 0, 255);
    t[27] = makeRgbColour(224, 224, 239);
    t[28] = makeRgbColour(85, 85, 85);
    t[30] = makeRgbColour(237, 237, 237);
    // Entries 64-95 repeat 32-63, so both blocks have to be filled by now. Entries 22, 23, 29 and
    // 31 are not assigned in this function and keep what they held.
    for (int k = 0; k < 32; ++k)
        t[64 + k] = t[32 + k];
}

void Wimp_SetPaletteColour(int n)
{
    // The index is not checked, so n must be within 0-95.
    CurrentDrawColour = WimpColourTable[n];
    Font_SetColourTriple(&WimpColourTable[n]);
}

void Wimp_SetDrawColour(ColourTriple triple)
{
    CurrentDrawColour = triple;
    CurrentTextColour = triple;
}

// Changes the text colour alone; the drawing colour stays as it was.
void Font_SetColourTriple(const ColourTriple* triple) { CurrentTextColour = *triple; }

void Font_GetColour(ColourTriple* out) { *out = CurrentTextColour; }

void SetDrawingAlpha(int alpha)
{
    // Only the low 8 bits are kept, so callers must pass 0-255: 256 would become 0, fully
    // transparent.
    DrawingAlpha[0] = static_cast<std::uint8_t>(alpha);
    DrawingAlpha[1] = static_cast<std::uint8_t>(alpha);
}

MacGdiplus::Color DrawingColourFromTriple(ColourTriple triple)
{
    // In a triple from makeRgbColour both bytes of a channel are equal, so the low byte is the
    // 8-bit value: 56797 is 0xDDDD and gives 221.
    return MacGdiplus::Color(DrawingAlpha[0], triple.red & 0xFF, triple.green & 0xFF, triple.blue & 0xFF);
}

int SetUpDrawing()
{
    // Has to come first, since the palette copies its first 64 entries from this table.
    Wimp_SetUpColourTable();
    for (auto& entry : DrawingPalette)
        entry = makeRgbColour(0, 0, 0);
    for (int i = 0; i < 64; ++i)
        DrawingPalette[i] = WimpColourTable[i];
    // Replaces the copied entry 1 in the palette only; WimpColourTable[1] stays 216, 216, 216.
    DrawingPalette[1] = makeRgbColour(220, 220, 214);
    // A ramp from black towards pale yellow in entries 64-95: i = 16 gives 127, 127, 93 and i = 31
    // gives 247, 247, 181. Entries 96-255 stay black.
    for (int i = 0; i < 32; ++i)
        DrawingPalette[64 + i] = makeRgbColour((i * 255) >> 5, (i * 255) >> 5, (i * 187) >> 5);
    SetUpCursors();
    // A repeated call keeps the mutex that already exists.
    if (!DragMutex)
        CreateDragMutex();
    return 0;
}

void MakeShadedColourTable(ShadedColourTable* table)
{
    // Takes its base from the palette, so SetUpDrawing must have run; with a cleared palette the
    // shades would all be black.
    const ColourTriple base = DrawingPalette[12];
    for (int i = 0; i < 256; ++i) {
        auto& e = table->entries[i];
        e.index = static_cast<std::uint16_t>(i);
        // The factor (287 - i) / 255 falls from 1 at entry 32 to 48 / 255 at entry 239, so a red
        // of 62194 ends at 11707. Outside this range only the index is written; those colours and
        // the header keep the caller's contents.
        if (i >= 32 && i <= 239) {
            e.red = static_cast<std::uint16_t>(base.red * (287 - i) / 255);
            e.green = static_cast<std::uint16_t>(base.green * (287 - i) / 255);
            e.blue = static_cast<std::uint16_t>(base.blue * (287 - i) / 255);
        }
    }
}

void ResetDrawingState()
{
    // Cursors and the drag mutex are left alone; SetUpDrawing must run again before the tables are
    // used.
    for (auto& e : WimpColourTable)
        e = ColourTriple{};
    for (auto& e : DrawingPalette)
        e = ColourTriple{};
    CurrentDrawColour = ColourTriple{};
    CurrentTextColour = ColourTriple{};
    DrawingAlpha[0] = DrawingAlpha[1] = 255;
}
