#include "reading/task/PageOrientation.h"

#include "pages/ImageFilePages.h"
#include "pages/PageStore.h"
#include "platform/MemoryBlocks.h"
#include "platform/ShellBridges.h"
#include "Quenz/Stavefind.h"
#include "reading/task/PagePreparation.h"
#include "score/PageData.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VT_WIDE_SKEW_SAMPLES 1
#endif

// A 1-bit page's pixels column by column in blocks of 32 rows, a block every 16 rows: block k's
// word for column x, words[k * blockWords + 4 + x], holds rows 16 k .. 16 k + 31 (row 16 k + n in
// bit n, rows past the page blank). Any 14 rows from a row of the page lie in one word of the
// block at that row, and four words of neighbouring columns lie side by side; four columns either
// side of the page are padding.
struct PageColumns
{
    std::unique_ptr<uint32_t[]> words;
    int64_t blockWords = 0;
};

namespace {

constexpr double kPi = 3.14159265358979323846;

int32_t ResolutionOrDefault()
{
    return OutputPageData.resolution > 0 ? OutputPageData.resolution : 300;
}

// The share in whole percent of rows 1 .. height - 3 whose byte column holds ink.
int32_t ColumnInkShare(const PagePixels& p, int32_t byteColumn, int32_t threshold)
{
    const int32_t rows = p.height - 3;
    if (rows <= 0)
        return 0;
    int64_t count = 0;
    if (p.bits == 1) {   // the byte's pixels on the page at once
        const int32_t pixels = std::min(p.width - byteColumn * 8, 8);
        if (byteColumn < 0 || pixels <= 0)
            return 0;
        const uint8_t mask = uint8_t((1u << pixels) - 1);
        for (int32_t y = 1; y <= rows; ++y)
            count += (p.row(y)[byteColumn] & mask) != 0;
        return int32_t(count * 100 / rows);
    }
    for (int32_t y = 1; y <= rows; ++y)
        for (int32_t x = byteColumn * 8; x < byteColumn * 8 + 8 && x < p.width; ++x)
            if (p.ink(x, y, threshold)) {
                ++count;
                break;
            }
    return int32_t(count * 100 / rows);
}

// 8 times the ink-holding bytes among bytes 0 .. (width - 3) / 8 of the row, in percent of width - 3.
int32_t RowInkShare(const PagePixels& p, int32_t y, int32_t threshold)
{
    if (p.width <= 3)
        return 0;
    int64_t count = 0;
    if (p.bits == 1) {   // a byte's pixels on the page at once
        const uint8_t* row = p.row(y);
        for (int32_t b = 0; b <= (p.width - 3) / 8; ++b)
            count += (row[b] & uint8_t((1u << std::min(p.width - b * 8, 8)) - 1)) != 0;
        return int32_t(8 * count * 100 / (p.width - 3));
    }
    for (int32_t b = 0; b <= (p.width - 3) / 8; ++b)
        for (int32_t x = b * 8; x < b * 8 + 8 && x < p.width; ++x)
            if (p.ink(x, y, threshold)) {
                ++count;
                break;
            }
    return int32_t(8 * count * 100 / (p.width - 3));
}

struct Margins {
    int32_t left, right, top, bottom;
};

Margins FindMargins(const PagePixels& p, int32_t threshold)
{
    const int32_t w = p.width, h = p.height;
    Margins m{8, w - 8, 8, h - 8};
    if (w >= 36 && h < 4)
        m.left = 16;
    else if (w >= 36)
        for (int32_t column = 1;; ++column) {
            const int32_t share = ColumnInkShare(p, column, threshold);
            m.left += 8;
            if (share < 30 || m.left >= w / 4)
                break;
        }
    if (m.right > w * 3 / 4) {
        if (h < 4)
            m.right = w - 16;
        else
            for (;;) {
                const int32_t share = ColumnInkShare(p, m.right / 8, threshold);
                m.right -= 8;
                if (share < 30 || m.right <= w * 3 / 4)
                    break;
            }
    }
    if (h >= 36) {
        m.top = h / 4;
        for (int32_t y = 8; y < h / 4; ++y)
            if (RowInkShare(p, y, threshold) < 30) {
                m.top = y + 8;
                break;
            }
    }
    if (m.bottom > h * 3 / 4) {
        const int32_t start = m.bottom;
        m.bottom = h * 3 / 4;
        for (int32_t y = start; y > h * 3 / 4; --y)
            if (RowInkShare(p, y, threshold) < 30) {
                m.bottom = y - 8;
                break;
            }
    }
    return m;
}

// The 64 pixels of a 1-bit row from pixel 64 k on, the leftmost in bit 0, all on the row.
inline uint64_t WholeRowWord(const uint8_t* row, int64_t k)
{
    uint64_t w;
    std::memcpy(&w, row + 8 * k, 8);
    if constexpr (std::endian::native == std::endian::big)
        w = __builtin_bswap64(w);
    return w;
}

// The 64 pixels of a 1-bit row from pixel 64 k on, the leftmost in bit 0, those at width or beyond
// paper.
inline uint64_t RowWord(const uint8_t* row, int64_t k, int32_t width)
{
    const uint8_t* b = row + 8 * k;
    const int64_t left = int64_t(width) - 64 * k;   // pixels of the row in this word
    if (left >= 64)
        return WholeRowWord(row, k);
    uint64_t w = 0;
    for (int64_t i = (left + 7) / 8 - 1; i >= 0; --i)
        w = w << 8 | b[i];
    return w & ((uint64_t(1) << left) - 1);
}

// The summed lengths of the runs of set bits at least minRun long among bits from .. to - 1 (bit x
// in bit x % 64 of word x / 64), runs cut at both ends.
int64_t RunsOfBits(const uint64_t* words, int32_t from, int32_t to, int32_t minRun)
{
    int64_t score = 0, run = 0;
    for (int32_t x = from; x < to;) {
        const int32_t n = std::min(64 - (x & 63), to - x);
        uint64_t w = words[x >> 6] >> (x & 63);
        if (n < 64)
            w &= (uint64_t(1) << n) - 1;
        for (int32_t pos = 0; pos < n;) {
            int32_t k;
            if (w & 1) {
                k = std::min(n - pos, ~w ? std::countr_zero(~w) : 64);
                run += k;
            } else {
                k = std::min(n - pos, w ? std::countr_zero(w) : 64);
                if (run >= minRun)
                    score += run;
                run = 0;
            }
            pos += k;
            w = k >= 64 ? 0 : w >> k;
        }
        x += n;
    }
    if (run >= minRun)
        score += run;
    return score;
}

// The running AND (or OR) of the words within each block of size words from the first: forward[i]
// that of the block's words up to i, backward[i] that of its words from i on.
void RunningWithinBlocks(const uint64_t* words, int64_t n, int64_t size, uint64_t* forward, uint64_t* backward,
                         bool all)
{
    for (int64_t start = 0; start < n; start += size) {
        const int64_t stop = std::min(n, start + size);
        uint64_t f = words[start], b = words[stop - 1];
        forward[start] = f;
        backward[stop - 1] = b;
        for (int64_t i = start + 1, r = stop - 2; i < stop; ++i, --r) {
            f = all ? f & words[i] : f | words[i];
            b = all ? b & words[r] : b | words[r];
            forward[i] = f;
            backward[r] = b;
        }
    }
}

// RunScore on a 1-bit page, a word of pixels at a time: along rows each line's pixels joined with
// those of the rows above and below, along columns each row's with its left and right neighbours,
// 64 sampled columns at a time down the rows.
int64_t OneBitRunScore(const PagePixels& p, const Margins& m, bool alongRows, int32_t minRun)
{
    const int64_t words = (int64_t(p.width) + 63) / 64;
    std::vector<uint64_t> line(size_t(words) + 1);
    auto rowWords = [&](int32_t y, std::vector<uint64_t>& out, bool add) {
        for (int64_t k = 0; k < words; ++k)
            out[size_t(k)] = (add ? out[size_t(k)] : 0) | RowWord(p.row(y), k, p.width);
    };
    int64_t score = 0;
    if (alongRows) {
        const int32_t from = std::max(m.left, 0), to = std::min(m.right, p.width);
        for (int32_t y = std::max(m.top, 0); y < std::min(m.bottom, p.height); y += 4) {
            rowWords(y, line, false);
            if (y > 0)
                rowWords(y - 1, line, true);
            if (y + 1 < p.height)
                rowWords(y + 1, line, true);
            score += RunsOfBits(line.data(), from, to, minRun);
            if (y % 64 == 0)
                setProgressPercent(int32_t(int64_t(y) * 50 / p.height));
        }
        return score;
    }
    const int32_t first = std::max(m.left, 0), end = std::min(m.right, p.width);
    const int32_t from = std::max(m.top, 0), to = std::min(m.bottom, p.height);
    if (first >= end || from >= to) {
        for (int32_t x = first; x < end; x += 4)
            if (x % 64 == 0)
                setProgressPercent(int32_t(int64_t(x) * 50 / p.width + 50));
        return 0;
    }
    const int32_t columns = (end - first + 3) / 4;
    // The sampled columns x = first + 4c of each row, 64 to a word: column 64 j + 16 q + i in bit
    // 4 i + q of word j, the four pixel words' sampled bits (every fourth from the first)
    // interleaved. The order of the columns in a word does not matter below, where all 64 are
    // taken alike.
    const int64_t sampledWords = (columns + 63) / 64;
    const int32_t rows = to - from;
    std::vector<uint64_t> sampled(size_t(sampledWords) * size_t(rows));
    // The row's pixels from word 1 on (pixel x at bit x + 64), paper before and after them.
    std::vector<uint64_t> padded(size_t(words) + 4 * size_t(sampledWords) + 2);
    const int64_t whole = p.width / 64;
    std::vector<uint64_t> columnMask(static_cast<size_t>(sampledWords));
    for (int32_t c = 0; c < columns; ++c)
        columnMask[size_t(c / 64)] |= uint64_t(1) << (4 * (c % 16) + (c % 64) / 16);
    // The 64 pixels from first - 1 + 64 k on start at bit start + 64 k of the padded row.
    const int32_t start = first + 63;
    const int32_t shift = start & 63;
    const uint64_t* const window = padded.data() + (start >> 6);
    for (int32_t y = from; y < to; ++y) {
        const uint8_t* const row = p.row(y);
        for (int64_t k = 0; k < whole; ++k)
            padded[size_t(k) + 1] = WholeRowWord(row, k);
        if (whole < words)
            padded[size_t(whole) + 1] = RowWord(row, whole, p.width);
        // Each sampled pixel joined with its left and right neighbours (none beyond the row's
        // ends): bit 4 i of the pixels from first - 1 + 64 k on, joined with the two after it.
        uint64_t* const out = sampled.data() + size_t(y - from) * size_t(sampledWords);
        for (int64_t j = 0; j < sampledWords; ++j) {
            uint64_t word = 0;
            for (int q = 0; q < 4; ++q) {
                const int64_t k = 4 * j + q;
                const uint64_t w = shift ? window[k] >> shift | window[k + 1] << (64 - shift) : window[k];
                word |= ((w | w >> 1 | w >> 2) & 0x1111111111111111ull) << q;
            }
            out[j] = word & columnMask[size_t(j)];
        }
    }
    // A pixel lies in a run at least minRun long exactly when some minRun rows in a row that hold it
    // are all ink, so the score is the count of such pixels: for each 64 columns at once, the rows
    // k whose minRun rows from k on are all ink (each the AND of those rows), then the rows whose
    // minRun rows up to them hold such a k (each the OR of those). Both windows are made from
    // running ANDs (ORs) within blocks of minRun rows, forwards and backwards, a window being the
    // backward run from its first row joined with the forward run to its last.
    if (rows >= minRun) {
        const int64_t n = rows, starts = n - minRun + 1, spread = n + minRun - 1;
        std::vector<uint64_t> forward(static_cast<size_t>(spread)), backward(forward), ends(forward), column(forward);
        for (int64_t j = 0; j < sampledWords; ++j) {
            for (int64_t y = 0; y < n; ++y)
                column[size_t(y)] = sampled[size_t(y) * size_t(sampledWords) + size_t(j)];
            RunningWithinBlocks(column.data(), n, minRun, forward.data(), backward.data(), true);
            // ends[e]: the rows k = e - (minRun - 1) that start an all-ink window (none outside 0 ..
            // starts - 1), so that the window of minRun ends from e on covers row e.
            std::fill_n(ends.begin(), minRun - 1, 0);
            for (int64_t k = 0; k < starts; ++k)
                ends[size_t(k + minRun - 1)] = backward[size_t(k)] & forward[size_t(k + minRun - 1)];
            RunningWithinBlocks(ends.data(), spread, minRun, forward.data(), backward.data(), false);
            for (int64_t y = 0; y < n; ++y)
                score += quenz::CountBits(backward[size_t(y)] | forward[size_t(y + minRun - 1)]);
        }
    }
    for (int32_t x = first; x < end; x += 4)
        if (x % 64 == 0)
            setProgressPercent(int32_t(int64_t(x) * 50 / p.width + 50));
    return score;
}

// The summed lengths of the runs of ink at least minRun long along rows (or columns).
int64_t RunScore(const PagePixels& p, const Margins& m, bool alongRows, int32_t minRun, int32_t threshold)
{
    if (p.bits == 1)
        return OneBitRunScore(p, m, alongRows, minRun);
    auto inkAt = [&](int32_t x, int32_t y) {
        if (p.ink(x, y, threshold))
            return true;
        if (alongRows)
            return (y > 0 && p.ink(x, y - 1, threshold)) || (y + 1 < p.height && p.ink(x, y + 1, threshold));
        return (x > 0 && p.ink(x - 1, y, threshold)) || (x + 1 < p.width && p.ink(x + 1, y, threshold));
    };
    int64_t score = 0;
    const int32_t lineEnd = alongRows ? std::min(m.bottom, p.height) : std::min(m.right, p.width);
    const int32_t from = alongRows ? std::max(m.left, 0) : std::max(m.top, 0);
    const int32_t to = alongRows ? std::min(m.right, p.width) : std::min(m.bottom, p.height);
    for (int32_t line = alongRows ? std::max(m.top, 0) : std::max(m.left, 0); line < lineEnd; line += 4) {
        int64_t run = 0;
        for (int32_t i = from; i < to; ++i) {
            if (alongRows ? inkAt(i, line) : inkAt(line, i)) {
                ++run;
                continue;
            }
            if (run >= minRun)
                score += run;
            run = 0;
        }
        if (run >= minRun)
            score += run;
        const int32_t size = alongRows ? p.height : p.width;
        if (line % 64 == 0 && size > 0)
            setProgressPercent(int32_t(int64_t(line) * 50 / size + (alongRows ? 0 : 50)));
    }
    return score;
}

#if defined(VT_WIDE_SKEW_SAMPLES)
bool ProcessorGathers()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// The ink of four samples of two lines a and b (a in the low four lanes, b in the high), their
// products' sums t and u, read of those lanes set in live (all eight when null).
__attribute__((target("avx2"), always_inline)) inline __m256i
GatheredInk(const int* words, __m256i stride, __m256d u, __m256d t, __m256d rowA, __m256d rowB,
            __m256d columnA, __m256d columnB, const __m256i* live)
{
    const __m256i rows = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm256_cvttpd_epi32(_mm256_add_pd(u, rowA))),
                                                 _mm256_cvttpd_epi32(_mm256_add_pd(u, rowB)), 1);
    const __m256i columns =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm256_cvttpd_epi32(_mm256_sub_pd(t, columnA))),
                                _mm256_cvttpd_epi32(_mm256_sub_pd(t, columnB)), 1);
    const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(rows, stride), _mm256_srli_epi32(columns, 5));
    const __m256i word = live ? _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), words, at, *live, 4)
                              : _mm256_i32gather_epi32(words, at, 4);
    return _mm256_and_si256(_mm256_srlv_epi32(word, _mm256_and_si256(columns, _mm256_set1_epi32(31))),
                            _mm256_set1_epi32(1));
}

