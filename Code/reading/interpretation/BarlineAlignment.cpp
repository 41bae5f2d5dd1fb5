// The second half of the reconciliation: bar lines rebuilt where enough staves of the system have
// one, then what the bar lines, clefs, keys and time signatures contradict cleared, empty bars given
// a whole-bar rest and the stave gaps cleared.
#include "reading/interpretation/SystemReconciliation.h"

#include "reading/stages/Accidentals.h"
#include "reading/interpretation/BarlineReader.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/StaveGroupSteps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Rows of the bar table, one per staff number. Align caps n at one more than this, so its last
// index n - 2 is at most 66.
constexpr int32_t kStaffSlots = 67;
constexpr int32_t kBarSlots = 128;

// Takes in 57, which Align leaves out: it collects 48 to 56 only, and the vote array in
// WriteColumn is sized for that range.
bool IsBar(int32_t c) { return c >= 48 && c <= 57; }
bool IsDigit(int32_t c) { return c >= 32 && c <= 41; }
bool IsTime(int32_t c) { return c >= 32 && c <= 43; }
bool IsKey(int32_t c) { return c == 16 || c == 17; }
// Codes that may stand at a bar line without being cleared. AddEmptyBarRests uses the same set to
// decide what may come directly before an empty bar.
bool KeepsSymbolsOnBar(int32_t c) { return (c >= 1 && c <= 17) || IsTime(c) || IsBar(c); }

struct StoredBar {
    int32_t left, right, code;
};

// Works on the caller's lists in place. Removing a record shifts the later ones down, so the loops
// here step on only when nothing was removed, read the counts afresh each turn, and copy a record
// whose values must outlast a removal.
struct Cleaner {
    SystemLists& s;
    // Read by CleanUpSystemBars, which then leaves out the steps that weigh symbols and heads
    // against each other and against bar lines.
    bool handwritten;

    TRecognisedSymbol& S(int32_t i) { return s.symbols[i]; }
    int32_t Count() const { return *s.count; }
    int32_t StaveOfSymbol(int32_t i) const { return s.StaveOf(s.symbols[i].staffNumber); }
    // Also switches the shared scale metrics to this stave, which HeadsOnBarlines relies on when
    // it reads StaffHalfUnit afterwards. A negative stave switches nothing and answers the unit
    // that was set last.
    int32_t UnitOf(int32_t stave)
    {
        if (stave >= 0)
            SetStaffScaleMetrics(s.staves, stave);
        return Interpretation().StaffUnit;
    }

    // Collects the bar lines of each staff in a table, then moves a window of width tol from the
    // left end of the first stave to the right. Where enough staves have a bar line starting in
    // the window, WriteColumn writes one for each of them with a common code.
    void Align()
    {
        std::vector<std::vector<StoredBar>> table(kStaffSlots);
        const int32_t largest = TakeOutPerStaff(
            s.symbols, s.count, table, kBarSlots, -0x10000,
            [](const TRecognisedSymbol& b) { return b.code >= 48 && b.code <= 56; },
            [](const TRecognisedSymbol& b) { return StoredBar{b.xLeft, b.xRight, b.code}; });
        const TStaveRecord& F = s.staves[s.first];
        const int32_t N = CountSystemStaves(s.staves, s.staveCount, s.first);
        const int32_t tol = int32_t(1.5 * s.Space(s.first));
        // The scan goes on past the stave's right end when the collected bar lines reach farther.
        const int32_t E = std::max<int32_t>(F.right, largest);
        const int32_t n = std::min(GetReadBaseStaffCount(), kStaffSlots + 1);
        if (E < F.left || n < 2 || N <= 0)
            return;
        const int32_t resolution = GetPageResolution();
        std::vector<int32_t> match(size_t(n), -1);
        int32_t x = F.left;
        do {
            // Holds the position just before the nearest later bar line, so that empty stretches
            // are skipped in one step: at x = 100 with the next bar line at 180, jump is 179 and x
            // becomes 180. With none left, 65536 carries x beyond the end and stops the loop.
            int32_t jump = 65536, matched = 0;
            for (int32_t staff = 0; staff <= n - 2; ++staff) {
                match[size_t(staff)] = -1;
                const std::vector<StoredBar>& bars = table[size_t(staff)];
                for (size_t k = 0; k < bars.size(); ++k) {
                    if (bars[k].left - 1 > x)
                        jump = std::min(jump, bars[k].left - 1);
                    // Keeps the first bar line of the staff that starts in the window; -1 marks a
                    // staff without one.
                    if (match[size_t(staff)] < 0 && bars[k].left >= x && bars[k].left <= x + tol)
                        match[size_t(staff)] = int32_t(k);
                }
                matched += match[size_t(staff)] >= 0;
            }
            // Integer percentage of the system's staves: 3 of 5 gives 60 and passes, 2 of 4 gives
            // 50 and does not. Near the right end of the first stave 30 is enough; at 300 dpi,
            // near means less than 20 pixels.
            const int32_t share = matched * 100 / N;
            if (matched == 0) {
                x = jump + 1;
            } else if (share > 59 || (share >= 30 && std::abs(x - F.right) < resolution / 15)) {
                WriteColumn(table, match, n, N, x, tol);
                // Steps over the window just written, so its bar lines are not matched a second
                // time: with tol 15, a column at 100 covers 100 to 115 and the scan resumes at
                // 131.
                x += 2 * tol + 1;
            } else {
                // Too few staves agree at this x; moving one pixel may bring the bar line of
                // another staff into the window.
                x += 1;
            }
        } while (x - 1 < E);
    }

