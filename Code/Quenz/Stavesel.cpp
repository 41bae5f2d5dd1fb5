// The last steps of stave finding: pruning and scoring the records of all passes, the page
// interline, the true ends of every stave, the final selection, systems and braces, the marks of
// the runs on stave lines, and the staves handed over by the reading task.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "Quenz/EngineAbort.h"
#include "Quenz/Findscal.h"
#include "Quenz/Findstav.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/Onebpp.h"
#include "Quenz/mclassif.h"
#include "Quenz/SmoothedScan.h"
#include "Quenz/StandIns.h"
#include "Quenz/Stavefind.h"
#include "Quenz/smooth.h"
#include "Quenz/vertsegs.h"

namespace quenz {
namespace {

int32_t RoundDiv(int64_t num, int64_t den) {
  return int32_t(num >= 0 ? (num + den / 2) / den : (num - den / 2) / den);
}

StaveRecord& Rec(int32_t stave) {
  QZ_CHECK(stave >= 0 && stave < StaveTable.count);
  return StaveTable.records[stave];
}

// Row of a line in 1/1024 pixel, the column clamped into the stave.
int32_t LineAt(const StaveRecord& s, int32_t line, int32_t column) {
  return s.lineRows[line][std::clamp(column, s.left, std::max(s.left, s.right - 1))];
}
int32_t LinePx(const StaveRecord& s, int32_t line, int32_t column) { return LineAt(s, line, column) / 1024; }

// LinePx for the columns from..to - 1 (out[x - from]): the columns left of the stave read its
// first column, those right of it its last, and those between are divided in one loop.
void LinePxAlong(const StaveRecord& s, int32_t line, int32_t from, int32_t to, int32_t* out) {
  const int32_t first = s.left, last = std::max(s.left, s.right - 1);
  const int32_t* row = s.lineRows[line];
  int32_t x = from;
  for (; x < to && x < first; ++x) out[x - from] = row[first] / 1024;
  for (const int32_t stop = std::min(to, last + 1); x < stop; ++x) out[x - from] = row[x] / 1024;
  for (; x < to; ++x) out[x - from] = row[last] / 1024;
}

int32_t IL(int32_t hundredths) { return std::max(1, PageHundredthsToPixels(hundredths)); }

int32_t MiddleRow(const StaveRecord& s) { return RoundDiv(LineAt(s, 0, (s.left + s.right) / 2), 1024); }

int32_t InterlinePx(const StaveRecord& s) { return RoundDiv(s.interline, 1024); }

// Bit i says whether page column column + i (i < count <= 32) holds a black pixel in the rows
// first to last; columns and rows off the page are white.
inline uint32_t BlackBitsAcross(int32_t column, int32_t count, int32_t first, int32_t last) {
  first = std::max(first, 0), last = std::min(last, PageBitmapHeight - 1);
  const int32_t a = std::max(column, 0), b = std::min(column + count, PageBitmapWidth);
  if (!PageBitmapPixels || first > last || a >= b) return 0;
  // The columns lie within one word of the page or two.
  const size_t stride = size_t(PageBitmapRowWords);
  const uint32_t* w = PageBitmapPixels + size_t(first) * stride + size_t(a >> 5);
  uint64_t any;
  if ((a >> 5) == ((b - 1) >> 5)) {
    // Two rows a step.
    uint32_t even = 0, odd = 0;
    int32_t r = first;
    for (; r < last; r += 2, w += 2 * stride) even |= w[0], odd |= w[stride];
    if (r == last) even |= w[0];
    any = even | odd;
  } else {
    uint32_t low = 0, high = 0;
    for (int32_t r = first; r <= last; ++r, w += stride) low |= w[0], high |= w[1];
    any = low | uint64_t(high) << 32;
  }
  const uint64_t bits = (any >> (a & 31)) & ((uint64_t(1) << (b - a)) - 1);
  return uint32_t(bits << (a - column));
}

// Whether the 32 rows from at hold row only: the rows' differences ORed, a loop the compiler widens.
inline bool AllOnRow(const int32_t* at, int32_t row) {
  int32_t differ = 0;
  for (int32_t u = 0; u < 32; ++u) differ |= at[u] ^ row;
  return differ == 0;
}

// BlackBitsAcross for n (1 to 64) whole words of columns from each of one or two columns (all on
// the page, at most 32 apart) and the same rows, into bits[t] for column t: the page words under
// them are ORed row by row over all the words at once, a loop the compiler widens, and shifted into
// words of each column's columns.
void BlackBitsOfWords(const int32_t* column, int32_t targets, int32_t n, int32_t first, int32_t last,
                      uint32_t* const* bits) {
  first = std::max(first, 0), last = std::min(last, PageBitmapHeight - 1);
  if (!PageBitmapPixels || first > last) {
    for (int32_t t = 0; t < targets; ++t) std::fill_n(bits[t], n, 0u);
    return;
  }
  const int32_t low = targets == 1 ? column[0] : std::min(column[0], column[1]);
  const int32_t high = targets == 1 ? column[0] : std::max(column[0], column[1]);
  const int32_t w0 = low >> 5, words = ((high + 32 * n - 1) >> 5) - w0 + 1;
  const size_t stride = size_t(PageBitmapRowWords);
  uint32_t any[66];
  const uint32_t* w = PageBitmapPixels + size_t(first) * stride + size_t(w0);
  std::copy_n(w, words, any);
  // Two rows a step, which halves the loop's cost a row.
  int32_t r = first + 1;
  for (; r < last; r += 2, w += 2 * stride) {
    const uint32_t* __restrict one = w + stride;
    const uint32_t* __restrict two = w + 2 * stride;
    for (int32_t j = 0; j < words; ++j) any[j] |= one[j] | two[j];
  }
  if (r == last) {
    const uint32_t* __restrict one = w + stride;
    for (int32_t j = 0; j < words; ++j) any[j] |= one[j];
  }
  for (int32_t t = 0; t < targets; ++t) {
    const int32_t at = column[t] - 32 * w0, k = at >> 5, s = at & 31;
    uint32_t* __restrict out = bits[t];
    if (s == 0) {
      std::copy_n(any + k, n, out);
    } else {
      for (int32_t j = 0; j < n; ++j) out[j] = (any[k + j] >> s) | (any[k + j + 1] << (32 - s));
    }
  }
}

// A word of columns whose columns are not all on one row.
constexpr int32_t kMixedRows = INT32_MIN;

// For each word of 32 of the columns (the last may be short), the row all its columns share, or
// kMixedRows.
void WordRowsOf(const int32_t* rows, int32_t columns, int32_t* wordRows) {
  int32_t j = 0;
  for (; 32 * j + 32 <= columns; ++j) {
    const int32_t* at = rows + 32 * j;
    wordRows[j] = AllOnRow(at, at[0]) ? at[0] : kMixedRows;
  }
  if (32 * j < columns) {
    const int32_t* at = rows + 32 * j;
    int32_t differ = 0;
    for (int32_t u = 1; u < columns - 32 * j; ++u) differ |= at[u] ^ at[0];
    wordRows[j] = differ == 0 ? at[0] : kMixedRows;
  }
}

// For the columns x from..to - 1, bit (x - from) % 32 of bits[(x - from) / 32] says whether column
// x + shift holds a black pixel in the rows rows[x - from] + lo to rows[x - from] + hi (columns and
// rows off the page white); wordRows holds WordRowsOf the rows, and only the mixed words' rows are
// read. A line's row stays the same over stretches of columns, mostly whole words of them: a
// stretch of such words on the page is read at once, and each stretch within a word ORs its
// rows' words once.
void BlackBitsAlong(const int32_t* rows, const int32_t* wordRows, int32_t from, int32_t to, const int32_t* shift,
                    int32_t targets, int32_t lo, int32_t hi, uint32_t* const* bits) {
  const int32_t words = (to - from + 31) / 32;
  const int32_t least = targets == 1 ? shift[0] : std::min(shift[0], shift[1]);
  const int32_t most = targets == 1 ? shift[0] : std::max(shift[0], shift[1]);
  for (int32_t j = 0; j < words;) {
    const int32_t x = from + 32 * j, row = wordRows[j];
    if (row != kMixedRows) {
      int32_t n = 1;
      if (x + least >= 0) {
        // The following whole words on the same row, as long as their columns lie on the page.
        const int32_t reach = std::min<int64_t>(64, (std::min<int64_t>(to, int64_t(PageBitmapWidth) - most) - x) / 32);
        while (n < reach && wordRows[j + n] == row) ++n;
      }
      if (n > 1) {
        const int32_t columns[2] = {x + shift[0], x + shift[targets - 1]};
        uint32_t* into[2] = {bits[0] + j, bits[targets - 1] + j};
        BlackBitsOfWords(columns, targets, n, row + lo, row + hi, into);
      } else {
        for (int32_t t = 0; t < targets; ++t)
          bits[t][j] = BlackBitsAcross(x + shift[t], std::min(32, to - x), row + lo, row + hi);
      }
      j += n;
      continue;
    }
    const int32_t* at = rows + 32 * j;
    const int32_t count = std::min(32, to - x);
    for (int32_t t = 0; t < targets; ++t) {
      uint32_t word = 0;
      for (int32_t u = 0; u < count;) {
        const int32_t r = at[u];
        int32_t end = u + 1;
        while (end < count && at[end] == r) ++end;
        word |= BlackBitsAcross(x + u + shift[t], end - u, r + lo, r + hi) << u;
        u = end;
      }
      bits[t][j] = word;
    }
    ++j;
  }
}

// BlackBitsAlong for one shift.
void BlackBitsAlong(const int32_t* rows, const int32_t* wordRows, int32_t from, int32_t to, int32_t shift,
                    int32_t lo, int32_t hi, uint32_t* bits) {
  BlackBitsAlong(rows, wordRows, from, to, &shift, 1, lo, hi, &bits);
}

// The rows halfway between two lines' rows, (rows + next) / 2 a column, and their WordRowsOf: a
// word where both lines keep one row keeps the row between them, and only the other words'
// columns are worked out.
void MiddleRowsOf(const int32_t* rows, const int32_t* rowWords, const int32_t* next, const int32_t* nextWords,
                  int32_t columns, int32_t* mids, int32_t* midWords) {
  for (int32_t j = 0; 32 * j < columns; ++j) {
    if (rowWords[j] != kMixedRows && nextWords[j] != kMixedRows) {
      midWords[j] = (rowWords[j] + nextWords[j]) / 2;
      continue;
    }
    const int32_t first = 32 * j, stop = std::min(columns, first + 32);
    for (int32_t u = first; u < stop; ++u) mids[u] = (rows[u] + next[u]) / 2;
    WordRowsOf(mids + first, stop - first, midWords + j);
  }
}

// Byte i of entry b is bit i of b: eight columns' bits of a plane, one byte a column.
constexpr auto kBytesOfBits = [] {
  std::array<uint64_t, 256> bytes{};
  for (int32_t b = 0; b < 256; ++b)
    for (int32_t i = 0; i < 8; ++i) bytes[size_t(b)] |= uint64_t((b >> i) & 1) << (8 * i);
  return bytes;
}();

// Adds words of bits (each flipped by flip) into counts kept as three bit planes (low first), one
// count per column, plane p of word w at planes[p * words + w]: a loop the compiler widens.
void CountInto(uint32_t* planes, const uint32_t* __restrict bits, size_t words, uint32_t flip) {
  uint32_t* __restrict low = planes;
  uint32_t* __restrict middle = planes + words;
  uint32_t* __restrict high = planes + 2 * words;
  for (size_t w = 0; w < words; ++w) {
    const uint32_t add = bits[w] ^ flip, carry = low[w] & add;
    low[w] ^= add;
    high[w] |= middle[w] & carry;
    middle[w] ^= carry;
  }
}

// Column values of FindStaveEnds over the stave's columns (from..to - 1): how much each column looks
// like the inside of the stave. Each line without a black pixel within s2 of its row counts 3, each
// space with one within s2 of its middle 1. The counts of the words of columns are kept as bit
// planes, the words lying on the page's own words of columns (those before from are counted, not
// kept).
void StaveColumnValues(int32_t stave, int32_t from, int32_t to, int32_t s2, int32_t* values) {
  const StaveRecord& s = Rec(stave);
  const int32_t n = s.lineCount, base = from & ~31, width = to - base;
  if (to <= from) return;
  const size_t columns = size_t(width), words = (columns + 31) / 32;
  // Only the counts start at 0: every column of the other rows is written before it is read.
  std::vector<uint32_t> white(3 * words, 0), black(3 * words, 0);
  auto rows = std::make_unique_for_overwrite<int32_t[]>(columns), next = std::make_unique_for_overwrite<int32_t[]>(columns),
       mids = std::make_unique_for_overwrite<int32_t[]>(columns);
  auto rowWords = std::make_unique_for_overwrite<int32_t[]>(words), nextWords = std::make_unique_for_overwrite<int32_t[]>(words),
       midWords = std::make_unique_for_overwrite<int32_t[]>(words);
  auto bits = std::make_unique_for_overwrite<uint32_t[]>(words);
  LinePxAlong(s, 0, base, to, rows.get());
  WordRowsOf(rows.get(), width, rowWords.get());
  for (int32_t k = 0; k < n; ++k) {
    BlackBitsAlong(rows.get(), rowWords.get(), base, to, 0, -s2, s2, bits.get());
    CountInto(white.data(), bits.get(), words, ~0u);
    if (k + 1 < n) {
      LinePxAlong(s, k + 1, base, to, next.get());
      WordRowsOf(next.get(), width, nextWords.get());
      MiddleRowsOf(rows.get(), rowWords.get(), next.get(), nextWords.get(), width, mids.get(), midWords.get());
      BlackBitsAlong(mids.get(), midWords.get(), base, to, 0, -s2, s2, bits.get());
      CountInto(black.data(), bits.get(), words, 0);
      rows.swap(next), rowWords.swap(nextWords);
    }
  }
  // A column's value falls by step for each of its white lines (3 each) and black spaces (1 each):
  // their weighted sum t, up to 3 * 6 + 5, is worked out eight columns a byte each at a time,
  // each plane's bits spread to a byte a column and weighted by its place and kind.
  const int32_t step = RoundDiv(1140, 4 * n - 1);
  auto weighted = std::make_unique_for_overwrite<uint8_t[]>(32 * words);
  for (size_t w = 0; w < words; ++w) {
    for (int32_t g = 0; g < 32; g += 8) {
      auto spread = [&](const std::vector<uint32_t>& planes, size_t p) { return kBytesOfBits[(planes[p * words + w] >> g) & 255]; };
      const uint64_t t = 3 * (spread(white, 0) + 2 * spread(white, 1) + 4 * spread(white, 2)) + spread(black, 0) +
                         2 * spread(black, 1) + 4 * spread(black, 2);
      std::memcpy(&weighted[32 * w + size_t(g)], &t, 8);
    }
  }
  // t * step is at most 23 * 380: the values are worked out in 16 bits, a loop the compiler widens.
  static_assert(kMaxStaveLines <= 6 && 23 * 380 < INT16_MAX);
  const int16_t fall = int16_t(step);
  const uint8_t* t = weighted.get() + (from - base);
  for (int32_t u = 0; u < to - from; ++u) values[u] = std::max<int16_t>(0, int16_t(1000 - int16_t(t[u]) * fall));
}

// The end scores of FindStaveEnd for the columns from..to - 1 of the window, added into scores
// (indexed by column less from).
void EndScores(int32_t stave, int32_t from, int32_t to, bool leftSide, int32_t* scores) {
  const StaveRecord& s = Rec(stave);
  const int32_t n = s.lineCount, width = to - from;
  if (width <= 0) return;
  int32_t s2 = StaveHundredthsToPixels(stave, 20), s3 = StaveHundredthsToPixels(stave, 30);
  int32_t s5 = StaveHundredthsToPixels(stave, 50), s7 = StaveHundredthsToPixels(stave, 70);
  int32_t o3 = IL(30), o6 = IL(60);
  // The outward and the inward column of column w.
  const int32_t out = leftSide ? -o3 : o3;
  const int32_t in = leftSide ? o6 - o3 + 1 : -o6 + o3 - 1;
  const size_t columns = size_t(width);
  // Every column of these rows is written before it is read.
  auto rows = std::make_unique_for_overwrite<int32_t[]>(columns * size_t(n));
  auto mids = std::make_unique_for_overwrite<int32_t[]>(columns);
  const size_t words = (columns + 31) / 32;
  auto rowWords = std::make_unique_for_overwrite<int32_t[]>(words * size_t(n)), midWords = std::make_unique_for_overwrite<int32_t[]>(words);
  auto bits = std::make_unique_for_overwrite<uint32_t[]>(words);
  for (int32_t k = 0; k < n; ++k) {
    LinePxAlong(s, k, from, to, rows.get() + size_t(k) * columns);
    WordRowsOf(rows.get() + size_t(k) * columns, width, rowWords.get() + size_t(k) * words);
  }
  // How many tests of each weight score at each column, kept as bit planes a word of columns:
  // the weights 500 (up to 3 a line of at most six: 5 planes), 100 (2 a line: 4) and 800 (1 a
  // line: 3). The columns past the last in its word count too, but are never read.
  constexpr int32_t kPlanes[3] = {5, 4, 3}, kFirstPlane[3] = {0, 5, 9}, kPoints[3] = {500, 100, 800};
  static_assert(3 * kMaxStaveLines < 32 && 2 * kMaxStaveLines < 16 && kMaxStaveLines < 8);
  std::vector<uint32_t> counts(size_t(5 + 4 + 3) * words, 0);
  auto countBits = [&](const uint32_t* found, bool whenBlack, int32_t weight) {
    const uint32_t flip = whenBlack ? 0 : ~0u;
    uint32_t* planes = counts.data() + size_t(kFirstPlane[weight]) * words;
    for (size_t j = 0; j < words; ++j) {
      uint32_t carry = found[j] ^ flip;
      for (int32_t p = 0; p < kPlanes[weight] && carry; ++p) {
        uint32_t& plane = planes[size_t(p) * words + j];
        const uint32_t next = plane & carry;
        plane ^= carry, carry = next;
      }
    }
  };
  auto add = [&](const int32_t* at, const int32_t* atWords, int32_t shift, int32_t lo, int32_t hi, bool whenBlack,
                 int32_t weight) {
    BlackBitsAlong(at, atWords, from, to, shift, lo, hi, bits.get());
    countBits(bits.get(), whenBlack, weight);
  };
  // The same rows at the outward and the inward column: the rows' words under both are read once
  // when the two columns lie close enough.
  auto bitsIn = std::make_unique_for_overwrite<uint32_t[]>(words);
  auto addOutAndIn = [&](const int32_t* at, const int32_t* atWords, int32_t lo, int32_t hi, bool outBlack,
                         int32_t outWeight, bool inBlack, int32_t inWeight) {
    if (std::abs(out - in) > 32) {
      add(at, atWords, out, lo, hi, outBlack, outWeight);
      add(at, atWords, in, lo, hi, inBlack, inWeight);
      return;
    }
    const int32_t shifts[2] = {out, in};
    uint32_t* const into[2] = {bits.get(), bitsIn.get()};
    BlackBitsAlong(at, atWords, from, to, shifts, 2, lo, hi, into);
    countBits(bits.get(), outBlack, outWeight);
    countBits(bitsIn.get(), inBlack, inWeight);
  };
  for (int32_t k = 0; k < n; ++k) {
    const int32_t* line = rows.get() + size_t(k) * columns;
    const int32_t* lineWords = rowWords.get() + size_t(k) * words;
    addOutAndIn(line, lineWords, -s2, s2, false, 0, true, 2);
    add(line, lineWords, 0, -s5, -s2, true, 1);
    add(line, lineWords, 0, s2, s5, true, 1);
    if (k + 1 < n) {
      MiddleRowsOf(line, lineWords, line + columns, lineWords + words, width, mids.get(), midWords.get());
      addOutAndIn(mids.get(), midWords.get(), -s2, s2, false, 0, false, 0);
    }
  }
  add(rows.get(), rowWords.get(), in, -s7, -s3, false, 0);
  add(rows.get() + size_t(n - 1) * columns, rowWords.get() + size_t(n - 1) * words, in, s3, s7, false, 0);
  // Eight columns at a time: each plane's bits are spread to a byte a column and a weight's planes
  // stacked in each byte, which then holds the column's count of that weight.
  for (size_t j = 0; j < words; ++j) {
    for (size_t g = 0; g < 32 && 32 * j + g < columns; g += 8) {
      uint64_t count[3] = {};
      for (int32_t weight = 0, plane = 0; weight < 3; ++weight)
        for (int32_t p = 0; p < kPlanes[weight]; ++p, ++plane)
          count[weight] |= kBytesOfBits[(counts[size_t(plane) * words + j] >> g) & 255] << p;
      int32_t* at = scores + (32 * j + g);
      const size_t stop = std::min<size_t>(8, columns - (32 * j + g));
      for (size_t u = 0; u < stop; ++u)
        at[u] += kPoints[0] * int32_t((count[0] >> (8 * u)) & 255) + kPoints[1] * int32_t((count[1] >> (8 * u)) & 255) +
                 kPoints[2] * int32_t((count[2] >> (8 * u)) & 255);
    }
  }
}

int32_t FindStaveEnd(int32_t stave, int32_t rough, bool leftSide) {
  int32_t w = PageBitmapWidth;
  int32_t reach = RoundDiv(2 * int64_t(GetPageInterline()), 1024);
  int32_t from = std::max(0, rough - reach), to = std::min(w - 1, rough + reach);
  const double width = double(IL(100)) / 12;
  // Only the window's columns score: a narrow kernel (smoothing directly) leaves every column
  // further from them than its reach at 0, so only the window and that reach are smoothed, and the
  // scores are never negative, so the best column lies there unless every score is 0.
  int32_t low = 0, high = w;
  if (width <= 8) {
    const int32_t kernelReach = GaussianKernelReach(width);
    low = std::max(0, from - kernelReach), high = std::min(w, to + kernelReach);
  }
  if (high <= low) return leftSide || w == 0 ? 0 : w - 1;
  std::vector<int32_t> scores(size_t(high - low), 0);
  EndScores(stave, from, to, leftSide, scores.data() + (from - low));
  SmoothProfile(scores.data(), high - low, width);
  const int32_t best = leftSide ? ArgMaxFirst(scores.data(), 0, high - low - 1) : ArgMaxLast(scores.data(), 0, high - low - 1);
  if (scores[size_t(best)] > 0 || (low == 0 && high == w)) return low + best;
  return leftSide ? 0 : w - 1;
}

bool LinkAlongLine(int32_t o, int32_t i, int32_t l, int32_t k, int32_t maxGap) {
  int32_t rows = l - o + 1;
  if (rows <= 0) return false;
  // More white rows than a quarter of them and the line cannot be a link.
  int32_t whiteAllowed = rows - (3 * rows + 3) / 4;
  int32_t white = 0, gap = 0;
  // The column at row y is i + (k - i)(y - o) / (l - o), truncated: its quotient and remainder
  // are stepped from row to row.
  const int64_t dx = int64_t(k) - i, dy = int64_t(l) - o;
  const int64_t adx = dx < 0 ? -dx : dx;
  const int64_t whole = dy > 0 ? adx / dy : 0, part = dy > 0 ? adx % dy : 0;
  int64_t quotient = 0, remainder = 0;
  // The walk's columns lie between i and k: when they and the rows are all on the page, the pixels
  // are read without a test each.
  const bool inside = PageBitmapPixels && o >= 0 && l < PageBitmapHeight && std::min(i, k) >= 0 &&
                      std::max(i, k) + 1 < PageBitmapWidth;
  const uint32_t* row = inside ? PageBitmapPixels + size_t(o) * size_t(PageBitmapRowWords) : nullptr;
  for (int32_t y = o; y <= l; ++y) {
    int32_t x = i + int32_t(dx < 0 ? -quotient : quotient);
    quotient += whole;
    remainder += part;
    if (remainder >= dy && dy > 0) remainder -= dy, quotient += 1;
    bool black;
    if (inside) {
      black = ((row[x >> 5] >> (x & 31)) & 1u) || ((row[(x + 1) >> 5] >> ((x + 1) & 31)) & 1u);
      row += PageBitmapRowWords;
    } else {
      black = PagePixel(y, x) || PagePixel(y, x + 1);
    }
    if (black) {
      gap = 0;
    } else if (++gap > maxGap || ++white > whiteAllowed) {
      return false;
    }
  }
  return true;
}


// Whether at most allowed of the rows from firstRow to lastRow hold no black pixel in the
// columns from firstColumn to lastColumn; pixels off the page are white.
bool FewWhiteRowsAcross(int32_t firstRow, int32_t lastRow, int32_t firstColumn, int32_t lastColumn, int32_t allowed) {
  const int32_t rows = std::max(0, lastRow - firstRow + 1);
  const int32_t c0 = std::max(0, firstColumn), c1 = std::min(PageBitmapWidth - 1, lastColumn);
  const int32_t r0 = std::max(0, firstRow), r1 = std::min(PageBitmapHeight - 1, lastRow);
  if (!PageBitmapPixels || c0 > c1 || r0 > r1) return rows <= allowed;
  // Rows off the page are white.
  int32_t white = rows - (r1 - r0 + 1);
  if (white > allowed) return false;
  const int32_t fw = c0 >> 5, lw = c1 >> 5;
  uint32_t firstMask = ~uint32_t(0) << (c0 & 31);
  const uint32_t lastMask = ~uint32_t(0) >> (31 - (c1 & 31));
  if (fw == lw) firstMask &= lastMask;
  const uint32_t* row = PageBitmapPixels + size_t(r0) * size_t(PageBitmapRowWords);
  // The columns mostly lie within one or two words: those rows are read without the loop.
  if (lw - fw <= 1) {
    const int32_t second = lw - fw;
    const uint32_t secondMask = second ? lastMask : 0;
    for (int32_t r = r0; r <= r1; ++r, row += PageBitmapRowWords)
      if (!((row[fw] & firstMask) | (row[fw + second] & secondMask)) && ++white > allowed) return false;
    return true;
  }
  for (int32_t r = r0; r <= r1; ++r, row += PageBitmapRowWords) {
    uint32_t any = row[fw] & firstMask;
    for (int32_t w = fw + 1; w < lw && !any; ++w) any = row[w];
    if (!any) any = row[lw] & lastMask;
    if (!any && ++white > allowed) return false;
  }
  return true;
}

// For each word of the page's columns, which rows of a band hold a black pixel in the word, as
// words of 32 rows. A row white across the words that hold some columns is white across those
// columns: the count of such rows is a count of white rows that the columns have at least. The
// rows are kept in the page's own words of 32 rows, each made once when a band first holds it, so
// that the bands of neighbouring pairs of staves share the rows of the stave between them.
class WordRowBits {
 public:
  // The band of rows from firstRow to endRow - 1 (on the page) is the one asked about next.
  void Band(int32_t firstRow, int32_t endRow) {
    firstRow_ = std::max(0, firstRow);
    endRow_ = std::max(firstRow_, std::min(PageBitmapHeight, endRow));
    if (!PageBitmapPixels) endRow_ = firstRow_;
    if (endRow_ == firstRow_) return;
    const size_t words = size_t(PageBitmapRowWords);
    if (made_.empty()) made_.assign(size_t((PageBitmapHeight + 31) / 32), 0), bits_.resize(made_.size() * words);
    for (int32_t j = firstRow_ >> 5; j <= (endRow_ - 1) >> 5; ++j)
      if (!made_[size_t(j)]) MakeRowWord(j), made_[size_t(j)] = 1;
    asked_[0] = -1;
  }
  bool Covers(int32_t first, int32_t last) const { return first >= firstRow_ && last < endRow_; }
  // The rows from first to last (within the band) white across the words fw and lw of columns.
  // Neighbouring columns of a scan mostly ask the same again: the last answer is kept.
  int32_t WhiteRows(int32_t fw, int32_t lw, int32_t first, int32_t last) {
    if (fw != asked_[0] || lw != asked_[1] || first != asked_[2] || last != asked_[3]) {
      asked_[0] = fw, asked_[1] = lw, asked_[2] = first, asked_[3] = last;
      answer_ = CountWhiteRows(fw, lw, first, last);
    }
    return answer_;
  }
  // Whether at most allowed of the rows from first to last (within the band) that are black
  // somewhere in the words fw and lw of columns hold no black pixel under firstMask in word fw and
  // secondMask in word lw: only those rows are read.
  bool FewWhiteAmongBlack(int32_t fw, int32_t lw, int32_t first, int32_t last, uint32_t firstMask,
                          uint32_t secondMask, int32_t allowed) const {
    const size_t words = size_t(PageBitmapRowWords);
    for (int32_t j = first >> 5; j <= last >> 5; ++j) {
      uint32_t black = bits_[size_t(j) * words + size_t(fw)] | bits_[size_t(j) * words + size_t(lw)];
      if (j == first >> 5) black &= ~0u << (first & 31);
      if (j == last >> 5) black &= ~0u >> (31 - (last & 31));
      for (; black; black &= black - 1) {
        const uint32_t* row = PageBitmapPixels + size_t(32 * j + std::countr_zero(black)) * words;
        if (!((row[fw] & firstMask) | (row[lw] & secondMask)) && --allowed < 0) return false;
      }
    }
    return true;
  }

