#include "Quenz/Staveerase.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Findstav.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Onebpp.h"

namespace quenz {

namespace {

// Map bytes: an ordinary black pixel and a white one; a line pixel holds its crossing value
// (bit 0x40 clear), bit 0x80 marks a line pixel that is kept.
constexpr uint8_t kBlackByte = 224;
constexpr uint8_t kWhiteByte = 64;
constexpr uint8_t kOrdinaryBit = 0x40;
constexpr uint8_t kKeptBit = 0x80;
constexpr uint8_t kWeightMask = 0x3f;

ByteImage LineMap{};

// Per page row, the columns [first, end) that hold all its line pixels (empty where it has none):
// the rest of the map is ordinary pixels, which the keeping and the clearing pass over.
struct RowSpan {
  int32_t first, end;
};
std::vector<RowSpan> LineSpans;

struct KernelEntry {
  int32_t row;
  int32_t column;
  int64_t weight;
};

// A Gaussian of the line thickness: a thick line needs a wide neighbourhood before the ink of a
// symbol outweighs it. The kernel is as large as the thickness needs (no fixed cap), and a
// thickness of 0 gives the pixel itself alone, the limit of the Gaussian.
std::vector<KernelEntry> MakeKernel(int32_t lineThickness, int64_t* total) {
  std::vector<KernelEntry> kernel;
  *total = 0;
  double sigma = lineThickness * 0.0004;
  if (!(sigma > 0)) {
    kernel.push_back({0, 0, 1});
    *total = 1;
    return kernel;
  }
  int32_t n = int32_t(std::floor(3 * sigma));
  for (int32_t i = -n; i <= n; ++i)
    for (int32_t j = -n; j <= n; ++j) {
      double g = 1024.0 * std::exp(-double(i * i + j * j) / (2 * sigma * sigma)) / (2.50662827 * sigma);
      auto weight = int64_t(std::floor(g + 0.5));
      if (weight == 0) continue;
      kernel.push_back({i, j, weight});
      *total += weight;
    }
  return kernel;
}

// Whether each of the eight bytes from p on has the bit: runs of such bytes are passed over whole.
bool AllEightHave(const uint8_t* p, uint8_t bit) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  const uint64_t bits = uint64_t(bit) * 0x0101010101010101ull;
  return (word & bits) == bits;
}

// The kernel's entries of one row offset, left to right: a pixel's sum reads each row once.
struct KernelRowSpan {
  int32_t row;
  std::vector<KernelEntry> entries;
};

#if defined(__x86_64__)
// A kernel row's weights over the columns -reach.. on, zero where the kernel has no entry, padded
// with zeros to a whole number of eights.
struct DenseKernelRow {
  int32_t row;
  std::vector<int32_t> weights;
};

// The kernel's sum at (r, c), eight columns of a row at a time: the same products as the entry by
// entry sum (the zeros add nothing), in 32 bits, which the caller has checked hold the total.
__attribute__((target("avx2"))) int64_t DenseKernelSum(const std::vector<DenseKernelRow>& rows, int32_t r,
                                                        int32_t first) {
  const __m256i mask = _mm256_set1_epi32(kWeightMask);
  __m256i sum = _mm256_setzero_si256();
  for (const DenseKernelRow& k : rows) {
    const uint8_t* line = LineMap.rowAddresses[r + k.row] + first;
    for (size_t j = 0; j < k.weights.size(); j += 8) {
      const __m256i bytes = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + j)));
      const __m256i weights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k.weights.data() + j));
      sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(_mm256_and_si256(bytes, mask), weights));
    }
  }
  __m128i four = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
  four = _mm_add_epi32(four, _mm_shuffle_epi32(four, 0x4E));
  four = _mm_add_epi32(four, _mm_shuffle_epi32(four, 0xB1));
  return _mm_cvtsi128_si32(four);
}

// The kernel's sums at the eight pixels (r, c..c + 7) at once, lane j the pixel c + j: each entry's
// weight times its eight neighbours' bytes, in 32 bits as DenseKernelSum adds them.
__attribute__((target("avx2"))) void EightKernelSums(const std::vector<KernelRowSpan>& spans, int32_t r, int32_t c,
                                                      int32_t (&sums)[8]) {
  const __m256i mask = _mm256_set1_epi32(kWeightMask);
  __m256i sum = _mm256_setzero_si256();
  for (const KernelRowSpan& span : spans) {
    const uint8_t* line = LineMap.rowAddresses[r + span.row] + c;
    for (const KernelEntry& k : span.entries) {
      const __m256i bytes = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + k.column)));
      sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(_mm256_and_si256(bytes, mask), _mm256_set1_epi32(int32_t(k.weight))));
    }
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums), sum);
}