// One way of two lines a and b of a 1-bit page, samples from .. both - 1 of each, read eight at a
// time, four of each line, through a gather of the 32-bit words that hold them: the rows and columns
// are the same sums of the products and the lines' offsets truncated alike (each sample lies on the
// page), and with rows of whole words pixel x of a row lies in its word x / 32 at bit x % 32. The
// last one to three samples take the lanes they fill, the others reading nothing. Their ink is added
// to counts, a's in the low four lanes.
__attribute__((target("avx2"), always_inline)) inline void
GatherWayOfPair(const int* words, __m256i stride, const double* tc, const double* ts, int64_t from,
                int64_t both, __m256d rowA, __m256d rowB, __m256d columnA, __m256d columnB, __m256i& counts)
{
    int64_t i = from;
    for (; i + 4 <= both; i += 4)
        counts = _mm256_add_epi32(counts, GatheredInk(words, stride, _mm256_loadu_pd(ts + i), _mm256_loadu_pd(tc + i),
                                                      rowA, rowB, columnA, columnB, nullptr));
    if (i < both)
    {
        const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(int32_t(both - i)),
                                                _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3));
        const __m256i wide = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(live));
        counts = _mm256_add_epi32(counts, GatheredInk(words, stride, _mm256_maskload_pd(ts + i, wide),
                                                      _mm256_maskload_pd(tc + i, wide), rowA, rowB, columnA,
                                                      columnB, &live));
    }
}

