// The ink probes of a line primitive that judge it by the ink around it: how far its ink really
// runs, how far a second line lies from it, where a gap opens in it, where the rows above and
// below its ends turn free of ink, whether the columns beside a stem's end are clear, how far its
// end can be moved along its own label, whether its stroke runs on, whether it passes a hole.
// Map coordinates; pixels outside the map read as background with no label. The line's ink
// centre, its refit to the ink and the width of its ends are members of the line.
#pragma once
#include "engine/ValueTypes.h"

class TLinePrimitive;
class TPrimitive;

// The x of the refitted end (the line's own ends when the refit fails) whose y is nearer to the
// other's anchor y; 0 for a horizontal line.
int32_t FittedEndXNear(const TLinePrimitive& line, const TPrimitive& other);

// How far the ink of a horizontal line runs left and right of the point where `crossing` meets it
// (its ink centre without one), in a window from t rows below to t + 1 above the line; out gets
// the columns reached and the line's middle row. 0 when the crossing lies more than a stave space
// beyond the line's ends.
int32_t TraceHorizontalInk(const TLinePrimitive& line, const TLinePrimitive* crossing, TSRect& out, int32_t t);
// The vertical counterpart from row y0, in a window of columns.
int32_t TraceVerticalInk(const TLinePrimitive& line, int32_t y0, TSRect& out, int32_t t);

// The vertical offset of the horizontal line `second` from `line` (positive: at larger y), or
// 0x7fffffff when their angles differ too much (`slope` stands for the first line's), they lie
// apart along x, or a short second line is not free of ink above and below.
int32_t ParallelOffset(const TLinePrimitive& line, const TLinePrimitive& second, double slope);

// The length of a gap at least n columns long in a nearly level line away from its staff's middle;
// 0 when there is none or the line does not qualify.
int32_t FindInkGapAlong(const TLinePrimitive& line, int32_t n);

// The rows above and below a line that is not horizontal: with `full` the first rows free of ink
// before its start and of labels after its end, else the region's bounds; 0x7fffffff for a
// horizontal line.
int32_t GetVerticalInkSpan(const TLinePrimitive& line, int32_t* top, int32_t* bottom, bool full, int32_t w);
int32_t FindLabelFreeRowAfterEnd(const TLinePrimitive& line, int32_t w);
int32_t FindInkFreeRowBeforeStart(const TLinePrimitive& line, int32_t w);
// The same over the columns max(a, x - G) .. min(b, x + G) - 1 about the end's (start's) x.
int32_t FindLabelFreeRowAfterEndIn(const TLinePrimitive& line, int32_t a, int32_t b);
int32_t FindLabelFreeRowBeforeStartIn(const TLinePrimitive& line, int32_t a, int32_t b);

// Whether the columns a search range left and right of a stem's start (side 4) or end (side 8)
// can be made almost free of labels by moving them in towards the stem.
bool IsClearBesideEnd(const TLinePrimitive& line, int side, int mode);

// Moves the right end (type 2) or the left end (type 1) of a flat line out while its pixels carry
// the region's label or the fill label; with a step, the right end along the step. False, and the
// line unchanged, when it is steeper than 3 or the end did not move.
bool ExtendToLabelEdge(TLinePrimitive& line, int type, int32_t limit, const double* step);

// With pen input: whether the line's stroke runs on at least n columns past its end (forwards)
// or before its start, on the region's label.
bool EpisodeContinues(const TLinePrimitive& line, int32_t n, bool forwards);

// Whether the line runs through an enclosed hole of its region of at least a stave size of pixels;
// never for a stroke of pen type 5.
bool CrossesClosure(const TLinePrimitive& line);
