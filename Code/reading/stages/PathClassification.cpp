/*
 * Judges the strokes traced leftward and rightward from one seed and stores the best as a straight
 * line or an arched curve. Each leftward path is joined to the rightward ones, the joined stroke
 * is classified and trimmed in place, and the longest that passes is tested against notes,
 * symbols, texts and engine objects. A survivor then competes with overlapping entries of the line
 * or curve table. Positions rest on one rule throughout: sample k lies at the stroke's start plus
 * k times the sample spacing, so trimming at the front must move the start too.
 */
#include "reading/stages/PathClassification.h"

#include "reading/stages/CurveTracer.h"
#include "reading/stages/StaveColumnClasses.h"
#include "reading/interpretation/EngineRecords.h"
#include "reading/interpretation/PageStaffMetrics.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/StaveGroupSteps.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The ranges are closed: ones that share a single end value overlap.
bool Overlap(int32_t a0, int32_t a1, int32_t b0, int32_t b1) { return a0 <= b1 && b0 <= a1; }

// Grows with the stroke's length between two limits: 2b up to 11 samples, 4b from 21 on. With b =
// 3 and 16 samples it is 9.
int32_t Tolerance(int32_t b, int32_t J) { return std::clamp(b * (J - 1) / 5, 2 * b, 4 * b); }

// The proportion and thick-share tests of a stroke.
bool ShapeFits(const JoinedStroke& p, int32_t s)
{
    const int32_t J = p.count;
    const auto [lo, hi] = std::minmax_element(p.y, p.y + J);
    // A level stroke skips the division. With s = 12 and 10 samples the width is 120, so a height
    // range of 80 passes and 81 fails.
    if (*hi > *lo && double(s) * J / double(*hi - *lo) < 1.5)
        return false;
    int32_t thick = 0;
    for (int32_t k = 0; k < J; ++k)
        thick += p.thick[k] != 0;
    return thick * 100 / J <= 30;
}

// The three arrays run in parallel and must shift together. The byte counts for thick and onLine
// hold only while their elements are one byte wide. The caller moves the start column itself.
void RemoveFirst(JoinedStroke& p)
{
    std::memmove(p.y, p.y + 1, sizeof(int32_t) * size_t(p.count - 1));
    std::memmove(p.thick, p.thick + 1, size_t(p.count - 1));
    std::memmove(p.onLine, p.onLine + 1, size_t(p.count - 1));
    --p.count;
}

} // namespace

bool IsPathNotFlat(const int32_t* y, int32_t n, int32_t a)
{
    // Too short to judge, so it counts as not flat.
    if (n < 9)
        return true;
    const int32_t c = MeanOfLargestCluster(y, n, a / 2);
    int32_t near = 0;
    for (int32_t k = 0; k < n; ++k)
        near += std::abs(y[k] - c) < a / 2;
    // Flat means at least seven eighths of the samples lie close to the main cluster's mean: of 16
    // samples, 14 near ones make it flat, 13 do not.
    return near < n * 7 / 8;
}

