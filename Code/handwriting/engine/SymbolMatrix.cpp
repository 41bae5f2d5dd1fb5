/*
 * Classifies a region by turning its ink into a full mask and an empty mask, letting the enabled
 * patterns vote with the cells they agree on, and returning the code of the class with the highest
 * total. The input kind, options and time signature set at construction decide the size limits and
 * which patterns may vote. The tuplet search runs the whole path: it picks a region beyond an arc,
 * tests its size, classifies it and writes the result into the arc. The arc-round-a-dot test uses
 * no patterns and reads the region map along rays.
 */
#include "engine/SymbolMatrix.h"

#include "engine/BitmapRegions.h"
#include "engine/ConstructKinds.h"
#include "engine/EngineFacade.h"
#include "engine/EngineState.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>
#include <vector>

namespace {

struct TSymbolPattern
{
    // A set bit expects a full cell, a clear bit an empty one: 0x1ef wants ink everywhere but in
    // the centre cell, bit 4.
    uint16_t mask;
    uint8_t cls;
};

// Bit column + 3 row; 13 and 14 are the same pattern, which gives that class one vote more.
constexpr TSymbolPattern kSymbolPatterns[TSymbolMatrix::kPatterns] = {
    {0x71, 0},  {0xf1, 0},  {0x73, 0},  {0x95, 1},  {0x9d, 1},  {0xb5, 1},  {0x152, 2}, {0x15a, 2},
    {0x172, 2}, {0x1ed, 3}, {0x1ac, 3}, {0xe9, 3},  {0x1ef, 4}, {0xee, 4},  {0xee, 4},  {0xba, 5},
    {0x1fa, 5}, {0xbf, 5},  {0x1e7, 6}, {0x1a7, 6}, {0x1e6, 6}, {0x1df, 7}, {0x1d7, 7}, {0x1f7, 7},
};
// Indexed by class. The step from 2 to 8 leaves out 4, which is kSymbolThinStroke and has no
// patterns here.
constexpr int32_t kSymbolClassCodes[8] = {1, 2, 8, 16, 32, 64, 128, 256};
// Bit k stands for pattern k: patterns 21-23, 18-20 and 6-11. Reordering the pattern table means
// changing these masks and kSymbolDigitsOnly with it.
constexpr uint32_t kClass7Patterns = 0xe00000, kClass6Patterns = 0x1c0000, kClasses2And3 = 0xfc0;
constexpr uint64_t kOptionAccentClasses = 0x10000;

int32_t StaveSize() { return HandwritingEngine.metrics.staveSize; }

// Both sides above the first limit, at least one above the second.
bool SizeExceeds(const TSRect& r, int32_t first, int32_t second)
{
    const int32_t w = r.WidthOf(), h = r.Height();
    return w > first && h > first && (w > second || h > second);
}

}  // namespace

// Without an engine the time signature is 0/0, which on pen input counts as a metre outside 3/4
// and so rules out class 6.
TSymbolMatrix::TSymbolMatrix(const TParseDispatcher* dispatcher)
    : m_ink(dispatcher ? !dispatcher->IsScannedInput() : HNPIsInkInput()),
      m_options(dispatcher ? dispatcher->GetOptions() : 0),
      m_numerator(gHNPEngine ? gHNPEngine->parameters.timeSigNumerator : 0),
      m_denominator(gHNPEngine ? gHNPEngine->parameters.timeSigDenominator : 0)
{
}

TSymbolMatrix::TSymbolMatrix(bool ink, uint64_t options, int16_t numerator, int16_t denominator)
    : m_ink(ink), m_options(options), m_numerator(numerator), m_denominator(denominator)
{
}

uint16_t TSymbolMatrix::PatternMask(int k) { return kSymbolPatterns[k].mask; }
int TSymbolMatrix::PatternClass(int k) { return kSymbolPatterns[k].cls; }
int32_t TSymbolMatrix::ClassCode(int cls) { return kSymbolClassCodes[cls]; }

