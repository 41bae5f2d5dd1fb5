/*
 * Turns one connected ink region into the evidence for an accidental: a radius to probe at, the
 * ink crossings on that circle, tail lengths, and the final type with its confidence. ProbeRadius
 * supplies the radius that ProbeCircle walks, and ProbeCircle records each crossing by sector in
 * the spokes. SpokeRunScore then reads those spokes and clears the long ones, so anything that
 * needs the full set has to look before it runs. The remaining functions keep no state: they gate
 * by size, find a centre from the densest row, and blend partial scores into percentages using the
 * engine's metrics.
 */
#include "engine/AccidentalRecognition.h"

#include "engine/BitmapRegions.h"
#include "engine/EngineState.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"

#include <cmath>
#include <vector>

namespace {

constexpr uint32_t kRegionSectorBlocks = 0x10, kBlockStraightSectors = 0x8000, kBlockSlantSectors = 0x2000;
constexpr uint32_t kRegionHoleFlag = 0x8, kRegionHoleFlag2 = 0x20;
constexpr double kTurn = 2.0 * 3.14159265358979323846;

// Sectors a region's own marks rule out, as bits 0..7.
uint32_t BlockedSectors(const TParseDispatcher& d, const TContiguousDrawnRegion& region)
{
    const uint32_t f = region.GetFlags();
    // On scanned input the marks count only for regions wider than two stave sizes; on other input
    // the width does not matter.
    const bool applies = !d.IsScannedInput() || region.GetBounds().Width() > 2 * HandwritingEngine.metrics.staveSize;
    if (!applies || !(f & kRegionSectorBlocks)) return 0;
    uint32_t blocked = 0;
    // With eight sectors counted from the right, these four border the horizontal axis; the mask
    // below holds the four bordering the vertical one.
    if (f & kBlockStraightSectors) blocked |= 0x99;  // 0, 3, 4, 7
    if (f & kBlockSlantSectors) blocked |= 0x66;     // 1, 2, 5, 6
    return blocked;
}

}  // namespace

int32_t TAccidentalSpokes::ProbeRadius(TParseDispatcher& d, const TContiguousDrawnRegion& region, const TSPoint& c)
{
    const int32_t s = HandwritingEngine.metrics.staveSize;
    const int32_t gap = d.GetInkGap() == kEmptyValue ? 0 : d.GetInkGap();
    const TSRect& hole = region.GetLargestClosureRect();
    // Without a hole only the ink gap feeds the first diagonal, so the region's own extent decides
    // most of the radius.
    const bool hasHole = hole.left != kEmptyValue;
    const double a = (hasHole ? hole.Width() / 2 : 0) + gap, b = (hasHole ? hole.Height() / 2 : 0) + gap;
    const double w = MinInt(region.GetBounds().Width() / 2, 2 * s);
    const double h = MinInt(region.VerticalInkRun(c.x, c.y, s, true) / 2, 3 * s);
    // Example: a 6 by 8 hole without gap gives diagonal 5, weighted to 8; half extents 10 and 24
    // give 26; (8 + 26) * 33 / 100 makes a radius of 11.
    return (int32_t(std::sqrt(a * a + b * b)) * 175 / 100 + int32_t(std::sqrt(w * w + h * h))) * 33 / 100;
}

