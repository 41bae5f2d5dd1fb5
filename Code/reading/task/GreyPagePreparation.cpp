#include "reading/task/GreyPagePreparation.h"

#include "platform/ShellBridges.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VT_WIDE_STRETCH 1
#endif
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Sixteen grey values side by side: the compiler's vector types, which become the machine's
// 16-byte registers (SSE2, NEON) or plain loops where it has none.
using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Words8 = uint16_t __attribute__((vector_size(16)));

Bytes16 Load16(const uint8_t* p)
{
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void Store16(uint8_t* p, Bytes16 v) { std::memcpy(p, &v, sizeof v); }

Bytes16 Splat16(uint8_t value) { return Bytes16{} + value; }

// (a + b) / 2 truncated, without leaving the bytes: the machine's rounded mean, less one where the
// sum is odd.
Bytes16 Mean(Bytes16 a, Bytes16 b)
{
#if defined(__SSE2__)
    return Bytes16(_mm_avg_epu8(__m128i(a), __m128i(b))) - ((a ^ b) & 1);
#else
    return (a >> 1) + (b >> 1) + (a & b & 1);
#endif
}

Bytes16 Min(Bytes16 a, Bytes16 b) { return a < b ? a : b; }
Bytes16 Max(Bytes16 a, Bytes16 b) { return a > b ? a : b; }

// The first n lanes of sixteen bytes set (n from 0 to 16), read from a row of ones and zeros rather
// than written lane by lane, which would send the vector through memory.
Bytes16 FirstLanes(int32_t n)
{
    static const uint8_t ones[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    return Load16(ones + 16 - std::clamp(n, 0, 16));
}

// Sixteen 16-bit values of at most 255, eight from each, as bytes in their order.
Bytes16 Narrow(Words8 a, Words8 b)
{
#if defined(__SSE2__)
    return Bytes16(_mm_packus_epi16(__m128i(a), __m128i(b)));
#else
    Bytes16 out;
    for (int32_t l = 0; l < 8; ++l) {
        out[l] = uint8_t(a[l]);
        out[l + 8] = uint8_t(b[l]);
    }
    return out;
#endif
}

// The top bits of the sixteen bytes, lane j's at bit j.
uint32_t TopBits16(Bytes16 v)
{
#if defined(__SSE2__)
    return uint32_t(_mm_movemask_epi8(__m128i(v)));
#else
    uint64_t low, high;
    std::memcpy(&low, &v, 8);
    std::memcpy(&high, reinterpret_cast<const uint8_t*>(&v) + 8, 8);
    const uint64_t spread = 0x0102040810204080ull;   // byte j's 0 or 1 to bit 56 + j
    return uint32_t((((low >> 7) & 0x0101010101010101ull) * spread) >> 56) |
           uint32_t(((((high >> 7) & 0x0101010101010101ull) * spread) >> 56) << 8);
#endif
}

// Whether the 32-byte roads are taken: where the processor has AVX2, unless a test asks for the
// plain road (both give the same results).
std::atomic<bool> wideAllowed{true};

bool WideRoad()
{
#if defined(VT_WIDE_STRETCH)
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return bool(__builtin_cpu_supports("avx2"));
    }();
    return avx2 && wideAllowed.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

// Two rows' sixteen bytes side by side, the first row's in the low half: with AVX2 one register.
// The helpers below, EdgeLanes::add and the measures using them are always inlined, into one
// function built for AVX2 and one for any processor: a call would pass 32-byte vectors one way from
// the AVX2 function and take them another in a helper built for any processor (the compiler's note
// about it is silenced, as no such call is made).
#pragma GCC diagnostic ignored "-Wpsabi"
using Bytes32 = uint8_t __attribute__((vector_size(32)));
using Words16 = uint16_t __attribute__((vector_size(32)));
using Ints8 = int32_t __attribute__((vector_size(32)));

[[gnu::always_inline]] inline Bytes32 Join(Bytes16 low, Bytes16 high)
{
    return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                   20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
}

[[gnu::always_inline]] inline Bytes32 Min(Bytes32 a, Bytes32 b) { return a < b ? a : b; }
[[gnu::always_inline]] inline Bytes32 Max(Bytes32 a, Bytes32 b) { return a > b ? a : b; }

// Each byte divided by 6: x * 171 / 1024 equals x / 6 for every byte value (the error, x / 3072,
// stays below the smallest gap to the next whole number, 1/6).
[[gnu::always_inline]] inline Bytes32 SixthOf(Bytes32 v)
{
    const Words16 even = Words16(v) & 0xFF, odd = Words16(v) >> 8;
    return Bytes32(((even * 171) >> 10) | (((odd * 171) >> 10) << 8));
}

[[gnu::always_inline]] inline int64_t Sum32(Bytes32 v)
{
    int64_t s = 0;
    for (int i = 0; i < 32; ++i)
        s += v[i];
    return s;
}

// The least, the most and the sum of 32 bytes, halved again and again in the registers.
[[gnu::always_inline]] inline Bytes16 LowHalf(Bytes32 v)
{
    return __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

[[gnu::always_inline]] inline Bytes16 HighHalf(Bytes32 v)
{
    return __builtin_shufflevector(v, v, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
}

[[gnu::always_inline]] inline uint8_t LeastOf16(Bytes16 v)
{
    v = v < __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7)
            ? v : __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
    v = v < __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3)
            ? v : __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3);
    v = v < __builtin_shufflevector(v, v, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1)
            ? v : __builtin_shufflevector(v, v, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1);
    return std::min(v[0], v[1]);
}

[[gnu::always_inline]] inline uint8_t LeastOf32(Bytes32 v)
{
    const Bytes16 a = LowHalf(v), b = HighHalf(v);
    return LeastOf16(a < b ? a : b);
}

[[gnu::always_inline]] inline uint8_t MostOf32(Bytes32 v) { return uint8_t(255 - LeastOf32(~v)); }

[[gnu::always_inline]] inline int64_t SumOf32(Bytes32 v)
{
    const Words16 pairs = (Words16(v) & 0xFF) + (Words16(v) >> 8);   // 16 sums of at most 510
    Words8 w = Words8(LowHalf(Bytes32(pairs))) + Words8(HighHalf(Bytes32(pairs)));
    w += __builtin_shufflevector(w, w, 4, 5, 6, 7, 0, 1, 2, 3);
    w += __builtin_shufflevector(w, w, 2, 3, 0, 1, 2, 3, 0, 1);
    return int64_t(w[0]) + w[1];
}

uint8_t Pixel(const GreyPageImage& g, int32_t x, int32_t y) { return g.pixels[int64_t(g.rowBytes) * y + x]; }

// Sixteen samples each moved up a lane, the first lane taking the last of before.
Bytes16 AfterLastOf(Bytes16 before, Bytes16 v)
{
#if defined(__SSE2__)
    return Bytes16(_mm_or_si128(_mm_slli_si128(__m128i(v), 1), _mm_srli_si128(__m128i(before), 15)));
#else
    return __builtin_shufflevector(before, v, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30);
#endif
}

// The histogram of every second pixel of every second row, counted run by run: neighbouring
// samples mostly share a value (paper, and the slow shading of uneven light), so sixteen samples
// at a time are compared with the sample before each, and only where the value changes is the run
// then ended added to its count. (Counting sample by sample, even in four tables in turn, took
// twice the time on a grey A4 page, each count waiting on the last of the same value.)
void SampleHistogram(const GreyPageImage& g, int64_t histogram[256])
{
    std::fill(histogram, histogram + 256, int64_t(0));
    const int32_t w = g.width, n = (w + 1) / 2;
    if (w <= 0)
        return;
    const Words8 lowBytes = Words8{} + uint16_t(0x00FF);
    for (int32_t y = 0; y < g.height; y += 2) {
        const uint8_t* row = g.pixels + int64_t(g.rowBytes) * y;
        // The run going: its value and its first sample.
        uint8_t value = row[0];
        int32_t start = 0, i = 0;
        Bytes16 before = Splat16(value);   // lane 15: the sample before the next sixteen
        // The row two samples on asked for ahead: the rows between are never read, which leaves
        // the processor's own reading ahead behind.
        const uint8_t* const ahead = y + 4 < g.height ? row + 4 * int64_t(g.rowBytes) : row;
        for (; 2 * i + 32 <= w; i += 16) {
            __builtin_prefetch(ahead + 2 * i);
            const Bytes16 s = Narrow(Words8(Load16(row + 2 * i)) & lowBytes, Words8(Load16(row + 2 * i + 16)) & lowBytes);
            for (uint32_t changes = TopBits16(Bytes16(s != AfterLastOf(before, s))); changes; changes &= changes - 1) {
                const int32_t at = i + std::countr_zero(changes);
                histogram[value] += at - start;
                value = row[2 * at];
                start = at;
            }
            before = s;
        }
        for (; i < n; ++i)
            if (row[2 * i] != value) {
                histogram[value] += i - start;
                value = row[2 * i];
                start = i;
            }
        histogram[value] += n - start;
    }
}

// One cell's pixel range, ends excluded.
struct CellRange {
    int32_t x0, x1, y0, y1;
};

CellRange RangeOf(const GreyPageImage& g, const ThresholdGrid& grid, int32_t c, int32_t r)
{
    return {int32_t(int64_t(g.width) * c / grid.columns), int32_t(int64_t(g.width) * (c + 1) / grid.columns),
            int32_t(int64_t(g.height) * r / grid.rows), int32_t(int64_t(g.height) * (r + 1) / grid.rows)};
}

// The grid's cells by column and by row of the page, worked out once: the passes over every pixel
// look a pixel's threshold up here rather than dividing twice per pixel as cellOf does (with the
// same quotients).
class CellLookup {
public:
    CellLookup(const GreyPageImage& g, const ThresholdGrid& grid) : cells_(grid.cells)
    {
        columnStart_.resize(size_t(std::max(g.width, 0)));
        rowOf_.resize(size_t(std::max(g.height, 0)));
        for (int32_t x = 0; x < g.width; ++x) {
            columnStart_[size_t(x)] = int32_t(int64_t(x) * grid.columns / g.width) * ThresholdGridSide;
            if (x == 0 || columnStart_[size_t(x)] != columnStart_[size_t(x) - 1])
                spans_.push_back({x, 0, columnStart_[size_t(x)]});
            ++spans_.back().length;
        }
        for (int32_t y = 0; y < g.height; ++y)
            rowOf_[size_t(y)] = int32_t(int64_t(y) * grid.rows / g.height);
    }
    uint8_t at(int32_t x, int32_t y) const { return cells_[columnStart_[size_t(x)] + rowOf_[size_t(y)]]; }
    // Whether row y lies in another row of cells than row y - 1 (the first row always does): the
    // rows of one row of cells share their thresholds.
    bool startsCells(int32_t y) const { return y == 0 || rowOf_[size_t(y)] != rowOf_[size_t(y) - 1]; }
    // The thresholds of row y, one a pixel: a cell's across its columns.
    void row(int32_t y, uint8_t* out) const
    {
        const int32_t r = rowOf_[size_t(y)];
        for (const Span& s : spans_)
            std::memset(out + s.from, cells_[s.cell + r], size_t(s.length));
    }

private:
    // The columns of one cell of the grid.
    struct Span {
        int32_t from, length, cell;
    };
    const uint8_t* cells_;
    std::vector<int32_t> columnStart_, rowOf_;
    std::vector<Span> spans_;
};

// Edges among the pairs: pairs whose values both exceed the smallest differ by at least the larger of
// the minimum contrast and the brighter value / divisor; dark grows to the darkest such edge's dark side.
// The threshold tries divisor 6 and then, when that finds too few, 8: both are counted in one pass
// (an edge by 6 is one by 8 too).
struct EdgeCounts {
    int64_t by6 = 0, by8 = 0;
    int32_t dark6 = 0, dark8 = 0;
};

[[gnu::always_inline]] inline Bytes32 Load32(const uint8_t* p)
{
    Bytes32 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The first n lanes of 32 bytes set (n from 0 to 32).
[[gnu::always_inline]] inline Bytes32 FirstLanes32(int32_t n)
{
    static const uint8_t ones[64] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    return Load32(ones + 32 - std::clamp(n, 0, 32));
}

[[gnu::always_inline]] inline void Store32(uint8_t* p, Bytes32 v) { std::memcpy(p, &v, sizeof v); }

// (a + b) / 2 truncated, 32 bytes at a time: the bits both share, and half of those only one has.
[[gnu::always_inline]] inline Bytes32 Mean32(Bytes32 a, Bytes32 b) { return (a & b) + ((a ^ b) >> 1); }

// The line refinement: the lightest dip of the profiles across thin dark lines and their count, by
// cell. A profile position P counts when it is no lighter than its two neighbours nor than 255 - 24,
// and P + margin lies below both the values a and b eight places before and after it (margin the
// larger of 24 and an eighth of the larger of P and the smaller of a and b). The profiles run down
// each pair of columns x0 + 2i, x0 + 2i + 1 of a cell (the pair's means of the rows y0 - 8 to
// y1 + 7, 255 beyond the page) and along each pair of rows y0 + 2i, y0 + 2i + 1 (their means of the
// columns x0 - 8 to x1 + 7, 255 beyond the page). A cell's profiles read the page beyond the cell
// just as its neighbours' do, so the dips are found for a whole row of cells at once, one byte lane
// a column of the page, and each cell then sums its own columns: the page is read along its rows, a
// cell at a time it was read down 43 rows of a few cache lines each, the machine waiting on every
// line. Down the columns every column's mean with the next is tested and only a cell's pairs'
// first columns counted; the means of the 17 rows a row's tests read are kept in a ring, each
// page row's made once.
struct LineDipRows {
    LineDipRows(const GreyPageImage& g, const ThresholdGrid& grid)
        : width(std::max(g.width, 0)), padded(size_t(width) / 32 * 32 + 64)
    {
        ring.assign(17 * padded, 255);
        profile.assign(padded + 64, 255);
        pairStarts.assign(padded, 0);
        counts.assign(padded, 0);
        deepest.assign(padded, 0);
        totals.assign(padded, 0);
        tested32.assign(padded / 32, 0);
        for (int32_t c = 0; c < grid.columns; ++c) {
            const int32_t x0 = int32_t(int64_t(width) * c / grid.columns);
            starts.push_back(x0);
            const int32_t x1 = int32_t(int64_t(width) * (c + 1) / grid.columns);
            for (int32_t x = x0; x + 1 < x1; x += 2)
                pairStarts[size_t(x)] = 0xFF;
        }
        starts.push_back(width);
    }
    const int32_t width;
    const size_t padded;
    // The pairs' means of page row y at place (y + 8) % 17; rows up to filled - 1 are in.
    std::vector<uint8_t> ring, profile, pairStarts, counts, deepest;
    // Whether each stretch of 32 columns holds a cell whose dips are wanted.
    std::vector<uint8_t> tested32;
    std::vector<int32_t> totals, starts;
    int32_t filled = -8, tested = 0;
};

// The dips among 32 columns of a profile and its neighbours, taken where mask is set, into the
// columns' lightest dips and counts.
[[gnu::always_inline]] inline void TestDips(uint8_t* deepest, uint8_t* counts, Bytes32 p, Bytes32 before,
                                            Bytes32 after, Bytes32 a, Bytes32 b, Bytes32 mask)
{
    const Bytes32 nearer = Min(a, b);
    const Bytes32 ref = Max(p, nearer);
    const Bytes32 margin = Max(ref >> 3, Bytes32{} + uint8_t(24));
    // p + margin below both a and b, the sum held to 255 where it leaves the byte (no value lies
    // above 255): a margin of 24 or more leaves no such p at or above 255 - 24. The margin is cut
    // to what p leaves below 255, and the test is that the held sum does not reach the nearer.
    const Bytes32 held = p + Min(margin, ~p);
    const Bytes32 dip = mask & Bytes32(p >= Max(before, after)) & ~Bytes32(held >= nearer);
    Store32(deepest, Max(Load32(deepest), p & dip));
    Store32(counts, Load32(counts) - dip);
}

// After each tested line: a column's count reaches 255 at most before it joins the totals.
[[gnu::always_inline]] inline void CountTestedLine(LineDipRows& t)
{
    if (++t.tested < 255)
        return;
    for (int32_t x = 0; x < t.width; ++x) {
        t.totals[size_t(x)] += t.counts[size_t(x)];
        t.counts[size_t(x)] = 0;
    }
    t.tested = 0;
}

// The row of cells from page row y0 to y1 (ends excluded): each wanted cell's lightest dip (0
// without one) in j and the number of its dips in k, by column of cells (0 for the others). Only the
// stretches of 32 columns that hold a wanted cell are tested.
[[gnu::always_inline]] inline void LineDipsOf(const GreyPageImage& g, LineDipRows& t, int32_t y0, int32_t y1,
                                              const uint8_t* wanted, int32_t* j, int32_t* k)
{
    const int32_t w = t.width, h = g.height;
    const int64_t stride = g.rowBytes;
    const size_t cells = t.starts.size() - 1;
    std::fill(j, j + cells, 0);
    std::fill(k, k + cells, 0);
    std::fill(t.tested32.begin(), t.tested32.end(), 0);
    bool any = false;
    for (size_t c = 0; c < cells; ++c)
        if (wanted[c] && t.starts[c + 1] > t.starts[c]) {
            for (int32_t b = t.starts[c] / 32; b <= (t.starts[c + 1] - 1) / 32; ++b)
                t.tested32[size_t(b)] = 1;
            any = true;
        }
    if (!any)
        return;
    // The buffers' addresses held apart from the vectors, which the byte stores might otherwise be
    // taken to change.
    uint8_t* const ring = t.ring.data();
    uint8_t* const deepest = t.deepest.data();
    uint8_t* const counts = t.counts.data();
    const uint8_t* const pairStarts = t.pairStarts.data();
    const uint8_t* const tested32 = t.tested32.data();
    const size_t padded = t.padded;
    auto slot = [ring, padded](int32_t y) { return ring + size_t((y + 8) % 17) * padded; };
    // Rows the ring would only overwrite before they are read are passed by.
    t.filled = std::max(t.filled, y0 - 8);
    for (int32_t y = y0; y < y1; ++y) {
        for (; t.filled <= y + 8; ++t.filled) {
            uint8_t* const out = slot(t.filled);
            int32_t x = 0;
            if (t.filled >= 0 && t.filled < h) {
                const uint8_t* const row = g.pixels + stride * t.filled;
                for (; x + 33 <= w; x += 32)
                    Store32(out + x, Mean32(Load32(row + x), Load32(row + x + 1)));
                for (; x + 1 < w; ++x)
                    out[x] = uint8_t((row[x] + row[x + 1]) / 2);
            }
            std::memset(out + x, 255, padded - size_t(x));
        }
        const uint8_t *const p = slot(y), *const before = slot(y - 1), *const after = slot(y + 1);
        const uint8_t *const a = slot(y - 8), *const b = slot(y + 8);
        for (int32_t x = 0; x < w; x += 32)
            if (tested32[x / 32])
                TestDips(deepest + x, counts + x, Load32(p + x), Load32(before + x), Load32(after + x), Load32(a + x),
                         Load32(b + x), Load32(pairStarts + x));
        CountTestedLine(t);
    }
    // Along each pair of rows: the profile over the columns -8 to w + 7 (and on to the buffer's end,
    // never counted) at places 0 on.
    uint8_t* const q = t.profile.data();
    for (int32_t y = y0; y + 1 < y1; y += 2) {
        const uint8_t* const top = g.pixels + stride * y;
        const uint8_t* const next = top + stride;
        int32_t x = 0;
        for (; x + 32 <= w; x += 32)
            Store32(q + 8 + x, Mean32(Load32(top + x), Load32(next + x)));
        for (; x < w; ++x)
            q[8 + x] = uint8_t((top[x] + next[x]) / 2);
        for (x = 0; x < w; x += 32) {
            const uint8_t* const s = q + 8 + x;
            if (tested32[x / 32])
                TestDips(deepest + x, counts + x, Load32(s), Load32(s - 1), Load32(s + 1), Load32(s - 8),
                         Load32(s + 8), FirstLanes32(w - x));
        }
        CountTestedLine(t);
    }
    for (size_t c = 0; c < cells; ++c) {
        if (!wanted[c])
            continue;
        int64_t counted = 0;
        int32_t lightest = 0;
        for (int32_t x = t.starts[c]; x < t.starts[c + 1]; ++x) {
            counted += t.totals[size_t(x)] + counts[x];
            lightest = std::max<int32_t>(lightest, deepest[x]);
        }
        j[c] = counted > 0 ? lightest : 0;
        k[c] = int32_t(std::min<int64_t>(counted, INT32_MAX));
    }
    std::fill(t.totals.begin(), t.totals.end(), 0);
    std::fill(t.counts.begin(), t.counts.end(), 0);
    std::fill(t.deepest.begin(), t.deepest.end(), 0);
    t.tested = 0;
}

#if defined(VT_WIDE_STRETCH)
__attribute__((target("avx2"))) void LineDipsWide(const GreyPageImage& g, LineDipRows& t, int32_t y0, int32_t y1,
                                                  const uint8_t* wanted, int32_t* j, int32_t* k)
{
    LineDipsOf(g, t, y0, y1, wanted, j, k);
}
#endif

void LineDips(const GreyPageImage& g, LineDipRows& t, int32_t y0, int32_t y1, const uint8_t* wanted, int32_t* j,
              int32_t* k)
{
#if defined(VT_WIDE_STRETCH)
    if (WideRoad()) {
        LineDipsWide(g, t, y0, y1, wanted, j, k);
        return;
    }
#endif
    LineDipsOf(g, t, y0, y1, wanted, j, k);
}

// A cell's measures without the refinement: its darkest edge, or -1 when it has too few edges to
// hold ink; and the first level at which more than 40 % of its samples lie at or below it (-1
// for a cell without samples).
struct CellMeasure {
    int32_t dark = -1, fortyPercent = -1;
};

// The threshold from a cell's measures and its cap.
uint8_t ThresholdOf(const CellMeasure& m, int32_t cap)
{
    if (m.fortyPercent < 0 || m.fortyPercent > cap)
        return uint8_t(cap);
    return uint8_t(m.fortyPercent <= 1 ? 0 : std::min(cap, m.fortyPercent - 1));
}

// A cell's threshold: its measures, capped in the refined grid by the lines' dips (the lightest j
// of k).
uint8_t CellThreshold(bool refined, const CellMeasure& m, int32_t j, int32_t k)
{
    if (m.dark < 0)
        return 0;
    const int32_t dark = m.dark;
    int32_t cap = dark;
    if (refined && j > dark && k > 3)
        cap = j;
    return ThresholdOf(m, cap);
}

// Which of a cell's sample rows give their pairs whole (bit 1 the points at columns x0 + 4k, bit 2
// those at x0 + 2 + 4k).
struct CellPairs {
    std::vector<uint8_t> rowSets;
    // The sample rows (their indices) that give pairs.
    std::vector<int32_t> rows;
};

// The first level at which more than 40 % of the cell's samples lie at or below it, -1 without
// samples. (running / samples > 0.4 in whole numbers.) Counted in a histogram: the road for cells
// of more samples than FortyPercentLevel gathers.
[[gnu::noinline]] int32_t FortyPercentLevelCounted(const GreyPageImage& g, const CellRange& cell)
{
    // Two tables in turn, as neighbouring samples mostly share a value; the search passes whole
    // blocks of sixteen levels, each block's count summed sixteen counts at a time.
    alignas(32) int32_t histogram[2][256] = {};
    int64_t samples = 0;
    for (int32_t y = cell.y0; y < cell.y1; y += 2) {
        const uint8_t* row = g.pixels + int64_t(g.rowBytes) * y;
        int32_t x = cell.x0;
        for (; x + 2 < cell.x1; x += 4) {
            ++histogram[0][row[x]];
            ++histogram[1][row[x + 2]];
        }
        if (x < cell.x1)
            ++histogram[0][row[x]];
        samples += (cell.x1 - cell.x0 + 1) / 2;
    }
    if (samples <= 0)
        return -1;
    int64_t running = 0;
    int32_t block = 0;
    for (; block < 16; ++block) {
        Ints8 part[4];
        std::memcpy(part, histogram[0] + 16 * block, sizeof part / 2);
        std::memcpy(part + 2, histogram[1] + 16 * block, sizeof part / 2);
        const Ints8 both = part[0] + part[1] + part[2] + part[3];
        int64_t count = 0;
        for (int32_t l = 0; l < 8; ++l)
            count += both[l];
        if (5 * (running + count) > 2 * samples)
            break;
        running += count;
    }
    for (int32_t q = 16 * block; q < 256; ++q) {
        running += histogram[0][q] + histogram[1][q];
        if (5 * running > 2 * samples)
            return q;
    }
    return -1;
}

// The same level, found among the cell's samples gathered into one run of bytes: it is the sample
// at rank 2n / 5 in sorted order (the first level counting more than 2n / 5 samples at or below
// it), so it is the number of levels below 255 that count fewer than 2n / 5 + 1, found bit by bit
// from the top, each step one count of the samples at or below a level, 16 at a time. A cell of
// about 100 samples took longer to clear and search two histograms than to count them; larger
// cells keep the histogram.
#if defined(VT_WIDE_STRETCH)
// The same search 32 samples at a time, over samples padded with 255s to a whole 32.
__attribute__((target("avx2"))) int32_t LevelCountingWide(const uint8_t* samples, int32_t n, int32_t need)
{
    const int32_t blocks = (n + 31) / 32;
    int32_t level = 0;
    for (int32_t bit = 128; bit > 0; bit >>= 1) {
        const __m256i at = _mm256_set1_epi8(char(level + bit - 1));
        // Each lane counts at most 32 blocks: no byte overflows.
        __m256i counts = _mm256_setzero_si256();
        for (int32_t b = 0; b < blocks; ++b) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + 32 * b));
            counts = _mm256_sub_epi8(counts, _mm256_cmpeq_epi8(_mm256_min_epu8(v, at), v));
        }
        const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
        const __m128i both = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        if (_mm_cvtsi128_si32(both) + _mm_extract_epi16(both, 4) < need)
            level += bit;
    }
    return level;
}
#endif

