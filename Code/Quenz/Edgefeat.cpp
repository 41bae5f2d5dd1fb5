#include "Quenz/Edgefeat.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Quenz/EngineAbort.h"
#include "Quenz/smooth.h"

namespace quenz {

uint8_t PowerTable[4096];
uint8_t DirectionTable[256][256][2];
uint8_t EdgeDistanceTable[256][256];

namespace {

bool gTablesBuilt = false;
// EdgeDistanceTable with room after it, [spread][difference] at spread * 256 + difference, for the
// distance that gathers eight entries at once: each is read as the low byte of four (the last with
// the three bytes of room). Bytes rather than words keep the rows a search touches in a quarter of
// the cache lines: the entries of small differences, the most asked for, share one line a row.
alignas(64) uint8_t gGatheredDistance[256 * 256 + 4];
// Per spread code, the least distance a feature of that spread can give (its table row's least).
uint8_t gSpreadFloor[256];
// The least a feature outside its band is to add: smaller bands put more features outside but
// count each for less; about half of what a feature adds at its most left the fewest references
// to measure on a dense page (a tenth of them, against two fifths left by the first exact block).
constexpr int32_t kScreenStep = 120;
// Per spread code, the screen's band half width (the least difference from which on every entry of
// the row is at least kScreenStep above its least) and the least those entries add, in eighths.
uint8_t gScreenReach[256], gScreenCost[256];

#if defined(__x86_64__)
bool ProcessorGathers() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#else
bool ProcessorGathers() { return false; }
#endif

std::atomic<bool> gWideDistance{ProcessorGathers()};

// One computation at a time: the sample grid, its smoothing and the zone accumulators.
uint8_t gSamples[32][32];
int32_t gSmoothed[32][32];
// [plane][row band][column band]: the axis sums (low halves) and the diagonal sums (high halves).
int32_t gAxis[4][8][8];
int32_t gDiagonal[4][8][8];

constexpr int32_t kRowBand[30] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3,
                                  4, 4, 4, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7};
constexpr int32_t kColumnBand[30] = {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 2,
                                     5, 5, 5, 5, 5, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7};
struct BandRange {
  int32_t first, last;
};
struct ZoneGroup {
  const BandRange* rows;
  int32_t rowCount;
  const BandRange* columns;
  int32_t columnCount;
};
constexpr BandRange kRows5[] = {{0, 0}, {1, 2}, {3, 4}, {5, 6}, {7, 7}};
constexpr BandRange kRows3[] = {{0, 1}, {2, 5}, {6, 7}};
constexpr BandRange kRows2[] = {{0, 3}, {4, 7}};
constexpr BandRange kColumns3[] = {{0, 1}, {2, 5}, {6, 7}};
constexpr BandRange kColumns4[] = {{0, 0}, {1, 2}, {5, 6}, {7, 7}};
constexpr BandRange kColumns2[] = {{0, 3}, {4, 7}};
constexpr ZoneGroup kGroupA{kRows5, 5, kColumns3, 3};
constexpr ZoneGroup kGroupB{kRows3, 3, kColumns4, 4};
constexpr ZoneGroup kGroupC{kRows3, 3, kColumns3, 3};
constexpr ZoneGroup kGroupD{kRows3, 3, kColumns2, 2};
constexpr ZoneGroup kGroupE{kRows2, 2, kColumns3, 3};
constexpr ZoneGroup kGroupF{kRows2, 2, kColumns2, 2};

int32_t RoundHalfAway(double v) { return int32_t(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

#if defined(__x86_64__)
// A line of at most 64 pixels summed across each cell's three sample columns by byte shuffles: the
// line in pieces of 16, each in both halves of a register, and per sample and piece the column
// within the piece of each cell whose column lies in it (the top bit set for the others, which
// the shuffle makes 0). picks[c][p]: sample c, piece p; pieces: how many the line has.
struct ShuffledColumns {
  __m256i picks[3][4];
  int32_t pieces;
};

__attribute__((target("avx2"))) void MakeShuffledColumns(const int32_t (&columns)[32][3], int32_t k, int32_t width,
                                                         ShuffledColumns* out) {
  out->pieces = (width + 15) / 16;
  for (int32_t c = 0; c < 3; ++c)
    for (int32_t p = 0; p < out->pieces; ++p) {
      alignas(32) uint8_t pick[32];
      for (int32_t j = 0; j < 32; ++j) {
        const bool in = j >= k && j < 32 - k && columns[j][c] / 16 == p;
        pick[j] = in ? uint8_t(columns[j][c] % 16) : 0x80;
      }
      out->picks[c][p] = _mm256_load_si256(reinterpret_cast<const __m256i*>(pick));
    }
}

__attribute__((target("avx2"))) void SumLineShuffled(const uint8_t* line, int32_t width, const ShuffledColumns& g,
                                                     uint8_t (&sums)[32]) {
  alignas(16) uint8_t padded[64] = {};
  std::memcpy(padded, line, size_t(width));
  __m256i total = _mm256_setzero_si256();
  for (int32_t p = 0; p < g.pieces; ++p) {
    const __m256i piece = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(padded + 16 * p)));
    for (int32_t c = 0; c < 3; ++c) total = _mm256_add_epi8(total, _mm256_shuffle_epi8(piece, g.picks[c][p]));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums), total);
}
#endif

