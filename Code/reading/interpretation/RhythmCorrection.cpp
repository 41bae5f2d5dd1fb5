// The rhythm correction search of a bar and its proposals.
#include "RhythmCorrection.h"

#include "GridWriteBack.h"
#include "ReadingOptions.h"
#include "StaffGeometry.h"
#include "VoiceAssignment.h"
#include "VoiceTiming.h"

#include <algorithm>
#include <cstdlib>

namespace {

// While this holds, SearchBarRhythm tries tuplets and no other kind of move.
bool Handwriting() { return Interpretation().HandwritingBarActive; }
// BeamedFlag ties a note to the next column, BeamContinuesFlag to the one before. A note in the
// middle of a beam carries both.
bool EitherBeam(const TVoiceGridCell& c) { return c.flags & (BeamedFlag | BeamContinuesFlag); }
// An emptied cell keeps its old fields, so emptiness has to be tested before the rest of the cell
// is believed.
bool LiveNote(const TVoiceGridCell& c) { return !c.Empty() && c.IsNote(); }
// A non-empty note that may share a beam with g.
bool Linked(const TVoiceGridCell& g, const TVoiceGridCell& o, int voices)
{
    // Tests o alone for being live; callers have already tested g.
    return LiveNote(o) && BeamCompatible(g, o, voices);
}
// Keeps loops inside the grid's arrays when a caller's count is negative or above the limit.
int32_t Columns(int32_t columnCount) { return std::clamp(columnCount, int32_t(0), int32_t(GridColumnLimit)); }

void CopyWhole(const GridColumn* grid, const int32_t* counts, int32_t columnCount, BarGrid& to)
{
    CopyGrid(grid, counts, columnCount, to.cells, to.counts);
    to.columnCount = Columns(columnCount);
}

// Marks the cell without removing it, so slot numbers and counts stay valid for loops and for the
// start positions of deeper calls.
void Empty(TVoiceGridCell& c) { c.voice = GridEmptyVoice; }

// Whether the time signature can be measured in ticks.
bool KnownTime(int numerator, int denominatorCode)
{
    return numerator > 0 && numerator <= 255 && denominatorCode >= 0 && denominatorCode <= 15;
}

} // namespace

// The state of one SearchBarRhythm call. grid is the bar as handed in and is not changed through
// this pointer; work is the scratch copy for this depth, on which moves are made. cost and
// deletions are the totals of the moves that led here.
struct BarRhythmSearch::Node {
    const GridColumn* grid;
    const int32_t* counts;
    int32_t columnCount;
    BarGrid& work;
    int cost, deletions;
    int32_t startColumn;
    int startSlot, depth;
    bool survey;

    // Undoes whatever has been done to the scratch copy since the call began.
    void Restore()
    {
        CopyWhole(grid, counts, columnCount, work);
    }
};

BarRhythmSearch::BarRhythmSearch() : best_(std::make_unique<BarGrid>()), grid_(std::make_unique<BarGrid>()) {}

// Must come before Start, which snaps times to the bar length. A length of -1 means that the time
// signature cannot be measured: voices are then compared with one another, and some deletions are
// refused.
void BarRhythmSearch::SetBar(int numerator, int denominatorCode, int staff)
{
    time_ = BarTime{numerator, denominatorCode};
    barLength_ = KnownTime(numerator, denominatorCode) ? BarLengthTicks(numerator, denominatorCode) : -1;
    staff_ = staff;
}

// Makes the unchanged bar the first best, at cost 0, so that a variant has to beat the bar as it
// was read. Also clears the counters, call limit included, for the next bar.
void BarRhythmSearch::Start(const GridColumn* grid, const int32_t* counts, int32_t columnCount)
{
    CopyWhole(grid, counts, columnCount, *best_);
    int32_t most = 0;
    VoiceEndTimes(grid, counts, Columns(columnCount), bestTimes_, most);
    if (barLength_ >= 0)
        SnapVoiceTimesToBar(bestTimes_, barLength_);
    bestCost_ = 0;
    bestGoodness_ = most;
    counts_ = RhythmSearchCounts{};
}

