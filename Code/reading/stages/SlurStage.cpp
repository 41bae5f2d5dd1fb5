/*
 * Finds the slurs, ties and hairpins of one group of staves and leaves them as curve and line
 * candidates. Objects the engine already holds are added first; then, stave by stave, the page
 * image is scanned for ink in coarse rows, each seed pixel is traced leftward and rightward, and
 * the pair of traces is judged and added to the tables. After each stave's scan, hooks set from
 * outside pair its lines and classify its curves. Handwritten music skips the tracing and takes
 * its candidates ready made. Note flags that an engine slur crosses are taken off along the way.
 */
#include "reading/stages/SlurStage.h"

#include "reading/interpretation/CandidatePairTests.h"
#include "reading/interpretation/CurveCandidates.h"
#include "reading/interpretation/EngineRecords.h"
#include "reading/stages/CurveTracer.h"
#include "reading/stages/PathClassification.h"
#include "reading/stages/StaveColumnClasses.h"
#include "reading/task/ReadingTask.h"
#include "reading/interpretation/StaffGeometry.h"

#include <algorithm>
#include <memory>

namespace {

// Belongs to the latest run alone: each run clears it before anything else, so a run that returns
// early leaves zeros.
SlurTraceCounts gCounts;

// An odd number is rounded up before halving, so 3 gives 2. The floor of 1 matters because the
// results serve as loop steps, and a step of 0 would never end.
int32_t HalfRounded(int32_t n) { return std::max(1, (n + (n % 2)) / 2); }

// Flags of a head: black heads 0-4 with the flag bit carry 5 less their code.
int32_t FlagCount(const TNoteCandidate& n)
{
    return n.headCode < kHeadBlack && (n.flagBeamWord & 0x100) ? kHeadBlack - n.headCode : 0;
}

void SetFlagCount(TNoteCandidate& n, int32_t flags)
{
    // The code falls as flags rise, so taking one of three flags moves the head from code 2 to
    // code 3. With no flags left the flag bit must go too.
    n.headCode = kHeadBlack - std::max(flags, 0);
    if (flags <= 0)
        n.flagBeamWord = uint16_t(n.flagBeamWord & ~0x100);
}

// The flag tests of one head; true when flags were taken.
bool TakeCrossedFlags(TNoteCandidate& n, int32_t system, int32_t D)
{
    const int32_t flags = FlagCount(n);
    if (flags <= 0)
        return false;
    // Without a flag mark the search box is one staff space to the right of the candidate. The
    // first mark with code 32 to 34 supplies its own columns instead, and its rows cut the
    // candidate's rows down to those both share.
    int32_t x0 = n.right, x1 = n.right + D, y0 = n.top, y1 = n.bottom;
    for (int32_t m = 0; m < std::clamp<int32_t>(n.markCount, 0, kMaxAttachedMarks); ++m) {
        const TAttachedMark& a = n.marks[m];
        if (a.code >= 32 && a.code <= 34) {
            x0 = a.left, x1 = a.right;
            y0 = std::max<int32_t>(y0, a.top), y1 = std::min<int32_t>(y1, a.bottom);
            break;
        }
    }
    // The near strip, half a staff space wide, is tested first because crossing it costs all the
    // flags; the wider test below takes one, and run first it would answer for both cases.
    if (EngineSlurCrossesBox(system, x0, y0, x0 + D / 2, y1)) {
        SetFlagCount(n, 0);
        return true;
    }
    if (EngineSlurCrossesBox(system, x0, y0, x1, y1)) {
        SetFlagCount(n, flags - 1);
        return true;
    }
    return false;
}

void ClassifyCurves(StaveGroup& g, int32_t firstCurve, int32_t k, double halfSpace)
{
    // The hook may be unset; the candidates then stay as they were added.
    if (auto classify = SlurAttachmentHooks().classifyCurveCandidates)
        classify(g, firstCurve, k, halfSpace);
}

void PairLines(StaveGroup& g, int32_t firstLine, int32_t firstOwnLine, int32_t h)
{
    if (auto pair = SlurAttachmentHooks().pairLineCandidates)
        pair(g, firstLine, firstOwnLine, h);
}

// The rows the stave's lines take across its width.
void StaveBand(const TStaveRecord* staves, int32_t count, int32_t j, int32_t* top, int32_t* bottom)
{
    const TStaveRecord& r = staves[j];
    *top = r.top, *bottom = r.bottom;
    // A tilted or bent stave can leave the box of its record, so the outer lines are sampled at
    // the left end, the middle and the right end, and the band grows to hold them.
    for (int32_t x : {int32_t(r.left), (r.left + r.right) / 2, r.right - 1}) {
        *top = std::min(*top, StaffLineRow(staves, count, j, 0, x));
        *bottom = std::max(*bottom, StaffLineRow(staves, count, j, r.lineCount - 1, x));
    }
    *top -= r.thickness;
    *bottom += r.thickness;
}

struct Stores {
    TTracedPathSet work, leftward, rightward;
};

// The traced paths and their samples, without the unused room of the store (readers of a set go
// no further than its last path and a path's count): a seed is traced several times, and the
// whole store is 24 KB.
void KeepTracedPaths(const TTracedPathSet& from, TTracedPathSet& to)
{
    // last is the index of the last path, so a negative value copies no path and marks the set
    // empty.
    to.last = from.last;
    for (int32_t i = 0; i <= from.last; ++i) {
        const TTracedPath& p = from.paths[i];
        TTracedPath& q = to.paths[i];
        const size_t n = size_t(std::clamp(p.count, 0, kMaxPathSamples));
        std::copy_n(p.y, n, q.y);
        std::copy_n(p.thick, n, q.thick);
        std::copy_n(p.onLine, n, q.onLine);
        q.count = p.count;
        q.offLineCount = p.offLineCount;
    }
}

} // namespace