bool ProcessorHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

void KeepCrossings() {
  int64_t total = 0;
  std::vector<KernelEntry> kernel = MakeKernel(GetLineThickness(), &total);
  int32_t reach = 0;
  for (const KernelEntry& k : kernel) reach = std::max({reach, std::abs(k.row), std::abs(k.column)});
  std::vector<KernelRowSpan> spans;
  for (const KernelEntry& k : kernel) {
    if (spans.empty() || spans.back().row != k.row) spans.push_back({k.row, {}});
    spans.back().entries.push_back(k);
  }
#if defined(__x86_64__)
  // Dense rows where the processor multiplies eight lanes at once and the largest sum fits in 32
  // bits; they read whole eights of columns from -reach on, so only where those lie on the page.
  static const bool wide = ProcessorHasAvx2();
  std::vector<DenseKernelRow> dense;
  const int32_t denseWidth = (2 * reach + 1 + 7) / 8 * 8;
  const bool useDense = wide && total <= INT32_MAX / int64_t(kWeightMask + 1);
  if (useDense)
    for (const KernelRowSpan& span : spans) {
      dense.push_back({span.row, std::vector<int32_t>(size_t(denseWidth), 0)});
      for (const KernelEntry& k : span.entries) dense.back().weights[size_t(k.column + reach)] = int32_t(k.weight);
    }
#endif
  for (int32_t r = 0; r < PageBitmapHeight; ++r) {
    EngineYield();
    uint8_t* row = LineMap.rowAddresses[r];
    const bool rowsOnPage = r >= reach && r + reach < PageBitmapHeight;
    const RowSpan span = LineSpans[size_t(r)];
    for (int32_t c = span.first; c < span.end; ++c) {
      // Most of the page is ordinary pixels.
      while (c + 8 <= span.end && AllEightHave(row + c, kOrdinaryBit)) c += 8;
      if (c >= span.end) break;
      if (row[c] & kOrdinaryBit) continue;
      int64_t s = 0;
      // Away from the page's edges the whole kernel lies on the page: the same sum without the
      // tests, which cost as much as the sum on a page of many staves. The products are added in
      // the kernel's order either way.
#if defined(__x86_64__)
      if (useDense && rowsOnPage && c >= reach && c - reach + denseWidth <= PageBitmapWidth) {
        // Line pixels come in runs along their rows: the next eight pixels' sums at once where
        // their neighbourhoods lie on the page, kept for those of them that are line pixels.
        if (c + 7 + reach < PageBitmapWidth) {
          int32_t sums[8];
          EightKernelSums(spans, r, c, sums);
          for (int32_t j = 0; j < 8; ++j)
            if (!(row[c + j] & kOrdinaryBit) && 32 * total < 2 * int64_t(sums[j])) row[c + j] |= kKeptBit;
          c += 7;
          continue;
        }
        s = DenseKernelSum(dense, r, c - reach);
        if (32 * total < 2 * s) row[c] |= kKeptBit;
        continue;
      }
#endif
      if (rowsOnPage && c >= reach && c + reach < PageBitmapWidth) {
        for (const KernelRowSpan& span : spans) {
          const uint8_t* line = LineMap.rowAddresses[r + span.row] + c;
          for (const KernelEntry& k : span.entries) s += int64_t(line[k.column] & kWeightMask) * k.weight;
        }
        if (32 * total < 2 * s) row[c] |= kKeptBit;
        continue;
      }
      for (const KernelEntry& k : kernel) {
        int32_t rr = r + k.row, cc = c + k.column;
        if (rr < 0 || cc < 0 || rr >= PageBitmapHeight || cc >= PageBitmapWidth) continue;
        s += int64_t(LineMap.rowAddresses[rr][cc] & kWeightMask) * k.weight;
      }
      if (32 * total < 2 * s) row[c] |= kKeptBit;
    }
  }
}

}  // namespace

