/*
 * Works in place on one shared array of lines: broken pieces are first joined into whole lines,
 * then each unconsumed line looks for a partner that meets it at one end and stands apart at the
 * other. The wedge is written into the first line's own record, tested there against page size and
 * neighbouring wedges, and hung as a mark on a nearby note head. The consumed flag carries the
 * state between steps, so a line merged away or already paired is passed over. With handwritten
 * music active, merging, the beam check and the wedge tests are skipped and one meeting end is
 * enough.
 */
#include "reading/interpretation/LinePairing.h"

#include "reading/interpretation/CandidatePairTests.h"
#include "reading/interpretation/CurveAttachment.h"
#include "reading/stages/SlurStage.h"
#include "reading/interpretation/StaffGeometry.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

bool Consumed(const TLineCandidate& l) { return l.flags & kLineConsumed; }
int32_t Slope(const TLineCandidate& l) { return l.y2 < l.y1 ? -1 : l.y2 > l.y1 ? 1 : 0; }  // -1 rises to the right

// Whether j may be merged into i: j rising to the right needs i not falling, j falling needs i not rising.
bool SlopeSameWay(const TLineCandidate& i, const TLineCandidate& j)
{
    const int32_t sj = Slope(j), si = Slope(i);
    return sj == 0 || si == 0 || si == sj;
}

// Merges j into i when the two overlap or one continues the other; true when merged.
bool MergeInto(TLineCandidate& i, const TLineCandidate& j, int32_t a)
{
    if (i.x2 > j.x1 && i.x1 <= j.x2 && i.y2 > j.y1 && i.y1 <= j.y2) {
        // The outermost heights in the direction of the slope; a level line takes its partner's.
        const int32_t slope = Slope(i) != 0 ? Slope(i) : Slope(j);
        i.x1 = std::min(i.x1, j.x1);
        i.x2 = std::max(i.x2, j.x2);
        if (slope > 0)
            i.y1 = std::min(i.y1, j.y1), i.y2 = std::max(i.y2, j.y2);
        else if (slope < 0)
            i.y1 = std::max(i.y1, j.y1), i.y2 = std::min(i.y2, j.y2);
        return true;
    }
    // Only the far end moves, so the gap is bridged by i itself. With a = 3, a piece starting 11
    // columns after i ends is joined, one 12 columns away is not.
    if (j.x1 >= i.x2 && j.x1 - i.x2 < 4 * a && std::abs(j.y1 - i.y2) < 4 * a) {
        i.x2 = j.x2, i.y2 = j.y2;
        return true;
    }
    // The mirror case, j lying to the left of i; here a gap of exactly 4 * a still joins.
    if (j.x2 < i.x1 && i.x1 - j.x2 <= 4 * a && std::abs(j.y2 - i.y1) < 4 * a) {
        i.x1 = j.x1, i.y1 = j.y1;
        return true;
    }
    return false;
}

void MergeBrokenLines(TLineCandidate* lines, int32_t firstLine, int32_t lineCount, int32_t a)
{
    for (int32_t i = firstLine; i < lineCount; ++i) {
        if (Consumed(lines[i]))
            continue;
        // Scans from firstLine, not from i + 1: i grows as it absorbs pieces, and a later line can
        // still take in an earlier one that survived its own turn.
        for (int32_t j = firstLine; j < lineCount; ++j)
            if (j != i && !Consumed(lines[j]) && SlopeSameWay(lines[i], lines[j]) && MergeInto(lines[i], lines[j], a))
                lines[j].flags |= kLineConsumed;
    }
}

int32_t Middle(const TStaveRecord& r) { return (r.top + r.bottom) / 2; }

// The stave whose middle is nearest y, skipping one; the later of equally near ones.
int32_t NearestStave(const TStaveRecord* staves, int32_t staveCount, int32_t y, int32_t skip)
{
    int32_t best = -1, bestDistance = 0;
    for (int32_t s = 0; s < staveCount; ++s) {
        const int32_t d = std::abs(y - Middle(staves[s]));
        // Gives -1 when no stave but the skipped one exists, which the caller must check before
        // indexing.
        if (s != skip && (best < 0 || d <= bestDistance))
            best = s, bestDistance = d;
    }
    return best;
}