int16_t TSymbolMatrix::CellPercent(const TBitmapRegion& region, int column, int row)
{
    const TSRect& b = region.GetBounds();
    const int32_t w = b.WidthOf(), h = b.Height();
    if (w <= 0 || h <= 0) return 0;
    // The division drops the remainder: a box 20 wide gets cells of 6, and its last two columns
    // count in no cell. The minimum of 1 keeps the divisor below from being zero.
    const int32_t cw = MaxInt(w / 3, 1), ch = MaxInt(h / 3, 1);
    int32_t ink = 0;
    for (int32_t y = row * ch; y < row * ch + ch; ++y)
        for (int32_t x = column * cw; x < column * cw + cw; ++x)
            if (region.ContainsPixel(x, y)) ++ink;  // region coordinates
    return int16_t(ink * 100 / (cw * ch));
}

void TSymbolMatrix::CellMasks(const TBitmapRegion& region, uint16_t& full, uint16_t& empty)
{
    full = empty = 0;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
        {
            const int16_t p = CellPercent(region, column, row);
            const uint16_t bit = uint16_t(1u << (column + 3 * row));
            // A share of 46 to 49 sets neither bit, so that cell agrees with no pattern.
            if (p >= kFullPercent) full |= bit;
            if (p <= kEmptyPercent) empty |= bit;
        }
}

int32_t TSymbolMatrix::Classify(uint16_t full, uint16_t empty, uint32_t enable, int16_t& confidence) const
{
    if (m_ink)
    {
        // A bar's metre rules out the digit that cannot be its tuplet: no triplets in compound time,
        // no duplets outside 3/4.
        if (m_numerator >= 6 && m_numerator % 3 == 0) enable &= ~kClass7Patterns;
        else if (!(m_numerator == 3 && m_denominator == 4)) enable &= ~kClass6Patterns;
        // Has no effect on a digits-only call, whose mask holds none of these patterns.
        if (!(m_options & kOptionAccentClasses)) enable &= ~kClasses2And3;
    }
    int32_t totals[8] = {};
    int bestAgreement = 0, bestClass = 0;
    for (int k = 0; k < kPatterns; ++k)
    {
        if (!((enable >> k) & 1)) continue;
        const uint16_t p = kSymbolPatterns[k].mask;
        // Counts the cells where ink and pattern agree, 9 at most: full 0x1df with empty 0x20
        // scores 9 against pattern 0x1df.
        const int agreement = std::popcount(unsigned(((p & full) | (~p & empty)) & 0x1ff));
        totals[kSymbolPatterns[k].cls] += agreement;
        if (agreement > bestAgreement) bestAgreement = agreement, bestClass = kSymbolPatterns[k].cls;
    }
    int winner = 0;
    for (int c = 1; c < 8; ++c)
        if (totals[c] > totals[winner]) winner = c;
    confidence = 0;
    // Reached when no pattern is enabled or no cell agrees; the confidence is then 0.
    if (totals[winner] <= 0) return kSymbolNone;
    const int32_t top = totals[winner];
    // A tie for the highest total goes to the class of the single pattern that agreed best, the
    // earliest such pattern in the table.
    for (int c = winner + 1; c < 8; ++c)
        if (totals[c] == top) winner = bestClass;
    // Each class has three patterns of nine cells, so 27 is a perfect total and the confidence
    // tops out at 70.
    confidence = int16_t(PercentOfShort(totals[winner], 27) * 70 / 100);
    return kSymbolClassCodes[winner];
}

int32_t TSymbolMatrix::ClassifyRegion(const TBitmapRegion& region, int16_t* confidence) const
{
    uint16_t full = 0, empty = 0;
    CellMasks(region, full, empty);
    int16_t c = 0;
    // On pen input the metre usually leaves one digit class: in 4/4 the answer is 256 or nothing.
    // The shape must therefore be vetted by size before this call, as the tuplet search does.
    const int32_t code = Classify(full, empty, kSymbolDigitsOnly, c);
    if (confidence) *confidence = c;
    return code;
}

// False for a box too flat or too tall; false with the flag cleared for one too small; else true
// only for a box near square, the flag left as it was.
bool TSymbolMatrix::IsSymbolSized(const TBitmapRegion& region, int32_t& flag) const
{
    const TSRect& b = region.GetBounds();
    const int16_t a = b.AspectPercent(false);
    if (a < 42 || a > 150) return false;
    const int32_t s = StaveSize();
    // With a stave size of 100, pen input needs both sides above 60; a scan needs both above 80
    // and one above 100.
    const bool exceeds = m_ink ? SizeExceeds(b, s * 60 / 100, s * 60 / 100) : SizeExceeds(b, s * 80 / 100, s);
    if (!exceeds)
    {
        // The cleared flag tells a caller that size, not shape, was the reason, so it must be set
        // before the call.
        flag = 0;
        return false;
    }
    return a >= 70 && a <= 115;
}

