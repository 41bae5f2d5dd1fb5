/*
 * Samples a window of a bit image at fixed fractions of its size, packs the ink counts into small
 * grids and scores those grids against stored templates in per cent. The sampling table is
 * process-wide, and each GridContext takes its pointer when it is made, so the table has to be set
 * before the context. The fast 8 x 16 and 8 x 8 forms read the window size from the context, which
 * ExtractFeatureGrid fills in first; SharedColumnGrids gives the same 8 x 16 cells with row counts
 * kept between windows. Byte grids take a separate path, through density adjustment, to run
 * descriptors. The distortions and BuildTemplateGroup make altered bitmaps and shifted grids from
 * one image.
 */
#include "reading/stages/FeatureGrids.h"

#include "platform/MemoryBlocks.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Only the pointer is kept, so the table must outlive every context made from it. A context copies
// the pointer once, so a later change does not reach contexts that already exist.
std::atomic<const uint8_t*> SamplingTable{nullptr};

// Cell i sits in byte i / 2, even cells in the low nibble: cell 5 is the high nibble of byte 2.
// The neighbour is kept, but value must be 0-15, since a larger even cell would spill into the
// nibble above.
inline void PutCell(uint8_t* cells, int32_t i, int32_t value)
{
    uint8_t& b = cells[i >> 1];
    b = (i & 1) ? uint8_t((b & 0x0F) | (value << 4)) : uint8_t((b & 0xF0) | value);
}

// Counts the ink at the 4 x 4 points given by the column and row offsets.
void FastGrid(const BitImage& image, int32_t x, int32_t y, const int32_t* xs, const int32_t* ys, int32_t rows,
              uint8_t* out)
{
    // The first two bytes of out are left as they were. Eight cells a row at half a byte each make
    // rows x 4 bytes.
    uint8_t* cells = out + 2;
    std::memset(cells, 0, size_t(rows) * 4);
    // The 32 columns' bytes and bits are the same in every row and the rows' starts the same in
    // every column: each is worked out once. A point off the image reads as paper: its column's
    // mask is 0, or its row is left out.
    int64_t columnByte[32];
    uint8_t columnMask[32];
    for (int32_t k = 0; k < 32; ++k) {
        const int32_t px = x + xs[k];
        const bool inside = image.bits && px >= 0 && px < image.width;
        // With a mask of 0 the byte read at offset 0 adds nothing, so the inner loop needs no test
        // for columns off the image.
        columnByte[k] = inside ? px >> 3 : 0;
        columnMask[k] = inside ? uint8_t(1u << (px & 7)) : 0;
    }
    const int64_t rowBytes = image.rowBytes();
    for (int32_t u = 0; u < rows; ++u) {
        const uint8_t* line[4];
        for (int32_t j = 0; j < 4; ++j) {
            const int32_t py = y + ys[4 * u + j];
            const bool inside = image.bits && py >= 0 && py < image.height;
            line[j] = inside ? image.bits + rowBytes * py : nullptr;
        }
        for (int32_t t = 0; t < 8; ++t) {
            int32_t n = 0;
            for (int32_t j = 0; j < 4; ++j) {
                if (!line[j])
                    continue;
                for (int32_t i = 0; i < 4; ++i) {
                    const int32_t k = 4 * t + i;
                    n += (line[j][columnByte[k]] & columnMask[k]) != 0;
                }
            }
            // Sixteen points can give 16, one more than a nibble holds, so a full cell is stored
            // as 15.
            PutCell(cells, u * 8 + t, std::min(n, 15));
        }
    }
}

