/*
 * Turns the intervals of a finished stem-end scan into the beam or flag lines of one side of a
 * stem. LineCountOfSpan converts a run's thickness into a number of lines, and BeamGroup uses it
 * to gather one slant's runs into a group. ReadStemEndLines picks among the slants' groups,
 * extends the winner with stubs nearer the head, and falls back on steep runs as flags when no
 * line is found. The work is done in offsets that grow away from the head; PageRows turns them
 * into page rows for the record.
 */
#include "reading/stages/StemEndLines.h"

#include "reading/interpretation/CandidatePairTests.h"
#include "reading/interpretation/StaffGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

struct Entry { int32_t a, b, width; };   // offsets from the scan start and reach

// A run is entered once for each line its thickness stands for, so count is lines, not runs.
// length is the thickest run in rows, width the longest reach, figure the lines left once thin
// slices are set aside.
struct Group {
    Entry entries[kStemEndLines];
    int32_t count = 0, length = 0, width = 0, figure = 0;
};

void AddLines(Group& g, int32_t lines, const Entry& e)
{
    // Lines past kStemEndLines are dropped silently, which keeps a group within its fixed array.
    for (int32_t k = 0; k < lines && g.count < kStemEndLines; ++k)
        g.entries[g.count++] = e;
}

// Going up, the larger offset is the smaller row, so the two swap and start stays above end: from
// scan start 200, offsets 10 and 18 give rows 182 to 190 going up, 210 to 218 going down.
void PageRows(const TStemScanArea& area, int32_t a, int32_t b, int16_t* start, int16_t* end)
{
    *start = int16_t(area.scanDown ? area.scanStart + a : area.scanStart - b);
    *end = int16_t(area.scanDown ? area.scanStart + b : area.scanStart - a);
}

// Walks the runs outwards and begins the group afresh at a wide gap, so the result is the last
// group reached, not the one nearest the head.
Group BeamGroup(const TStemScanArea& area, int32_t s, bool small, float h)
{
    Group g;
    const int32_t n = area.runCount[s];
    if (n == 0)
        return g;
    auto add = [&](int32_t k) {
        const int32_t len = area.runEnd[s][k] - area.runStart[s][k];
        AddLines(g, std::min(LineCountOfSpan(len, small, h), kStemEndLines),
                 {area.runStart[s][k], area.runEnd[s][k], area.runWidth[s][k]});
        g.length = std::max(g.length, len);
        g.width = std::max(g.width, area.runWidth[s][k]);
    };
    add(0);
    int32_t smallest = int32_t(2 * h);
    for (int32_t k = 1; k < n; ++k) {
        const int32_t gap = area.runStart[s][k] - area.runEnd[s][k - 1];
        const int32_t len = area.runEnd[s][k] - area.runStart[s][k];
        smallest = std::min(smallest, gap);
        // smallest already includes this gap and survives a restart. With h = 10 and a first gap
        // of 8, a second gap of 11 exceeds 8 + 2.5 and restarts the group, while one of 10 joins
        // it.
        if (gap > smallest + h / 4 || (gap >= 5 * h / 4 && len >= 3 * h / 5)) {
            g.count = g.length = g.width = 0;
        } else if (!(g.count == 0 || gap < 2 * h)) {
            // Only a thin run after a gap of about 2h to 2.25h gets here: it ends the group
            // instead of replacing it.
            break;
        }
        add(k);
    }
    // In a group reaching 6h or more, entries thinner than two thirds of the thickest are not
    // counted: against 9 rows, 5 is left out and 6 counts.
    if (g.count == 0)
        g.figure = 0;
    else if (g.width >= 6 * h)
        g.figure = int32_t(std::count_if(g.entries, g.entries + g.count,
                                         [&](const Entry& e) { return e.b - e.a >= 2 * g.length / 3; }));
    else
        g.figure = g.count;
    return g;
}

}  // namespace

int32_t LineCountOfSpan(int32_t span, bool small, float halfGap)
{
    const float g = small ? 0.6f * halfGap : halfGap;
    if (span == 0)
        return 0;
    if (float(span) <= 2.5f * g)
        return 1;
    if (float(span) <= 5.0f * g)
        return 2;
    // Past two lines, each line takes two half gaps and an odd number of half gaps rounds up: with
    // g = 10, a span of 51 gives k = 5 and 3 lines, 70 gives k = 7 and 4.
    const int32_t k = int32_t(std::trunc(2.0 * span / double(2.0f * g)));
    return std::max(1, (k + k % 2) / 2);
}

