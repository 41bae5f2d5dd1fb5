#include "reading/stages/NoteheadFilters.h"

#include "reading/interpretation/CandidateChecks.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/stages/NoteheadStage.h"
#include "reading/interpretation/StemLengths.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool IsNormal(const TNoteCandidate& r) { return Counts(r) && !r.isSmallHead; }
bool IsBlack(const TNoteCandidate& r) { return r.headCode <= kHeadBlack; }
int32_t Width(const TNoteCandidate& r) { return r.right - r.left; }
bool OverlapX(const TNoteCandidate& a, const TNoteCandidate& b) { return a.right >= b.left && b.right >= a.left; }
bool OverlapXStrict(const TNoteCandidate& a, const TNoteCandidate& b) { return a.left < b.right && b.left < a.right; }

// Removes index and keeps an index the caller walks with pointing at the same record (or, when it
// was the one removed, at the record that moved into its place).
void DropKeeping(TNoteCandidate* c, int32_t* count, int32_t index, int32_t* walker)
{
    RemoveNoteCandidate(c, count, index);
    if (index < *walker)
        --*walker;
}

void DropMarked(TNoteCandidate* c, int32_t* count, int32_t first)
{
    for (int32_t i = first; i < *count;)
        if (c[i].doubt <= kRemovedDoubt)
            RemoveNoteCandidate(c, count, i);
        else
            ++i;
}

}  // namespace

bool PruneDuplicateNoteheads(TNoteCandidate* c, int32_t* count, int32_t first)
{
    for (int32_t p = std::max(first, 0); p < *count; ++p) {
        for (int32_t q = p + 1; q < *count;) {
            const TNoteCandidate &P = c[p], &Q = c[q];
            if (!Counts(P))
                break;
            if (!Counts(Q) || Q.staffNumber != P.staffNumber || Q.position != P.position) {
                ++q;
                continue;
            }
            const int32_t h = std::min(Width(P), Width(Q)) * 3 / 4;
            if (!(P.left < Q.right - h && Q.left + h < P.right)) {
                ++q;
                continue;
            }
            if (Q.confidence > P.confidence || (Q.confidence == P.confidence && Width(Q) >= Width(P))) {
                RemoveNoteCandidate(c, count, p);
                q = p + 1;   // the record now at p is compared afresh
            } else {
                RemoveNoteCandidate(c, count, q);
            }
        }
    }
    return *count < kMaxNoteCandidates - 1;
}

void GradeNoteheadCandidates(TNoteCandidate* c, int32_t first, int32_t* count, int32_t low, int32_t high)
{
    for (int32_t i = std::max(first, 0); i < *count;) {
        TNoteCandidate& r = c[i];
        int32_t d = low, e = high;
        if (r.headCode >= kHeadBlack && r.headCode <= kHeadWhole) {
            d = 92;
            e = 96;
        }
        if (r.confidence < d) {
            RemoveNoteCandidate(c, count, i);
            continue;
        }
        const int32_t graded = e > d ? -((r.confidence - e) * 5 / (e - d)) : 0;
        r.doubt = int16_t(r.headCode == kHeadWhole ? 5 : std::min(5, graded));
        ++i;
    }
}

void ClearCandidateStates(TNoteCandidate* c, int32_t first, int32_t count)
{
    for (int32_t i = std::max(first, 0); i < count; ++i)
        c[i].state = 0;
}

void RemoveSmallHeadsUnderNormal(TNoteCandidate* c, int32_t* count, int32_t first, int32_t Wi)
{
    const int32_t tol = Wi / 3;
    for (int32_t n = first; n < *count; ++n) {
        if (!IsNormal(c[n]))
            continue;
        if (c[n].headCode == kHeadWhite) {
            bool partner = false;
            for (int32_t o = first; o < *count && !partner; ++o)
                partner = o != n && IsNormal(c[o]) && std::abs(c[o].position - c[n].position) == 2 && OverlapX(c[n], c[o]);
            if (!partner)
                continue;
        }
        for (int32_t s = first; s < *count;) {
            const TNoteCandidate &N = c[n], &S = c[s];
            if (s != n && S.doubt < 6 && S.isSmallHead && OverlapX(N, S) && S.top <= N.bottom + tol &&
                S.bottom >= N.top - tol)
                DropKeeping(c, count, s, &n);
            else
                ++s;
        }
    }
}