// The ink of samples from .. to - 1 of one line of a 1-bit page of whole-word rows, one at a time:
// the few a line has past the end of the line beside it.
inline int64_t BitsOfSamples(const int* words, int32_t wordsPerRow, const double* tc, const double* ts,
                             int64_t from, int64_t to, double lSin, double lCos)
{
    int64_t total = 0;
    for (int64_t k = from; k < to; ++k)
    {
        const int32_t x = int32_t(tc[k] - lSin), y = int32_t(ts[k] + lCos);
        total += (uint32_t(words[int64_t(y) * wordsPerRow + (x >> 5)]) >> (x & 31)) & 1;
    }
    return total;
}

// The lanes' counts of a line pair added up, a's and b's.
__attribute__((target("avx2"), always_inline)) inline void AddLanes(__m256i counts, int64_t& a, int64_t& b)
{
    alignas(32) int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), counts);
    a += int64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
    b += int64_t(lanes[4]) + lanes[5] + lanes[6] + lanes[7];
}

// The ends and offsets of a line pair a, b whose samples are gathered: way w of a ends at sample
// endA[w] and of b at endB[w]; a's sample i lies at column tc[i] - sinA, row ts[i] + cosA.
struct GatheredPair
{
    int64_t endA[2], endB[2];
    double sinA, cosA, sinB, cosB;
};

// Both ways of a line pair in one call: the lanes' counts are added up once for the pair rather
// than once a way. Their ink is added to a and b.
__attribute__((target("avx2"))) void GatherBitPairs(const uint8_t* data, int32_t wordsPerRow,
                                                    const std::vector<double> (&tc)[2],
                                                    const std::vector<double> (&ts)[2], const GatheredPair& p,
                                                    int64_t& a, int64_t& b)
{
    const __m256d rowA = _mm256_set1_pd(p.cosA), rowB = _mm256_set1_pd(p.cosB);
    const __m256d columnA = _mm256_set1_pd(p.sinA), columnB = _mm256_set1_pd(p.sinB);
    const __m256i stride = _mm256_set1_epi32(wordsPerRow);
    const int* const words = reinterpret_cast<const int*>(data);
    __m256i counts = _mm256_setzero_si256();
    for (int way = 0; way < 2; ++way)
        GatherWayOfPair(words, stride, tc[way].data(), ts[way].data(), 0, std::min(p.endA[way], p.endB[way]),
                        rowA, rowB, columnA, columnB, counts);
    AddLanes(counts, a, b);
    for (int way = 0; way < 2; ++way)
    {
        const int64_t both = std::min(p.endA[way], p.endB[way]);
        a += BitsOfSamples(words, wordsPerRow, tc[way].data(), ts[way].data(), both, p.endA[way], p.sinA,
                           p.cosA);
        b += BitsOfSamples(words, wordsPerRow, tc[way].data(), ts[way].data(), both, p.endB[way], p.sinB,
                           p.cosB);
    }
}

// Two line pairs p and q of one angle in one call, their gathers side by side while both last: twice
// the independent work a step, and half the calls. Their ink is added to sums (p's a and b, q's a
// and b).
__attribute__((target("avx2"))) void GatherTwoBitPairs(const uint8_t* data, int32_t wordsPerRow,
                                                       const std::vector<double> (&tc)[2],
                                                       const std::vector<double> (&ts)[2],
                                                       const GatheredPair& p, const GatheredPair& q,
                                                       int64_t (&sums)[4])
{
    const __m256d rowPA = _mm256_set1_pd(p.cosA), rowPB = _mm256_set1_pd(p.cosB);
    const __m256d columnPA = _mm256_set1_pd(p.sinA), columnPB = _mm256_set1_pd(p.sinB);
    const __m256d rowQA = _mm256_set1_pd(q.cosA), rowQB = _mm256_set1_pd(q.cosB);
    const __m256d columnQA = _mm256_set1_pd(q.sinA), columnQB = _mm256_set1_pd(q.sinB);
    const __m256i stride = _mm256_set1_epi32(wordsPerRow);
    const int* const words = reinterpret_cast<const int*>(data);
    __m256i countsP = _mm256_setzero_si256(), countsQ = _mm256_setzero_si256();
    for (int way = 0; way < 2; ++way)
    {
        const double *t = tc[way].data(), *u = ts[way].data();
        const int64_t bothP = std::min(p.endA[way], p.endB[way]), bothQ = std::min(q.endA[way], q.endB[way]);
        const int64_t common = std::min(bothP, bothQ);
        int64_t i = 0;
        for (; i + 4 <= common; i += 4)
        {
            const __m256d tt = _mm256_loadu_pd(t + i), uu = _mm256_loadu_pd(u + i);
            countsP = _mm256_add_epi32(
                countsP, GatheredInk(words, stride, uu, tt, rowPA, rowPB, columnPA, columnPB, nullptr));
            countsQ = _mm256_add_epi32(
                countsQ, GatheredInk(words, stride, uu, tt, rowQA, rowQB, columnQA, columnQB, nullptr));
        }
        GatherWayOfPair(words, stride, t, u, i, bothP, rowPA, rowPB, columnPA, columnPB, countsP);
        GatherWayOfPair(words, stride, t, u, i, bothQ, rowQA, rowQB, columnQA, columnQB, countsQ);
        sums[0] += BitsOfSamples(words, wordsPerRow, t, u, bothP, p.endA[way], p.sinA, p.cosA);
        sums[1] += BitsOfSamples(words, wordsPerRow, t, u, bothP, p.endB[way], p.sinB, p.cosB);
        sums[2] += BitsOfSamples(words, wordsPerRow, t, u, bothQ, q.endA[way], q.sinA, q.cosA);
        sums[3] += BitsOfSamples(words, wordsPerRow, t, u, bothQ, q.endB[way], q.sinB, q.cosB);
    }
    AddLanes(countsP, sums[0], sums[1]);
    AddLanes(countsQ, sums[2], sums[3]);
}

// The ink of eight lines at once, four line pairs of one angle in the order of their rows (lane 0
// the lowest line), over the samples 0 .. common[w] - 1 of each way w, read from the page's columns:
// for one sample distance the eight lines cross the page within 14 rows and three columns of each
// other, so that one word of the block at the lowest line's row holds each line's sample, and the
// four words of neighbouring columns read at once hold all eight. The rows and columns are the
// lines' own sums truncated, as a line's walk takes them; the lines' offsets are sinL and cosL.
// Lane k's ink is added to counts[k]. The angle must lie within (-90, 90) degrees with its lines
// spread over at most two columns' difference (see SkewLine's columns): every lane's column is
// then the lowest line's or one or two columns the way the lines move, and its row 0 to 13 rows
// below. scratch holds three times common[w] rounded up to four values; the products tc and ts
// reach that far.
__attribute__((target("avx2"))) void CountLinesByColumns(const PageColumns& columns, const std::vector<double> (&tc)[2],
                                                         const std::vector<double> (&ts)[2], const double (&sinL)[8],
                                                         const double (&cosL)[8], const int64_t (&common)[2],
                                                         bool sinePositive, int32_t* scratch, int64_t (&counts)[8])
{
    const __m256d sinLow = _mm256_loadu_pd(sinL), sinHigh = _mm256_loadu_pd(sinL + 4);
    const __m256d cosLow = _mm256_loadu_pd(cosL), cosHigh = _mm256_loadu_pd(cosL + 4);
    const __m256d sinRef = _mm256_set1_pd(sinL[0]), cosRef = _mm256_set1_pd(cosL[0]);
    const __m256i one = _mm256_set1_epi32(1);
    // The four words read start three columns left of the lowest line's where the lines move left
    // as they go down the page, else at its column.
    const __m128i first = _mm_set1_epi32(sinePositive ? 3 : 0), blockRows = _mm_set1_epi32(~15);
    const __m128i blockWords = _mm_set1_epi32(int32_t(columns.blockWords));
    const uint32_t* const page = columns.words.get() + 4;
    __m256i ink = _mm256_setzero_si256();
    for (int way = 0; way < 2; ++way)
    {
        const int64_t n = common[way];
        if (n <= 0)
            continue;
        const double *t = tc[way].data(), *u = ts[way].data();
        const int64_t room = (n + 3) & ~int64_t(3);
        int32_t *at = scratch, *top = scratch + room, *left = scratch + 2 * room;
        // First the lowest line's samples, four at a time: where its four words lie, its block's
        // first row and the column of the first word.
        for (int64_t i = 0; i < n; i += 4)
        {
            const __m128i r = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_loadu_pd(u + i), cosRef));
            const __m128i c = _mm_sub_epi32(_mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_loadu_pd(t + i), sinRef)), first);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(top + i), _mm_and_si128(r, blockRows));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(left + i), c);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + i),
                             _mm_add_epi32(_mm_mullo_epi32(_mm_srli_epi32(r, 4), blockWords), c));
        }
        // The words are asked for some samples ahead, the next samples' words lying a cache line
        // apart each.
        const int64_t last = n - 1;
        for (int64_t i = 0; i < n; ++i)
        {
            _mm_prefetch(reinterpret_cast<const char*>(page + at[std::min(i + 8, last)]), _MM_HINT_T0);
            const __m256d ti = _mm256_broadcast_sd(t + i), ui = _mm256_broadcast_sd(u + i);
            const __m256i rows = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm256_cvttpd_epi32(_mm256_add_pd(ui, cosLow))),
                _mm256_cvttpd_epi32(_mm256_add_pd(ui, cosHigh)), 1);
            const __m256i cols = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm256_cvttpd_epi32(_mm256_sub_pd(ti, sinLow))),
                _mm256_cvttpd_epi32(_mm256_sub_pd(ti, sinHigh)), 1);
            const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(page + at[i]));
            const __m256i lane = _mm256_sub_epi32(cols, _mm256_set1_epi32(left[i]));
            const __m256i down = _mm256_sub_epi32(rows, _mm256_set1_epi32(top[i]));
            const __m256i word = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(words), lane);
            ink = _mm256_add_epi32(ink, _mm256_and_si256(_mm256_srlv_epi32(word, down), one));
        }
    }
    alignas(32) int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), ink);
    for (int k = 0; k < 8; ++k)
        counts[k] += lanes[k];
}
#endif