#if defined(__SSE2__)
[[gnu::noinline]] int32_t FortyPercentLevel(const GreyPageImage& g, const CellRange& cell)
{
    constexpr int32_t capacity = 1024;
    const int32_t across = (cell.x1 - cell.x0 + 1) / 2, down = (cell.y1 - cell.y0 + 1) / 2;
    if (across <= 0 || down <= 0)
        return -1;
    if (int64_t(across) * down > capacity)
        return FortyPercentLevelCounted(g, cell);
    alignas(32) uint8_t samples[capacity + 32];
    int32_t n = 0;
    if (across <= 16 && int64_t(cell.x0) + 32 <= g.width) {
        // A row's samples are the even bytes of 32 within the page's row, packed: the bytes past
        // them are written over by the next row's, and the last row's by the 255s.
        const __m128i even = _mm_set1_epi16(0xFF);
        for (int32_t y = cell.y0; y < cell.y1; y += 2) {
            const uint8_t* p = g.pixels + int64_t(g.rowBytes) * y + cell.x0;
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + n),
                             _mm_packus_epi16(_mm_and_si128(a, even), _mm_and_si128(b, even)));
            n += across;
        }
    } else {
        for (int32_t y = cell.y0; y < cell.y1; y += 2) {
            const uint8_t* row = g.pixels + int64_t(g.rowBytes) * y;
            for (int32_t x = cell.x0; x < cell.x1; x += 2)
                samples[n++] = row[x];
        }
    }
    // 255 after the samples: never at or below a level tried, which stay below 255.
    std::memset(samples + n, 255, 32);
    const int32_t need = 2 * n / 5 + 1, blocks = (n + 15) / 16;