// Expects area to hold this side's scan, already filtered. The beam group must be settled before
// stubs and flags are read, as its nearest run bounds both. Each call replaces the candidate's
// extent, whichever side it reads.
void ReadStemEndLines(const TStemScanArea& area, int32_t side, TStemEndRecord& record, TNoteCandidate& candidate,
                      float h)
{
    TStemEndSide& out = record.side[side];
    const bool small = candidate.isSmallHead != 0;
    const int32_t U = Interpretation().StaffUnit, U2 = Interpretation().StaffHalfUnit;

    // Stubs: the slant with the longest stub (a later equal one only with more lines).
    int32_t bestStub = -1, bestLongest = 0, bestTotal = 0;
    Entry stubEntries[kStemEndStubs];
    for (int32_t s = 0; s < kScanSlants; ++s) {
        if (area.stubCount[s] == 0)
            continue;
        int32_t total = 0, longest = 0;
        Entry entries[kStemEndStubs];
        for (int32_t k = 0; k < area.stubCount[s]; ++k) {
            const int32_t len = area.stubEnd[s][k] - area.stubStart[s][k];
            longest = std::max(longest, len);
            for (int32_t l = LineCountOfSpan(len, small, h); l > 0 && total < kStemEndStubs; --l)
                entries[total++] = {area.stubStart[s][k], area.stubEnd[s][k], 0};
        }
        if (bestStub < 0 || longest > bestLongest || (longest == bestLongest && total > bestTotal)) {
            bestStub = s, bestLongest = longest, bestTotal = total;
            std::copy(entries, entries + total, stubEntries);
        }
    }
    out.stubCount = uint8_t(bestTotal);
    for (int32_t k = 0; k < bestTotal; ++k)
        PageRows(area, stubEntries[k].a, stubEntries[k].b, &out.stubStart[k], &out.stubEnd[k]);

    // Beam groups, one per slant, and the slant chosen among them.
    Group best;
    int32_t chosen = -1, W = 0, T = 0, L = 0;
    for (int32_t s = 0; s < kScanSlants; ++s) {
        if (area.runCount[s] == 0)
            continue;
        const Group g = BeamGroup(area, s, small, h);
        // More lines win only at about the beams' thickness: a slant that crosses the beams at an
        // angle sees thinner slices of them, and where a stave line leaning another way is left
        // between two beams it reads that as a line of its own, a beam more than the page holds.
        const bool asThick = 4 * g.length >= 3 * L;
        // Until a group wider than 6h is held, reach decides and thickness breaks ties; after that
        // the number of lines decides, and an equal number needs a reach of 6h and more thickness.
        const bool wins = W <= 6 * h ? (g.width > W || (g.width == W && g.length > L))
                                     : ((g.figure > T && asThick) || (g.figure == T && g.width >= 6 * h && g.length > L));
        if (wins) {
            best = g, chosen = s, W = g.width, T = g.figure, L = g.length;
        }
    }
    Group lines;
    // The same test as for figure in BeamGroup, so lines.count equals beamCount; stubs added below
    // raise lineCount alone.
    if (chosen >= 0) {
        for (int32_t k = 0; k < best.count; ++k)
            if (best.width < 6 * h || best.entries[k].b - best.entries[k].a >= 2 * best.length / 3)
                lines.entries[lines.count++] = best.entries[k];
    }
    const int32_t beamCount = chosen >= 0 ? best.figure : 0;
    int32_t lineCount = lines.count;

    // Stubs nearer the head than the group that continue it; the first slant reaching the largest
    // count gives the entries beyond the group.
    // Where the group restarted past the slant's first interval, that interval is a beam of another
    // group crossing the stem nearer the head (a cross-staff beam meeting a voice's own): the stubs
    // beside it are that group's partial beams, not lines of this one.
    const bool restarted = chosen >= 0 && best.count > 0 && best.entries[0].a > area.runStart[chosen][0];
    if (chosen >= 0 && lines.count > 0 && !restarted) {
        const int32_t base = lines.count;
        int32_t most = base;
        for (int32_t s = 0; s < kScanSlants; ++s) {
            if (area.stubCount[s] == 0)
                continue;
            Group g = lines;
            int32_t V = area.runStart[chosen][0];
            // Stubs are taken from the farthest back towards the head. V is the start of the last
            // one taken, at first of the nearest beam, and a gap of more than 1.5h before it ends
            // the chain.
            for (int32_t k = area.stubCount[s] - 1; k >= 0; --k) {
                const int32_t a = area.stubStart[s][k], b = area.stubEnd[s][k];
                if (!((b < V || a < V - 1.5 * h) && b - a >= 3 * L / 4))
                    continue;
                if (b < V - 1.5 * h)
                    break;
                int32_t end = b, len = b - a;
                // A stub touching V loses its last U rows and needs 2U left to count: with U = 4
                // and V = 40, a stub from 30 to 40 keeps 6 rows and adds no line, one from 20
                // keeps 16. V moves on either way.
                if (std::abs(V - b) <= U2) {
                    end = V - U;
                    len = end - a < 2 * U ? 0 : end - a;
                }
                AddLines(g, std::min(LineCountOfSpan(len, small, h), kStemEndLines - g.count), {a, end, 4 * U});
                V = a;
            }
            // Each slant starts again from the group alone, so slants compete and do not add up.
            if (g.count > most) {
                most = g.count;
                std::copy(g.entries + base, g.entries + g.count, lines.entries + base);
            }
        }
        lineCount = most;
    }

    // Flags: steep runs nearer the head than any line, on the right side only.
    int32_t flagFigure = 0, bestG = 0, outerA = 0, outerB = 0, innerA = 0, innerB = 0;
    const int32_t Z = chosen >= 0 && lines.count > 0 ? area.runStart[chosen][0] : 65536;
    for (int32_t s = 0; s < kScanSteepSlants; ++s) {
        const int32_t n = area.steepCount[s];
        if (n == 0 || area.steepEnd[s][0] > Z)
            continue;
        const int16_t* st = area.steepStart[s];
        const int16_t* en = area.steepEnd[s];
        int32_t seq[kScanIntervals], m = 1, g = en[0] - st[0];
        seq[0] = 0;
        for (int32_t k = 1; k < n && en[k] <= Z; ++k) {
            const int32_t len = en[k] - st[k];
            if (st[k] > en[k - 1] + 2 * h || st[k] > st[k - 1] + 3 * h) {
                m = 1, g = len, seq[0] = k;
            } else {
                // A run too close to the one before is no further flag, but its length still
                // raises g.
                if (st[k] - st[k - 1] >= h && en[k] >= en[k - 1] + h / 2)
                    seq[m++] = k;
                g = std::max(g, len);
            }
        }
        int32_t figure = 0, nearest = 1 << 30, farthest = -1;
        for (int32_t q = 0; q < m; ++q) {
            const int32_t k = seq[q];
            if (en[k] - st[k] >= 2 * g / 3) {
                ++figure;
                nearest = std::min<int32_t>(nearest, st[k]);
                farthest = std::max<int32_t>(farthest, en[k]);
            }
        }
        // With bestG = 12, a length of 17 wins whatever its flag count, while 9 to 16 needs more
        // flags.
        const bool wins = g * 3 > bestG * 4 || (g * 4 >= bestG * 3 && figure > flagFigure);
        if (wins && figure > 0) {
            bestG = g, flagFigure = figure;
            outerA = nearest - int32_t(3 * h), outerB = farthest;
            innerA = nearest - int32_t(h), innerB = farthest;
        }
    }

    out.beamCount = uint8_t(beamCount);
    // Cleared first, or a bit from an earlier reading would outlive a result without lines.
    record.flags = uint8_t(record.flags & ~(HoldsLinesBit(side) | ConfirmedBit(side)));
    if (lineCount >= 1) {
        out.lineCount = uint8_t(lineCount);
        for (int32_t k = 0; k < lineCount; ++k) {
            PageRows(area, lines.entries[k].a, lines.entries[k].b, &out.lineStart[k], &out.lineEnd[k]);
            out.lineWidth[k] = int16_t(lines.entries[k].width);
        }
        out.slope = StemSlantTable[chosen].slope;
        record.flags |= HoldsLinesBit(side);
        // KeepRunsReachingStems sets mark where a run of this slant reaches a stem of another
        // stave's head.
        if (area.mark[chosen])
            record.flags |= ConfirmedBit(side);
        const int32_t lo = std::min({out.lineStart[0], out.lineStart[lineCount - 1], out.lineEnd[lineCount - 1]});
        const int32_t hi = std::max({out.lineEnd[0], out.lineStart[lineCount - 1], out.lineEnd[lineCount - 1]});
        candidate.stageWord1 = int16_t(lo - h);
        candidate.stageWord2 = int16_t(hi + h);
    } else if (flagFigure >= 1) {
        // lineCount may exceed one here, yet only entry 0 is filled: one extent covers all the
        // flags, and flagExtent holds the same with a smaller margin towards the head.
        out.lineCount = uint8_t(std::min(flagFigure, 255));
        PageRows(area, outerA, outerB, &out.lineStart[0], &out.lineEnd[0]);
        PageRows(area, innerA, innerB, &out.flagExtent[0], &out.flagExtent[1]);
        out.lineWidth[0] = int16_t(7 * U);
        const int32_t lo = std::min(out.lineStart[0], out.lineEnd[0]), hi = std::max(out.lineStart[0], out.lineEnd[0]);
        candidate.stageWord1 = int16_t(lo - h);
        candidate.stageWord2 = int16_t(hi + h);
    } else {
        out.lineCount = 0;
        candidate.stageWord1 = candidate.stageWord2 = 0;
    }
}
