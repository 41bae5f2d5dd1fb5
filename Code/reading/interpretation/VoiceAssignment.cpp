// Voice assignment of a bar grid.
#include "VoiceAssignment.h"

#include "VoiceTiming.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// Gives the cells of a bar grid voices 0 to 3, where 0 and 2 serve the upper side, 1 and 3 the
// lower, and 0 and 1 are the outer ones. AssignBarVoices works on copies: it voices cells by stem
// or height, lets rests and beams correct that, then checks voice times and stems and tries other
// layouts if they fail. SearchVoiceSegments instead tries voices one beam-bound segment at a time
// and keeps the best score. Both call GiveTimelessNotesVoices before checking, since timeless
// notes borrow the voice of later timed ones.
int Centre(const TVoiceGridCell& c) { return (c.top + c.bottom) / 2; }
// Timeless notes are left out wherever cells compete for a voice; they get theirs afterwards from
// the timed notes that follow.
bool Live(const TVoiceGridCell& c) { return !c.Empty() && !(c.flags & TimelessFlag); }
bool IsDown(const TVoiceGridCell& c) { return CellStemSide(c) > 0; }
int32_t Columns(int32_t columnCount) { return std::clamp(columnCount, int32_t(0), int32_t(GridColumnLimit)); }

// Work copy of the input with columns split at column breaks.
void SplitColumns(const BarGrid& in, BarGrid& out)
{
    out.columnCount = 0;
    int32_t col = -1;
    for (int32_t c = 0; c < Columns(in.columnCount); ++c) {
        out.counts[++col] = 0;
        for (int s = 0; s < in.counts[c]; ++s) {
            TVoiceGridCell cell = in.cells[c][s];
            bool followsLive = false;
            for (int k = 0; k < out.counts[col]; ++k)
                followsLive = followsLive || !out.cells[col][k].Empty();
            // A break acts only when something already stands in the column, so it leaves no empty
            // column behind. The flag is cleared once used, so that splitting the result again
            // does not cut at the same cell.
            if ((cell.flags & ColumnBreakFlag) && followsLive && col + 1 < GridColumnLimit) {
                cell.flags &= uint16_t(~ColumnBreakFlag);
                out.counts[++col] = 0;
            }
            out.cells[col][out.counts[col]++] = cell;
        }
    }
    out.columnCount = col + 1;
}

// A forced direction settles the voice outright. Otherwise the stem picks outer voice 0 or 1, and
// a clash with an earlier cell of the column sends one of the two to the inner voice of that side.
void VoiceStemmedNote(TVoiceGridCell* column, int slot)
{
    TVoiceGridCell& c = column[slot];
    if (c.forcedDirection != 0) {
        c.voice = c.forcedDirection > 0 ? 1 : 0;
        return;
    }
    c.voice = (c.flags & StemDownFlag) ? 1 : 0;
    // Only earlier slots are compared, because later ones have no voice yet; VoiceCells must
    // therefore go through a column in slot order.
    for (int k = 0; k < slot; ++k) {
        TVoiceGridCell& e = column[k];
        if (!Live(e) || e.voice != c.voice || e.forcedDirection != 0)
            continue;
        // Smaller centres are higher on the page. Of two stem-up notes with centres 40 and 60, the
        // one at 60 goes to voice 2; at equal centres the later slot gives way.
        if (c.voice == 0)
            (Centre(c) < Centre(e) ? e : c).voice = 2; // the higher keeps voice 0
        else
            (Centre(c) > Centre(e) ? e : c).voice = 3; // the lower keeps voice 1
        return;
    }
}