#if defined(VT_WIDE_STRETCH)
    if (WideRoad())
        return LevelCountingWide(samples, n, need);
#endif
    int32_t level = 0;
    for (int32_t bit = 128; bit > 0; bit >>= 1) {
        const __m128i at = _mm_set1_epi8(char(level + bit - 1));
        // Each lane counts at most 64 blocks: no byte overflows.
        __m128i counts = _mm_setzero_si128();
        for (int32_t b = 0; b < blocks; ++b) {
            const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(samples + 16 * b));
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(_mm_min_epu8(v, at), v));
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        if (_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4) < need)
            level += bit;
    }
    return level;
}
#else
int32_t FortyPercentLevel(const GreyPageImage& g, const CellRange& cell) { return FortyPercentLevelCounted(g, cell); }
#endif

// The edges among a cell's pairs, gathered sixteen sample points of two sample rows at a time, one
// byte lane a point of a row, in one pass: d, the darkest value of any pair, is known only at the
// end, so each lane keeps its own darkest value and how many of its edges lie at it, those being
// the edges that are not darker on both sides than d where the lane's darkest is d.
class EdgeLanes {
public:
    EdgeLanes(int32_t minContrast) : m0_(Bytes32{} + uint8_t(minContrast)) {}
    [[gnu::always_inline]] inline void add(Bytes32 a, Bytes32 b, Bytes32 take)
    {
        // A lane without a point holds 255 on both sides: no edge, and never darker than a pair.
        const Bytes32 none = ~take;
        const Bytes32 lo = Min(a, b) | none, hi = Max(a, b) | none;
        const Bytes32 diff = hi - lo;
        const Bytes32 by8 = Bytes32(diff >= Max(hi >> 3, m0_));
        const Bytes32 by6 = by8 & Bytes32(diff >= Max(SixthOf(hi), m0_));
        const Bytes32 lowered = Bytes32(lo < least_);
        least_ = Min(lo, least_);
        const Bytes32 atLeast = Bytes32(lo == least_);
        atLeast8_ = (atLeast8_ & ~lowered) - (by8 & atLeast);
        atLeast6_ = (atLeast6_ & ~lowered) - (by6 & atLeast);
        count8_ -= by8;
        count6_ -= by6;
        dark8_ = Max(dark8_, lo & by8);
        dark6_ = Max(dark6_, lo & by6);
        // A byte lane counts to 255 at most before it is summed.
        if (++added_ == 255)
            flush();
    }
    // The counts as EdgeCounts of the pairs darker on both sides than d.
    [[gnu::always_inline]] inline EdgeCounts finish()
    {
        // Most cells add too few pairs to sum their lanes before the end: their counts are still
        // in the lanes, and are summed there.
        if (!flushed_)
            return FinishInLanes();
        flush();
        int32_t d = 255;
        for (int32_t l = 0; l < 32; ++l)
            d = std::min<int32_t>(d, least_[l]);
        EdgeCounts e;
        if (d >= 255)
            return e;
        e.by8 = by8_;
        e.by6 = by6_;
        for (int32_t l = 0; l < 32; ++l) {
            if (least_[l] == d) {
                e.by8 -= atLeastSum8_[l];
                e.by6 -= atLeastSum6_[l];
            }
            e.dark8 = std::max<int32_t>(e.dark8, dark8_[l] > d ? dark8_[l] : 0);
            e.dark6 = std::max<int32_t>(e.dark6, dark6_[l] > d ? dark6_[l] : 0);
        }
        return e;
    }

private:
    [[gnu::always_inline]] inline EdgeCounts FinishInLanes() const
    {
        const int32_t d = LeastOf32(least_);
        EdgeCounts e;
        if (d >= 255)
            return e;
        const Bytes32 atD = Bytes32(least_ == uint8_t(d)), splatD = Bytes32{} + uint8_t(d);
        e.by8 = SumOf32(count8_) - SumOf32(atLeast8_ & atD);
        e.by6 = SumOf32(count6_) - SumOf32(atLeast6_ & atD);
        e.dark8 = MostOf32(dark8_ & Bytes32(dark8_ > splatD));
        e.dark6 = MostOf32(dark6_ & Bytes32(dark6_ > splatD));
        return e;
    }
    // A lane's count at its darkest value restarts whenever that value falls, so its sum is
    // kept with the value it was counted at.
    void flush()
    {
        if (!added_)
            return;
        if (!flushed_) {
            by8_ = by6_ = 0;
            std::fill(atLeastSum8_, atLeastSum8_ + 32, 0);
            std::fill(atLeastSum6_, atLeastSum6_ + 32, 0);
            flushed_ = true;
        }
        by8_ += Sum32(count8_);
        by6_ += Sum32(count6_);
        for (int32_t l = 0; l < 32; ++l) {
            if (least_[l] != flushedLeast_[l])
                atLeastSum8_[l] = atLeastSum6_[l] = 0;
            atLeastSum8_[l] += atLeast8_[l];
            atLeastSum6_[l] += atLeast6_[l];
        }
        flushedLeast_ = least_;
        count8_ = count6_ = atLeast8_ = atLeast6_ = Bytes32{};
        added_ = 0;
    }
    const Bytes32 m0_;
    Bytes32 least_ = Bytes32{} + uint8_t(255), flushedLeast_ = Bytes32{} + uint8_t(255);
    Bytes32 count8_ = {}, count6_ = {}, atLeast8_ = {}, atLeast6_ = {}, dark8_ = {}, dark6_ = {};
    // The sums, set at the first flush.
    int64_t by8_, by6_, atLeastSum8_[32], atLeastSum6_[32];
    int32_t added_ = 0;
    bool flushed_ = false;
};

// The least and the most of each column over the rows of a row of cells that its cells' pairs read
// (three beyond the cells' points each way), taken along the page's rows once for all its cells:
// a cell whose pixels, three columns and rows about its points, all lie within less than the
// contrast of each other cannot hold an edge (no pair of means of them can differ by the
// contrast), and that is about half a page of music. Looked at a cell at a time the rows were
// read down a few bytes each.
#if defined(VT_WIDE_STRETCH)
// A row into the columns' least and most 32 columns at a time, as far as whole 32s reach (the
// columns done answered).
__attribute__((target("avx2"))) int32_t FlatBandRowWide(const uint8_t* row, uint8_t* least, uint8_t* most, int32_t w)
{
    int32_t x = 0;
    // In the processor's own words: the byte-vector helpers are not AVX functions, and a compiler
    // may refuse to pass them 32-byte vectors here.
    for (; x + 32 <= w; x += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        __m256i* const l = reinterpret_cast<__m256i*>(least + x);
        __m256i* const m = reinterpret_cast<__m256i*>(most + x);
        _mm256_storeu_si256(l, _mm256_min_epu8(_mm256_loadu_si256(l), v));
        _mm256_storeu_si256(m, _mm256_max_epu8(_mm256_loadu_si256(m), v));
    }
    return x;
}

// Four rows rowBytes apart the same way: their least and most first taken among themselves, so that
// the columns' least and most are read and written once for the four.
__attribute__((target("avx2"))) int32_t FlatBandFourRowsWide(const uint8_t* row, int64_t rowBytes, uint8_t* least,
                                                             uint8_t* most, int32_t w)
{
    int32_t x = 0;
    for (; x + 32 <= w; x += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + rowBytes + x));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 2 * rowBytes + x));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 3 * rowBytes + x));
        __m256i* const l = reinterpret_cast<__m256i*>(least + x);
        __m256i* const m = reinterpret_cast<__m256i*>(most + x);
        const __m256i lo = _mm256_min_epu8(_mm256_min_epu8(a, b), _mm256_min_epu8(c, d));
        const __m256i hi = _mm256_max_epu8(_mm256_max_epu8(a, b), _mm256_max_epu8(c, d));
        _mm256_storeu_si256(l, _mm256_min_epu8(_mm256_loadu_si256(l), lo));
        _mm256_storeu_si256(m, _mm256_max_epu8(_mm256_loadu_si256(m), hi));
    }
    return x;
}
#endif

class FlatBand {
public:
    FlatBand(int32_t width) : least_(size_t(std::max(width, 0)) + 16), most_(size_t(std::max(width, 0)) + 16) {}
    // The rows from y0 to y1 (ends excluded) of the page.
    void take(const GreyPageImage& g, int32_t y0, int32_t y1)
    {
        const int32_t w = g.width;
        std::fill(least_.begin(), least_.end(), 255);
        std::fill(most_.begin(), most_.end(), 0);
        empty_ = y1 <= y0;
        uint8_t* const least = least_.data();
        uint8_t* const most = most_.data();
        [[maybe_unused]] const bool wide = WideRoad();
        for (int32_t y = y0; y < y1; ++y) {
            const uint8_t* const row = g.pixels + int64_t(g.rowBytes) * y;
            int32_t x = 0;
#if defined(VT_WIDE_STRETCH)
            if (wide && y + 4 <= y1) {
                // The whole 32s of this row and the next three; each row's last columns below.
                const int32_t done = FlatBandFourRowsWide(row, g.rowBytes, least, most, w);
                for (int32_t i = 0; i < 4; ++i)
                    TakeRowFrom(row + int64_t(g.rowBytes) * i, done, w);
                y += 3;
                continue;
            }
            if (wide)
                x = FlatBandRowWide(row, least, most, w);
#endif
            TakeRowFrom(row, x, w);
        }
    }