// The points of a byte-grid cell: positions per cell and step, across and down.
struct ByteGridShape { int32_t across, acrossStep, down, downStep; };
// Each shape spreads its cells over 64 positions both ways, the range SamplePosition64 maps onto
// the window. The four sizes tested read 16 points a cell, for instance 8 / 2 by 4 / 1 for 8 x 16.
// Any other size gets the last shape, which fits 16 x 32 and reads 8 points, so its cells stay at
// 8 or below.
ByteGridShape ShapeOf(int32_t columns, int32_t rows)
{
    if (columns == 8 && rows == 8) return {8, 2, 8, 2};
    if (columns == 8 && rows == 16) return {8, 2, 4, 1};
    if (columns == 8 && rows == 32) return {8, 1, 2, 1};
    if (columns == 16 && rows == 16) return {4, 1, 4, 1};
    return {4, 1, 2, 1};
}

// Runs of one line of cells (stride apart) into out; answers the bytes written.
int32_t EncodeLine(const uint8_t* cells, int32_t length, int32_t stride, int32_t index, uint8_t* out)
{
    // A cell is dark from 8 upwards. If the first cell differs from both the second and the third,
    // the line starts in their colour, so a lone first cell joins the run after it.
    auto dark = [&](int32_t p) { return cells[p * stride] > 7; };
    bool colour = dark(0);
    if (length > 2 && dark(1) != colour && dark(2) != colour)
        colour = !colour;
    int32_t at = 4, start = 0;
    // A run is four bytes: colour, centre x 8, length x 8 and line index x 8. The sum start + end
    // is twice the centre, hence the factor 4. With at most 16 cells and an index below 16, no
    // value passes 128.
    auto run = [&](int32_t end) {
        out[at] = colour ? 1 : 0;
        out[at + 1] = uint8_t((start + end) * 4);
        out[at + 2] = uint8_t((end - start) * 8);
        out[at + 3] = uint8_t(index * 8);
        at += 4;
    };
    // The colour changes only where two cells in a row differ from it, so single odd cells are
    // absorbed and no run is shorter than two. Dark flags 1 1 0 1 0 0 give a dark run over cells
    // 0-3 (centre byte 16, length byte 32) and a light one over 4-5 (40, 16).
    for (int32_t p = 1; p < length - 1; ++p)
        if (dark(p) != colour && dark(p + 1) != colour) {
            run(p);
            start = p;
            colour = !colour;
        }
    run(length);
    // The record starts with its own length, this byte included, so a reader can step to the next
    // line. Sixteen cells make at most eight runs, 36 bytes. Bytes 1-3 are not written.
    out[0] = uint8_t(at);
    return at;
}

// Sets each result pixel for which rule(x, y) holds. The rule must read the old bitmap, which
// stays whole until the end because the result is built in scratch. The swap changes the caller's
// own two pointers, so copies of them taken earlier no longer tell source from result.
template <class Rule>
void Distort(uint8_t*& source, uint8_t*& scratch, int64_t rowBytes, int32_t width, int32_t height, Rule rule)
{
    std::memset(scratch, 0, size_t(Block_Size(scratch)));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (rule(x, y))
                scratch[rowBytes * y + (x >> 3)] |= uint8_t(1u << (x & 7));
    std::swap(source, scratch);
}

}  // namespace

void SetFeatureSamplingTable(const uint8_t* table) { SamplingTable.store(table); }
const uint8_t* FeatureSamplingTable() { return SamplingTable.load(); }

// The table's entries are bytes and its rows end at size 255, so larger windows are computed. The
// 64-bit product keeps k x size from overflowing. Both ways round down: size 100 and k 5 give 500
// / 32 = 15.
int32_t SamplePosition32(const GridContext& ctx, int32_t size, int32_t k)
{
    if (ctx.sampling && size >= 0 && size <= 255 && k >= 0 && k < 32)
        return ctx.sampling[kSamplingPart2Offset + 32 * size + k];
    return int32_t(int64_t(k) * size / 32);
}