// Voices a rest or stemless note by its height among the live cells of the column: rank counts
// those above it and k all of them, itself included.
void VoiceByRank(const BarGrid& g, int32_t col, int slot, TVoiceGridCell& c)
{
    const TVoiceGridCell* column = g.cells[col];
    const int n = g.counts[col];
    // The extra one for a down stem breaks ties: of two cells with equal centres, the one with its
    // stem down ranks lower.
    const int own = Centre(c) + (c.flags & StemDownFlag ? 1 : 0);
    int rank = 0, k = 1;
    for (int s = 0; s < n; ++s) {
        if (s == slot || !Live(column[s]))
            continue;
        ++k;
        if (rank >= 3)
            continue;
        const TVoiceGridCell& o = column[s];
        const int other = Centre(o) + (o.flags & StemDownFlag ? 1 : 0);
        // A stem-up note counts as above a rest wherever the rest is drawn, so a rest placed too
        // high does not take the top voice from it.
        const bool stemUpNote = o.IsNote() && (o.flags & StemmedFlag) && !(o.flags & StemDownFlag);
        if (other < own || (stemUpNote && !c.IsNote()) || (other == own && s < slot))
            ++rank;
    }
    // A rest alone in its column takes up the voice of the shortest item in the column before,
    // which runs out first. When all durations there are equal, no voice stands out and the rest
    // falls through to voice 0.
    if (k == 1 && !c.IsNote() && col > 0) {
        const TVoiceGridCell* prev = g.cells[col - 1];
        const TVoiceGridCell* shortest = nullptr;
        bool differ = false;
        for (int s = 0; s < g.counts[col - 1]; ++s) {
            if (!Live(prev[s]))
                continue;
            if (shortest && prev[s].duration != shortest->duration)
                differ = true;
            if (!shortest || prev[s].duration < shortest->duration)
                shortest = &prev[s];
        }
        if (shortest && differ) {
            c.voice = shortest->voice;
            return;
        }
    }
    // Ranks run from top to bottom while the inner voices are 2 and 3, so the lowest cell gets
    // voice 1: four cells become 0, 2, 3, 1 and three become 0, 2, 1. With two cells the rank is
    // the voice itself.
    static const uint16_t four[4] = {0, 2, 3, 1};
    static const uint16_t three[3] = {0, 2, 1};
    c.voice = k >= 4 ? four[rank] : k == 3 ? three[std::min(rank, 2)] : uint16_t(rank);
}

// The invisible rests of a bar make one hidden voice of their own; a certain one keeps the time of a
// note of its voice drawn on another stave and is voiced as the notes around it are.
bool IsHiddenVoiceRest(const TVoiceGridCell& c)
{
    return !c.IsNote() && (c.flags & InvisibleFlag) && !(c.flags & CertainFlag);
}

bool IsTimeHold(const TVoiceGridCell& c)
{
    return !c.IsNote() && (c.flags & InvisibleFlag) && (c.flags & CertainFlag);
}

// Asks for BeamedFlag, so a note that only carries a beam on, as the last one of a group does, is
// not found.
bool IsBeamedNote(const TVoiceGridCell& c)
{
    return Live(c) && c.IsNote() && (c.flags & BeamedFlag) && c.durationCode <= 4;
}

// The first beamed note of the nearest column on one side of col that has one, or null.
const TVoiceGridCell* NearestBeamedNote(const BarGrid& g, int32_t col, int step)
{
    for (int32_t n = col + step; n >= 0 && n < g.columnCount; n += step)
        for (int k = 0; k < g.counts[n]; ++k)
            if (IsBeamedNote(g.cells[n][k]))
                return &g.cells[n][k];
    return nullptr;
}

// A time hold stands for a note of a beam group drawn on the other stave and is of that group's
// voice here. When the next beamed note carries on a beam, the beam runs through the hold into it
// (the group reaches this stave there, or comes back to it); otherwise the hold carries on the beam
// of the last beamed note before it. With no beamed note in the bar it is in the top voice.
void VoiceTimeHolds(BarGrid& g)
{
    for (int32_t col = 0; col < g.columnCount; ++col)
        for (int s = 0; s < g.counts[col]; ++s) {
            TVoiceGridCell& c = g.cells[col][s];
            if (c.Empty() || !IsTimeHold(c))
                continue;
            const TVoiceGridCell* before = NearestBeamedNote(g, col, -1);
            const TVoiceGridCell* after = NearestBeamedNote(g, col, 1);
            const TVoiceGridCell* group = after && ((after->flags & BeamContinuesFlag) || !before) ? after : before;
            c.voice = group ? group->voice : 0;
        }
}