bool BarRhythmSearch::IsDottedRhythmTime() const
{
    return (time_.denominatorCode == 5 || time_.denominatorCode == 6) && time_.numerator >= 2 && time_.numerator <= 4;
}

// Two moves plus one for each cell with a tuplet number, up to the limit: three such cells allow
// depth 5. The count is taken on the grid handed in, so it can differ between depths.
int BarRhythmSearch::DepthAllowed(const GridColumn* grid, const int32_t* counts, int32_t columnCount) const
{
    int starts = 0;
    for (int32_t col = 0; col < Columns(columnCount); ++col)
        for (int s = 0; s < counts[col]; ++s)
            if (!grid[col][s].Empty() && grid[col][s].tupletNumber != 0)
                ++starts;
    return std::min(2 + starts, RhythmSearchDepthLimit);
}

// Snaps the given times in place when the bar length is known, so callers that want to keep their
// values pass a copy.
int32_t BarRhythmSearch::Deviation(int32_t times[4]) const
{
    if (barLength_ < 0)
        return VoiceTimeMismatch(times, -1);
    SnapVoiceTimesToBar(times, barLength_);
    return MaxVoiceDeviation(times, barLength_);
}

// Tries one move at a time on the scratch copy and hands the changed bar to a deeper call, which
// judges it and tries further moves on it. The best result gathers in best_ and its companions.
// The return value only tells whether this call ran to its end; a false does not undo a best
// already found.
bool BarRhythmSearch::SearchBarRhythm(const GridColumn* grid, const int32_t* counts, int32_t columnCount, int cost,
                                      int deletions, int32_t startColumn, int startSlot, int depth, bool survey)
{
    if (counts_.calls >= RhythmSearchCallLimit)
        return false;
    ++counts_.calls;
    // Refuses bars that do not fit the grid and depths beyond the allowance, before any scratch
    // copy is made. Such a call still counts towards the call limit.
    if (columnCount < 0 || columnCount > GridColumnLimit || depth < 0 ||
        depth > DepthAllowed(grid, counts, columnCount))
        return false;
    counts_.deepest = std::max(counts_.deepest, depth);
    // The grids are held by pointer, so growing the list does not move those that calls higher up
    // still refer to.
    while (int(work_.size()) <= depth)
        work_.push_back(std::make_unique<BarGrid>());
    Node n{grid, counts, columnCount, *work_[size_t(depth)], cost, deletions, startColumn, startSlot, depth, survey};
    n.Restore();

    const int kinds = Handwriting() ? 1 : 8;
    // Kinds are tried in number order, over all cells from the start position. The numbers are
    // those of ApplyMove.
    for (int kind = 1; kind <= kinds; ++kind) {
        // Cells before the start position are passed over, so two moves on different cells are not
        // tried again in the reverse order. A start at column 3, slot 1 takes column 3 from slot 1
        // and column 4 from slot 0.
        for (int32_t col = std::max(startColumn, int32_t(0)); col < n.work.columnCount; ++col)
            for (int slot = col == startColumn ? std::max(startSlot, 0) : 0; slot < n.work.counts[col]; ++slot) {
                if (n.work.cells[col][slot].Empty())
                    continue;
                // The cost starts at 0 and is added to the total below, while the deletions start
                // from the total and are raised in place.
                int moveCost = 0, moveDeletions = deletions;
                if (!ApplyMove(kind, n, col, slot, moveCost, moveDeletions))
                    continue;
                BarGrid& w = n.work;
                // A new value or an emptied cell can upset a tuplet that includes it, so the
                // tuplets are gone through before the variant is searched.
                ValidateTuplets(w.cells, w.counts, w.columnCount, depth + 1, time_);
                // Going on from slot + 1 keeps the deeper call from changing the same cell again
                // as its own starting point.
                SearchBarRhythm(w.cells, w.counts, w.columnCount, cost + moveCost, moveDeletions, col, slot + 1,
                                depth + 1, survey);
                // Lets every level unwind at once without judging; the best so far stands.
                if (counts_.calls >= RhythmSearchCallLimit)
                    return false; // the search as a whole has stopped
                n.Restore();
            }
        // Rates the bar this call was given, not the variants, which the deeper calls have judged.
        Judge(n);
    }
    return true;
}

