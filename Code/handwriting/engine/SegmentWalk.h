// The straight walk the engine's segment measures share: one pixel at a time along the longer axis
// (ties go to y), the other coordinate following the slope in double precision.
#pragma once
#include "engine/ValueTypes.h"

#include <cstdlib>

struct TSegmentWalk
{
    bool alongX;
    int32_t steps;     // |main difference|: the denominator of the walk's percentages
    int32_t direction; // +1 or -1 along the main axis
    double crossStep;
    int32_t main;
    double cross;

    TSegmentWalk(const TSPoint& p, const TSPoint& q, double crossOffset = 0)
    {
        const int64_t dx = int64_t(q.x) - p.x, dy = int64_t(q.y) - p.y;
        alongX = std::llabs(dx) > std::llabs(dy);
        const int64_t md = alongX ? dx : dy, cd = alongX ? dy : dx;
        steps = int32_t(std::llabs(md));
        direction = md < 0 ? -1 : 1;
        // Measured against the steps taken, so that the walk heads for q whichever way it runs.
        crossStep = steps ? double(cd) / double(steps) : 0.0;
        main = alongX ? p.x : p.y;
        cross = (alongX ? p.y : p.x) + crossOffset;
    }
    int32_t CrossPixel() const { return int32_t(cross); }
    int32_t X() const { return alongX ? main : CrossPixel(); }
    int32_t Y() const { return alongX ? CrossPixel() : main; }
    double CrossX() const { return alongX ? double(main) : cross; }
    double CrossY() const { return alongX ? cross : double(main); }
    // The pixels across the current step: (x, y + d) on an x walk, (x + d, y) on a y walk.
    int32_t AcrossX(int d) const { return alongX ? X() : X() + d; }
    int32_t AcrossY(int d) const { return alongX ? Y() + d : Y(); }
    void Advance()
    {
        main += direction;
        cross += crossStep;
    }
};