// The head that anchors the hairpin f, -1 when none; its stave goes to *stave.
int32_t AnchorHead(const TLineCandidate& f, const TNoteCandidate* notes, int32_t noteCount, const TStaveRecord* staves,
                   int32_t staveCount, int32_t firstStave, int32_t* stave)
{
    const int32_t system = staves[firstStave].system;
    const auto inGroup = [&](int32_t s) { return s >= firstStave && s < staveCount && staves[s].system == system; };
    const int32_t mid = (f.y1 + f.y2) / 2;
    const int32_t I = NearestStave(staves, staveCount, mid, -1);
    if (!inGroup(I))
        return -1;
    const int32_t dI = std::abs(mid - Middle(staves[I]));
    int32_t J = NearestStave(staves, staveCount, mid, I);
    // A second stave is admitted only when the hairpin lies almost halfway between the two. With
    // middles at 100 and 180, a height of 136 gives distances 36 and 44, and 8 * 8 < 80 passes; at
    // 135 the difference is 10 and 80 < 80 fails.
    if (J >= 0) {
        const int32_t dJ = std::abs(mid - Middle(staves[J]));
        const bool between = std::abs(mid - (staves[I].top + staves[J].bottom) / 2) <= dI;
        const bool alike = std::abs(dI - dJ) * 8 < std::abs(Middle(staves[I]) - Middle(staves[J]));
        if (!inGroup(J) || !between || !alike)
            J = -1;
    }
    int32_t best = -1, bestDistance = 0;
    for (int32_t n = 0; n < noteCount; ++n) {
        const TNoteCandidate& c = notes[n];
        // A note's staffNumber counts from firstStave, so it is shifted before being compared with
        // stave indices.
        const int32_t s = firstStave + c.staffNumber;
        if (!Counts(c) || c.entryKind > 5 || (s != I && s != J) || c.markCount > 9 ||
            f.x2 - f.x1 < 2 * (c.right - c.left))
            continue;
        // Nearness is measured from the head's left edge to the hairpin's left end, whichever way
        // the wedge opens; the first of equally near heads is kept.
        const int32_t d = std::abs(c.left - f.x1);
        if (best < 0 || d < bestDistance)
            best = n, bestDistance = d, *stave = s;
    }
    return best;
}

// The opening tests of a wedge traced on the page.
bool OpeningHolds(const TLineCandidate* lines, int32_t firstLine, int32_t lineCount, int32_t f)
{
    const TLineCandidate& w = lines[f];
    // The opening is half the gap between the lines, so at a resolution of 300 it must exceed 6.
    // The wedge must also be at least one and a half times as wide as its height difference.
    if (w.opening <= GetPageResolution() / 50 || w.x2 - w.x1 < std::abs(w.y2 - w.y1) * 3 / 2)
        return false;
    const int32_t top = std::min(w.y1, w.y2) - w.opening, bottom = std::max(w.y1, w.y2) + w.opening;
    for (int32_t g = firstLine; g < lineCount; ++g) {
        const TLineCandidate& o = lines[g];
        // A line with no opening is not a wedge and cannot conflict. Consumed lines are
        // deliberately not skipped, since finished wedges carry that flag.
        if (g == f || o.opening == 0 || !(o.x1 < w.x2 && w.x1 < o.x2))
            continue;
        if (std::min(o.y1, o.y2) - o.opening <= bottom && top <= std::max(o.y1, o.y2) + o.opening)
            return false;
    }
    return true;
}

// Halved and capped to fit a byte: a gap of 30 gives 15, and gaps of 510 or more all give 255.
uint8_t Opening(int32_t v) { return uint8_t(std::min(v / 2, 255)); }

}  // namespace