    // Lets the matched staves vote for one code, then writes that code on each of them, with edges
    // from the staff itself or from the nearest staff that read the winning code. Staves without a
    // match get nothing.
    void WriteColumn(const std::vector<std::vector<StoredBar>>& table, const std::vector<int32_t>& match, int32_t n,
                     int32_t N, int32_t x, int32_t tol)
    {
        auto at = [&](int32_t staff) -> const StoredBar& { return table[size_t(staff)][size_t(match[size_t(staff)])]; };
        int32_t votes[57] = {};
        for (int32_t staff = 0; staff <= n - 2; ++staff)
            if (match[size_t(staff)] >= 0)
                ++votes[at(staff).code];
        int32_t C = 48, best = votes[48];
        for (int32_t k = 49; k <= 56; ++k) {
            if (votes[k] <= 0)
                continue;
            // More votes win outright. On a tie any other code beats 48, and 52 also beats 50 and
            // 51; otherwise the lower code stays. Two votes each for 48 and 50 give 50, two each
            // for 50 and 51 also give 50.
            if (votes[k] > best)
                C = k, best = votes[k];
            else if (votes[k] == best && (k == 49 || (k == 52 && (C == 48 || C == 50 || C == 51)) || C == 48))
                C = k;
        }
        if (C == 54 || C == 56) {
            bool before = false;
            // One counting note or rest on any staff, ending left of x + tol, is enough to keep
            // the double bar.
            for (int32_t i = 0; i < *s.noteCount && !before; ++i)
                before = Counts(s.notes[i]) && s.notes[i].right < x + tol;
            for (int32_t i = 0; i < Count() && !before; ++i)
                before = S(i).code >= 64 && S(i).code <= 74 && S(i).doubt <= kLastCountingDoubt && S(i).xRight < x + tol;
            if (!before)
                C = 50;   // a double bar before any note or rest opens a repeat
        }
        for (int32_t staff = 0; staff <= n - 2; ++staff) {
            if (match[size_t(staff)] < 0)
                continue;
            // A staff that read another code borrows the edges of the nearest staff with code C,
            // the upper one on equal distance: staff 2 between 1 and 3 takes those of 1. If no
            // staff read C, which can happen once C was changed to 50, it keeps its own.
            int32_t from = staff;
            if (N >= 2 && at(staff).code != C) {
                int32_t above = -1, below = -1;
                for (int32_t k = staff - 1; k >= 0 && above < 0; --k)
                    if (match[size_t(k)] >= 0 && at(k).code == C)
                        above = k;
                for (int32_t k = staff + 1; k <= n - 2 && below < 0; ++k)
                    if (match[size_t(k)] >= 0 && at(k).code == C)
                        below = k;
                if (above >= 0 && (below < 0 || staff - above <= below - staff))
                    from = above;
                else if (below >= 0)
                    from = below;
            }
            const int32_t L = at(from).left, W = at(from).right - L;
            const int32_t stave = s.StaveOf(staff);
            if (stave < 0)
                continue;
            // Must come before the next test, which reads StaffUnitExact for this stave.
            SetStaffScaleMetrics(s.staves, stave);
            // Applies to the staves of the page's last system, when the bar line starts within 20
            // units of the right end. C keeps the new code for the staves that follow in this
            // column.
            if (C == 51 && stave >= s.staveCount - N && L > s.staves[stave].right - 20 * Interpretation().StaffUnitExact)
                C = 55;
            AddBarlineSymbol(s.symbols, s.count, C, L, L + W, staff, float(s.Space(stave) / 2), 100, C == 48 ? -99 : -128,
                             s.staves, stave, false);
            if (C != 48)
                s.RemoveHeadsOverlapping(staff, L, L + W, !(C == 50 || C == 51 || C == 52));
        }
    }