namespace {

// The extent from the rows the scans up and down stopped at (f above a, l below it).
double ExtentOfRuns(int32_t a, int32_t f, int32_t l, int32_t reach, int32_t lineRow) {
  double u = double(2 * std::abs(f - a) - 1) / double(2 * reach + 2);
  double w = double(2 * (l - a) - 1) / double(2 * reach + 2);
  // A reach of 0 (an interline below about four pixels) leaves the distance term out rather
  // than dividing by it.
  double distance = reach > 0 ? 0.2 * std::abs(lineRow - a) / reach : 0.0;
  return distance + u * w;
}

// Whether every pixel the scans of a crossing at (a, b) can look at lies on the page: a step of k
// rows moves at most k columns, so the scans stay within reach of (a, b) both ways.
bool ScansStayOnPage(int32_t a, int32_t b, int32_t reach) {
  return PageBitmapPixels && a - reach >= 0 && a + reach < PageBitmapHeight && b - reach >= 0 &&
         b + reach < PageBitmapWidth;
}

}  // namespace

double StrokeExtent(int32_t a, int32_t b, int32_t d, int32_t reach, int32_t lineRow) {
  QZ_CHECK(d >= -4 && d <= 4 && reach >= 0);
  // Up: the first row that is not black (outside the page counts as white), or one above the
  // last row tested when the reach stopped the scan on black.
  int32_t f = a - 1;
  for (int32_t k = 1; f >= 0 && k <= reach; ++k, --f)
    if (!PagePixel(f, (4 * b - k * d + 2) / 4)) break;
  int32_t l = a + 1;
  for (int32_t k = 1; l < PageBitmapHeight && k <= reach; ++k, ++l)
    if (!PagePixel(l, (4 * b + k * d + 2) / 4)) break;
  return ExtentOfRuns(a, f, l, reach, lineRow);
}