// Makes one move on the cell and sets its own cost. Kind 1 sets a tuplet, 2 removes a dot, 3
// empties short notes or rests, 4 to 6 change a value or add a dot by proposal, 7 deletes a stray
// note and 8 gives small notes time. False means that there is nothing to search further.
bool BarRhythmSearch::ApplyMove(int kind, Node& n, int32_t column, int slot, int& cost, int& deletions)
{
    BarGrid& w = n.work;
    TVoiceGridCell& c = w.cells[column][slot];
    switch (kind) {
    case 1: {
        int detected = 0, number = 0, unit = 0, span = 0;
        int32_t end = 0;
        if (!DetectTuplet(w.cells, w.counts, w.columnCount, column, slot, detected, number, unit, span, end, true,
                          time_) ||
            unit < 1 || unit > 256 || span <= 0)
            return false;
        SetTuplet(c, number, unit, span, end, ReadOptions().bracketTuplets);
        // A negative result is used as the cost unchanged; otherwise the weak bit is masked out,
        // so that it does not count as a huge cost.
        cost = detected >= 0 ? (detected & ~WeakTupletBit) : detected;
        return true;
    }
    case 2:
        if (c.dots == 0)
            return false;
        --c.dots;
        // The duration is stored beside code and dots, so it has to be worked out again or the
        // voice times would still use the old value.
        c.duration = NoteDurationTicks(c.durationCode, c.dots);
        cost = 2;
        return true;
    case 3: {
        const bool certain = c.flags & CertainFlag;
        if (c.IsNote()) {
            // Certain and marked notes stay, as do those with codes below 7. Code 8 may go even
            // when the bar length is unknown; the others need a known length.
            if (n.survey || certain || (c.flags & MarkedFlag) || c.durationCode < 7 ||
                !(c.durationCode == 8 || barLength_ > 0))
                return false;
            Empty(c);
            cost = 2;
            ++deletions;
            ++counts_.emptiedNotes;
            return true;
        }
        // A copy, because the loop below can empty this very cell, and its voice is still needed
        // afterwards.
        const TVoiceGridCell rest = c;
        bool applied = false;
        if ((rest.flags & InvisibleFlag) && !certain) {
            // All uncertain invisible rests from the start position on go in one move, which
            // counts as one deletion at cost -1 however many they are.
            for (int32_t col = std::max(n.startColumn, int32_t(0)); col < w.columnCount; ++col)
                for (int s = col == n.startColumn ? std::max(n.startSlot, 0) : 0; s < w.counts[col]; ++s) {
                    TVoiceGridCell& o = w.cells[col][s];
                    if (!o.Empty() && !o.IsNote() && (o.flags & InvisibleFlag) && !(o.flags & CertainFlag))
                        Empty(o);
                }
            cost = -1;
            ++deletions;
            ++counts_.emptiedInvisibleRests;
            applied = true;
        }
        // A rest beside a note of its own voice in the same column may go whatever its value;
        // otherwise its code must be at least 4.
        bool ownVoiceNote = false;
        for (int s = 0; s < w.counts[column]; ++s)
            ownVoiceNote = ownVoiceNote ||
                           (s != slot && LiveNote(w.cells[column][s]) && w.cells[column][s].voice == rest.voice);
        if (!n.survey && !certain && (rest.durationCode >= 4 || ownVoiceNote)) {
            Empty(c);
            // Codes below 6 cost 4 more: a visible rest of code 5 costs 6, one of code 6 costs 2.
            // For an invisible rest this adds to the -1 above, so code 6 ends at 1.
            cost += 2 + (rest.durationCode < 6 ? 4 : 0);
            ++deletions;
            ++((rest.flags & InvisibleFlag) ? counts_.emptiedInvisibleRests : counts_.emptiedVisibleRests);
            applied = true;
        }
        return applied;
    }
    case 4:
    case 5:
    case 6: {
        // The proposals read the scratch copy, so they see the moves already made on the way here.
        // For kinds 4 and 5 the value is a duration code, for kind 6 a number of dots.
        const RhythmProposal p = kind == 4   ? ProposeBeamValue(w.cells, w.counts, w.columnCount, column, slot)
                                 : kind == 5 ? ProposeShorterValue(w.cells, w.counts, w.columnCount, column, slot)
                                             : ProposeDot(w.cells, w.counts, w.columnCount, column, slot);
        // A beam value moves exactly one step; a shorter value must differ.
        if (!p.apply || (kind == 4 && std::abs(p.value - int(c.durationCode)) != 1) ||
            (kind == 5 && p.value == c.durationCode))
            return false;
        (kind == 6 ? c.dots : c.durationCode) = uint16_t(p.value);
        c.duration = NoteDurationTicks(c.durationCode, c.dots);
        cost = p.cost;
        return true;
    }
    case 7: {
        // Without a known bar length there is no measure of whether the bar is better off without
        // the note, so nothing is deleted.
        if (n.survey || barLength_ < 0 || !c.IsNote() || (c.flags & (CertainFlag | MarkedFlag)))
            return false;
        const RhythmProposal p = ProposeDeletion(w.cells, w.counts, w.columnCount, column, slot);
        if (!p.apply)
            return false;
        Empty(c);
        cost = p.cost;
        ++deletions;
        ++counts_.emptiedNotes;
        return true;
    }
    case 8: {
        if (!c.IsNote() || (c.flags & (SmallFlag | TimelessFlag)) != (SmallFlag | TimelessFlag))
            return false;
        // An ordinary note with a code below 6 in the column keeps the small note timeless.
        for (int s = 0; s < w.counts[column]; ++s) {
            const TVoiceGridCell& o = w.cells[column][s];
            if (s != slot && LiveNote(o) && !(o.flags & SmallFlag) && o.durationCode < 6)
                return false;
        }
        // All small notes from the start position on are given time together. The move is free;
        // Judge decides by the resulting times.
        for (int32_t col = std::max(n.startColumn, int32_t(0)); col < w.columnCount; ++col)
            for (int s = col == n.startColumn ? std::max(n.startSlot, 0) : 0; s < w.counts[col]; ++s) {
                TVoiceGridCell& o = w.cells[col][s];
                if (LiveNote(o) && (o.flags & SmallFlag))
                    o.flags &= uint16_t(~TimelessFlag);
            }
        cost = 0;
        return true;
    }
    default:
        return false;
    }
}

