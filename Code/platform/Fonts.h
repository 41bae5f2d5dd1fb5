// The current font, style and text colour; selecting fonts by face and size through a cache kept
// for the life of the process; painting and measuring TCHAR text; the theme fonts; and the font
// files of the program's resources (the symbol font, the text and title fonts).
#pragma once

#include "platform/Colours.h"
#include "platform/DrawPrimitives.h"
#include "platform/MacGdiplus.h"
#include "platform/TChar.h"

#include <cstddef>
#include <cstdint>
#include <string>

class DrawContext;

// Style bits: 1 bold, 2 italic, 4 underline; other bits are ignored.
using Style = std::uint8_t;

void Font_InitCache();
void Font_SetFont(const TCHAR* face, Style style, int size);
void ZVUseThemeFont(std::int16_t themeFontId, std::int16_t scriptCode);
void Font_SetColour(ColourTriple colour);
int Font_PaintString(int x, int y, const TCHAR* text, MacGdiplus::Graphics* gfx = nullptr);
void DrawTextAt(DrawContext* context, int x, int y, const TCHAR* text, std::size_t length,
                MacGdiplus::Graphics* gfx = nullptr);
int Font_TextWidth(const TCHAR* text);
void Font_MeasureText(DrawContext* context, const TCHAR* text, std::size_t length, std::int32_t out[2],
                      int unused = 0);
void Font_MeasureRect(ShortRect* out, const TCHAR* text);

// A platform colour: red, green and blue from the high byte of each channel, alpha 1.
struct PlatformColour {
    float red, green, blue, alpha;
};
PlatformColour MakeNSColor(ColourTriple colour);

// The text with the current font, style and colour, as painting and measuring use it.
struct AttributedText {
    std::u16string text;
    std::u16string fontKey;
    bool bold, italic, underline;
    PlatformColour colour;
};
AttributedText Font_MakeAttributedText(const TCHAR* text);

// What is current (the cache key of the current font, empty before the first selection).
std::u16string Font_CurrentKey();
std::u16string Font_CurrentFamily();
int Font_CurrentPixelSize();
bool Font_CurrentIsBold();
Style Font_CurrentStyle();
std::size_t Font_CacheCount();

// The font files of the resources, made known to the platform once (needs the application object);
// the number of files loaded. A missing file is reported once and its faces fall back to the default.
int Font_LoadResourceFonts();
// The resource file that stands for a font file name the core asks for, and its family ("" unknown).
std::string Font_ResourceFile(const char* fileName);
std::string Font_ResourcePath(const char* fileName);   // full path in the resources' font folder
std::u16string Font_FamilyOfFile(const char* fileName);
// Measures text in the face of a resource font file at a size (whole pixels), bold or not.
bool Font_MeasureInFile(const char* fileName, double size, bool bold, const TCHAR* text, double* width,
                        double* height);

// Forgets the current font and empties the cache (for tests).
void Font_ResetForTests();
