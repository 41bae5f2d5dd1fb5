// Chord names and guitar chord diagrams of kind-14 text items: a grid of six strings and six fret
// lines with open, fingered and muted strings, the base fret beside it, and the name above it.
#include "render/ScoreCoordinates.h"
#include "render/ScorePrimitives.h"
#include "render/ScoreTextDrawing.h"
#include "render/ScoreTexts.h"
#include "render/ScoreView.h"
#include "render/StaffWalkState.h"
#include "reading/interpretation/ChordSymbolNames.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "score/InstrumentDictionary.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
// Measured text widths are divided by this to get page units; a zoom of zero or less counts as 1.
double viewScale()
{
    const double zoom = GetCurrentZoom() > 0 ? GetCurrentZoom() : 1.0;
    return GetOutputScale() * zoom;
}

// A page-down y on a whole view pixel.
double snapY(double y) { return -ViewToPageY(std::floor(PageToViewY(y) + 0.5)); }
}

// Draws the parts asked for by the item's flags and returns a box for the item in page units, y
// downwards. The name is placed from the diagram's top, so the diagram has to come first.
ChordBox DrawChordSymbol(StaffWalkState& w, const std::uint8_t* item, double column, int colour)
{
    TextItem t;
    DecodeText(item, FileFormatVersion, t);
    const std::uint8_t* p = t.payload;
    const double O = w.call->offsetUnit;
    const double x0 = column + std::lround(O * DecodeSignedByte(p[0]));
    // A positive second offset byte raises the chord, since y counts downwards from the staff's
    // middle.
    const double y = w.top + w.g.height / 2.0 - std::lround(O * DecodeSignedByte(p[1]));
    const bool diagram = p[2] & 1, name = p[2] & 2;
    // Fret lines stand f apart and strings g apart: a staff space of 7 gives 5 and about 5.83.
    const double s = w.g.s, f = s / 1.4, g = s / 1.2, t1 = IsPrintPass() ? 0.7 : 1.0;
    ChordBox box{x0, x0, y - 10, y + 3};
    SetDrawColourIndex(colour);
    double top = y;
    if (diagram) {
        ChordDiagram d;
        DecodeChordDiagram(item, &d);
        top = snapY(y - 5 * f);
        for (int i = 0; i < 6; ++i) FillScoreBox(x0, -(top + i * f), 5 * g, -t1);
        for (int i = 0; i < 6; ++i) FillScoreBox(x0 + i * g, -(top - 1), t1, -(5 * f + 1));
        for (int i = 0; i < 6; ++i) {
            const double sx = x0 + i * g;
            const int v = d.strings[i];
            if (v == 0) {
                DrawScoreCircle(sx, -(top - 3 * f / 4 - t1), 2 * g / 5, t1);
            } else if (v <= 6) {
                // Fret v is the space below the v-th line from the top, so the disc for 3 is
                // centred 2.5 × f below the top line.
                DrawScoreDisc(sx, -(top + (v - 1) * f + f / 2), 2 * g / 5);
            } else {
                // A cross whose strokes are 4g/5 long, standing f/2 above the nut.
                const double e = 4 * g / 5 / std::sqrt(2.0), base = top - f / 2;
                DrawScoreLine(sx - e / 2, -base, sx + e / 2, -(base - e), t1);
                DrawScoreLine(sx - e / 2, -(base - e), sx + e / 2, -base, t1);
            }
        }
        box.right = x0 + 5 * g;
        if (d.firstFret != 0) {
            char16_t text[16];
            char digits[16];
            // The text is plain ASCII, so it can be widened character by character below.
            std::snprintf(digits, sizeof digits, "%dfr", int(d.firstFret));
            int i = 0;
            for (; digits[i]; ++i) text[i] = char16_t(digits[i]);
            text[i] = 0;
            const double at = x0 + 5 * g + 2;
            DrawScoreText(text, colour, ChordDiagramTextPreset, nullptr, true, false, at, -(top + 7), true, -1);
            box.right = std::max(box.right, at + MeasureScoreText(text, ChordDiagramTextPreset, true) / viewScale());
        }
        box.top = top - f - 1;
        box.bottom = top + 5 * f;
    }
    if (name) {
        // The type is split over two bytes: p[5] = 0x65 and p[6] = 0x12 give root 5, type 3 + 2 ×
        // 8 = 19 and bass 2.
        const int root = p[5] & 31, type = (p[5] >> 5) | (p[6] & 7) << 3, bass = p[6] >> 3;
        const char16_t* text = chordCodeToText(root, type, bass);
        const bool rowHasEnd = w.row >= 0 && w.row < StaffRowTableSize && StaffRowTables.right[w.row] > 0;
        const int preset = diagram || rowHasEnd ? GetTextTypeFont(TextChordSymbol, false) : DefaultTextPreset;
        const double width = MeasureScoreText(text, preset, true) / viewScale();
        double nx = x0, ny = y;
        if (diagram) {
            // Half the measured width is taken off so that the name is centred over the six
            // strings.
            nx = x0 + 5 * g / 2 - width / 2;
            ny = top - 2.5 * f;
        }
        DrawScoreText(text, colour, preset, nullptr, true, false, nx, -ny, true, -1);
        box.right = std::max(box.right, nx + width);
    }
    // For a selected item a line joins the staff's middle at the item's own column to the shifted
    // position. Drawing it changes the colour, which is then set back.
    if (ShowAttachment && w.selected) {
        SetDrawColourIndex(2);
        DrawScoreLine(column, -(w.top + w.g.height / 2.0), x0, -y, 0.4);
    }
    SetDrawColourIndex(colour);
    return box;
}