// Compares the scratch copy with the best so far and replaces the best if it wins. Fit to the bar
// and the cost of the moves are weighed together, with goodness and total time to settle ties.
void BarRhythmSearch::Judge(Node& n)
{
    BarGrid& w = n.work;
    bool smallTimed = false;
    for (int32_t col = 0; col < w.columnCount; ++col)
        for (int s = 0; s < w.counts[col]; ++s) {
            const TVoiceGridCell& c = w.cells[col][s];
            smallTimed = smallTimed || (!c.Empty() && (c.flags & SmallFlag) && !(c.flags & TimelessFlag));
        }
    // Emptied cells and newly timed small notes change which notes can share a voice, so voices
    // are assigned anew, and tuplets checked after them, before times are taken.
    if (n.deletions > 0 || smallTimed) {
        AssignBarVoices(w.cells, w.counts, w.columnCount, time_.numerator, time_.denominatorCode, staff_);
        ValidateTuplets(w.cells, w.counts, w.columnCount, n.depth + 1, time_);
    }
    int32_t times[4], most = 0;
    VoiceEndTimes(w.cells, w.counts, w.columnCount, times, most);
    // A bar in which no voice has any time is not a candidate, however cheap it was to reach.
    if (times[0] == 0 && times[1] == 0 && times[2] == 0 && times[3] == 0)
        return;

    // Deletions lower the goodness; a column where a timed small note stands with an ordinary cell
    // raises it by one. With most 4, one deletion and two such columns it is 4 - 1 + 2 = 5.
    int goodness = most - n.deletions;
    for (int32_t col = 0; col < w.columnCount; ++col) {
        bool small = false, ordinary = false;
        for (int s = 0; s < w.counts[col]; ++s) {
            const TVoiceGridCell& c = w.cells[col][s];
            if (c.Empty())
                continue;
            small = small || (c.IsNote() && (c.flags & SmallFlag) && !(c.flags & TimelessFlag));
            ordinary = ordinary || !(c.flags & SmallFlag);
        }
        if (small && ordinary)
            ++goodness;
    }

    const int32_t deviation = Deviation(times);
    int32_t bestTimes[4];
    // Copied because Deviation may alter the times it is given.
    std::copy(bestTimes_, bestTimes_ + 4, bestTimes);
    const int32_t bestDeviation = Deviation(bestTimes);
    // One unit of cost weighs as much as two ticks of deviation: deviation 6 at cost 2 has price
    // 10 and beats deviation 12 at cost 0.
    const int32_t price = deviation + 2 * n.cost, bestPrice = bestDeviation + 2 * bestCost_;
    bool wins;
    // The order of these tests matters: with equal deviation the goodness decides even against a
    // lower cost, and price comes into play only after that.
    if (deviation == bestDeviation && goodness != bestGoodness_)
        wins = goodness > bestGoodness_;
    else if (price == bestPrice)
        wins = goodness > bestGoodness_ ||
               (goodness == bestGoodness_ && SumVoiceTimes(times) > SumVoiceTimes(bestTimes));
    // A negative cost (a note deleted as stray) is preferred only when it leaves the bar fitting no
    // worse: a bar that already fits must not lose a note to it.
    else if ((n.cost < 0) != (bestCost_ < 0) && (n.cost < 0 ? deviation <= bestDeviation : bestDeviation <= deviation))
        wins = n.cost < 0;
    else
        wins = price < bestPrice;
    // The stems are checked last, so only for a variant that would otherwise win.
    if (!wins || !VoiceStemsConsistent(w.cells, w.counts, w.columnCount))
        return;
    // Grid, times, cost and goodness describe the same variant and must be replaced together, as
    // the next comparison uses them all.
    CopyWhole(w.cells, w.counts, w.columnCount, *best_);
    std::copy(times, times + 4, bestTimes_);
    bestCost_ = n.cost;
    bestGoodness_ = goodness;
}

