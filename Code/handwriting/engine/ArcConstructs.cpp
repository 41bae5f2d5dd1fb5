/*
 * Finds slurs, ties and hairpins among the regions of the region map. BuildArcsAndHairpins drives
 * it in two passes. First the stems, sorted by staff and x, probe circles round their heads and
 * line ends and enter themselves in a TArcEndMap as the left or right end of the regions met. Then
 * each region still free is routed by its size: a flat one is tried as a hairpin and, failing
 * that, as an arc between its claimed stems. The claims have to be complete before the first arc
 * is tried, and a region flag keeps the partner stroke of a hairpin from starting a second one.
 * RateRelation later scores a stored arc against a beam group.
 */
#include "engine/ArcConstructs.h"

#include "engine/BitmapRegions.h"
#include "engine/ConstructKinds.h"
#include "engine/EngineState.h"
#include "engine/EpisodeRegions.h"
#include "engine/LabelBitmap.h"
#include "engine/LineFit.h"
#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"
#include "engine/StaffInfo.h"
#include "engine/SymbolMatrix.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

// Bits of a region's flags. The first makes TryArc ask for a minimum width; the second is set here
// on both regions of a stored hairpin.
constexpr uint32_t kArcRefilledRegion = 0x800, kArcHairpinTaken = 0x4000000;
constexpr uint32_t kArcStemHeadMean = 0x1000;
constexpr uint64_t kOptionTupletDigits = 0x10;
// TryArc compares the answer of ColumnRunMiddle with these two before it uses it as a row: an
// empty column sends it on to a later one, a too long run ends the test.
constexpr int32_t kColumnTooLong = 0x7fffffff, kColumnEmpty = 0x40000000;

int32_t ArcS() { return HandwritingEngine.metrics.staveSize; }
const TEngineMetricTable& ArcMetrics() { return HandwritingEngine.engineMetrics; }

// Width as a percentage of height, so 60 by 20 gives 300. A height of 0 answers 32766, which
// passes as very flat instead of dividing by zero.
int32_t AspectOf(const TSRect& b) { return b.Height() == 0 ? 32766 : b.Width() * 100 / b.Height(); }

// The region ends the stems claimed in this run of the stage.
struct TArcEnds
{
    // Either end may stay null, which TryArc reads as a tie running over the bar's edge. The
    // pointers lead into the store of stems and own nothing.
    TStemConstruct* left = nullptr;
    TStemConstruct* right = nullptr;
};
using TArcEndMap = std::map<const TBitmapRegion*, TArcEnds>;

// The bottom of the bounds is exclusive, so the last row asked about is bottom - 1. Without a
// staff the id is -1.
int16_t StaffIdOf(TParseDispatcher& d, const TSRect& b)
{
    const TStaffInfo* staff = d.NearerStaff(b.top, b.bottom - 1, nullptr);
    return staff ? staff->GetId() : int16_t(-1);
}

// The labels of the regions whose ink a circle round `c` leaves for background.
std::vector<uint16_t> CircleLabels(const TRegionMap& map, const TSPoint& c, int32_t radius)
{
    std::vector<uint16_t> labels;
    if (radius <= 0) return labels;
    // A step covers about one and a half pixels of the circumference: radius 10 gives 0.157
    // radians and 40 steps. The loop includes the last step, which comes back to the starting
    // angle.
    const double step = 3.14159265358979323846 / (2.0 * radius);
    const int32_t steps = int32_t(std::ceil(2 * 3.14159265358979323846 / step));
    uint16_t previous = kNoLabel;
    for (int32_t k = 0; k <= steps; ++k)
    {
        const double a = k * step;
        const int32_t x = c.x + int32_t(radius * std::cos(a)), y = c.y + int32_t(radius * std::sin(a));
        // Points outside the map count as background, so a region cut off by the map's edge still
        // ends there.
        const uint16_t label = map.IsInside(x, y) ? uint16_t(map.ReadPixel(x, y)) : kNoLabel;
        // A label is noted only on the change from ink to background, and once. A region followed
        // on the circle directly by another region is not noted at that point.
        if (label == kNoLabel && previous != kNoLabel &&
            std::find(labels.begin(), labels.end(), previous) == labels.end())
            labels.push_back(previous);
        previous = label;
    }
    return labels;
}