// Whether a 1-bit page's samples can be read a gather at a time: the processor gathers, the rows
// are whole 32-bit words (so that no word read runs past the page) and every word's index fits in
// 32 bits.
bool GathersBitSamples(const PagePixels& p)
{
#if defined(VT_WIDE_SKEW_SAMPLES)
    static const bool gathers = ProcessorGathers();
    return gathers && p.bits == 1 && p.data && p.rowBytes > 0 && p.rowBytes % 4 == 0 &&
           p.rowBytes / 4 * int64_t(p.height) <= INT32_MAX;
#else
    (void)p;
    return false;
#endif
}

// Whether a 1-bit page's skew samples can be read by columns, eight lines at once: the processor
// has AVX2, whose lanes pick each line's word among those read.
bool ReadsByColumns(const PagePixels& p)
{
#if defined(VT_WIDE_SKEW_SAMPLES)
    static const bool wide = ProcessorGathers();
    return wide && p.bits == 1 && p.data && p.width > 0 && p.height > 0 && p.rowBytes * 8 >= p.width;
#else
    (void)p;
    return false;
#endif
}

#if defined(VT_WIDE_SKEW_SAMPLES)
// The page's columns built sixteen bytes of 32 rows at a time: rows 16 k .. 16 k + 15 in the low
// lanes and the next 16 rows in the high ones, the bytes turned sixteen by sixteen within each
// lane (four rounds of interleaving rows i and i + 8 swap a byte's row and column), then each byte
// column's top bits taken 32 rows at once, one pixel column after the other.
__attribute__((target("avx2"))) void BuildColumns(const PagePixels& p, PageColumns& c, int64_t blocks,
                                                  int64_t groups)
{
    alignas(16) uint8_t edge[16];
    auto bytesAt = [&](int64_t y, int64_t b) {
        if (y >= p.height)
            return _mm_setzero_si128();
        const uint8_t* row = p.data + y * p.rowBytes;
        if (b + 16 <= p.rowBytes)
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + b));
        std::memset(edge, 0, sizeof edge);
        std::memcpy(edge, row + b, size_t(std::max<int64_t>(p.rowBytes - b, 0)));
        return _mm_load_si128(reinterpret_cast<const __m128i*>(edge));
    };
    for (int64_t k = 0; k < blocks; ++k)
    {
        uint32_t* const block = c.words.get() + k * c.blockWords + 4;
        std::fill_n(block - 4, 4, 0u);
        std::fill_n(block + 128 * groups, 4, 0u);
        for (int64_t g = 0; g < groups; ++g)
        {
            __m256i r[16], n[16];
            for (int i = 0; i < 16; ++i)
                r[i] = _mm256_inserti128_si256(_mm256_castsi128_si256(bytesAt(16 * k + i, 16 * g)),
                                               bytesAt(16 * k + 16 + i, 16 * g), 1);
            for (int round = 0; round < 4; ++round)
            {
                for (int i = 0; i < 8; ++i)
                {
                    n[2 * i] = _mm256_unpacklo_epi8(r[i], r[i + 8]);
                    n[2 * i + 1] = _mm256_unpackhi_epi8(r[i], r[i + 8]);
                }
                std::memcpy(r, n, sizeof r);
            }
            for (int b = 0; b < 16; ++b)
            {
                uint32_t* const out = block + 8 * (16 * g + b);
                __m256i v = r[b];
                for (int j = 7; j >= 0; --j)
                {
                    out[j] = uint32_t(_mm256_movemask_epi8(v));
                    v = _mm256_add_epi8(v, v);
                }
            }
        }
    }
}
#endif

// The page's columns; null when it is not read so or the memory is short.
std::unique_ptr<PageColumns> ColumnsOf(const PagePixels& p)
{
#if defined(VT_WIDE_SKEW_SAMPLES)
    if (!ReadsByColumns(p))
        return nullptr;
    auto c = std::make_unique<PageColumns>();
    const int64_t blocks = (int64_t(p.height) + 15) / 16, groups = (int64_t(p.width) + 127) / 128;
    c->blockWords = 128 * groups + 8;
    if (blocks * c->blockWords > INT32_MAX)   // a word's place is kept in 32 bits
        return nullptr;
    // Every word is written, the padding blank.
    c->words.reset(new (std::nothrow) uint32_t[size_t(blocks * c->blockWords)]);
    if (!c->words)
        return nullptr;
    BuildColumns(p, *c, blocks, groups);
    return c;
#else
    (void)p;
    return nullptr;
#endif
}

// The sample points of one angle's lines. Every line takes its samples at the same distances t along
// it (t = x0 + 16 i forward, x0 - 16 - 16 i backward), so the products of t with the angle's cosine
// and sine are made once per angle. A line's sample columns and rows each move one way only as i
// grows (rounding and truncation keep the order), so the samples on the page are those before the
// first one off it, which a halving search finds without testing every sample.
struct SkewLine {
    const PagePixels& page;
    int32_t levels;
    double cosA, sinA;
    int32_t x0;
    bool steep;
    // For each way, t cos a and t sin a of samples 0 .. reach; sample reach lies off the page
    // whatever the line.
    int64_t reach;
    std::vector<double> tCos[2], tSin[2];

    // A 1-bit page whose samples are gathered.
    bool gathered;
    // The page's columns, from which four line pairs s rows apart are read at once (null when the
    // angle's lines are too steep or spread over too many columns for it).
    const PageColumns* columns;
    std::vector<int32_t> scratch;   // the column road's

    SkewLine(const PagePixels& p, int32_t lv, double c, double s, int32_t x, bool st, const PageColumns* cs,
             int32_t lineStep)
        : page(p), levels(lv), cosA(c), sinA(s), x0(x), steep(st),
          reach(int64_t(std::hypot(double(p.width), double(p.height)) / 16) + 4),
          gathered(lv == 2 && GathersBitSamples(p)),
          columns(lv == 2 && cs && !st && c > 0 && double(3 * lineStep + 1) * std::abs(s) <= 1.9 ? cs : nullptr)
    {
        // Three products past sample reach, read (and not used) by the column road's four at a time.
        if (columns)
            scratch.resize(3 * (size_t(reach) + 4));
        const int64_t products = columns ? reach + 4 : reach + 1;
        for (int way = 0; way < 2; ++way) {
            tCos[way].resize(size_t(products));
            tSin[way].resize(size_t(products));
            for (int64_t i = 0; i < products; ++i) {
                const double t = way == 0 ? double(x0) + 16.0 * double(i) : double(x0 - 16) - 16.0 * double(i);
                tCos[way][size_t(i)] = t * cosA;
                tSin[way][size_t(i)] = t * sinA;
            }
        }
    }

