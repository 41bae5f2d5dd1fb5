/*
 * Converts slurs and hairpins from two sources, the engine's results and the handwriting tallies,
 * into curve and line candidates. The adders append cleared records to the caller's arrays and
 * raise its count, stopping when no room is left. A curve is kept as two ends plus an apex whose
 * position and height are scaled to 127ths of the curve's width, with one bit for the side; a
 * hairpin becomes two lines that share a point. EngineSlurCentre rebuilds the circle of an engine
 * slur, from which both the apex and the box test are worked out.
 */
#include "reading/interpretation/CurveCandidates.h"

#include "reading/interpretation/HandwritingTallies.h"
#include "reading/interpretation/StaffGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Has no bound check of its own; callers test the count first.
template <class Record> Record* AppendCleared(Record* records, int32_t* count)
{
    Record* r = &records[*count];
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    ++*count;
    return r;
}

uint8_t ApexPosition(int64_t offset, int32_t length)
{
    // An apex 50 columns into a curve 200 wide gives 31. The length must not be 0, which the
    // callers rule out.
    return uint8_t(std::clamp<int64_t>(offset * 127 / length, 0, 127));
}

// Bits 0-6 of an apex height; a value below 0 (the apex on the wrong side of its own sign) counts as 0.
uint8_t ApexHeight(int64_t height, int32_t length, bool above)
{
    auto h = uint8_t(std::clamp<int64_t>(height * 127 / length, 0, 127));
    return above ? uint8_t(h | kApexAboveChord) : h;
}

// The staves of one system from first on (only the first while a handwriting bar is built).
template <class Visit>
bool ForSystemStaves(const TStaveRecord* staves, int32_t staveCount, int32_t first, int32_t system, Visit visit)
{
    // A start outside the list or in another system counts as nothing to visit, not as a failure.
    if (first < 0 || first >= staveCount || staves[first].system != system)
        return true;
    for (int32_t n = first; n < staveCount && staves[n].system == system; ++n) {
        if (!visit(n))
            return false;
        if (Interpretation().HandwritingBarActive)
            break;
    }
    return true;
}

HandBarCounts CountsOf(int32_t n)
{
    HandBarCounts counts;
    const HandwritingTallies& t = HandwritingResults();
    // Without the hook, or when it fails, the default counts are used.
    if (!t.getBarSymbolCounts || !t.getBarSymbolCounts(-1, n, &counts))
        counts = HandBarCounts{};
    return counts;
}

}  // namespace

ArcCentre EngineSlurCentre(const EngineSlur& s)
{
    // (dy, dx) is the chord turned by a right angle, so the centre lies on that line through the
    // chord's middle, at the distance Pythagoras gives. Ends (0, 0) and (80, 0) with radius 50
    // give a distance of 30 and the centre (40, -30), so the arc hangs below the chord; radius -50
    // puts the centre at (40, 30) and the arc above.
    double dy = double(s.y2) - s.y1, dx = double(s.x1) - s.x2;
    double length = std::sqrt(dy * dy + dx * dx);
    double mx = (double(s.x1) + s.x2) / 2, my = (double(s.y1) + s.y2) / 2;
    if (length == 0)
        return ArcCentre{int32_t(std::trunc(mx)), int32_t(std::trunc(my))};
    double r = s.radius;
    // A radius shorter than half the chord would give a negative root; the centre then falls on
    // the chord's middle.
    double g = std::sqrt(std::max(0.0, r * r - length * length / 4));
    double sg = s.radius < 0 ? -1 : s.radius > 0 ? 1 : 0;
    return ArcCentre{int32_t(std::trunc(dy * sg * g / length + mx)), int32_t(std::trunc(dx * sg * g / length + my))};
}

bool AddEngineSlurs(int32_t system, TCurveCandidate* curves, int32_t* curveCount)
{
    const EngineResultView& view = EngineResults();
    for (int32_t i = 0; i < view.SlurCount(system) && *curveCount < kMaxCurveCandidates; ++i) {
        EngineSlur s = view.Slur(system, i);
        int32_t length = s.x2 - s.x1;
        if (length == 0)   // no apex to place
            continue;
        TCurveCandidate* c = AppendCleared(curves, curveCount);
        c->x1 = int16_t(s.x1), c->y1 = int16_t(s.y1), c->x2 = int16_t(s.x2), c->y2 = int16_t(s.y2);
        ArcCentre centre = EngineSlurCentre(s);
        c->apexPosition = ApexPosition(int64_t(centre.cx) - s.x1, length);
        double mid = (double(s.y1) + s.y2) / 2;
        // The height is the radius less the distance from centre to chord. In the example of
        // radius -50 this is 0 - 30 + 50 = 20, stored as 31 for a width of 80, with the bit for
        // above.
        if (s.radius < 0)
            c->apexHeight = ApexHeight(int64_t(std::trunc(mid - centre.cy - s.radius)), length, true);
        else
            c->apexHeight = ApexHeight(int64_t(std::trunc(centre.cy + s.radius - mid)), length, false);
    }
    return true;
}

