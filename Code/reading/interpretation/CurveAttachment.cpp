/*
 * Decides which heads of one staff a curve begins and ends at, and records that as marks on the
 * note candidates. For each curve, ClassifyCurveCandidates first checks that it lies within reach
 * of staff k, then lets TryEnd pick the nearest head for either end, and last writes a start and
 * an end mark on two heads or a one-note mark on a single one. A mark's work value is the curve's
 * index, which pairs the two ends and lets a repeated call see what is already marked.
 * InstallCurveAttachment hands all this to the slur stage as a hook.
 */
#include "reading/interpretation/CurveAttachment.h"

#include "reading/stages/CurveTracer.h"
#include "reading/stages/SlurStage.h"
#include "reading/interpretation/StaffGeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Live note candidates of entry kinds up to 5, open heads and whole notes as well as filled heads:
// a tie between two half notes is as much a tie as one between quarters.
bool IsHead(const TNoteCandidate& n) { return Counts(n) && n.entryKind <= 5; }

// The head's rows stretched along its stem; space is the staff space of its stave.
void HeadExtent(const TNoteCandidate& n, double space, int32_t* top, int32_t* bottom)
{
    // The head counts as one staff space high from its top, whatever its own bottom says. The stem
    // length is in staff spaces, kept in slot 2 for stem down plus 1 for stem on the right. With
    // top 100, space 20 and an up stem of 3, the rows run from 40 to 120.
    double t = n.top, b = n.top + space;
    if (n.headCode <= 6) {
        const double length = n.stemLength[(n.stemDown ? 2 : 0) + (n.stemOnRight ? 1 : 0)];
        if (n.stemDown)
            b += space * length;
        else
            t -= space * length;
    }
    *top = int32_t(t);
    *bottom = int32_t(b);
}

// The best head so far for one end of a curve; the huge starting values let the first head offered
// win.
struct EndChoice {
    int32_t note = -1;
    int32_t dy = INT32_MAX, distance = INT32_MAX;
};

// Measures the note against one end of the curve; keeps it when it is nearer.
void TryEnd(const TNoteCandidate& n, int32_t index, int32_t top, int32_t bottom, int32_t x, int32_t y, EndChoice& e)
{
    // Both distances are negative or zero when the point lies within the head's columns or rows.
    // For a head at columns 100 to 120, x 90 gives 10 and x 105 gives -5.
    const int32_t dx = (n.left + n.right) / 2 > x ? n.left - x : x - n.right;
    const int32_t dy = y < top ? top - y : y - bottom;
    const double mx = std::max(dx, 0), my = std::max(dy, 0);
    const int32_t distance = int32_t(std::sqrt(mx * mx + my * my));
    // For a head in the end's own column the first test can only settle a tie in distance. Two
    // heads that both enclose the point have distance 0, and there a dy of -8 beats one of -3.
    if ((dx <= 0 && dy < e.dy) || distance < e.distance) {
        e.note = index;
        e.dy = dy;
        e.distance = distance;
    }
}

bool HasMark(const TNoteCandidate& n, int16_t a, int16_t b, int32_t value)
{
    for (int16_t i = 0; i < n.markCount && i < kMaxAttachedMarks; ++i)
        if ((n.marks[i].code == a || n.marks[i].code == b) && n.marks[i].work == value)
            return true;
    return false;
}

void Mark(TNoteCandidate& n, int16_t code, int32_t value)
{
    // The mark's box stays zero; the curve itself is found again through work.
    TAttachedMark m{};
    m.code = code;
    m.work = value;
    m.staffNumber = n.staffNumber;
    AddAttachedMark(n.marks, &n.markCount, m);
}

bool Strictly(int32_t v, int32_t lo, int32_t hi) { return v > lo && v < hi; }

}  // namespace

