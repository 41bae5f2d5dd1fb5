// The glyph table and the symbol font sizes.
#include "render/GlyphTable.h"

#include "render/ScorePrimitives.h"
#include "render/ScoreView.h"

#include "platform/DrawContext.h"
#include "platform/DrawingServices.h"
#include "platform/Fonts.h"
#include "platform/ScoreFontSet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Allocated by BuildGlyphTable and released by FreeGlyphTable; null in between, when
// GlyphTableCount is 0 as well.
TGlyphEntry* GlyphTable = nullptr;
int GlyphTableCount = 0;
const std::int32_t SymbolFontSizeTable[3] = {72, 48, 32};

namespace {

struct GlyphDef {
    const char* name;
    std::uint16_t code;
};

// In table order.
constexpr GlyphDef Glyphs[GlyphTableSize] = {
    {"chead", 65},        {"mhead", 67},        {"sbhead", 69},      {"bhead", 70},        {"xhead", 71},
    {"sharp", 35},        {"flat", 36},         {"dsharp", 37},      {"dflat", 38},        {"natural", 39},
    {"natsharp", 40},     {"natflat", 41},      {"tclef", 93},       {"aclef", 92},        {"bclef", 91},
    {"tab", 107},         {"tabs", 108},        {"dot", 46},         {"rdot", 46},         {"staccato", 46},
    {"accent", 116},      {"tenuto", 120},      {"plus", 119},       {"upbow", 122},       {"downbow", 121},
    {"fermatau", 118},    {"fermatad", 117},    {"marcatou", 113},   {"marcatod", 112},    {"staccatissu", 115},
    {"staccatissd", 114}, {"harmonic", 111},    {"xrest", 43},       {"brest", 44},        {"sbrest", 45},
    {"mrest", 47},        {"crest", 48},        {"qrest", 49},       {"sqrest", 50},       {"dsqrest", 51},
    {"hdsqrest", 52},     {"shdsqrest", 53},    {"flagd1", 97},      {"flagd2", 99},       {"flagd3", 101},
    {"flagd4", 103},      {"flagd5", 105},      {"flagu1", 98},      {"flagu2", 100},      {"flagu3", 102},
    {"flagu4", 104},      {"flagu5", 106},      {"repeatdots", 125}, {"bracket1", 123},    {"clefs8", 78},
    {"clefs15", 79},      {"44", 80},           {"24", 81},          {"timecount0", 90},   {"timecount1", 89},
    {"timecount2", 88},   {"timecount3", 87},   {"timecount4", 86},  {"timecount5", 85},   {"timecount6", 84},
    {"timecount7", 83},   {"timecount8", 82},   {"ts0", 54},         {"ts1", 55},          {"ts2", 56},
    {"ts3", 57},          {"ts4", 58},          {"ts5", 59},         {"ts6", 60},          {"ts7", 61},
    {"ts8", 62},          {"ts9", 63},          {"pedalengage", 161}, {"pedalrelease", 162}, {"trill", 168},
    {"mordentu", 169},    {"mordentl", 170},    {"coda", 176},       {"segno", 177},       {"turn", 172},
    {"turni", 174}};

// Zoom at which EnsureScoreFonts last registered the symbol sizes, -1 before the first time.
float RecordedZoom = -1;

} // namespace

void InitGlyphEntry(TGlyphEntry* entry, const char* name, std::uint16_t code)
{
    entry->name = name;
    entry->code = code;
}

// A non-zero count marks the table as built, so repeated calls return at once and pointers from
// FindGlyph stay valid until FreeGlyphTable.
void BuildGlyphTable()
{
    if (GlyphTableCount != 0)
        return;
    GlyphTableCount = GlyphTableSize;
    GlyphTable = static_cast<TGlyphEntry*>(std::calloc(GlyphTableSize, sizeof(TGlyphEntry)));
    if (!GlyphTable) {
        // Back to 0, so that FindGlyph does not walk a null table and a later call can try the
        // allocation again.
        GlyphTableCount = 0;
        return;
    }
    for (int i = 0; i < GlyphTableSize; ++i)
        InitGlyphEntry(&GlyphTable[i], Glyphs[i].name, Glyphs[i].code);
}

void FreeGlyphTable()
{
    if (!GlyphTable)
        return;
    GlyphTableCount = 0;
    std::free(GlyphTable);
    GlyphTable = nullptr;
}