namespace {

// The eighth power of an extent, as the crossing sums it.
double EighthPower(double v) {
  double v2 = v * v, v4 = v2 * v2;
  return v4 * v4;
}

// For one reach and one distance of the crossing's row from the line's: the eighth powers of the
// extents the scans can give, by how many black rows each scan passed (0 to reach up and down).
// A line's pixels share a few of these, so they are worked out once (the same arithmetic as
// ExtentOfRuns on each pair of stops) rather than for each of the nine directions of each pixel.
struct ExtentPowers {
  int32_t reach = -1, away = -1;
  std::vector<double> values;
};

const double* ExtentPowersFor(int32_t reach, int32_t away) {
  thread_local std::vector<ExtentPowers> made;
  for (const ExtentPowers& e : made)
    if (e.reach == reach && e.away == away) return e.values.data();
  if (made.size() > 64) made.clear();
  ExtentPowers e{reach, away, {}};
  e.values.resize(size_t(reach + 1) * size_t(reach + 1));
  for (int32_t up = 0; up <= reach; ++up)
    for (int32_t down = 0; down <= reach; ++down)
      e.values[size_t(up) * size_t(reach + 1) + size_t(down)] = EighthPower(ExtentOfRuns(0, -1 - up, 1 + down, reach, away));
  made.push_back(std::move(e));
  return made.back().values.data();
}

// How many rows from a, up (step -1) or down (+1), the scan of direction d passes on black, at
// most reach: StrokeExtent's scans where ScansStayOnPage holds, without the page's bounds.
int32_t BlackSteps(int32_t a, int32_t b, int32_t d, int32_t reach, int32_t step) {
  const ptrdiff_t words = ptrdiff_t(PageBitmapRowWords);
  const uint32_t* row = PageBitmapPixels + ptrdiff_t(a) * words;
  int32_t k = 1;
  for (; k <= reach; ++k) {
    row += step * words;
    // (4b + step·k·d + 2) / 4, whose numerator is never negative here: b plus the floor of the
    // rest over 4.
    const int32_t column = b + ((step * k * d + 2) >> 2);
    if (!((row[column >> 5] >> (column & 31)) & 1u)) break;
  }
  return k - 1;
}

// BlackSteps for the nine directions d = -4..4 at once (counts[d + 4]), for a reach of at most 16:
// the columns a step of k rows can look at lie within reach of b, so each row is read once, as one
// 64-bit window of its words, and every direction still on black tests its bit there.
void BlackStepsOfAll(int32_t a, int32_t b, int32_t reach, int32_t step, int32_t (&counts)[9]) {
  const ptrdiff_t words = ptrdiff_t(PageBitmapRowWords);
  const int32_t first = (b - reach) >> 5, last = (b + reach) >> 5;
  const int32_t origin = 32 * first;
  const uint32_t* row = PageBitmapPixels + ptrdiff_t(a) * words + first;
  uint32_t open = 0x1FF;  // the directions whose scans have met no white yet
  for (int32_t d = 0; d < 9; ++d) counts[d] = reach;
  for (int32_t k = 1; k <= reach && open; ++k) {
    row += step * words;
    const uint64_t window = row[0] | (last > first ? uint64_t(row[1]) << 32 : 0);
    for (int32_t d = -4; d <= 4; ++d) {
      const uint32_t bit = 1u << (d + 4);
      if (!(open & bit)) continue;
      const int32_t column = b + ((step * k * d + 2) >> 2);
      if (!((window >> (column - origin)) & 1u)) {
        counts[d + 4] = k - 1;
        open &= ~bit;
      }
    }
  }
}

// The crossing value of a mean of eighth powers: lround(32 · mean^(1/8)), at most 32. The value's
// steps lie at fixed means; only a mean within a hair of one needs the power itself.
int32_t ValueOfMeanAsMeasured(double mean) {
  static const std::vector<double> steps = [] {
    std::vector<double> t;
    for (int32_t k = 1; k <= 32; ++k) t.push_back(std::pow((k - 0.5) / 32.0, 8.0));
    return t;
  }();
  const auto above = std::upper_bound(steps.begin(), steps.end(), mean);
  const bool nearStep = (above != steps.end() && *above - mean <= 1e-9 * *above) ||
                        (above != steps.begin() && mean - *(above - 1) <= 1e-9 * *(above - 1));
  if (nearStep || !(mean >= 0 && mean < 1e300)) {
    long value = std::lround(32.0 * std::pow(mean, 0.125));
    return int32_t(std::min(32L, value));
  }
  return int32_t(above - steps.begin());
}

// A page's line pixels take few different means (their scans pass a few rows each): a mean's value
// is kept by its bits and looked up when it comes again.
struct KeptMean {
  uint64_t bits;
  int32_t value;
};
KeptMean* KeptMeans() {
  constexpr size_t kKept = 4096;
  thread_local std::vector<KeptMean> kept(kKept, KeptMean{0, -1});
  return kept.data();
}

// The look-up in a table the caller fetched once (a band's pixels ask it half a million times a page).
[[gnu::always_inline]] inline int32_t ValueOfMeanIn(KeptMean* kept, double mean) {
  uint64_t bits;
  std::memcpy(&bits, &mean, sizeof bits);
  KeptMean& k = kept[size_t((bits * 0x9E3779B97F4A7C15ull) >> 52)];
  if (k.value < 0 || k.bits != bits) [[unlikely]] k = KeptMean{bits, ValueOfMeanAsMeasured(mean)};
  return k.value;
}

int32_t ValueOfMean(double mean) { return ValueOfMeanIn(KeptMeans(), mean); }

}  // namespace

int32_t CrossingValue(int32_t row, int32_t column, int32_t reach, int32_t lineRow) {
  QZ_CHECK(reach >= 0);
  double sum = 0;
  // Most line pixels lie well inside the page; their scans need no bounds (same values).
  if (ScansStayOnPage(row, column, reach)) {
    const double* powers = ExtentPowersFor(reach, std::abs(lineRow - row));
    if (reach <= 16) {
      int32_t up[9], down[9];
      BlackStepsOfAll(row, column, reach, -1, up);
      BlackStepsOfAll(row, column, reach, +1, down);
      for (int32_t d = 0; d < 9; ++d) sum += powers[size_t(up[d]) * size_t(reach + 1) + size_t(down[d])];
      return ValueOfMean(sum / 9.0);
    }
    for (int32_t d = -4; d <= 4; ++d)
      sum += powers[size_t(BlackSteps(row, column, d, reach, -1)) * size_t(reach + 1) +
                    size_t(BlackSteps(row, column, d, reach, +1))];
    return ValueOfMean(sum / 9.0);
  }
  for (int32_t d = -4; d <= 4; ++d) sum += EighthPower(StrokeExtent(row, column, d, reach, lineRow));
  long value = std::lround(32.0 * std::pow(sum / 9.0, 0.125));
  return int32_t(std::min(32L, value));
}