    int64_t pixel(int32_t x, int32_t y) const
    {
        return levels == 2 ? int64_t(page.bit(x, y)) : int64_t(page.row(y)[x]);
    }

    // Which of sample i's column (bit 0) and row (bit 1) lie off the page on one way of a line.
    int sampleOff(int way, int64_t i, double lSin, double lCos) const
    {
        const double x = tCos[way][size_t(i)] - lSin, y = tSin[way][size_t(i)] + lCos;
        return int(!(x > -1 && x < double(page.width))) | int(!(y > -1 && y < double(page.height))) << 1;
    }

    // Where one way (0 forward, 1 backward) of a line leaves the page: its first sample off it (0
    // when the first one is), or -1 when the products do not reach across (sample reach still on
    // it); off then tells which of that sample's column (bit 0) and row (bit 1) lie off the page.
    // The samples on the page are a prefix of the line's, so the end is the only change from on to
    // off: it is sought from the hint, where the line before ended (lines a row apart end at about
    // the same sample), widening the step until it is passed, then halving. The sums are compared
    // unrounded: a sum truncates into 0 .. n - 1 exactly when it lies above -1 and below n.
    int64_t lineEnd(int way, double lSin, double lCos, int64_t hint, int& off) const
    {
        auto offAt = [&](int64_t i) { return sampleOff(way, i, lSin, lCos); };
        off = offAt(0);
        if (off)
            return 0;
        int64_t lo, hi;   // lo on the page, hi off it
        const int64_t from = std::clamp<int64_t>(hint, 1, reach);
        off = offAt(from);
        if (off) {
            if (!offAt(from - 1))
                return from;
            hi = from - 1;   // not 0, which is on the page
            for (int64_t step = 1;; step *= 2) {
                lo = std::max<int64_t>(hi - step, 0);
                if (lo == 0 || !offAt(lo))
                    break;
                hi = lo;
            }
        } else {
            lo = from;
            for (int64_t step = 1;; step *= 2) {
                hi = std::min(lo + step, reach);
                if (offAt(hi))
                    break;
                if (hi == reach)   // cannot happen: the line would be longer than the page's diagonal
                    return -1;
                lo = hi;
            }
        }
        while (hi - lo > 1) {
            const int64_t mid = lo + (hi - lo) / 2;
            (offAt(mid) ? hi : lo) = mid;
        }
        off = offAt(hi);
        return hi;
    }

    // Raises stop when the way's end lies off the page across the lines.
    void checkEnd(int way, int64_t end, double lSin, double lCos, bool& stop) const
    {
        const int64_t xe = int64_t(tCos[way][size_t(end)] - lSin), ye = int64_t(tSin[way][size_t(end)] + lCos);
        const bool xOut = xe < 0 || xe >= page.width, yOut = ye < 0 || ye >= page.height;
        if ((!steep && yOut) || (steep && xOut))
            stop = true;
    }

    // The pixels of samples from .. to - 1 of one way along a line.
    int64_t walk(int way, int64_t from, int64_t to, double lSin, double lCos) const
    {
        const double *tc = tCos[way].data(), *ts = tSin[way].data();
        int64_t total = 0;
        if (levels == 2)
            for (int64_t i = from; i < to; ++i) {
                const int64_t x = int64_t(tc[i] - lSin);
                total += (page.data[page.rowBytes * int64_t(ts[i] + lCos) + (x >> 3)] >> (x & 7)) & 1;
            }
        else
            for (int64_t i = from; i < to; ++i)
                total += page.data[page.rowBytes * int64_t(ts[i] + lCos) + int64_t(tc[i] - lSin)];
        return total;
    }

    // The pixels of one way along two lines at once, a and b, which share the samples' products:
    // each line's samples up to its own end.
    void walkPair(int way, int64_t endA, int64_t endB, double sinA_, double cosA_, double sinB, double cosB,
                  int64_t& totalA, int64_t& totalB) const
    {
        const double *tc = tCos[way].data(), *ts = tSin[way].data();
        const int64_t both = std::min(endA, endB);
        int64_t a = 0, b = 0;
        if (levels == 2) {
            const uint8_t* data = page.data;
            const int64_t rowBytes = page.rowBytes;
            for (int64_t i = 0; i < both; ++i)
            {
                const double t = tc[i], u = ts[i];
                const int64_t xa = int64_t(t - sinA_), xb = int64_t(t - sinB);
                a += (data[rowBytes * int64_t(u + cosA_) + (xa >> 3)] >> (xa & 7)) & 1;
                b += (data[rowBytes * int64_t(u + cosB) + (xb >> 3)] >> (xb & 7)) & 1;
            }
        } else {
            int64_t i = 0;
#if defined(__SSE2__)
            // Two samples of both lines at a time: the same sums of the products and the lines'
            // offsets, truncated alike (the samples lie on the page, so each row and column fits in
            // 32 bits), and each sample's place, row times rowBytes plus column, made of 16-bit
            // products where the page is narrower and shorter than 32768 (its bytes then fewer than
            // 2^31).
            if (page.rowBytes < 32768 && page.height < 32768) {
                const uint8_t* data = page.data;
                const __m128d offsetRowA = _mm_set1_pd(cosA_), offsetRowB = _mm_set1_pd(cosB);
                const __m128d offsetColumnA = _mm_set1_pd(sinA_), offsetColumnB = _mm_set1_pd(sinB);
                const __m128i rowBytes = _mm_set1_epi32(int32_t(page.rowBytes));
                for (; i + 2 <= both; i += 2) {
                    const __m128d u = _mm_loadu_pd(ts + i), t = _mm_loadu_pd(tc + i);
                    const __m128i rows = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_add_pd(u, offsetRowA)),
                                                            _mm_cvttpd_epi32(_mm_add_pd(u, offsetRowB)));
                    const __m128i columns = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_sub_pd(t, offsetColumnA)),
                                                               _mm_cvttpd_epi32(_mm_sub_pd(t, offsetColumnB)));
                    alignas(16) uint32_t at[4];
                    _mm_store_si128(reinterpret_cast<__m128i*>(at),
                                    _mm_add_epi32(_mm_madd_epi16(rows, rowBytes), columns));
                    a += data[at[0]] + data[at[1]];
                    b += data[at[2]] + data[at[3]];
                }
            }
#endif
            for (; i < both; ++i) {
                a += page.data[page.rowBytes * int64_t(ts[i] + cosA_) + int64_t(tc[i] - sinA_)];
                b += page.data[page.rowBytes * int64_t(ts[i] + cosB) + int64_t(tc[i] - sinB)];
            }
        }
        totalA += a + walk(way, both, endA, sinA_, cosA_);
        totalB += b + walk(way, both, endB, sinB, cosB);
    }

    // The plain walk, for a line the products do not reach across.
    int64_t sampleBySample(int way, double lSin, double lCos, bool& stop) const
    {
        int64_t total = 0;
        for (double t = way == 0 ? x0 : x0 - 16;; t += way == 0 ? 16 : -16) {
            const int64_t x = int64_t(t * cosA - lSin);
            const int64_t y = int64_t(t * sinA + lCos);
            const bool xOut = x < 0 || x >= page.width, yOut = y < 0 || y >= page.height;
            if (xOut || yOut) {
                if ((!steep && yOut) || (steep && xOut))
                    stop = true;
                return total;
            }
            total += pixel(int32_t(x), int32_t(y));
        }
    }

    // Where the ways of lines l and l + 1 end. The sample a way ends at lies off the page across the
    // lines when its row (or on a steep line its column) does; stop is raised when a way that ends
    // so reaches it.
    struct PairEnds
    {
        double sinL, cosL, sinN, cosN;
        int64_t endL[2], endN[2];
        int off[2];
        bool reached; // every end found (the products reach across)
        bool stop;
    };
    PairEnds endsOf(double l)
    {
        PairEnds e{l * sinA, l * cosA, (l + 1) * sinA, (l + 1) * cosA, {}, {}, {0, 0}, true, false};
        for (int way : {1, 0})
        {
            int offL = 0, offN = 0;
            e.endL[way] = lineEnd(way, e.sinL, e.cosL, lastEnd[way], offL);
            if (e.endL[way] > 0) lastEnd[way] = e.endL[way];
            e.endN[way] = lineEnd(way, e.sinN, e.cosN, lastEnd[way], offN);
            if (e.endN[way] > 0) lastEnd[way] = e.endN[way];
            e.off[way] = offL | offN;
            e.reached = e.reached && e.endL[way] >= 0 && e.endN[way] >= 0;
        }
        e.stop = e.reached && ((e.off[0] | e.off[1]) & (steep ? 1 : 2));
        return e;
    }

