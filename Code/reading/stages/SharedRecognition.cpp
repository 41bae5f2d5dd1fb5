/*
 * Measures ink in a 1-bit strip and scores small grids and stroke descriptors against reference
 * data. The column and trimming routines read pixels straight from the strip, bounded by both the
 * page size and the row length. The grid matchers share one loop over a template's variants and
 * differ in variant size and comparison. The descriptor scorer walks a block's fields to its
 * template list, compares the candidate with each usable template and turns the best class and
 * figure into a confidence; it remembers the winner per block and thread to shorten the next
 * search.
 */
#include "reading/stages/SharedRecognition.h"

#include "reading/stages/ClassifierData.h"
#include "reading/stages/FeatureGrids.h"
#include "reading/interpretation/StaffGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

namespace {

bool InkAt(const uint8_t* strip, int64_t stride, int32_t x, int32_t y)
{
    return (strip[stride * y + (x >> 3)] >> (x & 7)) & 1;
}

int32_t BestColumnPercent(const uint8_t* strip, int32_t lastWord, int32_t x, int32_t y, int32_t w, int32_t h,
                          int32_t* columnOffset, bool ink)
{
    if (columnOffset)
        *columnOffset = 0;
    if (!strip || h <= 0 || w <= 0 || lastWord < 0)
        return 0;
    const int64_t stride = 4 * (int64_t(lastWord) + 1);
    // The row length caps the width as well as the page does, so a strip narrower than the page is
    // not read into its next row.
    const int32_t width = std::min<int64_t>(GetReadImageWidth(), stride * 8), height = GetReadImageHeight();
    int32_t best = -1, bestOffset = 0;
    for (int32_t c = std::max(x, 0); c < x + w && c < width; ++c) {
        int32_t n = 0;
        for (int32_t r = std::max(y, 0); r < y + h && r < height; ++r)
            n += InkAt(strip, stride, c, r) == ink;
        if (n > best) {
            best = n;
            bestOffset = c - x;
        }
    }
    // best is still -1 when no column of the window lies inside the page; that counts as 0 per
    // cent, offset 0.
    if (best < 0)
        return 0;
    if (columnOffset)
        *columnOffset = bestOffset;
    // The divisor is the full window height, even where rows fall outside the page: with h = 20
    // and 10 rows inside, a solid column gives 50.
    return int32_t(int64_t(best) * 100 / h);
}

int32_t ReadLittle32(const uint8_t* p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }

}  // namespace

int32_t ColumnInkPercentInWindow(const uint8_t* strip, int32_t lastWord, int32_t x, int32_t y, int32_t w, int32_t h,
                                 int32_t* columnOffset)
{
    return BestColumnPercent(strip, lastWord, x, y, w, h, columnOffset, true);
}

int32_t ColumnPaperPercent(const uint8_t* strip, int32_t lastWord, int32_t x, int32_t y, int32_t w, int32_t h,
                           int32_t* columnOffset)
{
    return BestColumnPercent(strip, lastWord, x, y, w, h, columnOffset, false);
}

void TrimBoxToInk(const uint8_t* strip, int32_t lastWord, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1)
{
    const int64_t stride = 4 * (int64_t(lastWord) + 1);
    const int32_t width = std::min<int64_t>(GetReadImageWidth(), stride * 8), height = GetReadImageHeight();
    if (!strip || lastWord < 0 || width <= 0 || height <= 0)
        return;
    *x0 = std::clamp(*x0, 0, width - 1);
    *x1 = std::clamp(*x1, 0, width - 1);
    *y0 = std::clamp(*y0, 0, height - 1);
    *y1 = std::clamp(*y1, 0, height - 1);
    // Both tests read the box through its pointers, so they follow it as it shrinks: columns are
    // judged over the untrimmed rows, then rows over the columns that remain.
    auto columnInk = [&](int32_t c) {
        for (int32_t r = *y0; r <= *y1; ++r)
            if (InkAt(strip, stride, c, r))
                return true;
        return false;
    };
    auto rowInk = [&](int32_t r) {
        for (int32_t c = *x0; c <= *x1; ++c)
            if (InkAt(strip, stride, c, r))
                return true;
        return false;
    };
    // Stopping at *x0 == *x1 keeps the box from turning inside out; without ink the left edge runs
    // to the right one and the top to the bottom, leaving the lower right corner.
    while (*x0 < *x1 && !columnInk(*x0))
        ++*x0;
    while (*x0 < *x1 && !columnInk(*x1))
        --*x1;
    while (*y0 < *y1 && !rowInk(*y0))
        ++*y0;
    while (*y0 < *y1 && !rowInk(*y1))
        --*y1;
}

