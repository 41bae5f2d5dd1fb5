// The glyph table: the music symbols by name and their characters in the symbol font; the symbol
// font's three sizes (72, 48 and 32 points) and their pixel sizes at the current zoom.
#pragma once

#include <cstdint>

class DrawContext;

struct TGlyphEntry {
    const char* name;      // static text, not owned
    std::uint16_t code;    // character in the symbol font
};

inline constexpr int GlyphTableSize = 86;
extern TGlyphEntry* GlyphTable;
extern int GlyphTableCount;   // 0 while the table does not exist

// The face of VANTORNM.ttf.
inline constexpr const char16_t* SymbolFontFamily = u"Vantorelle Extra";

// The renderer's symbol font sizes, one per size index: normal, small, smallest.
extern const std::int32_t SymbolFontSizeTable[3];

void BuildGlyphTable();
void FreeGlyphTable();
void InitGlyphEntry(TGlyphEntry* entry, const char* name, std::uint16_t code);
bool GlyphNameEquals(const char* a, const char* b);   // exact, case-sensitive
TGlyphEntry* FindGlyph(const char* name);

// p × 24/19 × the current zoom, truncated.
int ScoreFontPixelSize(int points);
void SetSymbolFontSize(int points);
// Selects the symbol font at the size of the index (0-2) and makes it the font set's current index.
void SelectScoreFont(int sizeIndex);
// Keeps the font set's three symbol sizes in step with the zoom.
void EnsureScoreFonts(DrawContext* context, bool force);
void ReleaseScoreFonts();
// Paints the entry's character with its origin on a device point (no code offset).
void DrawGlyphAt(const TGlyphEntry* entry, DrawContext* surface, int x, int y);

// Draws the named symbol (its code plus codeOffset) at a page point; size index 0-2, or -1 for the
// current staff's. Nothing in a measuring pass; "dot" is a small square on screen at zoom 1.5 or less.
void PlotNamedGlyph(const char* name, int codeOffset, int sizeIndex, double x, double y);
// The same, skipped on screen when the point is not strictly inside the visible bounds.
void PlotGlyphIfVisible(const char* name, int codeOffset, int sizeIndex, double x, double y);
void DrawGlyph(const TGlyphEntry* entry, int codeOffset, double x, double y);
// Small-staff flag plus cue-size flag, at most 2.
int GetGlyphSizeIndex();
// The two dots of a repeat bar line; answers x + 5.
double DrawRepeatDots(double x, double top, double halfSpace);
void DrawDotSquare(double x, double y);

// Makes the glyph table and the symbol sizes known to the platform's score font set.
void InstallGlyphServices();
