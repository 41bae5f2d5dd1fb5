// Tracing articulated lines through a drawn region's direction grid: one line at a time from the
// first unused ink cell, through neighbouring ink cells with a fixed preference of directions, fed
// into a least-squares fit; finishing the trace into a line; marking its cells; and the line finder
// that drives the three trace kinds over a region.
#include "engine/ArticulatedLines.h"

#include "engine/BitmapRegions.h"
#include "engine/EngineState.h"
#include "engine/EpisodeRegions.h"
#include "engine/LineFit.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"

#include <cmath>
#include <memory>

namespace
{
// A step in grid cells with a code that names its direction in both tables. Trace uses the code to
// bar the same direction from winning twice running and to recognise sideways steps.
struct TDirection
{
    int dx, dy, code;
};

// Each half starts straight on, then the side directions with the opposite preference to the other.
constexpr TDirection kHorizontalTable[14] = {{1, 0, 0},  {2, 1, 1},  {2, -1, 11}, {1, 1, 2},  {1, -1, 10},
                                             {0, 1, 4},  {0, -1, 9}, {1, 0, 0},   {2, -1, 11}, {2, 1, 1},
                                             {1, -1, 10}, {1, 1, 2}, {0, -1, 9},  {0, 1, 4}};
// No entry has a negative dy, so a trace moves down or sideways; a reverse trace negates dy and
// climbs with the same table. Likewise no entry of the horizontal table has a negative dx. Trace
// takes the first entry of each half of seven as the straight run.
constexpr TDirection kVerticalTable[14] = {{0, 1, 4},  {1, 2, 5}, {-1, 2, 3}, {-1, 1, 6}, {1, 1, 2},
                                           {-1, 0, 7}, {1, 0, 0}, {0, 1, 4},  {-1, 2, 3}, {1, 2, 5},
                                           {1, 1, 2},  {-1, 1, 6}, {-1, 0, 7}, {1, 0, 0}};

// Bits of the flag byte shared by Trace and ProbeDirection. Under kStrict a refused step ends the
// probe; without it the step is taken and kWeak records the fact.
constexpr uint8_t kStrict = 4, kWeak = 16, kPenMode = 32;

// In a cell's mark, bit 1 is ink and these bits record use: 2 by a horizontal trace, 4 by a
// vertical one, 8 by a reverse one. Reverse is tested first because such a trace is vertical as
// well.
uint16_t OwnBit(uint16_t kind) { return kind & kKindReverseTraced ? 8 : kind & kKindVertical ? 4 : 2; }
// A vertical or reverse trace counts crossings with horizontal ones, and a horizontal trace counts
// those with bit 4; cells marked 8 count as crossings for neither.
uint16_t OtherBit(uint16_t kind) { return kind & kKindVertical ? 2 : 4; }
// Codes 4 and 9 are the steps one row down and up in the horizontal table; 0 and 7 are one column
// right and left in the vertical one.
bool IsSideways(bool horizontal, int code) { return horizontal ? code == 4 || code == 9 : code == 0 || code == 7; }
}  // namespace

// Keeps both the grid cell and the cell's point. Points are relative to the region's top left
// corner; FinishTrace adds the corner to reach map coordinates.
void TArticulatedLinePrimitive::SetOrigin(int32_t column, int32_t row, const TGridCell& cell)
{
    m_origin = TArticulate(TSPoint{cell.x, cell.y}, column, row, 0);
}

// Below five points nothing is solved and the earlier slope stays. Trace calls this after each
// run, so m_slope is a running value until FinishTrace sets it.
bool TArticulatedLinePrimitive::FitTrace(TRegression& fit)
{
    if (fit.GetCount() < 5) return false;
    double slope = 0, intercept = 0;
    m_curvature = m_kind == kHorizontalTrace ? fit.Solve(&slope, &intercept) : fit.SolveGuarded(&slope, &intercept);
    m_slope = slope, m_intercept = intercept;
    return true;
}

