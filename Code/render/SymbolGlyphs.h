// Small symbol operations of the staff walk: the clef glyph and its octave-mark points, the octave
// mark, time-signature digits and the widths of accidentals.
#pragma once

struct ClefGlyphInfo {
    const char* name = "tclef";
    int line = 4;
    double upperX = 0, upperY = 0, lowerX = 0, lowerY = 0;
    int lineOffset = 0;
};
ClefGlyphInfo GetClefGlyph(int clef, int x, int yUpper, int yLower, int unit, bool small);
// Draws octave mark kind 1-4 and answers the room it takes.
void DrawClefOctaveMark(int kind, int& extraX, int& extraY, bool small, double upperX, double upperY, double lowerX,
                        double lowerY);
void DrawTimeSigDigits(double x, double y, int number);
int GetAccidentalWidth(int code);
