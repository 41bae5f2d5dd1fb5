/*
 * Thins a list of recognised note heads in place, so that of several readings of one printed head
 * the less likely ones go. The list runs through a fixed series of passes, each seeing only what
 * the earlier ones left. Some passes judge a head by itself against its staff and neighbours, the
 * others compare ordered pairs and name the loser. Heads with a confidence of 100 or more are not
 * removed here, though in the first two passes they can decide the fate of others. The step tests
 * at the top turn a line count into the range of steps that belongs to a staff.
 */
#include "reading/interpretation/CandidateChecks.h"

#include "reading/interpretation/StaffGeometry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Closes the gap by shifting the later entries down one place, so the order is kept, but indexes
// and references to later entries go stale. The entries are moved as raw bytes, so the struct must
// stay free of members that cannot be moved that way.
void RemoveNoteCandidate(TNoteCandidate* candidates, int32_t* count, int32_t index)
{
    if (index < 0 || index >= *count)
        return;
    std::memmove(static_cast<void*>(candidates + index), candidates + index + 1,
                 sizeof(TNoteCandidate) * size_t(*count - index - 1));
    --*count;
}

// The limits count downwards while steps count upwards, so callers mirror them with lines - limit
// + 25: hi gives the lowest step and lo the highest. Five lines give 5 - 19 + 25 = 11 to 5 - 9 +
// 25 = 21, one line gives 10 to 22.
void StaffStepLimits(int32_t lines, int32_t* lo, int32_t* hi)
{
    if (lines >= 1 && lines <= 3)
        *lo = 2 * lines + 2, *hi = 2 * lines + 14;
    else
        *lo = 9, *hi = 19;
}

// Both ends are included; with the two tests below, exactly one of the three holds for a given
// step and line count.
bool IsStepWithinStaff(int32_t step, int32_t lines)
{
    int32_t lo, hi;
    StaffStepLimits(lines, &lo, &hi);
    return lines - hi + 25 <= step && step <= lines - lo + 25;
}

bool IsStepBelowStaff(int32_t step, int32_t lines)
{
    int32_t lo, hi;
    StaffStepLimits(lines, &lo, &hi);
    return step < lines - hi + 25;
}

bool IsStepAboveStaff(int32_t step, int32_t lines)
{
    int32_t lo, hi;
    StaffStepLimits(lines, &lo, &hi);
    return step > lines - lo + 25;
}

namespace {

enum class Drop { None, Other, This };

bool Live(const TNoteCandidate& c) { return c.doubt <= kLastCountingDoubt; }
// The gate for removal: a candidate that no longer counts or has a confidence above 99 fails it.
bool Unsure(const TNoteCandidate& c) { return Live(c) && c.confidence <= 99; }
int32_t Width(const TNoteCandidate& c) { return c.right - c.left; }
// The fixed range for five lines, used by the later passes whatever line count the staff really
// has.
bool InFiveLineRange(int32_t step) { return step >= 11 && step <= 21; }
// Index into the four stem entries of a head: 0 up left, 1 up right, 2 down left, 3 down right.
int32_t Slot(const TNoteCandidate& c) { return (c.stemDown ? 2 : 0) + (c.stemOnRight ? 1 : 0); }

// The allowance widens the test only vertically; horizontally the boxes must at least touch.
bool BoxesOverlap(const TNoteCandidate& a, const TNoteCandidate& b, int32_t allowance)
{
    return a.bottom + allowance >= b.top && b.bottom >= a.top - allowance && a.right >= b.left && b.right >= a.left;
}

// Looks at horizontal extent only, so callers compare the staff steps themselves. Either head may
// be the inner one, and w is the overhang allowed on each side.
bool OneWithinOther(const TNoteCandidate& u, const TNoteCandidate& b, int32_t w)
{
    return (u.left >= b.left - w && u.right <= b.right + w) || (b.left >= u.left - w && b.right <= u.right + w);
}

// Every ordered pair (i, j), i != j: decide may drop the other (j) or this one (i). A dropped i
// leaves its place to the next candidate; dropping an earlier j keeps i in view.
template <class Decide> void PairPass(TNoteCandidate* c, int32_t* count, Decide decide)
{
    // Neither index advances after a removal, because the next candidate has moved into the freed
    // place. Since both orders of a pair come up, decide may be one-sided; where it is symmetric,
    // the candidate earlier in the list gets the first say.
    for (int32_t i = 0; i < *count;) {
        bool droppedThis = false;
        for (int32_t j = 0; j < *count;) {
            if (j == i) {
                ++j;
                continue;
            }
            Drop d = decide(c[i], c[j]);
            if (d == Drop::Other) {
                RemoveNoteCandidate(c, count, j);
                // The current candidate has moved down one place with the rest; without this step
                // i would point at its successor in the middle of the inner loop.
                if (j < i)
                    --i;
                continue;
            }
            if (d == Drop::This) {
                RemoveNoteCandidate(c, count, i);
                droppedThis = true;
                break;
            }
            ++j;
        }
        if (!droppedThis)
            ++i;
    }
}

// Candidates dropped one by one on a test of their own.
template <class Test> void SinglePass(TNoteCandidate* c, int32_t* count, Test drop)
{
    for (int32_t i = 0; i < *count;) {
        if (drop(i))
            RemoveNoteCandidate(c, count, i);
        else
            ++i;
    }
}

// Of two conflicting heads, the one the kinds, scores and widths speak against.
Drop ConflictLoser(const TNoteCandidate& u, const TNoteCandidate& v)
{
    // A code below 6 beats one above 6 whatever the scores; the last return is the same rule with
    // the roles swapped. Otherwise the higher score wins, then the greater width, and on a full
    // tie u goes.
    if (u.headCode > 6 && v.headCode < 6)
        return Drop::This;
    if (v.headCode < 7 || u.headCode > 5) {
        if (v.matchScore >= u.matchScore && (Width(v) >= Width(u) || v.matchScore != u.matchScore))
            return Drop::This;
        return Drop::Other;
    }
    return Drop::Other;
}

// The larger of two thirds of a staff space and half the mean width of the two heads. With a space
// of 12 and widths of 16 and 20 that is max(8, 36 / 4) = 9.
int32_t ConflictReach(const TNoteCandidate& u, const TNoteCandidate& v)
{
    return std::max((2 * u.spaceHeight) / 3, (u.right + v.right - u.left - v.left) / 4);
}

}  // namespace