namespace {

// Variants entryBytes apart from the template's byte 6; a single template (header byte 3 bit 3)
// alone.
template <class Compare>
int32_t BestVariant(const uint8_t* grid, const uint8_t* templ, int32_t high, int32_t low, int32_t entryBytes,
                    Compare compare)
{
    if (templ[3] & 8)
        return std::max(0, compare(grid, templ + 6));
    // Starting from 0 means that a negative comparison result is never returned.
    int32_t best = 0;
    for (int32_t v = 0; v < kMaxVariant; ++v) {
        const int32_t s = compare(grid, templ + v * entryBytes + 6);
        best = std::max(best, s);
        // A poor first variant rules out the whole template, but a later poor one does not; a
        // figure of high or more ends the search at once.
        if ((v == 0 && s < low) || s >= high)
            break;
    }
    return best;
}

}  // namespace

int32_t MatchTemplateSet16(const uint8_t* grid, const uint8_t* templ, int32_t high, int32_t low)
{
    return BestVariant(grid, templ, high, low, 72, CompareGrid8x16);
}

int32_t MatchTemplateSet(const uint8_t* grid, const uint8_t* templ, int32_t high, int32_t low)
{
    return BestVariant(grid, templ, high, low, 40, CompareGrid8x8);
}

const uint8_t* FindMusicBlockParameters(int32_t pos, void*)
{
    return FindBlockField(pos);
}

int32_t ScoreAgainstMusicBlock(int32_t pos, const uint8_t* candidate, int32_t* matchClass, uint8_t*,
                               uint8_t*, uint8_t*)
{
    *matchClass = 0;
    const std::vector<uint8_t>& area = ClassifierData.blockArea;
    const std::vector<uint8_t>& refs = ClassifierData.descriptorArea;
    const int32_t size = int32_t(area.size());
    if (!candidate || pos < 0 || pos + 4 > size)
        return 0;
    // The block opens with its length in two bytes, low byte first, and its fields start four
    // bytes in. The length is cut to the area's size, so a damaged one cannot lead the walk past
    // the end.
    const int32_t end = std::min(size, pos + (area[size_t(pos)] | area[size_t(pos) + 1] << 8));
    int32_t low = 0, high = 65536, at = pos + 4;
    for (;;) {
        if (at + 2 > end)
            return 0;
        const int32_t tag = area[size_t(at)], length = area[size_t(at) + 1];
        if (tag == 0)
            break;
        // A field's length includes its tag and length bytes, so anything below 2 is malformed,
        // and a length of 0 would keep the loop on the same field for ever.
        if (length < 2 || at + length > end)
            return 0;
        if (tag == 10 && length >= 6) {
            low = area[size_t(at) + 2] | area[size_t(at) + 3] << 8;
            high = area[size_t(at) + 4] | area[size_t(at) + 5] << 8;
        }
        at += length;
    }
    if (at + 8 > end)
        return 0;
    const int32_t count = ReadLittle32(&area[size_t(at) + 4]);
    // The sum is made in 64 bits, so a huge count from the data cannot wrap round and pass the
    // test.
    if (count < 0 || int64_t(at) + 8 + int64_t(count) * 4 > end)
        return 0;
    // The candidate's records are unpacked once for all the block's templates.
    static thread_local DecodedStrokeDescriptor decoded;
    DecodeStrokeDescriptor(candidate, decoded);
    // The block's lowest figure and its class do not depend on the order the templates are tried
    // in: the one that won the block's last search is tried first, and the others give up sooner.
    static thread_local std::unordered_map<int32_t, int32_t> lastWinner;
    int32_t& first = lastWinner[pos];
    // A remembered index is checked against the present count, since the block data may have
    // changed; a block not met before starts at 0.
    if (first < 0 || first >= count)
        first = 0;
    int32_t bestClass = 0, best = kNoMatchFigure, winner = first;
    for (int32_t i = 0; i < count; ++i) {
        // The remembered template comes first and the rest keep their order: with first = 3 the
        // indices tried are 3, 0, 1, 2, 4, 5.
        const int32_t k = i == 0 ? first : i <= first ? i - 1 : i;
        const int32_t offset = ReadLittle32(&area[size_t(at) + 8 + size_t(k) * 4]);
        if (offset < 0 || int64_t(offset) + 8 > int64_t(refs.size()))
            continue;
        const uint8_t* templ = &refs[size_t(offset)];
        const int32_t length = ReadLittle32(templ);
        if (length < 8 || int64_t(offset) + length > int64_t(refs.size()))
            continue;
        // Of two figures the lower has the class at least as good: only a figure below the best so
        // far can replace it, and the comparison gives up on one that cannot.
        int32_t cls = 0;
        const int32_t figure = CompareStrokeTemplates(templ, decoded, low, high, &cls, best);
        // A higher class wins whatever its figure; within a class the lower figure wins, and on
        // equal figures the template tried earlier stays.
        if (cls > bestClass || (cls == bestClass && figure < best)) {
            bestClass = cls;
            best = figure;
            winner = k;
        }
    }
    first = winner;
    *matchClass = bestClass;
    return MusicBlockConfidence(bestClass, best, low, high);
}

