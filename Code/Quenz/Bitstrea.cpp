/*
 * Moves, counts and reverses runs of bits that may start anywhere in a 32-bit word, and builds the
 * bit matrix work on top of that. Matrix rows follow one another without padding, so a row is a
 * plain bit run, while a column has to be tested cell by cell. Merging and splitting allocate
 * zeroed bits first and then copy rows in, because copying only ORs. Splitting ends by trimming
 * each half to its black cells, which replaces or frees the half's storage. A matrix's top and
 * left move with its contents, so a cell keeps its absolute position through all of this.
 */
#include "Quenz/Bitstrea.h"

#include <cstring>

#include "Quenz/EngineAbort.h"
#include "Quenz/Heapmem.h"
#include "Quenz/EngineDriver.h"

namespace quenz {
namespace {

// The case of 32 is handled apart because shifting a 32-bit value by 32 is undefined in C++.
uint32_t LowMask(int32_t n) { return n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1u); }

// ORs the low n bits of v (1..32) into the string at bit position at.
void OrBits(uint32_t* bits, int32_t at, uint32_t v, int32_t n) {
  v &= LowMask(n);
  int32_t w = at >> 5, b = at & 31;
  bits[w] |= v << b;
  // With b = 28 and n = 8, the low four bits of v fill the top of word w and v >> 4 goes into the
  // next word. Testing b first avoids a shift by 32, and a run that fits leaves the next word
  // untouched.
  if (b && b + n > 32) bits[w + 1] |= v >> (32 - b);
}

void ForEachWordSpan(int32_t first, int32_t n, uint32_t* bits, bool set) {
  int32_t end = first + n;
  while (first < end) {
    int32_t w = first >> 5, b = first & 31;
    // Takes what is left of the current word or of the run, whichever is less: first = 30 and n =
    // 5 gives 2 bits in word 0, then 3 in word 1.
    int32_t take = 32 - b < end - first ? 32 - b : end - first;
    uint32_t mask = LowMask(take) << b;
    if (set) bits[w] |= mask; else bits[w] &= ~mask;
    first += take;
  }
}

int32_t Words(int64_t nbits) { return int32_t((nbits + 31) / 32); }

bool AllocBits(uint32_t*& bits, int64_t nbits) {
  // An empty matrix still gets one word, so the request is never for zero bytes.
  int64_t bytes = int64_t(Words(nbits > 0 ? nbits : 1)) * 4;
  QZ_CHECK(bytes <= INT32_MAX);
  QZ_ALLOC(HeapAllocZeroed(bits, int32_t(bytes)));
  return true;
}

}  // namespace

uint32_t ReadBits(const uint32_t* bits, int32_t first, int32_t n) {
  QZ_CHECK(bits != nullptr && n >= 0 && n <= 32 && first >= 0);
  if (n == 0) return 0;
  int32_t w = first >> 5, b = first & 31;
  uint32_t v = bits[w] >> b;
  // The next word is read only when the run really crosses into it, so a run ending at the last
  // word does not read past the array.
  if (b && b + n > 32) v |= bits[w + 1] << (32 - b);
  return v & LowMask(n);
}

// ORs the source run into the destination in pieces of up to 32 bits, the two offsets being
// independent. Destination bits already set stay set, so the target run must be zero for an exact
// copy; overlapping matrices merge correctly for the same reason.
void CopyBits(const uint32_t* source, int32_t sourceBit, uint32_t* destination, int32_t destinationBit, int32_t n) {
  QZ_CHECK(source && destination && n > 0);
  while (n > 0) {
    int32_t take = n < 32 ? n : 32;
    OrBits(destination, destinationBit, ReadBits(source, sourceBit, take), take);
    sourceBit += take;
    destinationBit += take;
    n -= take;
  }
}

void SetBits(uint32_t* bits, int32_t first, int32_t n) {
  QZ_CHECK(bits && n > 0 && first >= 0);
  ForEachWordSpan(first, n, bits, true);
}

void ClearBits(uint32_t* bits, int32_t first, int32_t n) {
  QZ_CHECK(bits && n > 0 && first >= 0);
  ForEachWordSpan(first, n, bits, false);
}

// Counts the set bits in [first, end), which must not be empty. For first = 30 and end = 70 it
// takes 2 bits of word 0, all 32 of word 1 and the low 6 of word 2.
int32_t CountBits(const uint32_t* bits, int32_t first, int32_t end) {
  QZ_CHECK(bits && first < end && first >= 0);
  int32_t fw = first >> 5, lw = (end - 1) >> 5;
  if (fw == lw) return __builtin_popcount((bits[fw] >> (first & 31)) & LowMask(end - first));
  int32_t count = __builtin_popcount(bits[fw] >> (first & 31));
  for (int32_t w = fw + 1; w < lw; ++w) count += __builtin_popcount(bits[w]);
  int32_t lastBits = end - lw * 32;
  count += __builtin_popcount(bits[lw] & LowMask(lastBits));
  return count;
}