void RemoveHeadsBetweenTwo(TNoteCandidate* c, int32_t* count, int32_t first, int32_t Wi)
{
    const int32_t tol = Wi / 3;
    auto atPlace = [tol](const TNoteCandidate& r, const TNoteCandidate& a) {
        const bool inside = r.top >= a.top - tol && r.bottom <= a.bottom + tol;
        const bool around = a.top >= r.top - tol && a.bottom <= r.bottom + tol;
        return inside || around || r.position == a.position;
    };
    auto partner = [&](int32_t r, int32_t o) {
        return o != r && IsNormal(c[o]) && c[o].headCode == c[r].headCode && atPlace(c[r], c[o]) && OverlapX(c[r], c[o]);
    };
    for (int32_t r = first; r < *count; ++r) {
        if (!IsNormal(c[r]) || c[r].doubt <= kRemovedDoubt)
            continue;
        bool marked = false;
        for (int32_t a = first; a < *count && !marked; ++a) {
            if (!partner(r, a))
                continue;
            const bool aLeft = c[a].left < c[r].left - tol, aRight = c[a].right > c[r].right + tol;
            if (!aLeft && !aRight)
                continue;
            for (int32_t b = r + 1; b < *count && !marked; ++b)
                if (b != a && partner(r, b) &&
                    ((aLeft && c[b].right > c[r].right + tol) || (aRight && c[b].left < c[r].left - tol)))
                    marked = true;
        }
        if (marked)
            c[r].doubt = int16_t(c[r].doubt - kDoubtRemovalShift);
    }
    DropMarked(c, count, first);
}

void KeepOneParityPerStack(TNoteCandidate* c, int32_t* count, int32_t first, int32_t Wi)
{
    const int32_t near = Wi / 2;
    for (int32_t s = first; s < *count; ++s) {
        if (!IsNormal(c[s]))
            continue;
        const TNoteCandidate S = c[s];
        int32_t lo = S.position, hi = S.position;
        for (bool grew = true; grew;) {
            grew = false;
            for (int32_t i = first; i < *count; ++i) {
                const TNoteCandidate& r = c[i];
                if (!IsNormal(r) || r.headCode != S.headCode || std::abs(r.left - S.left) >= near ||
                    std::abs(r.right - S.right) >= near || r.position < lo - 2 || r.position > hi + 2)
                    continue;
                if (r.position < lo || r.position > hi) {
                    lo = std::min<int32_t>(lo, r.position);
                    hi = std::max<int32_t>(hi, r.position);
                    grew = true;
                }
            }
        }
        if (lo == hi)
            continue;
        auto over = [&](const TNoteCandidate& r) {
            return r.headCode == S.headCode && !r.isSmallHead && r.doubt < 6 &&
                   ((r.left <= S.left + near && r.right >= S.right - near) ||
                    (r.left >= S.left - near && r.right <= S.right + near));
        };
        int32_t parity = lo & 1;
        if ((lo & 1) != (hi & 1)) {
            struct Best { int32_t confidence = -1, area = 0; };
            auto bestAt = [&](int32_t position) {
                Best b;
                for (int32_t i = first; i < *count; ++i) {
                    const TNoteCandidate& r = c[i];
                    if (r.position != position || !over(r))
                        continue;
                    const int32_t area = Width(r) * (r.bottom - r.top);
                    if (b.confidence < 0 || r.confidence > b.confidence + 1 ||
                        (std::abs(r.confidence - b.confidence) <= 1 && area > b.area))
                        b = Best{r.confidence, area};
                }
                return b;
            };
            const Best atLo = bestAt(lo), atHi = bestAt(hi);
            if (atHi.confidence < atLo.confidence - 1)
                parity = lo & 1;
            else if (atHi.area < atLo.area && std::abs(atHi.confidence - atLo.confidence) <= 1)
                parity = lo & 1;
            else
                parity = hi & 1;
        }
        for (int32_t i = first; i < *count;) {
            const TNoteCandidate& r = c[i];
            if (over(r) && r.position >= lo && r.position <= hi && (r.position & 1) != parity)
                DropKeeping(c, count, i, &s);
            else
                ++i;
        }
    }
}