// The order of the cases matters. Hidden rests go to voice 3 even in a one-voice bar, and time
// holds must be caught before the rank test, which would place them by height. Timeless cells get
// 0 only for the time being.
void VoiceCells(BarGrid& g, int voices)
{
    for (int32_t col = 0; col < g.columnCount; ++col)
        for (int s = 0; s < g.counts[col]; ++s) {
            TVoiceGridCell& c = g.cells[col][s];
            if (c.Empty())
                continue;
            if (IsHiddenVoiceRest(c))
                c.voice = 3;
            else if (voices >= 2 && IsTimeHold(c))
                continue;   // voiced once the notes have their voices
            else if (voices < 2 || c.durationCode == 15 || (c.flags & TimelessFlag))
                c.voice = 0;
            else if (c.IsNote() && (c.flags & StemmedFlag))
                VoiceStemmedNote(g.cells[col], s);
            else
                VoiceByRank(g, col, s, c);
        }
    // Runs after the whole grid is voiced, because a hold may copy the voice of a beamed note in a
    // later column.
    if (voices >= 2)
        VoiceTimeHolds(g);
}

// Moves a rest that shares its voice with another live cell of the column to the lowest voice no
// cell there uses. Two rests in voice 0 beside a note in voice 1 end as 2 and 0. With all four
// voices in use the rest stays where it is.
void SeparateRests(BarGrid& g)
{
    for (int32_t col = 0; col < g.columnCount; ++col) {
        TVoiceGridCell* column = g.cells[col];
        for (int s = 0; s < g.counts[col]; ++s) {
            TVoiceGridCell& r = column[s];
            if (r.Empty() || r.IsNote())
                continue;
            bool shared = false, used[4] = {};
            for (int k = 0; k < g.counts[col]; ++k) {
                if (!column[k].Empty())
                    used[column[k].voice] = true;
                shared = shared || (k != s && Live(column[k]) && column[k].voice == r.voice);
            }
            if (!shared)
                continue;
            for (uint16_t v = 0; v < 4; ++v)
                if (!used[v]) {
                    r.voice = v;
                    break;
                }
        }
    }
}

// Follows the beams of one stem side from their first to their last column and sends unbeamed
// stemmed notes of that side within the span to the inner voice, so that the beam keeps the outer
// one.
void BeamRuns(BarGrid& g, bool down)
{
    int32_t first = -1, last = -1;
    for (int32_t col = 0; col < g.columnCount; ++col)
        for (int s = 0; s < g.counts[col]; ++s) {
            const TVoiceGridCell& c = g.cells[col][s];
            if (c.Empty() || !c.IsNote() || IsDown(c) != down)
                continue;
            const bool beamed = (c.flags & BeamedFlag) && c.durationCode <= 4;
            const bool continues = (c.flags & BeamContinuesFlag) && c.durationCode < 5;
            if (first >= 0 && continues) {
                last = col;
            } else if (beamed) {
                if (first >= 0)
                    MoveUnbeamedToInnerVoice(g.cells, g.counts, first, last, down);
                first = last = col;
            }
        }
    if (first >= 0 && last > first)
        MoveUnbeamedToInnerVoice(g.cells, g.counts, first, last, down);
}

// The single stemmed note of a stem side in a column, or null.
TVoiceGridCell* SingleStemmed(BarGrid& g, int32_t col, bool down)
{
    TVoiceGridCell* found = nullptr;
    for (int s = 0; s < g.counts[col]; ++s) {
        TVoiceGridCell& c = g.cells[col][s];
        if (c.Empty() || !c.IsNote() || !(c.flags & StemmedFlag) || IsDown(c) != down)
            continue;
        if (found)
            return nullptr;
        found = &c;
    }
    return found;
}

// Spreads an inner voice along its beam in both directions, since VoiceCells judged each note by
// its own column and may have left parts of one beam in different voices. A chain stops at the
// first column without exactly one stemmed note on that side, or where the forced direction
// changes.
void InnerBeamChains(BarGrid& g)
{
    for (int32_t col = 0; col < g.columnCount; ++col)
        for (int s = 0; s < g.counts[col]; ++s) {
            const TVoiceGridCell& start = g.cells[col][s];
            if (start.Empty() || !start.IsNote() || start.voice < 2)
                continue;
            if (start.flags & BeamedFlag) {
                const TVoiceGridCell* from = &start;
                for (int32_t next = col + 1; next < g.columnCount; ++next) {
                    TVoiceGridCell* n = SingleStemmed(g, next, IsDown(*from));
                    if (!n || !(n->flags & BeamContinuesFlag) || n->forcedDirection != from->forcedDirection)
                        break;
                    n->voice = from->voice;
                    from = n;
                }
            }
            if (start.flags & BeamContinuesFlag) {
                const TVoiceGridCell* from = &start;
                for (int32_t prev = col - 1; prev >= 0 && (from->flags & BeamContinuesFlag); --prev) {
                    TVoiceGridCell* p = SingleStemmed(g, prev, IsDown(*from));
                    if (!p || !(p->flags & BeamedFlag) || p->forcedDirection != from->forcedDirection)
                        break;
                    p->voice = from->voice;
                    from = p;
                }
            }
        }
}

