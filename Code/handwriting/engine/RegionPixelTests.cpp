// Pixel tests of a region's words (label, episode and pen bits) and the straight-segment walks.
#include "engine/BitmapRegions.h"

#include "engine/EngineState.h"
#include "engine/RegionMap.h"
#include "engine/SegmentWalk.h"

#include <array>
#include <cmath>

// On a scan the excluded bits are ignored and the label alone decides. With pen input a single
// excluded bit rules the pixel out.
bool TBitmapRegion::IsOwnPixelExcept(int32_t x, int32_t y, uint32_t excluded) const
{
    if (!HNPIsInkInput()) return IsOwnMapPixel(x, y);
    const uint32_t w = m_map->ReadPixel(x, y);
    return !(w & excluded) && uint16_t(w) == m_label;
}

// Like IsOwnPixelExcept, but it also rejects a pixel whose only stroke bit is the ledger slot's;
// one that shares the pixel with another stroke passes. The counter is added to, never reset, and
// stays unchanged on a scan.
bool TBitmapRegion::IsOwnPixelExceptCounting(int32_t x, int32_t y, int16_t& counter, uint32_t excluded) const
{
    if (!HNPIsInkInput()) return IsOwnMapPixel(x, y);
    const uint32_t w = m_map->ReadPixel(x, y);
    if ((w & excluded) || (w & kEpisodeField) == kLedgerSlotBit || uint16_t(w) != m_label) return false;
    if ((w & kPenBits) == 0x80000000u) ++counter;
    return true;
}

bool TBitmapRegion::IsOwnOrdinaryPenPixel(int32_t x, int32_t y) const
{
    if (!HNPIsInkInput()) return IsOwnMapPixel(x, y);
    // The mask compares label and pen bits in one step and leaves the stroke bits out, so it does
    // not matter which strokes cross the pixel.
    return (m_map->ReadPixel(x, y) & 0xc000ffff) == (m_label | 0xc0000000u);
}

// Unlike the ordinary-pen test, this one and the next have no way round for scans: the pen bits
// must match for any input.
bool TBitmapRegion::IsOwnPen4Pixel(int32_t x, int32_t y) const
{
    return (m_map->ReadPixel(x, y) & 0xc000ffff) == (m_label | 0x80000000u);
}

bool TBitmapRegion::IsOwnPen5Pixel(int32_t x, int32_t y) const
{
    return (m_map->ReadPixel(x, y) & 0xc000ffff) == (m_label | 0x40000000u);
}

bool TBitmapRegion::IsOwnOrdinaryPenLocalPixel(int32_t x, int32_t y) const
{
    const uint32_t w = ReadRegionPixel(x, y);
    // Takes region coordinates. The pen bits are the top two, so a word of 0xc0000000 or more has
    // both set.
    return uint16_t(w) == m_label && w >= 0xc0000000u;
}

bool TBitmapRegion::IsOwnPixelWithBits(int32_t x, int32_t y, uint32_t bits) const
{
    const uint32_t w = m_map->ReadPixel(x, y);
    // One of the given bits is enough; with bits = 0 the answer is false.
    return (w & bits) && uint16_t(w) == m_label;
}

static bool IsBackgroundLabel(uint32_t w) { return uint16_t(w) == kNoLabel; }

// Gives the percentage of steps that are gaps, so 0 is an unbroken line. A step is a gap only if
// the pixel and its neighbours on both sides across the line are background, which forgives a line
// one pixel off. Ink of any label closes a gap.
int16_t TBitmapRegion::TraceSegment(const TSPoint& p, const TSPoint& q) const
{
    TSegmentWalk w(p, q);
    int32_t gaps = 0;
    for (int32_t k = 0; k < w.steps; ++k, w.Advance())
        if (IsBackgroundLabel(m_map->ReadPixel(w.X(), w.Y())) &&
            IsBackgroundLabel(m_map->ReadPixel(w.AcrossX(1), w.AcrossY(1))) &&
            IsBackgroundLabel(m_map->ReadPixel(w.AcrossX(-1), w.AcrossY(-1))))
            ++gaps;
    return PercentOfShort(gaps, w.steps);
}

bool TBitmapRegion::TraceSegmentPen(const TSPoint& p, const TSPoint& q, uint32_t penBits, int16_t* gapPercent,
                                    int16_t* penPercent) const
{
    TSegmentWalk w(p, q);
    int32_t gaps = 0, inkSteps = 0, matching = 0;
    for (int32_t k = 0; k < w.steps; ++k, w.Advance())
    {
        const uint32_t word = m_map->ReadPixel(w.X(), w.Y());
        if (!IsBackgroundLabel(word))
        {
            // The pen share is measured against steps with ink on the line itself, the gap share
            // against all steps. Of 10 steps, 6 on ink with 3 matching, 2 with ink only beside and
            // 2 bare give 50 percent pen and 20 percent gaps.
            ++inkSteps;
            if ((word & kPenBits) == penBits) ++matching;
        }
        else if (IsBackgroundLabel(m_map->ReadPixel(w.AcrossX(1), w.AcrossY(1))) &&
                 IsBackgroundLabel(m_map->ReadPixel(w.AcrossX(-1), w.AcrossY(-1))))
            ++gaps;
    }
    if (gapPercent) *gapPercent = PercentOfShort(gaps, w.steps);
    if (penPercent) *penPercent = PercentOfShort(matching, inkSteps);
    return true;
}