// Swaps neighbouring bits, then pairs, nibbles, bytes and finally the two halves, so bit i ends at
// 31 - i.
uint32_t ReverseWordBits(uint32_t v) {
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
  v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
  return (v >> 16) | (v << 16);
}

void ReverseBits(uint32_t* bits, int32_t n) {
  QZ_CHECK(bits && n >= 0);
  if (n == 0) return;
  for (int32_t i = 0, j = n - 1; i < j; ++i, --j) {
    uint32_t a = (bits[i >> 5] >> (i & 31)) & 1u, b = (bits[j >> 5] >> (j & 31)) & 1u;
    // Equal bits need no exchange; when they differ, flipping both swaps them.
    if (a != b) {
      bits[i >> 5] ^= 1u << (i & 31);
      bits[j >> 5] ^= 1u << (j & 31);
    }
  }
  // Clears the bits beyond n in the last word: n = 40 keeps only the low 8 bits of word 1. A
  // multiple of 32 has no such bits.
  if (n & 31) bits[(n - 1) >> 5] &= LowMask(n & 31);
}

// Cells outside the matrix read as 0, so a caller may probe past the edges.
int32_t GetBitMatrixBit(const BitMatrix* m, int32_t r, int32_t c) {
  QZ_CHECK(m != nullptr);
  if (r < 0 || c < 0 || r >= m->rows || c >= m->columns) return 0;
  int64_t n = int64_t(r) * m->columns + c;
  return int32_t((m->bits[n >> 5] >> (n & 31)) & 1u);
}

bool AllocBitMatrixBits(BitMatrix* m) {
  QZ_CHECK(m && m->rows >= 0 && m->columns >= 0);
  return AllocBits(m->bits, int64_t(m->rows) * m->columns);
}

bool IsMatrixRowEmpty(const uint32_t* bits, int32_t columns, int32_t row) {
  // CountBits refuses an empty range, so a row without columns is answered here.
  if (columns <= 0) return true;
  return CountBits(bits, row * columns, row * columns + columns) == 0;
}

bool IsMatrixColumnEmpty(const uint32_t* bits, int32_t columns, int32_t rows, int32_t column) {
  QZ_CHECK(bits != nullptr);
  for (int32_t r = 0; r < rows; ++r) {
    int64_t n = int64_t(r) * columns + column;
    if ((bits[n >> 5] >> (n & 31)) & 1u) return false;
  }
  return true;
}

// Shrinks the matrix to the smallest box holding its set bits and answers the bits now in use. A
// matrix with no set bit loses its storage, gets -1 for top and left, and null is answered; its
// rows and columns keep their old values.
uint32_t* TrimBitMatrix(BitMatrixRecord* record) {
  EngineYield();
  QZ_CHECK(record != nullptr);
  BitMatrix& m = record->matrix;
  if (CountBits(m.bits, 0, m.rows * m.columns) == 0) {
    m.top = -1;
    m.left = -1;
    HeapFree(m.bits);
    return nullptr;
  }
  // At least one bit is set by now, which is what stops the four edge searches below.
  int32_t r0 = 0, r1 = m.rows - 1, c0 = 0, c1 = m.columns - 1;
  while (IsMatrixRowEmpty(m.bits, m.columns, r0)) ++r0;
  while (IsMatrixRowEmpty(m.bits, m.columns, r1)) --r1;
  while (IsMatrixColumnEmpty(m.bits, m.columns, m.rows, c0)) ++c0;
  while (IsMatrixColumnEmpty(m.bits, m.columns, m.rows, c1)) --c1;
  int32_t rows = r1 - r0 + 1, columns = c1 - c0 + 1;
  uint32_t* trimmed = nullptr;
  if (!AllocBits(trimmed, int64_t(rows) * columns)) return m.bits;  // keep the untrimmed matrix
  for (int32_t r = 0; r < rows; ++r)
    CopyBits(m.bits, (r0 + r) * m.columns + c0, trimmed, r * columns, columns);
  HeapFree(m.bits);
  m.bits = trimmed;
  // The origin moves by the rows and columns cut away, so the remaining cells keep their absolute
  // positions.
  m.top += r0;
  m.left += c0;
  m.rows = rows;
  m.columns = columns;
  return m.bits;
}

void CopyBitMatrixInto(BitMatrixRecord* destination, const BitMatrix* source) {
  QZ_CHECK(destination && source);
  const BitMatrix& d = destination->matrix;
  // Both origins share one coordinate system: a source at top 12 in a destination at top 10 starts
  // at its row 2. The source must fit wholly inside.
  int32_t dr = source->top - d.top, dc = source->left - d.left;
  QZ_CHECK(dr >= 0 && dc >= 0 && dr + source->rows <= d.rows && dc + source->columns <= d.columns);
  if (source->columns <= 0) return;
  for (int32_t r = 0; r < source->rows; ++r)
    CopyBits(source->bits, r * source->columns, d.bits, (dr + r) * d.columns + dc, source->columns);
}