int16_t TAccidentalSpokes::ProbeCircle(TParseDispatcher& d, const TContiguousDrawnRegion& region, const TSPoint& c,
                                      int32_t r, int32_t leftStrokes, TSRect& square)
{
    Clear();
    // Set before the early returns, so the caller has the square even when the probe gives up with
    // 0.
    square = TSRect{c.x - r, c.y - r, c.x + r, c.y + r};
    const TRegionMap* map = region.GetMap();
    if (!map || r <= 0) return 0;
    const int32_t width = map->GetStride(), height = map->GetHeight();
    // The plain circle must lie wholly inside the map; a centre too near an edge yields no
    // crossings at all.
    if (c.x + r >= width || c.x - r < 0 || c.y - r < 0 || c.y + r >= height) return 0;
    const uint32_t blocked = BlockedSectors(d, region);
    const double step = kTurn / 4.0 / r;  // pi / (2 r)
    const int32_t steps = int32_t(std::ceil(kTurn / step));
    // The height above the centre is at most r, so a limit of 2r leaves the circle unchanged. With
    // the limit r / 2 the upper arc is remapped: for r = 10 its top lands 13 rows above the
    // centre, not 10, which is why onInk checks the bounds again.
    const int32_t above = c.y >= 2 * r ? 2 * r : r / 2;
    auto point = [&](double angle) {
        const double up = r * std::sin(angle);
        const int32_t x = c.x + int32_t(r * std::cos(angle));
        // High above a centre near the top the circle flattens.
        const int32_t y = up > above ? c.y + int32_t((r / 2.0 - up) * 160 / 100 - r / 2.0) : c.y - int32_t(up);
        return TSPoint{x, y};
    };
    auto onInk = [&](double angle) {
        const TSPoint p = point(angle);
        // The flattened arc may reach past the bitmap: no ink there.
        return p.x >= 0 && p.x < width && p.y >= 0 && p.y < height && region.IsOwnMapPixel(p.x, p.y);
    };
    // The walk has to begin on background, otherwise a stroke lying across angle 0 would be split
    // into two crossings. If the whole circle is ink no start is found, `inside` stays true and
    // nothing is counted.
    double start = 0;
    bool inside = onInk(0);
    if (inside)
        for (int32_t k = 1; k < steps; ++k)
            if (!onInk(-k * step))
            {
                start = -k * step, inside = false;
                break;
            }
    int16_t count = 0;
    int current = -1;
    int32_t run = 0;
    for (int32_t k = 1; k <= steps; ++k)
    {
        const double angle = start + k * step;
        const bool ink = onInk(angle);
        if (ink && !inside)
        {
            double a = std::fmod(angle, kTurn);
            if (a < 0) a += kTurn;
            // A crossing whose sector is blocked or taken moves to the next higher free one,
            // without wrapping. With 1 and 2 blocked, an entry at 50 degrees lands in 3. When none
            // is left it goes to the extra slot at index kSectors, so the array needs kSectors + 1
            // entries.
            int sector = int(std::floor(a * kSectors / kTurn)) % kSectors;
            while (sector < kSectors && (((blocked >> sector) & 1) || spokes[sector].present)) ++sector;
            current = sector;
            const TSPoint p = point(angle);
            spokes[current] = TAccidentalSpoke{p.x, p.y, 0, true};
            ++count, run = 0;
        }
        if (ink) ++run;
        // The length is known only on leaving the ink; `current` is still -1 if the walk began
        // inside ink.
        if (!ink && inside && current >= 0) spokes[current].run = run;
        inside = ink;
    }
    if (count > 2) return count;
    // Two crossings or fewer normally count as nothing. The exception needs sectors 1, 2, 5 and 6
    // empty, plus two strokes on the left or two long side crossings; 5 and 6 are then marked
    // although the circle met no ink there.
    if (!Has(1) && !Has(2) && !Has(5) && !Has(6) && (leftStrokes == 2 || BarsAlongCircle(d, r)))
    {
        spokes[5].present = spokes[6].present = true;
        return 2;
    }
    return 0;
}

bool TAccidentalSpokes::BarsAlongCircle(const TParseDispatcher& d, int32_t r) const
{
    if (!d.IsScannedInput()) return false;
    // Exactly sectors 0 and 4 may be filled; the extra slot must be empty too.
    for (int k = 0; k < kSectors + 1; ++k)
        if (spokes[k].present != (k == 0 || k == 4)) return false;
    // Each crossing runs on over a third of a quarter turn at least (r steps make one).
    return spokes[0].run * 3 >= r && spokes[4].run * 3 >= r && spokes[0].x > spokes[4].x;
}

// Runs up to one and a half stroke thicknesses stay as spokes; longer ones add to the score and
// are dropped. A result of 100 means no thin spoke was there, and the cap of 90 keeps that case
// distinct. A second call would no longer see the dropped runs.
int16_t TAccidentalSpokes::SpokeRunScore(double strokeThickness)
{
    const int32_t t = int32_t(strokeThickness * 150 / 100);
    bool thin = false;
    int32_t sum = 0;
    for (TAccidentalSpoke& s : spokes)
    {
        if (!s.present) continue;
        if (s.run <= t)
            thin = true;
        else
        {
            sum += RampPercent(s.run, t, 4 * t);
            s.present = false;
        }
    }
    return thin ? int16_t(MinInt(sum, 90)) : int16_t(100);
}