// Regions round one probe centre claim the stem as one of their ends; answers how many labels the
// circle met.
size_t ClaimArcRegions(TParseDispatcher& d, TStemConstruct& stem, const TSPoint& centre, int32_t radius, TArcEndMap& ends)
{
    TRegionMap* map = d.GetRegionMap();
    const TBitmapRegion* own = stem.GetRegion();
    const int32_t s = ArcS();
    const std::vector<uint16_t> labels = CircleLabels(*map, centre, radius);
    size_t met = 0;
    for (uint16_t label : labels)
    {
        // The stem's own ink lies on nearly any circle round its head; counting it would keep the
        // caller from trying the larger radius.
        if (own && label == own->GetLabel()) continue;
        // Counted before the tests below, so a consumed region or one of another staff also stops
        // the search at this radius.
        ++met;
        auto* region = dynamic_cast<TContiguousRegion*>(map->FindRegionByLabel(label));
        if (!region || region->IsConsumed()) continue;
        if (region->GetEpisodeLink() && (region->GetEpisodeLink()->GetStateFlags() & 0x2000)) continue;
        if (StaffIdOf(d, region->GetBounds()) != stem.GetStaffId()) continue;
        const TSRect& b = region->GetBounds();
        // A column inside the region's right edge, by a quarter of its width or 1.5 S, whichever
        // is more. Left of the probe centre it means that the region lies mostly to the left, so
        // the stem is its right end. With S 20, width 100 and right 200 the column is 170: a
        // centre at 190 makes a right end, one at 110 a left end.
        const int32_t x = b.right - MaxInt(b.Width() / 4, s * 150 / 100);
        TArcEnds& e = ends[region];
        // A stemless note is placed by its side alone. It can therefore become the right end of a
        // region that has no left end yet.
        if (stem.GetRole() == kStemless)
        {
            if (x < centre.x)
                e.right = &stem;
            else if (!e.left)
                e.left = &stem;
        }
        else if (!e.left)
            e.left = &stem;
        else if (x < centre.x && e.left != &stem)
            e.right = &stem;
    }
    // For stems with a line the first claim takes the left end whatever the side, which relies on
    // stems arriving from left to right. Later stems replace the right end, so the last one to
    // qualify keeps it, and the same stem cannot hold both ends.
    return met;
}

// Each live head is probed first. The line's start or end point, picked by the stem's role, then
// gets one probe with the smaller normal radius; a stem without a line, or with another role, has
// only its head probes.
void LinkArcRegionsToStem(TParseDispatcher& d, TStemConstruct& stem, TArcEndMap& ends)
{
    const TEngineMetricTable& m = ArcMetrics();
    // The stem flag selects the second pair of radii for the heads; the probe at the line's end
    // does not depend on it.
    const bool wide = (stem.flags & kArcStemHeadMean) != 0;
    const int32_t radii[2] = {wide ? m.gArcMetric3 : m.gArcMetric1, wide ? m.gArcMetric4 : m.gArcMetric2};
    for (THeadConstruct* head : stem.heads)
    {
        if (!head || head->IsDeleted()) continue;
        const TSPoint c = head->GetAnchor();
        // The larger radius only when the first finds nothing.
        for (int32_t r : radii)
            if (ClaimArcRegions(d, stem, c, r, ends) > 0) break;
    }
    const TLinePrimitive* line = stem.GetLinePrimitive();
    if (!line) return;
    if (stem.GetRole() == kStemHeadsAtUpperEnd)
        ClaimArcRegions(d, stem, *line->GetStartPoint(), m.gArcMetric1, ends);
    else if (stem.GetRole() == kStemHeadsAtLowerEnd)
        ClaimArcRegions(d, stem, *line->GetEndPoint(), m.gArcMetric1, ends);
}

// The first and last ink rows of a region column (region coordinates); false without ink.
bool ColumnInk(const TBitmapRegion& region, int32_t c, int32_t& first, int32_t& last)
{
    // Gaps inside the column are ignored: ink in rows 2, 3 and 9 gives 2 and 9. The scan must run
    // to the bottom because the last row is overwritten as ink is found.
    first = last = -1;
    const TSRect& b = region.GetBounds();
    for (int32_t y = b.top; y < b.bottom; ++y)
        if (region.IsOwnMapPixel(b.left + c, y))
        {
            if (first < 0) first = y - b.top;
            last = y - b.top;
        }
    return first >= 0;
}