 private:
  // Every word of columns of the page's rows 32 j to 32 j + 31 at once: a row's words are read
  // side by side, four rows at a time.
  void MakeRowWord(int32_t j) {
    const size_t words = size_t(PageBitmapRowWords);
    uint32_t* to = bits_.data() + size_t(j) * words;
    std::fill_n(to, words, 0u);
    const int32_t end = std::min(PageBitmapHeight, 32 * j + 32);
    int32_t r = 32 * j;
    for (; r + 4 <= end; r += 4) {
      const uint32_t* row = PageBitmapPixels + size_t(r) * words;
      const uint32_t bit = 1u << (r & 31);
      for (size_t w = 0; w < words; ++w)
        to[w] |= (bit & (0u - uint32_t(row[w] != 0))) | (bit << 1 & (0u - uint32_t(row[words + w] != 0))) |
                 (bit << 2 & (0u - uint32_t(row[2 * words + w] != 0))) |
                 (bit << 3 & (0u - uint32_t(row[3 * words + w] != 0)));
    }
    for (; r < end; ++r) {
      const uint32_t* row = PageBitmapPixels + size_t(r) * words;
      const uint32_t bit = 1u << (r & 31);
      for (size_t w = 0; w < words; ++w) to[w] |= bit & (0u - uint32_t(row[w] != 0));
    }
  }
  int32_t CountWhiteRows(int32_t fw, int32_t lw, int32_t first, int32_t last) const {
    const size_t words = size_t(PageBitmapRowWords);
    const int32_t j0 = first >> 5, j1 = last >> 5;
    const uint32_t* at = bits_.data() + size_t(j0) * words;
    auto black = [&](int32_t j) { return at[size_t(j - j0) * words + size_t(fw)] | at[size_t(j - j0) * words + size_t(lw)]; };
    const uint32_t firstMask = ~0u << (first & 31), lastMask = ~0u >> (31 - (last & 31));
    if (j0 == j1) return last - first + 1 - CountBits(black(j0) & firstMask & lastMask);
    int32_t count = CountBits(black(j0) & firstMask) + CountBits(black(j1) & lastMask);
    for (int32_t j = j0 + 1; j < j1; ++j) count += CountBits(black(j));
    return last - first + 1 - count;
  }
  int32_t firstRow_ = 0, endRow_ = 0;  // the band asked about
  int32_t asked_[4] = {-1, -1, 0, -1}, answer_ = 0;  // none asked yet (no word -1)
  std::vector<uint8_t> made_;  // whether the page's row word j is made
  std::vector<uint32_t> bits_;  // row word j, column word w at j * PageBitmapRowWords + w
};

// FewWhiteRowsAcross, first judged by the words of columns that hold the columns: more rows
// white across those than allowed settle it without reading the columns row by row.
bool FewWhiteRowsWithin(WordRowBits& words, int32_t firstRow, int32_t lastRow, int32_t firstColumn,
                        int32_t lastColumn, int32_t allowed) {
  const int32_t c0 = std::max(0, firstColumn), c1 = std::min(PageBitmapWidth - 1, lastColumn);
  const int32_t r0 = std::max(0, firstRow), r1 = std::min(PageBitmapHeight - 1, lastRow);
  if (PageBitmapPixels && c0 <= c1 && r0 <= r1 && (c1 >> 5) - (c0 >> 5) <= 1 && words.Covers(r0, r1)) {
    // Rows off the page are white.
    const int32_t off = std::max(0, lastRow - firstRow + 1) - (r1 - r0 + 1);
    const int32_t white = off + words.WhiteRows(c0 >> 5, c1 >> 5, r0, r1);
    if (white > allowed) return false;
    // The rest of the rows white across the columns are black somewhere in their words.
    const int32_t fw = c0 >> 5, lw = c1 >> 5;
    uint32_t firstMask = ~uint32_t(0) << (c0 & 31);
    const uint32_t lastMask = ~uint32_t(0) >> (31 - (c1 & 31));
    if (fw == lw) firstMask &= lastMask;
    return words.FewWhiteAmongBlack(fw, lw, r0, r1, firstMask, fw == lw ? 0 : lastMask, allowed - white);
  }
  return FewWhiteRowsAcross(firstRow, lastRow, firstColumn, lastColumn, allowed);
}

// The page's columns over a band of rows, each column's pixels kept as words of 32 rows, so that a
// walk down a nearly upright line reads a word of rows at a time. Pixels off the page are white.
// A block of 32 columns by 32 rows is turned over when a walk first reads it.
class ColumnBand {
 public:
  ColumnBand(int32_t firstColumn, int32_t endColumn, int32_t firstRow, int32_t endRow) {
    firstColumn_ = std::max(0, firstColumn) & ~31;
    endColumn_ = std::min(PageBitmapWidth, endColumn);
    firstRow_ = std::max(0, firstRow) & ~31;
    endRow_ = std::min(PageBitmapHeight, endRow);
    if (!PageBitmapPixels || endColumn_ <= firstColumn_ || endRow_ <= firstRow_) {
      endColumn_ = firstColumn_, endRow_ = firstRow_;
      return;
    }
    words_ = (endRow_ - firstRow_ + 31) >> 5;
    blocks_ = (endColumn_ - firstColumn_ + 31) >> 5;
    // A block's bits are written when it is first read: only the flags start cleared.
    bits_ = std::make_unique_for_overwrite<uint32_t[]>(size_t(blocks_) * 32 * size_t(words_));
    ready_.assign(size_t(blocks_) * size_t(words_), 0);
  }
  // Whether the columns first..last (inclusive) and rows top..bottom lie in the band, or off the page.
  bool Covers(int32_t first, int32_t last, int32_t top, int32_t bottom) const {
    return (first >= firstColumn_ || (first < 0 && firstColumn_ == 0)) &&
           (last < endColumn_ || (last >= PageBitmapWidth && endColumn_ == PageBitmapWidth)) &&
           (top >= firstRow_ || (top < 0 && firstRow_ == 0)) &&
           (bottom < endRow_ || (bottom >= PageBitmapHeight && endRow_ == PageBitmapHeight));
  }
  // Rows row .. row + count - 1 of the column as the low bits, count from 1 to RowsInWord(row).
  uint32_t Rows(int32_t column, int32_t row, int32_t count) {
    if (column < firstColumn_ || column >= endColumn_ || row < firstRow_ || row >= endRow_) return 0;
    const int32_t rel = row - firstRow_, c = column - firstColumn_;
    uint8_t& ready = ready_[size_t(rel >> 5) * size_t(blocks_) + size_t(c >> 5)];
    if (!ready) TurnBlock(c >> 5, rel >> 5), ready = 1;
    const uint32_t word = bits_[size_t(c) * size_t(words_) + size_t(rel >> 5)];
    return (word >> (rel & 31)) & (count == 32 ? ~0u : (1u << count) - 1);
  }
  // Rows from the row to the end of its word of the band (above the band: to the band's start).
  int32_t RowsInWord(int32_t row) const {
    if (row < firstRow_) return std::min(32, firstRow_ - row);
    return 32 - ((row - firstRow_) & 31);
  }