void SampleGrid(const uint8_t* image, int32_t width, int32_t height, int32_t k) {
  std::memset(gSamples, 0, sizeof gSamples);
  const int64_t n = 32 - 2 * k;
  const int64_t h = int64_t(height) << 22, w = int64_t(width) << 22;
  const int64_t rowStep = h / n, rowThird = h / (3 * n), firstRow = h / (2 * n);
  const int64_t columnStep = w / n, columnThird = w / (3 * n), firstColumn = w / (2 * n);
  // A cell's three sample columns are the same in every row of cells: they are worked out once,
  // those off the image left out, and the cells from the first whose columns start past the
  // image's right side on are left empty.
  int32_t columns[32][3], columnCount[32];
  int32_t lastColumn = 32 - k;
  bool allThree = true;
  for (int32_t j = k; j < 32 - k; ++j) {
    int64_t t = firstColumn + (j - k) * columnStep;
    const int64_t at[3] = {(t - columnThird) >> 22, t >> 22, (t + columnThird) >> 22};
    if (at[0] >= width) {
      lastColumn = j;
      allThree = false;
      break;
    }
    columnCount[j] = 0;
    for (int64_t c : at)
      if (c >= 0 && c < width) columns[j][columnCount[j]++] = int32_t(c);
    allThree = allThree && columnCount[j] == 3;
  }
  const bool shared = gWideDistance.load(std::memory_order_relaxed);
  // The sample rows of successive cell rows never go back up, and a box under 96 lines high
  // gives most lines to two or three of them: on the shared road a line's samples are summed
  // across each cell's columns once, when it first comes, and added as they are to every cell row
  // that takes it (a sum of nine samples of 0 and 1 fits its byte). The same sums as cell by cell.
  uint8_t lineSums[32] = {};
  int64_t summedLine = -1;
#if defined(__x86_64__)
  // The shared road is taken only where the processor has the wide lanes.
  const bool shuffled = shared && allThree && width <= 64;
  ShuffledColumns g;
  if (shuffled) MakeShuffledColumns(columns, k, width, &g);
#endif
  for (int32_t i = k; i < 32 - k; ++i) {
    int64_t m = firstRow + (i - k) * rowStep;
    int64_t rows[3] = {(m - rowThird) >> 22, m >> 22, (m + rowThird) >> 22};
    if (rows[2] < 0) continue;
    if (rows[0] >= height) break;
    if (shared) {
      uint8_t cells[32] = {};
      for (int64_t r : rows) {
        if (r < 0 || r >= height) continue;
        if (r != summedLine) {
          const uint8_t* line = image + r * width;
#if defined(__x86_64__)
          if (shuffled) {
            SumLineShuffled(line, width, g, lineSums);
          } else
#endif
          if (allThree) {
            for (int32_t j = k; j < 32 - k; ++j)
              lineSums[j] = uint8_t(line[columns[j][0]] + line[columns[j][1]] + line[columns[j][2]]);
          } else {
            for (int32_t j = k; j < lastColumn; ++j) {
              uint32_t sum = 0;
              for (int32_t c = 0; c < columnCount[j]; ++c) sum += line[columns[j][c]];
              lineSums[j] = uint8_t(sum);
            }
          }
          summedLine = r;
        }
        for (int32_t j = 0; j < 32; ++j) cells[j] = uint8_t(cells[j] + lineSums[j]);
      }
      std::memcpy(gSamples[i], cells, sizeof cells);
      continue;
    }
    // Each cell's sum over the cell row's lines on the image (the same sum in any order).
    int32_t sums[32] = {};
    for (int64_t r : rows) {
      if (r < 0 || r >= height) continue;
      const uint8_t* line = image + r * width;
      for (int32_t j = k; j < lastColumn; ++j)
        for (int32_t c = 0; c < columnCount[j]; ++c) sums[j] += line[columns[j][c]];
    }
    for (int32_t j = k; j < lastColumn; ++j) gSamples[i][j] = uint8_t(sums[j]);
  }
}

// Gradients over the smoothed grid, summed per band cell into the planes of their direction.
void SumDirections() {
  std::memset(gAxis, 0, sizeof gAxis);
  std::memset(gDiagonal, 0, sizeof gDiagonal);
  for (int32_t r = 0; r < 30; ++r)
    for (int32_t c = 0; c < 30; ++c) {
      int32_t tl = gSmoothed[r][c], tr = gSmoothed[r][c + 2];
      int32_t bl = gSmoothed[r + 2][c], br = gSmoothed[r + 2][c + 2];
      int32_t gy = (tl + tr) - (bl + br), gx = (tl + bl) - (tr + br);
      int32_t a = std::abs(gx) / 16, b = std::abs(gy) / 16;
      if (a > 255) a = 255;
      if (b > 255) b = 255;
      const uint8_t* weights = DirectionTable[a][b];
      int32_t axis = b >= a ? (gy >= 0 ? 0 : 1) : (gx >= 0 ? 2 : 3);
      int32_t diagonal = gy >= 0 ? (gx < 0 ? 0 : 2) : (gx >= 0 ? 1 : 3);
      int32_t R = kRowBand[r], C = kColumnBand[c];
      gAxis[axis][R][C] += weights[0];
      gDiagonal[diagonal][R][C] += weights[1];
    }
}