// One end of the arc: where its ink meets the stem's side, and how thin it is there (0..20).
TSPoint ArcEnd(TParseDispatcher& d, const TBitmapRegion& region, const TStemConstruct* stem, bool start,
               int16_t& penalty)
{
    const int32_t s = ArcS();
    const TSRect& b = region.GetBounds();
    // Set before the early returns, so an end without a stem, or without ink in its column,
    // carries the full penalty.
    penalty = 20;
    if (!stem) return start ? TSPoint{b.left, b.top} : TSPoint{b.right - 1, b.top};
    const bool note = stem->IsStem();
    // How far outside the stem's axis the arc is looked for. Start and end swap the one and two S
    // between notes with and without a stem.
    const int32_t w = start ? (note ? s : 2 * s) : (note ? 2 * s : s);
    const int32_t width = b.Width();
    // Columns counted inward from the region's own edge at this end, 0 when the arc begins within
    // reach of the stem. With S 20, a left edge at 100 and a stem axis at 130, a start at a real
    // stem gives 130 - 20 - 100 = 10; an axis at 115 gives -5, held at 0.
    int32_t c = start ? MaxInt(StemAxisX(*stem) - w - b.left, 0) : MaxInt(b.right - (StemAxisX(*stem) + w), 0);
    c = MinInt(c, width - 1);
    // Back to a column counted from the left, which is what ColumnInk takes; the clamps above keep
    // it inside the region.
    const int32_t column = start ? c : width - c - 1;
    int32_t first = 0, last = 0;
    if (!ColumnInk(region, column, first, last))
    {
        // No ink in the chosen column: the point is taken from the stem instead, one S off the
        // first head, or off the stem's head end or the region's middle row where there is no
        // head.
        int32_t y = stem->headEndY != kEmptyValue ? stem->headEndY : b.CentreY();
        if (!stem->heads.empty()) y = stem->heads.front()->GetAnchor().y;
        return TSPoint{StemAxisX(*stem), y + (note ? s : -s)};
    }
    // Thickness is measured a little further in than the end itself, by a tenth of the width or by
    // S, without leaving the region.
    const int32_t inward = MaxInt(width / 10, s);
    const int32_t probe = start ? MinInt(column + inward, width - 1) : MaxInt(column - inward, 0);
    int32_t f2 = 0, l2 = 0;
    const int32_t thickness = ColumnInk(region, probe, f2, l2) ? l2 - f2 + 1 : 0;
    // The yardstick for thickness is the ink gap of pen input, at least 1 so that the ramp has a
    // width, and S for scanned pages or an unset gap.
    const int32_t g = d.IsScannedInput() || d.GetInkGap() == kEmptyValue ? s : MaxInt(d.GetInkGap(), 1);
    // The ramp's percentage is turned round and scaled to 20: 75 leaves 20 * 25 / 100 = 5.
    penalty = int16_t(20 * (100 - RampPercent(thickness, g, 2 * g)) / 100);
    return TSPoint{b.left + column, b.top + (first + last) / 2};
}

