// Tuplet detection in a bar grid.
#include "TupletDetection.h"

#include "StaffGeometry.h"

#include <algorithm>
#include <cstring>

// Finds unmarked tuplets by following one voice from a start cell, counting its cells in units of
// one value and weighing the count against the time signature and the finger digits on those
// cells. DetectTuplet screens the start with StartsHere, gathers a Group with Build and turns it
// into number, unit, span and cost; storing them in the cell is SetTuplet's job. ValidateTuplets
// runs the same detection over stored tuplets and drops those that come out differently, so any
// change to the detection also changes which tuplets survive.
int32_t TupletNoteDuration(int n, int32_t written, int32_t& remainder)
{
    // Leaves remainder as the caller set it, as does the power-of-two case; only the general
    // division writes it.
    if (n < 2)
        return written;
    if ((n & (n - 1)) == 0 && n <= 256)
        return written * 3 / 2;
    // Ends with 2^k as the largest power of two below n, the number of plain notes whose time the
    // n notes share. For n = 5, k is 2, so a written length of 80 becomes 80 * 4 / 5 = 64.
    int k = 0;
    while (k < 7 && (2 << k) < n)
        ++k;
    const int64_t scaled = int64_t(written) << k;
    remainder = int32_t(scaled % n);
    return int32_t(scaled / n);
}

// Searches the columns up to this one for a tuplet start of the same voice that reaches it; number
// 0 accepts any tuplet. The cell itself is skipped, so a start does not lie inside its own tuplet.
bool InsideTuplet(const GridColumn* grid, const int32_t* counts, int32_t column, int slot, int number)
{
    if (column < 0 || column >= GridColumnLimit)
        return false;
    const int voice = grid[column][slot].voice;
    for (int32_t c = 0; c <= column; ++c)
        for (int s = 0; s < counts[c]; ++s) {
            const TVoiceGridCell& o = grid[c][s];
            if ((c == column && s == slot) || o.Empty() || o.voice != voice || o.tupletNumber == 0)
                continue;
            // Compared unsigned, a negative end column turns into a huge one and counts as
            // reaching every column.
            if ((number == 0 || o.tupletNumber == number) && uint32_t(o.tupletEndColumn) >= uint32_t(column))
                return true;
        }
    return false;
}

void SetTuplet(TVoiceGridCell& cell, int number, int unit, int span, int endColumn, bool bracketed)
{
    cell.tupletNumber = uint8_t(number);
    // Stored one lower so that units 1 to 256 fit a byte; a reader adds the one back, as
    // ValidateTuplets does.
    cell.tupletUnitLess1 = uint8_t(unit - 1);
    cell.tupletSpan = span;
    cell.tupletEndColumn = endColumn;
    cell.tupletFlags = bracketed ? 1 : 0;
    std::fill(cell.tupletRect, cell.tupletRect + 4, 0);
}

namespace {

bool EitherBeam(const TVoiceGridCell& c) { return c.flags & (BeamedFlag | BeamContinuesFlag); }
bool BeamStart(const TVoiceGridCell& c) { return (c.flags & BeamedFlag) && !(c.flags & BeamContinuesFlag); }
bool Handwriting() { return Interpretation().HandwritingBarActive; }

struct Collected {
    TVoiceGridCell* cell;
    int count;
};

// Whether a fingering's bytes hold n: in a nibble, a high nibble of 5, and outside handwriting a
// low nibble of 5 for a three.
bool HoldsNumber(const TVoiceGridCell& f, int n)
{
    for (uint8_t b : f.fingerNumbers) {
        const int lo = b & 15, hi = b >> 4;
        if (lo == n || hi == n || hi == 5 || (n == 3 && lo == 5 && !Handwriting()))
            return true;
    }
    return false;
}

// Catches a digit naming twice the counted notes, such as a 6 over three of them; DetectTuplet
// then doubles the number and halves the unit.
bool HoldsDouble(const TVoiceGridCell& f, int n)
{
    for (uint8_t b : f.fingerNumbers) {
        const int lo = b & 15, hi = b >> 4;
        if (lo == 2 * n || hi == 2 * n || hi == 10 || (n == 3 && lo == 10 && !Handwriting()))
            return true;
    }
    return false;
}

// Build's running state. count is in units, not cells, and starts at 1 for the start cell, while
// the member counters leave the start cell out. target stays 0 until a stopping count is known.
struct Group {
    int count = 1, target = 0;
    int32_t endColumn = 0;
    bool halving = false, doubling = false;
    bool restMode = false, beamed = false, holdsUnbeamed = false, allUnbeamed = false, allBeamedNotes = false;
    int memberNotes = 0, memberRests = 0, memberBeamStarts = 0;
    Collected fingerings[32] = {};
    int fingeringCount = 0;
    bool failed = false; // a joining cell lies inside another tuplet while creating