#if defined(__x86_64__)
// SumDirections with the gradients, their weights and their planes worked out eight cells at a
// time; the sums are of the same weights in the same cells, so they are the same to the last unit.
//
// The two weights of a cell go into one sum of its pair of planes (the axis weight in the low 16
// bits, the diagonal one in the high): a band cell gathers at most 6 rows of 7 cells of weights
// under 256, 10710, so neither half carries into the other. The pairs' sums are split into the
// planes at the end. The signs of the two gradients and which is the larger fix both planes, so
// only eight of the sixteen pairs can come: a pair is kept as those three bits (kind, below).
//
// Neighbouring cells mostly share their band cell and their pair of planes (a flat stretch always
// does), so each add would wait on the one before it to the same sum: the cells of even and of odd
// columns add into two copies of the sums, two chains half as long that run side by side, added
// together at the end (all of a band cell's weights together still fit each half).
constexpr int32_t kPairCopy = 8 * 64;
// A pair's kind: 4 where the gradient across the columns is the larger, 2 where the one across the
// rows is negative, 1 where the one across the columns is. Its planes:
// b >= a: 0 up, 1 down; else 2 right, 3 left.
constexpr int32_t AxisOfKind(int32_t kind) { return kind & 4 ? 2 + (kind & 1) : (kind >> 1) & 1; }
// gy >= 0: 0 where gx < 0, else 2; gy < 0: 1 where gx >= 0, else 3.
constexpr int32_t DiagonalOfKind(int32_t kind) {
  return ((kind >> 1) & 1) + 2 * (((kind & 1) ^ 1) ^ ((kind >> 1) & 1));
}
// Per cell column, its band column and the copy of the sums it adds into (the two after the 30
// cell columns 0, for the last vector's load).
constexpr std::array<int32_t, 32> kColumnSumAt = [] {
  std::array<int32_t, 32> t{};
  for (int32_t c = 0; c < 30; ++c) t[size_t(c)] = kColumnBand[c] + (c % 2) * kPairCopy;
  return t;
}();

__attribute__((target("avx2"))) void SumDirectionsWide() {
  // [copy][kind][band row * 8 + band column]
  alignas(32) uint32_t pairs[2][8][64];
  std::memset(pairs, 0, sizeof pairs);
  uint32_t* const pairSums = &pairs[0][0][0];
  // Cells 22 to 29 are the last eight whose right neighbours lie in the row; 22 and 23 are worked
  // out twice, to the same values.
  constexpr int32_t kStarts[4] = {0, 8, 16, 22};
  const __m256i limit = _mm256_set1_epi32(255), one = _mm256_set1_epi32(1), four = _mm256_set1_epi32(4);
  for (int32_t r = 0; r < 30; ++r) {
    int32_t tableAt[32], pairAt[32];
    const __m256i bandRow = _mm256_set1_epi32(kRowBand[r] * 8);
    for (int32_t c0 : kStarts) {
      const __m256i tl = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&gSmoothed[r][c0]));
      const __m256i tr = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&gSmoothed[r][c0 + 2]));
      const __m256i bl = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&gSmoothed[r + 2][c0]));
      const __m256i br = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&gSmoothed[r + 2][c0 + 2]));
      const __m256i gy = _mm256_sub_epi32(_mm256_add_epi32(tl, tr), _mm256_add_epi32(bl, br));
      const __m256i gx = _mm256_sub_epi32(_mm256_add_epi32(tl, bl), _mm256_add_epi32(tr, br));
      const __m256i a = _mm256_min_epi32(_mm256_srli_epi32(_mm256_abs_epi32(gx), 4), limit);
      const __m256i b = _mm256_min_epi32(_mm256_srli_epi32(_mm256_abs_epi32(gy), 4), limit);
      // The weights' place in the table: read one by one below, where the loads of a row's cells
      // go side by side (a gather of eight costs more than the eight loads here).
      const __m256i at = _mm256_or_si256(_mm256_slli_epi32(a, 9), _mm256_slli_epi32(b, 1));
      // 1 where the gradient is negative, else 0.
      const __m256i gyNegative = _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), gy), one);
      const __m256i gxNegative = _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), gx), one);
      const __m256i sideways = _mm256_and_si256(_mm256_cmpgt_epi32(a, b), four);
      const __m256i kind = _mm256_or_si256(_mm256_or_si256(sideways, _mm256_slli_epi32(gyNegative, 1)), gxNegative);
      const __m256i cell =
          _mm256_add_epi32(bandRow, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&kColumnSumAt[c0])));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(&tableAt[c0]), at);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(&pairAt[c0]), _mm256_add_epi32(_mm256_slli_epi32(kind, 6), cell));
    }
    // Laid out in full: the loop's own counting cost as much as the adds.
#pragma GCC unroll 30
    for (int32_t c = 0; c < 30; ++c) {
      // The axis weight to the low 16 bits, the diagonal one to the high.
      const uint8_t* weights = &DirectionTable[0][0][0] + tableAt[c];
      pairSums[pairAt[c]] += uint32_t(weights[0]) | uint32_t(weights[1]) << 16;
    }
  }
  const __m256i lowHalves = _mm256_set1_epi32(0xFFFF);
  for (int32_t at = 0; at < 64; at += 8) {
    __m256i sums[8];
    for (int32_t p = 0; p < 8; ++p)
      sums[p] = _mm256_add_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(&pairs[0][p][at])),
                                 _mm256_load_si256(reinterpret_cast<const __m256i*>(&pairs[1][p][at])));
    for (int32_t plane = 0; plane < 4; ++plane) {
      __m256i axisSum = _mm256_setzero_si256(), diagonalSum = _mm256_setzero_si256();
      for (int32_t kind = 0; kind < 8; ++kind) {
        if (AxisOfKind(kind) == plane) axisSum = _mm256_add_epi32(axisSum, _mm256_and_si256(sums[kind], lowHalves));
        if (DiagonalOfKind(kind) == plane) diagonalSum = _mm256_add_epi32(diagonalSum, _mm256_srli_epi32(sums[kind], 16));
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(&gAxis[plane][0][0] + at), axisSum);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(&gDiagonal[plane][0][0] + at), diagonalSum);
    }
  }
}
#endif