// Lets the notes under the same beam vote on the value of the note. seen counts them by duration
// code, with the note itself as the first vote, and the nearest code voted for by others is
// proposed. The grid is not const because a note of code 5 can be given beam flags here.
RhythmProposal BarRhythmSearch::ProposeBeamValue(GridColumn* grid, const int32_t* counts, int32_t columnCount,
                                                 int32_t column, int slot) const
{
    const int32_t columns = Columns(columnCount);
    TVoiceGridCell& g = grid[column][slot];
    const int code = g.durationCode;
    if (!LiveNote(g) || code >= 6)
        return {};
    const int voices = CountGridVoices(grid, counts, columns, true);
    int seen[16] = {};
    seen[code] = 1;
    // Whether another note of g's column with the flag is linked to o.
    const auto otherLinked = [&](const TVoiceGridCell& o, uint16_t flag) {
        for (int s = 0; s < counts[column]; ++s) {
            const TVoiceGridCell& h = grid[column][s];
            if (s != slot && LiveNote(h) && (h.flags & flag) && BeamCompatible(h, o, voices))
                return true;
        }
        return false;
    };
    // The first note of a column with the flag that is linked to g, or null.
    const auto firstLinked = [&](int32_t col, uint16_t flag) -> const TVoiceGridCell* {
        for (int s = 0; s < counts[col]; ++s) {
            const TVoiceGridCell& o = grid[col][s];
            if ((o.flags & flag) && Linked(g, o, voices))
                return &o;
        }
        return nullptr;
    };
    // A note of code 5 is tried as a beam member by looking at the two neighbouring columns,
    // whatever its own flags say.
    if (code == 5) {
        if (column > 0)
            for (int s = 0; s < counts[column - 1]; ++s) {
                const TVoiceGridCell& p = grid[column - 1][s];
                // A neighbour whose beam already goes on to another note of this column is left to
                // that note.
                if ((p.flags & BeamedFlag) && Linked(g, p, voices) && !otherLinked(p, BeamContinuesFlag)) {
                    ++seen[p.durationCode & 15];
                    g.flags |= BeamContinuesFlag;
                    break;
                }
            }
        if (column + 1 < columns)
            for (int s = 0; s < counts[column + 1]; ++s) {
                const TVoiceGridCell& q = grid[column + 1][s];
                if ((q.flags & BeamContinuesFlag) && Linked(g, q, voices) && !otherLinked(q, BeamedFlag)) {
                    ++seen[q.durationCode & 15];
                    g.flags |= BeamedFlag;
                    break;
                }
            }
    } else {
        // Follows the beam back column by column until it starts or no linked note carries it on.
        if (g.flags & BeamContinuesFlag)
            for (int32_t col = column - 1; col >= 0; --col) {
                const TVoiceGridCell* p = firstLinked(col, BeamedFlag);
                if (!p)
                    break;
                ++seen[p->durationCode & 15];
                if (!(p->flags & BeamContinuesFlag))
                    break; // the beam's start
            }
        // The same to the right, as long as a linked note continues the beam.
        if (g.flags & BeamedFlag)
            for (int32_t col = column + 1; col < columns; ++col) {
                const TVoiceGridCell* q = firstLinked(col, BeamContinuesFlag);
                if (!q)
                    break;
                ++seen[q->durationCode & 15];
            }
    }
    // The nearest voted codes at most 3 steps away on either side; above, the search ends at code
    // 5.
    int lower = -1, higher = -1;
    for (int c = code - 1; c >= std::max(0, code - 3) && lower < 0; --c)
        if (seen[c])
            lower = c;
    for (int c = code + 1; c <= std::min(5, code + 3) && higher < 0; ++c)
        if (seen[c])
            higher = c;
    // The nearer code wins, and the lower one on a tie: code 3 with 1 and 4 gives 4, with 2 and 4
    // gives 2. Without a lower code, the higher one must be at most code steps away, so code 1 can
    // go to 2 but not to 3.
    int value = -1;
    if (lower >= 0)
        value = higher >= 0 && higher - code < code - lower ? higher : lower;
    else if (higher >= 0 && higher - code < code + 1)
        value = higher;
    if (value < 0)
        return {};
    int mostOther = 0;
    for (int c = 0; c < 16; ++c)
        if (c != code)
            mostOther = std::max(mostOther, seen[c]);
    // A draw is enough to propose. A note of code 2 with two neighbours of code 3 has one vote
    // against two and may change; with neighbours 2 and 3 it has two against one and stays.
    if (mostOther < seen[code])
        return {};
    return {true, value, code == 5 ? 1 : EitherBeam(g) ? 2 : 4};
}