void ExtractFeatureGrid(GridContext& ctx, const BitImage& image, int32_t x, int32_t y, int32_t width, int32_t height,
                        int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight, int32_t stepX,
                        int32_t stepY, uint8_t* out)
{
    // Stored before the branches because the fast forms take no size of their own and read it from
    // ctx.
    ctx.width = width;
    ctx.height = height;
    if (rows == 16) {
        ExtractGrid8x16(ctx, image, x, y, out);
        return;
    }
    if (rows == 8) {
        ExtractGrid8x8(ctx, image, x, y, out);
        return;
    }
    if (columns <= 0 || rows <= 0)
        return;
    uint8_t* cells = out + 2;
    // Rounded up, so that an odd number of cells has its last half byte cleared too.
    std::memset(cells, 0, size_t(columns * rows + 1) / 2);
    if (cellWidth <= 0 || cellHeight <= 0)
        return;
    // A step of 0 would never leave its cell.
    stepX = std::max(stepX, 1);
    stepY = std::max(stepY, 1);
    for (int32_t i = 0; i < columns * rows; ++i) {
        const int32_t t = i % columns, u = i / columns;
        int32_t n = 0;
        // Cell bounds are in 64ths of the window: with cellWidth 4, cell 3 covers positions 12-15,
        // and SamplePosition64 turns these into pixel offsets.
        for (int32_t b = cellHeight * u; b < cellHeight * (u + 1); b += stepY)
            for (int32_t a = cellWidth * t; a < cellWidth * (t + 1); a += stepX)
                n += image.ink(x + SamplePosition64(ctx, width, a), y + SamplePosition64(ctx, height, b));
        PutCell(cells, i, std::min(n, 15));
    }
}

// ctx.width and ctx.height must already hold this window's size. Across, 32 positions give four to
// each of 8 columns; down, 64 give four to each of 16 rows.
void ExtractGrid8x16(const GridContext& ctx, const BitImage& image, int32_t x, int32_t y, uint8_t* out)
{
    int32_t xs[32], ys[64];
    for (int32_t k = 0; k < 32; ++k)
        xs[k] = SamplePosition32(ctx, ctx.width, k);
    for (int32_t k = 0; k < 64; ++k)
        ys[k] = SamplePosition64(ctx, ctx.height, k);
    FastGrid(image, x, y, xs, ys, 16, out);
}

// Has to run before Extract, and again whenever the image, the left edge or the width changes,
// because the kept counts hold for one set of sample columns only.
void SharedColumnGrids::Reset(const GridContext& ctx, const BitImage& image, int32_t x, int32_t width)
{
    image_ = image;
    for (int32_t k = 0; k < 32; ++k) {
        const int32_t px = x + SamplePosition32(ctx, width, k);
        const bool inside = image.bits && px >= 0 && px < image.width;
        columnByte_[k] = inside ? px >> 3 : 0;
        columnMask_[k] = inside ? uint8_t(1u << (px & 7)) : 0;
    }
    // The vectors only grow. A lower image reuses them, and marks left by earlier images are
    // harmless because their generation differs. Fresh marks are all 0, so the numbering can
    // restart.
    if (countedIn_.size() < size_t(std::max(image.height, 0))) {
        countedIn_.assign(size_t(image.height), 0);
        counts_.resize(size_t(image.height));
        generation_ = 0;
    }
    // Generation 0 is the one a row not yet counted holds.
    if (++generation_ == 0) {
        // Reached when the 32-bit counter wraps. Without clearing, old marks would match once the
        // same numbers came round again, and stale counts would be used.
        std::fill(countedIn_.begin(), countedIn_.end(), 0);
        generation_ = 1;
    }
}

// Packs the row's eight counts, each 0-4, one to a byte with cell 0 lowest. A row off the image
// answers 0 before anything is stored, so the vectors are never indexed outside the image.
uint64_t SharedColumnGrids::CountRow(int32_t row)
{
    if (!image_.bits || row < 0 || row >= image_.height)
        return 0;
    const uint8_t* line = image_.bits + image_.rowBytes() * row;
    uint64_t packed = 0;
    for (int32_t t = 0; t < 8; ++t) {
        uint64_t n = 0;
        for (int32_t i = 0; i < 4; ++i)
            n += (line[columnByte_[4 * t + i]] & columnMask_[4 * t + i]) != 0;
        packed |= n << (8 * t);
    }
    countedIn_[size_t(row)] = generation_;
    counts_[size_t(row)] = packed;
    return packed;
}

