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

// Set while the view shows bars whose voices do not fill the time signature.
extern bool ShowBadTiming;
// The red double stroke at a bar line of bad timing (y page-down).
void DrawRhythmErrorMark(double x, double yTop, double height);
// Above a bar (y upwards): per voice, what is missing or extra, written as note values, in the
// voice's colour, and two red rules over the bar; clears the four totals and tolerances. A
// numerator of -1 means 4/4.
void DrawBarDurationError(int totals[4], int numerator, int denominatorPower, double x, double y,
                          unsigned char tolerances[4], bool countEmpty, double barStartX, double barHeight,
                          bool selected);