// The coverage walk in region coordinates: a step counts only while it lies inside the map.
template <typename Test>
static int32_t RegionWalkCount(const TBitmapRegion& r, const TSPoint& p, const TSPoint& q, int32_t* steps, Test test)
{
    TSegmentWalk w(p, q);
    const TSRect& b = r.GetBounds();
    const TRegionMap* map = r.GetMap();
    int32_t count = 0;
    for (int32_t k = 0; k < w.steps; ++k, w.Advance())
    {
        // The points are in region coordinates and the map check needs map ones, hence the added
        // corner. Steps off the map are skipped but stay in the step total, so they lower a
        // coverage.
        const double mx = b.left + w.CrossX(), my = b.top + w.CrossY();
        if (mx < 0 || mx >= map->GetStride() || my < 0 || my >= map->GetHeight()) continue;
        if (test(w.X(), w.Y())) ++count;
    }
    *steps = w.steps;
    return count;
}

// Measures the region's own label exactly on the line; unlike TraceSegment it gives no credit for
// ink beside it.
int16_t TBitmapRegion::SegmentCoverage(const TSPoint& p, const TSPoint& q) const
{
    int32_t steps = 0;
    const int32_t n = RegionWalkCount(*this, p, q, &steps,
                                      [this](int32_t x, int32_t y) { return uint16_t(ReadRegionPixel(x, y)) == m_label; });
    return PercentOfShort(n, steps);
}

int16_t TBitmapRegion::SegmentOrdinaryPenCoverage(const TSPoint& p, const TSPoint& q) const
{
    int32_t steps = 0;
    const int32_t n = RegionWalkCount(*this, p, q, &steps,
                                      [this](int32_t x, int32_t y) { return IsOwnOrdinaryPenLocalPixel(x, y); });
    return PercentOfShort(n, steps);
}

int16_t TBitmapRegion::CountLabelOnSegment(const TSPoint& p, const TSPoint& q, uint16_t label) const
{
    // The caller passes map coordinates while the walk expects region ones. The result is a number
    // of steps, not a percentage.
    const TSPoint rp{p.x - m_bounds.left, p.y - m_bounds.top}, rq{q.x - m_bounds.left, q.y - m_bounds.top};
    int32_t steps = 0;
    return int16_t(RegionWalkCount(*this, rp, rq, &steps,
                                   [&](int32_t x, int32_t y) { return uint16_t(ReadRegionPixel(x, y)) == label; }));
}

// Reports the first hit counted from p, so swapping the ends can change the point. Without a hit
// *out is left alone.
bool TBitmapRegion::FindLabelOnSegment(const TSPoint& p, const TSPoint& q, uint16_t label, TSPoint* out) const
{
    TSegmentWalk w(p, q);
    for (int32_t k = 0; k < w.steps; ++k, w.Advance())
        if (uint16_t(m_map->ReadPixel(w.X(), w.Y())) == label)
        {
            if (out) out->SetXY(w.X(), w.Y());
            return true;
        }
    return false;
}

bool TBitmapRegion::FindForeignInkOnSegment(const TSPoint& p, const TSPoint& q, uint16_t label, TSPoint* out) const
{
    TSegmentWalk w(p, q);
    for (int32_t k = 0; k < w.steps; ++k, w.Advance())
    {
        const uint32_t word = m_map->ReadPixel(w.X(), w.Y());
        // Ink here means any ink not carrying the given label, whichever region it belongs to.
        if (uint16_t(word) != label && HNPPixelIsInk(word))
        {
            if (out) out->SetXY(w.X(), w.Y());
            return true;
        }
    }
    return false;
}

static void WriteLabel(const TRegionMap* map, int32_t x, int32_t y, uint16_t label)
{
    // Points off the map are dropped before their address is taken, so the painting walks may run
    // over the edge.
    if (map->IsInside(x, y))
    {
        uint32_t* w = map->GetPixelAddress(x, y);
        *w = (*w & 0xffff0000) | label;
    }
}

// Paints a line two pixels wide, the walk's pixel and its neighbour on one side, until the walk
// itself meets stopLabel. That pixel is not painted. Returns the cross coordinate reached, which
// tells where the line ended.
double TBitmapRegion::PaintSegmentUntil(const TSPoint& p, const TSPoint& q, uint16_t newLabel, uint16_t stopLabel)
{
    TSegmentWalk w(p, q);
    for (int32_t k = 0; k < w.steps; ++k, w.Advance())
    {
        if (uint16_t(m_map->ReadPixel(w.X(), w.Y())) == stopLabel) break;
        WriteLabel(m_map, w.X(), w.Y(), newLabel);
        WriteLabel(m_map, w.AcrossX(1), w.AcrossY(1), newLabel);
    }
    return w.cross;
}