#if defined(VT_WIDE_SKEW_SAMPLES)
    static GatheredPair gatheredPair(const PairEnds& e)
    {
        return {{e.endL[0], e.endL[1]}, {e.endN[0], e.endN[1]}, e.sinL, e.cosL, e.sinN, e.cosN};
    }
#endif

    // The ink sums along the lines whose ends are e, raising stop when either has left the image
    // across the lines (the sums are then of no use and are not made).
    void sumPair(const PairEnds& e, int64_t& sumL, int64_t& sumNext, bool& stop) const
    {
        if (e.stop)
        {
            stop = true;
            return;
        }
        int64_t totalL = 0, totalN = 0;
#if defined(VT_WIDE_SKEW_SAMPLES)
        if (e.reached && gathered)
        {
            GatherBitPairs(page.data, int32_t(page.rowBytes / 4), tCos, tSin, gatheredPair(e), totalL,
                           totalN);
            sumL = 4 * totalL;
            sumNext = 4 * totalN;
            return;
        }
#endif
        const int across = steep ? 1 : 2;
        for (int way : {1, 0}) {
            const int64_t endL = e.endL[way], endN = e.endN[way];
            if (endL < 0 || endN < 0) {
                totalL +=
                    endL < 0 ? sampleBySample(way, e.sinL, e.cosL, stop) : walk(way, 0, endL, e.sinL, e.cosL);
                totalN +=
                    endN < 0 ? sampleBySample(way, e.sinN, e.cosN, stop) : walk(way, 0, endN, e.sinN, e.cosN);
                if (endL >= 0) checkEnd(way, endL, e.sinL, e.cosL, stop);
                if (endN >= 0) checkEnd(way, endN, e.sinN, e.cosN, stop);
                continue;
            }
            if (e.off[way] & across) stop = true;
            walkPair(way, endL, endN, e.sinL, e.cosL, e.sinN, e.cosN, totalL, totalN);
        }
        sumL = 4 * totalL;
        sumNext = 4 * totalN;
    }

    // The sums of two line pairs l and m, as sumPair's of each: on a 1-bit page whose samples are
    // gathered, both pairs' samples at once. stopM is not looked at when stopL is raised.
    void sumTwoPairs(double l, double m, int64_t (&sums)[4], bool& stopL, bool& stopM)
    {
        const PairEnds el = endsOf(l);
        if (el.stop)
        {
            stopL = true;
            return;
        }
        const PairEnds em = endsOf(m);
#if defined(VT_WIDE_SKEW_SAMPLES)
        if (gathered && el.reached && em.reached && !em.stop)
        {
            int64_t total[4] = {0, 0, 0, 0};
            GatherTwoBitPairs(page.data, int32_t(page.rowBytes / 4), tCos, tSin, gatheredPair(el),
                              gatheredPair(em), total);
            for (int k = 0; k < 4; ++k)
                sums[k] = 4 * total[k];
            return;
        }
#endif
        sumPair(el, sums[0], sums[1], stopL);
        if (!stopL) sumPair(em, sums[2], sums[3], stopM);
    }

#if defined(VT_WIDE_SKEW_SAMPLES)
    // The sums of the four line pairs l, l + step, l + 2 step and l + 3 step (step rows either way)
    // read by columns, as sumPair's of each: false, with nothing summed, when one of them stops the
    // walk or its products do not reach across (those go one or two at a time).
    bool sumFourPairs(double l, int64_t step, int64_t (&sums)[8])
    {
        // Lanes 2 q and 2 q + 1 hold pair q of the four in the order of their rows.
        auto pairOf = [step](int q) { return step > 0 ? q : 3 - q; };
        double sinL[8], cosL[8];
        for (int q = 0; q < 4; ++q)
        {
            const double m = l + double(pairOf(q) * step);
            sinL[2 * q] = m * sinA;
            cosL[2 * q] = m * cosA;
            sinL[2 * q + 1] = (m + 1) * sinA;
            cosL[2 * q + 1] = (m + 1) * cosA;
        }
        // The ends of the lowest and the highest line are sought; a sample on the page on both lies
        // on it on every line between (a sample's column and row each move one way as the lines go
        // down), so the others end at the first sample either of those leaves by, or are sought
        // from there.
        constexpr int lowest = 0, highest = 7;
        int64_t end[8][2];
        int off[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        int64_t common[2];
        for (int way = 0; way < 2; ++way)
        {
            for (const int k : {lowest, highest})
            {
                int o = 0;
                end[k][way] = lineEnd(way, sinL[k], cosL[k], lastEnd[way], o);
                if (end[k][way] < 0)
                    return false;
                if (end[k][way] > 0)
                    lastEnd[way] = end[k][way];
                off[k] |= o;
            }
            common[way] = std::min(end[lowest][way], end[highest][way]);
            for (int k = 0; k < 8; ++k)
            {
                if (k == lowest || k == highest)
                    continue;
                int o = sampleOff(way, common[way], sinL[k], cosL[k]);
                end[k][way] = o ? common[way] : lineEnd(way, sinL[k], cosL[k], common[way], o);
                if (end[k][way] < 0)
                    return false;
                off[k] |= o;
            }
        }
        // A pair one of whose lines ends off the page across the lines stops the walk.
        const int across = steep ? 1 : 2;
        for (int k = 0; k < 8; ++k)
            if (off[k] & across)
                return false;
        int64_t counts[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        CountLinesByColumns(*columns, tCos, tSin, sinL, cosL, common, sinA > 0, scratch.data(), counts);
        for (int k = 0; k < 8; ++k)
            for (int way = 0; way < 2; ++way)
                counts[k] += walk(way, common[way], end[k][way], sinL[k], cosL[k]);
        for (int q = 0; q < 4; ++q)
        {
            sums[2 * pairOf(q)] = 4 * counts[2 * q];
            sums[2 * pairOf(q) + 1] = 4 * counts[2 * q + 1];
        }
        return true;
    }
#endif

    int64_t lastEnd[2] = {1, 1};
};

} // namespace

void ScoreSkewAngles(const PagePixels& page, int32_t levels, const double* degrees, double* scores, size_t n,
                     const PageColumns* columns)
{
    std::unique_ptr<PageColumns> own;
    if (!columns && levels == 2 && n > 0)
    {
        own = ColumnsOf(page);
        columns = own.get();
    }
    // Each angle's lines are walked in their own order (the line pairs from the middle up, then
    // from the middle down, each way ending at the first pair that leaves the page across its
    // lines), but the angles take turns a band of lines at a time: all of them then read the same
    // rows of the page while those are still in the processor's cache, where one angle after the
    // other would each read the whole page from memory again.
    struct Walk {
        std::unique_ptr<SkewLine> line;
        int64_t y0 = 0, l = 0;
        bool done = false;
    };
    std::vector<Walk> walks(n);
    const double halfW = page.width / 2, halfH = page.height / 2;
    const int32_t s = SkewLineStep(ResolutionOrDefault());
    for (size_t k = 0; k < n; ++k) {
        const double a = degrees[k] * kPi / 180;
        const int32_t x0 = int32_t(std::cos(-a) * halfW - std::sin(-a) * halfH);
        walks[k].y0 = int32_t(std::sin(-a) * halfW + std::cos(-a) * halfH);
        walks[k].line = std::make_unique<SkewLine>(page, levels, std::cos(a), std::sin(a), x0,
                                                   degrees[k] > 45 || degrees[k] < -45, columns, s);
        scores[k] = 0;
    }
    constexpr int64_t kBand = 48;   // lines a turn, from the middle
    for (int direction = -1; direction <= 1; direction += 2) {
        for (Walk& w : walks) {
            w.l = direction < 0 ? w.y0 - 4 : w.y0;
            w.done = false;
        }
        for (int64_t reach = kBand, left = int64_t(n); left > 0; reach += kBand)
            for (size_t k = 0; k < n; ++k) {
                Walk& w = walks[k];
                if (w.done)
                    continue;
                // Two pairs a call where both lie in the band, the second's sum kept only when the
                // first did not stop the walk.
                for (; (w.l - w.y0) * direction < reach; w.l += s * direction) {
#if defined(VT_WIDE_SKEW_SAMPLES)
                    // Four pairs at once where all four lie in the band and the page's columns serve.
                    const int64_t last = w.l + 3 * s * direction;
                    int64_t four[8];
                    if (w.line->columns && (last - w.y0) * direction < reach &&
                        w.line->sumFourPairs(double(w.l), s * direction, four)) {
                        for (int p = 0; p < 4; ++p) {
                            const double d = double(four[2 * p] - four[2 * p + 1]);
                            scores[k] += d * d;
                        }
                        w.l = last;
                        continue;
                    }
#endif
                    bool stop = false, stopNext = false;
                    int64_t sums[4] = {0, 0, 0, 0};
                    const int64_t m = w.l + s * direction;
                    const bool two = (m - w.y0) * direction < reach;
                    if (two)
                        w.line->sumTwoPairs(double(w.l), double(m), sums, stop, stopNext);
                    else
                        w.line->sumPair(w.line->endsOf(double(w.l)), sums[0], sums[1], stop);
                    if (stop) {
                        w.done = true;
                        --left;
                        break;
                    }
                    const double d = double(sums[0] - sums[1]);
                    scores[k] += d * d;
                    if (!two) continue;
                    w.l = m;
                    if (stopNext)
                    {
                        w.done = true;
                        --left;
                        break;
                    }
                    const double e = double(sums[2] - sums[3]);
                    scores[k] += e * e;
                }
            }
    }
}

