/*
 * Draws beamed groups: a fitted straight line carries the beams, stems run from each y to that
 * line, and articulations follow them. A slot's arrays reach DrawBeamedGroup through
 * FlushBeamSlot; FitBeamLine supplies slope and intercept, the line is moved clear of the y values
 * when the stems agree in direction, then stems and articulations are drawn, then beam segments
 * and stubs. The slot's count goes by reference and returns as 0, so the slot can be filled again.
 * While MeasuringPass is set, beams and articulation signs are left undrawn but the counts are
 * still cleared.
 */
#include "BeamDrawing.h"

#include "GlyphTable.h"
#include "ScoreCoordinates.h"
#include "ScorePrimitives.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
// The value of the series nearest to zero, sign kept.
double nearestToZero(const double* v, int n)
{
    double best = v[0];
    for (int i = 1; i < n; ++i)
        if (std::fabs(v[i]) < std::fabs(best)) best = v[i];
    return best;
}
}

double LineValueAt(double x, double slope, double intercept) { return slope * x + intercept; }

// Least squares on shifted values. True means the slope was limited or flattened; false covers
// both an untouched fit and a failed one, which leaves slope and intercept at 0.
bool FitBeamLine(const double* x, const double* y, int n, double& slope, double& intercept, bool mixed,
                 bool keepSlope)
{
    slope = 0;
    intercept = 0;
    if (n <= 0 || !x || !y) return false;
    // Sums over the shifted values, computed point by point, so a group of any length fits.
    const double xs = nearestToZero(x, n), ys = nearestToZero(y, n);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int i = 0; i < n; ++i) {
        const double u = x[i] - xs, v = y[i] - ys;
        sx += u;
        sy += v;
        sxx += u * u;
        sxy += u * v;
    }
    const double d = n * sxx - sx * sx;
    // The divisor is zero when the x values coincide, as with a single point, and no slope exists.
    if (d == 0) return false;
    double m = (n * sxy - sx * sy) / d;
    double c = (sxx * sy - sxy * sx) / d;
    bool changed = false;
    if (!keepSlope) {
        const double limit = mixed ? 1.0 / 3 : 1.0 / 6;
        const double flat = mixed ? 1.0 / 6 : 1.0 / 12;
        const double pivot = (x[n - 1] - xs) / 2;
        // The line turns about the point halfway to the last x, so its height there stays put. For
        // unmixed points (100,50) and (140,60), m is 0.25 and pivot 20; limiting m to 1/6 raises c
        // by 1.67, and the shifted height at the pivot remains 5.
        auto change = [&](double to) {
            c += pivot * (m - to);
            m = to;
            changed = true;
        };
        if (m > limit) change(limit);
        else if (m < -limit) change(-limit);
        if ((m > 0 && m < flat) || (m < 0 && m > -flat)) change(0);
    }
    slope = m;
    intercept = c + ys - xs * m;
    return changed;
}

void DrawScoreParallelogram(double x1, double y1, double x2, double y2, double t)
{
    if (MeasuringPass) return;
    EnsureVisibleLength(t);
    FillScoreQuad(x1, y1, x2, y2, x2, y2 + t, x1, y1 + t);
}

void DrawBeamSegment(double x1, double y1, double x2, double y2, double thickness)
{
    if (MeasuringPass) return;
    DrawScoreParallelogram(x1, y1, x2, y2, thickness);
}

void DrawArticulations(int value, double x, double y, bool down)
{
    if (MeasuringPass) return;
    // Above 255 the high byte selects a single sign and the low byte is ignored; otherwise the
    // bits combine, so 0x05 plots tenuto and accent at the same point.
    if (value > 255) {
        switch (value >> 8) {
        case 1: PlotGlyphIfVisible(down ? "fermatad" : "fermatau", 0, -1, x, y); break;
        case 6: PlotGlyphIfVisible("staccatissd", 0, -1, x, y); break;
        case 5: PlotGlyphIfVisible("dot", 0, -1, x, y); break;
        default: break;
        }
        return;
    }
    struct Mark {
        int bit;
        const char* name;
    };
    static constexpr Mark marks[] = {{0x04, "tenuto"},   {0x01, "accent"}, {0x02, nullptr}, {0x20, "harmonic"},
                                     {0x40, "plus"},     {0x08, "upbow"},  {0x10, "downbow"}};
    for (const Mark& m : marks)
        if (value & m.bit) PlotGlyphIfVisible(m.name ? m.name : (down ? "marcatod" : "marcatou"), 0, -1, x, y);
}

