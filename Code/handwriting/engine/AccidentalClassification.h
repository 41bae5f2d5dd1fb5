// Which accidental a candidate region is: the sharp, flat and natural scores read from the circle
// probed round its centre, the strokes beside its main line, its upper rows, crossbars, corners and
// tail, weighed against the sizes learned from the writer; and the region measures they use.
#pragma once
#include "engine/AccidentalRecognition.h"

#include <cstdint>

class TLinePrimitive;

// The classification's answer: 0 no accidental, 1 natural, 2 sharp, 3 flat.
struct TAccidentalClass
{
    uint8_t type = 0;
    int16_t confidence = 0;
    TSRect square{0, 0, 0, 0};         // the probe square, clipped to the region
    TLinePrimitive* mainLine = nullptr;  // the steep line furthest left
};
// `hint` is the densest row as a percentage of the height, 0x7fff to measure it here; `holeSize`
// the region's largest hole (0 when the candidate did not come from a hole).
TAccidentalClass ClassifyAccidental(TParseDispatcher& dispatcher, TContiguousDrawnRegion& region, const TSPoint& centre,
                                    int32_t hint, int32_t holeSize, TAccidentalSpokes& spokes);

// The steep line at least half the region high lying furthest to the left (or right) side, its
// ends moved inwards by 15 % of its extent; null when there is none.
TLinePrimitive* MainLineOnSide(const TContiguousDrawnRegion& region, bool left, TSPoint& start, TSPoint& end);
// Strokes leaving that main line to the given side: ink runs of at least two rows ending in two
// background rows, walked along the line a little beside it; -1 without a main line, -2 when a run
// is longer than the size factor allows.
int32_t CountStrokesBesideMainLine(const TContiguousDrawnRegion& region, bool left);
// The upper rows' single thin runs (their length `singleRun`, in rows) and how far right of the
// probe centre the rows' ink reaches, as one score.
int16_t UpperRowProfileScore(const TContiguousDrawnRegion& region, const TSPoint& centre, const TSRect& square,
                             int32_t inkGap, int32_t& singleRun);
// Rows of the probe square with two runs and the steep and flat lines overlapping it: the crossbars
// of a sharp or a natural.
int32_t CrossbarScore(const TContiguousDrawnRegion& region, const TSRect& square);
// How far (percent of the width) diagonals swept from the lower left corner get before two ink
// pixels: 100 when they meet none.
int16_t CornerInkDepth(const TContiguousDrawnRegion& region);
// The sizes a type is expected at: its learned hole area (else the profile's) and stem height.
int32_t ExpectedAccidentalHole(TParseDispatcher& dispatcher, uint8_t type);
int32_t ExpectedAccidentalHeight(TParseDispatcher& dispatcher, uint8_t type);
// The stem height the size checks compare: the ink run through the centre, else the main line's
// height, else the region's.
int32_t AccidentalStemHeight(const TContiguousDrawnRegion& region, const TSPoint& centre, const TLinePrimitive* line);
// With pen input and option bit 18 the engine measures the pen's ink gap.
bool UsesInkGapOption(const TParseDispatcher& dispatcher);