// Steps from ink cell to ink cell and returns how many it entered, leaving current on the last
// one. A straight probe goes on until it is stopped; the others take one step. The two counters
// look at the cells being left: a straight run from (3,5) to (6,5) returns 3 and checks the marks
// of columns 3, 4 and 5.
int16_t TArticulatedLinePrimitive::ProbeDirection(int dx, int dy, bool straight, uint8_t& flagByte, int16_t& reused,
                                                  int16_t& crossed, TSPoint& current)
{
    TContiguousDrawnRegion* region = DrawnRegion();
    const uint16_t own = OwnBit(m_kind), other = OtherBit(m_kind);
    int16_t entered = 0;
    for (;;)
    {
        TGridCell* from = region->GetGridCell(current.x, current.y);
        const TSPoint target{current.x + dx, current.y + dy};
        if (target.x < 0 || target.y < 0 || target.x >= region->GetGridColumns() || target.y >= region->GetGridRows())
            break;
        TGridCell* to = region->GetGridCell(target.x, target.y);
        if (!to || !(to->mark & 1)) break;
        // The weak mark stays set for the rest of the run, so one refused step makes Trace flag
        // all the run's articulations.
        if (!region->StepIntoNeighbour(TSPoint{from->x, from->y}, TSPoint{to->x, to->y}, flagByte & kPenMode))
        {
            if (flagByte & kStrict) break;
            flagByte |= kWeak;
        }
        if (from->mark & own) ++reused;
        if (from->mark & other) ++crossed;
        current = target;
        ++entered;
        if (!straight) break;
    }
    return entered;
}