void DrawBeamedGroup(const double* x, const double* y, const std::int32_t* beams, const std::uint8_t* down,
                     bool stubsRight, std::int32_t& n, const std::int32_t* colour, const std::uint8_t* skip,
                     std::int32_t* artX, const std::int32_t* artY, const std::int32_t* artValue,
                     std::int32_t& artCount, int beamColour, bool keepSlope)
{
    if (n <= 0) {
        n = 0;
        return;
    }
    const double spacing = GetStrokeSpacing(), thickness = GetStrokeThickness();
    // One point gives no line to fit, so its beams become stubs 8 long starting at its own y.
    if (n == 1) {
        if (!skip[0]) {
            SetDrawColourIndex(beamColour);
            const double s = down[0] ? spacing : -spacing, t = down[0] ? thickness : -thickness;
            const double end = x[0] + (stubsRight ? 8 : -8);
            for (int k = 0; k < beams[0]; ++k) DrawBeamSegment(x[0], y[0] + k * s, end, y[0] + k * s, t);
        }
        for (int a = 0; a < artCount; ++a) DrawArticulations(artValue[a], artX[a], artY[a], down[0]);
        artCount = 0;
        n = 0;
        return;
    }
    bool mixed = false;
    for (int i = 1; i < n; ++i) mixed = mixed || (down[i] != 0) != (down[0] != 0);
    double m = 0, c = 0;
    const bool changed = FitBeamLine(x, y, n, m, c, mixed, keepSlope);
    auto line = [&](double at) { return LineValueAt(at, m, c); };
    if (!mixed) {
        double shift = 0;
        // The largest overshoot moves the whole line, slope kept, until no y lies beyond it. With
        // stems not down, y of 10 and 20 against line heights 14 and 16 gives shift 4, hence 18
        // and 20.
        for (int i = 0; i < n; ++i) shift = std::max(shift, down[0] ? line(x[i]) - y[i] : y[i] - line(x[i]));
        c += down[0] ? -shift : shift;
        if (!changed) c += down[0] ? -6 : 6;
    }
    for (int i = 0; i < n; ++i) {
        if (skip[i]) continue;
        SetDrawColourIndex(colour[i]);
        // In a mixed group the beams stack toward smaller y, so a down stem must run on through
        // them.
        const double e = mixed && down[i] ? std::floor(beams[i] * spacing - thickness) : 0;
        DrawScoreLine(x[i], y[i], x[i], line(x[i]) - e, 0.4);
        for (int a = 0; a < artCount; ++a) {
            if (std::fabs(artX[a] - x[i]) > 8) continue;
            // The articulation keeps its offset from y, now measured from the line. Moving artX to
            // -100 afterwards stops a neighbouring stem within 8 from drawing it again.
            DrawArticulations(artValue[a], artX[a], line(x[i]) + artY[a] - y[i], down[i]);
            artX[a] = -100;
        }
    }
    auto stub = [&](double from, double length, int k, double s, double t) {
        const double dir = length >= 0 ? 8 : -8;
        DrawBeamSegment(from, line(from) + k * s, from + length, line(from + dir) + k * s, t);
    };
    for (int i = 1; i < n; ++i) {
        if (skip[i]) continue;
        SetDrawColourIndex(beamColour);
        // Further beams stack from the line back toward the y values, except in a mixed group,
        // which has one direction for all.
        const double s = mixed ? -spacing : (down[i] ? spacing : -spacing);
        const double t = mixed ? -thickness : (down[i] ? thickness : -thickness);
        const int common = std::min(beams[i - 1], beams[i]);
        for (int k = 0; k < common; ++k) DrawBeamSegment(x[i - 1], line(x[i - 1]) + k * s, x[i], line(x[i]) + k * s, t);
        const int prev = i == 1 ? 0 : std::min(beams[i - 2], beams[i - 1]);
        // Stubs for the previous entry wait until both its neighbours are known. If it shared more
        // beams with the entry before it, its surplus was already drawn by the block below. Beams
        // of 2 then 1 give a full first beam and a right-hand stub for the second.
        if (common >= prev) {
            for (int k = beams[i - 1] > beams[i] ? 0 : common; k < beams[i - 1]; ++k) {
                if (i == 1) stub(x[0], std::min(2 * (x[1] - x[0]) / 3, 8.0), k, s, t);
                else if (beams[i - 1] > prev + 1 && beams[i] > prev)
                    stub(x[i - 1], std::min(2 * (x[i] - x[i - 1]) / 3, 8.0), k, s, t);
                else stub(x[i - 1], -std::min(2 * (x[i - 1] - x[i - 2]) / 3, 8.0), k, s, t);
            }
        }
        const int next = i < n - 1 ? std::min(beams[i], beams[i + 1]) : 0;
        // Surplus beams point left when the left neighbour shares more than the right one. For a
        // last entry next is 0, so beams of 1 then 2 put a stub left of the second stem, two
        // thirds of the gap long but at most 8.
        if (common > next && common < beams[i]) {
            for (int k = common; k < beams[i]; ++k) {
                if (i < n - 1 && k < beams[i + 1]) break;
                stub(x[i], -std::min(2 * (x[i] - x[i - 1]) / 3, 8.0), k, s, t);
            }
        }
    }
    n = 0;
}

void FlushBeamSlot(BeamSlot& slot, int beamColour, bool keepSlope)
{
    if (slot.count > 0)
        DrawBeamedGroup(slot.x, slot.y, slot.beams, slot.down, true, slot.count, slot.colour, slot.skip, slot.artX,
                        slot.artY, slot.artValue, slot.artCount, beamColour, keepSlope);
    slot.count = 0;
}