    // Stores the count reached so far as the fingering's position in the group, which DetectTuplet
    // compares with the middle. Fingerings past the 32nd are dropped.
    void Collect(TVoiceGridCell& c)
    {
        if ((c.fingeringFlags & 1) && fingeringCount < 32)
            fingerings[fingeringCount++] = {&c, count};
    }
};

// One attempt from a fixed start cell. It borrows the time signature by reference, and voices must
// be set before StartsHere or Build, which pass it to BeamCompatible.
struct Detector {
    GridColumn* grid;
    const int32_t* counts;
    int32_t columnCount;
    int32_t column;
    int slot;
    bool creating;
    const BarTime& time;
    int voices = 1;

    const TVoiceGridCell& S() const { return grid[column][slot]; }

    bool Plausible(int n) const
    {
        if (time.Compound())
            return n >= 2 && n <= 10;
        return n >= 3 && n <= 10 && n != 4 && n != 8;
    }
    // Decides which counts pass with no digit to back them. In compound time a count of three on
    // the denominator's own code is an ordinary beat, so only a digit can make it a tuplet.
    bool Allowed(int n) const
    {
        if (!time.Compound())
            return n == 3 || n == 5 || n == 6 || n == 7 || n == 9 || n == 10;
        if (n < 2 || n > 10)
            return false;
        if (n == 6 && S().durationCode == time.denominatorCode + 1)
            return false;
        return !(n == 3 && S().durationCode == time.denominatorCode);
    }

    // Walks right from the start cell and lets at most one cell per column join, each judged
    // against the last member and the flags earlier members have set. equalOnly refuses values one
    // duration code away from the start's.
    Group Build(bool equalOnly) const
    {
        const TVoiceGridCell& s = S();
        Group g;
        g.endColumn = column;
        g.restMode = !s.IsNote();
        g.beamed = s.IsNote() && EitherBeam(s);
        g.holdsUnbeamed = s.IsNote() && !EitherBeam(s);
        g.allUnbeamed = !g.beamed;
        g.allBeamedNotes = g.beamed;
        g.Collect(grid[column][slot]);
        const TVoiceGridCell* last = &s;
        for (int32_t col = column + 1; col < columnCount; ++col) {
            bool any = false, joined = false;
            const bool firstFollowing = col == column + 1;
            for (int k = 0; k < counts[col] && !joined; ++k) {
                TVoiceGridCell& c = grid[col][k];
                if (c.Empty() || c.voice != s.voice)
                    continue;
                // Set before the tests: a column where the voice has cells but none fits ends the
                // group, while a column without the voice is passed over.
                any = true;
                if (c.dots != s.dots || c.durationCode > (c.IsNote() ? 6 : 5))
                    continue;
                if (c.IsNote() && last->IsNote()) {
                    if (EitherBeam(c) && c.durationCode <= 4 && !BeamCompatible(*last, c, voices))
                        continue;
                    // After a beamed note the next note must carry the beam on, or the group would
                    // run across two beams.
                    if (!(c.flags & BeamContinuesFlag) && EitherBeam(*last))
                        continue;
                }
                if (g.restMode && !c.IsNote() && last->IsNote())
                    continue;
                if (g.holdsUnbeamed && c.IsNote() && EitherBeam(c))
                    continue;
                if (!(c.flags & BeamContinuesFlag) && c.IsNote() &&
                    ((BeamStart(c) && g.memberNotes > 0) || (!EitherBeam(c) && g.beamed)))
                    continue;
                const int step = int(c.durationCode) - int(s.durationCode);
                const bool oneStep = !equalOnly && (step == 1 || step == -1) && (firstFollowing || g.target > 0);
                if (step != 0 && !oneStep)
                    continue;
                if (c.IsNote() && (c.flags & (SmallFlag | TimelessFlag)))
                    continue;
                if (creating && InsideTuplet(grid, counts, col, k, 0)) {
                    g.failed = true;
                    return g;
                }
                joined = true;
                const bool different = step != 0 && firstFollowing;
                // A shorter second value becomes the unit, so an unbeamed start is worth two of it
                // and 1 + 2 = 3 completes the group. A longer second value counts as two of the
                // start's value instead.
                if (different && step < 0) {
                    g.count += EitherBeam(s) && s.IsNote() ? 1 : 2;
                    g.halving = true;
                    g.target = 3;
                } else if (different) {
                    g.count += 2;
                    g.doubling = true;
                    g.target = 3;
                } else {
                    g.count += 1;
                }
                if (c.IsNote()) {
                    ++g.memberNotes;
                    if (BeamStart(c))
                        ++g.memberBeamStarts;
                    if (EitherBeam(c)) {
                        g.beamed = true;
                        g.allUnbeamed = false;
                    } else {
                        g.holdsUnbeamed = true;
                        g.allBeamedNotes = false;
                    }
                } else {
                    ++g.memberRests;
                    g.restMode = true;
                    g.allBeamedNotes = false;
                }
                // Two short notes between longer ones fill one place. Under one beam, codes 4, 3,
                // 3, 4 count 1, 2, 3; the look-ahead then sets the count back to 2 and the last
                // note makes it 3, with the unit no longer halved.
                if (g.halving && g.count == 3 && c.IsNote() && EitherBeam(c) && col + 1 < columnCount)
                    for (int j = 0; j < counts[col + 1]; ++j) {
                        const TVoiceGridCell& n = grid[col + 1][j];
                        if (!n.Empty() && n.voice == s.voice && n.IsNote() && (n.flags & BeamContinuesFlag) &&
                            n.durationCode == c.durationCode + 1) {
                            g.count = 2;
                            g.halving = false;
                            break;
                        }
                    }
                g.Collect(c);
                g.endColumn = col;
                last = &c;
                // Without a beam nothing marks where the group ends, so the count has to. Under a
                // beam of short notes no target is set here and the group can run to the beam's
                // end.
                const bool mayEnd = !c.IsNote() || (!EitherBeam(c) && g.allUnbeamed) || s.durationCode > 4;
                if (mayEnd) {
                    int smallest = 0;
                    for (int f = 0; f < g.fingeringCount; ++f)
                        for (uint8_t b : g.fingerings[f].cell->fingerNumbers) {
                            const int lo = b & 15;
                            if (Plausible(lo) && (smallest == 0 || lo < smallest))
                                smallest = lo;
                        }
                    // A plausible digit replaces the default of three: if a 5 was collected by the
                    // third unbeamed note, the group goes on until it counts five.
                    if (smallest != 0) {
                        if (smallest == g.count)
                            g.target = smallest;
                    } else {
                        const bool duplet = g.count == 2 && time.Compound() && s.durationCode == time.denominatorCode &&
                                            !different;
                        if (duplet)
                            g.target = 2;
                        else if (g.count == 3)
                            g.target = 3;
                    }
                }
            }
            if (!any)
                continue;
            if (!joined)
                break;
            if (g.target > 0 && g.count >= g.target)
                break;
        }
        return g;
    }