// Keeps a beam whose stems change direction in one voice. When a note carries on a beam but none
// is open on its own side, it takes the voice of the beam open on the other side.
void BeamsChangingSide(BarGrid& g)
{
    int openUp = -1, openDown = -1;
    for (int32_t col = 0; col < g.columnCount; ++col)
        for (int s = 0; s < g.counts[col]; ++s) {
            TVoiceGridCell& c = g.cells[col][s];
            if (c.Empty() || !c.IsNote())
                continue;
            const bool down = IsDown(c);
            const bool continues = (c.flags & BeamContinuesFlag) && c.durationCode <= 4;
            if ((c.flags & BeamedFlag) && c.durationCode <= 4 && !(c.flags & BeamContinuesFlag)) {
                (down ? openDown : openUp) = c.voice;
            } else if (continues) {
                if (down && openUp >= 0 && openDown < 0)
                    c.voice = uint16_t(openUp);
                else if (!down && openDown >= 0 && openUp < 0)
                    c.voice = uint16_t(openDown);
            } else {
                if (!down && c.voice == openUp)
                    openUp = -1;
                if (down && c.voice != openDown)
                    openDown = -1;
            }
        }
}

bool AnyVoice(const BarGrid& g, int a, int b)
{
    for (int32_t col = 0; col < g.columnCount; ++col)
        for (int s = 0; s < g.counts[col]; ++s)
            if (!g.cells[col][s].Empty() && (g.cells[col][s].voice == a || g.cells[col][s].voice == b))
                return true;
    return false;
}

// True when the voice end times show no mismatch and the stems are consistent. A barLength of -1
// stands for an unknown signature: nothing is snapped to the bar, and the mismatch test is told
// so.
bool BarChecksOut(BarGrid& g, int32_t barLength)
{
    int32_t times[4], most = 0;
    VoiceEndTimes(g.cells, g.counts, g.columnCount, times, most);
    if (barLength >= 0)
        SnapVoiceTimesToBar(times, barLength);
    return VoiceTimeMismatch(times, barLength >= 0 ? barLength : -1) == 0 &&
           VoiceStemsConsistent(g.cells, g.counts, g.columnCount);
}

// Moves voice `from` to `to` in every column where `to` is free; answers whether anything moved.
bool MoveWhereFree(BarGrid& g, int from, int to)
{
    bool changed = false;
    for (int32_t col = 0; col < g.columnCount; ++col) {
        bool hasFrom = false, hasTo = false;
        for (int s = 0; s < g.counts[col]; ++s) {
            const TVoiceGridCell& c = g.cells[col][s];
            hasFrom = hasFrom || (!c.Empty() && c.voice == from);
            hasTo = hasTo || (!c.Empty() && c.voice == to);
        }
        // Both flags cover the whole column before any cell changes, so several cells of `from` in
        // a column move together or not at all.
        if (!hasFrom || hasTo)
            continue;
        for (int s = 0; s < g.counts[col]; ++s)
            if (!g.cells[col][s].Empty() && g.cells[col][s].voice == from) {
                g.cells[col][s].voice = uint16_t(to);
                changed = true;
            }
    }
    return changed;
}

// The assignment's three bar grids, made once per thread: the correction search assigns voices at
// many of its nodes.
struct AssignScratch {
    std::unique_ptr<BarGrid> saved = std::make_unique<BarGrid>();
    std::unique_ptr<BarGrid> work = std::make_unique<BarGrid>();
    std::unique_ptr<BarGrid> alt = std::make_unique<BarGrid>();
};

