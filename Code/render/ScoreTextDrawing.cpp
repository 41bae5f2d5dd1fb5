/*
 * Paints and measures score text. DrawScoreText and MeasureScoreText run the same walk: TextWalk
 * gathers plain characters into a run, and at each control character hands the run to runText,
 * which selects the preset's font, measures the run and paints it through the drawing layer; x
 * then moves on by the width. Sharing the walk keeps a measured width equal to a drawn one.
 * DrawTextRun and MeasureTextRun go straight to runText and do not interpret control characters.
 * Widths are in device pixels while page positions are in page units, so viewScale converts
 * between the two.
 */
#include "render/ScoreTextDrawing.h"

#include "render/GlyphTable.h"
#include "render/PageDrawing.h"
#include "render/ScoreCoordinates.h"
#include "render/ScoreDrawingLayer.h"
#include "render/ScorePrimitives.h"
#include "render/ScoreView.h"
#include "platform/Colours.h"
#include "platform/DrawContext.h"
#include "platform/DrawingServices.h"
#include "platform/Fonts.h"
#include "platform/MacGdiplus.h"
#include "score/PageData.h"

#include <algorithm>
#include <cmath>
#include <string>

double TextFontScaleFactor = 1.0;
ScoreTextEditRecord ScoreTextEdit;

namespace {

struct Preset {
    const TCHAR* face;
    int size, style;
};
constexpr const TCHAR* Sans = u"Helvetica";
constexpr const TCHAR* Serif = u"Times";
// The index is the preset number used by the constants in the header and by GetTextTypeFont, so
// entries must not be reordered, and Faces below has to follow the same order. Entries 23 and 24
// are equal, but dropping one would shift all later numbers.
constexpr Preset Presets[TextFontPresetCount] = {
    {Sans, 10, 1},  {Serif, 10, 0}, {Sans, 12, 0},  {Sans, 14, 0},  {Sans, 18, 0},  {Sans, 12, 1},  {Sans, 14, 1},
    {Sans, 18, 1},  {Sans, 12, 2},  {Sans, 14, 2},  {Sans, 18, 2},  {Sans, 12, 3},  {Sans, 14, 3},  {Sans, 18, 3},
    {Serif, 14, 0}, {Serif, 16, 0}, {Serif, 20, 0}, {Serif, 14, 1}, {Serif, 16, 1}, {Serif, 20, 1}, {Serif, 14, 2},
    {Serif, 16, 2}, {Serif, 20, 2}, {Serif, 14, 3}, {Serif, 14, 3}, {Serif, 16, 3}, {Serif, 20, 3}, {u"", 12, 0},
    {Sans, 9, 0},   {Sans, 11, 0},  {Sans, 16, 0},  {Serif, 10, 0}, {Serif, 11, 0}, {Serif, 21, 0}, {Serif, 21, 1},
    {Serif, 15, 0}, {Serif, 11, 0}, {Serif, 17, 0}, {Serif, 21, 3}, {Serif, 21, 1}};

// The platform face table; a size below 0 is the scaled size −size (times the scale factor).
struct Face {
    const TCHAR* face;
    int size, style;
};
constexpr const TCHAR* Arial = u"Arial";
constexpr const TCHAR* TimesNew = u"Times New Roman";
constexpr Face Faces[TextFontPresetCount] = {
    {Arial, 10, 1},    {TimesNew, 10, 1}, {Arial, 12, 0},    {Arial, 14, 0},    {Arial, 18, 0},
    {Arial, 12, 1},    {Arial, 14, 1},    {Arial, 18, 1},    {Arial, 12, 2},    {Arial, 14, 2},
    {Arial, 18, 2},    {Arial, 12, 3},    {Arial, 14, 3},    {Arial, 18, 3},    {TimesNew, 12, 0},
    {TimesNew, 14, 0}, {TimesNew, 18, 0}, {TimesNew, 12, 1}, {TimesNew, 14, 1}, {TimesNew, 18, 1},
    {TimesNew, 12, 2}, {TimesNew, 14, 2}, {TimesNew, 18, 2}, {TimesNew, 12, 3}, {TimesNew, 12, 3},
    {TimesNew, 14, 3}, {TimesNew, 18, 3}, {u"MS Sans Serif", 10, 0}, {Arial, 8, 0}, {Arial, 10, 0},
    {Arial, 15, 0},    {TimesNew, 8, 0},  {TimesNew, 9, 0},  {TimesNew, -20, 0}, {TimesNew, -20, 1},
    {TimesNew, -14, 0}, {TimesNew, -10, 0}, {TimesNew, 16, 0}, {TimesNew, 20, 3}, {TimesNew, 20, 1}};

// Besides the codes below 32, "~" (126) and 127 to 159 also break a run; accented letters from 160
// on are plain text.
bool isControl(TCHAR c) { return c < 32 || c == 126 || (c >= 127 && c <= 159); }

// Device pixels per page unit. A zoom of 0 or less counts as 1, so that it cannot upset the
// divisions by this scale.
double viewScale()
{
    const double zoom = GetCurrentZoom() > 0 ? GetCurrentZoom() : 1.0;
    return GetOutputScale() * zoom;
}

// Adapter with the signature of the getTextKindFont hook: the same size goes out once as an
// integer and once as a floating value.
void kindFont(TCHAR* face, int capacity, std::int32_t* value, double* size, int* style, int kind)
{
    int size1 = 0, size2 = 0;
    SelectScoreFontFace(face, capacity, &size1, &size2, style, kind);
    *value = size1;
    *size = size2;
}

// The run buffer of a score text: the text item's buffer holds 252 characters, a run no more.
constexpr int RunCapacity = 253;

int runText(const TCHAR* text, int colour, int preset, int switches, double x, double y, bool pageUnits,
            bool rightAligned, bool scaleWithZoom, bool paint);

// State of one pass over a text. The run holds characters not yet drawn, x is where it will start,
// and total gathers the answer in device pixels. Colour and style apply to the run as a whole, so
// flush has to come before any change to them.
struct TextWalk {
    int colour, preset;
    bool pageUnits, rightAligned, scaleWithZoom;
    double x, y;
    bool paint = true;
    double total = 0;
    bool bold = false, italic = false, underline = false;
    TCHAR run[RunCapacity] = {};
    int runLength = 0;