bool TSymbolMatrix::FindTupletDigit(TArcConstruct& arc, int32_t x, int32_t side) const
{
    TBitmapRegion* own = arc.GetRegion();
    if (!own || !own->GetMap()) return false;
    TRegionMap& map = *own->GetMap();
    const int32_t s = StaveSize();
    const TSRect& b = own->GetBounds();
    // The window reaches a stave either way from this row: for side 4, a box top of 500 and a
    // stave size of 100, rows 300 to 500.
    const int32_t row = side == 4 ? b.top - s : b.bottom + s;
    if (!map.IsInside(0, row)) return false;
    const int32_t x0 = MaxInt(x - s, 0), x1 = MinInt(x + s, map.GetStride() - 1);
    const int32_t y0 = MaxInt(row - s, 0), y1 = MinInt(row + s, map.GetHeight() - 1);
    // In the order the window meets them: of two labels with as many pixels the first met wins,
    // whatever values the label allocator handed out in this parse.
    std::vector<std::pair<uint16_t, int32_t>> counts;
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t px = x0; px <= x1; ++px)
        {
            const uint16_t label = uint16_t(map.ReadPixel(px, y));
            // The arc's own ink may reach into the window and must not win the count.
            if (label == kNoLabel || label == own->GetLabel()) continue;
            auto seen = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == label; });
            if (seen == counts.end()) counts.emplace_back(label, 1);
            else ++seen->second;
        }
    TBitmapRegion* digit = nullptr;
    int32_t most = 0;
    // A label with no region leaves the maximum as it was, so a smaller count can still win.
    for (const auto& [label, n] : counts)
        if (n > most)
            if (TBitmapRegion* r = map.FindRegionByLabel(label)) digit = r, most = n;
    if (!digit) return false;
    int32_t flag = 1;
    if (!IsSymbolSized(*digit, flag)) return false;
    const int32_t code = ClassifyRegion(*digit);
    if (code == kSymbolNone) return false;
    // Written only on success; an arc for which nothing is found keeps its earlier values.
    arc.tupletCode = code, arc.tupletRegion = digit;
    return true;
}

bool TSymbolMatrix::IsArcAround(const TBitmapRegion& region, int32_t radius) const
{
    const TRegionMap* map = region.GetMap();
    if (!map) return false;
    const int32_t s = StaveSize();
    const TSRect& b = region.GetBounds();
    const int32_t x0 = b.CentreX(), y0 = b.bottom + HandwritingEngine.metrics.eighthStave;
    // Rays at 0, +-12, ... +-72 degrees from the vertical; each runs to the first foreign ink and
    // never reads beyond the map.
    auto rayLength = [&](double degrees) -> int32_t {
        const double a = degrees * 3.14159265358979323846 / 180.0;
        for (int32_t t = 0; t <= radius; ++t)
        {
            const int32_t x = x0 + int32_t(std::lround(t * std::sin(a))), y = y0 + int32_t(std::lround(t * std::cos(a)));
            // Leaving the map counts as a miss, just like finding no ink within the radius.
            if (!map->IsInside(x, y)) return -1;
            const uint32_t word = map->ReadPixel(x, y);
            if (HNPPixelIsInk(word) && uint16_t(word) != region.GetLabel()) return t;
        }
        return -1;
    };
    const int32_t first = rayLength(0);
    // Also rejects a miss, since -1 is below the lower limit. With a stave size of 100 the
    // distance must be 27 to 300.
    if (first < s * 27 / 100 || first > 3 * s) return false;
    for (int i = 1; i <= 6; ++i)
        for (int sign : {1, -1})
        {
            const int32_t t = rayLength(sign * 12.0 * i);
            // One miss among the twelve slanted rays is enough to reject. With a stave size of 100
            // and a first distance of 120, each must end between 50 and 190.
            if (t < 0 || std::abs(t - first) > s * 70 / 100) return false;
        }
    return true;
}