    // Whether the columns from x0 to x1 (end excluded) of the rows taken lie within less than
    // contrast of each other.
    bool flat(int32_t x0, int32_t x1, int32_t contrast) const
    {
        if (empty_ || x1 <= x0)
            return true;
        uint8_t lo = 255, hi = 0;
        for (int32_t x = x0; x < x1; ++x) {
            lo = std::min(lo, least_[size_t(x)]);
            hi = std::max(hi, most_[size_t(x)]);
        }
        return int32_t(hi) - int32_t(lo) < contrast;
    }

private:
    // A row's columns from x on into the columns' least and most.
    void TakeRowFrom(const uint8_t* row, int32_t x, int32_t w)
    {
        uint8_t* const least = least_.data();
        uint8_t* const most = most_.data();
        for (; x + 16 <= w; x += 16) {
            const Bytes16 v = Load16(row + x);
            Store16(least + x, Min(Load16(least + x), v));
            Store16(most + x, Max(Load16(most + x), v));
        }
        for (; x < w; ++x) {
            least[x] = std::min(least[x], row[x]);
            most[x] = std::max(most[x], row[x]);
        }
    }
    std::vector<uint8_t> least_, most_;
    bool empty_ = true;
};

[[gnu::always_inline]] inline CellMeasure MeasureCellOf(const GreyPageImage& g, const CellRange& cell, int32_t minContrast,
                                       size_t capacity, CellPairs& s)
{
    const int32_t w = g.width, h = g.height;
    const int32_t xEnd = std::min(cell.x1, w - 4), yEnd = std::min(cell.y1, h - 4);
    const uint8_t* const pixels = g.pixels;
    const int64_t stride = g.rowBytes;
    // A row's points from column x on, four columns apart, that lie at column 3 and beyond.
    auto firstOf = [](int32_t x) { return x < 3 ? x + (3 - x + 3) / 4 * 4 : x; };
    auto pointsFrom = [&](int32_t x, int32_t y) -> int32_t {
        const int32_t f = firstOf(x);
        return y >= 3 && f < xEnd ? (xEnd - f + 3) / 4 : 0;
    };
    // The pairs come column offset 0 before 2, row offset 0 before 2, while the capacity lasts.
    const int32_t sampleRows = yEnd > cell.y0 ? (yEnd - cell.y0 + 1) / 2 : 0;
    s.rowSets.assign(size_t(sampleRows), 0);
    // Held apart from the vector, whose own fields the byte stores might otherwise be taken to change.
    uint8_t* const rowSets = s.rowSets.data();
    size_t n = 0, cutPairs = 0;
    int32_t cutX = 0, cutY = -1;
    // A row gives its set's pairs whole while they fit: the rows above row 3 give none, the others
    // one row's worth each, so each set of rows is taken a run at a time.
    for (int32_t cx = 0; cx <= 2 && n < capacity; cx += 2)
        for (int32_t ry = 0; ry <= 2 && n < capacity; ry += 2) {
            const uint8_t bit = uint8_t(cx ? 2 : 1);
            int32_t y = cell.y0 + ry;
            for (; y < yEnd && y < 3; y += 4)
                rowSets[(y - cell.y0) / 2] |= bit;
            if (y >= yEnd)
                continue;
            const size_t pairs = 4 * size_t(pointsFrom(cell.x0 + cx, y));
            const int32_t rows = (yEnd - y + 3) / 4;
            const int32_t whole = pairs ? int32_t(std::min<size_t>(size_t(rows), (capacity - n) / pairs)) : rows;
            for (int32_t t = 0; t < whole; ++t, y += 4)
                rowSets[(y - cell.y0) / 2] |= bit;
            n += size_t(whole) * pairs;
            if (whole < rows && n < capacity) {
                cutX = cell.x0 + cx;
                cutY = y;
                cutPairs = capacity - n;
                n = capacity;
            }
        }
    // Lane l of a stretch starting at column x holds the point at x + 2l; stretches start at the
    // cell's first column of the points' parity from column 3 on.
    const int32_t xs = cell.x0 + (std::max(3 - cell.x0, 0) + 1) / 2 * 2;
    // The lanes alternate between the sets, the first lane the first set's where the stretches
    // start an even number of points into the cell (read from a row of alternating bytes rather
    // than written lane by lane, which would send them through memory).
    Bytes16 sets[4] = {};
    {
        static const uint8_t alternating[17] = {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF,
                                                0,    0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF};
        sets[1] = Load16(alternating + ((xs - cell.x0) / 2) % 2);
        sets[2] = ~sets[1];
        sets[3] = sets[1] | sets[2];
    }
    auto v = [pixels, stride](int32_t x, int32_t y) {
        return uint8_t((pixels[stride * y + x] + pixels[stride * (y + 1) + x]) / 2);
    };
    auto u = [pixels, stride](int32_t x, int32_t y) {
        return uint8_t((pixels[stride * y + x] + pixels[stride * y + x + 1]) / 2);
    };
    // The even and the odd bytes of thirty-two.
    auto evenOf = [](const uint8_t* p) {
        return Narrow(Words8(Load16(p)) & 0xFF, Words8(Load16(p + 16)) & 0xFF);
    };
    auto oddOf = [](const uint8_t* p) { return Narrow(Words8(Load16(p)) >> 8, Words8(Load16(p + 16)) >> 8); };
    // The sample rows that give pairs, taken two at a time, the first in the low lanes: the lanes'
    // counts, darkest values and least values are the same gathered over more lanes, as each lane
    // is taken by itself until the cell's sums. A last row without a partner is paired with itself,
    // its second lanes taking nothing.
    // The row the capacity cuts short gives the first pairs of its set in their order, a point's
    // four before the next point's: the first cutPairs / 4 points whole, and the next point the
    // first cutPairs % 4 of its left, right, upper and lower pairs; pair kind k takes the set's
    // points before column cutLimit[k].
    const int32_t cutRow = cutY >= 0 ? (cutY - cell.y0) / 2 : -1;
    int32_t cutLimit[4] = {};
    for (int32_t k = 0; k < 4; ++k)
        cutLimit[k] = firstOf(cutX) + 4 * int32_t(cutPairs / 4 + (size_t(k) < cutPairs % 4 ? 1 : 0));
    const Bytes16 cutSet = sets[cutX - cell.x0 ? 2 : 1];
    s.rows.clear();
    for (int32_t i = 0; i < sampleRows; ++i)
        if ((rowSets[i] || i == cutRow) && cell.y0 + 2 * i >= 3)
            s.rows.push_back(i);
    // The six values of the sixteen points of a stretch of row y from column x: across the pair of
    // rows, left and right of it, along the pair of columns, above and below it.
    struct Six {
        Bytes16 across, left, right, along, up, down;
    };
    auto sixOf = [&](int32_t x, int32_t y, Bytes16 take) {
        Six six;
        if (x + 35 <= stride) {
            const uint8_t* const above = pixels + stride * (y - 3);
            const uint8_t* const row = pixels + stride * y;
            const uint8_t* const next = row + stride;
            const uint8_t* const below = pixels + stride * (y + 3);
            const Bytes16 r = evenOf(row + x);
            six.across = Mean(r, evenOf(next + x));
            six.left = Mean(evenOf(row + x - 3), evenOf(next + x - 3));
            six.right = Mean(evenOf(row + x + 3), evenOf(next + x + 3));
            six.along = Mean(r, oddOf(row + x));
            six.up = Mean(evenOf(above + x), oddOf(above + x));
            six.down = Mean(evenOf(below + x), oddOf(below + x));
            return six;
        }
        // Near the row's end the points are read one by one.
        uint8_t values[6][16] = {};
        for (int32_t l = 0; l < 16; ++l)
            if (take[l]) {
                const int32_t p = x + 2 * l;
                values[0][l] = v(p, y);
                values[1][l] = v(p - 3, y);
                values[2][l] = v(p + 3, y);
                values[3][l] = u(p, y);
                values[4][l] = u(p, y - 3);
                values[5][l] = u(p, y + 3);
            }
        six.across = Load16(values[0]);
        six.left = Load16(values[1]);
        six.right = Load16(values[2]);
        six.along = Load16(values[3]);
        six.up = Load16(values[4]);
        six.down = Load16(values[5]);
        return six;
    };
    EdgeLanes lanes(minContrast);
    for (size_t r = 0; r < s.rows.size(); r += 2) {
        const bool paired = r + 1 < s.rows.size();
        const int32_t i0 = s.rows[r], i1 = paired ? s.rows[r + 1] : i0;
        const int32_t y0 = cell.y0 + 2 * i0, y1 = cell.y0 + 2 * i1;
        const Bytes16 set0 = sets[rowSets[i0]], set1 = paired ? sets[rowSets[i1]] : Bytes16{};
        const bool cut = i0 == cutRow || i1 == cutRow;
        // Kind 0 takes every point any kind takes. Only a row the capacity cuts short takes its kinds'
        // points apart: the other rows' take one mask for all four, which leaves the adds fewer
        // registers to keep.
        auto addPairs = [&](int32_t x, Bytes32 take0, Bytes32 take1, Bytes32 take2, Bytes32 take3)
                            __attribute__((always_inline)) {
            const Six a = sixOf(x, y0, LowHalf(take0)), b = sixOf(x, y1, HighHalf(take0));
            const Bytes32 across = Join(a.across, b.across), along = Join(a.along, b.along);
            lanes.add(across, Join(a.left, b.left), take0);
            lanes.add(across, Join(a.right, b.right), take1);
            lanes.add(along, Join(a.up, b.up), take2);
            lanes.add(along, Join(a.down, b.down), take3);
        };
        for (int32_t x = xs; x < xEnd; x += 32) {
            const Bytes16 points = FirstLanes((xEnd - x + 1) / 2);
            if (!cut) {
                const Bytes32 take = Join(set0 & points, set1 & points);
                addPairs(x, take, take, take, take);
                continue;
            }
            Bytes32 take[4];
            for (int32_t k = 0; k < 4; ++k) {
                const Bytes16 part = cutSet & FirstLanes((cutLimit[k] - x + 1) / 2);
                take[k] = Join((set0 | (i0 == cutRow ? part : Bytes16{})) & points,
                               paired ? (set1 | (i1 == cutRow ? part : Bytes16{})) & points : Bytes16{});
            }
            addPairs(x, take[0], take[1], take[2], take[3]);
        }
    }
    const EdgeCounts counted = lanes.finish();
    int32_t dark = counted.dark6;
    int64_t edges = counted.by6;
    if (edges < int64_t(n / 4)) {
        dark = counted.dark8;
        edges += counted.by8;
    }
    CellMeasure m;
    if (double(edges) < std::max(4.0, double(n) / 60 + 0.5))
        return m;
    m.dark = dark;
    m.fortyPercent = FortyPercentLevel(g, cell);
    return m;
}

#if defined(VT_WIDE_STRETCH)
__attribute__((target("avx2"))) CellMeasure MeasureCellWide(const GreyPageImage& g, const CellRange& cell,
                                                            int32_t minContrast, size_t capacity, CellPairs& s)
{
    return MeasureCellOf(g, cell, minContrast, capacity, s);
}
#endif

CellMeasure MeasureCell(const GreyPageImage& g, const CellRange& cell, int32_t minContrast, size_t capacity,
                        CellPairs& s)
{
#if defined(VT_WIDE_STRETCH)
    if (WideRoad())
        return MeasureCellWide(g, cell, minContrast, capacity, s);
#endif
    return MeasureCellOf(g, cell, minContrast, capacity, s);
}

} // namespace

namespace {

// The paper level from the samples' histogram.
int32_t WhiteLevelOf(const int64_t histogram[256], const GreyPageImage& g)
{
    const int64_t enough = int64_t(g.height / 2) * (g.width / 2) / 1000;
    int64_t running = 0;
    for (int32_t level = 255; level > 0; --level) {
        running += histogram[level];
        if (running >= enough)
            return level;
    }
    return 0;
}

void BuildGrid(const GreyPageImage& g, ThresholdGrid& grid, int32_t mode, ThresholdCellMeasures* measures,
               int32_t whiteLevel, const std::function<void(int32_t)>* rowsNeeded = nullptr);

} // namespace

void AllowWideGreyRoads(bool allow) { wideAllowed.store(allow, std::memory_order_relaxed); }

int32_t FindWhiteLevel(const GreyPageImage& g)
{
    int64_t histogram[256];
    SampleHistogram(g, histogram);
    return WhiteLevelOf(histogram, g);
}