    // Moves record j to just before index to and lets it end left of the record after it.
    void MoveBefore(int32_t j, int32_t to)
    {
        // Copied first, because the shift by one place overwrites slot j.
        const TRecognisedSymbol moved = S(j);
        std::memmove(static_cast<void*>(s.symbols + to + 1), s.symbols + to, sizeof(TRecognisedSymbol) * size_t(j - to));
        S(to) = moved;
        TRecognisedSymbol& m = S(to);
        const TRecognisedSymbol& next = S(to + 1);
        if (next.xLeft < m.xLeft) {
            m.xRight = int16_t(m.xRight + (m.xLeft - next.xLeft) - 1);
            m.xLeft = int16_t(next.xLeft - 1);
        }
    }

    // Clears what stands between two digits of one staff that lie close together in x. Symbols
    // between them are removed, while bar lines, and in the first case keys too, are moved in
    // front of the pair. Sorting comes first because "between" is judged by index.
    void TimeSignatureDigits()
    {
        SortSymbolRecords(s.symbols, Count());
        for (int32_t d = 0; d < Count(); ++d) {
            if (!IsDigit(S(d).code) || S(d).prior > 99)
                continue;
            for (int32_t g = 0; g < Count(); ++g) {
                if (g == d || !IsDigit(S(g).code) || S(g).staffNumber != S(d).staffNumber)
                    continue;
                // Copies, since the moves and removals below shift the records that d and g point
                // at.
                const TRecognisedSymbol D = S(d), G = S(g);
                // The second digit may start anywhere from D's left edge to one gap beyond its
                // right edge: with D at 100 to 110 and gap 10, that is 100 to 120. An index above
                // d + 1 means that something stands between.
                if (g > d + 1 && G.xLeft <= D.xRight + D.gap && G.xLeft >= D.xLeft) {
                    for (int32_t j = d + 1; j < g;) {
                        const TRecognisedSymbol& x = S(j);
                        if (x.staffNumber != D.staffNumber || x.prior > 99 || IsDigit(x.code)) {
                            ++j;
                        } else if (IsBar(x.code) || IsKey(x.code)) {
                            MoveBefore(j, d);
                            // The moved record now has D's old slot, so D is one further on. The
                            // record before j has slid into slot j and was already seen, so j
                            // steps on as well.
                            ++d;
                            ++j;
                        } else {
                            s.RemoveSymbol(j);
                            // The second digit has slid down with the removal; without this the
                            // loop would run past it.
                            --g;
                        }
                    }
                } else if (g + 1 < d && G.xRight >= D.xLeft - D.gap && D.xRight >= G.xRight) {
                    for (int32_t j = g + 1; j < d;) {
                        const TRecognisedSymbol& x = S(j);
                        if (x.staffNumber != D.staffNumber || x.prior > 99 || IsDigit(x.code)) {
                            ++j;
                        } else if (IsBar(x.code)) {
                            MoveBefore(j, g);
                            ++g;
                            ++j;
                        } else {
                            s.RemoveSymbol(j);
                            --d;
                        }
                    }
                }
            }
        }
    }

    void MarksUnderSymbols()
    {
        for (int32_t i = 0; i < Count(); ++i) {
            const TRecognisedSymbol& x = S(i);
            // Symbols with prior 100 or more clear no marks, except keys, which do so at any
            // value.
            if (!(x.prior < 100 || IsKey(x.code)) || !KeepsSymbolsOnBar(x.code))
                continue;
            for (int32_t k = 0; k < *s.noteCount; ++k) {
                TNoteCandidate& c = s.notes[k];
                if (!Counts(c) || c.staffNumber != x.staffNumber)
                    continue;
                // Only the horizontal extents are compared, not the heights. After a removal m
                // stays, since another mark may now have that index, and the count is read again.
                for (int32_t m = 0; m < std::clamp<int32_t>(c.markCount, 0, kMaxAttachedMarks);)
                    if (c.marks[m].left < x.xRight && x.xLeft < c.marks[m].right)
                        RemoveAttachedMark(s.notes, k, m);
                    else
                        ++m;
            }
        }
        DropNotesCoveredByMarks(s.notes, s.noteCount);
    }