// Kind 0 is a refusal, 1 a straight line, 2 an arch. An arch leaves p trimmed and startX advanced,
// so the caller must go on with these and not its own earlier values. The straight test comes
// before the trimming, so a line keeps its full length.
PathVerdict ClassifyTracedPath(JoinedStroke& p, int32_t b, int32_t D, int32_t* startX, int32_t bandTop,
                               int32_t bandBottom)
{
    PathVerdict v;
    const int32_t s = 4 * b;
    // Kept apart from a refusal by shape, because the caller may answer shortage with a finer
    // trace.
    if (p.count <= 5) {
        v.tooFewSamples = true;
        return v;
    }
    if (!ShapeFits(p, s))
        return v;
    int32_t J = p.count;
    auto outside = [&](int32_t y) { return y < bandTop || y > bandBottom; };
    if (outside(p.y[0]) && outside(p.y[J - 1]) && std::abs(p.y[0] - p.y[J - 1]) < 2 * D) {
        // Slope in 4096ths, so the limits below mean less than 45 degrees. With s = 12, 11 samples
        // and a rise of 30 it is 1024, and sample 5 is expected 15 rows from the first.
        const int32_t m = (p.y[J - 1] - p.y[0]) * 4096 / (s * (J - 1));
        const int32_t tol = Tolerance(b, J);
        bool straight = m > -4096 && m < 4096;
        for (int32_t k = 1; k + 1 < J && straight; ++k)
            straight = std::abs(p.y[k] - p.y[0] - k * s * m / 4096) <= tol;
        if (straight) {
            v.kind = 1;
            return v;
        }
    }
    // Thick or on-line samples at the front say nothing about the arch's end. Each one removed
    // moves the start by one spacing, which keeps the remaining samples in their columns.
    while (p.count > 0 && (p.thick[0] || p.onLine[0])) {
        if (p.count < 5) {
            v.tooFewSamples = true;
            return v;
        }
        RemoveFirst(p);
        *startX += s;
    }
    // Stops at five samples, which the next test then reports as too few. The start stays, since
    // only the far end shrinks.
    while (p.count > 5 && (p.thick[p.count - 1] || p.onLine[p.count - 1]))
        --p.count;
    J = p.count;
    if (J < 6) {
        v.tooFewSamples = true;
        return v;
    }
    // Trimming changes both the width and the share of thick samples, so the shape must pass
    // again.
    if (!ShapeFits(p, s))
        return v;
    int32_t onLine = 0;
    for (int32_t k = 1; k < J; ++k)
        onLine += p.onLine[k] != 0;
    // Sample 0 is off the line after trimming and is not counted. Of 20 samples, 12 on a line pass
    // (60 percent) and 13 do not.
    if (onLine * 100 / J > (J < 21 ? 60 : 40))
        return v;
    // The apex: the samples farthest beyond both ends.
    const int32_t upper = std::min(p.y[0], p.y[J - 1]), lower = std::max(p.y[0], p.y[J - 1]);
    // S and P are the first and last samples at the greatest distance, so a level top from 7 to 10
    // gives its middle, 8. Samples strictly between the heights of the two ends are no apex.
    int32_t best = -1, S = -1, P = -1;
    for (int32_t k = 1; k + 1 < J; ++k) {
        if (p.thick[k])
            continue;
        const int32_t distance = p.y[k] <= upper ? upper - p.y[k] : p.y[k] >= lower ? p.y[k] - lower : -1;
        if (distance < 0)
            continue;
        if (distance > best)
            best = distance, S = P = k;
        else if (distance == best)
            P = k;
    }
    if (S < 0)
        return v;
    const int32_t V = (S + P) / 2;
    const int32_t chord = p.y[0] + (p.y[J - 1] - p.y[0]) * V / (J - 1);
    // The apex must leave the straight line between the ends by more than the tolerance that a
    // straight stroke is allowed.
    if (std::abs(chord - p.y[V]) <= Tolerance(b, J) || !IsPathNotFlat(p.y, J, s))
        return v;
    const int32_t mid = (p.y[0] + p.y[J - 1]) / 2;
    // Height in 127ths of the stroke's width, with 128 added for an apex above the ends' middle;
    // the cap keeps the sum within a byte. A width of 240 and an apex 60 rows above give 31 + 128
    // = 159.
    int32_t height = std::min(127, std::abs(mid - p.y[V]) * 127 / (s * (J - 1)));
    if (p.y[V] < mid)
        height += 128;
    v.kind = 2;
    v.apexY = p.y[V];
    v.apexHeight = uint8_t(height);
    v.apexPosition = uint8_t(V * 127 / (J - 1));
    return v;
}