// The contents last only until the next AssignBarVoices on the same thread, so no pointer into
// these grids may be kept.
AssignScratch& Scratch()
{
    thread_local AssignScratch scratch;
    return scratch;
}

} // namespace

// Replaces the voices in grid and may raise columnCount, because columns are split at column
// breaks; a caller must not go on using column indices from before the call.
void AssignBarVoices(GridColumn* grid, int32_t* counts, int32_t& columnCount, int numerator, int denominatorCode,
                     int staff)
{
    if (columnCount < 0 || columnCount > GridColumnLimit)
        return; // a bar that did not fit the grid stays as read
    AssignScratch& scratch = Scratch();
    BarGrid* saved = scratch.saved.get();
    BarGrid* work = scratch.work.get();
    CopyGrid(grid, counts, columnCount, saved->cells, saved->counts);
    saved->columnCount = columnCount;
    // Without a complete signature the length is -1 and the checks run without a bar length.
    const int32_t barLength = numerator >= 0 && denominatorCode >= 0 ? BarLengthTicks(numerator, denominatorCode) : -1;

    int voices = CountGridVoices(saved->cells, saved->counts, saved->columnCount, false);
    // Tablature staves always count as one voice, whatever the grid suggests.
    if (staff >= 0 && staff < int(std::size(StaffIsTab)) && StaffIsTab[staff])
        voices = 1;

    SplitColumns(*saved, *work);
    VoiceCells(*work, voices);
    if (voices >= 2)
        SeparateRests(*work);
    // The beam passes build on each other: unbeamed notes first leave the outer voices, then inner
    // voices spread along their beams, and last come beams that change side, which need the voices
    // settled by then.
    BeamRuns(*work, false);
    BeamRuns(*work, true);
    InnerBeamChains(*work);
    BeamsChangingSide(*work);
    // If nothing is in voice 0 or 2, the lower voices move up, 1 to 0 and 3 to 2. A bar with a
    // single stem-down line thus ends in voice 0.
    if (!AnyVoice(*work, 0, 2))
        for (int32_t col = 0; col < work->columnCount; ++col)
            for (int s = 0; s < work->counts[col]; ++s) {
                TVoiceGridCell& c = work->cells[col][s];
                if (!c.Empty() && (c.voice == 1 || c.voice == 3))
                    c.voice = uint16_t(c.voice - 1);
            }

    CopyGrid(work->cells, work->counts, work->columnCount, grid, counts);
    columnCount = work->columnCount;
    // Has to follow the shift above, because timeless notes copy the final voice of a timed note.
    GiveTimelessNotesVoices(grid, counts, columnCount);

    BarGrid& result = *work;
    CopyGrid(grid, counts, columnCount, result.cells, result.counts);
    result.columnCount = columnCount;
    // Other layouts are tried only when the bar fails its check and an inner voice is in use; with
    // outer voices alone the first assignment stands.
    if (!BarChecksOut(result, barLength) && AnyVoice(result, 2, 3)) {
        BarGrid* alt = scratch.alt.get();
        // The bits of u choose the moves: 1 takes voice 0 to 2, 2 takes voice 1 to 3, and 3 does
        // both. Each try starts from the same result, the first that checks out is kept, and if
        // none does the grid keeps the first assignment.
        for (int u = 1; u <= 3; ++u) {
            CopyGrid(result.cells, result.counts, result.columnCount, alt->cells, alt->counts);
            alt->columnCount = result.columnCount;
            bool changed = false;
            if (u & 1)
                changed = MoveWhereFree(*alt, 0, 2) || changed;
            if (u & 2)
                changed = MoveWhereFree(*alt, 1, 3) || changed;
            if (!changed)
                continue;
            // Repeated before the check, since the moves may have changed the voices that timeless
            // notes copy.
            GiveTimelessNotesVoices(alt->cells, alt->counts, alt->columnCount);
            if (BarChecksOut(*alt, barLength)) {
                CopyGrid(alt->cells, alt->counts, alt->columnCount, grid, counts);
                break;
            }
        }
    }
    GiveTimelessNotesVoices(grid, counts, columnCount);
}