void RemoveSecondsBetweenOtherClass(TNoteCandidate* c, int32_t* count, int32_t first)
{
    for (bool removed = true; removed;) {
        removed = false;
        for (int32_t q = first; q < *count;) {
            bool otherAbove = false, otherBelow = false, ownAbove = false, ownBelow = false;
            const TNoteCandidate& Q = c[q];
            if (Counts(Q))
                for (int32_t i = first; i < *count; ++i) {
                    const TNoteCandidate& r = c[i];
                    if (i == q || !Counts(r) || r.isSmallHead != Q.isSmallHead || !OverlapXStrict(Q, r))
                        continue;
                    const int32_t d = r.position - Q.position;
                    if (IsBlack(r) != IsBlack(Q)) {
                        otherAbove |= d == 1;
                        otherBelow |= d == -1;
                    } else {
                        ownAbove |= d == 2;
                        ownBelow |= d == -2;
                    }
                }
            if (otherAbove && otherBelow && !(ownAbove && ownBelow)) {
                RemoveNoteCandidate(c, count, q);
                removed = true;
            } else {
                ++q;
            }
        }
    }
}

void RemoveDuplicatesAtPosition(TNoteCandidate* c, int32_t* count, int32_t first, int32_t Wi, bool neighbours)
{
    auto inRange = [](const TNoteCandidate& r) { return r.position >= 11 && r.position <= 21; };
    for (int32_t a = first; a < *count; ++a) {
        for (int32_t b = first; b < *count;) {
            const TNoteCandidate &A = c[a], &B = c[b];
            const int32_t d = std::abs(A.position - B.position);
            bool duplicate = false;
            if (b != a && IsNormal(A) && IsNormal(B) && inRange(A) && inRange(B) && A.staffNumber == B.staffNumber &&
                (neighbours ? d <= 1 : d == 0)) {
                const int32_t G = std::max(2 * Wi / 3, (Width(A) + Width(B)) / 4);
                const bool lefts = std::abs(A.left - B.left) < G, rights = std::abs(A.right - B.right) < G;
                duplicate = neighbours ? lefts && rights : lefts || rights;
            }
            if (!duplicate) {
                ++b;
                continue;
            }
            // The weaker goes; of two equal ones the one the outer loop met.
            const bool dropOuter = A.confidence < B.confidence ||
                                   (A.confidence == B.confidence && Width(A) <= Width(B));
            if (dropOuter) {
                RemoveNoteCandidate(c, count, a);
                b = first;   // the record now at a starts again
                if (a >= *count)
                    break;
            } else {
                DropKeeping(c, count, b, &a);
            }
        }
    }
}