namespace {

// Counted adds one to the caller's tally; Rejected refuses the stroke at once.
enum Hit { Miss, Counted, Rejected };

// A window spanning the object's columns wholly, or lying wholly within them, rejects.
Hit AgainstBox(int32_t wx0, int32_t wx1, int32_t wy0, int32_t wy1, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
               bool mayReject)
{
    if (!Overlap(wx0, wx1, x0, x1) || !Overlap(wy0, wy1, y0, y1))
        return Miss;
    // Against columns 90 to 130, a window of 100 to 124 is rejected, while one of 120 to 144 only
    // counts.
    if (mayReject && ((wx0 <= x0 && wx1 >= x1) || (wx0 >= x0 && wx1 <= x1)))
        return Rejected;
    return Counted;
}

template <class Text> Hit AgainstTexts(const Text* texts, int32_t count, int32_t wx0, int32_t wx1, int32_t wy0, int32_t wy1)
{
    for (int32_t i = 0; i < count; ++i) {
        const Text& x = texts[i];
        if (x.kind == TextTypeDropped)
            continue;
        // A quarter of the height is taken off above and below, so a stroke grazing the edge of a
        // text misses it: rows 100 to 140 become 110 to 130.
        const int32_t q = (x.bottom - x.top) / 4;
        const Hit hit = AgainstBox(wx0, wx1, wy0, wy1, x.left, x.right, x.top + q, x.bottom - q, true);
        if (hit != Miss)
            return hit;
    }
    return Miss;
}

Hit AgainstNotes(const SeedTables& t, int32_t wx0, int32_t wx1, int32_t wy0, int32_t wy1, bool inner, int32_t staff)
{
    for (int32_t i = 0; i < t.noteCount; ++i) {
        const TNoteCandidate& n = t.notes[i];
        // Open heads and whole notes as well as filled heads: a stroke through any head is no slur.
        if (!Counts(n) || n.staffNumber != staff || n.entryKind > 5)
            continue;
        // This also bounds the attached marks below: one reaching farther out than 2D is not
        // looked at there.
        if (!Overlap(wx0, wx1, n.left - 2 * t.D, n.right + 2 * t.D))
            continue;
        int32_t top = n.top, bottom = n.top + t.D;
        const int32_t slot = (n.stemDown ? 2 : 0) + (n.stemOnRight ? 1 : 0);
        // The stem length is in units of D, and a negative one counts as none. With D = 20, length
        // 3 and the stem down, the box runs from top to top + 80.
        const int32_t stem = n.headCode <= 6 ? std::max<int32_t>(n.stemLength[slot], 0) * t.D : 0;
        (n.stemDown ? bottom : top) += n.stemDown ? stem : -stem;
        Hit hit = AgainstBox(wx0, wx1, wy0, wy1, n.left, n.right, top, bottom, inner);
        if (hit != Miss)
            return hit;
        // A strip D wide beside the stem, as tall as the stem. Unlike the head, it can reject a
        // window near the stroke's ends too.
        if (n.headCode <= 4 && (n.flagBeamWord & 0x100) && stem > 0) {
            const int32_t fx0 = n.stemOnRight ? n.right : n.left - t.D, fx1 = n.stemOnRight ? n.right + t.D : n.left;
            const int32_t fy0 = n.stemDown ? n.top + t.D : n.top - stem, fy1 = n.stemDown ? n.top + t.D + stem : n.top;
            if (Overlap(wx0, wx1, fx0, fx1) && Overlap(wy0, wy1, fy0, fy1))
                return wx0 >= fx0 && wx1 <= fx1 ? Rejected : Counted;
        }
        for (int32_t m = 0; m < std::clamp<int32_t>(n.markCount, 0, kMaxAttachedMarks); ++m) {
            const TAttachedMark& a = n.marks[m];
            if (a.code >= 128 && a.code <= 130 && AgainstBox(wx0, wx1, wy0, wy1, a.left, a.right, a.top, a.bottom, false))
                return Counted;
        }
    }
    return Miss;
}

} // namespace