namespace {

// Bits column..column + 63 of a page row (bit i column + i); words outside the row read as white.
// Read once for every direction and step of every line pixel's scans: inlined, and the three words
// read without their bounds tests where all lie inside the row.
[[gnu::always_inline]] inline uint64_t RowBits64(const uint32_t* row, int32_t column) {
  const int32_t words = PageBitmapRowWords;
  const int32_t w = column >> 5, shift = column & 31;  // the shift floors a column left of the page
  if (w >= 0 && w + 2 < words) {
    const uint64_t low = row[w] | uint64_t(row[w + 1]) << 32;
    return shift == 0 ? low : (low >> shift) | uint64_t(row[w + 2]) << (64 - shift);
  }
  auto word = [&](int32_t i) -> uint64_t { return i >= 0 && i < words ? row[i] : 0; };
  const uint64_t low = word(w) | word(w + 1) << 32;
  return shift == 0 ? low : (low >> shift) | word(w + 2) << (64 - shift);
}

// The crossing scans of every pixel of a run of 64 columns of row a whose scans stay on the page
// (the lanes): which lanes each direction's scan still passes on black after k rows up and down,
// for k from 0 (all the lanes) to reach, open[((side * 9) + d + 4) * (reach + 1) + k] with side 0 up
// and 1 down. The k-th row of a direction's scan lies the same number of columns aside for every
// pixel of the row, so one shifted word of that row serves all 64 pixels at once; a lane leaves the
// scan at its first white, and a direction none of whose lanes is left reads no further rows.
// A lane's count for a direction, how many rows it passes on black as BlackStepsOfAll counts them,
// is the last k whose mask holds it.
struct RowScans {
  int32_t reach = 0;
  std::vector<uint64_t> open;
  int32_t up[9][64];  // the counts, laid out direction by direction, for the lanes asked for
  int32_t down[9][64];
  std::vector<int16_t> values;  // the crossing value of lanes whose scans all agree, by distance and counts
};

void ScanRowLanes(int32_t a, int32_t first, uint64_t lanes, RowScans& scans) {
  const ptrdiff_t words = ptrdiff_t(PageBitmapRowWords);
  const int32_t reach = scans.reach;
  uint64_t* open = scans.open.data();
  for (int32_t side = 0; side < 2; ++side) {
    const int32_t step = side == 0 ? -1 : +1;
    for (int32_t d = -4; d <= 4; ++d) {
      uint64_t* masks = open + size_t((side * 9 + d + 4) * (reach + 1));
      uint64_t left = lanes;
      masks[0] = left;
      const uint32_t* row = PageBitmapPixels + ptrdiff_t(a) * words;
      int32_t k = 1;
      for (; k <= reach && left; ++k) {
        row += step * words;
        left &= RowBits64(row, first + ((step * k * d + 2) >> 2));
        masks[k] = left;
      }
      for (; k <= reach; ++k) masks[k] = 0;
    }
  }
}

// The lanes whose nine directions all pass the same number of rows up, and all the same down: a
// plain stretch of line, as most of a band's pixels are.
uint64_t AgreeingLanes(const RowScans& scans, uint64_t lanes) {
  const int32_t reach = scans.reach;
  const uint64_t* open = scans.open.data();
  uint64_t agree = lanes;
  for (int32_t side = 0; side < 2 && agree; ++side)
    for (int32_t k = 1; k <= reach; ++k) {
      uint64_t all = ~uint64_t(0), any = 0;
      for (int32_t d = 0; d < 9; ++d) {
        const uint64_t m = open[size_t((side * 9 + d) * (reach + 1) + k)];
        all &= m;
        any |= m;
      }
      agree &= all | ~any;
    }
  return agree;
}

// The counts of the lanes asked for, direction by direction, into scans.up and scans.down.
void CountLanes(RowScans& scans, uint64_t lanes) {
  const int32_t reach = scans.reach;
  const uint64_t* open = scans.open.data();
  for (int32_t side = 0; side < 2; ++side) {
    int32_t (*counts)[64] = side == 0 ? scans.up : scans.down;
    for (int32_t d = 0; d < 9; ++d) {
      const uint64_t* masks = open + size_t((side * 9 + d) * (reach + 1));
      int32_t* direction = counts[d];
      for (int32_t k = 1; k <= reach; ++k)
        for (uint64_t ended = lanes & masks[k - 1] & ~masks[k]; ended; ended &= ended - 1)
          direction[__builtin_ctzll(ended)] = k - 1;
      for (uint64_t stayed = lanes & masks[reach]; stayed; stayed &= stayed - 1) direction[__builtin_ctzll(stayed)] = reach;
    }
  }
}

// Every black pixel of a line's band takes its crossing value, row by row: a band row's pixels
// share their scans' rows (RowScans). The pixels are those CrossingValue measures one by one, with
// the same values; the few whose scans could leave the page are measured by it.
void MeasureLinePixels(const StaveRecord& s) {
  int32_t e = s.spread + s.interline / 20;
  int32_t t = s.thickness / 2;
  int32_t reach = (s.interline / 8 + 3 * s.spread / 2 + 512) / 1024;
  int32_t first = std::max(s.left, 0);
  int32_t end = std::min(s.right, PageBitmapWidth);
  const size_t columns = end > first ? size_t(end - first) : 0;
  std::vector<int32_t> tops(columns), bottoms(columns), lineRows(columns);
  struct BlockRows {
    int32_t anyFrom, anyTo, allFrom, allTo;
  };
  std::vector<BlockRows> blockRows((columns + 63) / 64);
  RowScans scans;
  scans.reach = reach;
  scans.open.assign(size_t(18) * size_t(reach + 1), 0);
  KeptMean* const kept = KeptMeans();
  for (int32_t k = 0; k < s.lineCount; ++k) {
    EngineYield();
    if (!s.lineRows[k]) continue;
    int32_t rowsFrom = PageBitmapHeight, rowsTo = 0;
    for (int32_t c = first; c < end; ++c) {
      const size_t i = size_t(c - first);
      int32_t y = s.lineRows[k][c];
      tops[i] = bottoms[i] = 0;
      if (y < 0) continue;  // no line known at this column
      lineRows[i] = (y + 512) / 1024;
      tops[i] = std::max(0, (y - e - t + 512) / 1024);
      bottoms[i] = std::min(PageBitmapHeight, (y + e + t + 512) / 1024);
      if (tops[i] < bottoms[i]) rowsFrom = std::min(rowsFrom, tops[i]), rowsTo = std::max(rowsTo, bottoms[i]);
    }
    // Each block of 64 columns: the rows where any of its columns lies in the band, and those
    // where all of them do.
    for (size_t block = 0; block < blockRows.size(); ++block) {
      BlockRows& b = blockRows[block];
      b = BlockRows{PageBitmapHeight, 0, 0, PageBitmapHeight};
      for (size_t i = block * 64; i < std::min(columns, block * 64 + 64); ++i) {
        if (tops[i] < bottoms[i]) b.anyFrom = std::min(b.anyFrom, tops[i]), b.anyTo = std::max(b.anyTo, bottoms[i]);
        b.allFrom = std::max(b.allFrom, tops[i]);
        b.allTo = std::min(b.allTo, bottoms[i]);
      }
    }
    for (int32_t r = rowsFrom; r < rowsTo; ++r) {
      RowSpan& span = LineSpans[size_t(r)];
      if (first < end) span = RowSpan{std::min(span.first, first), std::max(span.end, end)};
      const uint32_t* pageRow = PageBitmapPixels + size_t(r) * size_t(PageBitmapRowWords);
      uint8_t* mapRow = LineMap.rowAddresses[r];
      const bool rowScansStay = r - reach >= 0 && r + reach < PageBitmapHeight;
      for (int32_t b0 = first; b0 < end; b0 += 64) {
        const int32_t n = std::min(64, end - b0);
        const size_t block = size_t(b0 - first) / 64;
        if (r < blockRows[block].anyFrom || r >= blockRows[block].anyTo) continue;
        uint64_t band = 0;
        if (r >= blockRows[block].allFrom && r < blockRows[block].allTo) {
          band = n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
        } else {
          for (int32_t i = 0; i < n; ++i) {
            const size_t j = size_t(b0 + i - first);
            if (r >= tops[j] && r < bottoms[j]) band |= uint64_t(1) << i;
          }
        }
        // The columns whose scans stay inside the page's sides, reach to width - reach - 1.
        uint64_t staying = 0;
        if (rowScansStay) {
          const int32_t low = std::max(reach - b0, 0), high = std::min(PageBitmapWidth - reach - b0, n);
          if (low < high) staying = (high - low == 64 ? ~uint64_t(0) : ((uint64_t(1) << (high - low)) - 1)) << low;
        }
        staying &= band;
        const uint64_t black = band & RowBits64(pageRow, b0);
        if (!black) continue;
        for (uint64_t edge = black & ~staying; edge; edge &= edge - 1) {
          const int32_t c = b0 + __builtin_ctzll(edge);
          mapRow[c] = uint8_t(CrossingValue(r, c, reach, lineRows[size_t(c - first)]));
        }
        const uint64_t lanes = black & staying;
        if (!lanes) continue;
        ScanRowLanes(r, b0, lanes, scans);
        const uint64_t agreeing = AgreeingLanes(scans, lanes);
        const uint64_t others = lanes & ~agreeing;
        if (others) CountLanes(scans, others);
        int32_t away = -1;
        const double* powers = nullptr;
        for (uint64_t m = others; m; m &= m - 1) {
          const int32_t i = __builtin_ctzll(m), c = b0 + i;
          const int32_t a = std::abs(lineRows[size_t(c - first)] - r);
          if (a != away) powers = ExtentPowersFor(reach, away = a);
          double sum = 0;
          for (int32_t d = 0; d < 9; ++d)
            sum += powers[size_t(scans.up[d][i]) * size_t(reach + 1) + size_t(scans.down[d][i])];
          mapRow[c] = uint8_t(ValueOfMeanIn(kept, sum / 9.0));
        }
        if (!agreeing) continue;
        // The lanes whose directions agree, by their counts up and down (those of the upright
        // direction): their value is the same sum of nine equal powers for every lane at a distance.
        const uint64_t* upright = scans.open.data() + size_t(4 * (reach + 1));
        const uint64_t* uprightDown = scans.open.data() + size_t(13 * (reach + 1));
        for (int32_t u = 0; u <= reach; ++u) {
          const uint64_t withU = agreeing & upright[u] & ~(u < reach ? upright[u + 1] : 0);
          for (int32_t v = 0; withU && v <= reach; ++v) {
            const uint64_t withUV = withU & uprightDown[v] & ~(v < reach ? uprightDown[v + 1] : 0);
            for (uint64_t m = withUV; m; m &= m - 1) {
              const int32_t c = b0 + __builtin_ctzll(m);
              const int32_t a = std::abs(lineRows[size_t(c - first)] - r);
              const size_t at = (size_t(a) * size_t(reach + 1) + size_t(u)) * size_t(reach + 1) + size_t(v);
              if (at >= scans.values.size()) scans.values.resize(at + 1, -1);
              int16_t& value = scans.values[at];
              if (value < 0) {
                const double power = ExtentPowersFor(reach, a)[size_t(u) * size_t(reach + 1) + size_t(v)];
                double sum = 0;
                for (int32_t d = 0; d < 9; ++d) sum += power;
                value = int16_t(ValueOfMeanIn(kept, sum / 9.0));
              }
              mapRow[c] = uint8_t(value);
            }
          }
        }
      }
    }
  }
}

}  // namespace