void RemoveStemlessBesideStemmed(TNoteCandidate* c, int32_t* count, int32_t first, int32_t Wi)
{
    for (int32_t j = first; j < *count;) {
        const TNoteCandidate& J = c[j];
        bool drop = false;
        if (Counts(J) && J.headCode <= kHeadWhite && !J.isSmallHead) {
            const int32_t h = J.headCode == kHeadWhite ? 3 : 2;
            // An up stem is measured from half a space above the head, a down stem from its middle:
            // a whole space less is measured up for a stem of the same length (a half note's usual
            // up stem reads 2).
            const bool stemless = J.stemLength[0] < h - 1 && J.stemLength[1] < h - 1 && J.stemLength[2] < h &&
                                  J.stemLength[3] < h;
            for (int32_t k = first; k < *count && stemless && !drop; ++k) {
                const TNoteCandidate& K = c[k];
                drop = k != j && Counts(K) && K.headCode <= kHeadWhite && K.staffNumber == J.staffNumber &&
                       std::abs(K.position - J.position) <= 1 && K.left >= J.right && K.left < J.right + 2 * Wi &&
                       std::any_of(K.stemLength, K.stemLength + 4, [](int16_t l) { return l > 2; });
            }
        }
        if (drop)
            RemoveNoteCandidate(c, count, j);
        else
            ++j;
    }
}

namespace {

// True when every column of [x0, x1] holds an ink run of at least `thick` rows within [y0, y1].
bool SolidBandAcross(const BitImageView& view, int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t thick)
{
    for (int32_t x = x0; x <= x1; ++x) {
        int32_t best = 0, run = 0;
        for (int32_t y = y0; y <= y1 && best < thick; ++y) {
            run = view.ink(x, y) ? run + 1 : 0;
            best = std::max(best, run);
        }
        if (best < thick)
            return false;
    }
    return true;
}

// Every column of x0..x1 holds a solid run through row y at least thick rows long.
bool SolidRunsThrough(const BitImageView& view, int32_t x0, int32_t x1, int32_t y, int32_t thick)
{
    for (int32_t x = x0; x <= x1; ++x) {
        if (!view.ink(x, y))
            return false;
        int32_t run = 1;
        for (int32_t r = y - 1; run < thick && view.ink(x, r); --r)
            ++run;
        for (int32_t r = y + 1; run < thick && view.ink(x, r); ++r)
            ++run;
        if (run < thick)
            return false;
    }
    return true;
}

}  // namespace

// Our own rule beside the final filter's steps. A heavy beam is solid ink a head high or more, and
// the head scan finds black heads inside it, which then take the beam's stems as their own. A
// printed head stands clear of other ink beside it but for stave and ledger lines and a stem, all
// thin: a black head lies inside a beam when, for half a space past both its sides, its middle row
// runs on a third of a space thick, or seven tenths of its rows are ink (two beams and the white
// wedge between them).
void RemoveBlackHeadsInsideBeams(const BitImageView& view, TNoteCandidate* c, int32_t* count, int32_t first,
                                 int32_t Wi)
{
    if (view.empty() || Wi <= 0)
        return;
    const int32_t thick = std::max(3, (Wi + 2) / 3), reach = std::max(1, Wi / 2);
    for (int32_t i = std::max(first, 0); i < *count;) {
        const TNoteCandidate& h = c[i];
        const auto inked = [&](int32_t x0, int32_t x1) {
            const int32_t mid = (h.top + h.bottom) / 2;
            if (SolidRunsThrough(view, x0, x1, mid, thick))
                return true;
            int64_t all = 0, ink = 0;
            for (int32_t y = h.top; y <= h.bottom; ++y)
                for (int32_t x = x0; x <= x1; ++x, ++all)
                    ink += view.ink(x, y);
            return 10 * ink >= 7 * all;
        };
        const bool inside = h.headCode == kHeadBlack && h.bottom > h.top && inked(h.left - reach, h.left - 1) &&
                            inked(h.right + 1, h.right + reach);
        if (inside)
            RemoveNoteCandidate(c, count, i);
        else
            ++i;
    }
}

