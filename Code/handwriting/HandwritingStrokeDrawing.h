// One handwritten stroke drawn wherever the window shows ink: its colours by pen and selection,
// dots and polylines, the move arrows of a selected header symbol, the text of text symbols, the
// filled lasso and the printed pictures of the preset-authoring score. Callers hold HandScoreLock.
#pragma once

#include "handwriting/input/InkRecords.h"
#include "platform/Colours.h"

#include <cstdint>

constexpr int32_t kMinimumDotSize = 9;

// How drawStroke draws: scale from stroke units (after the origin) to view units.
struct StrokeLook {
    bool selected = false;
    ColourTriple colour{};
    bool faint = false;
    bool markSplitPoints = false;
    float scaleX = 1, scaleY = 1;
    float widthFactor = 1;
    bool simplify = false;
    bool itemColours = false;
    bool itemBoxes = false;
    int32_t baseOpacity = 255;
};

// The colours of a stroke by its pen flags (the first set of 0x02, 0x40, 0x80, 0x20 wins for the
// normal colour; 0x20, 0x40, 0x02 for the selected one).
ColourTriple strokeNormalColour(uint16_t flags, ColourTriple callerColour);
ColourTriple strokeSelectedColour(uint16_t flags);
int32_t strokeOpacity(uint16_t flags, bool selected, bool faint, int32_t baseOpacity);

// A single-point sub-path: a disc of radius discRadius when size is above 3, else a square of
// squareSide (2, or 3 when size is 3).
struct DotShape {
    int32_t size = 0;
    int32_t discRadius = 0;
    int32_t squareSide = 0;
};
DotShape dotShape(int32_t penWidth, float scaleY, float widthFactor);

// A text of at most two characters reading 2 to 10.
bool isBarCountText(const char16_t* text);
bool isBarCountStroke(const CInkStroke* stroke);
int32_t roundHalfAway(double value);

void drawStroke(const CInkStroke* stroke, int32_t originX, int32_t originY, const StrokeLook& look);
void drawTextSymbol(const CInkStroke* stroke, int32_t originX, int32_t originY, bool selected, ColourTriple colour,
                    bool faint, float scaleX, float scaleY);
void fillStrokePolygon(const CInkStroke* stroke, int32_t originX, int32_t originY, bool lassoLook, bool faint,
                       float scale);

// The fixed texts of the score the preset symbols are drawn in.
extern const char16_t PresetScoreTitle[];
extern const char16_t PresetScoreComposer[];
extern const char16_t PresetScoreCopyright[];
bool isPresetAuthoringScore(const char16_t* title, const char16_t* composer, const char16_t* copyright);
// The glyph name and its offset in staff spacings below the top line of a predefined symbol's
// printed form; false for kinds without one.
bool predefinedSymbolGlyph(int32_t kind, const char** name, int32_t* offset);
void drawPredefinedSymbolPicture(int32_t kind, int32_t x, int32_t yOrigin);

bool isPaletteKindStroke(const CInkStroke* stroke);
bool isTemplateKindStroke(const CInkStroke* stroke);
// The palette codes whose strokes the bar-by-bar and overlaid views keep showing.
bool isPaletteKindCode(int32_t code);

// The preset templates' painter (the palette's icons and the brace) installed into the presets.
void installStrokeDrawing();