void SharedColumnGrids::Extract(const GridContext& ctx, int32_t y, int32_t height, uint8_t* out)
{
    // The window's 64 sample rows first, the look-up table's checks made once for all of them; the
    // counts read through locals, which the cells' byte stores would otherwise have reloaded.
    int32_t rows[64];
    if (ctx.sampling && height >= 0 && height <= 255) {
        // Part 1 of the table has 64 entries for each size, so the row for this height starts at
        // 64 x height.
        const uint8_t* sampled = ctx.sampling + 64 * height;
        for (int32_t k = 0; k < 64; ++k)
            rows[k] = y + sampled[k];
    } else {
        for (int32_t k = 0; k < 64; ++k)
            rows[k] = y + int32_t(int64_t(k) * height / 64);
    }
    const bool bits = image_.bits != nullptr;
    const int32_t imageHeight = image_.height;
    const uint32_t generation = generation_;
    // These pointers stay good through the loop: CountRow writes elements but never resizes the
    // vectors. A low window that samples one row several times therefore finds it counted from the
    // second time on.
    const uint32_t* counted = countedIn_.data();
    const uint64_t* counts = counts_.data();
    uint8_t* cells = out + 2;
    for (int32_t u = 0; u < 16; ++u) {
        // Four rows of at most four points a cell: at most 16 in each byte, no carries.
        uint64_t sum = 0;
        for (int32_t j = 0; j < 4; ++j) {
            const int32_t row = rows[4 * u + j];
            // A row that is off the image or not yet counted goes to CountRow, which answers 0 for
            // the first and counts and marks the second.
            sum += bits && row >= 0 && row < imageHeight && counted[size_t(row)] == generation ? counts[size_t(row)]
                                                                                               : CountRow(row);
        }
        for (int32_t t = 0; t < 8; t += 2) {
            // Two neighbouring sums become one byte, capped at 15 as in PutCell's callers: sums of
            // 16 and 3 give 15 | 3 << 4 = 63.
            const int32_t low = std::min<int32_t>(int32_t((sum >> (8 * t)) & 255), 15);
            const int32_t high = std::min<int32_t>(int32_t((sum >> (8 * t + 8)) & 255), 15);
            cells[4 * u + t / 2] = uint8_t(low | high << 4);
        }
    }
}

// Uses 32 positions both ways, so a cell is again 4 x 4 points. The window size comes from ctx, as
// in ExtractGrid8x16.
void ExtractGrid8x8(const GridContext& ctx, const BitImage& image, int32_t x, int32_t y, uint8_t* out)
{
    int32_t xs[32], ys[32];
    for (int32_t k = 0; k < 32; ++k) {
        xs[k] = SamplePosition32(ctx, ctx.width, k);
        ys[k] = SamplePosition32(ctx, ctx.height, k);
    }
    FastGrid(image, x, y, xs, ys, 8, out);
}

namespace {

// What one kept cell takes off the b, d and n sums of the 8 x 16 comparison, by template and grid
// value, in 16-bit fields (b, d, n from bit 0), and in the fourth what it adds to n + c - b - d
// (a column left out adds nothing): twelve rows of eight cells stay below 2,881 in every field.
struct Cell16Penalties {
    // An empty template cell takes 15 off b and n alike, and off d the grid's ink if it is above
    // 2; one with ink takes off only large differences. Template 0 against 5 gives b 15, d 5, n 15
    // and 5 in the fourth field; 12 against 3 gives b 9, d 9, n 0 and 18. The fourth is never
    // negative, which the early exit in CompareGrid8x16 relies on.
    uint64_t of[256];
    constexpr Cell16Penalties() : of{}
    {
        for (int32_t tv = 0; tv < 16; ++tv)
            for (int32_t f = 0; f < 16; ++f) {
                uint64_t b = 0, d = 0, n = 0;
                if (tv == 0) {
                    b = n = 15;
                    d = f > 2 ? uint64_t(f) : 0;
                } else {
                    const int32_t diff = tv > f ? tv - f : f - tv;
                    if (f > 0 ? diff > 6 : diff > 2)
                        d = uint64_t(diff);
                    if (f > 0 ? diff > 8 : diff >= 5)
                        b = uint64_t(diff);
                }
                of[tv << 4 | f] = b | d << 16 | n << 32 | (b + d - n) << 48;
            }
    }
};
constexpr Cell16Penalties kCell16Penalties;

}  // namespace