// Tests the region against its claimed stems and stores an arc when it passes. The region's list
// of constructs is touched only after the arc is stored, so a refusal leaves that list as it was.
bool TryArc(TParseDispatcher& d, TContiguousRegion& region, const TArcEnds& ends)
{
    const int32_t s = ArcS();
    const TEngineMetricTable& m = ArcMetrics();
    const TSRect& b = region.GetBounds();
    // A refilled region has to be wider than others before it is believed to be an arc.
    if ((region.GetFlags() & kArcRefilledRegion) && b.Width() < m.gArcMetric7) return false;
    TStemConstruct* left = ends.left;
    TStemConstruct* right = ends.right;
    const bool ink = !d.IsScannedInput();
    int32_t x0 = 0, span = 0;
    int16_t staffId = -1;
    if (left)
    {
        x0 = StemAxisX(*left), staffId = left->GetStaffId();
        if (!right)
        {
            // A tie leaving the bar: its stem stands for both ends. A scanned page's systems end in
            // such ties as pen bars do, so they are taken there too.
            const TStaffInfo* staff = d.GetStaff(staffId);
            // The region must end no more than 4 S short of the staff's right edge and reach more
            // than 1.5 S past the stem; with S 20 that is 80 and 30 pixels.
            if (!staff || staff->GetRightX() - b.right > 4 * s || b.right - x0 <= s * 150 / 100) return false;
            right = left, span = b.right - x0;
        }
        else
            span = StemAxisX(*right) - x0;
    }
    else
    {
        // A tie coming into the bar.
        if (!ink || !right || b.left > 4 * s) return false;
        x0 = b.left, staffId = right->GetStaffId(), span = StemAxisX(*right) - x0;
    }
    // This also refuses stems claimed in the wrong order, since their span is negative.
    if (span <= s * 150 / 100) return false;
    if (left && right && left->GetStaffId() != right->GetStaffId()) return false;
    int32_t column = b.Width() / 2;
    int32_t row = region.ColumnRunMiddle(column, s, false);
    const TLinePrimitive* line = region.FirstLinePrimitive();
    if (line && (line->GetStateFlags() & 0x300000)) return false;
    const bool reduced = line && (line->GetStateFlags() & 0x1000);
    // Stems may stand further apart than the ink is wide, but not beyond 3.4 times: a region 100
    // wide joins stems up to 340 apart.
    if (span > b.Width() * 340 / 100) return false;
    // A broken arc can be blank at its middle. The probe moves right by half an S until it meets
    // ink or comes within half an S of the edge; the step is at least 1, so the loop ends.
    while (row == kColumnEmpty && column + s / 2 < b.Width())
        column += MaxInt(s / 2, 1), row = region.ColumnRunMiddle(column, s, false);
    if (row == kColumnTooLong || row == kColumnEmpty) return false;
    // Ink that belongs to a beam whose group begins and ends at these same two stems is that beam,
    // not a slur over it.
    if (auto* owner = region.GetOwner(); owner && owner->GetKind() == kConstructBeam)
        if (auto* group = dynamic_cast<TBeamGroupConstruct*>(owner->GetParent()))
            if (group->stems.size() >= 2 && group->stems.front() == left && group->stems.back() == right) return false;
    int16_t startPenalty = 0, endPenalty = 0;
    const TSPoint start = ArcEnd(d, region, ends.left, true, startPenalty);
    const TSPoint end = ArcEnd(d, region, ends.right, false, endPenalty);
    // The ends found in the ink can lie closer together than the stems, so the minimum length is
    // tested again on them.
    if (end.x - start.x < s * 150 / 100) return false;
    TArcConstruct arc(&region, nullptr);
    arc.start = start, arc.end = end, arc.middle = TSPoint{b.left + b.Width() / 2, b.top + row};
    arc.startStem = ends.left, arc.endStem = ends.right;
    arc.SetStaffId(staffId);
    if (d.GetOptions() & kOptionTupletDigits)
    {
        const TSymbolMatrix matrix(&d);
        // The digit stands beyond the arc's middle, on its outer side: past the bottom edge when the
        // middle lies in the lower half (larger rows), past the top otherwise.
        matrix.FindTupletDigit(arc, (start.x + end.x) / 2, row > b.Height() / 2 ? 8 : 4);
    }
    // The two end penalties and the ramp of the aspect share one third each. Penalties of 5 and 7
    // with a ramp of 30 give 100 - 42 / 3 = 86, and a reduced line lowers that to 60.
    int32_t confidence = 100 - (endPenalty + startPenalty + RampPercent(AspectOf(b), 300, 100)) / 3;
    if (reduced) confidence = confidence * 70 / 100;
    arc.SetConfidence(int16_t(confidence));
    TArcConstruct* stored = d.GetConstructs().arcs.Add(arc);
    if (!stored) return false;
    // The region must refer to the stored arc, because the local one is gone after the return.
    region.GetConstructInfos().push_back(stored);
    return true;
}

// The flat lines of a region at least 75 % of S long; false when a longer line is not flat.
bool FlatLines(TContiguousDrawnRegion& region, std::vector<TLinePrimitive*>& out, int32_t& small, int32_t minimum)
{
    // Lines under `minimum` are only counted, for the caller's penalty. On false `out` may already
    // hold some lines, and both callers then drop it. The pointers still belong to the region.
    for (TPrimitive* p : region.GetLinePrimitives())
    {
        auto* line = ToLine(p);
        if (!line || line->GetStartPoint()->x == kEmptyValue) continue;
        if (line->GetExtent() < minimum)
        {
            ++small;
            continue;
        }
        if (!line->HasKindBits(kKindHorizontal)) return false;
        out.push_back(line);
    }
    return true;
}