namespace {

// Sixteen places each moved down a lane, the last lane taking the first of after.
Bytes16 BeforeFirstOf(Bytes16 v, Bytes16 after)
{
#if defined(__SSE2__)
    return Bytes16(_mm_or_si128(_mm_srli_si128(__m128i(v), 1), _mm_slli_si128(__m128i(after), 15)));
#else
    return __builtin_shufflevector(v, after, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
#endif
}

// Sixteen sorted places after v is put in: each the smallest of the larger of the place before
// (the last of before for the first) and v, and itself.
Bytes16 PutIn(Bytes16 before, Bytes16 here, Bytes16 v) { return Min(Max(AfterLastOf(before, here), v), here); }

// Sixteen sorted places after v is taken out: from the first not below v on, the place after
// (the first of after for the last). Places keep their order, so the larger of a place and the
// place after where it is not below v is the one wanted.
Bytes16 TakeOut(Bytes16 here, Bytes16 after, Bytes16 v)
{
#if defined(__SSE2__)
    const Bytes16 notBelow = Bytes16(_mm_cmpeq_epi8(_mm_subs_epu8(__m128i(v), __m128i(here)), _mm_setzero_si128()));
#else
    const Bytes16 notBelow = Bytes16(here >= v);
#endif
    return Max(here, BeforeFirstOf(here, after) & notBelow);
}

// The sums of the two halves of sixteen bytes, as 16-bit words 0 and 4 of the answer (the others
// 0).
Words8 SumOfBytes(Bytes16 v)
{
#if defined(__SSE2__)
    return Words8(_mm_sad_epu8(__m128i(v), _mm_setzero_si128()));
#else
    Words8 w = {};
    for (int32_t l = 0; l < 8; ++l) {
        w[0] = uint16_t(w[0] + v[l]);
        w[4] = uint16_t(w[4] + v[l + 8]);
    }
    return w;
#endif
}

// A block's non-zero values kept sorted in 64 places, the places after the values 255, held in four
// registers: putting in v makes place i the smallest of the larger of place i - 1 (0 before the
// first) and v, and place i; taking out v (its first place) makes place i place i + 1 from the first
// place not below v on: both without a branch, on sixteen places at a time. An empty cell (0) is no
// value. (Kept in memory, each step's loads, one place off the last step's stores, waited for those
// stores to land.)
class SortedBlock {
public:
    void clear()
    {
        for (Bytes16& p : places_)
            p = Splat16(255);
        count_ = 0;
    }
    // Only the registers holding a value, and the place a value put in takes, can change.
    void put(uint8_t value)
    {
        if (!value)
            return;
        const Bytes16 v = Splat16(value);
        const int32_t top = count_ >> 4;
        if (top >= 3)
            places_[3] = PutIn(places_[2], places_[3], v);
        if (top >= 2)
            places_[2] = PutIn(places_[1], places_[2], v);
        if (top >= 1)
            places_[1] = PutIn(places_[0], places_[1], v);
        places_[0] = PutIn(Bytes16{}, places_[0], v);
        ++count_;
    }
    void take(uint8_t value)
    {
        if (!value)
            return;
        const Bytes16 v = Splat16(value);
        const int32_t top = (count_ - 1) >> 4;
        places_[0] = TakeOut(places_[0], places_[1], v);
        if (top >= 1)
            places_[1] = TakeOut(places_[1], places_[2], v);
        if (top >= 2)
            places_[2] = TakeOut(places_[2], places_[3], v);
        if (top >= 3)
            places_[3] = TakeOut(places_[3], Splat16(255), v);
        --count_;
    }
    int32_t count() const { return count_; }
    // The sum of places from to to (both included), the registers' places masked and summed in them.
    int32_t sum(int32_t from, int32_t to) const
    {
        auto part = [&](int32_t i) { return places_[i] & FirstLanes(to + 1 - 16 * i) & ~FirstLanes(from - 16 * i); };
        Words8 total = SumOfBytes(part(0));
        if (to >= 16)
            total += SumOfBytes(part(1));
        if (to >= 32)
            total += SumOfBytes(part(2));
        if (to >= 48)
            total += SumOfBytes(part(3));
        return int32_t(total[0]) + int32_t(total[4]);
    }

private:
    Bytes16 places_[4];
    int32_t count_ = 0;
};

// The middle third of k sorted values, places from to to, and their mean rounded to the nearest
// whole number (a half up) as (2 sum + count) / (2 count), the division a multiplication by
// 2^32 / (2 count) rounded up: exact for every sum of up to 64 bytes, as the numerator times the
// divisor stays below 2^32. (A division in doubles for every cell took a fifth of the smoothing.)
struct MiddleThird {
    int32_t from = 0, to = 0, count = 1;
    uint64_t inverse = 0;
};

std::array<MiddleThird, 50> MiddleThirds()
{
    std::array<MiddleThird, 50> thirds;
    for (int32_t k = 1; k < 50; ++k) {
        MiddleThird& t = thirds[size_t(k)];
        t.from = int32_t(k * 0.33333 + 0.5);
        t.to = std::min(int32_t(k * 0.66667 + 0.5), k - 1);
        t.count = t.to - t.from + 1;
        t.inverse = ((uint64_t(1) << 32) + uint64_t(2 * t.count) - 1) / uint64_t(2 * t.count);
    }
    return thirds;
}

} // namespace

void SmoothThresholdGrid(ThresholdGrid& grid)
{
    const ThresholdGrid copy = grid;
    // Down each column of cells the block's values are kept sorted: a step down takes out the row of
    // cells that leaves the block and puts in the one that enters it.
    SortedBlock block;
    static const std::array<MiddleThird, 50> thirds = MiddleThirds();
    for (int32_t c = 0; c < grid.columns; ++c) {
        const int32_t first = std::max(c - 3, 0), last = std::min(c + 3, grid.columns - 1);
        block.clear();
        for (int32_t r = 0; r <= std::min(3, grid.rows - 1); ++r)
            for (int32_t i = first; i <= last; ++i)
                block.put(copy.cells[i * ThresholdGridSide + r]);
        for (int32_t r = 0; r < grid.rows; ++r) {
            if (r >= 4)
                for (int32_t i = first; i <= last; ++i)
                    block.take(copy.cells[i * ThresholdGridSide + r - 4]);
            if (r > 0 && r + 3 < grid.rows)
                for (int32_t i = first; i <= last; ++i)
                    block.put(copy.cells[i * ThresholdGridSide + r + 3]);
            const int32_t k = block.count();
            if (k == 0)
                continue;
            const MiddleThird& third = thirds[k];
            grid.at(c, r) = uint8_t((uint64_t(2 * block.sum(third.from, third.to) + third.count) * third.inverse) >> 32);
        }
    }
}

void BuildThresholdGrid(const GreyPageImage& g, ThresholdGrid& grid, int32_t mode, ThresholdCellMeasures* measures)
{
    BuildGrid(g, grid, mode, measures, -1);
}

namespace {

// The grid, the page's white level given when the caller knows it (-1: measured here); rowsNeeded,
// when given, is told before each row of cells up to which row the page will be read.
void BuildGrid(const GreyPageImage& g, ThresholdGrid& grid, int32_t mode, ThresholdCellMeasures* measures,
               int32_t whiteLevel, const std::function<void(int32_t)>* rowsNeeded)
{
    std::memset(grid.cells, 0, sizeof grid.cells);
    const int32_t w = g.width, h = g.height;
    if (w <= 0 || h <= 0) {
        grid.columns = grid.rows = 1;
        if (measures)
            measures->valid = false;
        return;
    }
    // The measures are the page's when they were taken of these pixels as they are now: only a
    // quick grid takes them, and the caller drops them when it changes the page.
    const bool reuse = measures && mode == 1 && measures->valid && measures->pixels == g.pixels &&
                       measures->width == w && measures->height == h && measures->rowBytes == g.rowBytes;
    const int32_t minContrast = reuse ? measures->minContrast : std::clamp((whiteLevel >= 0 ? whiteLevel : FindWhiteLevel(g)) / 2 - 63, 16, 32);
    if (h < w) {
        grid.columns = 128;
        grid.rows = int32_t(double(h) * 128 / w + 0.5);
    } else {
        grid.rows = 128;
        grid.columns = int32_t(double(w) * 128 / h + 0.5);
    }
    // A narrow page still has one cell each way, and no more cells than pixels.
    grid.columns = std::clamp(grid.columns, 1, std::min(w, 128));
    grid.rows = std::clamp(grid.rows, 1, std::min(h, 128));
    while (grid.columns > 32 && w / grid.columns < 16)
        grid.columns -= 8;
    while (grid.rows > 32 && h / grid.rows < 32)
        grid.rows -= 8;
    const size_t capacity = size_t(w / grid.columns) * size_t(h / grid.rows);
    CellPairs pairs;
    const bool keep = measures && mode == 0;
    if (keep)
        *measures = ThresholdCellMeasures{true, g.pixels, w, h, g.rowBytes, minContrast};
    // Each cell is measured by itself, so they are taken a row of cells at a time, along the page's
    // rows as they lie in memory.
    const bool refined = mode == 1 && g.height / grid.rows <= 1023 && g.width / grid.columns <= 1023;
    std::unique_ptr<LineDipRows> dips;
    std::vector<int32_t> lightestDip(size_t(grid.columns)), dipCount(size_t(grid.columns));
    if (refined)
        dips = std::make_unique<LineDipRows>(g, grid);
    std::vector<CellMeasure> row(size_t(grid.columns));
    std::vector<uint8_t> holdsInk(size_t(grid.columns));
    FlatBand flat(reuse ? 0 : w);
    for (int32_t r = 0; r < grid.rows; ++r) {
        // A cell's pairs reach three rows below it and one more.
        if (rowsNeeded)
            (*rowsNeeded)(RangeOf(g, grid, 0, r).y1 + 4);
        if (!reuse) {
            const CellRange cells = RangeOf(g, grid, 0, r);
            flat.take(g, std::max(cells.y0 - 3, 0), std::min(std::min(cells.y1, h - 4) + 3, h));
        }
        for (int32_t c = 0; c < grid.columns; ++c) {
            const int32_t at = c * ThresholdGridSide + r;
            CellMeasure& m = row[size_t(c)];
            const CellRange cell = RangeOf(g, grid, c, r);
            if (reuse)
                m = CellMeasure{measures->dark[at], measures->fortyPercent[at]};
            else if (flat.flat(std::max(cell.x0 - 3, 0), std::min(std::min(cell.x1, w - 4) + 3, w), minContrast))
                m = CellMeasure{};
            else
                m = MeasureCell(g, cell, minContrast, capacity, pairs);
            if (keep) {
                measures->dark[at] = int16_t(m.dark);
                measures->fortyPercent[at] = int16_t(m.fortyPercent);
            }
            holdsInk[size_t(c)] = m.dark >= 0;
        }
        // Only a cell holding ink takes its dips.
        if (refined) {
            const CellRange cells = RangeOf(g, grid, 0, r);
            LineDips(g, *dips, cells.y0, cells.y1, holdsInk.data(), lightestDip.data(), dipCount.data());
        }
        for (int32_t c = 0; c < grid.columns; ++c)
            grid.at(c, r) = CellThreshold(refined, row[size_t(c)], lightestDip[size_t(c)], dipCount[size_t(c)]);
    }
    SmoothThresholdGrid(grid);
}

} // namespace

namespace {

// The summed length of the runs of ink a quarter of an inch long and more along the rows and down
// the columns, each taken in pairs of neighbouring lines so that no line of ink, however thin, lies
// between them; ink is darker than the cell's threshold. One pass down the page finds each row's ink
// once for both.
struct LongRunTotals {
    int64_t alongRows = 0, downColumns = 0;
};

// After each row y is read, afterRow (where given) is told y, so that a measure of its own may read
// the rows just read while they are still at hand.
using AfterRow = std::function<void(int32_t)>;

#if defined(VT_WIDE_STRETCH)
// A row's ink (darker than its limit) as bits up to its last whole 64 pixels, 32 pixels a compare;
// the pixels done.
__attribute__((target("avx2"))) int32_t InkWordsWide(const uint8_t* row, const uint8_t* limit, uint64_t* bits, int32_t w)
{
    int32_t x = 0;
    for (; x + 64 <= w; x += 64) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x + 32));
        // Paper where the pixel is its own maximum with the limit.
        const __m256i paperLow =
            _mm256_cmpeq_epi8(_mm256_max_epu8(low, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(limit + x))), low);
        const __m256i paperHigh = _mm256_cmpeq_epi8(
            _mm256_max_epu8(high, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(limit + x + 32))), high);
        bits[x / 64] = ~(uint64_t(uint32_t(_mm256_movemask_epi8(paperLow))) |
                         uint64_t(uint32_t(_mm256_movemask_epi8(paperHigh))) << 32);
    }
    return x;
}
#endif