void PairLineCandidates(TLineCandidate* lines, int32_t firstLine, int32_t firstOwnLine, int32_t lineCount, int32_t a,
                        TNoteCandidate* notes, int32_t noteCount, const TStaveRecord* staves, int32_t staveCount,
                        int32_t firstStave)
{
    if (!lines || !staves || firstLine < 0 || lineCount <= firstLine || firstStave < 0 || firstStave >= staveCount)
        return;
    const bool handwritten = Interpretation().HandwrittenMusicActive;
    if (!handwritten)
        MergeBrokenLines(lines, firstLine, lineCount, a);
    // Own lines that run through a beamed stem's end are pieces of beams, not of hairpins.
    std::vector<char> crossesStem(size_t(lineCount), 0);
    // Runs after merging so that the joined extents are tested. Lines before firstOwnLine keep 0
    // and are never excluded here.
    for (int32_t l = std::max(firstLine, firstOwnLine); l < lineCount && !handwritten; ++l) {
        const TLineCandidate& c = lines[l];
        crossesStem[size_t(l)] = StemEndInBox(notes, noteCount, std::min(c.x1, c.x2), std::min(c.y1, c.y2),
                                              std::max(c.x1, c.x2), std::max(c.y1, c.y2), 2, true);
    }
    for (int32_t f = firstLine; f < lineCount; ++f) {
        if (Consumed(lines[f]) || crossesStem[size_t(f)])
            continue;
        const int32_t Q = lines[f].x1, S = lines[f].y1, R = lines[f].x2, U = lines[f].y2;
        // How far apart in x two ends may lie and still count as level: a fifth of the line's
        // length, but at least 2 * a. With a = 3, a length of 100 allows 20 and a length of 20
        // allows 6.
        const int32_t t = std::max((R - Q) / 5, 2 * a);
        for (int32_t i = firstLine; i < lineCount; ++i) {
            if (i == f || Consumed(lines[i]) || crossesStem[size_t(i)])
                continue;
            const int32_t X = lines[i].x1, Y = lines[i].y1, u = lines[i].x2, v = lines[i].y2;
            const int32_t left = std::abs(Y - S), right = std::abs(v - U);
            const bool farEndsMeet = std::abs(u - R) <= t, nearEndsMeet = std::abs(X - Q) <= t;
            // With a = 3 and left ends 4 apart, the right ends must be 16 to 120 apart. The
            // closing case mirrors this, and the 4 * a margin keeps both from holding at once; for
            // handwritten music both can hold, and closing then wins.
            const bool opens = nearEndsMeet && left <= 6 * a &&
                               (handwritten || (farEndsMeet && 4 * a + left <= right && right <= 40 * a));
            const bool closes = farEndsMeet && right <= 6 * a &&
                                (handwritten || (nearEndsMeet && right + 4 * a <= left && left <= 40 * a));
            if (!opens && !closes)
                continue;
            const TLineCandidate before = lines[f];
            if (closes) {
                // The open end moves to the middle of the two lines, with the opening reaching
                // equally to both sides: heights 100 and 130 give y1 = 115 and opening 15. The
                // meeting end keeps this line's own height.
                lines[f].opening = Opening(left);
                lines[f].y1 = int16_t((S + Y) / 2);
            } else {
                lines[f].opening = Opening(right);
                lines[f].y2 = int16_t((U + v) / 2);
            }
            if (!handwritten && !OpeningHolds(lines, firstLine, lineCount, f)) {
                lines[f] = before;
                continue;
            }
            int32_t stave = -1;
            const int32_t head = AnchorHead(lines[f], notes, noteCount, staves, staveCount, firstStave, &stave);
            if (head < 0)
                continue;
            lines[f].referenceY = Middle(staves[stave]);
            lines[f].flags |= kLineConsumed;
            // Both lines leave the pairing, but the wedge lives on in lines[f]; the mark refers to
            // it by that index, so the array must not be reordered while the mark is in use.
            lines[i].flags |= kLineConsumed;
            TAttachedMark m{};
            m.code = closes ? kHairpinClosesMark : kHairpinOpensMark;
            m.work = f;
            m.staffNumber = notes[head].staffNumber;
            AddAttachedMark(notes[head].marks, &notes[head].markCount, m);
            break;
        }
    }
}

void InstallLinePairing()
{
    // The counts are read through their pointers at each call, so the pairing sees the numbers
    // current at that moment rather than those at installation.
    SlurAttachmentHooks().pairLineCandidates = [](StaveGroup& g, int32_t firstLine, int32_t firstOwnLine, int32_t h) {
        PairLineCandidates(g.lines, firstLine, firstOwnLine, *g.lineCount, h, g.notes, *g.noteCount, g.staves,
                           *g.staveCount, g.first);
    };
}