// A level line has no opposite, so a slope of 0 fails against any other.
bool OppositeSlopes(double a, double b) { return (a > 0 && b < 0) || (a < 0 && b > 0); }

// The blank share along a flat stroke: the least of the walk between its ends and the walks one
// pixel above and below. A traced line's ends are whole pixels, and on a stroke two or three
// pixels thick the walk between them can run along the stroke's edge, blank every few steps where
// the stroke's rows step; a gap in the stroke itself is blank on all three.
int32_t BlankShare(const TBitmapRegion& region, const TLinePrimitive& line)
{
    const TSPoint a = *line.GetStartPoint(), b = *line.GetEndPoint();
    // Three walks answering 30, 4 and 12 give 4. The start value of 100 is also the upper limit.
    int32_t least = 100;
    for (int32_t dy : {0, -1, 1})
        least = MinInt(least, region.CountInkOnSegment(TSPoint{a.x, a.y + dy}, TSPoint{b.x, b.y + dy}));
    return least;
}

// A hairpin's second stroke inside the region of its first. Two strokes meeting at a narrow angle
// (a long, flat hairpin) pass the line merging as pieces of one line, which keeps one of them; the
// other is then the region's own ink beside that line: one run in each column apart from the
// line's own run, their middles on a straight line across the line's span. Null when the ink
// beside the line is not such a stroke.
std::unique_ptr<TLinePrimitive> StrokeBesideLine(TContiguousRegion& region, const TLinePrimitive& line)
{
    const int32_t s = ArcS();
    const TSRect& b = region.GetBounds();
    const TSPoint p = *line.GetStartPoint(), q = *line.GetEndPoint();
    // The walk stays inside both the line and the region. The line has to run from left to right
    // and cover at least one S, which also keeps the division by q.x - p.x below from meeting
    // zero.
    const int32_t x0 = MaxInt(p.x, b.left), x1 = MinInt(q.x, b.right - 1);
    if (q.x <= p.x || x1 - x0 < s) return nullptr;
    // Every column, or every k-th where the span holds more columns than the fit takes points.
    const int32_t step = (x1 - x0) / TRegression::kMaxPoints + 1;
    TRegression fit;
    fit.Clear();
    int32_t columns = 0;
    for (int32_t x = x0; x <= x1; x += step)
    {
        // The row of the known line in this column, against which the runs are compared.
        const double onLine = p.y + double(q.y - p.y) * (x - p.x) / (q.x - p.x);
        int32_t runs = 0, middle = 0;
        for (int32_t y = b.top; y < b.bottom; ++y)
        {
            if (!region.IsOwnMapPixel(x, y)) continue;
            int32_t e = y;
            while (e + 1 < b.bottom && region.IsOwnMapPixel(x, e + 1)) ++e;
            // A run that holds the line, or comes within one row of it, is taken as the line's own
            // ink; others count as beside it.
            if (onLine < y - 1 || onLine > e + 1) ++runs, middle = (y + e) / 2;
            y = e;
        }
        // Columns with two or more runs beside the line are left out, since nothing tells which
        // run is the stroke.
        if (runs == 1) fit.AddPoint(x, middle), ++columns;
    }
    // The stroke runs beside the line for most of its span, straight within an eighth of a space.
    if (columns * step < (x1 - x0) / 2) return nullptr;
    double slope = 0, intercept = 0;
    const double variance = fit.Solve(&slope, &intercept);
    // The fit's variance is compared with the square of this: S 24 gives a spread of 3 and a limit
    // of 9.
    const double spread = MaxInt(s / 8, 1);
    if (variance > spread * spread) return nullptr;
    const TSPoint a{x0, int32_t(std::lround(x0 * slope + intercept))}, z{x1, int32_t(std::lround(x1 * slope + intercept))};
    // The caller owns the new line; TryHairpin copies its points out before it goes.
    return std::make_unique<TLinePrimitive>(a, z, &region, nullptr);
}

}  // namespace