[[gnu::always_inline]] inline LongRunTotals LongRunsOf(const GreyPageImage& g, const ThresholdGrid& grid,
                                                     const AfterRow* afterRow)
{
    const int32_t w = std::max(g.width, 0), h = g.height;
    const int32_t minRun = std::max((g.resolution > 0 ? g.resolution : 300) / 4, 8);
    const CellLookup cells(g, grid);
    LongRunTotals totals;
    // Each row's ink as bits (pixel x at bit x % 64 of word x / 64), the padding to whole 64 pixels
    // paper, the last two rows' kept.
    const size_t padded = (size_t(w) + 63) / 64 * 64, words = padded / 64;
    std::vector<uint8_t> limits(padded);
    std::vector<uint64_t> inkBits[2] = {std::vector<uint64_t>(words), std::vector<uint64_t>(words)};
    // Down the columns, pair q (columns 2q and 2q + 1) at bit 2q % 64 of word 2q / 64: whether its
    // last row had ink, and the first row of the run it then had. Only where a pair's ink starts or
    // stops does anything change: a run's first row is kept at its start and its length taken at
    // its end, pairs without change passed by a word (32 pairs) at a time. (Counting each pair's
    // run row by row, eight pairs at a time, took four times as many instructions on a page of
    // music.)
    const uint64_t evenBits = 0x5555555555555555ull;
    // An unpaired last column is no pair's.
    const size_t oddWord = (w & 1) ? size_t(w - 1) / 64 : words;
    const uint64_t oddMask = ~(uint64_t(1) << ((w - 1) % 64 & 63));
    std::vector<uint64_t> pairsInked(words);
    std::vector<int32_t> runStart(padded / 2);
    for (int32_t y = 0; y < h; ++y) {
        if (cells.startsCells(y))
            cells.row(y, limits.data());
        const uint8_t* row = g.pixels + int64_t(g.rowBytes) * y;
        uint64_t* const bits = inkBits[y & 1].data();
        // The buffers' addresses held apart from the vectors, which the stores might otherwise be
        // taken to change.
        const uint8_t* const limit = limits.data();
        int32_t x = 0;
#if defined(VT_WIDE_STRETCH)
        if (WideRoad())
            x = InkWordsWide(row, limit, bits, w);
#endif
        for (; x + 64 <= w; x += 64) {
            uint64_t paper = 0;
            for (int32_t k = 0; k < 64; k += 16)
                paper |= uint64_t(TopBits16(Bytes16(Load16(row + x + k) >= Load16(limit + x + k)))) << k;
            bits[x / 64] = ~paper;
        }
        if (x < w) {
            uint64_t word = 0;
            for (; x + 16 <= w; x += 16)
                word |= uint64_t(TopBits16(Bytes16(Load16(row + x) < Load16(limit + x)))) << (x % 64);
            for (; x < w; ++x)
                word |= uint64_t(row[x] < limit[x]) << (x % 64);
            bits[w / 64] = word;
        }
        int64_t ended = 0;
        uint64_t* const was = pairsInked.data();
        int32_t* const from = runStart.data();
        for (size_t i = 0; i < words; ++i) {
            uint64_t now = (bits[i] | (bits[i] >> 1)) & evenBits;
            if (i == oddWord)
                now &= oddMask;
            const uint64_t before = was[i];
            if (now == before)
                continue;
            int32_t* const pairs = from + 32 * i;
            for (uint64_t starts = now & ~before; starts; starts &= starts - 1)
                pairs[std::countr_zero(starts) / 2] = y;
            for (uint64_t ends = before & ~now; ends; ends &= ends - 1) {
                const int32_t run = y - pairs[std::countr_zero(ends) / 2];
                ended += run >= minRun ? run : 0;
            }
            was[i] = now;
        }
        totals.downColumns += ended;
        if (afterRow)
            (*afterRow)(y);
        if (!(y & 1) || y < 1)
            continue;
        // Along the pair of rows just read: ink where either row has it, 64 pixels a word, the
        // padding past the row's end paper; then run by run.
        const uint64_t* const top = inkBits[0].data();
        int64_t run = 0;
        for (size_t i = 0; i < words; ++i) {
            const uint64_t m = top[i] | bits[i];
            if (m == ~uint64_t(0)) {
                run += 64;
                continue;
            }
            for (int32_t pos = 0; pos < 64;) {
                const uint64_t rest = m >> pos;
                if (rest & 1) {
                    const int32_t ones = std::countr_one(rest);
                    run += ones;
                    pos += ones;
                    continue;
                }
                if (run >= minRun)
                    totals.alongRows += run;
                run = 0;
                pos += rest ? std::countr_zero(rest) : 64;
            }
        }
        if (run >= minRun)
            totals.alongRows += run;
    }
    // The runs the page's end stops.
    for (size_t i = 0; i < words; ++i)
        for (uint64_t going = pairsInked[i]; going; going &= going - 1) {
            const int32_t run = h - runStart[32 * i + size_t(std::countr_zero(going)) / 2];
            totals.downColumns += run >= minRun ? run : 0;
        }
    return totals;
}

#if defined(VT_WIDE_STRETCH)
__attribute__((target("avx2"))) LongRunTotals LongRunsWide(const GreyPageImage& g, const ThresholdGrid& grid,
                                                            const AfterRow* afterRow)
{
    return LongRunsOf(g, grid, afterRow);
}
#endif

LongRunTotals LongRuns(const GreyPageImage& g, const ThresholdGrid& grid, const AfterRow* afterRow = nullptr)
{
#if defined(VT_WIDE_STRETCH)
    if (WideRoad())
        return LongRunsWide(g, grid, afterRow);
#endif
    return LongRunsOf(g, grid, afterRow);
}

// The long runs of ink (the stave lines) along the page's rows and down its columns, each per line
// sampled so that a page's shape does not weigh.
struct LongLines {
    int64_t rows = 0, columns = 0;
    bool ClearlyDown() const { return columns > 0 && columns >= 2 * rows; }
    bool ClearlyAlong() const { return rows > 0 && rows >= 2 * columns; }
};

LongLines MeasureLongLines(const GreyPageImage& g, const ThresholdGrid& grid, const AfterRow* afterRow)
{
    const LongRunTotals runs = LongRuns(g, grid, afterRow);
    return LongLines{runs.alongRows * g.width, runs.downColumns * g.height};
}

} // namespace

void MeasureLongInkRuns(const GreyPageImage& image, const ThresholdGrid& grid, int64_t& alongRows,
                        int64_t& downColumns)
{
    const LongRunTotals totals = LongRuns(image, grid);
    alongRows = totals.alongRows;
    downColumns = totals.downColumns;
}

namespace {

// Every pixel through the stretch's table, a band of rows at a time (the quick grid stretches the
// rows its next row of cells reads just before it reads them, while they are still at hand). The
// stretch is a line, 255 / (hi - lo) a level above lo: where 16 fractional bits give every entry of
// the table (checked entry by entry), sixteen pixels are stretched at a time in whole numbers;
// otherwise each pixel is looked up.
#if defined(VT_WIDE_STRETCH)
// Sixteen pixels less the darkest level, each the high byte of a 16-bit lane (x * 256), stretched
// by the scale's whole part (given as whole * 256) and fractional part, the fraction rounded, and
// capped at 255: x * whole is the high half of (x * 256) * (whole * 256), and the rounded fraction
// (x * part + 32768) >> 16 equals (((x * part) >> 8) + 128) >> 8, the high half of (x * 256) * part
// rounded, whatever bits fall off below it. (Taking x * part whole and its top bit took two
// multiplications more a lane.)
__attribute__((target("avx2"))) inline __m256i StretchedWords(__m256i high, __m256i wholeK, __m256i partK)
{
    const __m256i fraction = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(high, partK), _mm256_set1_epi16(128)), 8);
    return _mm256_min_epu16(_mm256_add_epi16(_mm256_mulhi_epu16(high, wholeK), fraction), _mm256_set1_epi16(255));
}

// The stretch's whole-number form, 32 pixels at a time, of a row's pixels up to the last whole 32;
// the pixels done. Byte unpacking and packing both keep to each 16-byte half, so the one undoes the
// other and the pixels keep their order.
__attribute__((target("avx2"))) int32_t StretchWhole32(uint8_t* row, int32_t w, int32_t lo, int32_t whole,
                                                       int32_t part)
{
    const __m256i base = _mm256_set1_epi8(char(lo)), zero = _mm256_setzero_si256();
    const __m256i wholeK = _mm256_set1_epi16(int16_t(uint16_t(whole << 8))), partK = _mm256_set1_epi16(int16_t(uint16_t(part)));
    int32_t x = 0;
    for (; x + 32 <= w; x += 32) {
        const __m256i v = _mm256_subs_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x)), base);
        const __m256i out =
            _mm256_packus_epi16(StretchedWords(_mm256_unpacklo_epi8(zero, v), wholeK, partK),
                                StretchedWords(_mm256_unpackhi_epi8(zero, v), wholeK, partK));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), out);
    }
    return x;
}
#endif

class Stretch {
public:
    Stretch(GreyPageImage& g, const uint8_t map[256], int32_t lo, int32_t hi) : g_(g), map_(map), lo_(lo)
    {
#if defined(__SSE2__)
        // The table's own products are rounded in floating point, so that a level halfway between
        // two may fall either way: the scales next to the nearest are tried too.
        const int64_t nearest = hi > lo ? int64_t(255.0 * 65536 / (hi - lo) + 0.5) : 0;
        for (int64_t scale = std::max<int64_t>(nearest - 8, 1); nearest > 0 && scale <= nearest + 8 && !exact_; ++scale) {
            whole_ = int32_t(scale >> 16);
            part_ = int32_t(scale & 0xFFFF);
            exact_ = whole_ <= 255;
            for (int32_t v = 0; v < 256 && exact_; ++v) {
                const int32_t x = std::max(v - lo, 0), product = x * part_;
                exact_ = std::min(x * whole_ + (product >> 16) + ((product & 0xFFFF) >> 15), 255) == map[v];
            }
        }
#else
        (void)hi;
#endif
    }
    // Rows up to (not including) end, from where the last call stopped.
    void upTo(int32_t end)
    {
        end = std::min(end, g_.height);
        const int32_t w = g_.width;
        for (; done_ < end; ++done_) {
            uint8_t* row = g_.pixels + int64_t(g_.rowBytes) * done_;
            int32_t x = 0;
#if defined(VT_WIDE_STRETCH)
            if (exact_ && WideRoad())
                x = StretchWhole32(row, w, lo_, whole_, part_);
#endif
#if defined(__SSE2__)
            if (exact_) {
                const __m128i base = _mm_set1_epi8(char(lo_)), zero = _mm_setzero_si128();
                const __m128i wholeK = _mm_set1_epi16(int16_t(whole_)), partK = _mm_set1_epi16(int16_t(uint16_t(part_)));
                const __m128i top = _mm_set1_epi16(255);
                auto half = [&](__m128i v) {
                    const __m128i low = _mm_mullo_epi16(v, partK);
                    __m128i f = _mm_add_epi16(_mm_mullo_epi16(v, wholeK), _mm_mulhi_epu16(v, partK));
                    f = _mm_add_epi16(f, _mm_srli_epi16(low, 15));
                    return _mm_sub_epi16(f, _mm_subs_epu16(f, top));
                };
                for (; x + 16 <= w; x += 16) {
                    const __m128i v = _mm_subs_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), base);
                    const __m128i out =
                        _mm_packus_epi16(half(_mm_unpacklo_epi8(v, zero)), half(_mm_unpackhi_epi8(v, zero)));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), out);
                }
            }
#endif
            for (; x < w; ++x)
                row[x] = map_[row[x]];
        }
    }

private:
    GreyPageImage& g_;
    const uint8_t* map_;
    int32_t lo_, whole_ = 0, part_ = 0, done_ = 0;
    bool exact_ = false;
};

} // namespace

