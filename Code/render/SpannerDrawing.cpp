/*
 * Draws the signs that span from one x to another and records a screen box for each under its row
 * and entry. DrawSpannerSymbol chooses by type: a single curve, one curve per tied head of a
 * chord, or a named glyph; other types leave no box. Both curve types go through DrawSlurCurve,
 * whose minY and maxY supply the vertical extent of the box.
 */
#include "SpannerDrawing.h"

#include "GlyphTable.h"
#include "ScoreCoordinates.h"
#include "ScorePrimitives.h"
#include "ScoreView.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int NoHeightLimit = 10000000;
}

void DrawSlurCurve(int peakPos, int bend, int x1, int x2, int y1, int y2, int& minY, int& maxY, int maxHeight)
{
    const int w = ScoreLengthToDevice(x2) - ScoreLengthToDevice(x1);
    // Very short curves are widened about their middle to stay visible. A device width of 4 gives
    // r = 3, so at zoom 1 x1 = 100 becomes 96 and x2 = 104 becomes 107.
    if (w <= 9) {
        const int r = (10 - w) / 2;
        const double zoom = GetCurrentZoom() > 0 ? GetCurrentZoom() : 1;
        x1 = int(x1 - (r / zoom + 0.5));
        x2 = int(x2 + r / zoom + 0.5);
    }
    const unsigned span = unsigned(std::max(0, x2 - x1));
    // The low seven bits of bend are the height and bit 0x80 turns the curve towards greater y.
    // Long spans are flattened: height 60 over span 90 drops to 60 / 3 = 20, and the amplitude is
    // 20 * 90 / 127 = 14.
    unsigned h = unsigned(bend & 0x7F);
    if (span >= 31) h = std::min(h, std::max(1u, h / (span / 30)));
    const int amplitude = int(std::min<long long>((long long)h * span / 127, maxHeight));
    const int peakY = (y1 + y2) / 2 + ((bend & 0x80) ? amplitude : -amplitude);
    minY = std::min({y1, y2, peakY});
    maxY = std::max({y1, y2, peakY});
    // The extents are set before this return, so a measuring pass still gets its boxes.
    if (MeasuringPass) return;
    DrawScoreCurvedBand(x1, y1, x1 + double(span) * peakPos / 127, peakY, x2, y2, (bend & 0x80) ? 2 : -2);
}

void DrawSpannerSymbol(int type, int kind, int bend, int x1, int y1, int x2, double halfSpace, int y2, int entry,
                       int lineSpacing, int staffTop, const std::uint8_t* stream, std::int32_t startOffset,
                       std::int32_t endOffset, int row, int, int lines, bool tab)
{
    int minY = 0, maxY = 0;
    switch (type) {
    case 1:
        DrawSlurCurve(kind, bend, x1, x2, y1, y2, minY, maxY, NoHeightLimit);
        OffsetScreenItemBox(x1, x2, maxY, minY, row, entry);
        return;
    case 2: {
        int least = 65536, greatest = -65536;
        const std::uint8_t* start = stream ? stream + startOffset : nullptr;
        const std::uint8_t* end = stream && endOffset >= 0 ? stream + endOffset : nullptr;
        // The low three bits must be 4, and the upper five count the heads, whose bytes start at
        // offset 5: 0x1C means three heads. The count cannot pass 31, so tied[32] is large enough.
        if (!start || (start[0] & 7) != 4) return;
        const int n = start[0] >> 3;
        bool tied[32] = {};
        int matches = 0;
        if (end && (end[0] & 7) == 4) {
            const int m = end[0] >> 3;
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < m; ++i) {
                    const std::uint8_t a = start[5 + j], b = end[5 + i];
                    if (tab ? (a >> 5) == (b >> 5) : (a & 31) == (b & 31)) tied[j] = true;
                }
            for (int j = 0; j < n; ++j) matches += tied[j];
        }
        for (int j = 0; j < n; ++j) {
            // Heads without a partner in the end chord are skipped, but if none matches, or there
            // is no end chord, every head gets its curve.
            if (matches && !tied[j]) continue;
            const std::uint8_t head = start[5 + j];
            int y;
            if (tab) y = staffTop - lineSpacing * (lines - 1 - (head >> 5)) - 4;
            else
                y = int(std::floor(staffTop + ScaleIntForSmallStaff(2) - std::floor((lines - (head & 31) + 15) * halfSpace) -
                                   2 * halfSpace));
            int b = bend, maxHeight = NoHeightLimit;
            if (n == 1) {
                if (bend & 0x80) y = int(std::floor(y + ScaleIntForSmallStaff(3) + 2 * halfSpace));
            } else {
                // In a chord the first half of the heads curves towards smaller y and the rest
                // towards greater y, all nearly flat. With three heads, head 0 goes one way and
                // heads 1 and 2 the other.
                maxHeight = 1;
                if (j >= n / 2) {
                    b = bend | 0x80;
                    y = int(std::floor(y + ScaleIntForSmallStaff(3) + 2 * halfSpace));
                } else {
                    b = bend & 0x7F;
                }
            }
            DrawSlurCurve(kind, b, x1, x2, y, y, minY, maxY, maxHeight);
            if (minY > -65536 && minY < 65536) least = std::min(least, minY);
            if (maxY > -65536 && maxY < 65536) greatest = std::max(greatest, maxY);
        }
        OffsetScreenItemBox(x1, x2, greatest, least, row, entry);
        return;
    }
    case 10:
    case 12: {
        const char* name = nullptr;
        int y = y2;
        if (type == 10) name = kind == 0 ? "pedalengage" : kind == 1 ? "pedalrelease" : nullptr;
        else if (kind <= 2) name = kind == 0 ? "trill" : kind == 1 ? "mordentu" : "mordentl";
        else if (kind <= 4) name = kind == 3 ? "turn" : "turni", y = y1;
        // A kind without a glyph name draws nothing but still gets its box.
        if (name) PlotGlyphIfVisible(name, 0, -1, x1, y);
        OffsetScreenItemBox(x1, x2, y1 + 10, y2, row, entry);
        return;
    }
    default: return;
    }
}