// Returns the number of cells the probes entered. On return, position holds the start cell, or x
// 0x4000 when the search found none; since a 0 also comes back for an abandoned trace,
// FindRegionLines tests position to know when to stop. The fit is left filled with the traced
// points for FinishTrace.
int16_t TArticulatedLinePrimitive::Trace(TRegression& fit, int16_t* reusedOut, int16_t* crossedOut, TSPoint& position,
                                         uint32_t flags)
{
    TContiguousDrawnRegion* region = DrawnRegion();
    if (!region || !region->HasGrid()) return 0;
    const int32_t columns = region->GetGridColumns(), rows = region->GetGridRows();
    const bool horizontal = !HasKindBits(kKindVertical);
    const bool reverse = (flags & kReverse) != 0;
    auto cell = [&](int32_t x, int32_t y) { return region->GetGridCell(x, y); };

    // 1. The start cell.
    TSPoint start{-1, -1};
    if (flags & kStartAtPosition)
    {
        TGridCell* c = cell(position.x, position.y);
        if (!c || !(c->mark & 1)) return 0;
        start = position;
    }
    else if (horizontal)
    {
        // Scans column by column, and the first column is searched again from its top, so a second
        // stroke starting in the same column is still found. The mask asks for ink without this
        // kind's mark: a mark of 5 (ink, vertical) qualifies, 3 (ink, horizontal) does not.
        for (int32_t x = MaxInt(position.x, 0); x < columns && start.x < 0; ++x)
            for (int32_t y = 0; y < rows; ++y)
                if ((cell(x, y)->mark & 3) == 1)
                {
                    start.SetXY(x, y);
                    break;
                }
    }
    else if (!reverse)
    {
        // The same search by rows; the mask passes over bit 4 only, so a cell used by a reverse
        // trace can still start a vertical one.
        for (int32_t y = MaxInt(position.y, 0); y < rows && start.x < 0; ++y)
            for (int32_t x = 0; x < columns; ++x)
                if ((cell(x, y)->mark & 5) == 1)
                {
                    start.SetXY(x, y);
                    break;
                }
    }
    else
    {
        // Column 0 and row 0 are never start cells of a reverse trace.
        for (int32_t x = MinInt(position.x, columns - 1); x >= 1 && start.x < 0; --x)
            for (int32_t y = rows - 1; y >= 1; --y)
                if ((cell(x, y)->mark & 9) == 1)
                {
                    start.SetXY(x, y);
                    break;
                }
    }
    if (start.x < 0)
    {
        position.x = 0x4000;
        return 0;
    }
    position = start;

    // 2. The origin and the fit.
    const TGridCell& first = *cell(start.x, start.y);
    SetOrigin(start.x, start.y, first);
    fit.Clear();
    // The coordinate along the line always goes in first. A vertical trace is thus fitted as x
    // over y, which keeps an upright line's slope finite and matches the slope the line primitives
    // store.
    auto feed = [&](const TGridCell& c) {
        return horizontal ? fit.AddPointChecked(c.x, c.y) : fit.AddPointChecked(c.y, c.x);
    };
    feed(first);
    int16_t reused = 0, crossed = 0, total = 0;
    if (reusedOut) *reusedOut = 0;
    if (crossedOut) *crossedOut = 0;
    // No direction has code -1, so the first round may try all seven entries.
    int previousCode = -1, half = 0, sidewaysRuns = 0;
    TSPoint current = start;
    const uint16_t own = OwnBit(m_kind);
    const TDirection* table = horizontal ? kHorizontalTable : kVerticalTable;
    const int flip = reverse ? -1 : 1;

    for (;;)
    {
        // 3. The first probe of the active half that enters a cell wins.
        uint8_t flagByte = 0;
        const TDirection* won = nullptr;
        int16_t run = 0, probeReused = 0, probeCrossed = 0;
        const TSPoint before = current;
        // The direction that won last is passed over, so a straight run is followed by a side
        // step: after a run to the right (code 0) the second half begins with (2,-1). A horizontal
        // trace is strict for probes that start before four cells have been entered, so it cannot
        // begin across a refused step.
        for (int e = 0; e < 7 && !won; ++e)
        {
            const TDirection& d = table[half * 7 + e];
            if (d.code == previousCode) continue;
            // The region's pen-bit mode holds for every probe; strictness and the weak mark are the probe's.
            flagByte = uint8_t((region->GetFlagByte() & kPenMode) | (horizontal && total < 4 ? kStrict : 0));
            probeReused = probeCrossed = 0;
            TSPoint probe = before;
            run = ProbeDirection(d.dx, d.dy * (horizontal ? 1 : flip), e == 0, flagByte, probeReused, probeCrossed, probe);
            if (run > 0) won = &d, current = probe;
        }
        if (!won) break;

        // 5. The run's cells become articulations and enter the fit.
        cell(before.x, before.y)->mark |= own;
        // The probe gave back just a count and the last cell, so the run is walked again to
        // collect its cells in order.
        TSPoint at = before;
        const int dy = won->dy * (horizontal ? 1 : flip);
        for (int16_t k = 0; k < run; ++k)
        {
            at.x += won->dx, at.y += dy;
            const TGridCell& c = *cell(at.x, at.y);
            AddArticulate(TArticulate(TSPoint{c.x, c.y}, at.x, at.y, uint8_t((flagByte & kWeak) ? 1 : 0)));
            // A point the fit refuses abandons the whole trace. The start cell has its mark by
            // then, so the next search does not pick it again.
            if (!feed(c)) return 0;
        }
        previousCode = won->code;

        // 6. A step sideways where the fit drifts.
        if (FitTrace(fit))
        {
            // Tried after every run once the fit has five points. A slope of 0 or more leads a
            // horizontal trace one row down and a vertical one a column left. The extra cell joins
            // the articulations and the fit, but not the returned total or the count of sideways
            // runs.
            const int s = m_slope >= 0 ? 1 : -1;
            const TSPoint side = horizontal ? TSPoint{current.x, current.y + s} : TSPoint{current.x - s, current.y};
            TGridCell* c = cell(side.x, side.y);
            if (c && side.x < columns && side.y < rows && (c->mark & 1))
            {
                AddArticulate(TArticulate(TSPoint{c->x, c->y}, side.x, side.y, 0));
                if (!feed(*c)) return 0;
                current = side;
            }
        }

        // 7. Two sideways runs in a row end the trace; otherwise the other half goes on.
        reused = int16_t(reused + probeReused), crossed = int16_t(crossed + probeCrossed);
        total = int16_t(total + run);
        // The same code cannot win twice running, so two sideways runs in a row go opposite ways,
        // such as 4 and then 9. Without this stop the trace could shuttle between the same rows
        // without end.
        sidewaysRuns = IsSideways(horizontal, won->code) ? sidewaysRuns + 1 : 0;
        if (sidewaysRuns >= 2) break;
        half = 1 - half;
    }
    // 8.
    cell(current.x, current.y)->mark |= own;
    if (reusedOut) *reusedOut = reused;
    if (crossedOut) *crossedOut = crossed;
    return total;
}