namespace {

// The rows a line band covers, and those within the keeping's neighbourhood of them: the map rows
// the erasure reads. The bands are those MeasureLinePixels measures.
std::vector<uint8_t> RowsTheErasureReads() {
  int64_t total = 0;
  int32_t reach = 0;
  for (const KernelEntry& k : MakeKernel(GetLineThickness(), &total)) reach = std::max({reach, std::abs(k.row), std::abs(k.column)});
  std::vector<uint8_t> read(size_t(PageBitmapHeight), 0);
  for (int32_t n = 0; n < GetStaveCount(); ++n) {
    const StaveRecord& s = StaveTable.records[n];
    const int32_t e = s.spread + s.interline / 20, t = s.thickness / 2;
    const int32_t first = std::max(s.left, 0), end = std::min(s.right, PageBitmapWidth);
    int32_t from = PageBitmapHeight, to = 0;
    for (int32_t k = 0; k < s.lineCount; ++k) {
      if (!s.lineRows[k]) continue;
      for (int32_t c = first; c < end; ++c) {
        const int32_t y = s.lineRows[k][c];
        if (y < 0) continue;
        const int32_t top = std::max(0, (y - e - t + 512) / 1024);
        const int32_t bottom = std::min(PageBitmapHeight, (y + e + t + 512) / 1024);
        if (top < bottom) from = std::min(from, top), to = std::max(to, bottom);
      }
    }
    if (from >= to) continue;
    const int32_t low = int32_t(std::max<int64_t>(0, int64_t(from) - reach));
    const int32_t high = int32_t(std::min<int64_t>(PageBitmapHeight, int64_t(to) + reach));
    std::fill(read.begin() + low, read.begin() + high, uint8_t(1));
  }
  return read;
}

}  // namespace

