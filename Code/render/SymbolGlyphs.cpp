/*
 * Places and draws small notation symbols and, while ShowBadTiming is set, the marks for bars
 * whose voices do not add up. GetClefGlyph picks a glyph and two anchor points of the kind that
 * DrawClefOctaveMark takes. DrawBarDurationError compares four voice totals with the length of the
 * bar and writes each reported difference as a row of note values. Both error marks change the
 * shared drawing colour and put it back afterwards.
 */
#include "SymbolGlyphs.h"

#include "GlyphTable.h"
#include "ScoreCoordinates.h"
#include "ScorePrimitives.h"
#include "ScoreTextDrawing.h"
#include "platform/Colours.h"
#include "platform/Messages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A clef number outside 2 to 7 takes the last branch, so the answer always names a glyph.
// Horizontal offsets shrink by k on a small staff, while vertical ones have constants of their
// own. With x 100, unit 10 and a full-size clef 6, upperX is 106 and lowerX 101.5.
ClefGlyphInfo GetClefGlyph(int clef, int x, int yUpper, int yLower, int unit, bool small)
{
    static constexpr int offsets[7] = {-1, 0, -2, -1, 0, 1, -1};
    const double k = small ? 0.666 : 1.0, u = unit;
    ClefGlyphInfo g;
    if (clef >= 2 && clef <= 5) {
        g.name = "aclef";
        g.line = 3;
        g.upperX = x + 1.5 * u * k;
        g.upperY = small ? yUpper - 0.8 * u : yUpper + u;
        g.lowerX = x + 1.5 * u * k;
        g.lowerY = small ? yLower + 0.8 * u : yLower;
    } else if (clef == 6 || clef == 7) {
        g.name = "bclef";
        g.line = 2;
        g.upperX = x + 0.6 * u * k;
        g.upperY = small ? yUpper - 0.4 * u : yUpper;
        g.lowerX = x + 0.15 * u * k;
        g.lowerY = yLower + (small ? 1.4 : 0.8) * u;
    } else {
        g.name = "tclef";
        g.line = 4;
        g.upperX = x + 1.4 * u * k;
        g.upperY = yUpper + (small ? 0.08 : 1.6) * u;
        g.lowerX = x + u * k;
        g.lowerY = yLower - (small ? 0.7 : 1.55) * u;
    }
    // The table ends at clef 6, so clef 7 has to be kept out of it and gets offset 0.
    g.lineOffset = clef >= 0 && clef <= 6 ? offsets[clef] : 0;
    return g;
}

// Kinds 1 and 3 are placed from the lower point and report their room in extraY; kinds 2 and 4 use
// the upper point and report it in extraX. Another kind leaves both at 0. The room is reported
// whether or not the glyph turns out to be visible.
void DrawClefOctaveMark(int kind, int& extraX, int& extraY, bool small, double upperX, double upperY, double lowerX,
                        double lowerY)
{
    extraX = extraY = 0;
    const double f = ScaleForSmallStaff(small ? 6.66 : 10);
    const int g = ScaleIntForSmallStaff(small ? 6 : 9);
    switch (kind) {
    case 1:
        PlotGlyphIfVisible("clefs8", 0, -1, lowerX, lowerY - f);
        extraY = int(f);
        break;
    case 2:
        PlotGlyphIfVisible("clefs8", 0, -1, upperX, upperY);
        extraX = g;
        break;
    case 3:
        PlotGlyphIfVisible("clefs15", 0, -1, lowerX, lowerY - f);
        extraY = g;
        break;
    case 4:
        PlotGlyphIfVisible("clefs15", 0, -1, upperX - ScaleForSmallStaff(1), upperY);
        extraX = int(f);
        break;
    default: break;
    }
}

void DrawTimeSigDigits(double x, double y, int number)
{
    if (MeasuringPass) return;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", number);
    for (const char* c = digits; *c; ++c) {
        // The glyph name is built from the digit itself: 12 plots ts1 at x and ts2 ten scaled
        // units further right.
        const char name[4] = {'t', 's', *c, 0};
        PlotGlyphIfVisible(name, 0, -1, x, y);
        x += ScaleIntForSmallStaff(10);
    }
}

int GetAccidentalWidth(int code)
{
    static constexpr int widths[8] = {0, 7, 8, 7, 10, 13, 14, 14};
    // The test also keeps the index inside the table; codes outside 1 to 7 take no room.
    return code >= 1 && code <= 7 ? widths[code] : 0;
}

bool ShowBadTiming = false;

namespace {
ColourTriple badTimingRed() { return makeRgbColour(255, 0, 64); }
}

void DrawRhythmErrorMark(double x, double yTop, double height)
{
    if (!ShowBadTiming) return;
    const ColourTriple saved = CurrentDrawColour;
    SetScoreTextColour(badTimingRed());
    const double a = ScaleIntForSmallStaff(14), px = GetOnePixelLength();
    // yTop grows down the page, so it is negated for drawing. The second stroke starts one pixel
    // lower and is one pixel shorter, which makes both end at the same level.
    const double top = yTop + a, length = height + 2 * a;
    DrawScoreDottedLineRel(x - px, -top, 0, -length, px);
    DrawScoreDottedLineRel(x, -(top + px), 0, -(length - px), px);
    SetScoreTextColour(saved);
}