    void RestsOnHeads()
    {
        for (int32_t i = 0; i < Count();) {
            const TRecognisedSymbol& x = S(i);
            const int32_t n = StaveOfSymbol(i);
            bool on = false;
            if (x.code >= 70 && x.code <= 74 && x.prior <= 99 && n >= 0) {
                const int32_t yTop = GetStaffStepY(s.staves, s.staveCount, n, x.xLeft, x.topStep);
                const int32_t yBottom = GetStaffStepY(s.staves, s.staveCount, n, x.xLeft, x.bottomStep);
                // A head is taken as one space high from its top edge. For a rest from y 200 to
                // 240 and a space of 10, heads with a top of 191 to 239 lie on it.
                const float space = 2 * float(s.Space(n) / 2);
                for (int32_t k = 0; k < *s.noteCount && !on; ++k) {
                    const TNoteCandidate& c = s.notes[k];
                    on = Counts(c) && c.headCode <= 5 && c.staffNumber == x.staffNumber && c.left < x.xRight &&
                         x.xLeft < c.right && c.top < yBottom && float(c.top) + space > float(yTop);
                }
            }
            if (on)
                s.RemoveSymbol(i);
            else
                ++i;
        }
    }

    // The box is widened by unit on both sides and the edges count: with unit 5, a symbol from 100
    // to 110 meets bar lines that reach into 95 to 115.
    bool BarNear(int32_t staff, int32_t left, int32_t right, int32_t unit)
    {
        for (int32_t j = 0; j < Count(); ++j)
            if (IsBar(S(j).code) && S(j).staffNumber == staff && S(j).xRight >= left - unit && S(j).xLeft <= right + unit)
                return true;
        return false;
    }

    // Removes symbols of confidence 99 or less that pass the code test and stand on a bar line.
    template <class Test> void SymbolsOnBarlines(Test test)
    {
        for (int32_t i = 0; i < Count();) {
            const TRecognisedSymbol& x = S(i);
            if (x.prior <= 99 && test(x.code) && BarNear(x.staffNumber, x.xLeft, x.xRight, UnitOf(StaveOfSymbol(i))))
                s.RemoveSymbol(i);
            else
                ++i;
        }
    }

    // Settles conflicts between a head and a bar line on its staff: either the bar line gives up
    // its second line, which was the head's stem, or the head goes.
    void HeadsOnBarlines()
    {
        for (int32_t i = 0; i < *s.noteCount;) {
            const TNoteCandidate& h = s.notes[i];
            const int32_t n = s.StaveOf(h.staffNumber);
            bool removed = false;
            // Heads with confidence above 99 are left alone, and so are those with a doubt of 0 or
            // less and a head code up to 5.
            if (Counts(h) && h.confidence <= 99 && !(h.doubt <= 0 && h.headCode <= 5) && n >= 0) {
                const int32_t X = NoteStemX(h, UnitOf(n));
                const int32_t half = Interpretation().StaffHalfUnit;
                for (int32_t j = 0; j < Count() && !removed; ++j) {
                    TRecognisedSymbol& b = S(j);
                    if (!IsBar(b.code) || b.staffNumber != h.staffNumber)
                        continue;
                    // Either the stem or the head's own box may touch the bar line, with half a
                    // unit of slack on each side.
                    const bool near = (X >= b.xLeft - half && X <= b.xRight + half) ||
                                      (h.right >= b.xLeft - half && b.xRight + half >= h.left);
                    // A bar line cut back for this head's stem ends or starts one pixel beside it;
                    // the second run leaves that head alone.
                    if (!near || (b.code == 48 && (b.xRight == h.left - 1 || b.xLeft == h.right + 1)))
                        continue;
                    const int32_t centre = (b.xLeft + b.xRight) / 2;
                    if ((b.code == 54 || b.code == 56) && X != centre) {
                        // The second line of the double bar is this head's stem.
                        b.code = 48;
                        // The bar line keeps the side away from the head. With the bar line at 100
                        // to 108, the head's left edge and stem at 107 and the centre at 104, it
                        // is cut to 100 to 106.
                        if (centre < X)
                            b.xRight = int16_t(h.left - 1);
                        else
                            b.xLeft = int16_t(h.right + 1);
                    } else {
                        s.RemoveNote(i);
                        removed = true;
                    }
                }
            }
            if (!removed)
                ++i;
        }
    }