int32_t HalveAwayFromZero(int32_t a)
{
    if (a % 2 == 0)
        return a / 2;
    return a > 0 ? (a + 1) / 2 : (a - 1) / 2;
}

namespace {

template <class Cost> int32_t EvenCellScore(const uint8_t* grid, int32_t cells, Cost cost)
{
    if (cells <= 0)
        return 0;
    int64_t sum = 0;
    // One cell per byte is read, the low four bits, and the costs passed in are doubled to stand
    // for the skipped neighbour. For blackness over 4 cells, values 15 and 5 cost 0 and 20, giving
    // 100 x (60 - 20) / 60 = 66.
    for (int32_t i = 0; i < cells; i += 2)
        sum += cost(grid[2 + i / 2] & 15);
    const int64_t full = int64_t(cells) * 15;
    return int32_t(100 * (full - sum) / full);
}

}  // namespace

int32_t GridEvenCellBlackness(const uint8_t* grid, int32_t cells)
{
    return EvenCellScore(grid, cells, [](int32_t c) { return 2 * (15 - c); });
}

int32_t GridEvenCellWhiteness(const uint8_t* grid, int32_t cells)
{
    return EvenCellScore(grid, cells, [](int32_t c) { return 2 * c; });
}

int32_t GridEvenCellWhiteExcess(const uint8_t* grid, int32_t cells, int32_t threshold)
{
    return EvenCellScore(grid, cells, [threshold](int32_t c) { return 2 * std::max(0, (15 - c) - threshold); });
}

int32_t MapIndexBetweenRanges(int32_t index, int32_t s0, int32_t s1, int32_t s2, int32_t s3, int32_t t0, int32_t t1,
                              int32_t t2, int32_t t3)
{
    auto map = [index](int32_t a, int32_t b, int32_t c, int32_t d) {
        // An empty source section gives its target start instead of dividing by zero. Otherwise
        // the result drops its fraction: index 3 of 0-10 onto 0-25 gives 7.
        return b == a ? c : c + int32_t(int64_t(index - a) * (d - c) / (b - a));
    };
    // Neither end is clamped: an index below s0 or above s3 is carried on along the slope of the
    // nearest section.
    if (index < s1)
        return map(s0, s1, t0, t1);
    if (index < s2)
        return map(s1, s2, t1, t2);
    return map(s2, s3, t2, t3);
}