namespace {

// The page turned clockwise into turned (rows newWidth apart): the new row y is the old column y read
// upwards. Sixteen rows by sixteen columns at a time where the machine has 16-byte registers, each
// square turned in them; the columns and rows past the last whole sixteen one pixel at a time.
// (A pixel at a time down whole columns read each old row's line of memory once for each of its
// pixels.)
void TurnClockwise(const GreyPageImage& g, uint8_t* turned, int32_t newWidth)
{
    const int32_t w = g.width, h = g.height;
    int32_t wholeY = 0, wholeX = 0;
#if defined(__SSE2__)
    wholeY = w / 16 * 16;
    wholeX = h / 16 * 16;
    for (int32_t y0 = 0; y0 < wholeY; y0 += 16)
        for (int32_t x0 = 0; x0 < wholeX; x0 += 16) {
            // a[i]: the old row under new column x0 + i, from old column y0.
            __m128i a[16], b[16];
            for (int32_t i = 0; i < 16; ++i)
                a[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g.pixels + int64_t(g.rowBytes) * (h - 1 - x0 - i) + y0));
            for (int32_t k = 0; k < 8; ++k) {
                b[2 * k] = _mm_unpacklo_epi8(a[2 * k], a[2 * k + 1]);
                b[2 * k + 1] = _mm_unpackhi_epi8(a[2 * k], a[2 * k + 1]);
            }
            for (int32_t k = 0; k < 4; ++k)
                for (int32_t m = 0; m < 2; ++m) {
                    a[4 * k + 2 * m] = _mm_unpacklo_epi16(b[4 * k + m], b[4 * k + m + 2]);
                    a[4 * k + 2 * m + 1] = _mm_unpackhi_epi16(b[4 * k + m], b[4 * k + m + 2]);
                }
            for (int32_t k = 0; k < 2; ++k)
                for (int32_t m = 0; m < 4; ++m) {
                    b[8 * k + 2 * m] = _mm_unpacklo_epi32(a[8 * k + m], a[8 * k + m + 4]);
                    b[8 * k + 2 * m + 1] = _mm_unpackhi_epi32(a[8 * k + m], a[8 * k + m + 4]);
                }
            for (int32_t m = 0; m < 8; ++m) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(turned + int64_t(newWidth) * (y0 + 2 * m) + x0),
                                 _mm_unpacklo_epi64(b[m], b[m + 8]));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(turned + int64_t(newWidth) * (y0 + 2 * m + 1) + x0),
                                 _mm_unpackhi_epi64(b[m], b[m + 8]));
            }
        }
#endif
    for (int32_t y = 0; y < w; ++y)
        for (int32_t x = y < wholeY ? wholeX : 0; x < h; ++x)
            turned[int64_t(newWidth) * y + x] = Pixel(g, y, h - 1 - x);
}

// Whether the orientation measure along the rows (or down the columns) has segments to measure.
bool SegmentsMeasured(int32_t w, int32_t h, int32_t t, bool columns)
{
    const int32_t across = columns ? w : h, along = columns ? h : w;
    return !(across < 3 || t <= 0 || t >= along || w < 21);
}

// The centre's counts of one row from x to its last whole 32 pixels before to: the pixels darker
// than their limit, and (even rows) the pixels at the even places from x darker than mid-grey; the
// pixels done. Each lane's counts are summed before they can reach 256.
[[gnu::always_inline]] inline int32_t CountDarkOf(const uint8_t* row, const uint8_t* limit, int32_t x, int32_t to,
                                                bool samples, int64_t& dark, int64_t& darkSamples)
{
    const Bytes32 evenPlaces = Bytes32(Words16{} + uint16_t(0x00FF));
    while (x + 32 <= to) {
        Bytes32 below = {}, belowMid = {};
        for (int32_t n = 0; n < 255 && x + 32 <= to; ++n, x += 32) {
            const Bytes32 v = Load32(row + x);
            below -= Bytes32(v < Load32(limit + x));
            belowMid -= Bytes32(v < 128) & evenPlaces;
        }
        dark += Sum32(below);
        if (samples)
            darkSamples += Sum32(belowMid);
    }
    return x;
}

// Each place's darkest of three rows kept where it lies below the place's limit, else 0, up to the
// last whole 32 places; the places done.
[[gnu::always_inline]] inline int32_t KeepDarkestOf(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                                                  const uint8_t* limit, uint8_t* kept, int32_t w)
{
    int32_t x = 0;
    for (; x + 32 <= w; x += 32) {
        const Bytes32 darkest = Min(Min(Load32(above + x), Load32(row + x)), Load32(below + x));
        Store32(kept + x, darkest & Bytes32(darkest < Load32(limit + x)));
    }
    return x;
}

#if defined(VT_WIDE_STRETCH)
__attribute__((target("avx2"))) int32_t CountDarkWide(const uint8_t* row, const uint8_t* limit, int32_t x,
                                                      int32_t to, bool samples, int64_t& dark, int64_t& darkSamples)
{
    return CountDarkOf(row, limit, x, to, samples, dark, darkSamples);
}

__attribute__((target("avx2"))) int32_t KeepDarkestWide(const uint8_t* above, const uint8_t* row,
                                                        const uint8_t* below, const uint8_t* limit, uint8_t* kept,
                                                        int32_t w)
{
    return KeepDarkestOf(above, row, below, limit, kept, w);
}
#endif

int32_t CountDark(const uint8_t* row, const uint8_t* limit, int32_t x, int32_t to, bool samples, int64_t& dark,
                  int64_t& darkSamples)
{
#if defined(VT_WIDE_STRETCH)
    if (WideRoad())
        return CountDarkWide(row, limit, x, to, samples, dark, darkSamples);
#endif
    return CountDarkOf(row, limit, x, to, samples, dark, darkSamples);
}

int32_t KeepDarkest(const uint8_t* above, const uint8_t* row, const uint8_t* below, const uint8_t* limit,
                    uint8_t* kept, int32_t w)
{
#if defined(VT_WIDE_STRETCH)
    if (WideRoad())
        return KeepDarkestWide(above, row, below, limit, kept, w);
#endif
    return KeepDarkestOf(above, row, below, limit, kept, w);
}

// Each cell's threshold keeps at most about 40 % of its pixels darker than itself, so on a negative
// page of music (white print on dark paper) the count of such pixels over the centre (the middle
// half of the rows and of the columns) rarely reaches half the centre: the centre's samples (every
// second pixel of every second row) darker than mid-grey decide as well. Taken a row at a time.
class CentreDarkness {
public:
    CentreDarkness(const GreyPageImage& g, const ThresholdGrid& grid)
        : g_(g), cells_(g, grid), limits_(size_t(std::max(g.width, 0)))
    {
    }
    void row(int32_t y)
    {
        const int32_t w = g_.width, h = g_.height;
        if (y < h / 4 || y >= 3 * h / 4)
            return;
        if (y == h / 4 || cells_.startsCells(y))
            cells_.row(y, limits_.data());
        const uint8_t* row = g_.pixels + int64_t(g_.rowBytes) * y;
        const uint8_t* const limit = limits_.data();
        const int32_t from = w / 4, to = 3 * w / 4, firstEven = from + (from & 1);
        const bool even = y % 2 == 0;
        // Thirty-two pixels at a time from the first even column (counting its pixels and its even
        // places at once), the rest one by one.
        for (int32_t x = from; x < std::min(firstEven, to); ++x)
            dark_ += row[x] < limit[x];
        int32_t x = CountDark(row, limit, firstEven, to, even, dark_, darkSamples_);
        for (; x < to; ++x) {
            dark_ += row[x] < limit[x];
            darkSamples_ += even && (x - firstEven) % 2 == 0 && row[x] < 128;
        }
        if (!even)
            return;
        samples_ += to > firstEven ? (to - firstEven + 1) / 2 : 0;
    }
    bool Negative(int32_t w, int32_t h) const
    {
        return (dark_ > 0 && dark_ >= int64_t(w) * h / 8) || darkSamples_ * 2 > samples_;
    }

private:
    const GreyPageImage& g_;
    const CellLookup cells_;
    std::vector<uint8_t> limits_;
    int64_t dark_ = 0, darkSamples_ = 0, samples_ = 0;
};

// The orientation measure down the columns: the page cut into segments of t rows, each sampled
// every o rows; along each odd column the lightest sample still darker than the cell threshold (of
// the segment's first row) in the segment, summed. Each sampled row is taken as the pass down the
// page reaches it: each row's darkest of three beside each place, sixteen places at a time, the
// lightest still darker than the limit kept by place until the segment ends (place j holds column
// j + 1).
class ColumnSegments {
public:
    ColumnSegments(const GreyPageImage& g, const ThresholdGrid& grid, int32_t t, int32_t o, bool measured)
        : g_(g), cells_(g, grid), t_(t), o_(o), going_(measured), limits_(size_t(std::max(g.width, 0)) + 32),
          lightest_(limits_.size())
    {
    }
    void row(int32_t y)
    {
        if (!going_)
            return;
        const int32_t w = g_.width, h = g_.height;
        if (y == start_) {
            cells_.row(start_, limits_.data());
            std::fill(lightest_.begin(), lightest_.end(), 0);
        }
        const int32_t end = std::min(start_ + t_, h);
        if ((y - start_) % o_ == 0) {
            const uint8_t* row = g_.pixels + int64_t(g_.rowBytes) * y;
            uint8_t* const light = lightest_.data();
            const uint8_t* const limit = limits_.data();
            int32_t j = 0;
            for (; j + 18 <= g_.rowBytes && j + 2 < w; j += 16) {
                const Bytes16 darkest = Min(Min(Load16(row + j), Load16(row + j + 1)), Load16(row + j + 2));
                const Bytes16 below = Bytes16(darkest < Load16(limit + j + 1));
                Store16(light + j, Max(Load16(light + j), darkest & below));
            }
            for (; j + 2 < w; ++j) {
                const uint8_t darkest = std::min({row[j], row[j + 1], row[j + 2]});
                if (darkest < limit[size_t(j) + 1])
                    light[size_t(j)] = std::max(light[size_t(j)], darkest);
            }
        }
        if (y + 1 < end)
            return;
        for (int32_t line = 1; line < w - 1; line += 2)
            total_ += lightest_[size_t(line) - 1];
        start_ += t_;
        going_ = start_ < h - t_;
    }
    int64_t total() const { return total_; }

private:
    const GreyPageImage& g_;
    const CellLookup cells_;
    const int32_t t_, o_;
    bool going_;
    int32_t start_ = 0;
    std::vector<uint8_t> limits_, lightest_;
    int64_t total_ = 0;
};

// The largest of sixteen bytes.
uint8_t LargestOf16(Bytes16 v)
{
#if defined(__SSE2__)
    __m128i m = __m128i(v);
    m = _mm_max_epu8(m, _mm_srli_si128(m, 8));
    m = _mm_max_epu8(m, _mm_srli_si128(m, 4));
    m = _mm_max_epu8(m, _mm_srli_si128(m, 2));
    m = _mm_max_epu8(m, _mm_srli_si128(m, 1));
    return uint8_t(_mm_cvtsi128_si32(m));
#else
    uint8_t largest = 0;
    for (int32_t l = 0; l < 16; ++l)
        largest = std::max(largest, uint8_t(v[l]));
    return largest;
#endif
}

