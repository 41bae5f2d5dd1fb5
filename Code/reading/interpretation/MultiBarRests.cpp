/*
 * Rewrites one system's recognised symbols in place so that its rests carry bar counts. Merger
 * holds pointers to the caller's array and count, so a record removed by one step is gone for the
 * next. The order of steps matters: adjoining signs are summed first, single rests are judged
 * next, rests in unlikely places are then removed, and only the remaining ones vote on a common
 * count for each column. The first three steps look at neighbours by index, so they need each
 * staff's symbols side by side from left to right, and the list is sorted before them and again
 * after the last step adds records.
 */
#include "reading/interpretation/MultiBarRests.h"

#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/StaveGroupSteps.h"
#include "reading/interpretation/SystemReconciliation.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int32_t kStaffSlots = 67;
constexpr int32_t kRestSlots = 128;
constexpr int32_t kVoteSlots = 1024;

// Codes that may stand between a bar line and a rest: LoneRest walks left across them and
// MisplacedRests accepts them as a predecessor.
bool OpensBar(int32_t c) { return (c >= 1 && c <= 18) || (c >= 32 && c <= 43); }
bool IsBar(int32_t c) { return c >= 48 && c <= 57; }
bool IsRest(int32_t c) { return c >= 64 && c <= 74; }

// What Align keeps of a rest while it compares staves. The staff is not stored, as it is the index
// of the list that holds the record.
struct StoredRest {
    int32_t left, right, bars;
};

struct Merger {
    const TStaveRecord* staves;
    int32_t first, staveCount;
    TRecognisedSymbol* symbols;
    int32_t* count;
    const TNoteCandidate* notes;
    int32_t noteCount;

    TRecognisedSymbol& S(int32_t i) { return symbols[i]; }

    // A head counts only if it lies wholly between the limits, edges included; one that straddles
    // a limit is not found.
    bool HeadBetween(int32_t staff, int32_t from, int32_t to) const
    {
        for (int32_t k = 0; k < noteCount; ++k)
            if (Counts(notes[k]) && notes[k].staffNumber == staff && notes[k].left >= from && notes[k].right <= to)
                return true;
        return false;
    }

    // Sums a sign and up to two followers on the same staff into the first record, as long as no
    // head stands between them. The limit makes the signs run from large to small: 73, 72, 71
    // gives 4 + 2 + 1 = 7, while 72 followed by 73 stays two rests.
    void RestSigns(int32_t i)
    {
        if (S(i).code != 72 && S(i).code != 73)
            return;
        int32_t bars = S(i).code == 72 ? 2 : 4, limit = S(i).code == 72 ? 71 : 73;
        for (int32_t look = 0; look < 2 && i + 1 < *count; ++look) {
            const TRecognisedSymbol& next = S(i + 1);
            if (next.code < 71 || next.code > limit || next.staffNumber != S(i).staffNumber ||
                HasNoteCandidateInRange(notes, noteCount, S(i).staffNumber, S(i).xRight, next.xLeft))
                break;
            // The follower's code is needed for both the sum and the next limit, so both are
            // settled before its record is removed. After a 71 the limit of 0 admits nothing more.
            bars += next.code == 73 ? 4 : next.code == 72 ? 2 : 1;
            limit = next.code == 71 ? 0 : 71;
            *count = removeSymbolRecord(symbols, *count, i + 1);
        }
        S(i).code = 74;
        S(i).value = bars;
    }

    // Turns a 70 or 71 into a one-bar rest only when its bar holds no other rest and no counting
    // head. A 71 that followed a larger sign was already absorbed by RestSigns and never gets
    // here.
    void LoneRest(int32_t i)
    {
        if (S(i).code != 70 && S(i).code != 71)
            return;
        const int32_t staff = S(i).staffNumber;
        int32_t b = -1;
        bool unset = true;
        int32_t j = i - 1;
        // Going left, the nearest bar line or opening symbol fixes the bar's left edge. The walk
        // still goes on past opening symbols to the bar line, because a rest further back in the
        // same bar rules the change out.
        for (; j >= 0; --j) {
            const TRecognisedSymbol& x = S(j);
            if (x.staffNumber != staff) {
                if (unset)
                    return;
                break;
            }
            if (OpensBar(x.code)) {
                if (unset)
                    b = x.xRight, unset = false;
            } else if (IsBar(x.code)) {
                if (unset)
                    b = x.xRight, unset = false;
                break;
            } else if (IsRest(x.code)) {
                return;
            }
        }
        if (unset)
            b = 0;
        // With no symbol after the rest, the bar is open to the right and a head at any distance
        // there blocks the change.
        int32_t e = 0x7FFFFFFF;
        for (j = i + 1; j < *count; ++j) {
            const TRecognisedSymbol& x = S(j);
            if (x.staffNumber != staff)
                return;
            if (OpensBar(x.code) || IsBar(x.code)) {
                e = x.xLeft;
                break;
            }
            if (IsRest(x.code))
                return;
        }
        if (HeadBetween(staff, b, S(i).xLeft) || HeadBetween(staff, S(i).xRight, e))
            return;
        S(i).code = 74;
        S(i).value = 1;
    }