namespace {

int CacheIndex(double angle) { return int(angle * 20 + 3648); }

// The largest page, in pixels, whose skew is measured over a copy of a byte a pixel (an A3 page at
// 600 dpi, 70 MB): beyond it the copy would cost more memory than the page is worth.
constexpr int64_t kLargestSkewCopy = 70'000'000;

// The pixels of a 1-bit row (ink in the set bits, leftmost in bit 0) as bytes of 0 and 1.
void SpreadBits(const uint8_t* bits, uint8_t* out, int32_t width)
{
    static const auto spread = [] {
        std::array<std::array<uint8_t, 8>, 256> t{};
        for (int v = 0; v < 256; ++v)
            for (int k = 0; k < 8; ++k)
                t[size_t(v)][size_t(k)] = uint8_t((v >> k) & 1);
        return t;
    }();
    int32_t x = 0;
    for (; x + 8 <= width; x += 8)
        std::memcpy(out + x, spread[bits[x >> 3]].data(), 8);
    for (; x < width; ++x)
        out[x] = uint8_t((bits[x >> 3] >> (x & 7)) & 1);
}

} // namespace

uint8_t MirrorByte(uint8_t byte)
{
    uint8_t out = 0;
    for (int i = 0; i < 8; ++i)
        if (byte & (1 << i))
            out = uint8_t(out | (0x80 >> i));
    return out;
}

void InvertPageImageIfNeeded(double* histogram, int32_t levels)
{
    int32_t lo = -1, hi = 0;
    for (int32_t i = 0; i < levels; ++i)
        if (histogram[i] != 0) {
            if (lo < 0)
                lo = i;
            hi = i + 1;
        }
    if (lo < 0 || hi - lo < 2)
        return;
    const int32_t n = hi - lo;
    double dark = 0, light = 0;
    for (int32_t i = lo; i < hi; ++i)
        (i < lo + n / 2 ? dark : light) += histogram[i];
    if (levels == 2 ? dark > light : dark < light)
        return;
    ShowProgressText("MGS_invtcol");
    const PagePixels p = PixelsOf(SourceImage);
    for (int32_t y = 0; y < p.height; ++y) {
        uint8_t* row = p.row(y);
        for (int64_t b = 0; b < p.rowBytes; ++b)
            row[b] = uint8_t(~row[b]);
        if (p.bits == 1 && p.width % 8)   // the padding stays paper
            for (int64_t x = p.width; x < p.rowBytes * 8; ++x)
                row[x >> 3] = uint8_t(row[x >> 3] & ~(1 << (x & 7)));
        if (y % 64 == 0)
            setProgressPercent(int32_t(int64_t(y) * 100 / p.height));
    }
    BuildPageHistogram(histogram, levels);
}

bool IsPageOnSide(SpriteArea* area, int32_t levels, int32_t greyThreshold)
{
    ShowProgressText("MGS_isonside");
    PagePixels p = PixelsOf(area);
    if (!p.data || p.width <= 0 || p.height <= 0)
        return false;
    const int32_t threshold = levels == 2 ? 1 : greyThreshold;
    const Margins m = FindMargins(p, threshold);
    const int32_t dpi = ResolutionOrDefault();
    for (int32_t minRun : {std::max(dpi / 4, 1), std::max(dpi / 32, 1)}) {
        const int64_t h = RunScore(p, m, true, minRun, threshold) * p.height;
        const int64_t v = RunScore(p, m, false, minRun, threshold) * p.width;
        if (v * p.width != h * p.height)
            return v * p.width > h * p.height;
    }
    return false;
}

PageRunScores OnSideRunScores(SpriteArea* area, int32_t levels, int32_t greyThreshold, int32_t minRun)
{
    const PagePixels p = PixelsOf(area);
    if (!p.data || p.width <= 0 || p.height <= 0)
        return {};
    const int32_t threshold = levels == 2 ? 1 : greyThreshold;
    const Margins m = FindMargins(p, threshold);
    return {RunScore(p, m, true, minRun, threshold), RunScore(p, m, false, minRun, threshold)};
}

void TurnPageIfOnSide()
{
    if (IsPageOnSide(CurrentPageImage.load(), 2, 1))
        RotatePageImage90(0);
}

bool RotatePageImage90(int clockwise)
{
    const PagePixels old = PixelsOf(CurrentPageImage.load());
    if (!old.data)
        return false;
    const int32_t size[3] = {old.width, old.height, clockwise};
    return RemapWorkingImage(old.height, old.width, [](const void* context, int32_t x, int32_t y, int32_t* oldX, int32_t* oldY) {
        const int32_t* s = static_cast<const int32_t*>(context);
        *oldX = s[2] ? y : s[0] - 1 - y;
        *oldY = s[2] ? s[1] - 1 - x : x;
    }, size, "MGS_rot90");
}

void FlipPageImageUpsideDown()
{
    ShowProgressText("MGS_upsddown");
    const PagePixels page = PixelsOf(CurrentPageImage.load());
    for (PagePixels p : {page, PixelsOf(GreyImage)}) {
        if (!p.data)
            continue;
        // The companion may be wider (whole words): it mirrors about the page's width, so that its
        // pixels stay under those of the page and its padding stays at the right.
        if (p.bits == 8 && page.data)
            p.width = std::min(p.width, page.width);
        const int32_t pairs = (p.height + 1) / 2;
        std::vector<uint8_t> top(size_t(p.rowBytes)), bottom(size_t(p.rowBytes));
        auto mirrored = [&](const std::vector<uint8_t>& in, uint8_t* out) {
            if (p.bits == 8) {
                for (int32_t x = 0; x < p.width; ++x)
                    out[x] = in[size_t(p.width - 1 - x)];
                return;
            }
            if (p.width % 8 == 0) {
                for (int32_t b = 0; b < p.width / 8; ++b)
                    out[b] = MirrorByte(in[size_t(p.width / 8 - 1 - b)]);
                return;
            }
            std::memset(out, 0, size_t(p.rowBytes));
            for (int32_t x = 0; x < p.width; ++x) {
                const int32_t from = p.width - 1 - x;
                if ((in[size_t(from >> 3)] >> (from & 7)) & 1)
                    out[x >> 3] = uint8_t(out[x >> 3] | (1 << (x & 7)));
            }
        };
        for (int32_t i = 0; i < pairs; ++i) {
            uint8_t* a = p.row(i);
            uint8_t* b = p.row(p.height - 1 - i);
            std::memcpy(top.data(), a, top.size());
            std::memcpy(bottom.data(), b, bottom.size());
            mirrored(bottom, a);
            mirrored(top, b);
            if (i % 64 == 0 && p.height >= 2)
                setProgressPercent(int32_t(int64_t(i) * 100 / (p.height / 2)));
        }
    }
}

int32_t SkewLineStep(int32_t resolution) { return std::clamp(resolution / 100, 1, 4); }

double SearchSkewAngle(SkewScoreCache& cache, const PagePixels& page, int32_t levels, double centre,
                       double range, double step, const PageColumns* columns)
{
    // The angles not scored yet are scored together, then taken in order as one by one.
    std::vector<double> angles, fresh, freshScores;
    for (double a = centre - range; a <= centre + range; a += step)
        angles.push_back(a);
    auto cachedAt = [&](double a) {
        const int index = CacheIndex(a);
        return index >= 0 && index < int(cache.size()) && cache[size_t(index)] != -1 ? index : -1;
    };
    for (const double a : angles)
        if (cachedAt(a) < 0)
            fresh.push_back(a);
    freshScores.resize(fresh.size());
    ScoreSkewAngles(page, levels, fresh.data(), freshScores.data(), fresh.size(), columns);
    double best = -1, bestAngle = 0;
    size_t f = 0;
    for (const double a : angles) {
        const int index = cachedAt(a);
        const double score = index >= 0 ? cache[size_t(index)] : freshScores[f++];
        if (score > best) {
            best = score;
            bestAngle = a;
        }
    }
    const int index = CacheIndex(bestAngle);
    if (index >= 0 && index < int(cache.size()))
        cache[size_t(index)] = best;
    return bestAngle;
}