// Our own rule beside the final filter's steps. Two beams of a sixteenth group leave a white band
// between them that the head scan takes for an open head beside a stem. An open head is drawn with a
// thin outline; its top and bottom may touch stave lines, which are thin as well. A white head whose
// upper and lower halves each hold, in every column of its width and for half a space past one side,
// a solid band a third of a space thick is that gap (the beams may slope, and they end at the
// group's last stem).
void RemoveWhiteHeadsBetweenBeams(const BitImageView& view, TNoteCandidate* c, int32_t* count, int32_t first,
                                  int32_t Wi)
{
    if (view.empty() || Wi <= 0)
        return;
    const int32_t thick = std::max(2, (Wi + 2) / 3), reach = Wi / 2;
    const auto banded = [&](const TNoteCandidate& h, int32_t x0, int32_t x1) {
        const int32_t mid = (h.top + h.bottom) / 2;
        return SolidBandAcross(view, x0, x1, h.top - Wi / 2, mid - 1, thick) &&
               SolidBandAcross(view, x0, x1, mid + 1, h.bottom + Wi / 2, thick);
    };
    for (int32_t i = std::max(first, 0); i < *count;) {
        const TNoteCandidate& h = c[i];
        const bool gap = h.headCode == kHeadWhite && h.bottom > h.top &&
                         !view.ink((h.left + h.right) / 2, (h.top + h.bottom) / 2) &&
                         (banded(h, h.left - reach, h.right) || banded(h, h.left, h.right + reach));
        if (gap)
            RemoveNoteCandidate(c, count, i);
        else
            ++i;
    }
}

void FilterNoteheadCandidates(const uint8_t* image, int32_t wordsPerRowLessOne, TNoteCandidate* candidates,
                              int32_t* count, const TStaveRecord* staves, int32_t staveCount, double halfSpace,
                              int32_t, int32_t groupFirst, int32_t first)
{
    const int32_t Wi = int32_t(2 * halfSpace);
    RemoveSmallHeadsUnderNormal(candidates, count, first, Wi);
    RemoveHeadsBetweenTwo(candidates, count, first, Wi);
    KeepOneParityPerStack(candidates, count, first, Wi);
    RemoveSecondsBetweenOtherClass(candidates, count, first);
    RemoveDuplicatesAtPosition(candidates, count, first, Wi, false);
    RemoveDuplicatesAtPosition(candidates, count, first, Wi, true);
    const BitImageView view{image, 4 * (int64_t(wordsPerRowLessOne) + 1), std::max(0, GetReadImageWidth()),
                            std::max(0, GetReadImageHeight())};
    RemoveWhiteHeadsBetweenBeams(view, candidates, count, first, Wi);
    RemoveBlackHeadsInsideBeams(view, candidates, count, first, Wi);
    MeasureNoteheadStems(image, wordsPerRowLessOne, candidates, count, groupFirst, staves, halfSpace, staveCount,
                         first);
    RemoveStemlessBesideStemmed(candidates, count, first, Wi);
}

namespace {

// Whether row y is a row of a head's body over the columns x0..x1: ink over at least seven tenths
// of them.
bool HeadRow(const BitImageView& view, int32_t x0, int32_t x1, int32_t y)
{
    int32_t n = 0, k = 0;
    for (int32_t x = x0; x <= x1; ++x, ++n)
        k += view.ink(x, y);
    return n > 0 && 10 * k >= 7 * n;
}

}  // namespace