// The stored x wins, then the mean of the line's two ends. With neither the answer is kEmptyValue.
int32_t StemAxisX(const TStemConstruct& stem)
{
    if (stem.GetX() != kEmptyValue) return stem.GetX();
    const TLinePrimitive* line = stem.GetLinePrimitive();
    return line ? (line->GetStartPoint()->x + line->GetEndPoint()->x) / 2 : kEmptyValue;
}

TArcRoute ArcRouteFor(int32_t width, int32_t height)
{
    const TEngineMetricTable& m = ArcMetrics();
    const TSRect b{0, 0, width, height};
    const int32_t aspect = AspectOf(b);
    if (width < m.gArcMetric6 || aspect < m.gArcMetric5) return TArcRoute::None;
    // Very flat regions try the hairpin first, and moderately flat ones do so only when short.
    // With S 20, 200 by 50 (400) and 80 by 50 (160, within 82 wide) go to the hairpin test, 100 by
    // 50 (200) to the arc test, provided they pass the minimum sizes above.
    if (aspect >= 301 || (aspect >= 141 && width <= ArcS() * 410 / 100)) return TArcRoute::Hairpin;
    return TArcRoute::Arc;
}

bool IsHairpinPair(const TSRect& a, double slopeA, int32_t lengthA, const TSRect& b, double slopeB, int32_t lengthB)
{
    const int32_t s = ArcS(), k = s * 250 / 100, m = MinInt(lengthA, lengthB);
    const bool long1 = lengthA >= k && lengthB >= k;
    // One short stroke is forgiven when the other makes up for it. With S 20 the limit is 50:
    // lengths 45 and 60 pass, as their sum reaches 100 and 45 is over 37.
    const bool long2 = lengthA + lengthB >= 2 * k && m >= k * 75 / 100;
    if (!long1 && !long2) return false;
    if (2 * lengthA < lengthB || 2 * lengthB < lengthA) return false;
    if (!OppositeSlopes(slopeA, slopeB)) return false;
    // Negative when the strokes lie side by side without common columns, which then fails the 60 %
    // test.
    const int32_t overlap = MinInt(a.right, b.right) - MaxInt(a.left, b.left);
    if (m <= 0 || overlap * 100 / m < 60) return false;
    // The limit holds for the rows from the one stroke's top to the other's bottom: rows 100 to
    // 110 and 130 to 145 span 45.
    return MaxInt(b.bottom - a.top, a.bottom - b.top) <= 4 * s;
}

