/*
 * Turns stored curve candidates into cubics that can be evaluated, and follows ink strokes through
 * the page column by column. CubicThrough builds the curve that SampleCurveCubic and CurveYAtX
 * evaluate, while CurveFitError scores a row of samples against a similar cubic. The tracer needs
 * a successful Begin first; TraceFromSeed then measures the seed's ink run, TraceColumns carries
 * it on and opens a path for each extra run, and FollowRun decides whether a run continues its
 * path. Visited marks persist between seeds until Begin clears them.
 */
#include "reading/stages/CurveTracer.h"

#include "reading/interpretation/StaffGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

// The chord's length is taken as x2 - x1. Ends (0, 100) and (254, 120) with position 64 and height
// 20 above give x = 254 * 64 / 127 = 128 and row 110 - 40 = 70. A dropped curve's position of 255
// would land about two chords out, so test IsDroppedCurve first.
CurveApex CurveApexOf(const TCurveCandidate& c)
{
    const int32_t length = c.x2 - c.x1;
    const int32_t offset = length * (c.apexHeight & 127) / 127;
    const int32_t mid = (c.y1 + c.y2) / 2;
    return CurveApex{c.x1 + length * c.apexPosition / 127, (c.apexHeight & kApexAboveChord) ? mid - offset : mid + offset};
}

namespace {

struct Cubic {
    double x0, x1, x2, x3, y0, y1, y2, y3;
    double X(double t) const
    {
        const double u = 1 - t;
        return u * u * u * x0 + 3 * t * u * u * x1 + 3 * t * t * u * x2 + t * t * t * x3;
    }
    double Y(double t) const
    {
        const double u = 1 - t;
        return u * u * u * y0 + 3 * t * u * u * y1 + 3 * t * t * u * y2 + t * t * t * y3;
    }
};

// Both control points lie beyond the apex row by a third of its distance from the chord's middle,
// which brings the curve to that row at t = 0.5: ends at row 110 and an apex at 70 give cy = 57
// and Y(0.5) = 70.25.
Cubic CubicThrough(int32_t x1, int32_t y1, int32_t apexX, int32_t apexY, int32_t x2, int32_t y2)
{
    int32_t cx1 = int32_t(x1 * 0.5 + apexX * 0.5), cx2 = int32_t(x2 * 0.5 + apexX * 0.5);
    if (cx1 <= x1)
        cx1 = x1 + 1;
    if (cx2 >= x2)
        cx2 = x2 - 1;
    const int32_t cy = apexY + int32_t((apexY - (y1 + y2) / 2) * 0.333333333);
    return Cubic{double(x1), double(cx1), double(cx2), double(x2), double(y1), double(cy), double(cy), double(y2)};
}

} // namespace

// The table must hold 256 rows; a caller finds the one for x at (x - x1) / s, with s the answer.
// For a span of 3000 and stepW 2, s = 8 would need 375 steps, so s becomes 3000 / 256 + 1 = 12 and
// n 250.
int32_t SampleCurveCubic(int32_t x1, int32_t y1, int32_t apexX, int32_t apexY, int32_t x2, int32_t y2, int16_t* table,
                         int32_t stepW)
{
    const Cubic c = CubicThrough(x1, y1, apexX, apexY, x2, y2);
    int32_t s = std::max(1, 4 * stepW);
    int32_t n = (x2 - x1) / s;
    if (n >= 256) {
        s = (x2 - x1) / 256 + 1;
        n = (x2 - x1) / s;
    }
    // A curve shorter than the spacing still takes one step.
    n = std::max(n, 1);
    int32_t next = 0;
    int16_t lastValue = int16_t(y1);
    // Each entry is written once, by the first sample to reach or pass its bucket, so buckets
    // skipped between samples are filled too. Entries after the last sample repeat its row.
    for (int32_t i = 1; double(i) / n <= 1.01; ++i) {
        const double t = double(i) / n;
        const int16_t x = int16_t(int32_t(c.X(t)));
        const int16_t y = int16_t(int32_t(c.Y(t)));
        const int32_t bucket = std::min(255, (x - x1) / s);
        for (; next <= bucket; ++next)
            table[next] = y;
        lastValue = y;
    }
    for (; next < 256; ++next)
        table[next] = lastValue;
    return s;
}

// Answers the row of the nearer of the two samples around x without interpolating, so precision
// depends on steps. An x beyond the right end gives y2.
int32_t CurveYAtX(int32_t x1, int32_t y1, int32_t apexX, int32_t apexY, int32_t x2, int32_t y2, int32_t x, int32_t steps)
{
    const Cubic c = CubicThrough(x1, y1, apexX, apexY, x2, y2);
    steps = std::max(steps, 1);
    double previousX = c.X(0), previousY = c.Y(0);
    for (int32_t i = 1; i <= steps; ++i) {
        const double t = double(i) / steps, px = c.X(t), py = c.Y(t);
        if (px >= x)
            return int32_t(std::abs(previousX - x) < std::abs(px - x) ? previousY : py);
        previousX = px, previousY = py;
    }
    return int32_t(previousY);
}