// Turns the fitted trace into a line in map coordinates: ends from the fit, clipping, a refit to
// the ink, the gap test, then bounds and episode. It returns 0 for a rejected trace, 1 for a line
// and 2 for a steep one. A rejection can come after fields have been written, so the object is to
// be discarded then, as FindRegionLines does.
int16_t TArticulatedLinePrimitive::FinishTrace(TRegression& fit, int16_t reused, int16_t crossed, int32_t limit)
{
    if (fit.GetCount() < 5 || !m_region) return 0;
    TShapeChange change(*this);
    TParseDispatcher* dispatcher = TParseDispatcher::GetCurrent();
    const TRegionMap* map = m_region->GetMap();
    m_reused = reused, m_crossed = crossed;
    // Integer percentage: with 20 articulations the threshold is 6, so 7 crossed cells set the
    // flag and 6 do not.
    if (int32_t(m_articulations.size()) * 33 / 100 < crossed) m_flags |= kPrimitiveOverCrossed;
    const int32_t L = m_region->GetBounds().left, T = m_region->GetBounds().top;
    const TSPoint& last = m_articulations.empty() ? m_origin.point : m_articulations.back().point;
    const bool horizontal = !HasKindBits(kKindVertical);
    const int32_t width = dispatcher ? dispatcher->GetBitmapWidth() : map->GetStride();
    const int32_t rows = dispatcher ? dispatcher->GetBitmapHeight() : map->GetHeight();
    double slope = 0, intercept = 0;
    if (horizontal)
    {
        // The columns come from the trace and the rows from the fit, rounded by the added half.
        // With the corner at (100,50), an origin column of 4, slope 0.5 and intercept 3, the start
        // is (104,55).
        m_curvature = fit.Solve(&slope, &intercept);
        m_start.SetXY(L + m_origin.point.x, T + int32_t(m_origin.point.x * slope + intercept + 0.5));
        m_end.SetXY(L + last.x, T + int32_t(last.x * slope + intercept + 0.5));
        for (const TSPoint& p : {m_start, m_end})
            if (p.x < 0 || p.y < 0 || p.x > width || p.y > rows) return 0;
    }
    else
    {
        // A reverse trace climbs, so its last cell is the upper end. Choosing by that bit puts the
        // smaller y in m_start, as the bounds and the extent expect.
        m_curvature = fit.SolveGuarded(&slope, &intercept);
        const bool fromLast = HasKindBits(kKindReverseTraced);
        const TSPoint& b = fromLast ? last : m_origin.point;
        const TSPoint& t = fromLast ? m_origin.point : last;
        m_start.SetXY(L + int32_t(b.y * slope + intercept + 0.5), T + b.y);
        m_end.SetXY(L + int32_t(t.y * slope + intercept + 0.5), T + t.y);
    }
    m_slope = slope, m_intercept = intercept;
    if (ClipSegmentToRect(map->GetInteriorRect(), m_start, m_end) < 0) return 0;

    // The refit to the ink: always for horizontal traces, for vertical ones only on pen input.
    const bool refit = horizontal || HNPIsInkInput();
    TSRect fitted{};
    double fittedSlope = 0;
    // The rectangle carries two end values, not a sorted box: top is the start's row and bottom
    // the end's, or left and right the two columns. Top may therefore exceed bottom, which is why
    // the bounds further down take the minimum and maximum.
    if (refit && FitToInk(&fitted, &fittedSlope))
    {
        if (horizontal)
            m_start.y = fitted.top, m_end.y = fitted.bottom;
        else
            m_start.x = fitted.left, m_end.x = fitted.right;
        m_slope = fittedSlope;
    }

    int16_t gap = 0, inkShare = 0;
    if (HNPIsInkInput())
    {
        if (!m_region->TraceSegmentPen(m_start, m_end, horizontal ? 0x40000000u : 0x80000000u, &gap, &inkShare))
            return 0;
    }
    else
        gap = m_region->TraceSegment(m_start, m_end);
    // A gap equal to the limit still passes. The ink share is filled in on pen input alone and
    // stays 0 otherwise, so a bitmap line does not get the pen bit here.
    if (gap > limit) return 0;
    if (inkShare > (horizontal ? 38 : 70)) m_kind = uint16_t(m_kind | kKindPenShare);

    if (horizontal)
    {
        const int32_t c = T + m_origin.point.y;
        int32_t top = m_start.y;
        // On a slope steeper than 1 the start slides along the line to the origin's row. With the
        // corner at (0,0), slope 2, intercept 2 and origin row 10, its column becomes (10 - 2) / 2
        // = 4.
        if (c != m_start.y && std::fabs(m_slope) > 1)
        {
            m_start.SetXY(int32_t((c - (T + m_intercept)) / m_slope) + L, c);
            top = c;
        }
        m_bounds.Set(m_start.x, MinInt(top, m_end.y), m_end.x + 1, MaxInt(top, m_end.y) + 1);
    }
    else
        m_bounds.Set(MinInt(m_start.x, m_end.x), m_start.y, MaxInt(m_start.x, m_end.x) + 1, m_end.y + 1);

    // On pen input a line that no episode dominates is rejected. With an episode slot but no list
    // to look it up in, the line is kept with a null episode.
    if (HNPIsInkInput())
    {
        TSPoint point;
        int slot = -1;
        if (!m_region->DominantEpisodeOnSegment(m_start, m_end, &point, &slot) || slot < 0) return 0;
        TpEpisodeRegionVector* episodes = dispatcher ? dispatcher->GetEpisodeList() : nullptr;
        m_episode = episodes ? episodes->FindEpisodeBySlot(slot, point) : nullptr;
    }
    // Comes last because the sizes and the centre derive from the final bounds and the extent from
    // the final ends.
    SizesFromBounds();
    UpdateExtent();
    m_anchor.SetToCentre(m_bounds);
    m_inkCentre = m_anchor;
    // A slope of 1.2 gives 1 and 1.4 gives 2. FindRegionLines acts on the 2 for horizontal traces
    // and treats it as plain success for the other kinds.
    return std::fabs(m_slope) > 1.3 ? 2 : 1;
}