bool EngineSlurCrossesBox(int32_t system, int32_t xLeft, int32_t yTop, int32_t xRight, int32_t yBottom)
{
    const EngineResultView& view = EngineResults();
    for (int32_t i = 0; i < view.SlurCount(system); ++i) {
        EngineSlur s = view.Slur(system, i);
        if (!(s.x1 < xRight && s.x2 >= xLeft))
            continue;
        ArcCentre centre = EngineSlurCentre(s);
        double r2 = double(s.radius) * s.radius;
        // The arc's height is worked out at the two columns where slur and box begin and cease to
        // overlap, and the rows between these two heights are compared with the box.
        int32_t a = std::max(s.x1, xLeft), c = std::min(xRight, s.x2);
        double ha = std::sqrt(std::max(0.0, r2 - double(a - centre.cx) * (a - centre.cx)));
        double hc = std::sqrt(std::max(0.0, r2 - double(c - centre.cx) * (c - centre.cx)));
        bool upper = (double(s.y1) + s.y2) / 2 < centre.cy;
        int32_t ya = int32_t(std::trunc(upper ? centre.cy - ha : centre.cy + ha));
        int32_t yc = int32_t(std::trunc(upper ? centre.cy - hc : centre.cy + hc));
        if (std::min(ya, yc) < yBottom && std::max(ya, yc) >= yTop)
            return true;
    }
    return false;
}

void AddEngineHairpins(int32_t system, int32_t staveInSystem, TLineCandidate* lines, int32_t* lineCount)
{
    const EngineResultView& view = EngineResults();
    // A hairpin takes two records, so room for both is needed before the first is appended.
    for (int32_t i = 0; i < view.HairpinCount(system, staveInSystem) && *lineCount <= kMaxLineCandidates - 2; ++i) {
        EngineHairpin h = view.Hairpin(system, staveInSystem, i);
        if (h.kind > 1 || h.x1 == h.x2)
            continue;
        int32_t m = (h.yTop + h.yBottom) / 2;
        TLineCandidate* a = AppendCleared(lines, lineCount);
        TLineCandidate* b = AppendCleared(lines, lineCount);
        a->x1 = b->x1 = int16_t(h.x1);
        a->x2 = b->x2 = int16_t(h.x2);
        // Kind 0 is open at the left and closes at the right on the middle row; kind 1 is the
        // reverse. Rows 100 and 120 meet at 110.
        if (h.kind == 0) {
            a->y1 = int16_t(h.yTop), b->y1 = int16_t(h.yBottom);
            a->y2 = b->y2 = int16_t(m);
        } else {
            a->y1 = b->y1 = int16_t(m);
            a->y2 = int16_t(h.yTop), b->y2 = int16_t(h.yBottom);
        }
    }
}

bool AddHandwrittenCurves(const TStaveRecord* staves, int32_t staveCount, int32_t firstStave, int32_t system,
                          TCurveCandidate* curves, int32_t* curveCount)
{
    return ForSystemStaves(staves, staveCount, firstStave, system, [&](int32_t n) {
        HandBarCounts counts = CountsOf(n);
        for (int32_t j = 0; j < counts.curves && *curveCount < kMaxCurveCandidates; ++j) {
            HandCurve h;
            const HandwritingTallies& t = HandwritingResults();
            // A failed fetch ends the whole walk with false; curves already appended stay in the
            // list.
            if (!t.getCurve || !t.getCurve(-1, n, j, &h))
                return false;
            // Dropping curves without width also keeps the divisions below from dividing by 0.
            if (h.kind >= 2 || h.kind < 0 || h.x1 >= h.x2)
                continue;
            TCurveCandidate* c = AppendCleared(curves, curveCount);
            c->x1 = int16_t(h.x1), c->y1 = int16_t(h.y1), c->x2 = int16_t(h.x2), c->y2 = int16_t(h.y2);
            int32_t length = h.x2 - h.x1;
            c->apexPosition = ApexPosition(int64_t(h.apexX) - h.x1, length);
            // The chord's row at the apex column. For ends (0, 100) and (100, 120) with the apex
            // at (50, 90) it is 60 + 50 = 110, so the height is 20; the side is judged against the
            // mean of the ends, 180 < 220, hence above.
            int64_t chord = int64_t(h.y2) * (h.apexX - h.x1) / length + int64_t(h.y1) * (h.x2 - h.apexX) / length;
            c->apexHeight = ApexHeight(std::llabs(h.apexY - chord), length, 2 * int64_t(h.apexY) < int64_t(h.y1) + h.y2);
        }
        return true;
    });
}

bool AddHandwrittenLines(const TStaveRecord* staves, int32_t staveCount, int32_t firstStave, int32_t system,
                         TLineCandidate* lines, int32_t* lineCount)
{
    return ForSystemStaves(staves, staveCount, firstStave, system, [&](int32_t n) {
        HandBarCounts counts = CountsOf(n);
        for (int32_t j = 0; j < counts.hairpins && *lineCount <= 510; ++j) {
            HandHairpin h;
            const HandwritingTallies& t = HandwritingResults();
            if (!t.getHairpin || !t.getHairpin(-1, n, j, &h))
                return false;
            if (h.kind > 1 || h.a.x1 >= h.a.x2 || h.b.x1 >= h.b.x2)
                continue;
            TLineCandidate* a = AppendCleared(lines, lineCount);
            TLineCandidate* b = AppendCleared(lines, lineCount);
            for (auto [r, l] : {std::pair{a, h.a}, std::pair{b, h.b}})
                r->x1 = int16_t(l.x1), r->y1 = int16_t(l.y1), r->x2 = int16_t(l.x2), r->y2 = int16_t(l.y2);
            // Here kind 0 meets at the left, the opposite of the engine's kind 0. The two ends
            // that should meet are drawn to their mean.
            if (h.kind == 0) {
                a->x1 = b->x1 = int16_t((h.a.x1 + h.b.x1) / 2);
                a->y1 = b->y1 = int16_t((h.a.y1 + h.b.y1) / 2);
            } else {
                a->x2 = b->x2 = int16_t((h.a.x2 + h.b.x2) / 2);
                a->y2 = b->y2 = int16_t((h.a.y2 + h.b.y2) / 2);
            }
        }
        return true;
    });
}