// The score is the mean of each deviation plus its change since the last compared one, so wobble
// costs more than a steady offset: deviations 2, 2, -1 add 2 + 2 + 4, and 8 / 3 gives 2. With too
// few samples, a bad index or nothing left to compare it is 100.
int32_t CurveFitError(const int32_t* samples, const uint8_t* thick, int32_t count, int32_t index, int32_t resolution)
{
    if (count <= 4 || index < 0 || index >= count)
        return 100;
    const int32_t push = resolution / 100;
    const int32_t control = samples[index] + (samples[index] > samples[0] ? push : -push);
    const Cubic c{0, 0, 0, 0, double(samples[0]), double(control), double(control), double(samples[count - 1])};
    int32_t sum = 0, compared = 0, previous = 0;
    bool first = true;
    for (int32_t k = 0; k < count; ++k) {
        if (thick[k] || k == index || k == count - 2)
            continue;
        const int32_t deviation = samples[k] - int32_t(c.Y(double(k) / (count - 1)));
        sum += std::abs(deviation) + (first ? 0 : std::abs(deviation - previous));
        previous = deviation;
        first = false;
        ++compared;
    }
    return compared ? sum / compared : 100;
}

int32_t StaffLineRow(const TStaveRecord* staves, int32_t count, int32_t n, int32_t j, int32_t x)
{
    return GetStaffStepYExtended(staves, count, n, x, 11 + 2 * j);
}

// ---- the column tracer ------------------------------------------------------------------------

bool ColumnTracer::Begin(const TraceArea& area)
{
    area_ = area;
    probes_ = 0;
    const int64_t rows = int64_t(area.endRow) - area.firstRow + 1;
    if (rows <= 0 || area.stride <= 0)
        return false;
    try {
        visited_.assign(size_t(rows * area.stride), 0);
    } catch (const std::bad_alloc&) {
        visited_.clear();
        return false;
    }
    return true;
}

void ColumnTracer::TraceFromSeed(TTracedPathSet& paths, int32_t seedX, int32_t seedY, int32_t d, bool again)
{
    paths_ = &paths;
    again_ = again;
    paths.last = -1;
    seedX_ = seedX;
    // The size of the column step is also the row step of the probes, so limits such as 5 * u
    // scale with it. A step of 0 would never advance, and FollowRun divides by it.
    d_ = d == 0 ? 1 : d;
    u_ = std::abs(d_);
    const int32_t u = u_;
    int32_t top = seedY, bottom = seedY;
    // Read before Mark, which would make every seed look visited.
    const int32_t visited = TestVisitedBit(seedX, seedY) ? 1 : 0;
    Mark(seedX, seedY);
    while (top - u > area_.firstRow && Ink(seedX, top - u)) {
        top -= u;
        Mark(seedX, top);
    }
    while (bottom + u < area_.endRow && Ink(seedX, bottom + u)) {
        bottom += u;
        Mark(seedX, bottom);
    }
    paths.last = 0;
    TTracedPath& p = paths.paths[0];
    p.y[0] = (top + bottom) / 2;
    p.thick[0] = bottom - top > 5 * u;
    p.onLine[0] = 0;
    p.count = 1;
    p.offLineCount = 1;
    TraceColumns(State{0, seedX + d_, top, bottom, 0, 0, 0, visited}, false);
}

void ColumnTracer::TraceColumns(State s, bool branch)
{
    const int32_t u = u_;
    bool firstColumn = branch;
    for (;;) {
        if (s.x < 1 || s.x >= area_.width)
            return;
        // Widen by at most two probes each way, never to within u of the region's edges.
        int32_t top = s.top, bottom = s.bottom;
        // Only ink joined to the previous range widens it: with u = 1, rows 50-53 can grow to
        // 48-55, but ink behind a blank row is not reached.
        for (int32_t k = 0; k < 2 && top - u >= area_.firstRow + u && Ink(s.x, top - u); ++k)
            top -= u;
        for (int32_t k = 0; k < 2 && bottom + u <= area_.endRow - u && Ink(s.x, bottom + u); ++k)
            bottom += u;
        if (top > bottom)
            return;
        while (top <= bottom && !Ink(s.x, top))
            top += u;
        while (bottom >= top && !Ink(s.x, bottom))
            bottom -= u;
        if (top > bottom)
            return;
        // The runs of ink in the range, probed every u rows.
        int32_t runs[64][2];
        int32_t runCount = 0;
        for (int32_t y = top; y <= bottom && runCount < 64; y += u) {
            if (!Ink(s.x, y))
                continue;
            int32_t end = y;
            while (end + u <= bottom && Ink(s.x, end + u))
                end += u;
            runs[runCount][0] = y;
            runs[runCount][1] = end;
            ++runCount;
            y = end;
        }
        if (runCount == 0)
            return;
        // The extra runs go before the first one because each copies the path and state as they
        // stood before this column. A branch's slot is not given back, so kMaxTracedPaths also
        // bounds the recursion; once the slots run out, only the topmost run goes on.
        for (int32_t r = 1; r < runCount; ++r) {
            if (paths_->last + 1 >= kMaxTracedPaths)
                break;
            const int32_t n = ++paths_->last;
            paths_->paths[n] = paths_->paths[s.path];
            State b = s;
            b.path = n;
            if (FollowRun(b, runs[r][0], runs[r][1], true)) {
                b.x += d_;
                TraceColumns(b, false);
            }
        }
        if (!FollowRun(s, runs[0][0], runs[0][1], firstColumn))
            return;
        firstColumn = false;
        s.x += d_;
    }
}