// Zone sums of one plane half, row of zones by row of zones, each passed through the mapping. The
// zones are known when compiled, so the sums are laid out in full.
template <const ZoneGroup& g, class Map>
uint8_t* EmitZones(uint8_t* out, const int32_t (&plane)[8][8], Map map) {
#pragma GCC unroll 8
  for (int32_t zr = 0; zr < g.rowCount; ++zr)
#pragma GCC unroll 8
    for (int32_t zc = 0; zc < g.columnCount; ++zc) {
      int32_t sum = 0;
#pragma GCC unroll 8
      for (int32_t R = g.rows[zr].first; R <= g.rows[zr].last; ++R)
#pragma GCC unroll 8
        for (int32_t C = g.columns[zc].first; C <= g.columns[zc].last; ++C) sum += plane[R][C];
      *out++ = map(sum);
    }
  return out;
}

uint8_t Power(int32_t s) { return s > 4095 ? 255 : PowerTable[s]; }
uint8_t Scaled(int32_t s) { return s >= 8160 ? 255 : uint8_t(s / 32); }

void Compute(uint8_t out90[90], uint8_t* out40, uint8_t* out12, const uint8_t* image, int32_t width, int32_t height,
             int32_t margin) {
  QZ_CHECK(gTablesBuilt && out90 != nullptr);
  QZ_CHECK(width >= 0 && height >= 0 && width < kEdgeFeatureLimit && height < kEdgeFeatureLimit);
  QZ_CHECK(image != nullptr || width == 0 || height == 0);
  SampleGrid(image, width, height, margin);
  SmoothGrid32(gSmoothed, gSamples);
  for (int32_t c = 0; c < 32; ++c) gSmoothed[0][c] = gSmoothed[31][c] = 0;
#if defined(__x86_64__)
  if (gWideDistance.load(std::memory_order_relaxed))
    SumDirectionsWide();
  else
#endif
    SumDirections();
  uint8_t* p = out90;
  p = EmitZones<kGroupA>(p, gAxis[0], Power);
  p = EmitZones<kGroupA>(p, gAxis[1], Power);
  p = EmitZones<kGroupB>(p, gAxis[2], Power);
  p = EmitZones<kGroupB>(p, gAxis[3], Power);
  for (int32_t plane : {2, 3, 0, 1}) p = EmitZones<kGroupC>(p, gDiagonal[plane], Power);
  if (!out40) return;
  p = out40;
  p = EmitZones<kGroupD>(p, gAxis[0], Scaled);
  p = EmitZones<kGroupD>(p, gAxis[1], Scaled);
  p = EmitZones<kGroupE>(p, gAxis[2], Scaled);
  p = EmitZones<kGroupE>(p, gAxis[3], Scaled);
  for (int32_t plane : {2, 3, 0, 1}) p = EmitZones<kGroupF>(p, gDiagonal[plane], Scaled);
  if (!out12) return;
  for (int32_t k = 0; k < 6; ++k) {
    out12[k] = uint8_t((out40[k] + out40[k + 6]) / 2);
    out12[6 + k] = uint8_t((out40[12 + k] + out40[18 + k]) / 2);
  }
}

}  // namespace

const char* BuildEdgeFeatureTables() {
  if (gTablesBuilt) return nullptr;
  for (int32_t i = 0; i < 4096; ++i) {
    int32_t v = RoundHalfAway(0.5 * std::pow(double(i), 0.75));
    PowerTable[i] = uint8_t(v > 255 ? 255 : v);
  }
  std::memset(DirectionTable, 0, sizeof DirectionTable);
  // An entry depends on the larger and the smaller of its two gradients alone (the sum of their
  // squares is the same either way round): each pair is worked out once for both its places.
  for (int32_t a = 0; a <= 225; ++a)
    for (int32_t b = 0; b <= a; ++b) {
      if (a == 0 && b == 0) continue;  // no gradient, no weight: the wide road relies on it
      double big = a, small = b;
      double theta = std::atan2(small, big) / 0.785398164;
      double rho = std::sqrt(double(a) * a + double(b) * b) / 318.19815;
      DirectionTable[a][b][0] = DirectionTable[b][a][0] = uint8_t((1 - theta) * rho * 255);
      DirectionTable[a][b][1] = DirectionTable[b][a][1] = uint8_t(theta * rho * 255);
    }
  for (int32_t s = 0; s < 256; ++s) {
    double sigma = std::sqrt((s / 2.0) * (s / 2.0) + 9);
    double sigma2 = sigma * sigma;
    const double logSigma = std::log(sigma);
    for (int32_t d = 0; d < 256; ++d) {
      double d2 = double(d) * d, d4 = d2 * d2;
      double p = d4 > 12100 * sigma2 * sigma2 ? 27.5 : d2 / (2 * (d4 / (12100 * sigma2) + sigma2));
      double v = 8 * (p + logSigma);
      EdgeDistanceTable[s][d] = uint8_t(std::floor((v < 255.4 ? v : 255.4) + 0.5));
    }
    gSpreadFloor[s] = *std::min_element(EdgeDistanceTable[s], EdgeDistanceTable[s] + 256);
    std::memcpy(gGatheredDistance + s * 256, EdgeDistanceTable[s], 256);
    int32_t after[257];
    after[256] = INT32_MAX;
    for (int32_t d = 255; d >= 0; --d) after[d] = std::min(after[d + 1], int32_t(EdgeDistanceTable[s][d]));
    int32_t d = 0;
    while (d < 255 && after[d] - gSpreadFloor[s] < kScreenStep) ++d;
    gScreenReach[s] = uint8_t(d);
    gScreenCost[s] = uint8_t((after[d] - gSpreadFloor[s]) >> 3);
  }
  gTablesBuilt = true;
  return nullptr;
}

// The tables stay for the life of the process.
void ReleaseEdgeFeatureTables() {}

void ComputeEdgeFeatures(uint8_t out90[90], uint8_t* out40, uint8_t* out12, const uint8_t* image, int32_t width,
                         int32_t height) {
  Compute(out90, out40, out12, image, width, height, 3);
}

