// Slurs and ties as curved bands, pedal and ornament glyphs, and tuplet numbers with brackets.
#pragma once

#include <cstdint>

// Draws the curve (unless measuring) and answers its vertical extent; y upwards.
void DrawSlurCurve(int peakPos, int bend, int x1, int x2, int y1, int y2, int& minY, int& maxY, int maxHeight);
// Types 1 slur, 2 tie, 10 pedal, 12 ornament; the box goes to screen item `entry`. y upwards;
// staffTop is the top line's y.
void DrawSpannerSymbol(int type, int kind, int bend, int x1, int y1, int x2, double halfSpace, int y2, int entry,
                       int lineSpacing, int staffTop, const std::uint8_t* stream, std::int32_t startOffset,
                       std::int32_t endOffset, int row, int staff, int lines, bool tab);