    // Answers the factor for the count: 1 when a digit names it, 2 when a digit names its double,
    // 0 when none does. All fingerings are tried for the exact number first.
    int Confirm(const Group& g, int c) const
    {
        for (int f = 0; f < g.fingeringCount; ++f)
            if (HoldsNumber(*g.fingerings[f].cell, c))
                return 1;
        for (int f = 0; f < g.fingeringCount; ++f)
            if (HoldsDouble(*g.fingerings[f].cell, c))
                return 2;
        return 0;
    }

    // Rejects cells that would give a group cut off at its front, such as the last note of a beam
    // or a note whose left neighbour in the voice belongs to the same run.
    bool StartsHere() const
    {
        const TVoiceGridCell& s = S();
        if (s.Empty() || s.dots != 0 || (s.flags & SmallFlag))
            return false;
        if ((s.flags & BeamContinuesFlag) && !(s.flags & BeamedFlag))
            return false;
        if (s.durationCode > (s.IsNote() ? 6 : 5))
            return false;
        if (column > 0) {
            for (int k = 0; k < counts[column - 1]; ++k) {
                const TVoiceGridCell& p = grid[column - 1][k];
                if (p.Empty() || p.voice != s.voice)
                    continue;
                if (s.IsNote() && (s.flags & BeamContinuesFlag) && s.durationCode <= 4 &&
                    p.durationCode == s.durationCode && !(p.flags & SmallFlag) &&
                    (!EitherBeam(p) || p.durationCode > 4 || BeamCompatible(p, s, voices)))
                    return false;
                if (!s.IsNote() && p.IsNote() && p.durationCode < 5 && !(p.flags & BeamContinuesFlag))
                    return false;
            }
        }
        return !(creating && InsideTuplet(grid, counts, column, slot, 0));
    }
};

} // namespace