void DrawBarDurationError(int totals[4], int numerator, int denominatorPower, double x, double y,
                          unsigned char tolerances[4], bool countEmpty, double barStartX, double barHeight,
                          bool selected)
{
    // Runs on each way out, so the caller's sums for the next bar start from zero even when
    // nothing is drawn.
    auto clear = [&] {
        for (int v = 0; v < 4; ++v) totals[v] = 0, tolerances[v] = 0;
    };
    if (!ShowBadTiming || MeasuringPass) {
        clear();
        return;
    }
    // The bar's length in the units of the totals. Numerator 3 with power 5 gives 3 * 32 * 8 =
    // 768, and 4 with power 5 gives the same 1024 as -1. The clamp keeps the shift defined.
    const int L = numerator == -1 ? 1024 : numerator * (1 << std::clamp(denominatorPower, 0, 20)) * 8;
    bool allFull = true;
    for (int v = 0; v < 4; ++v) allFull = allFull && (totals[v] == 0 || totals[v] == L);
    // Voices that are exactly empty or exactly full need no mark, whatever countEmpty says.
    if (allFull) {
        clear();
        return;
    }
    int B[4];
    for (int v = 3; v >= 0; --v) {
        // Setting a total to L takes the voice out of the comparison below. This must be done for
        // all four voices before off is used, because a voice is also judged by voices 0 and 1.
        if ((totals[v] == 0 && !countEmpty) || totals[v] > 0x3FFFF) totals[v] = L;
        B[v] = tolerances[v] * 8 + 8;
    }
    auto off = [&](int v) { return std::abs(L - totals[v]) >= B[v]; };
    const ColourTriple saved = CurrentDrawColour;
    double yText = y + 5;
    bool marked = false;
    for (int v = 3; v >= 0; --v) {
        const int d = L - totals[v];
        if (std::abs(d) < B[v]) continue;
        if (v >= 1 && std::abs(totals[v]) < B[v]) continue;   // a nearly empty voice
        if (d > 0) {
            // A voice that is too short is reported only when voice 0 and voice 1, leaving out the
            // voice itself, are off as well. A surplus counts as off too, since off compares
            // absolute differences. A voice that is too long needs no such support.
            const bool othersShort = v == 0 ? off(1) : (off(0) && (v < 2 || off(1)));
            if (!othersShort) continue;
        }
        marked = true;
        SetDrawColourIndex(56 + v);
        TCHAR sign[9] = {};
        getMessage(d < 0 ? "MGS_positive" : "MGS_negative", sign, 8);
        DrawScoreText(sign, 56 + v, BarDurationSignTextPreset, nullptr, true, false, x - (d < 0 ? 8 : 6), yText + 1,
                      true, -1);
        int rest = std::abs(d);
        double at = x + 1;
        for (int n = 8; n >= 0; --n) {
            const int unit = 8 << n;
            // Takes the largest values first: 384 becomes 256 (timecount5) and 128 (timecount4).
            // Only the largest value, 2048, can repeat, as the remainder of each step is below
            // twice the next value.
            for (int q = rest / unit; q > 0; --q) {
                char name[16];
                std::snprintf(name, sizeof name, "timecount%d", n);
                PlotGlyphIfVisible(name, 0, 0, at, yText);
                at += n == 8 ? 11 : n == 7 ? 10 : 8;
            }
            rest %= unit;
        }
        // What is left is below 8, the smallest note value, and is shown as dots worth 4, 2 and 1:
        // a rest of 6 gives two dots, while 5 is rounded down to one.
        const int dots = rest >= 7 ? 3 : rest == 6 ? 2 : rest >= 4 ? 1 : 0;
        for (int i = 0; i < dots; ++i, at += 3) PlotGlyphIfVisible("rdot", 0, -1, at, yText);
        yText += 12;
    }
    clear();
    // The colour is changed only after marked is set, so this return has nothing to restore.
    if (!marked) return;
    SetScoreTextColour(badTimingRed());
    const double px = GetOnePixelLength();
    auto rule = [&](double ry) {
        if (selected) {
            DrawScoreLine(barStartX, ry, x, ry, px);
            DrawScoreLine(barStartX + px, ry - px, x, ry - px, px);
        } else {
            DrawScoreDottedLineRel(barStartX, ry, x - barStartX, 0, px);
            DrawScoreDottedLineRel(barStartX + px, ry - px, x - barStartX - px, 0, px);
        }
    };
    rule(y + ScaleIntForSmallStaff(4));
    rule(y - 6 - barHeight + ScaleIntForSmallStaff(2));
    SetScoreTextColour(saved);
}