// Joins two beam groups that follow each other directly by marking the second start as carrying on
// the first, if BeamCompatible agrees.
void LinkBeamStarts(GridColumn* grid, int32_t* counts, int32_t columnCount)
{
    const int32_t columns = Columns(columnCount);
    const int voices = CountGridVoices(grid, counts, columns, true);
    for (int32_t col = 0; col < columns; ++col)
        for (int s = 0; s < counts[col]; ++s) {
            const TVoiceGridCell& a = grid[col][s];
            if (a.Empty() || !a.IsNote() || !(a.flags & BeamedFlag) || (a.flags & BeamContinuesFlag))
                continue;
            TVoiceGridCell* next = nullptr;
            // Takes the first note of the nearest later column that has one, whatever its voice;
            // if that note does not qualify, nothing further on is tried.
            for (int32_t n = col + 1; n < columns && !next; ++n)
                for (int k = 0; k < counts[n] && !next; ++k)
                    if (!grid[n][k].Empty() && grid[n][k].IsNote())
                        next = &grid[n][k];
            // A linked note is no longer a start when the loop reaches it, so links do not chain:
            // of three starts A, B, C in a row, A links B, B is skipped and C stays a start.
            if (next && (next->flags & BeamedFlag) && !(next->flags & BeamContinuesFlag) &&
                BeamCompatible(a, *next, voices))
                next->flags |= BeamContinuesFlag;
        }
}

// Both column bounds are inclusive, and the upper one is checked only against the grid limit, so
// the caller must pass columns whose counts are filled in.
void MoveUnbeamedToInnerVoice(GridColumn* grid, int32_t* counts, int32_t firstColumn, int32_t lastColumn,
                              bool stemDown)
{
    for (int32_t col = std::max(firstColumn, int32_t(0)); col <= lastColumn && col < GridColumnLimit; ++col)
        for (int s = 0; s < counts[col]; ++s) {
            TVoiceGridCell& c = grid[col][s];
            if (c.Empty() || !c.IsNote() || !(c.flags & StemmedFlag) || c.voice > 1 ||
                (c.flags & (BeamedFlag | BeamContinuesFlag)) || IsDown(c) != stemDown)
                continue;
            // Inner voices lie two above the outer voice of their side: 0 goes to 2 and 1 to 3. If
            // any cell of the column already has the inner voice, the note keeps its own.
            const uint16_t target = uint16_t(c.voice + 2);
            bool taken = false;
            for (int k = 0; k < counts[col]; ++k)
                taken = taken || (!grid[col][k].Empty() && grid[col][k].voice == target);
            if (!taken)
                c.voice = target;
        }
}

// Gives each timeless note the voice of the timed note closest in height in the next column that
// has one. Several timeless columns in a row all look ahead to the same timed column, so they do
// not depend on each other.
void GiveTimelessNotesVoices(GridColumn* grid, int32_t* counts, int32_t columnCount)
{
    const int32_t columns = Columns(columnCount);
    for (int32_t col = 0; col < columns; ++col)
        for (int s = 0; s < counts[col]; ++s) {
            TVoiceGridCell& c = grid[col][s];
            if (c.Empty() || !(c.flags & TimelessFlag))
                continue;
            // Remains when no timed note follows in the bar.
            c.voice = 0;
            for (int32_t n = col + 1; n < columns; ++n) {
                const TVoiceGridCell* nearest = nullptr;
                for (int k = 0; k < counts[n]; ++k) {
                    const TVoiceGridCell& o = grid[n][k];
                    if (!Live(o) || !o.IsNote())
                        continue;
                    if (!nearest || std::abs(Centre(o) - Centre(c)) < std::abs(Centre(*nearest) - Centre(c)))
                        nearest = &o;
                }
                if (nearest) {
                    c.voice = nearest->voice;
                    break;
                }
            }
        }
}