// Cuts the stroke into windows of w samples and refuses it on one rejection or on r counted
// windows. It may remove rest records on the way, and they stay removed even when the stroke is
// refused.
bool PathTouchesOtherObjects(const JoinedStroke& p, int32_t s, int32_t x0, const SeedTables& t)
{
    const int32_t f = p.count;
    const int32_t w = std::max(2, f / 6);
    if (w >= f)
        return false;
    // For 40 samples w is 6, which gives six windows, and three counted ones refuse the stroke.
    const int32_t r = std::clamp((f - 1) / (2 * w), 1, 5);
    const int32_t staff = GetStaffIndexInSystem(t.staves, t.staveCount, t.stave);
    int32_t hits = 0;
    for (int32_t g = w; g < f; g += w) {
        const int32_t wx0 = x0 + (g - w) * s, wx1 = x0 + g * s;
        const int32_t wy0 = std::min(p.y[g - w], p.y[g]), wy1 = std::max(p.y[g - w], p.y[g]);
        // Within eight samples of either end a head only counts, so a curve may start or finish at
        // a note.
        const bool inner = g - w > 8 && g < f - 8;
        Hit hit = AgainstNotes(t, wx0, wx1, wy0, wy1, inner, staff);
        if (hit == Miss && t.symbols && t.symbolCount) {
            for (int32_t k = 0; k < *t.symbolCount && hit == Miss; ++k) {
                const TRecognisedSymbol& sym = t.symbols[k];
                if (sym.staffNumber != staff || (sym.code >= 32 && sym.code <= 57))
                    continue;
                const int32_t ya = GetStaffStepY(t.staves, t.staveCount, t.stave, sym.xLeft, sym.topStep);
                const int32_t yb = GetStaffStepY(t.staves, t.staveCount, t.stave, sym.xLeft, sym.bottomStep);
                const Hit h = AgainstBox(wx0, wx1, wy0, wy1, sym.xLeft, sym.xRight, std::min(ya, yb), std::max(ya, yb), true);
                if (h == Miss)
                    continue;
                if (sym.code >= 70 && sym.code <= 72) {
                    // A rest the stroke runs through was a piece of it.
                    *t.symbolCount = removeSymbolRecord(t.symbols, *t.symbolCount, k);
                    // Slot k now holds another record, which must be looked at as well.
                    --k;
                    continue;
                }
                hit = h;
            }
        }
        bool textHit = false;
        if (hit == Miss) {
            hit = AgainstTexts(t.texts, t.textCount, wx0, wx1, wy0, wy1);
            if (hit == Miss)
                hit = AgainstTexts(t.longTexts, t.longTextCount, wx0, wx1, wy0, wy1);
            textHit = hit != Miss;
        }
        if (hit == Miss && !textHit) {
            const bool firstOfGroup = t.stave == t.firstStave && t.stave > 0;
            // The neighbouring stave is searched only at the group's first or the system's last
            // stave. The bound is tested first, so the record after the last is not read.
            const bool lastOfSystem = t.stave + 1 >= t.staveCount || t.staves[t.stave + 1].system != t.staves[t.stave].system;
            if ((firstOfGroup && FindEngineObjectInBox(t.staves, t.staveCount, t.stave - 1, wx0, wy0, wx1, wy1, 14335, 0) >= 0) ||
                (lastOfSystem && t.stave + 1 < t.staveCount &&
                 FindEngineObjectInBox(t.staves, t.staveCount, t.stave + 1, wx0, wy0, wx1, wy1, 14335, 0) >= 0) ||
                FindEngineObjectInBox(t.staves, t.staveCount, t.stave, wx0, wy0, wx1, wy1, 10239, 0) >= 0)
                return true;
        }
        if (hit == Rejected)
            return true;
        if (hit == Counted && ++hits >= r)
            return true;
    }
    return false;
}