    // Draws the run so far; answers its width (0 for an empty run).
    int drawRun()
    {
        if (runLength == 0) return 0;
        run[runLength] = 0;
        return runText(run, colour, preset, (bold ? 1 : 0) | (italic ? 2 : 0) | (underline ? 4 : 0), x, y, pageUnits,
                       rightAligned, scaleWithZoom, paint);
    }
    // The width from runText includes a gap of 4 pixels, so each non-empty run adds one: runs of
    // 20 and 30 pixels bring total to 58.
    void flush()
    {
        const int w = drawRun();
        total += w;
        x += w / viewScale();
        runLength = 0;
    }
    void append(TCHAR c)
    {
        // Characters past the 252nd of a run are dropped, which leaves the last place for the
        // terminator that drawRun writes.
        if (runLength < RunCapacity - 1) run[runLength++] = c;
    }
    // Measuring needs the symbol's advance in x but no ink, so the global flag is raised around
    // the plot. It goes back to its saved value and not to false, because the caller may itself be
    // in a measuring pass.
    void noteSymbol(TCHAR code)
    {
        const bool saved = MeasuringPass;
        if (!paint) MeasuringPass = true;
        plotSymbol(code);
        MeasuringPass = saved;
        total += 9 * viewScale();
    }
    void plotSymbol(TCHAR code)
    {
        SetDrawColourIndex(colour);
        // Codes 1 to 5 are a head with a stem from y + 2 to y + 20, and 1 to 3 add a flag 12, 6 or
        // 3 above y. x moves on by 17 for codes 1 to 3, by 10 for 4 and 5, by 11 for 6 and by 4
        // for 7. The null flag is never read, as code 4 takes the other branch.
        if (code <= 5) {
            PlotGlyphIfVisible(code == 5 ? "mhead" : "chead", 0, 0, x + 1, y + 1);
            x += 9;
            DrawScoreLine(x, y + 2, x, y + 20, 0.4);
            static const char* const flags[4] = {"flagu3", "flagu2", "flagu1", nullptr};
            static const double flagY[4] = {12, 6, 3, 0};
            if (code <= 3) {
                PlotGlyphIfVisible(flags[code - 1], 0, 0, x, y + flagY[code - 1]);
                x += 8;
            } else {
                x += 1;
            }
        } else if (code == 6) {
            PlotGlyphIfVisible("sbhead", 0, 0, x + 1, y + 1);
            x += 11;
        } else {
            PlotGlyphIfVisible("dot", 0, 0, x + 3, y + 1);
            x += 4;
        }
    }
    // Walks the text: runs between control characters and what each control character does; stops
    // at a "~" while printing.
    void walk(const TCHAR* text, bool highlight)
    {
        int x1 = 0;
        for (int i = 0; text[i]; ++i) {
            const TCHAR c = text[i];
            // The left edge of the selection is x plus the width of the run so far, taken before
            // the character at start joins it. Asking for that width also draws the partial run;
            // the full run is later drawn over it from the same x.
            if (highlight && i == ScoreTextEdit.start) x1 = int(x + drawRun() / viewScale());
            if (!isControl(c)) {
                append(c);
            } else {
                // The run has to go out before the switches below change, or characters already
                // gathered would take the new style or colour. Codes with no case below just split
                // the run.
                flush();
                if (c >= 1 && c <= 7) noteSymbol(c);
                else if (c == 8) {
                    // The change to colour 11 is for the screen; print keeps the text's own
                    // colour.
                    if (!IsPrintPass()) colour = 11;
                } else if (c == 13 || c == 14) bold = c == 13;
                else if (c == 15 || c == 16) italic = c == 15;
                else if (c == 17 || c == 18) underline = c == 17;
                else if (c == 126) {
                    // This break leaves the loop over the text. The run is already flushed, so the
                    // last flush adds nothing.
                    if (IsPrintPass()) break;
                    colour = 3;
                }
            }
            // end is exclusive, so the mark is made once the character before it has been handled,
            // and an empty range gets no mark. The rectangle reaches 2 units past the selection on
            // both sides.
            if (highlight && i + 1 == ScoreTextEdit.end && ScoreTextEdit.end > ScoreTextEdit.start) {
                const int x2 = int(x + drawRun() / viewScale());
                SetDrawColourIndex(15);
                FillScoreRect(x1 - 2, int(std::floor(y - 2)), x2 - x1 + 4, 16);
            }
        }
        flush();
    }
};

int runText(const TCHAR* text, int colour, int preset, int switches, double x, double y, bool pageUnits,
            bool rightAligned, bool scaleWithZoom, bool paint)
{
    int ix = int(x);
    const int iy = int(y);
    const TCHAR* face = u"";
    int size = 12, style = 0;
    GetTextFontPreset(face, size, style, preset);
    // Switches only add to the preset's style, so code 14 cannot take the bold off a bold preset.
    // An unknown preset leaves the values set above: the system font at size 12, plain.
    style |= switches;
    const double zoom = GetCurrentZoom() > 0 ? GetCurrentZoom() : 1.0;
    // Rounds down: size 12 at zoom 0.7 gives 8. The minimum of 1 in the next call keeps a tiny
    // zoom from asking for size 0.
    if (scaleWithZoom) size = int(std::floor(size * zoom));
    Font_SetFont(face, Style(style), std::max(1, size));
    const int w = Font_TextWidth(text);
    // A measuring call ends here. It has changed the current font, on which the width depends, but
    // no colour.
    if (!paint) return w + 4;
    ColourTriple remembered;
    // Remembered so that painting a run leaves the caller's text colour as it was.
    Font_GetColour(&remembered);
    ScoreDrawing().SetPaletteColour(MapColourIndexForOutput(colour));
    // Only w is taken off, without the gap of 4, so the last character ends at x itself.
    if (rightAligned) ix = int(std::floor(ix - w / (GetOutputScale() * zoom)));
    if (IsDrawingPass()) {
        if (pageUnits) PaintScoreString(CurrentDrawContext, text, ix, -iy);
        else ScoreDrawing().PaintString(ix, -iy, text);
    }
    Font_SetColourTriple(&remembered);
    return w + 4;
}

} // namespace