// The template's first byte steers the comparison: its high nibble lowers the ceiling e from 100,
// bit 3 leaves out the first column and the low three bits count columns left out on the right. A
// value of 42 gives e = 98 and keeps columns 1-5.
int32_t CompareGrid8x16(const uint8_t* grid, const uint8_t* templ)
{
    const int32_t m = templ[0];
    const int32_t e = 100 - m / 16;
    const int32_t firstKept = (m & 8) ? 1 : 0, lastKept = 7 - (m & 7);
    uint64_t sums = 0;
    // Templates keeping all eight columns take each row's four bytes straight.
    const auto pair = [](uint8_t tb, uint8_t gb) {
        return kCell16Penalties.of[(tb & 15) << 4 | (gb & 15)] + kCell16Penalties.of[(tb & 0xF0) | gb >> 4];
    };
    if (firstKept == 0 && lastKept == 7) {
        for (int32_t r = 1; r < 15; ++r) {
            // Rows 0, 7, 8 and 15 take no part, which leaves the twelve rows that the totals below
            // are based on.
            if (r == 7 || r == 8)
                continue;
            const uint8_t* g = grid + 2 + 4 * r;
            const uint8_t* t = templ + 2 + 4 * r;
            sums += pair(t[0], g[0]) + pair(t[1], g[1]) + pair(t[2], g[2]) + pair(t[3], g[3]);
            // The top field only grows, so once it passes 287 no later row could bring the pair
            // back under the limit, and the rest can be skipped.
            if ((sums >> 48) > 287)
                return 0;
        }
    }
    for (int32_t r = 1; r < 15 && !(firstKept == 0 && lastKept == 7); ++r) {
        if (r == 7 || r == 8)
            continue;
        const uint8_t* g = grid + 2 + 4 * r;
        const uint8_t* t = templ + 2 + 4 * r;
        // A byte holds two cells, the low nibble the even one: the kept cells are read a byte at a
        // time, a lone cell at either end of the kept columns by itself.
        int32_t k = firstKept;
        // Column 1 is the high nibble of byte 0. Taking it alone makes k even, so that the pairs
        // that follow line up with whole bytes.
        if (k & 1 && k <= lastKept) {
            sums += kCell16Penalties.of[(t[k >> 1] & 0xF0) | g[k >> 1] >> 4];
            ++k;
        }
        for (; k + 1 <= lastKept; k += 2)
            sums += pair(t[k >> 1], g[k >> 1]);
        if (k <= lastKept)
            sums += kCell16Penalties.of[(t[k >> 1] & 15) << 4 | (g[k >> 1] & 15)];
        if ((sums >> 48) > 287)
            return 0;
    }
    // A column left out takes 15 off each of the four sums in each of the twelve rows.
    const int32_t cut = 180 * (8 - std::max(0, lastKept - firstKept + 1));
    // Full sums are 96 cells x 15 = 1440, less the columns left out; the packed penalties come off
    // only here.
    const int32_t b = 1440 - cut - int32_t(sums & 0xFFFF), d = 1440 - cut - int32_t((sums >> 16) & 0xFFFF);
    const int32_t n = 1440 - cut - int32_t((sums >> 32) & 0xFFFF), c = 1440 - cut;
    // Holds when every kept template cell is empty, and also when no column is kept. In the second
    // case c is 0 too, so this test guards both divisions.
    if (n == 0)
        return 0;
    // The mean of b / n and d / c, scaled by e. If half the template's cells are empty, the grid
    // matches and one cell has 12 against 3, then b = 711, n = 720, d = 1431 and c = 1440: (98 +
    // 99) >> 1 = 98.
    return (e * b / n + e * d / c) >> 1;
}