namespace {

void MarkOnLine(TTracedPathSet& set, int32_t seedX, int32_t sign, int32_t s, const SeedTables& t)
{
    const TStaveRecord& r = t.staves[t.stave];
    // Half the line's thickness, rounded up: 2 for a thickness of 3.
    const int32_t tol = std::max(1, (r.thickness + 1) / 2);
    for (int32_t i = 0; i <= set.last; ++i) {
        TTracedPath& p = set.paths[i];
        for (int32_t k = 0; k < p.count; ++k) {
            if (p.onLine[k])
                continue;
            const int32_t x = seedX + sign * s * k;
            for (int32_t n = 0; n < r.lineCount && !p.onLine[k]; ++n)
                p.onLine[k] = std::abs(p.y[k] - (t.lineRows ? t.lineRows->row(n, x)
                                                               : StaffLineRow(t.staves, t.staveCount, t.stave, n, x))) <=
                              tol;
        }
    }
}

// The left path runs outward from the seed, so it is copied backwards. Both paths hold the seed as
// sample 0 and the right one skips it: 5 and 7 samples give 11.
void Join(const TTracedPath& left, const TTracedPath& right, JoinedStroke& out)
{
    out.count = 0;
    for (int32_t k = left.count - 1; k >= 0; --k, ++out.count) {
        out.y[out.count] = left.y[k];
        out.thick[out.count] = left.thick[k];
        out.onLine[out.count] = left.onLine[k];
    }
    for (int32_t k = 1; k < right.count; ++k, ++out.count) {
        out.y[out.count] = right.y[k];
        out.thick[out.count] = right.thick[k];
        out.onLine[out.count] = right.onLine[k];
    }
}

void AddLine(const JoinedStroke& p, int32_t start, int32_t s, const SeedTables& t)
{
    TLineCandidate n{};
    n.x1 = int16_t(start);
    n.y1 = int16_t(p.y[0]);
    n.x2 = int16_t(start + s * (p.count - 1));
    n.y2 = int16_t(p.y[p.count - 1]);
    auto inside = [](const TLineCandidate& box, int32_t x, int32_t y) {
        return box.x1 <= x && x <= box.x2 && std::min(box.y1, box.y2) <= y && y <= std::max(box.y1, box.y2);
    };
    for (int32_t i = t.firstLine; i < *t.lineCount; ++i) {
        const TLineCandidate& o = t.lines[i];
        if (!inside(n, (o.x1 + o.x2) / 2, (o.y1 + o.y2) / 2) && !inside(o, (n.x1 + n.x2) / 2, (n.y1 + n.y2) / 2))
            continue;
        // Of two lines where either holds the other's midpoint, the longer stays; at equal length
        // the new one replaces the old.
        if (o.x2 - o.x1 > n.x2 - n.x1)
            return;
        std::memmove(t.lines + i, t.lines + i + 1, sizeof(TLineCandidate) * size_t(*t.lineCount - i - 1));
        --*t.lineCount;
        --i;
    }
    if (*t.lineCount < kMaxLineCandidates)
        t.lines[(*t.lineCount)++] = n;
}

void AddCurve(const JoinedStroke& p, int32_t start, int32_t s, const PathVerdict& v, const SeedTables& t)
{
    TCurveCandidate n{int16_t(start), int16_t(p.y[0]), int16_t(start + s * (p.count - 1)), int16_t(p.y[p.count - 1]),
                      v.apexPosition, v.apexHeight};
    const CurveApex a = CurveApexOf(n);
    int16_t mine[256], theirs[256];
    const int32_t ms = SampleCurveCubic(n.x1, n.y1, a.x, a.y, n.x2, n.y2, mine, t.W);
    for (int32_t i = t.firstCurve; i < *t.curveCount; ++i) {
        const TCurveCandidate& o = t.curves[i];
        if (IsDroppedCurve(o))
            continue;
        const int32_t from = std::max(n.x1, o.x1), to = std::min(n.x2, o.x2), overlap = to - from;
        if (overlap < s)
            continue;
        const CurveApex b = CurveApexOf(o);
        const int32_t os = SampleCurveCubic(o.x1, o.y1, b.x, b.y, o.x2, o.y2, theirs, t.W);
        int32_t sum = 0, count = 0, largest = 0;
        for (int32_t x = from; x <= to; x += s) {
            const int32_t d = std::abs(mine[std::clamp((x - n.x1) / ms, 0, 255)] - theirs[std::clamp((x - o.x1) / os, 0, 255)]);
            sum += d, ++count, largest = std::max(largest, d);
        }
        const int32_t mean = count ? sum / count : 0;
        // Close curves are the same outright: largest distance at most D, or mean at most D / 2.
        // Up to a mean of D they are the same only if each reaches beyond the shared columns by
        // less than half of these: with 200 shared, widths of 260 and 290 match, 310 does not.
        bool same = !(largest > t.D && mean * 2 > t.D);
        if (!same && mean <= t.D)
            same = (n.x2 - n.x1) - overlap < overlap / 2 && (o.x2 - o.x1) - overlap < overlap / 2;
        if (!same)
            continue;
        const int32_t archNew = std::abs(n.y1 - a.y) + std::abs(n.y2 - a.y);
        const int32_t archOld = std::abs(o.y1 - b.y) + std::abs(o.y2 - b.y);
        // The more strongly arched curve stays; on a tie the new one replaces the old.
        if (archOld > archNew)
            return;
        std::memmove(t.curves + i, t.curves + i + 1, sizeof(TCurveCandidate) * size_t(*t.curveCount - i - 1));
        --*t.curveCount;
        --i;
    }
    if (*t.curveCount < kMaxCurveCandidates)
        t.curves[(*t.curveCount)++] = n;
}

} // namespace