// Checks two things: that each voice keeps one stem direction once the bar has shown several cells
// in a column, and that no voice breaks a beam off halfway. Cell voices index arrays of four, so
// they must be 0 to 3.
bool VoiceStemsConsistent(const GridColumn* grid, const int32_t* counts, int32_t columnCount)
{
    const int32_t columns = Columns(columnCount);
    int side[4] = {};
    int most = 0;
    for (int32_t col = 0; col < columns; ++col) {
        int live = 0;
        for (int s = 0; s < counts[col]; ++s) {
            const TVoiceGridCell& c = grid[col][s];
            if (c.Empty())
                continue;
            ++live;
            if (!c.IsNote() || (c.flags & TimelessFlag) || c.forcedDirection != 0 || c.durationCode > 6)
                continue;
            const int own = (c.flags & StemDownFlag) ? 1 : -1;
            // The first stem of a voice sets its side. A different one counts against it only if
            // an earlier column held two or more cells, so a line that starts alone may turn its
            // stems freely until then.
            if (side[c.voice] == 0)
                side[c.voice] = own;
            else if (most >= 2 && own != side[c.voice])
                return false;
        }
        most = std::max(most, live);
    }
    // With at most one cell in every column there is only one line to follow, and the beam test is
    // skipped.
    if (most <= 1)
        return true;
    // Read from right to left, held is 1 while a voice is inside a beam whose start is still to
    // come. Marks are 1 for a note that carries on a beam, -1 for a start and 0 for no beam.
    int held[4] = {};
    for (int32_t col = columns - 1; col >= 0; --col)
        for (int s = 0; s < counts[col]; ++s) {
            const TVoiceGridCell& c = grid[col][s];
            if (c.Empty() || !c.IsNote() || (c.flags & TimelessFlag))
                continue;
            int mark = 0;
            if ((c.flags & (BeamedFlag | BeamContinuesFlag)) && c.durationCode <= 4)
                mark = (c.flags & BeamContinuesFlag) ? 1 : -1;
            int& h = held[c.voice];
            if (h == 0 || (h == 1 && mark == -1))
                h = mark;
            // From the right, the marks -1, 0, 1 fail: the last note sets held to 1 and the
            // unbeamed one before it does not match. A beam still open at the first column passes,
            // as nothing tests held after the loop.
            if (mark != h)
                return false;
            if (mark == -1)
                h = 0;
        }
    return true;
}

// Allocates one grid per level in advance, because each level of the recursion still needs its own
// copy while deeper levels work on theirs.
VoiceSegmentSearch::VoiceSegmentSearch(int32_t length)
    : barLength(length), best(std::make_unique<BarGrid>()), scratch(std::make_unique<BarGrid>())
{
    for (int i = 0; i < Levels; ++i)
        levels.push_back(std::make_unique<BarGrid>());
}

namespace {

// Whether a beam of a stem side runs on past column col: the next column with a note of that side
// continues a beam.
bool BeamOpenAfter(const BarGrid& g, int32_t col, bool down)
{
    // Columns without a note of that side are passed over, so a beam counts as open across rests
    // and notes of the other side.
    for (int32_t next = col + 1; next < g.columnCount; ++next) {
        bool side = false, continues = false;
        for (int s = 0; s < g.counts[next]; ++s) {
            const TVoiceGridCell& c = g.cells[next][s];
            if (c.Empty() || !c.IsNote() || IsDown(c) != down)
                continue;
            side = true;
            continues = continues || ((c.flags & BeamContinuesFlag) && c.durationCode <= 4);
        }
        if (side)
            return continues;
    }
    return false;
}

// Rates one complete assignment and keeps it as the best if it beats the previous one. It works on
// search.scratch, so the caller's grid keeps its voices for the next turn.
void ScoreSegments(VoiceSegmentSearch& search, const BarGrid& g, int32_t& bestCosts)
{
    BarGrid& t = *search.scratch;
    CopyGrid(g.cells, g.counts, g.columnCount, t.cells, t.counts);
    t.columnCount = g.columnCount;
    GiveTimelessNotesVoices(t.cells, t.counts, t.columnCount);
    int32_t times[4], most = 0;
    VoiceEndTimes(t.cells, t.counts, t.columnCount, times, most);
    if (search.barLength >= 0)
        SnapVoiceTimesToBar(times, search.barLength);
    const int32_t mismatch = VoiceTimeMismatch(times, search.barLength >= 0 ? search.barLength : -1);
    if (!VoiceStemsConsistent(t.cells, t.counts, t.columnCount))
        return;
    // The smaller mismatch wins, and at equal mismatch only a larger `most` replaces the best, so
    // a tie keeps the layout found first. The first layout with consistent stems is taken whatever
    // its mismatch.
    const bool worse = mismatch > search.bestMismatch || (mismatch == search.bestMismatch && most <= search.bestMost);
    if (search.found && worse)
        return;
    CopyGrid(t.cells, t.counts, t.columnCount, search.best->cells, search.best->counts);
    search.best->columnCount = t.columnCount;
    search.found = true;
    search.bestMismatch = mismatch;
    search.bestMost = most;
    bestCosts = mismatch;
}

} // namespace