namespace {

// What one cell takes off the three sums of the 8 x 8 comparison, by template and grid value:
// bits 0-7 from a, 8-15 from b, 16-23 from n. A row of eight cells never carries between fields.
struct CellPenalties {
    // Template 0 against 5 gives a 15, b 5, n 15; 9 against 1 differs by 8 and gives a and b 8
    // each. Eight cells reach at most 120 in a field.
    uint32_t of[256];
    constexpr CellPenalties() : of{}
    {
        for (int32_t tv = 0; tv < 16; ++tv)
            for (int32_t f = 0; f < 16; ++f) {
                uint32_t a = 0, b = 0, n = 0;
                if (tv == 0) {
                    a = n = 15;
                    b = f >= 2 ? uint32_t(f) : 0;
                } else {
                    const int32_t diff = tv > f ? tv - f : f - tv;
                    if ((f > 0 && diff > 6) || (f == 0 && diff > 1))
                        a = b = uint32_t(diff);
                }
                of[tv << 4 | f] = a | b << 8 | n << 16;
            }
    }
};
constexpr CellPenalties kCellPenalties;

}  // namespace

// Works on all 64 cells, so the full sums are 960, and only the high nibble of the template's
// first byte is used, to lower e.
int32_t CompareGrid8x8(const uint8_t* grid, const uint8_t* templ)
{
    const int32_t e = 100 - templ[0] / 16;
    int32_t a = 960, b = 960, n = 960;
    for (int32_t r = 0; r < 8; ++r) {
        const uint8_t* g = grid + 2 + 4 * r;
        const uint8_t* t = templ + 2 + 4 * r;
        uint32_t row = 0;
        for (int32_t k = 0; k < 4; ++k)
            row += kCellPenalties.of[(t[k] & 15) << 4 | (g[k] & 15)] + kCellPenalties.of[(t[k] & 0xF0) | g[k] >> 4];
        a -= int32_t(row & 255);
        b -= int32_t((row >> 8) & 255);
        n -= int32_t(row >> 16);
        // The expression equals the penalties of a and b less those of n. It starts at 0 and
        // cannot fall, so leaving early gives the same answer as reading all the rows.
        if (n - a - b + 960 > 267)
            return 0;
    }
    // All template cells are empty; the division by n below needs this exit.
    if (n == 0)
        return 0;
    // The 4 is added after the halving, so a perfect match with e = 100 scores 104. Callers must
    // not take 100 as the upper limit.
    return ((a * e / n + b * e / 960) >> 1) + 4;
}

// Unlike ExtractFeatureGrid, this leaves the size held in ctx alone, so a fast grid taken
// afterwards still uses the earlier window.
bool ExtractByteGrid(GridContext& ctx, const BitImage& image, int32_t x, int32_t y, int32_t width, int32_t height,
                     int32_t columns, int32_t rows, uint8_t* out)
{
    const ByteGridShape s = ShapeOf(columns, rows);
    int32_t sum = 0;
    for (int32_t i = 0; i < columns * rows; ++i) {
        const int32_t t = i % columns, u = i / columns;
        int32_t n = 0;
        for (int32_t b = s.down * u; b < s.down * (u + 1); b += s.downStep)
            for (int32_t a = s.across * t; a < s.across * (t + 1); a += s.acrossStep)
                n += image.ink(x + SamplePosition64(ctx, width, a), y + SamplePosition64(ctx, height, b));
        out[i] = uint8_t(std::min(n, 15));
        sum += out[i];
    }
    // For 8 columns the cells must sum to at least 57.
    return sum > 7 * columns;
}