void SplitEngineHeadsOverTwoPlaces(const BitImageView& view, TNoteCandidate* candidates, int32_t* count, int32_t first,
                                   const TStaveRecord* staves, int32_t staveCount, int32_t stave, int32_t Wi)
{
    // Our own rule beside the engine's heads. On a soft photo two heads of a chord on neighbouring
    // lines (a third apart) run together into one blob two heads tall, and the engine reads one head
    // in the space between them: the chord's two notes came out as one a step off. The own scan
    // does not look where the engine has an object, so it never read them either. Down the middle
    // half of such a head's columns the solid ink runs on half a space past both its edges (up to
    // the heads read above and below), as tall as two heads a step apart and centred on it: the head
    // is the two heads, a step above and a step below it. A single head, even with a line at its
    // edge, runs little more than a space; three heads a third apart run three.
    // On a worn scan with heavy lines the same happens to three or four heads a third apart: the
    // engine reads one head fewer, each in a space between two of them. Heads a third apart in one
    // column are taken together: their ink, solid from the lowest to the highest, running as tall as
    // one head more than there are and centred on them, is that many heads a step lower and higher.
    if (view.empty() || Wi < 8 || !staves || stave < 0 || stave >= staveCount)
        return;
    const int32_t n0 = *count, from = std::max(0, first);
    const auto splittable = [&](const TNoteCandidate& c) {
        return c.source >= kSourceEngine && c.headCode == kHeadBlack && !c.isSmallHead &&
               c.doubt <= kLastCountingDoubt && c.right - c.left >= Wi / 2;
    };
    const auto middleOf = [](const TNoteCandidate& c) { return (c.top + c.bottom) / 2; };
    std::vector<uint8_t> done(size_t(std::max(n0, 0)), 0);
    for (int32_t i = from; i < n0 && *count < kMaxNoteCandidates - 1; ++i) {
        if (done[size_t(i)] || !splittable(candidates[i]))
            continue;
        const TNoteCandidate& c = candidates[i];
        const int32_t q = (c.right - c.left) / 4, x0 = c.left + q, x1 = c.right - q;
        // The heads a third apart in these columns, from this one up and down.
        std::vector<int32_t> stack = {i};
        const auto member = [&](int32_t position) {
            for (int32_t j = from; j < n0; ++j) {
                const TNoteCandidate& o = candidates[j];
                if (!done[size_t(j)] && splittable(o) && o.staffNumber == c.staffNumber && o.position == position &&
                    o.left < x1 && o.right > x0 && std::find(stack.begin(), stack.end(), j) == stack.end())
                    return j;
            }
            return -1;
        };
        for (int32_t j; (j = member(candidates[stack.back()].position + 2)) >= 0;)
            stack.push_back(j);
        for (int32_t j; (j = member(candidates[stack.front()].position - 2)) >= 0;)
            stack.insert(stack.begin(), j);
        for (const int32_t j : stack)
            done[size_t(j)] = 1;
        const int32_t k = int32_t(stack.size());
        const int32_t high = middleOf(candidates[stack.back()]), low = middleOf(candidates[stack.front()]);
        bool solid = true;
        for (int32_t y = high; y <= low && solid; ++y)
            solid = HeadRow(view, x0, x1, y);
        if (!solid)
            continue;
        // The walk stops at the heads read above and below in these columns; another reading of
        // these heads leaves them alone.
        int32_t upLimit = high - 2 * Wi, downLimit = low + 2 * Wi;
        bool other = false;
        for (int32_t j = from; j < *count && !other; ++j) {
            const TNoteCandidate& o = candidates[j];
            if (std::find(stack.begin(), stack.end(), j) != stack.end() || o.staffNumber != c.staffNumber ||
                o.doubt > kLastCountingDoubt || o.right <= x0 || o.left >= x1)
                continue;
            if (o.bottom <= high)
                upLimit = std::max<int32_t>(upLimit, o.bottom);
            else if (o.top >= low)
                downLimit = std::min<int32_t>(downLimit, o.top);
            else
                other = true;
        }
        if (other)
            continue;
        int32_t up = high, down = low;
        while (up - 1 > upLimit && HeadRow(view, x0, x1, up - 1))
            --up;
        while (down + 1 < downLimit && HeadRow(view, x0, x1, down + 1))
            ++down;
        const int32_t extent = down - up + 1, centre = (up + down) / 2;
        if (10 * extent < (10 * k + 6) * Wi || 10 * extent > (10 * k + 14) * Wi ||
            2 * std::abs(2 * centre - high - low) > Wi)
            continue;
        TNoteCandidate* lower = AppendNoteCandidate(candidates, count, kMaxNoteCandidates - 1);
        if (!lower)
            break;
        *lower = candidates[stack.front()];   // the append leaves the records where they are
        const auto moveBy = [&](TNoteCandidate& head, int32_t steps) {
            const int32_t step = 30 - head.position, x = head.left;
            const int32_t y = GetStaffStepYExtended(staves, staveCount, stave, x, step);
            const int32_t shift = GetStaffStepYExtended(staves, staveCount, stave, x, step - steps) - y;
            head.position = int16_t(head.position + steps);
            head.top = int16_t(head.top + shift), head.bottom = int16_t(head.bottom + shift);
        };
        for (const int32_t j : stack)
            moveBy(candidates[j], 1);
        moveBy(*lower, -1);
    }
}