// Looks for the second stroke in three places, in order: the region's own lines, a neighbouring
// region, the ink beside the first line. `out` is written only after the last test has passed.
bool TryHairpin(TParseDispatcher& d, TContiguousRegion& region, THairpinLines& out)
{
    const int32_t s = ArcS();
    std::vector<TLinePrimitive*> lines;
    int32_t small = 0;
    if (!FlatLines(region, lines, small, s * 75 / 100) || lines.empty() || lines.size() > 2) return false;
    TLinePrimitive* first = lines[0];
    TLinePrimitive* second = lines.size() == 2 ? lines[1] : nullptr;
    TContiguousRegion* other = &region;
    if (second && !OppositeSlopes(first->GetSlope(), second->GetSlope())) return false;
    TRegionMap* map = d.GetRegionMap();
    if (!second && map)
    {
        // The partner stroke S above the line, else S below.
        const TSRect& lb = *first->GetBounds();
        // Neighbouring columns mostly meet the same region; the list has each label examined once.
        std::vector<uint16_t> tried;
        for (int32_t x = lb.left; x < lb.right && !second; ++x)
        {
            uint16_t label = kNoLabel;
            for (int32_t y : {lb.bottom - 1 + s, lb.top - s})
            {
                // The rows one S off the line may fall outside the map, so they are held to its
                // first and last row.
                const int32_t row = MinInt(MaxInt(y, 0), map->GetHeight() - 1);
                label = uint16_t(map->ReadPixel(x, row));
                if (label != kNoLabel && label != region.GetLabel() && !(label & 7)) break;
                label = kNoLabel;
            }
            if (label == kNoLabel || std::find(tried.begin(), tried.end(), label) != tried.end()) continue;
            tried.push_back(label);
            auto* partner = dynamic_cast<TContiguousRegion*>(map->FindRegionByLabel(label));
            if (!partner) continue;
            std::vector<TLinePrimitive*> theirs;
            int32_t ignored = 0;
            if (!FlatLines(*partner, theirs, ignored, s / 2) || theirs.empty()) continue;
            bool all = true;
            // Each long line of the partner must be at least 2.5 S and slope against the first, or
            // the region is no plain stroke. Its first line then stands for it.
            for (TLinePrimitive* l : theirs)
                all = all && l->GetLength() >= s * 250 / 100 && OppositeSlopes(first->GetSlope(), l->GetSlope());
            if (all) second = theirs.front(), other = partner;
        }
    }
    // Declared outside the condition because `second` may point at this line until the points are
    // copied out.
    std::unique_ptr<TLinePrimitive> beside;
    if (!second && (beside = StrokeBesideLine(region, *first))) second = beside.get();
    if (!second) return false;
    if (!IsHairpinPair(*first->GetBounds(), first->GetSlope(), first->GetLength(), *second->GetBounds(),
                       second->GetSlope(), second->GetLength()))
        return false;
    const bool rising = first->GetSlope() > 0;
    const bool secondLower = second->GetBounds()->CentreY() <= first->GetBounds()->CentreY();
    // Each blank percent costs 3 and each short piece 5: shares of 4 and 6 with two pieces give 30
    // + 10 = 40, a confidence of 60.
    const int32_t penalty = 3 * (BlankShare(region, *first) + BlankShare(*other, *second)) + 5 * small;
    if (penalty >= 100) return false;
    TSRect u = *first->GetBounds();
    u.Union(*second->GetBounds());
    const TStaffInfo* staff = d.NearerStaff(u.top, u.bottom - 1, nullptr);
    if (!staff) return false;
    out.lines[0][0] = *first->GetStartPoint(), out.lines[0][1] = *first->GetEndPoint();
    out.lines[1][0] = *second->GetStartPoint(), out.lines[1][1] = *second->GetEndPoint();
    out.other = other;
    // With slopes taken as rows per column, 0 means that the strokes part towards larger x and 1
    // that they close. A first stroke sloping positive with the second at smaller rows gives 0.
    out.opening = uint8_t(rising != secondLower);
    out.confidence = int16_t(100 - penalty);
    out.staffId = staff->GetId();
    return true;
}

// Runs the whole stage. Without a region map there is nothing to look at, and that counts as done.
bool BuildArcsAndHairpins(TParseDispatcher& d, const TStageRun&)
{
    TRegionMap* map = d.GetRegionMap();
    if (!map) return true;
    std::vector<TStemConstruct*> stems;
    auto& all = d.GetConstructs().stems;
    // These are addresses inside the store, also kept in the map of ends, so the stems must stay
    // in place until the last region has been tried.
    for (size_t i = 0; i < all.size(); ++i)
        if (!all[i].IsDeleted()) stems.push_back(&all[i]);
    // ClaimArcRegions depends on this order: the first claim becomes the left end and later ones
    // move the right end along.
    std::stable_sort(stems.begin(), stems.end(), [](const TStemConstruct* a, const TStemConstruct* b) {
        return a->GetStaffId() != b->GetStaffId() ? a->GetStaffId() < b->GetStaffId() : StemAxisX(*a) < StemAxisX(*b);
    });
    TArcEndMap ends;
    for (TStemConstruct* stem : stems) LinkArcRegionsToStem(d, *stem, ends);
    const std::vector<TBitmapRegion*> regions = map->GetRegions();
    for (TBitmapRegion* r : regions)
    {
        auto* region = dynamic_cast<TContiguousRegion*>(r);
        if (!region || region->IsConsumed()) continue;
        const TSRect& b = region->GetBounds();
        const TArcRoute route = ArcRouteFor(b.Width(), b.Height());
        if (route == TArcRoute::None) continue;
        if (route == TArcRoute::Hairpin)
        {
            // The partner stroke of an earlier hairpin; it is passed over as an arc as well.
            if (region->GetFlags() & kArcHairpinTaken) continue;
            THairpinLines h;
            if (TryHairpin(d, *region, h))
            {
                THairpinConstruct hairpin(region, nullptr);
                hairpin.opening = h.opening, hairpin.otherRegion = h.other;
                for (int l = 0; l < 2; ++l) hairpin.lines[l][0] = h.lines[l][0], hairpin.lines[l][1] = h.lines[l][1];
                hairpin.SetConfidence(h.confidence);
                hairpin.SetStaffId(h.staffId);
                if (THairpinConstruct* stored = d.GetConstructs().hairpins.Add(hairpin))
                {
                    region->GetConstructInfos().push_back(stored);
                    // Both regions are marked, and only once the hairpin is stored. The two may be
                    // the same region.
                    region->SetFlags(region->GetFlags() | kArcHairpinTaken);
                    h.other->SetFlags(h.other->GetFlags() | kArcHairpinTaken);
                }
                // A region that passed the hairpin test is not tried as an arc, even if nothing
                // was stored.
                continue;
            }
        }
        // Reached by arc-shaped regions and by those that failed the hairpin test. A region that
        // no stem claimed has no entry and is left alone.
        const auto found = ends.find(region);
        if (found != ends.end()) TryArc(d, *region, found->second);
    }
    return true;
}