// Looks for a reason to shorten the note: first a dotted note just before it in a dotted rhythm,
// then a shorter note beamed to it on either side. A lower code is a shorter value.
RhythmProposal BarRhythmSearch::ProposeShorterValue(const GridColumn* grid, const int32_t* counts,
                                                    int32_t columnCount, int32_t column, int slot) const
{
    const int32_t columns = Columns(columnCount);
    const TVoiceGridCell& g = grid[column][slot];
    if (!LiveNote(g) || g.dots != 0 || g.durationCode == 0)
        return {};
    const int voices = CountGridVoices(grid, counts, columns, true);
    RhythmProposal dotted;
    if (IsDottedRhythmTime() && column > 0) {
        const int32_t half = g.duration / 2;
        for (int s = 0; s < counts[column - 1]; ++s) {
            const TVoiceGridCell& p = grid[column - 1][s];
            if (!Linked(g, p, voices) || p.dots != 1)
                continue;
            // Without its dot the earlier note should be about half as long as this one. For 96
            // ticks after a dotted 72, 72 * 2 / 3 = 48 equals the half, so one code less is
            // proposed at cost 2. After a dotted 144 the result 96 exceeds 94, and the note stays.
            const int32_t undotted = p.duration * 2 / 3;
            if (undotted >= half - 1 && undotted <= g.duration - 2)
                dotted = {true, g.durationCode - 1, std::abs(undotted - half) > 1 ? 3 : 2};
        }
        if (dotted.apply)
            return dotted;
    }
    RhythmProposal fromBefore, fromAfter;
    if ((g.flags & BeamContinuesFlag) && column > 0)
        for (int s = 0; s < counts[column - 1]; ++s) {
            const TVoiceGridCell& p = grid[column - 1][s];
            if (Linked(g, p, voices) && (p.flags & BeamedFlag) && p.dots == 0 && p.durationCode < g.durationCode) {
                fromBefore = {true, p.durationCode, 3};
                break;
            }
        }
    if ((g.flags & BeamedFlag) && column + 1 < columns)
        for (int s = 0; s < counts[column + 1]; ++s) {
            const TVoiceGridCell& q = grid[column + 1][s];
            if (Linked(g, q, voices) && (q.flags & BeamContinuesFlag) && q.dots == 0 &&
                q.durationCode < g.durationCode) {
                fromAfter = {true, q.durationCode, 3};
                break;
            }
        }
    // The following note has precedence over the one before when both are shorter.
    return fromAfter.apply ? fromAfter : fromBefore;
}