// Marks the whole path of a kept line, widened across it, so that its cells do not start another
// trace of the same kind. Trace itself marks just the cells where runs begin and the one where it
// stops.
int32_t TArticulatedLinePrimitive::MarkTraceCells()
{
    TContiguousDrawnRegion* region = DrawnRegion();
    TParseDispatcher* dispatcher = TParseDispatcher::GetCurrent();
    if (!region || !region->HasGrid()) return 0;
    const bool horizontal = !HasKindBits(kKindVertical);
    const int32_t w = dispatcher ? dispatcher->markingWidths[horizontal ? 1 : 0] : 0;
    const uint16_t m = OwnBit(m_kind);
    auto mark = [&](int32_t x, int32_t y) {
        TGridCell* c = region->GetGridCell(x, y);
        if (!c || x >= region->GetGridColumns() || y >= region->GetGridRows()) return;
        c->mark |= m;
        // Each side is followed for up to w - 1 cells and stops at the first cell without ink: a
        // width of 3 can mark two cells on either side, while 0 or 1 marks the path alone.
        for (int sign : {-1, 1})
            for (int32_t k = 1; k < w; ++k)
            {
                const int32_t sx = horizontal ? x : x + sign * k, sy = horizontal ? y + sign * k : y;
                TGridCell* s = region->GetGridCell(sx, sy);
                if (!s || sx >= region->GetGridColumns() || sy >= region->GetGridRows() || !(s->mark & 1)) break;
                s->mark |= m;
            }
    };
    mark(m_origin.cell.x, m_origin.cell.y);
    const TArticulate* earlier = &m_origin;
    for (const TArticulate& next : m_articulations)
    {
        const int32_t from = horizontal ? earlier->cell.x : earlier->cell.y;
        const int32_t to = horizontal ? next.cell.x : next.cell.y;
        const int32_t dir = to >= from ? 1 : -1;
        // Fills in the cells a long step jumped over, on the earlier articulation's row or column.
        // From (4,7) to (6,8) a horizontal line marks (4,7) and (5,7); (6,8) follows when it
        // becomes the earlier cell. A purely sideways step has from equal to to and marks nothing.
        for (int32_t v = from; v != to; v += dir)
            horizontal ? mark(v, earlier->cell.y) : mark(earlier->cell.x, v);
        earlier = &next;
    }
    return w;
}

namespace {

// Does nothing when the list already holds something, so calling it again after FindRegionLines is
// harmless.
void AddTrivialIfNone(TContiguousDrawnRegion& region)
{
    if (!region.GetLinePrimitives().empty()) return;
    auto* trivial = new TTrivialPrimitive(&region);
    trivial->UpdateFromRegion();
    region.GetLinePrimitives().push_back(trivial);
}

}  // namespace