    // Tells whether a head, extended by its stem, overlaps the band from y6 down to y10. With half
    // = 10, spr = 20, top = 100 and a down stem of 3, the note reaches to 100 + 20 + 10 + 60 =
    // 190, so it touches a band starting at 190 or higher up the page.
    bool HeadReachesBand(const TNoteCandidate& c, int32_t y6, int32_t y10, int32_t spr, float half) const
    {
        const int32_t down = c.stemLength[c.stemOnRight ? 3 : 2], up = c.stemLength[c.stemOnRight ? 1 : 0];
        if (c.headCode <= 6 && down >= 1)
            return c.top <= y10 && c.top + spr + int32_t(half) + int32_t(2 * down * half) >= y6;
        const int32_t g = up >= 1 ? c.top - int32_t(half) - int32_t(2 * up * half) : c.top;
        return y10 >= g && c.top + spr >= y6;
    }

    void MisplacedRests()
    {
        for (int32_t i = 0; i < *count;) {
            const TRecognisedSymbol& R = S(i);
            const int32_t n = FindStaffInSystem(staves, staveCount, first, R.staffNumber);
            const bool sign = R.code == 72 || R.code == 73 || (R.code == 74 && R.value > 1);
            if (!sign || R.doubt > kLastCountingDoubt || n < 0 || staves[n].kind == 1) {
                ++i;
                continue;
            }
            // A rest that comes first on its staff is treated as if a bar line stood at the
            // stave's left edge.
            int32_t predRight = staves[n].left, predCode = 48;
            if (i > 0 && S(i - 1).staffNumber == R.staffNumber)
                predRight = S(i - 1).xRight, predCode = S(i - 1).code;
            const bool nextHere = i + 1 < *count && S(i + 1).staffNumber == R.staffNumber;
            // A multi-bar rest fills its bar alone, so it must follow a bar line or opening
            // symbol, and the next symbol on its staff, if there is one, must be a bar line.
            bool drop = !(OpensBar(predCode) || IsBar(predCode)) || (nextHere && !IsBar(S(i + 1).code));
            if (!drop) {
                const int32_t barEnd = nextHere ? S(i + 1).xLeft : R.xRight;
                const int32_t centre = (R.xLeft + R.xRight) / 2;
                const int32_t y6 = GetStaffStepY(staves, staveCount, n, centre, 6);
                const int32_t y10 = GetStaffStepY(staves, staveCount, n, centre, 10);
                const int32_t spr = GetStaffSpaceHeightRounded(staves, staveCount, n);
                const float half = float(GetStaffSpaceHeight(staves, staveCount, n) / 2);
                for (int32_t k = 0; k < noteCount && !drop; ++k) {
                    const TNoteCandidate& c = notes[k];
                    drop = Counts(c) && c.staffNumber == R.staffNumber && c.left >= predRight && c.right <= barEnd &&
                           HeadReachesBand(c, y6, y10, spr, half);
                }
            }
            // After a removal the next symbol sits at index i, so i advances only when the rest is
            // kept.
            if (drop)
                *count = removeSymbolRecord(symbols, *count, i);
            else
                ++i;
        }
    }