void ComputeEdgeFeaturesWide(uint8_t out90[90], const uint8_t* image, int32_t width, int32_t height) {
  Compute(out90, nullptr, nullptr, image, width, height, 0);
}

namespace {

// The distance is checked against its bound a block of features at a time: a check per pair would
// cost about what it saves.
constexpr int32_t kDistanceBlock = 16;

int32_t LeastAfter(int32_t sum, const int32_t* floors, int32_t end) {
  return floors ? sum + floors[(end + kDistanceBlock - 1) / kDistanceBlock] : sum;
}

int32_t DistanceBelowPlain(const uint8_t* features, const uint8_t* reference, int32_t n, int32_t bound,
                           const int32_t* floors) {
  int32_t sum = 0;
  for (int32_t block = 0; block < n; block += kDistanceBlock) {
    const int32_t end = std::min(n, block + kDistanceBlock);
    for (int32_t i = block; i + 1 < end; i += 2) {
      const uint8_t* word = reference + 2 * i;
      sum += EdgeDistanceTable[word[1]][std::abs(int32_t(features[i]) - word[0])];
      sum += EdgeDistanceTable[word[3]][std::abs(int32_t(features[i + 1]) - word[2])];
    }
    const int32_t least = LeastAfter(sum, floors, end);
    if (least >= bound) return least;
  }
  return sum;
}

// The nearest of the references, as EdgeFeatureNearestBelow answers it, with the distance of each
// worked out by Measure.
using DistanceMeasure = int32_t (*)(const uint8_t*, const uint8_t*, int32_t, int32_t, const int32_t*);
template <DistanceMeasure Measure>
inline int32_t Nearest(const uint8_t* features, const uint8_t* const* references, const int32_t* const* floors,
                       int32_t count, int32_t n, int32_t bound, int32_t* distance) {
  int32_t best = INT32_MAX, nearest = -1;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t limit = std::min(best, bound);
    if (floors[i][0] >= limit) continue;
    const int32_t d = Measure(features, references[i], n, limit, floors[i]);
    if (d < limit) best = d, nearest = i;
  }
  *distance = best;
  return nearest;
}

#if defined(__x86_64__)
// The distance table's entries at eight indices (spread * 256 + difference).
__attribute__((target("avx2"), always_inline)) inline __m256i GatherDistances(__m256i index) {
  const __m256i four = _mm256_i32gather_epi32(reinterpret_cast<const int*>(gGatheredDistance), index, 1);
  return _mm256_and_si256(four, _mm256_set1_epi32(0xFF));
}

// The table entries of the eight features from i of a reference, with those features widened in f.
__attribute__((target("avx2"), always_inline)) inline __m256i GatheredEntries(__m256i f, const uint8_t* reference,
                                                                              int32_t i) {
  // Each 32-bit lane: the mean in its low half, the spread in its high half; shifted right by 8, a
  // lane is the spread times 256 (the mean, under 256, drops out).
  const __m256i words = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(reference + 2 * i)));
  const __m256i mean = _mm256_and_si256(words, _mm256_set1_epi32(0xFFFF)), spreadRow = _mm256_srli_epi32(words, 8);
  return GatherDistances(_mm256_or_si256(spreadRow, _mm256_abs_epi32(_mm256_sub_epi32(f, mean))));
}

__attribute__((target("avx2"), always_inline)) inline int32_t SumOfLanes(__m256i entries) {
  __m128i four = _mm_add_epi32(_mm256_castsi256_si128(entries), _mm256_extracti128_si256(entries, 1));
  four = _mm_add_epi32(four, _mm_shuffle_epi32(four, 0x4E));
  four = _mm_add_epi32(four, _mm_shuffle_epi32(four, 0xB1));
  return _mm_cvtsi128_si32(four);
}

// Eight features at a time: their table entries gathered from the table in one step. The sum is of
// the same entries, so the distance is the same to the last unit.
__attribute__((target("avx2"))) int32_t DistanceBelowWide(const uint8_t* features, const uint8_t* reference,
                                                           int32_t n, int32_t bound, const int32_t* floors) {
  int32_t sum = 0, i = 0;
  for (int32_t block = 0; block < n; block += kDistanceBlock) {
    const int32_t end = std::min(n, block + kDistanceBlock);
    __m256i entries = _mm256_setzero_si256();
    for (; i + 8 <= end; i += 8) {
      const __m256i f = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(features + i)));
      entries = _mm256_add_epi32(entries, GatheredEntries(f, reference, i));
    }
    sum += SumOfLanes(entries);
    for (; i < end; ++i) sum += EdgeDistanceTable[reference[2 * i + 1]][std::abs(int32_t(features[i]) - reference[2 * i])];
    const int32_t least = LeastAfter(sum, floors, end);
    if (least >= bound) return least;
  }
  return sum;
}

// The table entries of the features [from, from + 16) of a reference, summed: two gathers of eight.
__attribute__((target("avx2"), always_inline)) inline int32_t GatheredBlock(const __m256i* f, const uint8_t* reference,
                                                                            int32_t from) {
  return SumOfLanes(_mm256_add_epi32(GatheredEntries(f[from / 8], reference, from),
                                     GatheredEntries(f[from / 8 + 1], reference, from + 8)));
}