int16_t TBitmapRegion::PaintSegmentRecorded(const TSPoint& p, const TSPoint& q, uint16_t newLabel,
                                            std::vector<TLabelRecord>& log)
{
    TSegmentWalk w(p, q, 0.5);
    const size_t before = log.size();
    // Takes one step more than the other walks.
    for (int32_t k = 0; k <= w.steps; ++k, w.Advance())
    {
        const int32_t x = w.X(), y = w.Y();
        if (!m_map->IsInside(x, y)) continue;
        // The old label must be logged before it is overwritten, as RestoreLabels relies on it.
        // Points off the map are not logged, and the result counts only the records this call
        // added.
        log.push_back({x, y, uint16_t(*m_map->GetPixelAddress(x, y))});
        WriteLabel(m_map, x, y, newLabel);
    }
    return int16_t(log.size() - before);
}

void TBitmapRegion::RestoreLabels(const std::vector<TLabelRecord>& log, size_t count)
{
    // Puts back the labels of the first count records and leaves the pen and stroke bits as they
    // are now. A count beyond the log stops at its end.
    for (size_t i = 0; i < count && i < log.size(); ++i) WriteLabel(m_map, log[i].x, log[i].y, log[i].label);
}

bool TBitmapRegion::FewForeignOnSegment(const TSPoint& a, const TSPoint& b, int32_t limit, uint16_t label) const
{
    // The walk goes row by row from a to b, so a must have the smaller y; a level or reversed
    // segment passes without a look at the map.
    if (a.y >= b.y) return true;
    const double step = (double(b.x) - a.x) / (double(b.y) - a.y);
    double x = a.x;
    int32_t count = 0;
    for (int32_t y = a.y; y < b.y; ++y, x += step)
    {
        const uint16_t l = uint16_t(m_map->ReadPixel(int32_t(x), y));
        // With a limit of 2 the third foreign pixel fails. Unowned ink, label 0, counts as foreign
        // unless it is the label asked for.
        if (l != label && l != kNoLabel && ++count > limit) return false;
    }
    return true;
}

bool TBitmapRegion::DominantEpisodeOnSegment(const TSPoint& p, const TSPoint& q, TSPoint* point, int* slot) const
{
    const TSegmentWalk line(p, q);
    // Takes about ten samples along the segment: 47 steps give 4.7, rounded to every 5th step,
    // while up to 10 steps are all sampled.
    const int32_t s = int32_t(MaxDouble(1.0, line.steps / 10.0) + 0.5);
    std::array<int32_t, 14> counts{};
    std::array<TSPoint, 14> points;
    for (auto& pt : points) pt.SetEmpty();
    const int32_t endMain = line.alongX ? q.x : q.y;
    uint32_t previous = 0;
    int previousSlot = -1;
    TSegmentWalk w(p, q);
    for (int32_t k = 0; k < w.steps; k += s)
    {
        const int32_t main = w.main;
        const uint32_t bits = m_map->ReadPixel(w.X(), w.Y()) & kEpisodeField;
        // The cross coordinate moves on to the next sample before a point is stored.
        for (int32_t i = 0; i < s; ++i) w.Advance();
        if (!bits) continue;
        int slotHere = -1;
        // Neighbouring samples mostly lie on the same stroke, so the slot found last is used again
        // while the bits stay equal. Samples without a single slot count for no stroke.
        if (bits == previous && previousSlot >= 0)
            slotHere = previousSlot;
        else if (!SingleBitIndex(uint16_t(bits >> 16), &slotHere))
        {
            previous = 0, previousSlot = -1;
            continue;
        }
        previous = bits, previousSlot = slotHere;
        if (slotHere > 13) continue;
        ++counts[size_t(slotHere)];
        // A point is kept only while at least three sample lengths remain, and later ones replace
        // earlier ones. With s = 5 and an end at 147, a sample at 130 is stored and one at 135 is
        // not.
        if ((endMain - main) * w.direction >= 3 * s)
            points[size_t(slotHere)] = line.alongX ? TSPoint{main, w.CrossPixel()} : TSPoint{w.CrossPixel(), main};
    }
    int best = 0;
    // On a tie the lower slot wins. If nothing was counted the result is still true, with slot 0
    // and an empty point; the point is also empty when the winning stroke was met only near the
    // end.
    for (int k = 1; k < 14; ++k)
        if (counts[size_t(k)] > counts[size_t(best)]) best = k;
    if (slot) *slot = best;
    if (point) *point = points[size_t(best)];
    return true;
}