SlurAttachmentServices& SlurAttachmentHooks()
{
    // Built on first use and shared by all callers, so hooks set through the returned reference
    // hold for later runs.
    static SlurAttachmentServices services;
    return services;
}

// At 300 dots per inch the page step is 6 halved, 3, and the half step is 3 halved and rounded up,
// 2; at 600 they are 6 and 3.
int32_t SlurPageStep(int32_t resolution) { return HalfRounded(std::max(resolution, 0) / 50); }
int32_t SlurHalfStep(int32_t resolution) { return HalfRounded(std::max(resolution, 0) / 100); }

const SlurTraceCounts& LastSlurTraceCounts() { return gCounts; }

void RemoveFlagsCrossedByEngineSlurs(StaveGroup& g, int32_t k)
{
    // k counts staves within the system, while the note and stave tables need both forms: the
    // notes are matched by k, the staff space is looked up by the table index.
    const int32_t stave = FindStaffInSystem(g.staves, *g.staveCount, g.first, k);
    if (stave < 0 || stave >= *g.staveCount)
        return;
    const int32_t system = g.staves[g.first].system;
    const int32_t D = GetStaffSpaceHeightRounded(g.staves, *g.staveCount, stave);
    for (int32_t i = 0; i < *g.noteCount; ++i) {
        TNoteCandidate& n = g.notes[i];
        if (!Counts(n) || n.staffNumber != k || n.headCode > kHeadBlack)
            continue;
        for (int32_t m = 0; m < std::clamp<int32_t>(n.markCount, 0, kMaxAttachedMarks); ++m) {
            const TAttachedMark& a = n.marks[m];
            // The mark's box is widened by a quarter of a staff space on each side. The loop ends
            // after one removal, because the list it walks has just changed.
            if (a.code == 149 && EngineSlurCrossesBox(system, a.left - D / 4, a.top, a.right + D / 4, a.bottom)) {
                RemoveAttachedMark(g.notes, i, m);
                break;
            }
        }
        // Other heads on the stem are looked at only once this one has lost flags, and each is
        // tested against its own box rather than given the same count.
        if (!TakeCrossedFlags(n, system, D))
            continue;
        for (int32_t j = 0; j < *g.noteCount; ++j)
            if (j != i && Counts(g.notes[j]) && g.notes[j].staffNumber == k && g.notes[j].headCode <= kHeadBlack &&
                HeadsOnOneStem(g.notes, g.staves, *g.staveCount, g.first, i, j))
                TakeCrossedFlags(g.notes[j], system, D);
    }
}