double MeasurePageImageSkew(int32_t levels, int32_t greyThreshold)
{
    SkewScoreCache cache(SkewCacheEntries, -1.0);
    const double centre = IsPageOnSide(SourceImage, levels, greyThreshold) ? 90 : 0;
    ShowProgressText("MGS_calcskew");
    setProgressPercent(0);
    PagePixels page = PixelsOf(SourceImage);
    if (!page.data || page.width <= 0 || page.height <= 0)
        return 0;
    // Where the processor cannot gather a 1-bit page's samples, the page is scored over a copy of a
    // byte a pixel, 1 for ink: a sample is then one byte read, not a byte and a bit in it, and the
    // sums, and so the angle, are those of the bits. A page too large for the copy is scored over its
    // bits. Gathered, the bits are read in place, eight times fewer bytes than the copy's, and the
    // copy (a fresh mapping of its own each page) is not made.
    std::unique_ptr<uint8_t[]> bytes;
    if (levels == 2 && page.bits == 1 && !GathersBitSamples(page) &&
        int64_t(page.width) * page.height <= kLargestSkewCopy)
        bytes.reset(new (std::nothrow) uint8_t[size_t(page.width) * size_t(page.height)]);
    if (bytes) {   // without the memory for it, the bits themselves are scored
        for (int32_t y = 0; y < page.height; ++y)
            SpreadBits(page.row(y), bytes.get() + size_t(page.width) * size_t(y), page.width);
        page = PagePixels{bytes.get(), page.width, page.height, page.width, 8};
        levels = 256;
    }
    // The page's columns are made once for the four passes.
    const std::unique_ptr<PageColumns> columns = levels == 2 ? ColumnsOf(page) : nullptr;
    double best = SearchSkewAngle(cache, page, levels, centre, 8, 0.4, columns.get());
    setProgressPercent(57);
    const double passes[3] = {0.2, 0.1, 0.05};
    const int32_t percents[3] = {71, 86, 100};
    for (int i = 0; i < 3; ++i) {
        best = SearchSkewAngle(cache, page, levels, best, passes[i], passes[i], columns.get());
        setProgressPercent(percents[i]);
    }
    return best;
}

namespace {

// The page rotated by the angle into a new area of the bits given, each new pixel the bilinear blend
// of the four old ones it falls among (value(column, row) gives an old pixel from 0 ink-free to 1);
// store(pixels, x, y, blend) writes a new one, and pixels outside the old page keep the new area's
// paper. Null when the area cannot be allocated or the turned page would hold no row or no column.
// paper(column, row) tells that the old pixel there and those right of it, below it and below right
// (as far as the page reaches) are all paper: the blend among them is then 0, which the new area
// already holds, and the new pixel is left as it is.
template <typename Value, typename Store, typename Paper>
SpriteArea* RotatedBySkew(const PagePixels& in, const char* name, int32_t bits, double degrees, Value value,
                          Store store, Paper paper)
{
    const double r = degrees * kPi / 180, c = std::cos(r), s = std::sin(r);
    const int64_t w = in.width, h = in.height;
    const int64_t W = std::llabs(int64_t(c * double(w))) + std::llabs(int64_t(s * double(h + 1)));
    const int64_t H = std::llabs(int64_t(s * double(w))) + std::llabs(int64_t(c * double(h + 1)));
    // The truncated sizes leave a page a pixel or so across no column or no row at all: such a page
    // is kept unrotated rather than stored as a picture of nothing.
    if (W > INT32_MAX || H > INT32_MAX || W < 1 || H < 1)
        return nullptr;
    SpriteArea* rotated = NewPageArea(int32_t(W), int32_t(H), bits, name, "ER_mempi");
    if (!rotated)
        return nullptr;
    const PagePixels out = PixelsOf(rotated);
    const double m0 = degrees > 0 ? -double(w) * s * c : double(h) * s * s;
    const double n0 = degrees > 0 ? double(w) * s * s : double(h) * s * c;
    ShowProgressText("MGS_rotating");
    for (int64_t y = 0; y < H; ++y) {
        double m = m0 + double(y) * c, n = n0 - double(y) * s;
        for (int64_t x = 0; x < W; ++x, m += s, n += c) {
            const int64_t q = int64_t(m), sc = int64_t(n);
            if (q < 0 || sc < 0 || q >= h || sc >= w || paper(sc, q))
                continue;
            const double fy = m - double(q), fx = n - double(sc);
            const bool down = fy > 0 && q + 1 < h, right = fx > 0 && sc + 1 < w;
            double v = (1 - fx) * (1 - fy) * value(sc, q);
            if (down)
                v += (1 - fx) * fy * value(sc, q + 1);
            if (down && right)
                v += fx * fy * value(sc + 1, q + 1);
            if (right)
                v += fx * (1 - fy) * value(sc + 1, q);
            store(out, int32_t(x), int32_t(y), v);
        }
        if (y % 64 == 0)
            setProgressPercent(int32_t(y * 100 / H));
    }
    return rotated;
}

} // namespace

bool RotatePageImageBySkew(SpriteArea*& source, SpriteArea*& destination, double degrees)
{
    if (degrees == 0) {
        if (destination && destination != source)
            Block_Free(destination);
        destination = source;
        source = nullptr;
        return true;
    }
    const PagePixels in = PixelsOf(source);
    if (!in.data)
        return false;
    // For each old pixel, whether it or the pixel right of it, below it or below right holds ink:
    // each row joined with the next, then each pixel with its right neighbour (the next byte's first
    // bit for the last of a byte).
    const std::unique_ptr<uint8_t[]> near(new (std::nothrow) uint8_t[size_t(in.rowBytes) * size_t(in.height)]);
    if (!near)
        return false;   // as when the turned page itself cannot be allocated
    for (int32_t y = 0; y < in.height; ++y) {
        const uint8_t* a = in.row(y);
        const uint8_t* b = y + 1 < in.height ? in.row(y + 1) : nullptr;
        uint8_t* out = near.get() + size_t(in.rowBytes) * size_t(y);
        for (int64_t i = 0; i < in.rowBytes; ++i)
            out[i] = uint8_t(a[i] | (b ? b[i] : 0));
        for (int64_t i = 0; i < in.rowBytes; ++i) {
            const uint8_t next = i + 1 < in.rowBytes ? out[i + 1] : 0;
            out[i] = uint8_t(out[i] | out[i] >> 1 | (next & 1) << 7);
        }
    }
    SpriteArea* rotated = RotatedBySkew(
        in, source->sprite.name, 1, degrees,
        [&](int64_t col, int64_t row) { return in.bit(int32_t(col), int32_t(row)) ? 1.0 : 0.0; },
        [](const PagePixels& out, int32_t x, int32_t y, double v) {
            if (v >= 0.5)
                out.setBit(x, y, true);
        },
        [&](int64_t col, int64_t row) { return !((near[size_t(row * in.rowBytes + (col >> 3))] >> (col & 7)) & 1); });
    if (!rotated)
        return false;
    Block_Free(source);
    if (destination)
        Block_Free(destination);
    destination = rotated;
    return true;
}

bool RotateGreyPageBySkew(SpriteArea*& grey, double degrees)
{
    const PagePixels in = PixelsOf(grey);
    if (degrees == 0 || !in.data || in.bits != 8)
        return degrees == 0;
    // Blended as darkness, so that paper beyond the old page's edge stays the new area's white.
    SpriteArea* rotated = RotatedBySkew(
        in, grey->sprite.name, 8, degrees,
        [&](int64_t col, int64_t row) { return (255 - in.row(int32_t(row))[col]) / 255.0; },
        [](const PagePixels& out, int32_t x, int32_t y, double v) {
            out.row(y)[x] = uint8_t(255 - std::lround(std::clamp(v, 0.0, 1.0) * 255));
        },
        [&](int64_t col, int64_t row) {
            auto white = [&](const uint8_t* r) { return r[col] == 255 && (col + 1 >= in.width || r[col + 1] == 255); };
            return white(in.row(int32_t(row))) && (row + 1 >= in.height || white(in.row(int32_t(row) + 1)));
        });
    if (!rotated)
        return false;
    Block_Free(grey);
    grey = rotated;
    return true;
}
