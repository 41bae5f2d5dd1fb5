#include "SymbolGlyphs.h"

#include "GlyphTable.h"
#include "ScorePrimitives.h"

#include <cstdio>
#include <cstring>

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
    g.lineOffset = clef >= 0 && clef <= 6 ? offsets[clef] : 0;
    return g;
}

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
        const char name[4] = {'t', 's', *c, 0};
        PlotGlyphIfVisible(name, 0, -1, x, y);
        x += ScaleIntForSmallStaff(10);
    }
}

int GetAccidentalWidth(int code)
{
    static constexpr int widths[8] = {0, 7, 8, 7, 10, 13, 14, 14};
    return code >= 1 && code <= 7 ? widths[code] : 0;
}