// The nearest of the references, the distance of DistanceBelowWide worked out in the walk itself
// for a count of features known when compiled (the blocks laid out in full): the features are
// widened once for every reference, and a reference that passes its limit is left at the first
// block whose floors show it (a later check, or an earlier one, leaves the same references, as the
// floors never exceed what the features still to come add).
//
// Nearly every reference is measured over its first block and about half of them over the
// second, and whether one goes on is hard to foresee: walked one by one, each reference waited for
// its gathers before the next could start, and a wrong guess threw the work after it away. So a
// chunk of references has its first blocks summed one after the other with no decision between
// them, those whose first block with the floors after it reaches the bound are left, the second
// blocks of the rest are summed likewise and sifted again, and only what is left is walked in
// order with the limit that the nearest so far sets. The limit never exceeds the bound, so the
// references sifted out are those the walk would have left at their first or second block, and
// the walk checks both blocks again with its own limit: the answer is the walk's.
template <int32_t N>
__attribute__((target("avx2"))) int32_t NearestWide(const uint8_t* features, const uint8_t* const* references,
                                                     const int32_t* const* floors, int32_t count, int32_t bound,
                                                     int32_t* distance) {
  static_assert(N >= 2 * kDistanceBlock, "the first two blocks are sifted whole");
  constexpr int32_t kGathered = N / 8 * 8, kBlocks = (N + kDistanceBlock - 1) / kDistanceBlock, kChunk = 64;
  __m256i f[kGathered / 8 + 1];
#pragma GCC unroll 16
  for (int32_t i = 0; i < kGathered; i += 8)
    f[i / 8] = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(features + i)));
  int32_t best = INT32_MAX, nearest = -1;
  int32_t firstSum[kChunk], secondSum[kChunk], sifted[kChunk];
  for (int32_t c0 = 0; c0 < count; c0 += kChunk) {
    const int32_t m = std::min(kChunk, count - c0);
    for (int32_t q = 0; q < m; ++q) firstSum[q] = GatheredBlock(f, references[c0 + q], 0);
    int32_t kept = 0;
    for (int32_t q = 0; q < m; ++q) {
      sifted[kept] = q;
      kept += firstSum[q] + floors[c0 + q][1] < bound;
    }
    for (int32_t k = 0; k < kept; ++k) {
      const int32_t q = sifted[k];
      secondSum[q] = firstSum[q] + GatheredBlock(f, references[c0 + q], kDistanceBlock);
    }
    int32_t left = 0;
    for (int32_t k = 0; k < kept; ++k) {
      const int32_t q = sifted[k];
      sifted[left] = q;
      left += secondSum[q] + floors[c0 + q][2] < bound;
    }
    for (int32_t k = 0; k < left; ++k) {
      const int32_t q = sifted[k], r = c0 + q;
      const int32_t limit = std::min(best, bound);
      const int32_t* least = floors[r];
      if (firstSum[q] + least[1] >= limit || secondSum[q] + least[2] >= limit) continue;
      const uint8_t* reference = references[r];
      int32_t sum = secondSum[q];
      bool passed = false;
#pragma GCC unroll 16
      for (int32_t block = 2; block < kBlocks; ++block) {
        const int32_t from = block * kDistanceBlock, end = std::min(N, from + kDistanceBlock);
        __m256i entries = _mm256_setzero_si256();
        int32_t i = from;
#pragma GCC unroll 4
        for (; i + 8 <= end; i += 8) entries = _mm256_add_epi32(entries, GatheredEntries(f[i / 8], reference, i));
        sum += SumOfLanes(entries);
#pragma GCC unroll 8
        for (; i < end; ++i)
          sum += EdgeDistanceTable[reference[2 * i + 1]][std::abs(int32_t(features[i]) - reference[2 * i])];
        if (sum + least[block + 1] >= limit) {
          passed = true;
          break;
        }
      }
      if (!passed) best = sum, nearest = r;
    }
  }
  *distance = best;
  return nearest;
}

#endif

}  // namespace

namespace {

// The screen: 64 references a block, 90 features. A band's cost is kept in eighths, rounded down,
// so that eight features' costs summed in a byte stay under 256 (a sum past 255 would be kept at
// 255, which only makes the least smaller); the sums are counted back in whole units. A band is
// kept as its low end and its width: a value lies in it when its difference from the low end,
// taken modulo 256, is at most the width (one compare instead of one at each end).
constexpr int32_t kScreenBlock = 64, kScreenFeatures = 90, kScreenGroup = 8;
constexpr int32_t kScreenBandBytes = 3 * kScreenBlock;

size_t ScreenBandAt(int32_t block, int32_t feature) {
  return (size_t(block) * kScreenFeatures + size_t(feature)) * kScreenBandBytes;
}

void ScreenPlain(const uint8_t* features, const EdgeScreen& screen, int32_t block, uint16_t (&sums)[kScreenBlock]) {
  for (int32_t j = 0; j < kScreenBlock; ++j) {
    int32_t sum = 0;
    for (int32_t g = 0; g < kScreenFeatures; g += kScreenGroup) {
      int32_t group = 0;
      for (int32_t i = g; i < std::min(kScreenFeatures, g + kScreenGroup); ++i) {
        const uint8_t* band = screen.bands.data() + ScreenBandAt(block, i);
        if (uint8_t(features[i] - band[j]) > band[kScreenBlock + j]) group += band[2 * kScreenBlock + j];
      }
      sum += std::min(group, 255);
    }
    sums[j] = uint16_t(sum);
  }
}

#if defined(__x86_64__)
bool ProcessorMasks() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512bw");
}
std::atomic<bool> gWidestScreen{ProcessorMasks()};