void ClassifyCurveCandidates(TNoteCandidate* notes, int32_t noteCount, const TCurveCandidate* curves,
                             int32_t firstCurve, int32_t curveCount, int32_t k, double c,
                             const TStaveRecord* staves, int32_t staveCount, int32_t firstStave)
{
    const InterpretationScale& mode = Interpretation();
    const double D = 2 * c;
    const int32_t s = FindStaffInSystem(staves, staveCount, firstStave, k);
    if (s < 0 || s >= staveCount)
        return;
    const bool hasNext = s + 1 < staveCount && staves[s + 1].system == staves[s].system;
    const bool hasPrevious = s > 0 && staves[s - 1].system == staves[s].system;
    const double nextSpace = hasNext ? GetStaffSpaceHeight(staves, staveCount, s + 1) : D;
    const double previousSpace = hasPrevious ? GetStaffSpaceHeight(staves, staveCount, s - 1) : D;
    // How far beyond the curve's ends a head may stand and still be taken.
    const double margin = mode.HandwrittenMusicActive ? 4 * D : 2 * D;
    for (int32_t ci = firstCurve; ci < curveCount; ++ci) {
        const TCurveCandidate& cv = curves[ci];
        if (IsDroppedCurve(cv))
            continue;
        const int32_t x1 = cv.x1, y1 = cv.y1, x2 = cv.x2, y2 = cv.y2;
        const int32_t apexY = CurveApexOf(cv).y;
        const bool hanging = !(cv.apexHeight & kApexAboveChord);
        // The neighbouring staves' heads bound how far the curve may reach.
        int32_t lower = hasNext ? staves[s + 1].top : GetReadImageHeight() - 1;
        int32_t upper = hasPrevious ? staves[s - 1].bottom : INT32_MIN;
        for (int32_t i = 0; i < noteCount; ++i) {
            const TNoteCandidate& n = notes[i];
            if (!IsHead(n) || n.right < x1 - 2 * D || n.left > x2 + 2 * D)
                continue;
            // Stems of the next staff reach towards this one and narrow the room: with that
            // staff's top at 300 and a stem up to 270, a hanging curve that goes down to 280 is
            // not placed here.
            if (hanging && hasNext && n.staffNumber == k + 1) {
                int32_t top = 0, bottom = 0;
                HeadExtent(n, nextSpace, &top, &bottom);
                lower = std::min(lower, top);
            } else if (!hanging && hasPrevious && n.staffNumber == k - 1) {
                int32_t top = 0, bottom = 0;
                HeadExtent(n, previousSpace, &top, &bottom);
                upper = std::max(upper, bottom);
            }
        }
        bool placed = true;
        if (mode.HandwritingBarActive) {
            placed = hanging ? !(hasNext && apexY > staves[s + 1].top) : !(hasPrevious && apexY < staves[s - 1].bottom);
        } else if (hanging) {
            placed = std::min({y1, y2, apexY}) >= staves[s].top &&
                     (!hasNext || std::max({y1, y2, apexY}) < lower);
        } else {
            placed = std::max({y1, y2, apexY}) <= staves[s].bottom &&
                     (!hasPrevious || std::min({y1, y2, apexY}) > upper);
        }
        if (!placed)
            continue;
        EndChoice left, right;
        const int passes = mode.HandwrittenMusicActive ? 2 : 1;
        // The second pass drops the test of the side the head lies on but keeps the choices of the
        // first, so a head on the other side must still win in TryEnd to replace one.
        for (int pass = 0; pass < passes; ++pass) {
            for (int32_t i = 0; i < noteCount; ++i) {
                const TNoteCandidate& n = notes[i];
                if (!IsHead(n) || n.staffNumber != k)
                    continue;
                int32_t top = 0, bottom = 0;
                HeadExtent(n, D, &top, &bottom);
                const bool side = pass == 1 || (hanging ? top <= y1 : bottom >= y1);
                if (n.right >= x1 - margin && side)
                    TryEnd(n, i, top, bottom, x1, y1, left);
                const bool rightSide = pass == 1 || (hanging ? top <= y2 : bottom >= y2);
                if (n.left <= x2 + margin && rightSide)
                    TryEnd(n, i, top, bottom, x2, y2, right);
            }
        }
        // Without a left head the curve gets no mark at all; without a right one the left head
        // stands for both ends and the one-note rules below decide.
        if (left.note < 0)
            continue;
        int32_t h = left.note, g = right.note < 0 ? left.note : right.note;
        const TNoteCandidate& hn = notes[h];
        const TNoteCandidate& gn = notes[g];
        // Heads that overlap this far are one column, not two ends: 100 to 120 and 102 to 122 have
        // the centre 112 inside the first.
        if (Strictly((gn.left + gn.right) / 2, hn.left, hn.right) || Strictly((hn.left + hn.right) / 2, gn.left, gn.right))
            g = h;
        if (g != h) {
            if (notes[g].left <= notes[h].right)
                continue;
            if (HasMark(notes[h], kCurveStartMark, kCurveOneNoteMark, ci) &&
                HasMark(notes[g], kCurveEndMark, kCurveOneNoteMark, ci))
                continue;
            // Room is checked on both heads before either is written, so a start mark is not left
            // without its end.
            if (notes[h].markCount >= kMaxAttachedMarks || notes[g].markCount >= kMaxAttachedMarks)
                continue;
            Mark(notes[h], kCurveStartMark, ci);
            Mark(notes[g], kCurveEndMark, ci);
            continue;
        }
        const TNoteCandidate& one = notes[h];
        bool followed = false;
        // A head with the same stem direction that starts more than half a head width further
        // right rules the one-note mark out. For a head at 100 to 120 that is one starting beyond
        // 130.
        for (int32_t i = 0; i < noteCount && !followed; ++i) {
            const TNoteCandidate& o = notes[i];
            followed = i != h && IsHead(o) && o.staffNumber == k && o.stemDown == one.stemDown &&
                       o.left > one.right + (one.right - one.left) / 2;
        }
        if (followed || x2 <= one.right || one.markCount >= kMaxAttachedMarks ||
            HasMark(one, kCurveStartMark, kCurveOneNoteMark, ci))
            continue;
        Mark(notes[h], kCurveOneNoteMark, ci);
    }
}

void InstallCurveAttachment()
{
    SlurAttachmentHooks().classifyCurveCandidates = [](StaveGroup& g, int32_t firstCurve, int32_t k, double c) {
        ClassifyCurveCandidates(g.notes, *g.noteCount, g.curves, firstCurve, *g.curveCount, k, c, g.staves,
                                *g.staveCount, g.first);
    };
}