// The orientation measure along the rows: each odd row a line, cut into segments of t pixels,
// each sampled every o pixels; the lightest sample (the darkest of the three rows at its place)
// still darker than the segment's cell threshold, the cell of (s, line) as cellOf gives it, summed.
// Line by line as the pass reads the rows under each, many places at a time: each place's darkest
// of three, kept where it is darker than its limit (a sample's its segment's threshold, any other
// place's 0), else 0; then each segment's largest. (Reading the samples one by one from
// the row of darkest values took twice the instructions, each waiting on the last.)
class RowSegments {
public:
    RowSegments(const GreyPageImage& g, const ThresholdGrid& grid, int32_t t, int32_t o, bool measured)
        : g_(g), cells_(g, grid), measured_(measured), o_(o)
    {
        const int32_t w = std::max(g.width, 0);
        const size_t padded = size_t(w) + 16;
        limits_.resize(padded);
        kept_.resize(padded);
        if (!measured)
            return;
        for (int32_t s = 0; s == 0 || s < w - t; s += t)
            segments_.push_back({s, std::min(s + t, w)});
    }
    // After row y is read: the line above it, when that is a line.
    void row(int32_t y)
    {
        const int32_t line = y - 1, w = g_.width;
        if (!measured_ || line < 1 || !(line & 1) || line >= g_.height - 1)
            return;
        // The segments' thresholds change only where a row of cells starts.
        if (limitsLine_ < 0 || cells_.startsCells(line) || cells_.startsCells(line - 1)) {
            for (const Segment& s : segments_)
                for (int32_t i = s.from; i < s.to; i += o_)
                    limits_[size_t(i)] = cells_.at(s.from, line);
            limitsLine_ = line;
        }
        const uint8_t* const above = g_.pixels + int64_t(g_.rowBytes) * (line - 1);
        const uint8_t* const row = above + g_.rowBytes;
        const uint8_t* const below = row + g_.rowBytes;
        const uint8_t* const limit = limits_.data();
        uint8_t* const kept = kept_.data();
        int32_t x = KeepDarkest(above, row, below, limit, kept, w);
        for (; x + 16 <= w; x += 16) {
            const Bytes16 darkest = Min(Min(Load16(above + x), Load16(row + x)), Load16(below + x));
            Store16(kept + x, darkest & Bytes16(darkest < Load16(limit + x)));
        }
        for (; x < w; ++x) {
            const uint8_t darkest = std::min({above[x], row[x], below[x]});
            kept[x] = darkest < limit[x] ? darkest : 0;
        }
        int64_t sum = 0;
        for (const Segment& s : segments_) {
            Bytes16 largest = {};
            int32_t i = s.from;
            for (; i + 16 <= s.to; i += 16)
                largest = Max(largest, Load16(kept + i));
            if (i < s.to)
                largest = Max(largest, Load16(kept + i) & FirstLanes(s.to - i));
            sum += LargestOf16(largest);
        }
        total_ += sum;
    }
    int64_t total() const { return total_; }

private:
    struct Segment {
        int32_t from, to;
    };
    const GreyPageImage& g_;
    const CellLookup cells_;
    const bool measured_;
    std::vector<Segment> segments_;
    const int32_t o_;
    // Each sample's segment threshold (0 at every other place, where nothing lies below it); each
    // place's darkest of three as kept.
    std::vector<uint8_t> limits_, kept_;
    int32_t limitsLine_ = -1;
    int64_t total_ = 0;
};

// What the pass down the page measured: the long lines, the orientation measures down the columns
// and along the rows, and (where asked) whether the centre's darkness makes the page a negative.
struct OrientationPass {
    LongLines lines;
    int64_t vertical = 0, horizontal = 0;
    bool negative = false;
};

// The long lines and both orientation measures in one pass down the page, and where asked the
// negative test's counts over the centre.
OrientationPass MeasureOrientation(const GreyPageImage& g, const ThresholdGrid& grid, int32_t t, int32_t o,
                                   bool alongMeasured, bool downMeasured, bool centre)
{
    OrientationPass pass;
    CentreDarkness darkness(g, grid);
    ColumnSegments columns(g, grid, t, o, downMeasured);
    RowSegments rows(g, grid, t, o, alongMeasured);
    const AfterRow afterRow = [&](int32_t y) {
        if (centre)
            darkness.row(y);
        columns.row(y);
        rows.row(y);
    };
    pass.lines = MeasureLongLines(g, grid, &afterRow);
    pass.vertical = columns.total();
    pass.horizontal = rows.total();
    pass.negative = centre && darkness.Negative(g.width, g.height);
    return pass;
}

} // namespace

int32_t NormaliseGreyPage(GreyPageImage& g, ThresholdGrid& grid, ThresholdCellMeasures* measures)
{
    const int32_t w = g.width, h = g.height;
    int32_t flags = 0;
    int32_t lo = 255, hi = 0;
    // The samples' histogram, carried through the stretch (and the inversion below) so that the
    // white level needs no pass of its own.
    int64_t histogram[256];
    SampleHistogram(g, histogram);
    for (int32_t v = 0; v < 256; ++v)
        if (histogram[v]) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    if (lo < hi && !(lo == 0 && hi == 255)) {
        uint8_t map[256];
        for (int32_t v = 0; v < 256; ++v)
            map[v] = uint8_t(std::clamp(int32_t(255.0 / (hi - lo) * (v - lo) + 0.5), 0, 255));
        Stretch stretch(g, map, lo, hi);
        int64_t stretched[256] = {};
        for (int32_t v = 0; v < 256; ++v)
            stretched[map[v]] += histogram[v];
        std::memcpy(histogram, stretched, sizeof stretched);
        const std::function<void(int32_t)> rowsNeeded = [&stretch](int32_t end) { stretch.upTo(end); };
        BuildGrid(g, grid, 0, measures, WhiteLevelOf(histogram, g), &rowsNeeded);
        stretch.upTo(h);
    } else {
        BuildGrid(g, grid, 0, measures, WhiteLevelOf(histogram, g));
    }
    setProgressPercent(20);
    // One pass down the page takes the long runs, the negative test's counts over the centre and
    // both orientation measures, each row read while the rows just read are still at hand; a
    // negative page, once inverted under a grid of its own, is measured again (rare, and the
    // inversion is a pass of its own anyway).
    const int32_t t = 5 * w / 105, o = std::max(10 * w / 32 / 105, 2);
    const bool alongMeasured = SegmentsMeasured(w, h, t, false), downMeasured = SegmentsMeasured(w, h, t, true);
    OrientationPass pass = MeasureOrientation(g, grid, t, o, alongMeasured, downMeasured, true);
    if (pass.negative) {
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = g.pixels + int64_t(g.rowBytes) * y;
            for (int32_t x = 0; x < w; ++x)
                row[x] = uint8_t(255 - row[x]);
        }
        std::reverse(histogram, histogram + 256);
        BuildGrid(g, grid, 0, measures, WhiteLevelOf(histogram, g));
        flags |= GreyPageInverted;
        pass = MeasureOrientation(g, grid, t, o, alongMeasured, downMeasured, false);
    }
    if (measures && measures->valid) {
        std::memcpy(measures->samples, histogram, sizeof histogram);
        measures->samplesKept = true;
    }
    // The negative test and both orientation measures are one pass now; the steps the progress bar
    // has always shown for them are reported as it ends.
    setProgressPercent(40);
    setProgressPercent(45);
    setProgressPercent(50);
    const LongLines& lines = pass.lines;
    const int64_t vertical = pass.vertical, horizontal = pass.horizontal;
    // The two measures lie within a few percent of each other on a clean page of dense music, and a
    // JPEG's noise tips them either way: where the stave lines clearly run one way they decide; only
    // where they do not do the measures, the page then being turned when its long runs of ink still
    // lie rather along its columns.
    const bool turn = lines.ClearlyDown() ||
                      (!lines.ClearlyAlong() && vertical < horizontal && lines.columns > lines.rows);
    if (!turn)
        return flags;
    if (measures)
        measures->valid = false;
    const int32_t newWidth = (h + 3) / 4 * 4;
    uint8_t* turned = static_cast<uint8_t*>(std::malloc(size_t(newWidth) * size_t(w)));
    if (!turned)
        return 0;
    // The columns added to reach whole words are paper, so that no ink edge appears beside the page.
    std::memset(turned, 255, size_t(newWidth) * size_t(w));
    TurnClockwise(g, turned, newWidth);
    g.width = newWidth;
    g.height = w;
    g.rowBytes = newWidth;
    g.pixelCount = int32_t(int64_t(newWidth) * w);
    g.pixels = turned;
    return flags | GreyPageTurned;
}

int32_t PureWhitePageDarkest(const GreyPageImage& g, const ThresholdCellMeasures* measures)
{
    const int32_t w = g.width, h = g.height;
    int64_t histogram[256];
    // The normalisation's histogram where it was taken of these pixels as they are now.
    if (measures && measures->valid && measures->samplesKept && measures->pixels == g.pixels &&
        measures->width == w && measures->height == h && measures->rowBytes == g.rowBytes)
        std::memcpy(histogram, measures->samples, sizeof histogram);
    else
        SampleHistogram(g, histogram);
    const int64_t white = histogram[255];
    int32_t least = 255;
    for (int32_t v = 254; v >= 0; --v)
        if (histogram[v])
            least = v;
    return double(white) >= 0.8 * double(int64_t(h / 2) * (w / 2)) ? least : -1;
}

namespace {

// The grid BinariseGreyPage thresholds by.
void BinarisingGrid(const GreyPageImage& g, ThresholdGrid& grid, bool renderedPdf, ThresholdCellMeasures* measures,
                    int32_t oneThreshold)
{
    int32_t level = oneThreshold;
    if (level <= 0 && renderedPdf) {
        if (const int32_t least = PureWhitePageDarkest(g, measures); least >= 0)
            level = std::max(128 + least / 2, 192);
    }
    if (level > 0) {
        for (int32_t c = 0; c < grid.columns; ++c)
            for (int32_t r = 0; r < grid.rows; ++r)
                grid.at(c, r) = uint8_t(std::min(level, 255));
    } else {
        BuildThresholdGrid(g, grid, 1, measures);
    }
    setProgressPercent(80);
}

// The page thresholded by the grid into rows rowBytes apart, (width + 7) / 8 bytes of each written.
void Threshold(const GreyPageImage& g, const ThresholdGrid& grid, uint8_t* bits, int64_t rowBytes)
{
    const int32_t w = g.width, h = g.height;
    // Each group of eight pixels takes the threshold of its first: the groups' thresholds spread
    // over their pixels, the row compared with them sixteen pixels at a time, and the sixteen answers
    // gathered into two bytes by the byte mask (lane j's top bit on bit j); without it, each group's
    // eight answers (0 or 1 a byte) are gathered into one byte by a multiplication whose partial
    // products never overlap (byte j of the word lands on bit 56 + j).
    const CellLookup cells(g, grid);
    const int32_t whole = w / 16 * 16;
    std::vector<uint8_t> limits(size_t(whole) + 16);
#if !defined(__SSE2__)
    std::vector<uint8_t> ink(size_t(whole) + 16);
#endif
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = g.pixels + int64_t(g.rowBytes) * y;
        uint8_t* line = bits + rowBytes * y;
        for (int32_t x = 0; x < whole && cells.startsCells(y); x += 8) {
            const uint64_t spread = uint64_t(cells.at(x, y)) * 0x0101010101010101ull;
            std::memcpy(limits.data() + x, &spread, 8);
        }
#if defined(__SSE2__)
        // The limits' address held apart from their vector, which the stores might otherwise be
        // taken to change; the two bytes stored as one (the processor is little-endian).
        const uint8_t* const limit = limits.data();
        for (int32_t x = 0; x < whole; x += 16) {
            const uint16_t mask = uint16_t(_mm_movemask_epi8(__m128i(Bytes16(Load16(row + x) < Load16(limit + x)))));
            std::memcpy(line + x / 8, &mask, 2);
        }
#else
        for (int32_t x = 0; x < whole; x += 16)
            Store16(ink.data() + x, Bytes16(Load16(row + x) < Load16(limits.data() + x)) & 1);
        for (int32_t x = 0; x < whole; x += 8) {
            uint64_t answers;
            std::memcpy(&answers, ink.data() + x, 8);
            line[x / 8] = uint8_t((answers * 0x0102040810204080ull) >> 56);
        }
#endif
        for (int32_t x = whole; x < w; x += 8) {
            const int32_t threshold = cells.at(x, y);
            uint8_t byte = 0;
            const int32_t n = std::min(8, w - x);
            for (int32_t j = 0; j < n; ++j)
                byte = uint8_t(byte | (row[x + j] < threshold) << j);
            line[x / 8] = byte;
        }
    }
}

} // namespace

bool BinariseGreyPage(const GreyPageImage& g, GreyPageImage& out, ThresholdGrid& grid, bool renderedPdf,
                      ThresholdCellMeasures* measures, int32_t oneThreshold)
{
    const int32_t w = g.width, h = g.height;
    BinarisingGrid(g, grid, renderedPdf, measures, oneThreshold);
    const int64_t rowBytes = (int64_t(std::max(w, 1) - 1) / 32) * 4 + 4;
    const int64_t size = rowBytes * h;
    if (size > INT32_MAX)
        return false;
    uint8_t* bits = static_cast<uint8_t*>(std::calloc(size_t(std::max<int64_t>(size, 1)), 1));
    if (!bits)
        return false;
    Threshold(g, grid, bits, rowBytes);
    out = GreyPageImage{w, h, int32_t(rowBytes), 0, bits, int32_t(size)};
    setProgressPercent(90);
    return true;
}

void BinariseGreyPageInto(const GreyPageImage& g, uint8_t* bits, int64_t rowBytes, ThresholdGrid& grid,
                          bool renderedPdf, ThresholdCellMeasures* measures, int32_t oneThreshold)
{
    BinarisingGrid(g, grid, renderedPdf, measures, oneThreshold);
    Threshold(g, grid, bits, rowBytes);
    setProgressPercent(90);
}