// True asks for another trace at a finer spacing, and only when no pair could be classified. False
// covers a stored stroke as well as a refused one.
bool EvaluateSeedTraces(TTracedPathSet& leftward, TTracedPathSet& rightward, int32_t seedX, int32_t h,
                        const SeedTables& t)
{
    const int32_t s = 4 * h;
    MarkOnLine(leftward, seedX, -1, s, t);
    MarkOnLine(rightward, seedX, 1, s, t);
    for (int32_t i = 0; i <= leftward.last; ++i) {
        TTracedPath& p = leftward.paths[i];
        while (p.count > 0 && p.thick[p.count - 1])
            --p.count;
    }
    static thread_local JoinedStroke trial, best;
    // The buffers outlive the call, so the last seed's length must be cleared before it is
    // compared.
    best.count = 0;
    PathVerdict verdict;
    int32_t bestStart = 0;
    // Half the spacing or less gives a stroke of c samples at least 2c - 1, more than five from four on.
    bool finer = false;
    for (int32_t i = 0; i <= leftward.last; ++i)
        for (int32_t j = 0; j <= rightward.last; ++j) {
            const TTracedPath& l = leftward.paths[i];
            const TTracedPath& r = rightward.paths[j];
            // A pair must be longer, before trimming, than the best stroke is after it. Paths
            // emptied above are skipped here.
            if (l.count <= 0 || r.count <= 0 || l.count + r.count - 1 <= best.count)
                continue;
            Join(l, r, trial);
            int32_t start = seedX - s * (l.count - 1);
            const PathVerdict v = ClassifyTracedPath(trial, h, t.D, &start, t.bandTop, t.bandBottom);
            if (v.kind == 0) {
                finer = finer || (v.tooFewSamples && l.count + r.count - 1 >= 4);
                continue;
            }
            best = trial;
            verdict = v;
            bestStart = start;
        }
    if (verdict.kind == 0)
        return finer;
    // Only the best stroke is tried; when it is refused, no shorter pair takes its place.
    if (PathTouchesOtherObjects(best, s, bestStart, t))
        return false;
    if (verdict.kind == 1) {
        AddLine(best, bestStart, s, t);
        return false;
    }
    const int32_t end = bestStart + s * (best.count - 1);
    const int32_t H = t.staves[t.stave].bottom - t.staves[t.stave].top;
    for (int32_t i = 0; i < std::min(t.engineCurves, *t.curveCount); ++i) {
        const TCurveCandidate& e = t.curves[i];
        if (IsDroppedCurve(e) || !(bestStart < e.x2 && end > e.x1))
            continue;
        const CurveApex a = CurveApexOf(e);
        const int32_t lowest = std::max({int32_t(e.y1), int32_t(e.y2), a.y}), highest = std::min({int32_t(e.y1), int32_t(e.y2), a.y});
        if (best.y[0] <= lowest + H && best.y[best.count - 1] >= highest - H)
            return false;   // the engine has this slur
    }
    AddCurve(best, bestStart, s, verdict, t);
    return false;
}