void FreeStaveLineMap() {
  if (LineMap.pixels || LineMap.rowAddresses) FreeByteImage(&LineMap);
  LineMap = ByteImage{};
  std::vector<RowSpan>().swap(LineSpans);
}

void EraseStaveLines() {
  // Without staves there is no line to remove (and no thickness to size the neighbourhood).
  if (GetStaveCount() == 0 || PageBitmapWidth <= 0 || PageBitmapHeight <= 0 || !PageBitmapPixels) return;
  FreeStaveLineMap();
  LineMap.top = 0;
  LineMap.left = 0;
  LineMap.rows = PageBitmapHeight;
  LineMap.columns = PageBitmapWidth;
  // Only the rows of the line bands and those the neighbourhood of a band pixel reaches are ever
  // read: the others are left as they are allocated.
  const std::vector<uint8_t> read = RowsTheErasureReads();
  QZ_CHECK(int64_t(LineMap.rows) * LineMap.columns <= INT32_MAX &&
           int64_t(LineMap.rows) * int64_t(sizeof(uint8_t*)) <= INT32_MAX);
  QZ_ALLOC(HeapAlloc(LineMap.pixels, int32_t(int64_t(LineMap.rows) * LineMap.columns)));
  QZ_ALLOC(HeapAlloc(LineMap.rowAddresses, int32_t(LineMap.rows * sizeof(uint8_t*))));
  for (int32_t i = 0; i < LineMap.rows; ++i) LineMap.rowAddresses[i] = LineMap.pixels + size_t(i) * LineMap.columns;
  for (int32_t r = 0; r < PageBitmapHeight;) {
    if (!read[size_t(r)]) {
      ++r;
      continue;
    }
    int32_t end = r;
    while (end < PageBitmapHeight && read[size_t(end)]) ++end;
    ExtractPixelBytes(LineMap.rowAddresses[r], r, 0, end - r, PageBitmapWidth);
    r = end;
  }
  for (int32_t r = 0; r < PageBitmapHeight; ++r) {
    EngineYield();
    if (!read[size_t(r)]) continue;
    uint8_t* row = LineMap.rowAddresses[r];
    int32_t c = 0;
    // Bytes of 0 and 1, eight at a time: a 1 times the difference of the two map bytes carries
    // into no neighbour.
    static_assert(kBlackByte > kWhiteByte);
    constexpr uint64_t kEach = 0x0101010101010101ull;
    for (; c + 8 <= PageBitmapWidth; c += 8) {
      uint64_t eight;
      std::memcpy(&eight, row + c, sizeof eight);
      eight = eight * uint64_t(kBlackByte - kWhiteByte) + kEach * kWhiteByte;
      std::memcpy(row + c, &eight, sizeof eight);
    }
    for (; c < PageBitmapWidth; ++c) row[c] = row[c] ? kBlackByte : kWhiteByte;
  }
  LineSpans.assign(size_t(PageBitmapHeight), RowSpan{PageBitmapWidth, 0});
  for (int32_t s = 0; s < GetStaveCount(); ++s) MeasureLinePixels(StaveTable.records[s]);
  KeepCrossings();
  for (int32_t r = 0; r < PageBitmapHeight; ++r) {
    EngineYield();
    const uint8_t* row = LineMap.rowAddresses[r];
    // The row and its columns lie on the page: a pixel is cleared in its word straight away.
    uint32_t* pageRow = PageBitmapPixels + size_t(r) * size_t(PageBitmapRowWords);
    const RowSpan span = LineSpans[size_t(r)];
    for (int32_t c = span.first; c < span.end; ++c) {
      // A byte of 63 or less, a line pixel not kept, has neither of the top two bits: eight bytes
      // that all have the ordinary bit are passed over at once.
      while (c + 8 <= span.end && AllEightHave(row + c, kOrdinaryBit)) c += 8;
      if (c >= span.end) break;
      if (row[c] <= 63) pageRow[c >> 5] &= ~(1u << (c & 31));
    }
  }
  FreeStaveLineMap();
}

}  // namespace quenz