 private:
  // Out of line, so that Rows, which turns a block only on its first read, stays small enough to
  // be inlined into the walks.
  [[gnu::noinline]] void TurnBlock(int32_t b, int32_t w) {
    uint32_t block[32];
    const int32_t column = firstColumn_ + 32 * b;
    const size_t stride = size_t(PageBitmapRowWords);
    // Columns at and beyond the band's end are white, whatever the row's last word holds.
    const uint32_t keep = endColumn_ - column >= 32 ? ~0u : (1u << (endColumn_ - column)) - 1;
    for (int32_t j = 0; j < 32; ++j) {
      const int32_t row = firstRow_ + 32 * w + j;
      block[j] = row < endRow_ ? PageBitmapPixels[size_t(row) * stride + size_t(column >> 5)] & keep : 0;
    }
    // Row j's bit c becomes row c's bit j.
    uint32_t m = 0x0000FFFFu;
    for (int32_t j = 16; j != 0; j >>= 1, m ^= m << j)
      for (int32_t k = 0; k < 32; k = (k + j + 1) & ~j) {
        uint32_t t = ((block[k] >> j) ^ block[k + j]) & m;
        block[k] ^= t << j;
        block[k + j] ^= t;
      }
    for (int32_t c = 0; c < 32; ++c) bits_[size_t(32 * b + c) * size_t(words_) + size_t(w)] = block[c];
  }
  int32_t firstColumn_ = 0, endColumn_ = 0, firstRow_ = 0, endRow_ = 0, words_ = 0, blocks_ = 0;
  std::unique_ptr<uint32_t[]> bits_;
  std::vector<uint8_t> ready_;
};

// LinkAlongLine over a band that holds the walk: the walk keeps one column for a stretch of rows,
// and fails exactly when some stretch of white rows is longer than maxGap or more than a quarter
// of the rows are white, so each word of rows is judged by its bits.
bool LinkAlongBand(ColumnBand& band, int32_t o, int32_t i, int32_t l, int32_t k, int32_t maxGap) {
  int32_t rows = l - o + 1;
  if (rows <= 0) return false;
  if (!band.Covers(std::min(i, k), std::max(i, k) + 1, o, l)) return LinkAlongLine(o, i, l, k, maxGap);
  int32_t whiteAllowed = rows - (3 * rows + 3) / 4;
  int64_t white = 0, gap = 0;
  const int64_t dx = int64_t(k) - i, dy = int64_t(l) - o;
  const int64_t adx = dx < 0 ? -dx : dx;
  for (int64_t t = 0; t < rows;) {
    // The column stays while the quotient of adx t / dy does.
    const int64_t q = dy > 0 ? adx * t / dy : 0;
    const int64_t stretchEnd = dy > 0 && adx > 0 ? std::min<int64_t>(rows, ((q + 1) * dy + adx - 1) / adx) : rows;
    const int32_t x = i + int32_t(dx < 0 ? -q : q);
    for (int32_t y = o + int32_t(t), end = o + int32_t(stretchEnd); y < end;) {
      const int32_t count = std::min(end - y, band.RowsInWord(y));
      const uint32_t black = band.Rows(x, y, count) | band.Rows(x + 1, y, count);
      white += count - CountBits(black);
      if (white > whiteAllowed) return false;
      if (black == 0) {
        gap += count;
        if (gap > maxGap) return false;
      } else {
        int32_t at = std::countr_zero(black);
        gap += at;
        if (gap > maxGap) return false;
        for (;;) {
          at += std::countr_one(black >> at);  // a stretch of black rows
          if (at >= count) {
            gap = 0;
            break;
          }
          const uint32_t rest = black >> at;
          const int32_t whites = rest == 0 ? count - at : std::countr_zero(rest);
          if (whites > maxGap) return false;
          at += whites;
          if (at >= count) {
            gap = whites;
            break;
          }
        }
      }
      y += count;
    }
    t = stretchEnd;
  }
  return true;
}
}  // namespace

int32_t EstimatePageInterline() {
  int32_t hist[70] = {};
  int64_t w = 0;
  for (int32_t i = 0; i < StaveTable.count; ++i) {
    const StaveRecord& s = StaveTable.records[i];
    int32_t bin = RoundDiv(s.interline, 1024);
    int32_t add = 0;
    if (s.lineCount == 5 && s.interline <= 50687) add = 100;
    else if (s.lineCount >= 2 && s.lineCount != 5 && s.interline <= 71167) add = 10;
    if (add == 0 || bin < 0 || bin > 69) continue;
    hist[bin] += add;
    w += add;
  }
  if (w == 0) return 25600;
  SmoothProfile(hist, 70, 1.0);
  int32_t p = ArgMaxFirst(hist, 4, 69);
  int32_t r = std::max(1, (p + 5) / 10);
  int32_t kept[70];
  KeepLocalMaxima(kept, hist, 70, r);
  int32_t peakA = -1, peakB = -1;
  int64_t bestA = 0;
  int32_t qualifying = 0;
  for (int32_t i = 4; i <= 69; ++i) {
    if (kept[i] < 51) continue;
    int64_t value = kept[i] + int64_t(qualifying) * hist[p];
    if (peakA < 0 || value >= bestA) peakA = i, bestA = value;
    if (peakB < 0 || kept[i] > kept[peakB]) peakB = i;
    ++qualifying;
  }
  auto position = [&](int32_t i) {
    if (i >= 0 && i - r >= 4 && i + r <= 49) return PeakPosition(hist, i - r, i + r);
    return PeakPosition(hist, 4, 69);
  };
  int64_t a = position(peakA), b = position(peakB);
  return RoundDiv(w * a / 3 + 2 * w * b / 3 + 25600, w + 1);
}

void ScoreStave(int32_t stave) {
  StaveRecord& s = Rec(stave);
  int32_t n = s.lineCount;
  int32_t present[6] = {};
  int32_t matched = 0;
  const size_t stride = size_t(PageBitmapRowWords);
  const int32_t from = std::max(0, s.left), to = std::min(s.right, PageBitmapWidth);
  for (int32_t k = 0; k < n; ++k) {
    const int32_t* rows = s.lineRows[k];
    const int32_t* runs = s.lineRuns[k];
    // The columns with a run: those whose run top is not negative, counted by the sign bits.
    int32_t unmatched = 0;
    for (int32_t x = from; x < to; ++x) unmatched += int32_t(uint32_t(runs[2 * x]) >> 31);
    matched += std::max(0, to - from) - unmatched;
    if (!PageBitmapPixels) continue;
    // A row of at least 512 rounds to 1 or more: the three rows around it lie on the page unless
    // the row is the last. The rounded row stays the same over stretches of columns, so each
    // stretch within a word of columns reads its three rows once.
    for (int32_t x = from; x < to;) {
      const int32_t r = (rows[x] + 512) >> 10, word = x >> 5;
      const int32_t stop = std::min(to, (word + 1) << 5);
      // Mostly a whole word of columns rounds to one row, or to two rows one apart: that is found
      // without a branch a column.
      if (stop - x == 32) {
        // Each rounded row's step from r, ORed as unsigned: up 0 when every column is on r, 1 when
        // they are on r and r + 1; down 1 when they are on r - 1 and r.
        uint32_t up = 0, down = 0;
        for (int32_t u = 0; u < 32; ++u) {
          const int32_t v = (rows[x + u] + 512) >> 10;
          up |= uint32_t(v - r), down |= uint32_t(r - v);
        }
        const int32_t low = up <= 1 ? r : down <= 1 ? r - 1 : -1, high = up <= 1 ? r + int32_t(up) : r;
        if (low >= 1 && high == low && low + 1 < PageBitmapHeight) {
          const uint32_t* w = PageBitmapPixels + size_t(low - 1) * stride + size_t(word);
          present[k] += CountBits(w[0] | w[stride] | w[2 * stride]);
          x = stop;
          continue;
        }
        if (low >= 1 && high == low + 1 && high + 1 < PageBitmapHeight) {
          // Rows low and high are read for every column; the row above them only for the
          // columns on low, the row below only for those on high.
          const uint32_t* w = PageBitmapPixels + size_t(low - 1) * stride + size_t(word);
          const uint32_t above = w[0], both = w[stride] | w[2 * stride], below = w[3 * stride];
          present[k] += CountBits(both);
          for (uint32_t rest = ~both & (above | below); rest; rest &= rest - 1) {
            const int32_t u = std::countr_zero(rest);
            present[k] += int32_t(((((rows[x + u] + 512) >> 10) == low ? above : below) >> u) & 1);
          }
          x = stop;
          continue;
        }
      }
      if (rows[x] < 512) {
        ++x;
        continue;
      }
      // r is 1 or more, so a row rounding to it is at least 512.
      int32_t end = x + 1;
      while (end < stop && (rows[end] + 512) >> 10 == r) ++end;
      if (r + 1 < PageBitmapHeight) {
        const uint32_t* w = PageBitmapPixels + size_t(r - 1) * stride + size_t(word);
        const uint32_t span = (end - x == 32 ? ~0u : ((1u << (end - x)) - 1)) << (x & 31);
        present[k] += CountBits((w[0] | w[stride] | w[2 * stride]) & span);
      }
      x = end;
    }
  }
  int32_t least = n > 0 ? INT32_MAX : 15000, total = 0;
  for (int32_t k = 0; k < n; ++k) {
    least = std::min(least, present[k]);
    total += present[k];
  }
  s.matched = matched;
  s.leastPresence = least;
  s.totalPresence = total;
  int64_t raw = int64_t(total) + 3 * int64_t(matched) + int64_t(n) * least -
                10 * (int64_t(total) / std::max(1, n) - std::min(present[0], present[std::max(0, n - 1)]));
  // A stave handed over without an interline yet has none to scale by.
  int32_t root = std::max(1, int32_t(std::sqrt(double(std::max(0, s.interline)))));
  s.score = RoundDiv(50 * std::max<int64_t>(0, raw), root);
}

void SortAndPruneStaves() {
  int32_t count = StaveTable.count;
  std::stable_sort(StaveTable.records, StaveTable.records + count, [](const StaveRecord& a, const StaveRecord& b) {
    return MiddleRow(a) < MiddleRow(b);
  });
  // A stave is scored when a neighbour at its place is weighed against it, as nothing else reads
  // the scores before SelectStaves scores every stave again; a record's score is the same whenever
  // it is worked out here, as only deletions change the table meanwhile.
  std::vector<uint8_t> scored(size_t(std::max(0, StaveTable.count)), 0);
  auto scoreOf = [&](int32_t i) {
    if (!scored[size_t(i)]) ScoreStave(i), scored[size_t(i)] = 1;
    return StaveTable.records[i].score;
  };
  auto remove = [&](int32_t i) {
    DeleteStaveRecord(i);
    scored.erase(scored.begin() + i);
  };
  for (int32_t i = StaveTable.count - 1; i >= 0; --i) {
    const StaveRecord& s = StaveTable.records[i];
    if (s.right - s.left < 25 * InterlinePx(s)) remove(i);
  }
  for (bool deleted = true; deleted;) {
    deleted = false;
    for (int32_t i = 0; i + 1 < StaveTable.count && !deleted; ++i) {
      const StaveRecord& a = StaveTable.records[i];
      const StaveRecord& b = StaveTable.records[i + 1];
      int32_t gap = LinePx(b, 0, (b.left + b.right) / 2) - LinePx(a, a.lineCount - 1, (a.left + a.right) / 2);
      if (gap >= RoundDiv(int64_t(a.interline) + b.interline, 1024)) continue;
      bool overlap = b.left < a.right && a.left < b.right;
      if (a.lineCount == b.lineCount && !overlap) continue;
      remove(scoreOf(i + 1) < scoreOf(i) ? i + 1 : i);
      deleted = true;
    }
  }
}

void EstimateProvisionalInterline() {
  StaveFinder.provisionalInterline = EstimatePageInterline();
  SortAndPruneStaves();
}

void FindStaveEnds() {
  int32_t w = PageBitmapWidth;
  int32_t il = IL(100);
  for (int32_t i = 0; i < StaveTable.count; ++i) {
    StaveRecord& s = StaveTable.records[i];
    // Columns outside the stave have the value 0.
    const int32_t s2 = StaveHundredthsToPixels(i, 20);
    const int32_t from = std::max(0, s.left), end = std::max(from, std::min(s.right, w));
    auto values = std::make_unique_for_overwrite<int32_t[]>(size_t(end - from));
    StaveColumnValues(i, from, end, s2, values.get());
    int32_t pairs = (w + 1) / 2;
    std::vector<int32_t> pair(size_t(pairs), 0);
    // An odd first column and an even last one make up a pair alone.
    int32_t x = from;
    if (x < end && x % 2 != 0) pair[size_t(x / 2)] += values[0], ++x;
    // The whole pairs, x even: a loop the compiler widens.
    const int32_t whole = (end - x) / 2;
    const int32_t* two = values.get() + (x - from);
    int32_t* into = pair.data() + x / 2;
    for (int32_t j = 0; j < whole; ++j) into[j] += two[2 * j] + two[2 * j + 1];
    x += 2 * whole;
    if (x < end) pair[size_t(x / 2)] += values[size_t(x - from)];
    // A block of 16 columns sums the eight pairs of its columns (every column outside the
    // stave's is 0 in both).
    int32_t blocks = (w + 15) / 16;
    std::vector<int32_t> block(size_t(blocks), 0);
    for (int32_t b = from / 16; from < end && b <= (end - 1) / 16; ++b) {
      const int32_t* eight = pair.data() + 8 * b;
      int32_t sum = 0;
      if (8 * b + 8 <= pairs) {
        for (int32_t p = 0; p < 8; ++p) sum += eight[p];
      } else {
        for (int32_t p = 0; p < pairs - 8 * b; ++p) sum += eight[p];
      }
      block[size_t(b)] = sum / 16;
    }
    SmoothProfile(block.data(), blocks, double(il) / 6);
    int32_t best = 16 * ArgMaxFirst(block.data(), 0, blocks - 1) + 8;
    int32_t threshold = std::clamp((s.thickness - 2 * s.spread - 1024) / 4 + 300, 300, 500);
    // The pairs outside the stave's columns stay 0.
    for (int32_t p = from / 2; from < end && p <= (end - 1) / 2; ++p) pair[size_t(p)] /= 2;
    // The first pair at or under the threshold on either side of the best block, in the smoothed
    // pairs.
    SmoothedScan smoothed(pair, double(il) / 6);
    const int32_t leftPair = best >= 4 ? smoothed.FirstAtMost(threshold, std::min(best / 2 - 1, pairs - 1), 1, -1, 0) : best / 2 - 1;
    const int32_t rightPair = smoothed.FirstAtMost(threshold, best / 2 + 1, pairs - 1, 1, pairs - 1);
    int32_t left = FindStaveEnd(i, std::max(0, 2 * leftPair + 1), true);
    int32_t right = FindStaveEnd(i, std::min(w - 1, 2 * rightPair + 1), false);
    if (right + 1 > left) {
      s.left = left;
      s.right = right + 1;
    }
    ExtendProfiles(i);
    EngineYield();
  }
}

int32_t AlignedStaveCount(int32_t stave) {
  const StaveRecord& s = Rec(stave);
  int32_t limit = 3 * IL(100);
  int32_t count = 0;
  for (int32_t t = 0; t < StaveTable.count; ++t) {
    const StaveRecord& o = StaveTable.records[t];
    if (t == stave || o.lineCount <= 3) continue;
    int32_t shift = int32_t((int64_t(GetPageSkew()) * (MiddleRow(o) - MiddleRow(s)) + 512) / 1024);
    if (std::abs(o.left + shift - s.left) <= limit && std::abs(o.right + shift - s.right) <= limit) ++count;
  }
  return count;
}

void SelectStaves() {
  for (int32_t i = 0; i < StaveTable.count; ++i) ScoreStave(i);
  for (int32_t i = StaveTable.count - 1; i >= 0; --i) {
    const StaveRecord& s = StaveTable.records[i];
    int32_t width = s.right - s.left;
    if (width < 25 * InterlinePx(s) || 4 * int64_t(s.leastPresence) < 3 * int64_t(width)) DeleteStaveRecord(i);
  }
  bool anyLong = false;
  for (int32_t i = 0; i < StaveTable.count; ++i) {
    StaveTable.records[i].aligned = AlignedStaveCount(i);
    anyLong = anyLong || StaveTable.records[i].lineCount > 3;
  }
  int32_t il = IL(100);
  for (int32_t i = StaveTable.count - 1; i >= 0; --i) {
    const StaveRecord& s = StaveTable.records[i];
    int32_t width = std::max(1, s.right - s.left);
    int32_t e = RoundDiv(width, il);
    int32_t g = std::max(0, 50 - e) + std::max(0, 30 - e) + RoundDiv(200 * int64_t(width - s.leastPresence), width);
    if (anyLong && s.lineCount <= 3 && s.aligned == 0) g += 200;
    int32_t limit = s.lineCount == 1 ? 61 : s.lineCount <= 3 ? 41 : s.lineCount == 5 ? 101 : 71;
    if (g >= limit) DeleteStaveRecord(i);
  }
  while (StaveTable.count > 65) DeleteStaveRecord(StaveTable.count - 1);
}

namespace {
// The first black column of a band of rows at or after a column, as a scan along the page asks
// for boxes whose first columns rise: each word of columns holds its rows ORed together, worked
// out the first time the band asks for it, and the answer for one column answers every later
// column of the band up to it.
class BandPixels {
 public:
  // The first black column at or after the first column in the rows (the page's width when none
  // is): a box from that column holds a black pixel exactly when it reaches there.
  int32_t FirstBlack(int32_t firstRow, int32_t firstColumn, int32_t endRow) {
    if (firstRow != askedFirst_ || endRow != askedEnd_) Ask(firstRow, endRow);
    firstColumn = std::max(firstColumn, 0);
    if (noRows_ || firstColumn >= PageBitmapWidth) return PageBitmapWidth;
    if (firstColumn < from_ || firstColumn > next_) FindFrom(firstColumn);
    return next_;
  }