// The same sums 32 references at a time: a value outside its band is left above 0 by the
// saturating difference from the width, and the bytes' saturating sums stop at 255 as the plain
// road's do.
__attribute__((target("avx2"))) void ScreenWide(const uint8_t* features, const EdgeScreen& screen, int32_t block,
                                                uint16_t (&sums)[kScreenBlock]) {
  const __m256i zero = _mm256_setzero_si256();
  for (int32_t half = 0; half < kScreenBlock; half += 32) {
    __m256i low = zero, high = zero;
    const uint8_t* band = screen.bands.data() + ScreenBandAt(block, 0) + half;
    for (int32_t g = 0; g < kScreenFeatures; g += kScreenGroup) {
      const int32_t end = std::min(kScreenFeatures, g + kScreenGroup);
      __m256i group = zero;
      for (int32_t i = g; i < end; ++i, band += kScreenBandBytes) {
        const __m256i f = _mm256_set1_epi8(char(features[i]));
        const __m256i from = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(band));
        const __m256i width = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(band + kScreenBlock));
        const __m256i cost = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(band + 2 * kScreenBlock));
        const __m256i beyond = _mm256_subs_epu8(_mm256_sub_epi8(f, from), width);
        group = _mm256_adds_epu8(group, _mm256_andnot_si256(_mm256_cmpeq_epi8(beyond, zero), cost));
      }
      low = _mm256_add_epi16(low, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(group)));
      high = _mm256_add_epi16(high, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(group, 1)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + half), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + half + 16), high);
  }
}

// The same sums 64 references at a time, where the processor has the mask registers: the compare
// gives the bands a value lies outside of, and only their costs are added.
__attribute__((target("avx512bw"))) void ScreenWidest(const uint8_t* features, const EdgeScreen& screen,
                                                      int32_t block, uint16_t (&sums)[kScreenBlock]) {
  const __m512i zero = _mm512_setzero_si512();
  __m512i low = zero, high = zero;
  const uint8_t* band = screen.bands.data() + ScreenBandAt(block, 0);
  for (int32_t g = 0; g < kScreenFeatures; g += kScreenGroup) {
    const int32_t end = std::min(kScreenFeatures, g + kScreenGroup);
    __m512i group = zero;
    for (int32_t i = g; i < end; ++i, band += kScreenBandBytes) {
      const __m512i f = _mm512_set1_epi8(char(features[i]));
      const __m512i from = _mm512_loadu_si512(band);
      const __m512i width = _mm512_loadu_si512(band + kScreenBlock);
      const __m512i cost = _mm512_loadu_si512(band + 2 * kScreenBlock);
      const __mmask64 outside = _mm512_cmpgt_epu8_mask(_mm512_sub_epi8(f, from), width);
      group = _mm512_mask_adds_epu8(group, outside, group, cost);
    }
    // Widened within each quarter: its first eight bytes into low, its last eight into high.
    low = _mm512_add_epi16(low, _mm512_unpacklo_epi8(group, zero));
    high = _mm512_add_epi16(high, _mm512_unpackhi_epi8(group, zero));
  }
  // Quarter q of low holds references 16q to 16q + 7, of high 16q + 8 to 16q + 15.
  const __m512i first = _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0);
  const __m512i second = _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4);
  _mm512_storeu_si512(sums, _mm512_permutex2var_epi64(low, first, high));
  _mm512_storeu_si512(sums + 32, _mm512_permutex2var_epi64(low, second, high));
}

// Which of a block's references are screened under the bound (bit j for reference j): eight at a
// time, each least distance with its sum counted back in whole units.
__attribute__((target("avx2"))) uint64_t KeptWide(const uint16_t (&sums)[kScreenBlock], const int32_t* least,
                                                  int32_t bound) {
  const __m256i limit = _mm256_set1_epi32(bound);
  uint64_t kept = 0;
  for (int32_t j = 0; j < kScreenBlock; j += 8) {
    const __m256i sum = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + j)));
    const __m256i total = _mm256_add_epi32(_mm256_slli_epi32(sum, 3),
                                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(least + j)));
    const int32_t under = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(limit, total)));
    kept |= uint64_t(uint32_t(under)) << j;
  }
  return kept;
}
#endif

void ScreenBlock(const uint8_t* features, const EdgeScreen& screen, int32_t block, uint16_t (&sums)[kScreenBlock]) {
#if defined(__x86_64__)
  if (gWideDistance.load(std::memory_order_relaxed)) {
    if (gWidestScreen.load(std::memory_order_relaxed)) return ScreenWidest(features, screen, block, sums);
    return ScreenWide(features, screen, block, sums);
  }
#endif
  ScreenPlain(features, screen, block, sums);
}

uint64_t KeptUnder(const uint16_t (&sums)[kScreenBlock], const int32_t* least, int32_t bound) {
#if defined(__x86_64__)
  if (gWideDistance.load(std::memory_order_relaxed)) return KeptWide(sums, least, bound);
#endif
  uint64_t kept = 0;
  for (int32_t j = 0; j < kScreenBlock; ++j) kept |= uint64_t(least[j] + 8 * sums[j] < bound) << j;
  return kept;
}

}  // namespace

void BuildEdgeScreen(const uint8_t* const* references, int32_t count, EdgeScreen* screen) {
  QZ_CHECK(gTablesBuilt && count >= 0 && screen != nullptr);
  const uint8_t* reach = gScreenReach;
  const uint8_t* cost = gScreenCost;
  const int32_t blocks = (count + kScreenBlock - 1) / kScreenBlock;
  screen->count = count;
  screen->bands.assign(size_t(blocks) * kScreenFeatures * kScreenBandBytes, 0);
  screen->least.assign(size_t(blocks) * kScreenBlock, 0);
  for (int32_t b = 0; b < blocks; ++b)
    for (int32_t i = 0; i < kScreenFeatures; ++i) {
      uint8_t* band = screen->bands.data() + ScreenBandAt(b, i);
      for (int32_t j = 0; j < kScreenBlock; ++j) {
        // The room after the last reference, and a reach of 0 (whose cost is 0): a band that
        // holds every value.
        band[kScreenBlock + j] = 255;
        const int32_t r = b * kScreenBlock + j;
        if (r >= count) continue;
        const int32_t mean = references[r][2 * i], spread = references[r][2 * i + 1];
        if (reach[spread] == 0) continue;
        // Outside [mean - reach + 1, mean + reach - 1] the difference is at least reach.
        const int32_t from = std::max(0, mean - reach[spread] + 1), to = std::min(255, mean + reach[spread] - 1);
        band[j] = uint8_t(from);
        band[kScreenBlock + j] = uint8_t(to - from);
        band[2 * kScreenBlock + j] = cost[spread];
      }
    }
  for (int32_t r = 0; r < count; ++r) {
    int32_t least = 0;
    for (int32_t i = 0; i < kScreenFeatures; ++i) least += gSpreadFloor[references[r][2 * i + 1]];
    screen->least[size_t(r)] = least;
  }
}