// The output arguments are written after the last test, so a false return leaves them unchanged.
bool DetectTuplet(GridColumn* grid, const int32_t* counts, int32_t columnCount, int32_t column, int slot,
                  int& cost, int& number, int& unit, int& span, int32_t& endColumn, bool creating,
                  const BarTime& time)
{
    if (columnCount > GridColumnLimit || column < 0 || column >= columnCount || slot < 0 || slot >= counts[column])
        return false;
    Detector d{grid, counts, columnCount, column, slot, creating, time};
    d.voices = CountGridVoices(grid, counts, columnCount, true);
    if (!d.StartsHere())
        return false;
    const TVoiceGridCell& s = d.S();
    const bool hw = Handwriting();

    Group g = d.Build(false);
    if (g.failed)
        return false;
    int multiplier = d.Confirm(g, g.count);
    // A count with no digit that the time signature does not allow, or that mixes values outside
    // handwriting, gets a second try with equal values only.
    if (multiplier == 0 && !(d.Allowed(g.count) && (!(g.halving || g.doubling) || hw))) {
        g = d.Build(true);
        if (g.failed)
            return false;
        multiplier = d.Confirm(g, g.count);
        if (multiplier == 0 && !d.Allowed(g.count))
            return false;
    }
    bool confirmed = multiplier != 0;
    if (g.memberNotes < 1)
        return false;
    if (!confirmed && !hw) {
        if ((g.restMode && g.count > 3) || s.durationCode > 5 || ((g.allUnbeamed || s.durationCode > 4) && g.count > 3) ||
            (g.memberRests > 0 && g.memberNotes * 100 / g.memberRests < 40))
            return false;
    }
    const int m = std::max(multiplier, 1);
    const int n = g.count * m;
    // The cost grows with the number and with each missing sign. Without a digit, outside
    // handwriting, three equal beamed notes cost 1, a triplet with a rest or an unbeamed note 2,
    // and six beamed notes 3.
    int c = n > 3 ? n / 2 : 1;
    if (!confirmed) {
        if (g.halving || g.doubling)
            ++c;
        if (!g.allBeamedNotes)
            ++c;
        if (hw)
            ++c;
    }
    for (int32_t col = 0; col <= g.endColumn && col < columnCount; ++col)
        for (int k = 0; k < counts[col]; ++k) {
            const TVoiceGridCell& o = grid[col][k];
            if (!o.Empty() && o.voice != s.voice && o.tupletNumber == n && o.tupletEndColumn >= column)
                c = -1;
        }
    if (g.memberBeamStarts <= 1) {
        // The digit is expected at the middle: position 2 of 3, 3 of 5, 3 of 6. While the cost is
        // not negative, numbers below five accept it at any position and larger ones also at n /
        // 2.
        const int middle = n % 2 == 0 ? n / 2 : n / 2 + 1;
        for (int f = 0; f < g.fingeringCount; ++f) {
            const Collected& fc = g.fingerings[f];
            if (!HoldsNumber(*fc.cell, n))
                continue;
            if (fc.count == middle || (c >= 0 && (n < 5 || fc.count == n / 2))) {
                c = hw ? -1 : 0;
                confirmed = true;
                if (creating)
                    fc.cell->fingeringFlags &= uint8_t(~2);
                break;
            }
        }
    } else if (c > 0) {
        c *= g.memberBeamStarts;
    }
    // Durations are in ticks, eight to a 128th. Three notes of 128 ticks give unit 16 and span 48
    // * 2 / 3 = 32; with a 6 over them the unit is 8, the number 6 and the span still 32.
    int u = s.duration / 8 / m;
    if (g.halving)
        u /= 2;
    if (!confirmed && c >= 0 && (g.allUnbeamed || s.durationCode > 4))
        c |= WeakTupletBit;
    number = n;
    unit = u;
    span = TupletNoteDuration(n, u * n);
    endColumn = g.endColumn;
    cost = c;
    return true;
}

void ValidateTuplets(GridColumn* grid, const int32_t* counts, int32_t columnCount, int depth, const BarTime& time)
{
    const int32_t columns = std::min(columnCount, int32_t(GridColumnLimit));
    // Counted once beforehand, so dropping one tuplet does not change the depth test for the next.
    int starts = 0;
    for (int32_t col = 0; col < columns; ++col)
        for (int k = 0; k < counts[col]; ++k)
            if (!grid[col][k].Empty() && grid[col][k].tupletNumber != 0)
                ++starts;
    for (int32_t col = 0; col < columns; ++col)
        for (int k = 0; k < counts[col]; ++k) {
            TVoiceGridCell& c = grid[col][k];
            if (c.Empty() || c.tupletNumber == 0)
                continue;
            int cost = 0, number = 0, unit = 0, span = 0;
            int32_t end = 0;
            const bool found = DetectTuplet(grid, counts, columnCount, col, k, cost, number, unit, span, end, false, time);
            // With fewer than depth tuplets in the bar, weak ones go too. The sign is tested first
            // because -1 has every bit set, the weak bit included; such a tuplet, matched in
            // another voice, stays.
            if (!found || number != c.tupletNumber || unit != c.tupletUnitLess1 + 1 || span != c.tupletSpan ||
                (starts < depth && cost >= 0 && (cost & WeakTupletBit)))
                c.tupletNumber = 0;
        }
}