// A null name matches nothing, not even another null.
bool GlyphNameEquals(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// Linear search in table order. The result points into the table itself; it is null for an unknown
// name and while no table is built.
TGlyphEntry* FindGlyph(const char* name)
{
    for (int i = 0; i < GlyphTableCount; ++i)
        if (GlyphNameEquals(GlyphTable[i].name, name))
            return &GlyphTable[i];
    return nullptr;
}

// At zoom 1 the three sizes 72, 48 and 32 give 90, 60 and 40 pixels; at zoom 1.5 the largest gives
// 136, as the zoom is applied before truncating.
int ScoreFontPixelSize(int points) { return int(points * 24.0 / 19.0 * DrawingCurrentZoom()); }

void SetSymbolFontSize(int points) { Font_SetFont(SymbolFontFamily, 0, ScoreFontPixelSize(points)); }

void SelectScoreFont(int sizeIndex)
{
    // An index outside 0-2 goes to the nearest end, which keeps the read of SymbolFontSizeTable
    // within its three entries.
    if (sizeIndex < 0)
        sizeIndex = 0;
    if (sizeIndex > 2)
        sizeIndex = 2;
    SetSymbolFontSize(SymbolFontSizeTable[sizeIndex]);
    if (TheScoreFontSet)
        TheScoreFontSet->SetSymbolIndex(sizeIndex);
}

void ReleaseScoreFonts()
{
    if (!TheScoreFontSet)
        return;
    for (int i = 0; i < 3; ++i)
        if (TheScoreFontSet->HasSymbolSize(i))
            TheScoreFontSet->ForgetSymbolSize(i);
}

// Registers the three sizes anew when the zoom has changed, when size 0 is not registered, or when
// forced. The context is not used.
void EnsureScoreFonts(DrawContext*, bool force)
{
    if (!TheScoreFontSet)
        return;
    const float zoom = float(DrawingCurrentZoom());
    // Size 0 answers for all three, since they are registered and released together. Comparing
    // floats exactly works here because both sides come from the same conversion of the zoom.
    if (TheScoreFontSet->HasSymbolSize(0) && zoom == RecordedZoom && !force)
        return;
    // Sizes registered at the former zoom are dropped first, then all three are registered again.
    ReleaseScoreFonts();
    for (int i = 0; i < 3; ++i) {
        TheScoreFontSet->RegisterSymbolSize(i);
        RecordedZoom = zoom;
    }
}

void DrawGlyphAt(const TGlyphEntry* entry, DrawContext* surface, int x, int y)
{
    if (!entry)
        return;
    const TCHAR text[2] = {TCHAR(entry->code), 0};
    // The text layer paints into the current context: lend it the surface for this character.
    DrawContext* before = CurrentDrawContext;
    // With a null surface the current context stays in place.
    if (surface)
        CurrentDrawContext = surface;
    DrawTextAt(surface, x, y, text, 1);
    CurrentDrawContext = before;
}

// A cue-size note on a normal staff, or a normal note on a small staff, gets 1 (48 points); a
// cue-size note on a small staff gets 2 (32 points).
int GetGlyphSizeIndex()
{
    return std::min(2, int(IsSmallStaff(CurrentStaffIndex())) + int(IsCueSize()));
}

void DrawDotSquare(double x, double y)
{
    if (MeasuringPass)
        return;
    // The side is a multiple of the pixel length rather than of page units, so the dot does not
    // shrink away at low zoom.
    const double side = 2.5 * GetOnePixelLength();
    FillScoreBox(x - 1, y - 1, side, side);
}

// Paints with whatever font is selected, so the caller selects the size first, as PlotNamedGlyph
// does. The font colour is borrowed for the call and put back at the end.
void DrawGlyph(const TGlyphEntry* entry, int codeOffset, double x, double y)
{
    if (!entry)
        return;
    // The offset picks a neighbouring character: "chead" (65) with offset 1 gives 66, the form the
    // note drawing uses for stem-up heads. It is cut to one byte before the addition, so only
    // 0-255 pass through unchanged.
    TCHAR text[8] = {TCHAR(entry->code + std::uint8_t(codeOffset)), 0};
    ColourTriple saved;
    Font_GetColour(&saved);
    Font_SetColourTriple(&CurrentDrawColour);
    Font_TextWidth(text);
    if (IsDrawingPass())
        PaintScoreString(CurrentDrawContext, text, x, -y);
    Font_SetColourTriple(&saved);
}

// Resolves the size, finds the symbol and paints it through DrawGlyph. The symbol font stays
// selected afterwards; only the colour is restored.
void PlotNamedGlyph(const char* name, int codeOffset, int sizeIndex, double x, double y)
{
    if (MeasuringPass)
        return;
    // Only the name "dot" takes this path; "rdot" and "staccato" share its character but are drawn
    // from the font. The square ignores the code offset and the size index.
    if (GlyphNameEquals(name, "dot") && !IsPrintPass() && GetCurrentZoom() <= 1.5) {
        DrawDotSquare(x, y);
        return;
    }
    // Stands before the drawing-pass test, so the registered sizes follow the zoom even in a pass
    // that paints nothing.
    EnsureScoreFonts(CurrentDrawContext, false);
    if (sizeIndex == -1)
        sizeIndex = GetGlyphSizeIndex();
    // Runs after -1 has been replaced by the staff's own index; other values are brought into
    // range, so 5 becomes 2.
    sizeIndex = std::clamp(sizeIndex, 0, 2);
    if (!IsDrawingPass())
        return;
    const TGlyphEntry* entry = FindGlyph(name);
    if (!entry)
        return;
    SelectScoreFont(sizeIndex);
    DrawGlyph(entry, codeOffset, x, y);
}

void PlotGlyphIfVisible(const char* name, int codeOffset, int sizeIndex, double x, double y)
{
    if (MeasuringPass)
        return;
    // Tests the symbol's origin alone, cut to whole units, and not the extent of its ink. Printing
    // skips the test.
    if (!IsPrintPass() && !IsPointInClipBounds(int(x), int(y)))
        return;
    PlotNamedGlyph(name, codeOffset, sizeIndex, x, y);
}

// h is half a staff space. With top 100 and h 4 the lines stand at 100, 108, 116, 124 and 132, and
// the dots at 112 and 120, each raised by one pixel. The y is negated because the plotting calls
// count upwards.
double DrawRepeatDots(double x, double top, double h)
{
    const double pixel = GetOnePixelLength();
    // top is the page-down y of the top line: the dots stand in the two middle spaces below it.
    PlotGlyphIfVisible("dot", 0, -1, x + 1.1, -(top + 3 * h) + pixel);
    PlotGlyphIfVisible("dot", 0, -1, x + 1.1, -(top + 5 * h) + pixel);
    return x + 3 + 2;
}

// Hands over the builder without calling it, so no table exists until BuildGlyphTable is run.
void InstallGlyphServices()
{
    TheDrawingServices.buildGlyphTable = BuildGlyphTable;
    TheDrawingServices.symbolFontSizeTable = SymbolFontSizeTable;
}