    // Removes notes and rests to the right of a stave's last bar line when that has code 49, 54 or
    // 56; after any other code they stay.
    void StaveEnds()
    {
        SortSymbolRecords(s.symbols, Count());
        for (int32_t n = s.first; n < s.End(); ++n) {
            // systemIndex counts staves from 1, while staffNumber in notes and symbols counts from
            // 0.
            const int32_t staff = s.staves[n].systemIndex - 1;
            // The start value lies below any 16-bit position, so the first bar line found replaces
            // it. A stave without one keeps code 48 and is skipped.
            int32_t R = -0x10000, code = 48;
            for (int32_t j = 0; j < Count(); ++j)
                if (IsBar(S(j).code) && S(j).staffNumber == staff && S(j).xRight > R)
                    R = S(j).xRight, code = S(j).code;
            if (code != 49 && code != 54 && code != 56)
                continue;
            for (int32_t k = 0; k < *s.noteCount;)
                if (Counts(s.notes[k]) && s.notes[k].staffNumber == staff && s.notes[k].confidence <= 99 &&
                    s.notes[k].right > R)
                    s.RemoveNote(k);
                else
                    ++k;
            for (int32_t j = 0; j < Count();)
                if (S(j).staffNumber == staff && S(j).code >= 64 && S(j).code <= 74 &&
                    S(j).doubt <= kLastCountingDoubt && S(j).prior <= 99 && S(j).xRight > R)
                    s.RemoveSymbol(j);
                else
                    ++j;
        }
    }

    // Clears the zone behind each counting clef, where only clefs, keys, time signatures and bar
    // lines may stand. The reach comes from the first stave's spacing and serves the whole system.
    void ZoneAfterClefs()
    {
        const int32_t reach = int32_t(8 * s.Space(s.first));
        for (int32_t k = 0; k < Count(); ++k) {
            if (S(k).code < 1 || S(k).code > 8 || S(k).doubt > kLastCountingDoubt)
                continue;
            const TRecognisedSymbol K = S(k);
            // The zone is at least half a gap wide and grows to the end of the farthest key or
            // time signature in reach: a clef ending at 100 with gap 10 gives 105, and a key from
            // 110 to 130 extends it to 130.
            int32_t Z = K.xRight + K.gap / 2;
            for (int32_t j = 0; j < Count(); ++j)
                if (S(j).staffNumber == K.staffNumber && (IsKey(S(j).code) || IsTime(S(j).code)) &&
                    S(j).xLeft >= K.xRight && S(j).xLeft <= K.xRight + reach)
                    Z = std::max<int32_t>(Z, S(j).xRight);
            for (int32_t j = 0; j < Count();) {
                const TRecognisedSymbol& x = S(j);
                const bool kept = (x.code >= 1 && x.code <= 8) || IsKey(x.code) || IsTime(x.code) || IsBar(x.code);
                if (x.staffNumber == K.staffNumber && !kept && x.xLeft < Z && K.xRight < x.xRight) {
                    s.RemoveSymbol(j);
                    // A removal below k moves the clef down one place; without this the outer loop
                    // would skip a record.
                    if (k > j)
                        --k;
                } else {
                    ++j;
                }
            }
            s.RemoveHeadsOverlapping(K.staffNumber, K.xRight, Z, false);
        }
    }

    void StaveGaps()
    {
        for (int32_t j = 0; j < Count();) {
            const int32_t n = StaveOfSymbol(j);
            // A stave has a gap only when both ends are 0 or more. Bar lines inside it are kept,
            // while other symbols and heads that overlap it go.
            const bool gap = n >= 0 && s.staves[n].gapStart >= 0 && s.staves[n].gapEnd >= 0;
            if (gap && !IsBar(S(j).code) && S(j).xLeft < s.staves[n].gapEnd && s.staves[n].gapStart < S(j).xRight)
                s.RemoveSymbol(j);
            else
                ++j;
        }
        for (int32_t n = s.first; n < s.End(); ++n)
            if (s.staves[n].gapStart >= 0 && s.staves[n].gapEnd >= 0)
                s.RemoveHeadsOverlapping(s.staves[n].systemIndex - 1, s.staves[n].gapStart, s.staves[n].gapEnd, false);
        SortSymbolRecords(s.symbols, Count());
    }
};

}  // namespace