void GetTextFontPreset(const TCHAR*& face, int& size, int& style, int preset)
{
    if (preset < 0 || preset >= TextFontPresetCount) return;
    face = Presets[preset].face;
    size = Presets[preset].size;
    style = Presets[preset].style;
}

// Types without a case, lyrics (type 1) among them, get 32, the value of DefaultTextPreset.
int GetTextTypeFont(int type, bool handwriting)
{
    switch (type) {
    case 0: return 2;
    case 4: return 19;
    case 5: return 16;
    case 6: case 7: case 22: return 14;
    case 14: return 17;
    case 21: return 23;
    case 23: return handwriting ? 1 : 18;
    case 24: return 20;
    case 25: return 15;
    default: return 32;
    }
}

void SelectScoreFontFace(TCHAR* faceOut, int faceCapacity, int* size1, int* size2, int* style, int preset)
{
    if (preset < 0 || preset >= TextFontPresetCount) {
        *size1 = *size2 = 0;
        *style = 0;
        return;
    }
    const Face& f = Faces[preset];
    if (faceOut && faceCapacity > 0) {
        int i = 0;
        // Stops one short of the capacity so that the terminator fits; a longer name is cut.
        for (; f.face[i] && i < faceCapacity - 1; ++i) faceOut[i] = f.face[i];
        faceOut[i] = 0;
    }
    // A table size of -14 with a factor of 1.25 gives 17.5, rounded to 18; positive sizes ignore
    // the factor.
    const int size = f.size < 0 ? int(std::floor(-f.size * TextFontScaleFactor + 0.5)) : f.size;
    *size1 = *size2 = size;
    *style = f.style;
}