bool FindSlursTiesHairpins(StaveGroup& g, const SlurStageSettings& settings)
{
    gCounts = {};
    if (!settings.readSlurs || !g.staves || !g.staveCount || !g.curveCount || !g.lineCount || !g.noteCount ||
        g.first < 0 || g.first >= *g.staveCount)
        return true;
    *g.curveCount = 0;
    // The traced paths are checked against the engine's objects, which stay as they are meanwhile.
    EngineObjectIndexScope engineObjects;
    // The stage's own steps; the shared staff unit stays as the stave scale set it.
    const int32_t W = SlurPageStep(settings.resolution), h = SlurHalfStep(settings.resolution);
    const int32_t v = g.staves[g.first].system;
    const int32_t staveCount = *g.staveCount;
    int32_t groupEnd = g.first;
    // The staves of a system must stand together in the table from g.first on; the group ends at
    // the first one of another system.
    while (groupEnd < staveCount && g.staves[groupEnd].system == v)
        ++groupEnd;
    // All candidates are added before the loop, so the hooks run for each stave over the whole
    // tables, from index 0, with lines paired before curves are classified.
    if (Interpretation().HandwrittenMusicActive) {
        AddHandwrittenCurves(g.staves, staveCount, g.first, v, g.curves, g.curveCount);
        AddHandwrittenLines(g.staves, staveCount, g.first, v, g.lines, g.lineCount);
        for (int32_t j = g.first; j < groupEnd; ++j) {
            PairLines(g, 0, 0, h);
            ClassifyCurves(g, 0, j - g.first, GetStaffSpaceHeight(g.staves, staveCount, j) / 2);
        }
        return true;
    }
    AddEngineSlurs(v, g.curves, g.curveCount);
    for (int32_t j = g.first; j < groupEnd; ++j) {
        RemoveFlagsCrossedByEngineSlurs(g, j - g.first);
        ClassifyCurves(g, 0, j - g.first, GetStaffSpaceHeight(g.staves, staveCount, j) / 2);
    }
    // The number of curves held before any tracing; each seed's tables receive it as engineCurves,
    // next to the index where the stave's own curves begin.
    const int32_t E = *g.curveCount;
    const BitImage& image = g.workImage;
    // Without an image the engine's slurs, already added and classified, remain the result.
    if (!image.bits || image.width <= 0 || image.height <= 0)
        return true;
    // Working storage of this run only.
    auto stores = std::make_unique<Stores>();
    ColumnTracer tracer;
    for (int32_t j = g.first; j < groupEnd; ++j) {
        // The line table gets two marks: lines from firstLine on belong to this stave, and those
        // from firstOwnLine on were added after the engine's hairpins. The pairing step receives
        // both.
        const int32_t firstLine = *g.lineCount, firstCurve = *g.curveCount;
        AddEngineHairpins(v, j - g.first, g.lines, g.lineCount);
        const int32_t firstOwnLine = *g.lineCount;
        const TStaveRecord& r = g.staves[j];
        const int32_t D = GetStaffSpaceHeightRounded(g.staves, staveCount, j);
        int32_t bandTop = 0, bandBottom = 0;
        StaveBand(g.staves, staveCount, j, &bandTop, &bandBottom);
        const int32_t H = r.bottom - r.top;
        // Seeds are sought up to three stave heights above and below, but at least W rows inside
        // the page. A stave from row 400 to 480 gives rows 160 to 720, before its neighbours
        // narrow them.
        int32_t firstRow = std::max({r.top - 3 * H, W}), endRow = std::min(r.bottom + 3 * H, image.height - W);
        // The neighbours come from the whole table, not only this system, so the search also stops
        // short of the last stave of the system above.
        if (j > 0) {
            int32_t t = 0, b = 0;
            StaveBand(g.staves, staveCount, j - 1, &t, &b);
            firstRow = std::max(firstRow, b + W);
        }
        if (j + 1 < staveCount) {
            int32_t t = 0, b = 0;
            StaveBand(g.staves, staveCount, j + 1, &t, &b);
            endRow = std::min(endRow, t - W);
        }
        TraceArea area;
        area.strip = image.bits;
        area.stride = image.rowBytes();
        area.width = image.width;
        area.firstRow = firstRow;
        area.endRow = endRow;
        area.bandTop = std::max(bandTop - W, W);
        area.bandBottom = std::min(bandBottom + W, image.height - W);
        area.staves = g.staves;
        area.staveCount = staveCount;
        area.stave = j;
        // An empty row range is passed over silently, while a failed start of the tracer is
        // reported. Either way the stave counts as skipped and the next one is still read.
        if (firstRow >= endRow || !tracer.Begin(area)) {
            if (firstRow < endRow && ReadingReports().showMessage)
                ReadingReports().showMessage("ER_memfsth");
            ++gCounts.skippedStaves;
            continue;
        }
        SeedTables t;
        t.staves = g.staves;
        t.staveCount = staveCount;
        t.stave = j;
        t.firstStave = g.first;
        t.D = D;
        t.bandTop = area.bandTop;
        t.bandBottom = area.bandBottom;
        t.curves = g.curves;
        t.curveCount = g.curveCount;
        t.firstCurve = firstCurve;
        t.engineCurves = E;
        t.lines = g.lines;
        t.lineCount = g.lineCount;
        t.firstLine = firstLine;
        t.notes = g.notes;
        t.noteCount = *g.noteCount;
        t.symbols = g.symbols;
        t.symbolCount = g.symbolCount;
        t.texts = g.texts;
        t.textCount = g.textCount ? *g.textCount : 0;
        t.longTexts = g.longTexts;
        t.longTextCount = g.longTextCount ? *g.longTextCount : 0;
        t.W = W;
        StaveLineRows lineRows(g.staves, staveCount, j);
        t.lineRows = &lineRows;
        const int32_t xLeft = std::max<int32_t>(r.left, 1), xRight = std::min<int32_t>(r.right, image.width - 1);
        bool full = false;
        for (int32_t Y = firstRow; Y < endRow && !full;) {
            const uint8_t* row = image.bits + int64_t(Y) * image.rowBytes();
            int32_t nextRow = Y + h;
            for (int32_t x = xLeft; x < xRight;) {
                // Eight blank pixels are passed in one step, which is possible only where x stands
                // at the start of a byte.
                if ((x & 7) == 0 && row[x / 8] == 0) {
                    x += 8;
                    continue;
                }
                if (!((row[x / 8] >> (x & 7)) & 1)) {
                    x += W;
                    continue;
                }
                int32_t probe = x;
                bool seen = false;
                // Ink the tracer reports as visited is walked in steps of W and left behind by 3W
                // more, so it starts no new seed. With W = 3 and visited columns 100 to 111, probe
                // stops at 112 and the scan resumes at 121.
                while (probe < xRight && tracer.TestVisitedBit(probe, Y)) {
                    seen = true;
                    probe += W;
                }
                if (seen) {
                    x = probe + 3 * W;
                    continue;
                }
                const int64_t before = tracer.Probes();
                // The sign of the step gives the direction. Both traces use the same work set, so
                // the leftward one is copied out before the rightward one is made.
                tracer.TraceFromSeed(stores->work, x, Y, -h);
                KeepTracedPaths(stores->work, stores->leftward);
                tracer.TraceFromSeed(stores->work, x, Y, h);
                KeepTracedPaths(stores->work, stores->rightward);
                // The tables hold the note count as a plain number, unlike the curve, line and
                // symbol counts, which they reach by pointer, so it is read afresh for each seed.
                t.noteCount = *g.noteCount;
                // With h = 1 half the step would be 0, so no second trace is made. The second
                // verdict is not looked at, which limits a seed to one retry.
                if (EvaluateSeedTraces(stores->leftward, stores->rightward, x, h, t) && h / 2 >= 1) {
                    // A stroke too short for the page's spacing, as a half tie at a system break
                    // is: traced again with half the step, rounded down
                    // (a third of it at 600 dpi).
                    tracer.TraceFromSeed(stores->work, x, Y, -(h / 2), true);
                    KeepTracedPaths(stores->work, stores->leftward);
                    tracer.TraceFromSeed(stores->work, x, Y, h / 2, true);
                    KeepTracedPaths(stores->work, stores->rightward);
                    EvaluateSeedTraces(stores->leftward, stores->rightward, x, h / 2, t);
                }
                ++gCounts.seeds;
                // While either table has room a seed may still add to it, so the scan ends only
                // when both are full.
                if (*g.curveCount >= kMaxCurveCandidates && *g.lineCount >= kMaxLineCandidates) {
                    full = true;
                    break;
                }
                gCounts.probes += tracer.Probes() - before;
                if (tracer.Probes() - before > settings.slowSeedProbes) {
                    ++gCounts.slowSeeds;
                    // A costly seed gives up the rest of its row and the rows just below: with h =
                    // 3 the next row is Y + 24 instead of Y + 3. The probes of a retry count
                    // towards the limit.
                    nextRow = Y + 7 * h + h;
                    break;
                }
                x += 4 * W;
            }
            Y = nextRow;
        }
        RemoveFlagsCrossedByEngineSlurs(g, j - g.first);
        PairLines(g, firstLine, firstOwnLine, h);
        // The division is made in floating point, so a rounded staff space of 15 gives 7.5 rather
        // than 7.
        ClassifyCurves(g, firstCurve, j - g.first, D / 2.0);
        PostReadProgress(-1);
    }
    return true;
}

bool InstallSlurStage()
{
    return InstallStaveGroupStep("FindSlursTiesHairpins", [](StaveGroup& g) {
        // The settings are built anew for each group, so the resolution is that of the page being
        // read and not the one known at installation.
        SlurStageSettings settings;
        settings.readSlurs = g.readSlurs;
        settings.resolution = GetPageResolution();
        return FindSlursTiesHairpins(g, settings);
    });
}