    // Moves a window from left to right across the system, matches at most one rest per staff in
    // it and lets the matches vote on the bar count. Symbols are written only for a column that
    // passes the vote.
    void Align()
    {
        std::vector<std::vector<StoredRest>> table(kStaffSlots);
        const int32_t largest = TakeOutPerStaff(
            symbols, count, table, kRestSlots, -0x10000,
            [](const TRecognisedSymbol& r) { return r.code == 74 && r.value > 1; },
            [](const TRecognisedSymbol& r) { return StoredRest{r.xLeft, r.xRight, r.value}; });
        const TStaveRecord& F = staves[first];
        const int32_t N = CountSystemStaves(staves, staveCount, first);
        // The loops run to n - 2, so this cap keeps the highest staff index at 66, the last entry
        // of the table.
        const int32_t n = std::min(GetReadBaseStaffCount(), kStaffSlots + 1);
        const double tol = 1.5 * GetStaffSpaceHeight(staves, staveCount, first);
        const int32_t E = std::max<int32_t>(F.right, largest);
        if (E < F.left || N <= 0 || n < 2)
            return;
        std::vector<int32_t> match(size_t(n), -1);
        std::vector<int32_t> votes(kVoteSlots, 0);
        int32_t x = F.left;
        do {
            int32_t jump = 65536, matched = 0;
            for (int32_t staff = 0; staff <= n - 2; ++staff) {
                match[size_t(staff)] = -1;
                const std::vector<StoredRest>& rests = table[size_t(staff)];
                for (size_t k = 0; k < rests.size(); ++k) {
                    if (rests[k].left >= x && rests[k].left <= x + tol) {
                        match[size_t(staff)] = int32_t(k);
                        break;
                    }
                    if (rests[k].left - 1 > x)
                        jump = std::min(jump, rests[k].left - 1);
                }
                matched += match[size_t(staff)] >= 0;
            }
            if (matched == 0) {
                // No staff has a rest in the window, so x moves straight to the left edge of the
                // nearest rest further on, or past 65536 if none is left.
                x = jump + 1;
                continue;
            }
            std::fill(votes.begin(), votes.end(), 0);
            for (int32_t staff = 0; staff <= n - 2; ++staff) {
                const int32_t k = match[size_t(staff)];
                const int32_t bars = k >= 0 ? table[size_t(staff)][size_t(k)].bars : 0;
                if (bars >= 2 && bars < kVoteSlots)   // a count outside 2-1023 is never voted
                    ++votes[size_t(bars)];
            }
            int32_t w = 0;
            // The strict comparison settles a tie for the smaller count: two votes for 7 and two
            // for 8 give 7. Slot 0 gets no votes, so w stays 0 when no valid count was seen.
            for (int32_t c = 2; c < kVoteSlots; ++c)
                if (votes[size_t(c)] > votes[size_t(w)])
                    w = c;
            // At least 60 percent of the staves must match: 3 of 5 is enough, 2 of 4 is not. On
            // failure the window moves by one, which may bring in a rest that starts slightly
            // later.
            if (matched * 100 / N < 60 || w == 0) {
                x += 1;
                continue;
            }
            auto rest = [&](int32_t staff) -> const StoredRest& {
                return table[size_t(staff)][size_t(match[size_t(staff)])];
            };
            auto counts = [&](int32_t staff) { return match[size_t(staff)] >= 0 && rest(staff).bars == w; };
            for (int32_t staff = 0; staff <= n - 2; ++staff) {
                const int32_t stave = FindStaffInSystem(staves, staveCount, first, staff);
                if (stave < 0)
                    continue;
                int32_t from = -1;
                if (match[size_t(staff)] >= 0 && (N < 2 || counts(staff))) {
                    from = staff;
                } else {
                    int32_t above = -1, below = -1;
                    for (int32_t k = staff - 1; k >= 0 && above < 0; --k)
                        if (counts(k))
                            above = k;
                    for (int32_t k = staff + 1; k <= n - 2 && below < 0; ++k)
                        if (counts(k))
                            below = k;
                    // A staff without the voted count borrows the position of the closest staff
                    // that has it, and the one above wins at equal distance: staff 2 takes from 1
                    // rather than 3.
                    from = above >= 0 && (below < 0 || staff - above <= below - staff) ? above : below;
                    if (from < 0)
                        from = match[size_t(staff)] >= 0 ? staff : -1;
                }
                if (from < 0)
                    continue;
                SetStaffScaleMetrics(staves, stave);
                const StoredRest& at = rest(from);
                AddMultiBarRestSymbol(symbols, count, w, at.left, at.left + (at.right - at.left), staff,
                                      GetStaffSpaceHeight(staves, staveCount, stave) / 2, 100, -10, staves, stave, 0);
            }
            // Matched rests start no further than x + tol, so this step clears the column and none
            // of them is matched again.
            x = int32_t(x + 2 * tol) + 1;
        } while (x - 1 < E);
    }
};

}  // namespace

void MergeMultiBarRests(const TStaveRecord* staves, int32_t firstStave, int32_t staveCount, TRecognisedSymbol* symbols,
                        int32_t* symbolCount, const TNoteCandidate* notes, int32_t noteCount)
{
    if (!staves || !symbols || !symbolCount || firstStave < 0 || firstStave >= staveCount)
        return;
    SortSymbolRecords(symbols, *symbolCount);
    Merger m{staves, firstStave, staveCount, symbols, symbolCount, notes, notes ? noteCount : 0};
    const bool handwritingBar = Interpretation().HandwritingBarActive;
    for (int32_t i = 0; i < *symbolCount; ++i) {
        // Signs must be summed before LoneRest sees the following records, or a 71 belonging to a
        // larger sign could become a rest of its own.
        m.RestSigns(i);
        if (!handwritingBar)
            m.LoneRest(i);
    }
    m.MisplacedRests();
    m.Align();
    SortSymbolRecords(symbols, *symbolCount);
}