void MergeBitMatrices(BitMatrixRecord* record, const BitMatrix* a, const BitMatrix* b) {
  QZ_CHECK(record && a && b);
  BitMatrix& m = record->matrix;
  int32_t top = a->top < b->top ? a->top : b->top;
  int32_t left = a->left < b->left ? a->left : b->left;
  int32_t bottom = a->top + a->rows > b->top + b->rows ? a->top + a->rows : b->top + b->rows;
  int32_t right = a->left + a->columns > b->left + b->columns ? a->left + a->columns : b->left + b->columns;
  // The box spans both matrices: tops 2 and 4 with 3 and 5 rows give top 2, bottom 9 and 7 rows.
  // The record's former bits pointer is overwritten without being freed.
  m = BitMatrix{top, left, bottom - top, right - left, nullptr};
  record->trailing[0] = record->trailing[1] = -1;
  AllocBitMatrixBits(&m);
  CopyBitMatrixInto(record, a);
  CopyBitMatrixInto(record, b);
}

// Cuts m at column k, which goes to neither side: left gets columns 0 to k - 1, right the ones
// from k + 1. Source m is only read, and each half owns new storage.
void SplitBitMatrix(int32_t k, BitMatrixRecord* left, BitMatrixRecord* right, const BitMatrix* m) {
  QZ_CHECK(left && right && m && k >= 0 && k < m->columns);
  left->matrix = BitMatrix{m->top, m->left, m->rows, k, nullptr};
  right->matrix = BitMatrix{m->top, m->left + k + 1, m->rows, m->columns - k - 1, nullptr};
  left->trailing[0] = left->trailing[1] = right->trailing[0] = right->trailing[1] = -1;
  AllocBitMatrixBits(&left->matrix);
  AllocBitMatrixBits(&right->matrix);
  int32_t rc = m->columns - k - 1;
  for (int32_t r = 0; r < m->rows; ++r) {
    if (k > 0) CopyBits(m->bits, r * m->columns, left->matrix.bits, r * k, k);
    if (rc > 0) CopyBits(m->bits, r * m->columns + k + 1, right->matrix.bits, r * rc, rc);
  }
  TrimBitMatrix(left);
  TrimBitMatrix(right);
}

bool SplitAtEmptyColumn(BitMatrixRecord* left, BitMatrixRecord* right, const BitMatrix* m) {
  QZ_CHECK(left && right && m);
  int32_t c = m->columns, mid = c / 2;
  if (3 * c < 8) return false;
  int32_t steps = (3 * c) / 8 > 1 ? (3 * c) / 8 : 1;
  int32_t k = -1;
  // Searches outward from the middle, right before left at each distance. With 8 columns, mid is 4
  // and steps is 3, so the order is 4, 5, 3, 6, 2.
  for (int32_t i = 1; i <= steps && k < 0; ++i) {
    int32_t r = mid + i - 1, l = mid - i + 1;
    if (r < c && IsMatrixColumnEmpty(m->bits, c, m->rows, r)) k = r;
    else if (l >= 0 && IsMatrixColumnEmpty(m->bits, c, m->rows, l)) k = l;
  }
  // Also covers k still at -1; a cut at either edge column would leave one side without columns.
  if (k <= 0 || k >= c - 1) return false;
  bool blackLeft = false, blackRight = false;
  for (int32_t x = 0; x < k && !blackLeft; ++x) blackLeft = !IsMatrixColumnEmpty(m->bits, c, m->rows, x);
  for (int32_t x = k + 1; x < c && !blackRight; ++x) blackRight = !IsMatrixColumnEmpty(m->bits, c, m->rows, x);
  if (!blackLeft || !blackRight) return false;
  SplitBitMatrix(k, left, right, m);
  return true;
}

void UnpackBitMatrix(uint8_t* bytes, const BitMatrix* m) {
  QZ_CHECK(bytes && m);
  int64_t n = int64_t(m->rows) * m->columns;
  for (int64_t i = 0; i < n; ++i) bytes[i] = uint8_t((m->bits[i >> 5] >> (i & 31)) & 1u);
}

void PackBytesToBits(const uint8_t* bytes, uint32_t* bits, int32_t n) {
  QZ_CHECK(bytes && bits);
  if (n <= 0) return;
  // The loop below only sets bits, so old ones must go first. Bits from n on in the last word are
  // left alone.
  ClearBits(bits, 0, n);
  for (int32_t i = 0; i < n; ++i)
    if (bytes[i]) bits[i >> 5] |= 1u << (i & 31);
}

}  // namespace quenz