bool UseWidestEdgeScreen(bool on) {
#if defined(__x86_64__)
  return gWidestScreen.exchange(on && ProcessorMasks());
#else
  (void)on;
  return false;
#endif
}

void ScreenedDistances(const uint8_t* features, const EdgeScreen& screen, int32_t* out) {
  for (int32_t b = 0; b * kScreenBlock < screen.count; ++b) {
    uint16_t sums[kScreenBlock];
    ScreenBlock(features, screen, b, sums);
    for (int32_t j = 0; j < kScreenBlock && b * kScreenBlock + j < screen.count; ++j)
      out[b * kScreenBlock + j] = screen.least[size_t(b * kScreenBlock + j)] + 8 * sums[j];
  }
}

int32_t ScreenEdgeReferences(const uint8_t* features, const EdgeScreen& screen, int32_t bound, int32_t* kept) {
  int32_t found = 0;
  for (int32_t b = 0; b * kScreenBlock < screen.count; ++b) {
    alignas(64) uint16_t sums[kScreenBlock];
    ScreenBlock(features, screen, b, sums);
    const int32_t first = b * kScreenBlock, m = std::min(kScreenBlock, screen.count - first);
    uint64_t under = KeptUnder(sums, screen.least.data() + first, bound);
    if (m < kScreenBlock) under &= (uint64_t(1) << m) - 1;  // the room after the last reference
    for (; under != 0; under &= under - 1) kept[found++] = first + __builtin_ctzll(under);
  }
  return found;
}

int32_t EdgeFeatureNearestBelow(const uint8_t* features, const uint8_t* const* references, const int32_t* const* floors,
                                int32_t count, int32_t n, int32_t bound, int32_t* distance) {
  QZ_CHECK(n % 2 == 0 && count >= 0 && distance != nullptr);
#if defined(__x86_64__)
  if (gWideDistance.load(std::memory_order_relaxed)) {
    // The head finder's references have 90 features.
    if (n == 90) return NearestWide<90>(features, references, floors, count, bound, distance);
    return Nearest<DistanceBelowWide>(features, references, floors, count, n, bound, distance);
  }
#endif
  return Nearest<DistanceBelowPlain>(features, references, floors, count, n, bound, distance);
}

int32_t EdgeFeatureDistance(const uint8_t* features, const uint8_t* reference, int32_t n) {
  QZ_CHECK(n % 2 == 0);
#if defined(__x86_64__)
  // Eight features gathered at a time; with no bound and no floors it sums every one.
  if (gWideDistance.load(std::memory_order_relaxed)) return DistanceBelowWide(features, reference, n, INT32_MAX, nullptr);
#endif
  int32_t sum = 0;
  for (int32_t i = 0; i + 1 < n; i += 2) {
    const uint8_t* word = reference + 2 * i;
    sum += EdgeDistanceTable[word[1]][std::abs(int32_t(features[i]) - word[0])];
    sum += EdgeDistanceTable[word[3]][std::abs(int32_t(features[i + 1]) - word[2])];
  }
  return sum;
}

int32_t EdgeFeatureDistanceBelow(const uint8_t* features, const uint8_t* reference, int32_t n, int32_t bound,
                                 const int32_t* floors) {
  QZ_CHECK(n % 2 == 0);
  // With the reference's floors the features still to come count at their least, which ends the
  // search of a reference that cannot win long before its running sum alone would.
  if (floors && floors[0] >= bound) return floors[0];
#if defined(__x86_64__)
  if (gWideDistance.load(std::memory_order_relaxed)) return DistanceBelowWide(features, reference, n, bound, floors);
#endif
  return DistanceBelowPlain(features, reference, n, bound, floors);
}

bool UseGatheredEdgeDistance(bool on) {
  return gWideDistance.exchange(on && ProcessorGathers());
}

void EdgeDistanceFloors(const uint8_t* reference, int32_t n, int32_t* floors) {
  QZ_CHECK(gTablesBuilt && n % 2 == 0);
  const int32_t blocks = (n + kDistanceBlock - 1) / kDistanceBlock;
  floors[blocks] = 0;
  for (int32_t b = blocks - 1; b >= 0; --b) {
    int32_t least = 0;
    for (int32_t i = b * kDistanceBlock; i < std::min(n, (b + 1) * kDistanceBlock); ++i)
      least += gSpreadFloor[reference[2 * i + 1]];
    floors[b] = floors[b + 1] + least;
  }
}

int32_t EdgeReferenceBaseline(const uint8_t* reference, int32_t words) {
  int32_t sum = 0;
  for (int32_t i = 0; i < words; ++i) sum += EdgeDistanceTable[reference[4 * i + 1]][0] + EdgeDistanceTable[reference[4 * i + 3]][0];
  return sum;
}

int32_t EdgeSpreadCode(double sigma2) {
  double s = sigma2 > 9 ? 2 * std::sqrt(sigma2 - 9) : 0;
  int32_t code = int32_t(std::lround(s));
  return code > 255 ? 255 : code;
}

}  // namespace quenz