bool IsAccidentalSearchSize(int32_t width, int32_t height)
{
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    // Lower limits are inclusive, upper ones exclusive.
    return width >= m.gAccidentalMetric3 && width < m.gAccidentalMetric4 && height >= m.gAccidentalMetric9 &&
           height < m.gAccidentalMetric10;
}

TAccidentalRoute AccidentalRouteForHeight(int32_t height, uint32_t flags)
{
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    TAccidentalRoute route;
    // Both routes are tested independently, so the metrics decide whether a height opens both, one
    // or neither. Either hole flag rules out the double sharp.
    route.doubleSharp = height < m.gAccidentalMetric7 && !(flags & (kRegionHoleFlag | kRegionHoleFlag2));
    route.accidental = height >= m.gAccidentalMetric8;
    return route;
}

uint8_t DecideAccidentalType(int32_t sharp, int32_t flat, int32_t natural, int16_t& confidence)
{
    uint8_t type;
    int32_t score;
    // Ties favour the flat, then the sharp; a natural must beat both outright. Sharp 70, flat 50,
    // natural 80 gives type 1 at confidence 48. Some type is always returned, so three zero scores
    // give a flat at confidence 0.
    if (flat < sharp)
        type = sharp < natural ? 1 : 2, score = sharp < natural ? natural : sharp;
    else
        type = natural <= flat ? 3 : 1, score = natural <= flat ? flat : natural;
    confidence = int16_t(score * 60 / 100);
    return type;
}

int16_t InkCentreConfidence(uint8_t type, int16_t shapeRating, int32_t limit, int32_t distance, int32_t vertical,
                            int16_t aspectPercent)
{
    const int32_t half = HandwritingEngine.metrics.halfStave;
    const int32_t d = PercentOfCapped(limit - distance, limit, HandwritingEngine.engineMetrics.gAccidentalMetric21);
    const int32_t v = PercentOf(half - vertical, half);
    // Shape, distance and height weigh a third each; with all three at 100 this comes to 84,
    // before the aspect reduction.
    int32_t value = (shapeRating * 33 / 100 + d * 33 / 100 + v * 33 / 100) * 85 / 100;
    static constexpr int16_t kAspectLimit[4] = {0, 25, 35, 30};
    // The range test also keeps the table index valid; other types skip the aspect reduction.
    if (type >= 1 && type <= 3) value = value * (100 - RampPercent(aspectPercent, kAspectLimit[type], 8)) / 100;
    return int16_t(value);
}

bool FitsDensestRowSearch(int32_t width, int32_t height)
{
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    return width <= m.gAccidentalMetric5 && height <= m.gAccidentalMetric6;
}

// The point returned is relative to the region's top left corner, not to the bitmap.
TSPoint DensestRowCentre(const TContiguousDrawnRegion& region, bool aspectRule, bool* found)
{
    const TSRect& b = region.GetBounds();
    const int32_t h = b.Height();
    std::vector<int32_t> counts(size_t(MaxInt(h, 0)), 0), first(counts.size(), -1), last(counts.size(), -1);
    int64_t sum = 0;
    for (int32_t r = 0; r < h; ++r)
    {
        int32_t n = 0;
        for (int32_t x = b.left; x < b.right; ++x)
            if (region.IsOwnMapPixel(x, b.top + r))
            {
                if (first[size_t(r)] < 0) first[size_t(r)] = x;
                last[size_t(r)] = x, ++n;
            }
        // A row weighs its ink plus its extent: pixels at columns 3, 4 and 9 give 3 + 7 = 10, a
        // solid run of seven gives 14.
        counts[size_t(r)] = n ? n + last[size_t(r)] - first[size_t(r)] + 1 : 0;
        sum += counts[size_t(r)];
    }
    int32_t row = h / 2;
    bool stands = false;
    if (h > 0)
    {
        int32_t best = 0;
        for (int32_t r = 1; r < h; ++r)
            if (counts[size_t(r)] > counts[size_t(best)]) best = r;
        // Equally dense rows directly below the first best one form a band, and its middle is
        // taken.
        int32_t end = best;
        while (end + 1 < h && counts[size_t(end + 1)] == counts[size_t(best)]) ++end;
        // At least 120 % of the mean, in whole pixels.
        stands = int64_t(counts[size_t(best)]) * h * 100 >= sum * 120;
        if (stands) row = (best + end) / 2;
    }
    // A region about as wide as it is high, or wider, falls back to the middle row even if a dense
    // row stood out.
    if (aspectRule && b.AspectPercent(false) >= 96) row = h / 2, stands = false;
    if (found) *found = stands;
    // Testing `h` first avoids indexing empty vectors; a row without ink uses half the width.
    const int32_t column = h > 0 && first[size_t(row)] >= 0 ? (first[size_t(row)] + last[size_t(row)]) / 2 - b.left
                                                            : b.Width() / 2;
    return TSPoint{column, row};
}