int16_t ArcBeamRating(int32_t base, int32_t allowance, bool ownLine, int32_t distance, int32_t s)
{
    // A base of 75 with an allowance of 20 leaves 55, so the own line rates -2000 / 55 = -36. With
    // a divisor of 80 and S 20, a beam 10 away rates (10 - 20) * 100 / 80 = -12 and one at 20
    // rates 0.
    const int32_t divisor = base - allowance;
    if (divisor <= 0 || s <= 0) return 0;
    if (ownLine) return int16_t(-2000 / divisor);
    if (distance == kEmptyValue || distance > s) return 0;
    return int16_t((20 * distance / s - 20) * 100 / divisor);
}

// Worked out anew from the four end points at each call. The first stroke overwrites the old
// bounds, so moved points leave nothing behind. Right and bottom are the largest coordinates
// themselves.
const TSRect& THairpinConstruct::GetBounds()
{
    for (int l = 0; l < 2; ++l)
    {
        const TSPoint& a = lines[l][0];
        const TSPoint& b = lines[l][1];
        const TSRect r{MinInt(a.x, b.x), MinInt(a.y, b.y), MaxInt(a.x, b.x), MaxInt(a.y, b.y)};
        if (l == 0)
            m_bounds = r;
        else
            m_bounds.Union(r);
    }
    return m_bounds;
}

// Finds the beam nearest to the arc at its middle and hands the distance to ArcBeamRating.
// Anything other than a beam group rates 0.
int16_t TArcConstruct::RateRelation(TConstruct* other)
{
    auto* group = other && other->GetKind() == kConstructBeamGroup ? dynamic_cast<TBeamGroupConstruct*>(other) : nullptr;
    if (!group) return 0;
    const int32_t s = ArcS();
    const TLinePrimitive* own = GetLinePrimitive();
    // The fitted line gives the row where there is one; otherwise the middle point stored by
    // TryArc serves.
    const int32_t y = own ? own->StaffYAtX(middle.x) : middle.y;
    int32_t base = group->beams.size() < 2 ? 75 : 80;
    const TBitmapRegion* firstRegion = nullptr;
    for (const TBeamConstruct* beam : group->beams)
        if (beam && beam->GetRegion())
        {
            if (!firstRegion) firstRegion = beam->GetRegion();
            else if (beam->GetRegion() != firstRegion)
            {
                // Added once, as soon as two beams are found in different regions, however many
                // regions there are.
                base += 5;
                break;
            }
        }
    const int32_t span = end.x - start.x;
    int32_t nearest = kEmptyValue, allowance = 0;
    for (const TBeamConstruct* beam : group->beams)
    {
        const TLinePrimitive* line = beam ? beam->GetLine() : nullptr;
        if (!line) continue;
        allowance = beam->GetRegion() && beam->GetRegion()->GetBounds().Height() >= 3 * s ? 20 : 0;
        // Only beams traced in the arc's own region that run along enough of it can compete with
        // it; the others do not count as near.
        if (MaxInt(end.x - beam->startX, beam->endX - start.x) < span / 2 || line->GetRegion() != GetRegion()) continue;
        // The arc's line is itself a beam of the group, which settles the rating whatever the
        // other beams are.
        if (line == own) return ArcBeamRating(base, allowance, true, 0, s);
        const int32_t d = AbsInt(beam->YAtX(middle.x) - y);
        if (nearest == kEmptyValue || d < nearest) nearest = d;
    }
    return ArcBeamRating(base, allowance, false, nearest, s);
}