// Ink as a percentage of all cells at 15, rounded down: 64 cells that sum to 480 give 48000 / 960
// = 50. An empty grid answers 0.
int32_t MeanDensity(const uint8_t* cells, int32_t columns, int32_t rows)
{
    const int32_t count = columns * rows;
    if (count <= 0)
        return 0;
    int32_t sum = 0;
    for (int32_t i = 0; i < count; ++i)
        sum += cells[i];
    return sum * 100 / (count * 15);
}

// Looks for one shift k, added to the cells, that brings the mean density near target. Densities
// within 5 of it are accepted as they are, and a grid of more than 1024 cells is left unchanged.
void NormaliseGridDensity(uint8_t* cells, int32_t columns, int32_t rows, int32_t target)
{
    const int32_t count = columns * rows;
    if (count <= 0)
        return;
    const int32_t d = MeanDensity(cells, columns, rows);
    if (std::abs(d - target) <= 5)
        return;
    const bool raise = d < target;
    uint8_t trial[1024];
    if (count > int32_t(sizeof trial))
        return;
    // k is the last shift accepted and best its distance from target. Every trial starts from the
    // original cells, so rounding and clamping do not pile up. Sixteen cells of 4 have density 26;
    // for target 40, shift 1 gives 33 and shift 2 gives 40, so k ends at 2.
    int32_t k = 0, best = std::abs(d - target);
    for (int32_t step = 0; step < 14; ++step) {
        const int32_t next = raise ? k + 1 : k - 1;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t v = cells[i];
            // Raising leaves paper and full cells; lowering takes from every cell with ink.
            if (raise)
                trial[i] = uint8_t(v >= 1 && v <= 14 ? std::min(15, v + next) : v);
            else
                trial[i] = uint8_t(std::max(0, v + next));
        }
        const int32_t dt = MeanDensity(trial, columns, rows);
        // A shift that comes no closer is dropped and the one before it stands.
        if (std::abs(dt - target) >= best)
            break;
        k = next;
        best = std::abs(dt - target);
        if ((raise ? dt >= target : dt <= target) || best <= 5)
            break;
    }
    for (int32_t i = 0; i < count; ++i)
        if (cells[i] >= 1 && cells[i] <= 14)
            cells[i] = uint8_t(std::clamp(cells[i] + k, 0, 15));
}

// Writes the total size in bytes 0-3, then columns, rows and density, and from byte 8 the line
// records, rows first and columns after them. Byte 7 is not written. Any density but -1 changes
// the caller's cells as well.
bool EncodeRunDescriptor(uint8_t* cells, int32_t columns, int32_t rows, int32_t density, uint8_t* out)
{
    if (columns < 2 || rows < 2 || columns > 16 || rows > 16)
        return false;
    if (density != -1)
        NormaliseGridDensity(cells, columns, rows, density);
    out[4] = uint8_t(columns);
    out[5] = uint8_t(rows);
    out[6] = uint8_t(MeanDensity(cells, columns, rows));
    int32_t at = 8;
    for (int32_t r = 0; r < rows; ++r)
        at += EncodeLine(cells + r * columns, columns, 1, r, out + at);
    // A column is read in place, starting at its top cell and stepping a whole row at a time.
    for (int32_t c = 0; c < columns; ++c)
        at += EncodeLine(cells + c, rows, columns, c, out + at);
    // The size is known only now. It is written byte by byte, lowest first, whatever the machine's
    // byte order.
    for (int32_t i = 0; i < 4; ++i)
        out[i] = uint8_t(uint32_t(at) >> (8 * i));
    return true;
}

// The lowest bit of a byte is its leftmost pixel. Coordinates off the bitmap answer outside, so
// rules can look past the edges without checks of their own.
int32_t PixelAt(const uint8_t* image, int64_t rowBytes, int32_t x, int32_t y, int32_t width, int32_t height,
                int32_t outside)
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return outside;
    return (image[rowBytes * y + (x >> 3)] >> (x & 7)) & 1;
}

