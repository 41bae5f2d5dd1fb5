// Bar lines: steep lines that span one or more staves from the top of the upper staff to the bottom
// of the lower one. The stage builds their constructs (or, in the measuring pass, only teaches the
// statistics the bar-line thickness), marks two of one region over the same staves as a double bar
// line, and answers where bar lines stand.
#pragma once
#include "engine/ConstructKinds.h"
#include "engine/ParsePasses.h"

#include <cstdint>

class TParseDispatcher;
class TLinePrimitive;

// The stage entry: finds the bar lines, then marks the double ones. Always true.
bool BuildBarlines(TParseDispatcher& d, const TStageRun& run);
// True when some line was accepted, and without any search when the bar-line option is off.
bool FindBarlines(TParseDispatcher& d, uint32_t filter);
// One line: true when it was accepted (a construct was stored with the store bit).
bool TryBarline(TParseDispatcher& d, uint32_t filter, TLinePrimitive& line);
void MarkDoubleBarlines(TConstructStore& store);

// The staves a line spans from its start (the lower staff) to its end (the upper one), with the
// span rectangle between the lower staff's bottom line and the upper staff's top line.
struct TBarlineSpan
{
    int16_t count = 0, firstStaff = 0, lastStaff = 0, system = 0, systemStaffCount = 0;
    TSRect rect{0, 0, 0, 0};
};
TBarlineSpan GetStaffSpan(TParseDispatcher& d, const TSPoint& start, const TSPoint& end);

// How well the line's ends meet the span's top and bottom (0..100); `partial` is set when only one
// end fits on a long line.
int16_t RateBarlineStaffFit(TParseDispatcher& d, const TLinePrimitive& line, int32_t barThickness,
                            int32_t strokeThickness, int32_t spanTop, int32_t spanBottom, bool longLine,
                            bool* partial);
// The side, width, curvature and angle tests; `score` gets the line's score.
bool CheckBarlineLine(TParseDispatcher& d, const TLinePrimitive& line, int16_t fitScore, int16_t* score,
                      int32_t barThickness);
// 0 when either is not positive, 100 when a is over twice b, else the relative difference.
int16_t WidthMismatchPercent(int32_t a, int32_t b);

// Where bar lines stand, for the key-signature and clef stages.
bool BarlineBefore(TParseDispatcher& d, int32_t staff, int32_t x, int32_t distance, uint32_t optionBits);
TBarlineConstruct* LeftmostBarline(TParseDispatcher& d, int32_t staff);