// Answers whether the path goes on. Samples gathered before a refusal usually stay, but a branch
// refused at its first column is emptied, since it holds only a copy of its parent.
bool ColumnTracer::FollowRun(State& s, int32_t top, int32_t bottom, bool firstOfBranch)
{
    const int32_t u = u_;
    TTracedPath& p = paths_->paths[s.path];
    s.top = top;
    s.bottom = bottom;
    auto discard = [&] {
        if (firstOfBranch)
            p.count = p.offLineCount = 0;
        return false;
    };
    // Beams and filled heads: a run taller than 5u over more than three columns.
    s.tall = bottom - top > 5 * u ? s.tall + 1 : 0;
    if (s.tall > 3)
        return discard();
    // Tested before this column is marked. The count runs over the whole path without a reset, so
    // the 17th column whose top was already marked empties the path; again_ turns this off.
    if (!again_ && TestVisitedBit(s.x, top) && ++s.visited > 16) {
        p.count = p.offLineCount = 0;
        return false;
    }
    for (int32_t y = top; y <= bottom; y += u)
        Mark(s.x, y);
    // Only every kSamplesPerStep-th column adds a sample, so sample n lies at column seedX_ + n *
    // kSamplesPerStep * d_ and no x has to be stored.
    const int32_t steps = (s.x - seedX_) / d_;
    if (steps % kSamplesPerStep != 0)
        return true;
    const int32_t y = (top + bottom) / 2;
    const int32_t n = p.count;
    if (n <= 0)
        return false;
    // Connection along the straight line from the previous sample.
    const int32_t previousX = s.x - kSamplesPerStep * d_, previousY = p.y[n - 1];
    int32_t unset = 0, set = 0;
    for (int32_t k = 0; k <= kSamplesPerStep && set < 3; ++k) {
        const int32_t x = previousX + k * d_;
        const int32_t row = previousY + (y - previousY) * k / kSamplesPerStep;
        if (Ink(x, row))
            ++set;
        else if (++unset >= 2)
            return discard();
    }
    const bool thick = bottom - top > 4 * u;
    // Compares the directions of two successive stretches of two samples each: level, then rising
    // as far as it runs, gives 0 and 45 degrees and ends the path.
    if (n >= 4) {
        const double span = 2.0 * kSamplesPerStep * u;
        const int32_t a1 = int32_t(std::atan2(double(y - p.y[n - 2]), span) * 180.0 / M_PI);
        const int32_t a2 = int32_t(std::atan2(double(p.y[n - 2] - p.y[n - 4]), span) * 180.0 / M_PI);
        int32_t change = std::abs(a1 - a2) % 360;
        if (change > 180)
            change = 360 - change;
        if (change >= 36)
            return discard();
    }
    // The first stretch of more than 3u rows fixes the direction; after that a level stretch ends
    // the path just as a reversed one does. With u = 2, 7 rows count as sloping and 6 as level.
    if (n >= 2 && !thick && !p.thick[n - 2]) {
        const int32_t delta = y - p.y[n - 2];
        const int32_t slope = delta > 3 * u ? 1 : delta < -3 * u ? -1 : 0;
        if (s.slope == 0)
            s.slope = slope;
        else if (slope != s.slope)
            return discard();
    }
    bool onLine = false;
    const int32_t t = area_.staves ? area_.staves[area_.stave].thickness : 0;
    if (area_.staves && top >= area_.bandTop - t && bottom <= area_.bandBottom + t) {
        const TStaveRecord& r = area_.staves[area_.stave];
        for (int32_t line = 0; line < r.lineCount && !onLine; ++line) {
            const int32_t ly = StaffLineRow(area_.staves, area_.staveCount, area_.stave, line, s.x);
            onLine = top >= ly - t && bottom <= ly + t;
        }
    }
    if (onLine) {
        // Eight samples in a row may lie on a line. After 5 samples off it and 8 on it, count is
        // 13 and offLineCount 5, so a ninth cuts the path back to 5.
        if (s.onLineRun > 7) {
            // Following a staff line: back to where the stroke left it.
            p.count = p.offLineCount;
            return discard();
        }
        ++s.onLineRun;
    } else {
        s.onLineRun = 0;
    }
    p.y[n] = y;
    p.thick[n] = thick;
    p.onLine[n] = onLine && y == previousY;
    p.count = n + 1;
    if (!onLine)
        p.offLineCount = p.count;
    // The sample that fills the path is kept, and false then stops the trace before it could write
    // past the arrays.
    return p.count < kMaxPathSamples;
}