// Each use defines one distortion, whose expression names the source pixels that decide result
// pixel (x, y). Ink therefore moves against the offset: reading at y + height / 8 moves it up.
// Reading 10/8 of the width narrows the ink, and reading the middle 6/8 widens it. The erosion
// passes 1 for outside, so ink at the right and bottom edges is not eaten away. src is a copy of
// the pointer taken before Distort swaps.
#define VT_DISTORTION(name, expression)                                                                  \
    void name(uint8_t*& source, uint8_t*& scratch, int64_t rowBytes, int32_t width, int32_t height)     \
    {                                                                                                    \
        const uint8_t* src = source;                                                                     \
        auto at = [&](int32_t px, int32_t py, int32_t outside = 0) {                                      \
            return PixelAt(src, rowBytes, px, py, width, height, outside);                               \
        };                                                                                               \
        Distort(source, scratch, rowBytes, width, height, [&](int32_t x, int32_t y) { return expression; }); \
    }

// The last row spreads only to the right.
VT_DISTORTION(DilateRightDown, at(x, y) || at(x - 1, y) || (y < height - 1 && at(x, y - 1)))
VT_DISTORTION(ErodeRightDown, at(x, y, 1) && at(x + 1, y, 1) && at(x, y + 1, 1))
VT_DISTORTION(SlantRows, at(x - int32_t(double(height - y - 1) / height * width / 5), y))
VT_DISTORTION(SlantColumnsDown, at(x, y + int32_t(double(width - 1 - x) / width * height / 5)))
VT_DISTORTION(SlantColumnsUp, at(x, y - int32_t(double(width - 1 - x) / width * height / 5)))
VT_DISTORTION(ShiftDown, at(x - width / 8, y + height / 8))
VT_DISTORTION(ShiftUp, at(x - width / 8, y - height / 8))
VT_DISTORTION(StretchWide, at(-width / 8 + x * 10 / 8, y))
VT_DISTORTION(SqueezeNarrow, at(width / 8 + x * 6 / 8, y))

#undef VT_DISTORTION

void BuildTemplateGroup(GridContext& ctx, const BitImage& window, int32_t columns, int32_t rows, int32_t cellWidth,
                        int32_t cellHeight, int32_t stepX, int32_t stepY, uint8_t* out)
{
    const int32_t w = window.width, h = window.height;
    const int32_t dx[8] = {0, -w / 16, -w / 16, 0, 0, 0, 0, 0};
    const int32_t dy[8] = {0, h / 16, -h / 16, h / 8, -h / 8, -h / 8, -h / 8, -h / 8};
    // Two cells a byte after the header: 8 x 16 cells take 72 bytes, so out must hold 576 for the
    // eight entries.
    const int32_t entry = columns * rows / 2 + 8;
    uint8_t header[8];
    // Copied aside first, because entry 0 lies at out itself and memcpy must not be given
    // overlapping ranges.
    std::memcpy(header, out, 8);
    stepX = std::max(stepX, 1);
    stepY = std::max(stepY, 1);
    for (int32_t g = 0; g < 8; ++g) {
        uint8_t* e = out + g * entry;
        std::memcpy(e, header, 8);
        uint8_t* cells = e + 8;
        std::memset(cells, 0, size_t(entry - 8));
        // Such an entry still has its header and cleared cells.
        if (cellWidth <= 0 || cellHeight <= 0)
            continue;
        for (int32_t i = 0; i < columns * rows; ++i) {
            const int32_t t = i % columns, u = i / columns;
            int32_t n = 0;
            for (int32_t b = cellHeight * u; b < cellHeight * (u + 1); b += stepY)
                for (int32_t a = cellWidth * t; a < cellWidth * (t + 1); a += stepX) {
                    const int32_t px = SamplePosition64(ctx, w, a) + dx[g], py = SamplePosition64(ctx, h, b) + dy[g];
                    // Without this test the eighth entry, which counts paper, would take points
                    // beyond the window as paper and fill its border cells.
                    if (!window.contains(px, py))
                        continue;
                    n += g == 7 ? 1 - window.ink(px, py) : window.ink(px, py);
                }
            PutCell(cells, i, std::min(n, 15));
        }
    }
}