 private:
  // A word's rows ORed, with bit 32 set once they are.
  static constexpr uint64_t kKnown = uint64_t(1) << 32;
  uint32_t Word(int32_t w) {
    const uint64_t v = words_[size_t(w)];
    return v & kKnown ? uint32_t(v) : Fill(w);
  }
  [[gnu::noinline]] void Ask(int32_t firstRow, int32_t endRow) {
    askedFirst_ = firstRow, askedEnd_ = endRow;
    firstRow = std::max(firstRow, 0);
    endRow = std::min(endRow, PageBitmapHeight);
    noRows_ = !PageBitmapPixels || firstRow >= endRow;
    if (noRows_ || (firstRow == firstRow_ && endRow == endRow_ && !words_.empty())) return;
    firstRow_ = firstRow, endRow_ = endRow;
    words_.assign(size_t(PageBitmapRowWords), 0);
    from_ = INT32_MAX, next_ = -1;
  }
  [[gnu::noinline]] uint32_t Fill(int32_t w) {
    uint32_t any = 0;
    const uint32_t* row = PageBitmapPixels + size_t(firstRow_) * size_t(PageBitmapRowWords) + size_t(w);
    for (int32_t r = firstRow_; r < endRow_; ++r, row += PageBitmapRowWords) any |= *row;
    words_[size_t(w)] = any | kKnown;
    return any;
  }
  // The first black column of the band at or after the column (the page's width when none is).
  [[gnu::noinline]] void FindFrom(int32_t column) {
    from_ = column, next_ = PageBitmapWidth;
    const int32_t last = (PageBitmapWidth - 1) >> 5;
    uint32_t bits = Word(column >> 5) & (~uint32_t(0) << (column & 31));
    for (int32_t w = column >> 5;; bits = Word(++w)) {
      if (bits) {
        next_ = std::min(PageBitmapWidth, 32 * w + std::countr_zero(bits));
        return;
      }
      if (w == last) return;
    }
  }
  int32_t askedFirst_ = 0, askedEnd_ = 0;  // the rows last asked for (none at first)
  bool noRows_ = true;
  int32_t firstRow_ = 0, endRow_ = 0;  // those rows on the page
  int32_t from_ = INT32_MAX, next_ = -1;  // the first black column at or after from_
  std::vector<uint64_t> words_;
};

// The first index from begin to end - 1 whose row is not row (end if none is): eight rows are
// compared at a time in a loop without an exit, which the compiler widens.
int32_t FirstOtherRow(const int32_t* rows, int32_t begin, int32_t end, int32_t row) {
  int32_t u = begin;
  for (; u + 8 <= end; u += 8) {
    int32_t differ = 0;
    for (int32_t j = 0; j < 8; ++j) differ |= rows[u + j] ^ row;
    if (differ != 0) break;
  }
  while (u < end && rows[u] == row) ++u;
  return u;
}

// StavesLinked, the page's row words shared with the other pairs of staves asked about.
bool StavesLinkedSharing(int32_t stave, WordRowBits& words) {
  QZ_CHECK(stave >= 1 && stave < StaveTable.count);
  const StaveRecord& a = StaveTable.records[stave - 1];
  const StaveRecord& b = StaveTable.records[stave];
  int32_t il = IL(100);
  if (std::abs(a.left - b.left) > 20 * il || std::abs(a.right - b.right) > 20 * il) return false;
  int32_t centre = int32_t((int64_t(a.left) + b.left + a.right + b.right) / 4);
  int32_t h = LinePx(b, b.lineCount - 1, centre) - LinePx(a, 0, centre);
  int32_t shift = int32_t((int64_t(GetPageSkew()) * h + 512) / 1024);
  int32_t i6 = IL(60), i5 = IL(50);
  int32_t from = std::max(0, std::min(a.left, b.left) - i5);
  int32_t to = std::min(PageBitmapWidth, std::max(a.right, b.right) + i5);
  int32_t links = 0;
  // The outer lines' rows over the range (the first stave's top line at k + shift, the second's
  // bottom line at k), kept for the scan. The walks' columns lie within i6 + 1 of a column of the
  // range (and the shift), their rows between those lines.
  const size_t columns = size_t(std::max(0, to - from));
  auto tops = std::make_unique_for_overwrite<int32_t[]>(columns), bottoms = std::make_unique_for_overwrite<int32_t[]>(columns);
  LinePxAlong(b, b.lineCount - 1, from, to, bottoms.get());
  // A stave's columns lie on the page: clamping into the page first changes nothing then.
  if (a.left >= 0 && a.right <= PageBitmapWidth) {
    LinePxAlong(a, 0, from + shift, to + shift, tops.get());
  } else {
    for (int32_t k = from; k < to; ++k) tops[size_t(k - from)] = LinePx(a, 0, std::clamp(k + shift, 0, PageBitmapWidth - 1));
  }
  int32_t firstRow = PageBitmapHeight, lastRow = -1;
  for (size_t u = 0; u < columns; ++u) firstRow = std::min(firstRow, tops[u]), lastRow = std::max(lastRow, bottoms[u]);
  ColumnBand band(from + std::min(0, shift) - i6 - 1, to + std::max(0, shift) + i6 + 2, firstRow, lastRow + 1);
  BandPixels below, above;  // the boxes below and above the middle between the staves
  words.Band(firstRow, lastRow + 1);
  // The middle row between the lines at each column of the range, and the first column of k's boxes.
  auto middles = std::make_unique_for_overwrite<int32_t[]>(columns);
  for (size_t u = 0; u < columns; ++u) middles[u] = (bottoms[u] + tops[u]) / 2;
  auto boxStart = [&](int32_t k) { return (k + (k + shift) - i6) / 2; };
  for (int32_t k = from; k < to && links < 2;) {
    const int32_t l = bottoms[size_t(k - from)], o = tops[size_t(k - from)];
    const int32_t q = (l + o) / 2, m = boxStart(k);
    // Each box holds a black pixel when the first black column of its rows at or after m lies
    // before its end.
    const int32_t boxEnd = std::min(m + i6, PageBitmapWidth);
    int32_t white = below.FirstBlack(q, m, q + i5);
    if (white < boxEnd) white = above.FirstBlack(q - i5, m, q);
    if (white >= boxEnd) {
      // A white box stays white for the later columns of the same middle row until it reaches
      // that black column: those columns find no link either.
      // As boxStart rises with k, the columns whose boxes start by then end at a column worked
      // out once; the first of them with another middle row is found a block of columns at a time.
      int32_t stop = to;
      if (white < PageBitmapWidth) {
        const int64_t reach = int64_t(white) - i6;
        stop = int32_t(std::clamp<int64_t>((2 * reach + 2 - (int64_t(shift) - i6)) / 2, k + 1, to));
        while (stop > k + 1 && boxStart(stop - 1) > reach) --stop;
        while (stop < to && boxStart(stop) <= reach) ++stop;
      }
      k = from + FirstOtherRow(middles.get(), k + 1 - from, stop - from, q);
      continue;
    }
    int32_t maxGap = k < b.left + il ? il : i5;
    // Every walk keeps to the columns from the nearer of the first start and k to the further
    // of the last start and k, and the one right of them: a row white across all of those is
    // white for every walk, and more such rows than a quarter leave no link to find.
    int32_t rows = l - o + 1;
    bool possible = rows > 0 && FewWhiteRowsWithin(words, o, l, std::min(k + shift - i6, k),
                                                   std::max(k + shift + i6, k) + 1, rows - (3 * rows + 3) / 4);
    bool linked = false;
    for (int32_t start = k + shift - i6; possible && start <= k + shift + i6 && !linked; ++start)
      linked = LinkAlongBand(band, o, start, l, k, maxGap);
    if (linked) {
      links += k < std::max(a.left, b.left) + 2 * il ? 2 : 1;
      k += RoundDiv(5 * int64_t(GetPageInterline()), 1024) + 1;
    } else {
      ++k;
    }
  }
  return links >= 2;
}

}  // namespace

bool StavesLinked(int32_t stave) {
  WordRowBits words;
  return StavesLinkedSharing(stave, words);
}

void GroupStavesIntoSystems() {
  if (StaveTable.count == 0) return;
  StaveTable.records[0].system = 0;
  WordRowBits words;
  for (int32_t s = 1; s < StaveTable.count; ++s)
    StaveTable.records[s].system = StaveTable.records[s - 1].system + (StavesLinkedSharing(s, words) ? 0 : 1);
}

void FindJoinedStaves() {
  int32_t il = IL(100);
  for (int32_t i = 0; i + 1 < StaveTable.count; ++i) {
    StaveRecord& a = StaveTable.records[i];
    const StaveRecord& b = StaveTable.records[i + 1];
    a.joinedToBelow = 0;
    if (a.system != b.system) continue;
    int32_t ca = a.left, cb = b.left, c = (ca + cb) / 2;
    int32_t bandFrom = std::max(0, c - IL(150)), bandTo = std::min(PageBitmapWidth, c - IL(50));
    if (bandTo <= bandFrom) continue;
    int32_t aTop = LinePx(a, 0, ca), aMid = (aTop + LinePx(a, a.lineCount - 1, ca)) / 2;
    int32_t bBottom = LinePx(b, b.lineCount - 1, cb), bMid = (LinePx(b, 0, cb) + bBottom) / 2;
    int32_t top = -1, bottom = -1;
    for (int32_t r = aTop; r <= aMid && top < 0; ++r)
      if (CountRowPixels(r, bandFrom, bandTo) > 0) top = r;
    for (int32_t r = bBottom; r >= bMid && bottom < 0; --r)
      if (CountRowPixels(r, bandFrom, bandTo) > 0) bottom = r + 1;
    if (top < 0 || bottom < 0 || bottom <= top) continue;
    int32_t most = -1, w = bandFrom;
    for (int32_t x = bandFrom; x < bandTo; ++x) {
      int32_t count = CountColumnPixels(x, top, bottom);
      if (count > most) most = count, w = x;
    }
    if (most <= 3 * il) continue;
    int32_t first = w, last = w;
    while (first - 1 > c - IL(250) && first - 1 >= 0 && CountColumnPixels(first - 1, top, bottom) > 0) --first;
    while (last + 1 < c - IL(25) && last + 1 < PageBitmapWidth && CountColumnPixels(last + 1, top, bottom) > 0) ++last;
    int32_t width = last - first + 1, height = bottom - top;
    if (width <= IL(50) || int64_t(width) * height > 99999) continue;
    ByteImage image{};
    image.top = top;
    image.left = first;
    image.rows = height;
    image.columns = width;
    MakeByteImage(&image);
    a.joinedToBelow = MatchesRejectClass(image.pixels, width, height) ? 1 : 0;
    FreeByteImage(&image);
  }
}

namespace {
// Whether a run's top and its end (1/1024 pixel) lie on a line at the row, within the slack
// below it and a pixel above it (the top), or a pixel above it and the slack below it (the end).
struct RunOnLine {
  bool top, end;
};
// For a slack of -1024 or more each range is one unsigned comparison.
RunOnLine FitToLineWithin(int64_t top, int64_t end, int64_t line, int64_t slack) {
  const uint64_t span = uint64_t(slack + 1024);
  return {uint64_t(top - line + slack) <= span, uint64_t(end - line + 1024) <= span};
}
// A slack of less than -1024 leaves both ranges empty.
RunOnLine FitToLine(int64_t top, int64_t end, int64_t line, int64_t slack) {
  return slack >= -1024 ? FitToLineWithin(top, end, line, slack) : RunOnLine{false, false};
}

void SetRunMarks(VerticalRun& r, RunOnLine byTop, RunOnLine byCentre, RunOnLine byEnd) {
  r.topOnLine = byTop.top;
  r.bottomOnLine = byEnd.end;
  r.onLine = byCentre.top & byCentre.end;
}

// The marks of the runs from i on that lie in runs[i]'s column, placed by the placer started for
// it (slack by step, none under -1024); returns the index past them. The runs come down the
// column: the top's step is stepped to from the last run's, and the centre and end lie at or
// below the top, mostly within the same step.
int32_t MarkColumnByStepping(VerticalRun* runs, int32_t i, int32_t count, const RisingStavePlacer& rising,
                             const int64_t* slack) {
  const int32_t column = runs[i].column;
  size_t step = 0;
  int64_t lastTop = INT64_MIN;
  VerticalRun* r = runs + i;
  for (VerticalRun* const stop = runs + count; r != stop && r->column == column; ++r) {
    const int64_t top = int64_t(r->top) * 1024, end = int64_t(r->end) * 1024;
    if (top < lastTop) step = 0;
    lastTop = top;
    step = rising.StepAt(top, step);
    if (top <= end && end <= rising.StepBound(step)) {
      const RunOnLine fit = FitToLineWithin(top, end, rising.StepRow(step), slack[step]);
      SetRunMarks(*r, fit, fit, fit);
    } else {
      // The centre, (top + end) / 2 exactly, as the runs' rows are whole pixels.
      const size_t from = top <= end ? step : 0;
      const size_t byCentre = rising.StepAt((top + end) / 2, from), byEnd = rising.StepAt(end, from);
      SetRunMarks(*r, FitToLineWithin(top, end, rising.StepRow(step), slack[step]),
                  FitToLineWithin(top, end, rising.StepRow(byCentre), slack[byCentre]),
                  FitToLineWithin(top, end, rising.StepRow(byEnd), slack[byEnd]));
    }
  }
  return int32_t(r - runs);
}

// The same for a column the placer does not serve, by the staves' index built for it (slack by
// stave).
int32_t MarkColumnByIndex(VerticalRun* runs, int32_t i, int32_t count, const StaveColumnIndex& staves,
                          const int64_t* slack) {
  const int32_t column = runs[i].column;
  size_t cursors[3] = {};  // per mode, where the column's last run was placed
  for (; i < count && runs[i].column == column; ++i) {
    VerticalRun& r = runs[i];
    const int64_t top = int64_t(r.top) * 1024, end = int64_t(r.end) * 1024;
    auto fit = [&](int32_t mode) {
      const PackedPoint at = staves.LocateNear(r.top, r.end, mode, &cursors[mode + 1]);
      return FitToLine(top, end, staves.LineRow(at), slack[size_t(PointHigh(at))]);
    };
    SetRunMarks(r, fit(-1), fit(0), fit(1));
  }
  return i;
}

// Blocks of eight columns, each a loop of known count, then the columns past the last block one by
// one: with the kernels' pointers declared not to overlap the compiler widens them.
template <typename Op>
[[gnu::always_inline]] inline void EachColumn(int32_t n, Op op) {
  int32_t x = 0;
  for (; x + 8 <= n; x += 8)
    for (int32_t j = 0; j < 8; ++j) op(x + j);
  for (; x < n; ++x) op(x);
}

// Sums and differences of rows are taken in 32 bits with wrapping (unsigned), so that rows beyond
// what the table is made for give no overflow before they are found; within it they wrap nowhere.
inline int32_t Wrapped(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t WrappedLess(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

void FillColumns(int32_t* __restrict out, int32_t n, int32_t value) {
  EachColumn(n, [&](int32_t x) { out[x] = value; });
}

void OffsetColumns(int32_t* __restrict out, const int32_t* __restrict rows, int32_t n, int32_t add) {
  EachColumn(n, [&](int32_t x) { out[x] = Wrapped(rows[x], add); });
}

// Keeps a column served (-1, else 0) where lower < value and lowerOrSame <= value: the
// differences' signs, as the rows lie within 2^28 of 0.
void KeepWhereAbove(int32_t* __restrict served, const int32_t* __restrict value, const int32_t* __restrict lower,
                    const int32_t* __restrict lowerOrSame, int32_t n) {
  EachColumn(n, [&](int32_t x) {
    served[x] &= (WrappedLess(lower[x], value[x]) & ~WrappedLess(value[x], lowerOrSame[x])) >> 31;
  });
}

// Where a step's values for a run of the columns go: the bound, the fit ranges of the top and of the
// end (low, span), and the bound in half pixels, each a row over the columns.
struct StepRows {
  int32_t* bound;
  int32_t* topLow;
  int32_t* topSpan;
  int32_t* endLow;
  int32_t* endSpan;
  int32_t* halves;
};

// One step's values of a column in whole pixels, for runs whose rows are whole pixels T (top) and E
// (end): the step holds a position p (1/1024 pixel) when p <= B, its bound, so a whole row R when
// R <= bound = floor(B / 1024), and a run's centre, (T + E) / 2 pixels, when T + E <= halves =
// floor(B / 512); a run's top fits the line at L with the
// slack S when L - S <= 1024 T <= L + 1024, that is low <= T <= low + span, and its end when
// L - 1024 <= 1024 E <= L + S, the same with the end's range. With S >= 0 both ranges reach over
// 1024, so neither is empty and each is one unsigned comparison.
//
// The values for n columns whose line lies at rows[x] (1/1024 pixel): B = rows[x] + add, or with
// above max(rows[x] + add, above[x]), where above is the stave's first line less half an interline
// (a line's own bound passes it in every column the placer serves, as the lines lie in order under
// the first, except the last line's). With upper (the line above's rows) a column stays served
// only where the line lies under it. With kGuard, returns the rows' bits ORed, flipped where
// negative, which tell whether a row lies beyond 2^27 of 0: the first and last lines are asked,
// as in a column the placer serves the others lie between them (elsewhere the values are not read,
// and the wrapping sums keep them defined).
// Out of line: inlined where a call's count is known the compiler does not widen the loop.
template <bool kAbove, bool kUpper, bool kGuard>
[[gnu::noinline]] int32_t StepColumnsOf(int32_t* __restrict bound, int32_t* __restrict topLow,
                                        int32_t* __restrict topSpan, int32_t* __restrict endLow,
                                        int32_t* __restrict endSpan, int32_t* __restrict halves,
                                        int32_t* __restrict served,
                                        const int32_t* __restrict rows, const int32_t* __restrict upper,
                                        const int32_t* __restrict above, int32_t add, int32_t slack, int32_t n) {
  int32_t any = 0;
  EachColumn(n, [&](int32_t x) {
    const int32_t l = rows[x];
    if (kGuard) any |= l ^ (l >> 31);
    const int32_t b = kAbove ? std::max(Wrapped(l, add), above[x]) : Wrapped(l, add);
    bound[x] = b >> 10, halves[x] = b >> 9;
    if (kUpper) served[x] &= -int32_t(upper[x] < l);
    const int32_t t = Wrapped(l, 1023 - slack) >> 10, e = Wrapped(l, -1) >> 10;
    topLow[x] = t, topSpan[x] = WrappedLess(Wrapped(l, 1024) >> 10, t);
    endLow[x] = e, endSpan[x] = WrappedLess(Wrapped(l, slack) >> 10, e);
  });
  return any;
}

using StepKernel = int32_t (*)(int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, const int32_t*,
                               const int32_t*, const int32_t*, int32_t, int32_t, int32_t);
// By (above given) * 4 + (upper given) * 2 + guard.
constexpr StepKernel kStepKernels[8] = {
    StepColumnsOf<false, false, false>, StepColumnsOf<false, false, true>, StepColumnsOf<false, true, false>,
    StepColumnsOf<false, true, true>,   StepColumnsOf<true, false, false>,  StepColumnsOf<true, false, true>,
    StepColumnsOf<true, true, false>,   StepColumnsOf<true, true, true>};

int32_t StepColumns(const StepRows& to, int32_t* served, const int32_t* rows, const int32_t* upper, const int32_t* above,
                    bool guard, int32_t add, int32_t slack, int32_t n) {
  const StepKernel kernel = kStepKernels[(above ? 4 : 0) | (upper ? 2 : 0) | (guard ? 1 : 0)];
  return kernel(to.bound, to.topLow, to.topSpan, to.endLow, to.endSpan, to.halves, served, rows, upper, above, add, slack,
                n);
}

// The room of PageSteps' table. Only the part a page's steps fill is touched, yet that is megabytes:
// kept from one marking of a page's runs to the next (the stave search's, then the engine stage's)
// its pages are mapped once, not again for every marking.
constexpr size_t kStepRoomEntries = size_t(6) << 19;
std::unique_ptr<int32_t[]> gStepRoom;

// The stepping placer's steps (RisingStavePlacer) for every column of the page at once, for the run
// marks. What a step places is the same in every column, so each of its values is kept as a row
// over the columns and worked out for all of them in widened loops, not column by column; and as
// the runs' rows are whole pixels each step keeps its bound and its line's fit ranges in pixels, so
// that a run is marked by comparisons of its own rows.
class PageSteps {
 public:
  // False when the page is beyond what the table is made for: a slack under 0, an interline under
  // 0, rows or slack or interline too large for the pixel forms in 32 bits, or a table too large.
  bool Build(const std::vector<int64_t>& slack);
  // Whether the placer serves the column: its staves' reaches rise and lie apart, their lines in
  // order.
  bool Serves(int32_t column) const { return column >= 0 && column < width_ && served_[size_t(column)] != 0; }
  // The marks of the runs from i on that lie in runs[i]'s column (one the table serves); returns the
  // index past them. Unless kLast, a run of another column follows them before count, so that the
  // loop looks for the column's end only. Out of line, so that the loop's pointers stay in
  // registers.
  template <bool kLast>
  [[gnu::noinline]] int32_t MarkColumn(VerticalRun* runs, int32_t i, int32_t count) const;

 private:
  static constexpr int32_t kRowBits = 27;  // rows within 2^27 of 0 (1/1024 pixel), the page's under 2^26
  static constexpr int32_t kMostSlack = 1 << 26;
  static constexpr int32_t kNoBound = -(1 << 30);  // an add that leaves B the stave's reach's start
  // Each field of the table holds room for this many entries (steps times columns), so that a
  // step's fields lie at fixed distances from its bound: the marking reaches them all from one
  // pointer. Only what a page's steps fill is ever written or read.
  static constexpr size_t kField = size_t(1) << 19;
  static_assert(6 * kField == kStepRoomEntries);
  // The stave's columns as the placer reads them: [first, end) read their own column, those left of
  // them column lo, those right of them column hi.
  struct Reading {
    int32_t lo, hi, first, end;
  };
  Reading ReadingOf(const StaveRecord& s) const {
    const int32_t lo = s.left, hi = std::max(s.left, s.right - 1);
    const int32_t first = std::clamp(lo, 0, width_);
    return {lo, hi, first, std::clamp(hi + 1, first, width_)};
  }
  // Step -1 is a row of bounds below every row, before the first step.
  StepRows Rows(size_t step, int32_t column) const {
    int32_t* at = table_ + (step + 1) * size_t(width_) + size_t(column);
    return {at, at + kField, at + 2 * kField, at + 3 * kField, at + 4 * kField, at + 5 * kField};
  }
  // A line step of a stave (upper the line above's rows or nullptr, above and guard as
  // StepColumns); returns the rows' bits as StepColumns.
  int32_t LineStep(size_t step, const Reading& c, const int32_t* rows, const int32_t* upper, const int32_t* above,
                   bool guard, int32_t add, int32_t slack);
  int32_t width_ = 0;
  size_t steps_ = 0;
  int32_t* table_ = nullptr;  // the fields of StepRows in turn: each step, then column (in gStepRoom)
  std::unique_ptr<int32_t[]> served_;
};

int32_t PageSteps::LineStep(size_t step, const Reading& c, const int32_t* rows, const int32_t* upper,
                            const int32_t* above, bool guard, int32_t add, int32_t slack) {
  int32_t* served = served_.get();
  auto at = [](const int32_t* p, int32_t x) { return p ? p + x : nullptr; };
  // The columns that read one column of the stave have that column's values.
  auto fixed = [&](int32_t from, int32_t to, int32_t column) {
    const StepRows f = Rows(step, from);
    int32_t kept = -1;
    const int32_t any = StepColumns(f, &kept, rows + column, at(upper, column), at(above, from), guard, add, slack, 1);
    if (!kept) FillColumns(served + from, to - from, 0);
    for (int32_t* field : {f.bound, f.topLow, f.topSpan, f.endLow, f.endSpan, f.halves})
      FillColumns(field + 1, to - from - 1, *field);
    return any;
  };
  int32_t any = 0;
  if (c.first > 0) any |= fixed(0, c.first, c.lo);
  any |= StepColumns(Rows(step, c.first), served + c.first, rows + c.first, at(upper, c.first), at(above, c.first),
                     guard, add, slack, c.end - c.first);
  if (c.end < width_) any |= fixed(c.end, width_, c.hi);
  return any;
}

bool PageSteps::Build(const std::vector<int64_t>& slack) {
  const int32_t count = StaveTable.count;
  width_ = PageBitmapWidth;
  if (count <= 0 || width_ <= 0 || PageBitmapHeight >= (1 << 26)) return false;
  steps_ = 1;
  for (int32_t i = 0; i < count; ++i) {
    const StaveRecord& s = StaveTable.records[i];
    if (s.lineCount < 1 || s.lineCount > kMaxStaveLines || s.interline < 0 || s.interline / 2 > kMostSlack) return false;
    if (slack[size_t(i)] < 0 || slack[size_t(i)] > kMostSlack) return false;
    for (int32_t k = 0; k < s.lineCount; ++k)
      if (s.lineRows[k] == nullptr) return false;
    steps_ += size_t(s.lineCount) + 1;
  }
  const size_t w = size_t(width_);
  if ((steps_ + 1) * w > kField) return false;
  if (!gStepRoom) gStepRoom = std::make_unique_for_overwrite<int32_t[]>(kStepRoomEntries);
  table_ = gStepRoom.get();
  FillColumns(table_, width_, INT32_MIN);
  served_ = std::make_unique_for_overwrite<int32_t[]>(w);
  // By column: the reach's start of this stave and of the last, the last's reach's end, and the
  // first stave's last line, where the steps outside every reach place.
  auto scratch = std::make_unique_for_overwrite<int32_t[]>(4 * w);
  int32_t* above = scratch.get();
  int32_t* lastAbove = above + w;
  int32_t* lastBelow = lastAbove + w;
  int32_t* outside = lastBelow + w;
  const int32_t firstSlack = int32_t(slack[0]);
  FillColumns(served_.get(), width_, -1);
  int32_t any = 0;  // the rows' bits, as StepColumns
  size_t step = 0;
  for (int32_t i = 0; i < count; ++i) {
    const StaveRecord& s = StaveTable.records[i];
    const Reading c = ReadingOf(s);
    const int32_t n = s.lineCount, half = s.interline / 2, own = c.end - c.first;
    // Values by column from a line's rows (plus add) in the columns that read a column of the stave.
    auto byColumn = [&](int32_t* out, const int32_t* rows, int32_t add) {
      if (c.first > 0) FillColumns(out, c.first, Wrapped(rows[c.lo], add));
      OffsetColumns(out + c.first, rows + c.first, own, add);
      if (c.end < width_) FillColumns(out + c.end, width_ - c.end, Wrapped(rows[c.hi], add));
    };
    byColumn(above, s.lineRows[0], -half);
    // The reaches must rise and lie apart; the first stave's step before it places at its first line.
    if (i == 0) {
      LineStep(step, c, s.lineRows[0], nullptr, above, false, kNoBound, firstSlack);
    } else {
      KeepWhereAbove(served_.get(), above, lastAbove, lastBelow, width_);
      StepColumns(Rows(step, 0), served_.get(), outside, nullptr, above, false, kNoBound, firstSlack, width_);
    }
    ++step;
    for (int32_t k = 0; k < n; ++k, ++step) {
      // The lines strictly in order.
      const int32_t* upper = k > 0 ? s.lineRows[k - 1] : nullptr;
      const bool last = k + 1 == n;
      any |= LineStep(step, c, s.lineRows[k], upper, last ? above : nullptr, k == 0 || last, last ? half - 1 : half,
                      int32_t(slack[size_t(i)]));
    }
    byColumn(lastBelow, s.lineRows[n - 1], half);
    std::swap(above, lastAbove);
    if (i == 0) byColumn(outside, s.lineRows[n - 1], 0);
  }
  // Below the last reach every position places at the first stave's last line.
  const StepRows f = Rows(step, 0);
  StepColumns(f, served_.get(), outside, nullptr, nullptr, false, 0, firstSlack, width_);
  FillColumns(f.bound, width_, INT32_MAX);
  FillColumns(f.halves, width_, INT32_MAX);
  return (any >> kRowBits) == 0;
}

template <bool kLast>
int32_t PageSteps::MarkColumn(VerticalRun* runs, int32_t i, int32_t count) const {
  const int32_t column = runs[i].column;
  // A step's fields by the pointer to its bound.
  auto topFits = [](const int32_t* at, int32_t t) { return uint32_t(t - at[kField]) <= uint32_t(at[2 * kField]); };
  auto endFits = [](const int32_t* at, int32_t e) { return uint32_t(e - at[3 * kField]) <= uint32_t(at[4 * kField]); };
  // The step of a whole row, or of a centre in half pixels, looked for from step from on.
  const size_t stride = size_t(width_);
  auto stepOf = [stride](int32_t row, const int32_t* from) {
    while (*from < row) from += stride;
    return from;
  };
  auto centreStepOf = [stride](int32_t halves, const int32_t* from) {
    while (from[5 * kField] < halves) from += stride;
    return from;
  };
  // The runs come down the column: the top's step is stepped to from the last run's, and the centre
  // and end lie at or below the top, mostly within the same step. The step before the last run's
  // holds rows above that run's top; a top within it or above (the runs not coming down) is looked
  // for from the column's first step.
  const int32_t* const first = Rows(0, column).bound;
  const int32_t* at = first;
  VerticalRun* r = runs + i;
  for (VerticalRun* const stop = runs + count; (!kLast || r != stop) && r->column == column; ++r) {
    const int32_t t = r->top, e = r->end;
    if (at[-std::ptrdiff_t(stride)] >= t) at = first;
    at = stepOf(t, at);
    const bool onTop = topFits(at, t);
    if (t <= e && e <= *at) {
      const bool onEnd = endFits(at, e);
      r->topOnLine = onTop, r->bottomOnLine = onEnd, r->onLine = onTop & onEnd;
    } else {
      const int32_t* from = t <= e ? at : first;
      const int32_t *byCentre = centreStepOf(t + e, from), *byEnd = stepOf(e, from);
      r->topOnLine = onTop;
      r->bottomOnLine = endFits(byEnd, e);
      r->onLine = topFits(byCentre, t) && endFits(byCentre, e);
    }
  }
  return int32_t(r - runs);
}
}  // namespace

std::unique_ptr<int32_t[]> TakeStepTableRoom() { return std::move(gStepRoom); }
void PutStepTableRoom(std::unique_ptr<int32_t[]> room) { gStepRoom = std::move(room); }
void FreeStepTableRoom() { gStepRoom.reset(); }
bool HoldsStepTableRoom() { return gStepRoom != nullptr; }

void MarkStaveLineRuns() {
  // With staves every run's marks are written below.
  if (StaveTable.count == 0) {
    ClearRunMarks();
    return;
  }
  // The fit bounds of every stave with no tolerance: thickness / 2 + 2 spread around the line.
  std::vector<int64_t> slack(size_t(StaveTable.count));
  bool within = true;  // no slack under -1024, as the stepping asks
  for (int32_t i = 0; i < StaveTable.count; ++i) {
    slack[size_t(i)] = StaveTable.records[i].thickness / 2 + 2 * int64_t(StaveTable.records[i].spread);
    within = within && slack[size_t(i)] >= -1024;
  }
  StaveColumnIndex staves;
  if (PageSteps table; table.Build(slack)) {
    // Where the last column's runs start: every column before it is followed by a run of another.
    int32_t lastStart = VerticalRunCount - 1;
    while (lastStart > 0 && VerticalRuns[lastStart - 1].column == VerticalRuns[lastStart].column) --lastStart;
    for (int32_t i = 0; i < VerticalRunCount;) {
      const int32_t column = VerticalRuns[i].column;
      if (table.Serves(column)) {
        i = i < lastStart ? table.MarkColumn<false>(VerticalRuns, i, VerticalRunCount)
                          : table.MarkColumn<true>(VerticalRuns, i, VerticalRunCount);
      } else {
        staves.Build(column);
        i = MarkColumnByIndex(VerticalRuns, i, VerticalRunCount, staves, slack.data());
      }
    }
    return;
  }
  auto placer = std::make_unique<RisingStavePlacer>();  // room for a whole table: off the stack
  std::vector<int64_t> stepSlack;  // the slack of each step's stave
  for (int32_t i = 0; i < VerticalRunCount;) {
    const int32_t column = VerticalRuns[i].column;
    if (within && placer->Start(column)) {
      if (stepSlack.empty())
        for (size_t k = 0; k < placer->StepCount(); ++k) stepSlack.push_back(slack[size_t(placer->StepStave(k))]);
      i = MarkColumnByStepping(VerticalRuns, i, VerticalRunCount, *placer, stepSlack.data());
    } else {
      staves.Build(column);
      i = MarkColumnByIndex(VerticalRuns, i, VerticalRunCount, staves, slack.data());
    }
  }
}

void AlignSystemEnds() {
  int32_t skew = GetPageSkew();
  auto correction = [&](const StaveRecord& s, int32_t column) {
    return int32_t((int64_t(skew) * LinePx(s, s.lineCount / 2, column) + 512) / 1024);
  };
  for (int32_t first = 0; first < StaveTable.count;) {
    int32_t last = first;
    while (last + 1 < StaveTable.count && StaveTable.records[last + 1].system == StaveTable.records[first].system)
      ++last;
    int64_t lefts = 0, rights = 0, n = last - first + 1;
    for (int32_t i = first; i <= last; ++i) {
      const StaveRecord& s = StaveTable.records[i];
      lefts += s.left + correction(s, s.left);
      rights += s.right + correction(s, s.right);
    }
    int32_t meanLeft = RoundDiv(lefts, n), meanRight = RoundDiv(rights, n);
    for (int32_t i = first; i <= last; ++i) {
      StaveRecord& s = StaveTable.records[i];
      int32_t left = std::clamp(meanLeft - correction(s, s.left), 0, PageBitmapWidth - 1);
      int32_t right = std::clamp(meanRight - correction(s, s.right), 0, PageBitmapWidth - 1);
      s.left = left;
      s.right = right;
      ExtendProfiles(i);
    }
    first = last + 1;
  }
}

namespace {

// The ink share (percent) of the stave's spaces in the middle column of every second one: the
// middle half of each space between lines, or of the interline above and below a one-line stave.
// Spaces of music are white wherever no sign stands, which is most columns; on a page of noise the
// "spaces" are as black as the rest of the page.
int32_t MiddleSpaceInk(int32_t stave) {
  const StaveRecord& s = StaveTable.records[stave];
  const int32_t interline = std::max(s.interline / 1024, 4);
  std::vector<int32_t> shares;
  auto band = [](int32_t column, int32_t from, int32_t to, int32_t& ink, int32_t& rows) {
    const int32_t quarter = (to - from) / 4;
    for (int32_t y = std::max(from + quarter, 0); y <= std::min(to - quarter, PageBitmapHeight - 1); ++y) {
      ++rows;
      ink += TestBitmapPixel(PageBitmap, y, column) != 0;
    }
  };
  for (int32_t x = std::max(s.left, 0); x < std::min(s.right, PageBitmapWidth); x += 2) {
    int32_t ink = 0, rows = 0;
    if (s.lineCount > 1) {
      for (int32_t l = 0; l + 1 < s.lineCount; ++l) band(x, GetStaveLineY(stave, l, x), GetStaveLineY(stave, l + 1, x), ink, rows);
    } else {
      const int32_t y = GetStaveLineY(stave, 0, x);
      band(x, y - interline, y, ink, rows);
      band(x, y, y + interline, ink, rows);
    }
    if (rows > 0) shares.push_back(ink * 100 / rows);
  }
  if (shares.empty()) return 0;
  auto middle = shares.begin() + std::ptrdiff_t(shares.size() / 2);
  std::nth_element(shares.begin(), middle, shares.end());
  return *middle;
}

// Whether no stave of the table is one: each has its spaces more than a third black in the middle
// column. The staves of music reach a quarter where beams fill the spaces; a page keeps all its
// staves while one of them is a stave.
bool NoStaveHasSpaces() {
  for (int32_t i = 0; i < StaveTable.count; ++i)
    if (MiddleSpaceInk(i) * 3 <= 100) return false;
  return StaveTable.count > 0;
}

}  // namespace

const char* FinishStaves(bool markRuns) {
  SortAndPruneStaves();
  if (StaveTable.count == 0) return "Xnostaves";
  int32_t il = std::min(EstimatePageInterline(), 69 * 1024);
  SetPageInterline(il);
  int32_t largest = 0;
  for (int32_t i = 0; i < StaveTable.count; ++i) largest = std::max(largest, StaveTable.records[i].interline);
  SetLargestInterline(largest);
  FindStaveEnds();
  SelectStaves();
  if (NoStaveHasSpaces()) {
    for (int32_t i = 0; i < StaveTable.count; ++i) FreeStaveArrays(StaveTable.records[i]);
    StaveTable.count = 0;
  }
  if (StaveTable.count == 0) return "Xnostaves";
  GroupStavesIntoSystems();
  FindJoinedStaves();
  if (markRuns) MarkStaveLineRuns();
  return nullptr;
}

void InstallGivenStaves(const GivenStave* staves, const GivenLineShapes* shapes, int32_t count) {
  QZ_CHECK(count >= 0 && count <= kMaxStaves && (count == 0 || (staves && shapes)));
  if (StaveFinder.lineThickness <= 0) {
    FindVerticalRuns(nullptr);
    MeasureLineThickness(nullptr);
  }
  for (int32_t i = 0; i < StaveTable.count; ++i) FreeStaveArrays(StaveTable.records[i]);
  std::memset(StaveTable.records, 0, sizeof StaveTable.records);
  StaveTable.count = 0;
  for (int32_t i = 0; i < count; ++i) {
    const GivenStave& g = staves[i];
    StaveRecord& s = StaveTable.records[i];
    AllocStaveArrays(s, PageBitmapWidth);
    StaveTable.count = i + 1;
    int32_t given = g.lineCount;
    QZ_CHECK(given >= 1 && given <= kMaxStaveLines);
    int32_t left = std::clamp<int32_t>(g.left, 0, PageBitmapWidth);
    int32_t right = std::clamp<int32_t>(g.right, 0, PageBitmapWidth);
    if (left >= right) EngineAbort(__FILE__, __LINE__);
    // Three given lines are the outer and middle lines of five; two the outer lines of three.
    int32_t lines = given == 3 ? 5 : given == 2 ? 3 : given;
    int32_t step = given == 3 ? 2 : given == 2 ? 2 : 1;
    s.lineCount = lines;
    s.left = left;
    s.right = right;
    s.thickness = StaveFinder.lineThickness;
    s.spread = StaveFinder.lineThicknessSpread + 512;
    s.interline = 0;
    s.system = g.system;
    for (int32_t j = 0; j < given; ++j)
      for (int32_t k = left; k < right; ++k) {
        int64_t index = int64_t(k - left) * 1024 / (right - left);
        if (index > 1023) EngineAbort(__FILE__, __LINE__);
        s.lineRows[j * step][k] = (g.baseRow + shapes[i][j][index]) * 1024;
      }
    if (step == 2)
      for (int32_t j = 1; j < lines; j += 2)
        for (int32_t k = left; k < right; ++k)
          s.lineRows[j][k] = int32_t((int64_t(s.lineRows[j - 1][k]) + s.lineRows[j + 1][k]) / 2);
    FillProfileGaps(i);
  }
}

int32_t FindStavesInRegion(const GivenStave* staves, const GivenLineShapes* shapes, int32_t count,
                           EngineProgress progress, EngineCancel /*cancel*/) {
  InstallGivenStaves(staves, shapes, count);
  auto report = [&](int32_t p) {
    if (progress) progress(p);
  };
  report(30);
  const int32_t order[] = {5, 6, 4, 3, 2, 1};
  const int32_t after[] = {50, 60, 70, 80, 90, -1};
  for (int32_t i = 0; i < 6; ++i) {
    RefineStaves(order[i]);
    if (after[i] >= 0) report(after[i]);
  }
  SetPageInterline(EstimatePageInterline());
  int32_t largest = 0;
  for (int32_t i = 0; i < StaveTable.count; ++i) largest = std::max(largest, StaveTable.records[i].interline);
  SetLargestInterline(largest);
  for (int32_t i = 0; i < count && i < StaveTable.count; ++i) StaveTable.records[i].system = staves[i].system;
  FindJoinedStaves();
  AlignSystemEnds();
  MarkStaveLineRuns();
  // No later step marks the runs: the recognition goes without the room.
  FreeStepTableRoom();
  report(100);
  return 0;
}

}  // namespace quenz