int32_t NoteStemX(const TNoteCandidate& n, int32_t unit)
{
    // Indexes four stem measurements, by direction and side: 0 up left, 1 up right, 2 down left, 3
    // down right.
    const int32_t slot = (n.stemDown ? 2 : 0) + (n.stemOnRight ? 1 : 0);
    if (n.stemLength[slot] <= 0)
        return n.left;
    // The low byte counts inwards from a point four units outside the head. With unit 5 and 12 in
    // the byte, a right edge of 120 gives 120 + 20 - 12 = 128, and a left edge of 100 gives 92.
    const int32_t reach = n.stemOffset[slot] & 0xFF;
    return n.stemOnRight ? n.right + 4 * unit - reach : n.left + reach - 4 * unit;
}

void AlignSystemBarlines(SystemLists& s)
{
    Cleaner c{s, Interpretation().HandwrittenMusicActive};
    c.Align();
}

// Works on the bar lines now in the symbol list. With handwritten music only the digits, stave
// ends, empty bars and gaps are dealt with.
void CleanUpSystemBars(SystemLists& s)
{
    Cleaner c{s, Interpretation().HandwrittenMusicActive};
    c.TimeSignatureDigits();
    if (!c.handwritten) {
        c.MarksUnderSymbols();
        c.RestsOnHeads();
        // Codes 68 and 69 go before heads are judged; the wider test after StaveEnds then takes
        // every code that may not stay on a bar line.
        c.SymbolsOnBarlines([](int32_t code) { return code == 68 || code == 69; });
        c.HeadsOnBarlines();
    }
    c.StaveEnds();
    if (!c.handwritten) {
        c.SymbolsOnBarlines([](int32_t code) { return !KeepsSymbolsOnBar(code); });
        c.HeadsOnBarlines();
        c.ZoneAfterClefs();
    }
    // AddEmptyBarRests takes the record before a bar line as its left neighbour, so the list must
    // be in order here. StaveGaps comes last so that rests added inside a gap are cleared too.
    SortSymbolRecords(s.symbols, *s.count);
    AddEmptyBarRests(s.symbols, s.count, s.staves, s.first, s.staveCount, s.notes, *s.noteCount);
    c.StaveGaps();
}

void AddEmptyBarRests(TRecognisedSymbol* symbols, int32_t* symbolCount, const TStaveRecord* staves,
                      int32_t firstStave, int32_t staveCount, const TNoteCandidate* notes, int32_t noteCount)
{
    if (!symbols || !symbolCount || !staves)
        return;
    // Added rests go to the end and are visited too, but their code 74 is no bar line, so they
    // start nothing new.
    for (int32_t i = 0; i < *symbolCount; ++i) {
        const TRecognisedSymbol B = symbols[i];
        if (!IsBar(B.code) || B.doubt > kLastCountingDoubt)
            continue;
        const int32_t n = FindStaffInSystem(staves, staveCount, firstStave, B.staffNumber);
        if (n < 0 || staves[n].kind == 1)
            continue;
        // A bar line with no earlier symbol on its staff is measured from the stave's left end, as
        // if a plain bar line stood there.
        int32_t predRight = staves[n].left, predCode = 48;
        if (i > 0 && symbols[i - 1].staffNumber == B.staffNumber)
            predRight = symbols[i - 1].xRight, predCode = symbols[i - 1].code;
        // The bar must be at least three gaps wide, 30 pixels at gap 10. A neighbour such as a
        // rest means that the bar is not empty.
        if (B.xLeft - predRight < 3 * B.gap || !KeepsSymbolsOnBar(predCode))
            continue;
        bool head = false;
        for (int32_t k = 0; notes && k < noteCount && !head; ++k)
            head = Counts(notes[k]) && notes[k].staffNumber == B.staffNumber && notes[k].left >= predRight &&
                   notes[k].right <= B.xRight;
        if (head)
            continue;
        TRecognisedSymbol* r = AppendSymbolRecord(symbols, symbolCount);
        // Without a free record the remaining bars stay without a rest; those added so far are
        // kept.
        if (!r)
            return;
        // Centres a rest ten pixels wide: between 100 and 200, m is 150 and the rest runs from 145
        // to 155.
        const int32_t m = (predRight + B.xLeft) / 2;
        r->code = 74;
        r->value = 1;
        r->doubt = -5;
        r->topStep = 6;
        r->bottomStep = 10;
        r->xLeft = int16_t(m - 5);
        r->xRight = int16_t(m + 5);
        r->staffNumber = B.staffNumber;
    }
}