int16_t AccidentalShapeRating(bool hasHole, bool holeUnreliable, int32_t hole, int32_t expectedHole, int32_t t,
                              int32_t m, int16_t confidence, bool inkDoubtful)
{
    int32_t holeScore = 100;
    if (hasHole && holeUnreliable)
        holeScore = 140;
    else if (hasHole)
    {
        // A hole from 20 to 180 percent of the expected size earns the full 150, above the 100
        // given when there is no hole.
        const int32_t low = expectedHole * 20 / 100, high = expectedHole * 180 / 100;
        holeScore = hole < low ? PercentOfShort(hole, low) + 50 : hole > high ? PercentOfShort(high, hole) + 50 : 150;
    }
    // `t` may differ from `m` by gAccidentalMetric26 percent of `m` before any penalty starts.
    const int32_t over = MaxInt(AbsInt(t - m) - int32_t(HandwritingEngine.engineMetrics.gAccidentalMetric26) * m / 100, 0);
    const int32_t penalty = PercentOf(over, m);
    // At best (150 + 100) / 4 = 62, so a confidence of 60 yields 37.
    int32_t value = (holeScore + 100 - penalty) / 4 * confidence / 100;
    if (inkDoubtful) value /= 4;
    return int16_t(value);
}

TAccidentalTails TailScoresOf(int32_t tail, int32_t h, int32_t upperRun)
{
    TAccidentalTails t;
    t.tail = tail;
    t.sharp = int16_t((100 - RampPercent(tail, h * 15 / 100, h * 30 / 100)) * 50 / 100);
    t.flat = int16_t(RampPercent(tail, h * 27 / 100, h / 2) * 50 / 100);
    auto dev = [&](int32_t v) { return int32_t(RangeDeviationPercent(v, h * 21 / 100, h * 35 / 100, h / 5)); };
    // The natural is judged on both ends, averaging the deviations of the lower tail and the upper
    // run; for a height of 100 the expected range is 21 to 35.
    t.natural = int16_t((100 - (dev(tail) + dev(upperRun)) / 2) * 50 / 100);
    return t;
}

TAccidentalTails LowerTailScores(const TContiguousDrawnRegion& region, const TSPoint& centre, int32_t inkGap,
                                 int32_t upperRun)
{
    const TSRect& b = region.GetBounds();
    // The minimum of 1 keeps the loop moving when the stave size is small.
    const int32_t step = MaxInt(HandwritingEngine.metrics.staveSize * 6 / 100, 1), bottom = b.bottom - 1;
    // Without a measured ink gap the limit is 0, so the first sampled row with ink ends the tail.
    const int32_t wide = 2 * (inkGap == kEmptyValue ? 0 : inkGap);
    int32_t stop = centre.y;
    for (int32_t y = bottom; y > centre.y; y -= step)
    {
        int32_t x = b.left;
        while (x < b.right && !region.IsOwnMapPixel(x, y)) ++x;
        if (x == b.right) continue;
        const int32_t start = x;
        while (x < b.right && region.IsOwnMapPixel(x, y)) ++x;
        const int32_t width = x - start;
        while (x < b.right && !region.IsOwnMapPixel(x, y)) ++x;
        // The tail ends at the first row, going up, whose leading run is too wide or which has a
        // second run. Blank rows are passed over, and if no row qualifies the tail reaches up to
        // the centre.
        if (width > wide || x < b.right)
        {
            stop = y;
            break;
        }
    }
    return TailScoresOf(bottom - stop, b.Height(), upperRun);
}