void ReadHeadsRunIntoOwnHeads(const BitImageView& view, TNoteCandidate* candidates, int32_t* count, int32_t first,
                              const TStaveRecord* staves, int32_t staveCount, int32_t stave, int32_t Wi)
{
    // Our own rule beside the own scan's heads. Where the stave lines are a quarter of a space thick
    // or more, a photo's soft focus runs two black heads a third apart (a line between them) into
    // one blob two heads tall; the scan reads the lower or the upper head and then only weaker
    // places a step into the blob, which the filters drop. Down the middle half of the head's
    // columns the solid ink then runs on a whole head past its middle on one side, up to no other
    // head read there: that is the head a third further on. A single head, even with heavy lines
    // at both its edges, runs on less than a space.
    if (view.empty() || Wi < 8 || !staves || stave < 0 || stave >= staveCount || 4 * staves[stave].thickness < Wi)
        return;
    const int32_t n0 = *count, from = std::max(0, first);
    const auto middleOf = [](const TNoteCandidate& c) { return (c.top + c.bottom) / 2; };
    for (int32_t i = from; i < n0 && *count < kMaxNoteCandidates - 1; ++i) {
        const TNoteCandidate& c = candidates[i];
        if (c.source != kSourceOwnScan || c.headCode != kHeadBlack || c.isSmallHead || !Counts(c) ||
            c.right - c.left < Wi / 2)
            continue;
        const int32_t q = (c.right - c.left) / 4, x0 = c.left + q, x1 = c.right - q, mid = middleOf(c);
        // The walk stops at the middle of any head read above or below in these columns, the
        // engine's too.
        int32_t upLimit = mid - 3 * Wi, downLimit = mid + 3 * Wi;
        for (int32_t j = 0; j < *count; ++j) {
            const TNoteCandidate& o = candidates[j];
            if (j == i || o.staffNumber != c.staffNumber || !Counts(o) || o.right <= x0 || o.left >= x1)
                continue;
            if (middleOf(o) <= mid)
                upLimit = std::max(upLimit, middleOf(o));
            if (middleOf(o) >= mid)
                downLimit = std::min(downLimit, middleOf(o));
        }
        int32_t up = mid, down = mid;
        while (up - 1 > upLimit && HeadRow(view, x0, x1, up - 1))
            --up;
        while (down + 1 < downLimit && HeadRow(view, x0, x1, down + 1))
            ++down;
        // A head and a half past the middle on one side, at most half a head and a line's thickness
        // on the other.
        const auto runsOn = [&](int32_t far, int32_t near) {
            return 4 * far >= 5 * Wi && 4 * far <= 7 * Wi && 4 * near <= 3 * Wi;
        };
        const int32_t steps = runsOn(mid - up, down - mid) ? 2 : runsOn(down - mid, mid - up) ? -2 : 0;
        if (!steps)
            continue;
        TNoteCandidate* added = AppendNoteCandidate(candidates, count, kMaxNoteCandidates - 1);
        if (!added)
            break;
        *added = candidates[i];   // the append leaves the records where they are
        const int32_t step = 30 - added->position;
        const int32_t y = GetStaffStepYExtended(staves, staveCount, stave, added->left, step);
        const int32_t shift = GetStaffStepYExtended(staves, staveCount, stave, added->left, step - steps) - y;
        added->position = int16_t(added->position + steps);
        added->top = int16_t(added->top + shift), added->bottom = int16_t(added->bottom + shift);
    }
}
