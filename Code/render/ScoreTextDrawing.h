// Texts of the typeset score: the 40 text font presets, the preset of each text type, the face table
// the platform's text fonts are made from, plain runs in a preset, and score texts whose control
// characters switch bold, italic and underline, change the colour, end the printed part or stand for
// small note symbols. Also a rough width estimate of a text.
#pragma once

#include "platform/TChar.h"

#include <cstdint>

namespace MacGdiplus {
class Graphics;
}

constexpr int TextFontPresetCount = 40;

// Presets of the texts that are not text items of their own kind.
constexpr int StaffNameTextPreset = 14;
constexpr int TupletTextPreset = 23;
constexpr int BarDurationSignTextPreset = 0;
constexpr int EmptyPageNoticeTextPreset = 11;
constexpr int TablatureTextPreset = 28;       // fret numbers on TAB staves
constexpr int ChordDiagramTextPreset = 31;    // the base fret beside a chord diagram
constexpr int EndingTextPreset = 32;          // the number of an ending bracket
constexpr int FingeringTextPreset = 28;
constexpr int EastAsianDynamicTextPreset = 27;   // the system font carries the East Asian characters
constexpr int DefaultTextPreset = 32;

// Face (empty: the system font), point size and style (1 bold, 2 italic) of presets 0-39; any other
// number leaves the outputs as they are.
void GetTextFontPreset(const TCHAR*& face, int& size, int& style, int preset);
// The preset of a text type (the kind of a text item); the switch picks the handwriting view's
// preset for type 23.
int GetTextTypeFont(int type, bool handwriting);

// The global scale factor of the text fonts whose sizes scale (1 unless changed).
extern double TextFontScaleFactor;
// The face table of the platform's text fonts, by preset: face ("Arial", "Times New Roman",
// "MS Sans Serif") into faceOut (capacity units with the terminator), the size twice and the style.
// A preset above 39 answers size 0 and style 0 and leaves the face alone.
void SelectScoreFontFace(TCHAR* faceOut, int faceCapacity, int* size1, int* size2, int* style, int preset);
// Makes the face table the platform's text-kind fonts.
void InstallScoreTextServices();

// One plain run in a preset, with the switches added to the preset's style; at (x, y) in page units
// (y upwards, negated page-down) or in view pixels; right-aligned runs end at x. Answers the run's
// width in device pixels plus 4, 0 in a measuring pass.
int DrawTextRun(const TCHAR* text, int colour, int preset, bool bold, bool italic, bool underline, double x, double y,
                bool pageUnits, bool rightAligned, bool scaleWithZoom);
// A score text with its control characters; answers its width in device pixels (0 in a measuring
// pass). graphics (may be null) is told that drawing pauses; editItem is the text's screen item
// index or -1.
int DrawScoreText(const TCHAR* text, int colour, int preset, MacGdiplus::Graphics* graphics, bool pageUnits,
                  bool rightAligned, double x, double y, bool scaleWithZoom, int editItem);
// The width DrawScoreText answers, measured in any pass and drawing nothing.
int MeasureScoreText(const TCHAR* text, int preset, bool scaleWithZoom);
// The width of one plain run in a preset in device pixels, without the gap DrawTextRun adds after
// it; measured in any pass.
int MeasureTextRun(const TCHAR* text, int preset, bool scaleWithZoom);

// The text item being edited in the output window and its selected character range [start, end);
// the editor keeps it (item -1: none).
struct ScoreTextEditRecord {
    std::int32_t item = -1;
    std::int32_t start = 0, end = 0;
};
extern ScoreTextEditRecord ScoreTextEdit;

// 4 × the number of characters, and 6.
void EstimateTextExtent(const TCHAR* text, std::int32_t extent[2]);
// The estimate at the output page's scan resolution (dots per inch; 0 when it has none); also stored
// in extent[0].
int EstimateTextWidth(const TCHAR* text, std::int32_t extent[2]);

void ResetScoreTextDrawing();