void InstallScoreTextServices() { TheDrawingServices.getTextKindFont = kindFont; }

int DrawTextRun(const TCHAR* text, int colour, int preset, bool bold, bool italic, bool underline, double x, double y,
                bool pageUnits, bool rightAligned, bool scaleWithZoom)
{
    if (MeasuringPass || !text) return 0;
    return runText(text, colour, preset, (bold ? 1 : 0) | (italic ? 2 : 0) | (underline ? 4 : 0), x, y, pageUnits,
                   rightAligned, scaleWithZoom, true);
}

int DrawScoreText(const TCHAR* text, int colour, int preset, MacGdiplus::Graphics* graphics, bool pageUnits,
                  bool rightAligned, double x, double y, bool scaleWithZoom, int editItem)
{
    if (MeasuringPass || !text) return 0;
    if (graphics) graphics->EndDraw();
    // Both indices are -1 when there is nothing to edit, so editItem >= 0 is needed to keep such a
    // text from matching the empty edit record. A match also forces colour 7.
    const bool highlight = !IsPrintPass() && !PerformanceModeOn && editItem >= 0 && editItem == ScoreTextEdit.item;
    TextWalk t{highlight ? 7 : colour, preset, pageUnits, rightAligned, scaleWithZoom, x, y};
    t.walk(text, highlight);
    // The run drawing above went through the drawing layer with graphics ended; now it is begun
    // again and its antialias mode is set anew.
    if (graphics) {
        graphics->BeginDraw();
        graphics->SetAntialiasMode(1);
    }
    return int(t.total);
}

int MeasureScoreText(const TCHAR* text, int preset, bool scaleWithZoom)
{
    if (!text) return 0;
    TextWalk t{7, preset, true, false, scaleWithZoom, 0, 0};
    // With paint off, runs are only measured and symbols only move x, so the colour and the
    // position passed above do not affect the width.
    t.paint = false;
    t.walk(text, false);
    return int(t.total);
}

int MeasureTextRun(const TCHAR* text, int preset, bool scaleWithZoom)
{
    if (!text) return 0;
    return runText(text, 7, preset, 0, 0, 0, true, false, scaleWithZoom, false) - 4;
}

void EstimateTextExtent(const TCHAR* text, std::int32_t extent[2])
{
    extent[0] = 4 * std::int32_t(text ? TCharLength(text) : 0);
    extent[1] = 6;
}

int EstimateTextWidth(const TCHAR* text, std::int32_t extent[2])
{
    const int resolution = OutputPageData.resolution;
    const double characters = text ? double(TCharLength(text)) : 0.0;
    int width = 0;
    // Grows in step with the resolution: 10 characters at 254 give 40 / 0.4 * 1.4 = 140, and at
    // 508 twice that. Without a resolution the width stays 0. extent[1] is left alone.
    if (resolution > 0) width = int(std::floor(4 * characters / (0.4 / (resolution / 254.0)) * 1.4 + 0.5));
    extent[0] = width;
    return width;
}

void ResetScoreTextDrawing()
{
    TextFontScaleFactor = 1.0;
    ScoreTextEdit = ScoreTextEditRecord{};
}