// Runs the kinds in the order of the table, which matters because marks stay in the grid: a
// horizontal trace, coming last, counts the cells of earlier vertical lines as crossed. Kept lines
// pass into the region's list. The result counts them before merging, so it can differ from the
// list's final size.
int32_t FindRegionLines(TContiguousDrawnRegion& region)
{
    if (!region.HasGrid()) return 0;
    struct TKindRun
    {
        uint16_t kind;
        int16_t minimumCells;
        int32_t limit;
        uint32_t flags;
    };
    // The third value is the largest gap FinishTrace accepts, which is much tighter for horizontal
    // traces; the second is the smallest number of cells a trace needs.
    static constexpr TKindRun kRuns[3] = {{TArticulatedLinePrimitive::kReverseTrace, 10, 35, TArticulatedLinePrimitive::kReverse},
                                          {TArticulatedLinePrimitive::kVerticalTrace, 9, 35, 0},
                                          {TArticulatedLinePrimitive::kHorizontalTrace, 9, 10, 0}};
    auto fit = std::make_unique<TRegression>();
    int32_t kept = 0;
    for (const TKindRun& run : kRuns)
    {
        // The reverse search scans leftwards from the right edge, so it begins at the far corner.
        TSPoint position = run.flags & TArticulatedLinePrimitive::kReverse
                               ? TSPoint{region.GetGridColumns() - 1, region.GetGridRows() - 1}
                               : TSPoint{0, 0};
        // Every trace marks at least its start cell, so the start search moves on each round.
        for (;;)
        {
            auto line = std::make_unique<TArticulatedLinePrimitive>(&region, run.kind);
            int16_t reused = 0, crossed = 0;
            const int16_t cells = line->Trace(*fit, &reused, &crossed, position, run.flags);
            if (position.x == 0x4000) break;
            // Too much reuse means the trace mostly follows a stroke already marked: of 10 cells,
            // 4 reused fail (400 >= 330) and 3 pass. A trace dropped here has marked only its run
            // starts and its last cell, so cells inside its runs may still start another.
            if (cells < run.minimumCells || reused * 100 >= cells * 33) continue;
            int16_t verdict = line->FinishTrace(*fit, reused, crossed, run.limit);
            if (verdict == 2 && run.kind == TArticulatedLinePrimitive::kHorizontalTrace)
            {
                // A steep horizontal trace is finished again as a vertical line through its cells.
                auto steep = std::make_unique<TArticulatedLinePrimitive>(&region, TArticulatedLinePrimitive::kVerticalTrace);
                steep->GetOrigin() = line->GetOrigin();
                steep->GetArticulations() = line->GetArticulations();
                // The fit still holds x as its first coordinate. It has to be cleared and fed
                // again with y first, or the vertical finish would read the slope the wrong way
                // round.
                fit->Clear();
                fit->AddPointChecked(steep->GetOrigin().point.y, steep->GetOrigin().point.x);
                for (const TArticulate& a : steep->GetArticulations()) fit->AddPointChecked(a.point.y, a.point.x);
                verdict = steep->FinishTrace(*fit, reused, crossed, 35);
                // The replacement makes MarkTraceCells use the vertical bit and width. If the
                // second finish fails too, the trace is dropped altogether and not kept as a
                // horizontal line.
                if (verdict != 0) line = std::move(steep);
            }
            if (verdict == 0) continue;
            line->MarkTraceCells();
            region.GetLinePrimitives().push_back(line.release());
            ++kept;
        }
    }
    // The join value: a joined line may run over paper for 12 % of its length, less what the
    // join's strength allows.
    region.MergeAndJoinLines(12);
    // Placed after merging, so a trivial primitive added here takes no part in the joins.
    AddTrivialIfNone(region);
    return kept;
}

// Replaces the region's lines from scratch. The grid exists only for the duration of the search,
// and the returned size is that of the final list, after merging and with any trivial primitive.
int32_t TContiguousDrawnRegion::RefitLinePrimitives()
{
    FreeLinePrimitives();
    if (BuildGrid()) FindRegionLines(*this);
    FreeGrid();
    // A region whose grid could not be built still gets its trivial primitive.
    AddTrivialIfNone(*this);
    return int32_t(m_lines.size());
}