// The counterpart of the dotted case above: here the dot itself is missing, and a short next note
// is the sign of it. Beamed notes and notes in the last column are left alone.
RhythmProposal BarRhythmSearch::ProposeDot(const GridColumn* grid, const int32_t* counts, int32_t columnCount,
                                           int32_t column, int slot) const
{
    const int32_t columns = Columns(columnCount);
    const TVoiceGridCell& g = grid[column][slot];
    if (!IsDottedRhythmTime() || !LiveNote(g) || g.dots != 0 || EitherBeam(g) || column + 1 >= columns)
        return {};
    const int voices = CountGridVoices(grid, counts, columns, true);
    const int32_t half = g.duration / 2;
    RhythmProposal p;
    for (int s = 0; s < counts[column + 1]; ++s) {
        const TVoiceGridCell& q = grid[column + 1][s];
        // For 96 ticks the half is 48: a next note of 48 gives cost 2, one of 24 gives cost 3, and
        // one of 96 gives no dot.
        if (Linked(g, q, voices) && q.dots == 0 && q.duration <= half + 1)
            p = {true, 1, std::abs(q.duration - half) > 1 ? 3 : 2};
    }
    return p;
}

// Proposes deleting a note that nothing else in the bar supports. Bars of three columns or fewer
// and notes spanning two steps or more are left out. The cost tells how stray the note looks: 4 by
// default, 2 beside an unlinked note in its column, -1 when farSide finds a note.
RhythmProposal BarRhythmSearch::ProposeDeletion(const GridColumn* grid, const int32_t* counts, int32_t columnCount,
                                                int32_t column, int slot) const
{
    const int32_t columns = Columns(columnCount);
    const TVoiceGridCell& g = grid[column][slot];
    if (!LiveNote(g) || columns <= 3 || int(g.maxStep) - int(g.minStep) >= 2)
        return {};
    // Another note in the column at different steps rules the deletion out; only notes at exactly
    // the same steps are tolerated.
    for (int s = 0; s < counts[column]; ++s) {
        const TVoiceGridCell& o = grid[column][s];
        if (s != slot && LiveNote(o) && (o.minStep != g.minStep || o.maxStep != g.maxStep))
            return {};
    }
    const int voices = CountGridVoices(grid, counts, columns, true);
    // One note of code 6 or less anywhere in the bar that could share a beam with this one is
    // enough to keep it.
    for (int32_t col = 0; col < columns; ++col)
        for (int s = 0; s < counts[col]; ++s)
            if (!(col == column && s == slot) && grid[col][s].durationCode <= 6 && Linked(g, grid[col][s], voices))
                return {};
    int cost = 4;
    for (int s = 0; s < counts[column]; ++s)
        if (s != slot && LiveNote(grid[column][s]) && !Linked(g, grid[column][s], voices))
            cost = 2;
    if (g.durationCode <= 6) {
        bool previousLinked = false;
        if (column > 0)
            for (int s = 0; s < counts[column - 1]; ++s)
                previousLinked = previousLinked || (grid[column - 1][s].durationCode <= 6 &&
                                                    Linked(g, grid[column - 1][s], voices));
        // Looks for an unlinked note of code 6 or less on one side of g: its minStep is at most
        // g's maxStep when g's stem is down, and at least g's maxStep otherwise.
        const auto farSide = [&](int32_t col) {
            for (int s = 0; s < counts[col]; ++s) {
                const TVoiceGridCell& f = grid[col][s];
                if ((col == column && s == slot) || !LiveNote(f) || f.durationCode > 6 || Linked(g, f, voices))
                    continue;
                if ((g.flags & StemDownFlag) ? f.minStep <= g.maxStep : f.minStep >= g.maxStep)
                    return true;
            }
            return false;
        };
        if (farSide(column) || (column > 0 && farSide(column - 1)) ||
            (!previousLinked && column + 1 < columns && farSide(column + 1)))
            cost = -1;
    }
    return {true, 0, cost};
}