// Cuts the bar into segments that do not split an open beam and tries each segment three ways,
// recursing into the rest of the bar. Nothing here resets the counters in search, so a second call
// at level 0 with the same object starts from the earlier best result and call count.
void SearchVoiceSegments(VoiceSegmentSearch& search, GridColumn* grid, int32_t* counts, int32_t columnCount,
                         int32_t startColumn, int level, int32_t& bestCosts)
{
    // The call budget shrinks with depth: levels 0 to 7 may use all of CallLimit, 8 to 11 half and
    // 12 to 15 a third, which leaves calls for the shallower choices. A mismatch of 0 cannot be
    // improved, so it ends the search.
    if (level < 0 || level >= VoiceSegmentSearch::Levels || columnCount < 0 || columnCount > GridColumnLimit ||
        search.calls >= VoiceSegmentSearch::CallLimit / std::max(1, level / 4) ||
        (search.found && search.bestMismatch == 0))
        return;
    ++search.calls;
    BarGrid& mine = *search.levels[size_t(level)];
    int32_t first = std::max(startColumn, int32_t(0));
    while (first < columnCount && counts[first] >= 4)
        ++first; // a column of four items has no voice to try: the cut starts behind it
    int32_t last = first;
    if (first < columnCount) {
        mine.columnCount = columnCount;
        CopyGrid(grid, counts, columnCount, mine.cells, mine.counts);
        // Extends the segment while a beam on either side runs past its last column, so that the
        // notes of a beam are changed in the same turn. A column of four items ends it even then.
        while (last + 1 < columnCount && mine.counts[last + 1] < 4 &&
               (BeamOpenAfter(mine, last, false) || BeamOpenAfter(mine, last, true)))
            ++last;
    }
    // Turn 0 keeps the voices as they came, turn 1 puts the first live cell of each column in
    // voice 0 and turn 2 in voice 1. Each turn starts from a fresh copy of grid, so no change
    // carries over.
    for (int turn = 0; turn < 3; ++turn) {
        CopyGrid(grid, counts, columnCount, mine.cells, mine.counts);
        mine.columnCount = columnCount;
        for (int32_t col = first; turn > 0 && col <= last && col < columnCount; ++col) {
            // Four voices in the column leave no free one to try, so it stays as it is.
            if (CountColumnVoices(mine.cells[col], mine.counts[col]) > 3)
                continue;
            for (int s = 0; s < mine.counts[col]; ++s) {
                TVoiceGridCell& c = mine.cells[col][s];
                if (!Live(c))
                    continue;
                c.voice = uint16_t(turn - 1);
                // The hidden rests form a single voice, so moving one takes all the others in the
                // bar along, outside the segment too.
                if (IsHiddenVoiceRest(c))
                    for (int32_t k = 0; k < columnCount; ++k)
                        for (int j = 0; j < mine.counts[k]; ++j) {
                            TVoiceGridCell& o = mine.cells[k][j];
                            if (!o.Empty() && IsHiddenVoiceRest(o))
                                o.voice = c.voice;
                        }
                break;
            }
        }
        // At the bar's end the layout is complete and is rated. At the deepest level it is rated
        // as well, with the remaining columns in the voices they came with.
        if (last + 1 >= columnCount || level + 1 >= VoiceSegmentSearch::Levels)
            ScoreSegments(search, mine, bestCosts);
        else
            SearchVoiceSegments(search, mine.cells, mine.counts, columnCount, last + 1, level + 1, bestCosts);
        // Without a segment to vary, the other two turns would only rate the same layout again.
        if ((search.found && search.bestMismatch == 0) || first >= columnCount)
            break;
    }
    // Only the outermost call writes the result back; deeper calls received a parent's working
    // grid. If no layout had consistent stems, the caller's grid stays unchanged.
    if (level == 0 && search.found) {
        CopyGrid(search.best->cells, search.best->counts, search.best->columnCount, grid, counts);
    }
}