// Lowers *count as it goes, so indexes the caller held into the list are no longer valid
// afterwards. The staves are needed only by the first pass. The order of the passes matters, as a
// head removed early can no longer displace another one later.
void CheckNoteCandidates(TNoteCandidate* c, int32_t* count, const TStaveRecord* staves, int32_t staveCount,
                         int32_t firstStave)
{
    // 1. Heads outside the staff without a stem that reaches it.
    SinglePass(c, count, [&](int32_t i) {
        const TNoteCandidate& h = c[i];
        if (!Unsure(h))
            return false;
        // A head whose staff is not found is left alone, since there is nothing to measure it
        // against.
        int32_t s = FindStaffInSystem(staves, staveCount, firstStave, h.staffNumber);
        if (s < 0)
            return false;
        const TStaveRecord& S = staves[s];
        int32_t lines = S.lineCount;
        if (S.kind == 1 || IsStepWithinStaff(h.position, lines))
            return false;
        // A whole note or breve has no stem to reach the staff with: one the engine read stays
        // on its ledger lines.
        if ((h.headCode == kHeadWhole || h.headCode == kHeadBreve) && h.source >= kSourceEngine)
            return false;
        bool below = IsStepBelowStaff(h.position, lines), above = IsStepAboveStaff(h.position, lines);
        bool kept = false;
        if (h.headCode <= 6) {
            int32_t length = h.stemLength[Slot(h)];
            float half = float(h.spaceHeight) / 2;
            // Stem length is counted in staff spaces, so reach is length times space height in
            // pixels. Multiplying by the float half keeps odd heights exact: 3 spaces of 13 give
            // 39, where an integer half of 6 would give 36.
            int32_t reach = int32_t(2 * length * half), halfInt = int32_t(half);
            // A stem pointing towards the staff must pass its nearest line, with half a space of
            // tolerance. For a head below at top 200, space 12 and length 3, the stem end counts
            // as 200 - 42 = 158, and the bottom line must lie lower on the page than that. A stem
            // pointing away is accepted for codes up to 5 without measuring.
            if (length >= 1 && !h.stemDown)
                kept = (below && h.top - (reach + halfInt) <
                                     S.top + GetStaffLineYRounded(staves, s, std::max(0, lines - 1), h.left)) ||
                       (above && h.headCode <= 5);
            else if (length >= 1 && h.stemDown)
                kept = (above && h.top + h.spaceHeight + halfInt + reach >
                                     S.top + GetStaffLineYRounded(staves, s, 0, h.left)) ||
                       (below && h.headCode <= 5);
        }
        if (kept)
            return false;
        // Such a head also stays when a confident head of the same code and size on the same staff
        // overlaps it horizontally, at whatever height, as in a chord.
        if (h.headCode >= 7 && h.headCode != kHeadFretNumber)
            for (int32_t j = 0; j < *count; ++j) {
                const TNoteCandidate& o = c[j];
                if (j != i && o.confidence > 99 && Live(o) && o.staffNumber == h.staffNumber &&
                    o.isSmallHead == h.isSmallHead && o.headCode == h.headCode && o.left < h.right && o.right >= h.left)
                    return false;
            }
        return true;
    });
    // 2. Down stems on the left crowded by a head standing close to the right.
    SinglePass(c, count, [&](int32_t i) {
        const TNoteCandidate& h = c[i];
        if (!Unsure(h) || h.headCode > 5 || h.valueByBeams || !h.stemDown || h.stemOnRight || h.stemLength[2] < 1)
            return false;
        for (int32_t k = 0; k < *count; ++k) {
            const TNoteCandidate& o = c[k];
            // The neighbour must start in the last third of this head or less than a space beyond
            // it. For a head from 100 to 115 and a space of 12, that means a left edge from 110 to
            // 126.
            if (k != i && Live(o) && o.staffNumber == h.staffNumber && std::abs(o.position - h.position) <= 1 &&
                o.left < h.right + h.spaceHeight && o.left >= h.left + (2 * Width(h)) / 3)
                return true;
        }
        return false;
    });
    // 3. Small heads on normal heads.
    PairPass(c, count, [](const TNoteCandidate& h, const TNoteCandidate& o) {
        return Unsure(h) && !h.isSmallHead && h.headCode <= 6 && Unsure(o) && o.isSmallHead &&
                       BoxesOverlap(h, o, h.spaceHeight / 3)
                   ? Drop::Other
                   : Drop::None;
    });
    // 4. Small duplicates.
    PairPass(c, count, [](const TNoteCandidate& o, const TNoteCandidate& p) {
        // The more doubtful one goes; at equal doubt the one earlier in the list stays.
        return Unsure(o) && o.isSmallHead && Unsure(p) && p.isSmallHead && p.staffNumber == o.staffNumber &&
                       p.doubt >= o.doubt && BoxesOverlap(o, p, o.spaceHeight / 3)
                   ? Drop::Other
                   : Drop::None;
    });
    // 5, 6. Ledger-line duplicates, by score and then by width.
    for (int32_t pass = 5; pass <= 6; ++pass)
        PairPass(c, count, [pass](const TNoteCandidate& u, const TNoteCandidate& b) {
            if (!Unsure(u) || u.headCode > 5 || InFiveLineRange(u.position) || !Unsure(b) || b.headCode > 5 ||
                InFiveLineRange(b.position) || b.staffNumber != u.staffNumber || b.position != u.position ||
                b.isSmallHead != u.isSmallHead)
                return Drop::None;
            // The middle between u's left and b's right edge must fall inside b, which rules out
            // heads standing apart. With b from 104 to 118, a u starting at 90 gives 104 and
            // passes, one starting at 80 gives 99 and does not.
            int32_t mid = (u.left + b.right) / 2;
            if (mid < b.left || mid > b.right)
                return Drop::None;
            // Both comparisons are strict, so equal scores are left to the width pass, and heads
            // equal in both stay.
            bool worse = pass == 5 ? b.matchScore < u.matchScore : Width(b) < Width(u);
            return worse ? Drop::Other : Drop::None;
        });
    // 7. Open heads on filled heads.
    PairPass(c, count, [](const TNoteCandidate& u, const TNoteCandidate& b) {
        // Scores play no part here: lying almost within each other's width is enough for the
        // higher code to go.
        return Unsure(u) && u.headCode <= 6 && Unsure(b) && b.headCode >= 6 && b.headCode != u.headCode &&
                       b.staffNumber == u.staffNumber && std::abs(b.position - u.position) <= 1 &&
                       OneWithinOther(u, b, u.spaceHeight / 2)
                   ? Drop::Other
                   : Drop::None;
    });
    // 8. Normal open heads on small filled heads.
    PairPass(c, count, [](const TNoteCandidate& u, const TNoteCandidate& b) {
        // Unlike the pass before, any horizontal overlap is enough.
        return Unsure(u) && u.isSmallHead && u.headCode <= 4 && Unsure(b) && !b.isSmallHead && b.headCode >= 7 &&
                       b.staffNumber == u.staffNumber && std::abs(b.position - u.position) <= 1 && u.left < b.right &&
                       b.left < u.right
                   ? Drop::Other
                   : Drop::None;
    });
    // 9. Conflicting kinds sharing an edge.
    PairPass(c, count, [](const TNoteCandidate& u, const TNoteCandidate& v) {
        if (!Unsure(u) || !(u.headCode > 5 || InFiveLineRange(u.position)) || !Unsure(v) ||
            v.staffNumber != u.staffNumber || v.position != u.position || v.headCode == u.headCode ||
            !(u.headCode > 5 || v.headCode > 5) || !(v.headCode > 5 || InFiveLineRange(v.position)))
            return Drop::None;
        int32_t l = ConflictReach(u, v);
        // One matching edge is enough because both heads are on the same step; the next pass
        // admits neighbouring steps and so asks for both edges.
        if (std::abs(v.left - u.left) < l || std::abs(v.right - u.right) < l)
            return ConflictLoser(u, v);
        return Drop::None;
    });
    // 10. Conflicting kinds in the staff.
    PairPass(c, count, [](const TNoteCandidate& u, const TNoteCandidate& v) {
        if (!Unsure(u) || !InFiveLineRange(u.position) || !Live(v) || v.confidence >= 100 ||
            v.staffNumber != u.staffNumber || !InFiveLineRange(v.position) || std::abs(v.position - u.position) > 1 ||
            v.headCode == u.headCode || !(u.headCode > 5 || v.headCode > 5))
            return Drop::None;
        int32_t l = ConflictReach(u, v);
        if (std::abs(v.left - u.left) < l && std::abs(v.right - u.right) < l)
            return ConflictLoser(u, v);
        return Drop::None;
    });
    // 11. Open heads between two others.
    SinglePass(c, count, [&](int32_t k) {
        const TNoteCandidate& h = c[k];
        if (!Unsure(h) || h.headCode <= 5)
            return false;
        // A witness against h must score at least as well as h does.
        auto fits = [&](int32_t i) {
            const TNoteCandidate& o = c[i];
            return i != k && Unsure(o) && o.headCode > 5 && o.staffNumber == h.staffNumber && o.matchScore >= h.matchScore;
        };
        for (int32_t l = 0; l < *count; ++l) {
            const TNoteCandidate& L = c[l];
            if (!fits(l) || L.position != h.position || !(h.left < L.right && L.left < h.right))
                continue;
            // One better head is not enough: a second must agree with L's left and right edges to
            // within a quarter of its width, so h falls only to two readings of the same box.
            for (int32_t m = 0; m < *count; ++m)
                if (m != l && fits(m) && std::abs(c[m].left - L.left) < Width(L) / 4 &&
                    std::abs(c[m].right - L.right) < Width(L) / 4)
                    return true;
        }
        return false;
    });
    // 12. Heads on one stem.
    PairPass(c, count, [](const TNoteCandidate& u, const TNoteCandidate& l) {
        if (!Unsure(u) || u.headCode > 5 || !Unsure(l) || l.headCode > 5 || l.staffNumber != u.staffNumber ||
            std::abs(l.position - u.position) > 1 || l.stemDown != u.stemDown || l.stemOnRight != u.stemOnRight ||
            !OneWithinOther(u, l, u.spaceHeight / 2))
            return Drop::None;
        int32_t slot = Slot(u);
        // l goes if it is at most three quarters as wide as u, for example 15 against 20, or if
        // its stem offset is larger. The mask compares the low bytes as 0 to 255, so a stored -1
        // would rank as 255.
        return (3 * Width(u)) / 4 >= Width(l) || (u.stemOffset[slot] & 0xff) < (l.stemOffset[slot] & 0xff)
                   ? Drop::Other
                   : Drop::None;
    });
    // 13. Duplicate plain heads.
    PairPass(c, count, [](const TNoteCandidate& e, const TNoteCandidate& l) {
        if (!Unsure(e) || e.headCode != kHeadBlack || !Unsure(l) || l.headCode != kHeadBlack ||
            l.staffNumber != e.staffNumber || l.position != e.position || (l.left == e.left && l.right == e.right) ||
            !(e.left < l.right && l.left < e.right))
            return Drop::None;
        // One of the two always goes: the lower score, then the narrower head, and e on a full
        // tie.
        return l.matchScore >= e.matchScore && (l.matchScore != e.matchScore || Width(l) >= Width(e)) ? Drop::This
                                                                                                      : Drop::Other;
    });
}