// Measures a bar. Beams are linked and voices assigned in the caller's grid before the search
// starts from it; the winning variant stays in search, while the caller gets its times and
// goodness.
bool FitBar(BarRhythmSearch& search, GridColumn* grid, int32_t* counts, int32_t& columnCount, int numerator,
            int denominatorCode, int32_t voiceTimes[4], int& goodness, int staff, bool survey)
{
    search.SetBar(numerator, denominatorCode, staff);
    if (columnCount < 0 || columnCount > GridColumnLimit) {
        std::fill(voiceTimes, voiceTimes + 4, 0);
        goodness = 0;
        return true; // a bar too long for the grid is not measured
    }
    LinkBeamStarts(grid, counts, columnCount);
    AssignBarVoices(grid, counts, columnCount, numerator, denominatorCode, staff);
    search.Start(grid, counts, columnCount);
    search.SearchBarRhythm(grid, counts, columnCount, 0, 0, 0, 0, 0, survey);
    std::copy(search.BestTimes(), search.BestTimes() + 4, voiceTimes);
    goodness = search.BestGoodness();
    return true;
}

// The search ends with this call, and the winning grid with it; use the overload above to keep it.
bool FitBar(GridColumn* grid, int32_t* counts, int32_t& columnCount, int numerator, int denominatorCode,
            int32_t voiceTimes[4], int& goodness, int staff, bool survey)
{
    BarRhythmSearch search;
    return FitBar(search, grid, counts, columnCount, numerator, denominatorCode, voiceTimes, goodness, staff, survey);
}

// Fits the bar and writes it back to the stream. A bar that cannot be read to its end, or has too
// many columns, leaves the stream alone and returns end unchanged.
int32_t FitAndRewriteBar(BarRhythmSearch& search, std::vector<uint8_t>& stream, int32_t start, int32_t end,
                         int32_t rectIndex, int numerator, int denominatorCode, int staff)
{
    if (!BarReadsToItsEnd(stream, start, end))
        return end;
    BarGrid* g = &search.Grid();
    FillBarGrid(stream.data(), start, end, rectIndex, g->cells, g->counts, g->columnCount);
    if (g->columnCount > GridColumnLimit)
        return end;
    LinkBeamStarts(g->cells, g->counts, g->columnCount);
    AssignBarVoices(g->cells, g->counts, g->columnCount, numerator, denominatorCode, staff);
    // A bar whose time cannot be measured skips the search, but is still written back with its
    // beams and voices.
    if (KnownTime(numerator, denominatorCode)) {
        search.SetBar(numerator, denominatorCode, staff);
        search.Start(g->cells, g->counts, g->columnCount);
        search.SearchBarRhythm(g->cells, g->counts, g->columnCount, 0, 0, 0, 0, 0, false);
        // The variant is taken over only if its cost is negative or its voices agree with the bar
        // length; otherwise the bar is written back with the values it was filled with.
        if (search.BestCost() < 0 || VoicesAgree(search.BestTimes(), search.BarLength()) >= 0) {
            const BarGrid& best = search.Best();
            CopyWhole(best.cells, best.counts, best.columnCount, *g);
        }
    }
    return WriteBackGrid(stream, start, end, g->cells, g->counts, g->columnCount, rectIndex, true);
}

// Builds a fresh search for one bar. For many bars, passing one search to the overload above
// reuses its grids, since SetBar and Start reset what belongs to a bar.
int32_t FitAndRewriteBar(std::vector<uint8_t>& stream, int32_t start, int32_t end, int32_t rectIndex, int numerator,
                         int denominatorCode, int staff)
{
    BarRhythmSearch search;
    return FitAndRewriteBar(search, stream, start, end, rectIndex, numerator, denominatorCode, staff);
}
