/*
 * Holds one-bit bitmaps, each a header followed by rows of 32-bit words, with the leftmost pixel
 * in a word's lowest bit and 1 for black. One of them is the current page, kept in globals beside
 * its size and row pointer, which are read once from the header. A page comes from a BMP file or
 * from packed rows, and both ways replace the old page through NewPageBitmap. The other functions
 * then count, scan, clear or unpack its pixels. A single saved copy can be put back over the page.
 */
#include "Quenz/Onebpp.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Quenz/Bitstrea.h"
#include "Quenz/EngineAbort.h"
#include "Quenz/Findscal.h"
#include "Quenz/Heapmem.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/config.h"
#include "Quenz/vertsegs.h"

namespace quenz {

EngineBitmap* PageBitmap = nullptr;
// These four repeat what the header of PageBitmap says; TakePageValues must run whenever another
// block becomes the page.
int32_t PageBitmapWidth = 0;
int32_t PageBitmapHeight = 0;
int32_t PageBitmapRowWords = 0;
uint32_t* PageBitmapPixels = nullptr;
EngineBitmap* SavedPageBitmap = nullptr;

namespace {

// Indexed by the number of white pixels in a 3-pixel band: only a wholly white one counts.
constexpr int32_t kLineGapWeights[4] = {0, 0, 0, 1};

uint32_t Word(const EngineBitmap* b, int32_t offset) {
  uint32_t v;
  std::memcpy(&v, b + offset, 4);
  return v;
}
void PutWord(EngineBitmap* b, int32_t offset, uint32_t v) { std::memcpy(b + offset, &v, 4); }

uint32_t* Rows(EngineBitmap* b) { return reinterpret_cast<uint32_t*>(b + kBitmapHeaderBytes); }

void TakePageValues() {
  PageBitmapWidth = GetBitmapWidth(PageBitmap);
  PageBitmapHeight = GetBitmapHeight(PageBitmap);
  PageBitmapRowWords = GetBitmapRowWords(PageBitmap);
  PageBitmapPixels = Rows(PageBitmap);
}

// The saved copy goes with its page, because RestorePageBitmap copies by the current page's size
// and would overrun a copy of a smaller one.
void ForgetPage() {
  HeapFree(PageBitmap);
  HeapFree(SavedPageBitmap);
  PageBitmapPixels = nullptr;
  PageBitmapWidth = PageBitmapHeight = PageBitmapRowWords = 0;
}

// A fresh page bitmap of the given size, header written; a failure key when memory is short.
const char* NewPageBitmap(int32_t width, int32_t height) {
  // The old page is gone before the size is tested, so a refusal leaves no page at all.
  ForgetPage();
  FreeVerticalRuns();  // the runs belong to the page being replaced
  int64_t size = BitmapAreaSize(width, height);
  // A page beyond the heap's block sizes is refused; a failed allocation stops the run.
  if (size > INT32_MAX) return "Xmem1bpp";
  QZ_ALLOC(HeapAllocZeroed(PageBitmap, int32_t(size)));
  InitBitmapHeader(PageBitmap, width, height, "onebpp");
  TakePageValues();
  return nullptr;
}

uint32_t* PageRow(int32_t row) { return PageBitmapPixels + size_t(row) * PageBitmapRowWords; }

// Column 37 is bit 5 of word 1.
int32_t RowPixel(const uint32_t* r, int32_t x) { return int32_t((r[x >> 5] >> (x & 31)) & 1u); }

void CheckOnPage(int32_t row, int32_t column) {
  QZ_CHECK(PageBitmapPixels && row >= 0 && row < PageBitmapHeight && column >= 0 && column < PageBitmapWidth);
}

// Moves left from column x while the pixel left of x has the colour, not below lim.
int32_t ScanLeft(const uint32_t* r, int32_t x, int32_t lim, int32_t colour) {
  uint32_t full = colour ? 0xFFFFFFFFu : 0u;
  while (x > lim) {
    // At a word boundary the whole word to the left is tested at once: from x = 64 this is word 1,
    // columns 32 to 63. A word reaching below lim is left to the single steps.
    if ((x & 31) == 0 && x - 32 >= lim && r[(x - 32) >> 5] == full) {
      x -= 32;
      continue;
    }
    if (RowPixel(r, x - 1) != colour) break;
    --x;
  }
  return x;
}

// Moves right from column x while the pixel at x has the colour, not beyond lim.
int32_t ScanRight(const uint32_t* r, int32_t x, int32_t lim, int32_t colour) {
  if (x >= lim) return x;
  // A word at a time: the first pixel of another colour is the lowest bit set once the word is
  // flipped to make the colour's pixels zero.
  const uint32_t flip = colour ? 0xFFFFFFFFu : 0u;
  while (x < lim) {
    const uint32_t other = (r[x >> 5] ^ flip) >> (x & 31);
    // The shift brings in zeros, which read as the wanted colour, so a run reaching the word's end
    // goes on into the next. The other colour may begin beyond lim, hence the minimum. The test
    // matters too, as __builtin_ctz is undefined for 0.
    if (other) return std::min(lim, x + __builtin_ctz(other));
    // Steps to the next word's first column, such as 37 to 64.
    x = (x | 31) + 1;
  }
  return lim;
}

// num / (2n) rounded to the nearest integer, halves away from zero; n must be positive. With n =
// 2, num = 6 gives 8 / 4 = 2 and num = -6 gives -2.
int32_t RoundedStep(int64_t num, int64_t n) {
  int64_t adj = num >= 0 ? n : -n;
  return int32_t((num + adj) / (2 * n));
}

}  // namespace

// Width 70 uses 6 bits of its last word, mask 0x3F. A multiple of 32 fills the word and is taken
// apart, since a shift by 32 is undefined.
uint32_t LastWordMask(int32_t width) {
  int32_t used = width & 31;
  return used == 0 ? 0xFFFFFFFFu : ((1u << used) - 1u);
}

// Returned in 64 bits so that the caller can refuse a size beyond int32_t before allocating.
int64_t BitmapAreaSize(int32_t width, int32_t height) {
  return kBitmapHeaderBytes + int64_t(height) * ((int64_t(width) + 31) / 32) * 4;
}

int32_t BitmapRowBytes(int32_t width) { return int32_t((int64_t(width) + 31) / 32 * 4); }

// Clears the rows along with the header, so the bitmap starts white; the block must hold
// BitmapAreaSize bytes.
void InitBitmapHeader(EngineBitmap* bitmap, int32_t width, int32_t height, const char* name) {
  QZ_CHECK(bitmap && width > 0 && height > 0);
  int64_t size = BitmapAreaSize(width, height);
  std::memset(bitmap, 0, size_t(size));
  int32_t w = (width + 31) / 32;
  PutWord(bitmap, 0, uint32_t(size));
  PutWord(bitmap, 4, 1);
  PutWord(bitmap, 8, 16);
  PutWord(bitmap, 12, uint32_t(size));
  PutWord(bitmap, 16, uint32_t(size - 16));
  // At most 11 characters go into the 12 bytes before offset 32, already zero, so the name always
  // ends in a null.
  if (name) std::strncpy(reinterpret_cast<char*>(bitmap + 20), name, 11);
  PutWord(bitmap, 32, uint32_t(w - 1));
  PutWord(bitmap, 36, uint32_t(height - 1));
  PutWord(bitmap, 40, 0);
  // Sizes are stored as last indexes. Width 70 takes 3 words: offset 32 holds 2 and this one 101 %
  // 32 = 5, from which GetBitmapWidth rebuilds 2 * 32 + 5 + 1 = 70.
  PutWord(bitmap, 44, uint32_t((width + 31) % 32));
  PutWord(bitmap, 48, 60);
  PutWord(bitmap, 52, 60);
  PutWord(bitmap, 56, 18);
  PutWord(bitmap, 60, 0xFFFFFF00u);
  PutWord(bitmap, 64, 0xFFFFFF00u);
  PutWord(bitmap, 68, 0);
  PutWord(bitmap, 72, 0);
}

int32_t GetBitmapWidth(const EngineBitmap* bitmap) {
  QZ_CHECK(bitmap != nullptr);
  return int32_t(Word(bitmap, 32)) * 32 + int32_t(Word(bitmap, 44)) + 1;
}
int32_t GetBitmapHeight(const EngineBitmap* bitmap) {
  QZ_CHECK(bitmap != nullptr);
  return int32_t(Word(bitmap, 36)) + 1;
}
int32_t GetBitmapRowWords(const EngineBitmap* bitmap) {
  QZ_CHECK(bitmap != nullptr);
  return int32_t(Word(bitmap, 32)) + 1;
}

uint32_t* GetBitmapRow(EngineBitmap* bitmap, int32_t row) {
  QZ_CHECK(row >= 0 && row < GetBitmapHeight(bitmap));
  return Rows(bitmap) + size_t(row) * GetBitmapRowWords(bitmap);
}

// A pixel off the bitmap reads as white, whereas SetBitmapPixel stops on one.
int32_t TestBitmapPixel(const EngineBitmap* bitmap, int32_t row, int32_t column) {
  if (row < 0 || column < 0 || row >= GetBitmapHeight(bitmap) || column >= GetBitmapWidth(bitmap)) return 0;
  const uint32_t* r = reinterpret_cast<const uint32_t*>(bitmap + kBitmapHeaderBytes) +
                      size_t(row) * GetBitmapRowWords(bitmap);
  return RowPixel(r, column);
}

void SetBitmapPixel(EngineBitmap* bitmap, int32_t row, int32_t column, int32_t flag) {
  QZ_CHECK(column >= 0 && column < GetBitmapWidth(bitmap));
  uint32_t* r = GetBitmapRow(bitmap, row);
  if (flag) r[column >> 5] |= 1u << (column & 31);
  else r[column >> 5] &= ~(1u << (column & 31));
}

int32_t CountBitmapRowPixels(EngineBitmap* bitmap, int32_t row, int32_t first, int32_t end) {
  uint32_t* r = GetBitmapRow(bitmap, row);
  QZ_CHECK(first >= 0 && end <= GetBitmapWidth(bitmap));
  return CountBits(r, first, end);
}

int32_t CountBitmapRectPixels(EngineBitmap* bitmap, int32_t firstRow, int32_t firstColumn, int32_t endRow,
                              int32_t endColumn) {
  int32_t n = 0;
  for (int32_t r = firstRow; r < endRow; ++r) n += CountBitmapRowPixels(bitmap, r, firstColumn, endColumn);
  return n;
}

// Whitens the outermost row and column on each side, and the unused bits after the width, which
// would otherwise count as pixels in whole-word tests.
void ClearBitmapBorder(EngineBitmap* bitmap) {
  int32_t width = GetBitmapWidth(bitmap), height = GetBitmapHeight(bitmap), w = GetBitmapRowWords(bitmap);
  int32_t lastBits = width - (w - 1) * 32;
  QZ_CHECK(lastBits >= 1 && lastBits <= 32);
  uint32_t mask = LastWordMask(width);
  for (int32_t row = 0; row < height; ++row) {
    uint32_t* r = GetBitmapRow(bitmap, row);
    r[w - 1] &= mask;
    r[0] &= ~1u;
    r[(width - 1) >> 5] &= ~(1u << ((width - 1) & 31));
  }
  std::memset(GetBitmapRow(bitmap, 0), 0, size_t(w) * 4);
  std::memset(GetBitmapRow(bitmap, height - 1), 0, size_t(w) * 4);
}

const char* SetPageBitmap(const uint32_t* rows, int32_t width, int32_t height, int32_t widening) {
  QZ_CHECK(rows && width > 0 && height > 0 && widening >= 0);
  if (const char* key = NewPageBitmap(width, height)) return key;
  // The caller's rows must already have the page's layout: whole 32-bit words, leftmost pixel
  // lowest.
  std::memcpy(PageBitmapPixels, rows, size_t(height) * size_t(BitmapRowBytes(width)));
  uint32_t mask = LastWordMask(width);
  for (int32_t row = 0; row < height; ++row) {
    uint32_t* r = PageRow(row);
    r[PageBitmapRowWords - 1] &= mask;  // bits beyond the width stay white
    if (widening == 0) continue;
    int32_t x = 0;
    // Each black pixel blackens the widening - 1 pixels after it, and the walk resumes past them
    // so that new black does not spread again. With widening 3, a run at columns 10 to 13 becomes
    // 10 to 15. Stopping short of the right edge keeps x + i inside the row.
    while (x < width - widening) {
      if (RowPixel(r, x)) {
        for (int32_t i = 1; i < widening; ++i) r[(x + i) >> 5] |= 1u << ((x + i) & 31);
        x += widening;
      } else {
        ++x;
      }
    }
  }
  // NewPageBitmap dropped the old runs; they are found again only now that the pixels are final.
  FindVerticalRuns(nullptr);
  return nullptr;
}

void FreePageBitmap() { ForgetPage(); }

// Only one copy can be held: a second save before a restore stops the engine.
void SavePageBitmap() {
  QZ_CHECK(PageBitmap != nullptr && SavedPageBitmap == nullptr);
  int32_t size = int32_t(Word(PageBitmap, 0));
  QZ_ALLOC(HeapAlloc(SavedPageBitmap, size));
  std::memcpy(SavedPageBitmap, PageBitmap, size_t(size));
}

// Copies header and rows back into the same block, so PageBitmapPixels and the cached sizes stay
// valid. The copy is used up.
void RestorePageBitmap() {
  QZ_CHECK(PageBitmap != nullptr && SavedPageBitmap != nullptr);
  std::memcpy(PageBitmap, SavedPageBitmap, Word(PageBitmap, 0));
  HeapFree(SavedPageBitmap);
}

void CopyPageBitmapRows(void* destination) {
  QZ_CHECK(destination != nullptr && PageBitmapPixels != nullptr);
  std::memcpy(destination, PageBitmapPixels, size_t(PageBitmapHeight) * size_t(BitmapRowBytes(PageBitmapWidth)));
}

// Off the page this does nothing, so callers may draw over the edge.
void SetPagePixel(int32_t row, int32_t column, int32_t flag) {
  if (!PageBitmapPixels || row < 0 || column < 0 || row >= PageBitmapHeight || column >= PageBitmapWidth) return;
  uint32_t* r = PageRow(row);
  if (flag) r[column >> 5] |= 1u << (column & 31);
  else r[column >> 5] &= ~(1u << (column & 31));
}

void ClearRowPixels(int32_t row, int32_t first, int32_t end) {
  if (!PageBitmapPixels || row < 0 || row >= PageBitmapHeight) return;
  if (first < 0) first = 0;
  if (end > PageBitmapWidth) end = PageBitmapWidth;
  if (first >= end) return;
  // Most spans lie inside one word of the row: cleared there with one mask.
  if (first >> 5 == (end - 1) >> 5) {
    const int32_t n = end - first;
    // Columns 37 to 39 give n = 3 and the mask 7 << 5 in word 1. A full word is taken apart
    // because a shift by 32 is undefined.
    PageRow(row)[first >> 5] &= ~((n == 32 ? ~0u : (1u << n) - 1) << (first & 31));
    return;
  }
  // ClearBits takes a length here, while CountBits takes an end column.
  ClearBits(PageRow(row), first, end - first);
}

int32_t CountRowPixels(int32_t row, int32_t first, int32_t end) {
  if (!PageBitmapPixels || row < 0 || row >= PageBitmapHeight) return 0;
  if (first < 0) first = 0;
  if (end > PageBitmapWidth) end = PageBitmapWidth;
  if (first >= end) return 0;
  return CountBits(PageRow(row), first, end);
}

int32_t CountRectPixels(int32_t firstRow, int32_t firstColumn, int32_t endRow, int32_t endColumn) {
  int32_t n = 0;
  for (int32_t r = firstRow; r < endRow; ++r) n += CountRowPixels(r, firstColumn, endColumn);
  return n;
}

bool AnyRectPixel(int32_t firstRow, int32_t firstColumn, int32_t endRow, int32_t endColumn) {
  if (!PageBitmapPixels) return false;
  firstRow = firstRow < 0 ? 0 : firstRow;
  endRow = endRow > PageBitmapHeight ? PageBitmapHeight : endRow;
  firstColumn = firstColumn < 0 ? 0 : firstColumn;
  endColumn = endColumn > PageBitmapWidth ? PageBitmapWidth : endColumn;
  if (firstRow >= endRow || firstColumn >= endColumn) return false;
  // The masks of the first and last word the columns touch; words between are whole.
  int32_t fw = firstColumn >> 5, lw = (endColumn - 1) >> 5;
  uint32_t firstMask = ~uint32_t(0) << (firstColumn & 31);
  // For columns 5 to 39 the first mask drops bits 0 to 4 of word 0, and this one keeps bits 0 to 7
  // of word 1.
  uint32_t lastMask = ~uint32_t(0) >> (31 - ((endColumn - 1) & 31));
  // When all columns share one word, both limits apply to it, and the first test in the loop
  // settles the row.
  if (fw == lw) firstMask &= lastMask;
  const uint32_t* row = PageBitmapPixels + size_t(firstRow) * size_t(PageBitmapRowWords);
  for (int32_t r = firstRow; r < endRow; ++r, row += PageBitmapRowWords) {
    if (row[fw] & firstMask) return true;
    if (fw == lw) continue;
    for (int32_t w = fw + 1; w < lw; ++w)
      if (row[w]) return true;
    if (row[lw] & lastMask) return true;
  }
  return false;
}

bool ColumnCountsSampled() {
  // e is rounded up to an even number, so 3 already counts as 4: the answer turns true at an
  // interline of 19200.
  const int32_t e = GetPageInterline() / 6400;
  return e + (e % 2) >= 4;
}

int32_t CountColumnPixels(int32_t column, int32_t firstRow, int32_t endRow) {
  if (!PageBitmapPixels || column < 0 || column >= PageBitmapWidth) return 0;
  if (firstRow < 0) firstRow = 0;
  if (endRow > PageBitmapHeight) endRow = PageBitmapHeight;
  if (firstRow >= endRow) return 0;
  return CountColumnPixelsOnPage(column, firstRow, endRow, ColumnCountsSampled());
}

// Returns the run's first black column, while FindBlackRunRight returns the column after its last;
// their difference is the run's length, cut at the limits. The starting pixel must be black.
int32_t FindBlackRunLeft(int32_t row, int32_t column, int32_t limit) {
  CheckOnPage(row, column);
  QZ_CHECK(PagePixel(row, column) == 1);
  return ScanLeft(PageRow(row), column, limit > 0 ? limit : 0, 1);
}

int32_t FindBlackRunRight(int32_t row, int32_t column, int32_t limit) {
  CheckOnPage(row, column);
  QZ_CHECK(PagePixel(row, column) == 1);
  return ScanRight(PageRow(row), column, limit < PageBitmapWidth ? limit : PageBitmapWidth, 1);
}

int32_t FindWhiteRunLeft(int32_t row, int32_t column, int32_t limit) {
  CheckOnPage(row, column);
  QZ_CHECK(PagePixel(row, column) == 0);
  int32_t x = ScanLeft(PageRow(row), column, limit > 0 ? limit : 0, 0);
  // White reaching column 0 gives -1, which tells a run open to the page's edge from one that ends
  // at black or at the limit.
  return x <= 0 ? -1 : x;
}

int32_t FindWhiteRunRight(int32_t row, int32_t column, int32_t limit) {
  CheckOnPage(row, column);
  QZ_CHECK(PagePixel(row, column) == 0);
  return ScanRight(PageRow(row), column, limit < PageBitmapWidth ? limit : PageBitmapWidth, 0);
}

int32_t FindBlackRunUp(int32_t row, int32_t column, int32_t limitRow) {
  CheckOnPage(row, column);
  QZ_CHECK(PagePixel(row, column) == 1);
  int32_t r = row;
  while (r > limitRow && PagePixel(r - 1, column)) --r;
  return r;
}

// Returns the row after the run's last, or limitRow if the run goes on that far; FindBlackRunUp
// returns the run's first row.
int32_t FindBlackRunDown(int32_t row, int32_t column, int32_t limitRow) {
  CheckOnPage(row, column);
  QZ_CHECK(PagePixel(row, column) == 1);
  if (limitRow <= row) return row;
  int32_t r = row;
  while (r < limitRow && PagePixel(r, column)) ++r;
  return r;
}

int32_t FindWhiteRunUp(int32_t row, int32_t column, int32_t limitRow) {
  CheckOnPage(row, column);
  QZ_CHECK(PagePixel(row, column) == 0);
  if (limitRow < 0) limitRow = 0;
  int32_t r = row;
  while (r > limitRow && !PagePixel(r - 1, column)) --r;
  return r;
}

int32_t FindPixelDown(int32_t row, int32_t column, int32_t limitRow) {
  QZ_CHECK(PageBitmapPixels && column >= 0 && column < PageBitmapWidth);
  // The search stops before the bottom row, which is never tested.
  int32_t end = limitRow < PageBitmapHeight - 1 ? limitRow : PageBitmapHeight - 1;
  int32_t r = row < 0 ? 0 : row;
  const uint32_t* p = PageBitmapPixels + (column >> 5);
  uint32_t bit = 1u << (column & 31);
  for (; r < end; ++r)
    if (p[size_t(r) * PageBitmapRowWords] & bit) break;
  if (r > end) r = end;
  // Arriving at the bottom row means nothing was found and gives the page height: on 100 rows with
  // a limit of 200, r ends at 99 and 100 is returned. With a smaller limit, the limit itself is
  // returned.
  return r == PageBitmapHeight - 1 ? PageBitmapHeight : r;
}

namespace {
// Walks a line along one axis (rows when alongRows, else columns) from the smaller to the larger
// end, counting the 3-pixel bands across it that are wholly white.
int32_t WalkLineGaps(int32_t a0, int32_t b0, int32_t a1, int32_t b1, bool alongRows) {
  if (a0 > a1) {
    std::swap(a0, a1);
    std::swap(b0, b1);
  }
  int64_t n = int64_t(a1) - a0;
  int32_t gaps = 0;
  // When both ends coincide n is 0, but the loop does not run, so RoundedStep never divides by it.
  for (int32_t i = a0; i < a1; ++i) {
    // Takes the line at the middle of step i and goes back 1.5 pixels, so that the band straddles
    // it. A line staying at b = 10 gives -3n / 2n, rounded to -2, and the band 8 to 10.
    int32_t g = b0 + RoundedStep((2 * (int64_t(i) - a0) + 1) * (int64_t(b1) - b0) - 3 * n, n);
    if (g < 0) g = 0;
    int32_t end = g + 3;
    // A band touching the last column is shortened here and so skipped below.
    if (alongRows && end >= PageBitmapWidth) end = PageBitmapWidth - 1;
    if (end - g < 3) continue;  // a cut band never makes a gap
    int32_t white = 0;
    for (int32_t b = g; b < end; ++b) white += (alongRows ? PagePixel(i, b) : PagePixel(b, i)) ? 0 : 1;
    gaps += kLineGapWeights[white];
  }
  return gaps;
}
}  // namespace

int32_t CountLineGaps(int32_t row0, int32_t column0, int32_t row1, int32_t column1) {
  int64_t dr = row1 > row0 ? int64_t(row1) - row0 : int64_t(row0) - row1;
  int64_t dc = column1 > column0 ? int64_t(column1) - column0 : int64_t(column0) - column1;
  int32_t best = -1;
  // Steep lines are walked by rows and flat ones by columns. Near the diagonal both walks run and
  // the smaller count wins: 10 rows by 12 columns passes both tests (40 >= 36, 48 >= 30), 10 by 20
  // only the second.
  if (4 * dr >= 3 * dc) best = WalkLineGaps(row0, column0, row1, column1, true);
  if (4 * dc >= 3 * dr) {
    int32_t gaps = WalkLineGaps(column0, row0, column1, row1, false);
    best = best < 0 || gaps < best ? gaps : best;
  }
  if (best < 0) best = 0;
  return best > 1024 ? 1024 : best;
}

namespace {

// Byte k of entry b is bit k of b: eight pixels of a row as eight bytes of 0 and 1 (in memory
// order on the little-endian machines the engine runs on).
const std::array<uint64_t, 256> kBitBytes = [] {
  // Entry 5, with bits 0 and 2 set, becomes the bytes 1, 0, 1, 0, 0, 0, 0, 0.
  std::array<uint64_t, 256> t{};
  for (uint32_t b = 0; b < 256; ++b)
    for (uint32_t k = 0; k < 8; ++k) t[b] |= uint64_t((b >> k) & 1u) << (8 * k);
  return t;
}();
static_assert(std::endian::native == std::endian::little, "the table's bytes are in little-endian order");

}  // namespace

// Fills rows * columns bytes, one per pixel, for a box that may lie partly or wholly off the page;
// what lies outside becomes 0.
void ExtractPixelBytes(uint8_t* buffer, int32_t top, int32_t left, int32_t rows, int32_t columns) {
  QZ_CHECK(buffer && rows >= 0 && columns >= 0);
  // The columns on the page, [j0, j1), are written from its bits; only the rest is cleared.
  const int32_t j0 = left < 0 ? std::min(-int64_t(left), int64_t(columns)) : 0;
  // With left = -3, 10 columns and a page 5 wide, j0 is 3 and j1 is 8. The maximum keeps the span
  // empty, not negative, for a box right of the page.
  const int32_t j1 = std::max(j0, int32_t(std::min(int64_t(PageBitmapWidth) - left, int64_t(columns))));
  for (int32_t i = 0; i < rows; ++i) {
    int32_t r = top + i;
    uint8_t* out = buffer + size_t(i) * columns;
    if (r < 0 || r >= PageBitmapHeight || !PageBitmapPixels) {
      std::memset(out, 0, size_t(columns));
      continue;
    }
    if (j0 > 0) std::memset(out, 0, size_t(j0));
    if (j1 < columns) std::memset(out + j1, 0, size_t(columns - j1));
    const uint32_t* row = PageRow(r);
    int32_t j = j0;
    // Eight pixels at a time, their bits spread to bytes by a table: the feature boxes and the
    // line map take every pixel of their area, most of the page in all.
    for (; j + 8 <= j1; j += 8) {
      // From x = 60 the shift is 28: four pixels come from word 1 and four from word 2, so both
      // words are joined before shifting.
      const int32_t x = left + j, word = x >> 5, shift = x & 31;
      // The eighth pixel lies on the page, so the next word is in the row whenever it is read.
      const uint64_t bits = shift <= 24 ? row[word] >> shift
                                        : (row[word] | uint64_t(row[word + 1]) << 32) >> shift;
      std::memcpy(out + j, &kBitBytes[bits & 0xFF], 8);
    }
    for (; j < j1; ++j) out[j] = uint8_t(RowPixel(row, left + j));
  }
}

// The caller sets the box and leaves both pointers null; the check keeps a second call from losing
// the first buffers. FreeByteImage must release them.
void MakeByteImage(ByteImage* image) {
  QZ_CHECK(image && !image->pixels && !image->rowAddresses && image->rows > 0 && image->columns > 0);
  int64_t bytes = int64_t(image->rows) * image->columns;
  QZ_CHECK(bytes <= INT32_MAX && int64_t(image->rows) * int64_t(sizeof(uint8_t*)) <= INT32_MAX);
  QZ_ALLOC(HeapAlloc(image->pixels, int32_t(bytes)));
  QZ_ALLOC(HeapAlloc(image->rowAddresses, int32_t(image->rows * sizeof(uint8_t*))));
  // The row addresses point into the one pixel block, so they are valid only as long as it is.
  for (int32_t i = 0; i < image->rows; ++i) image->rowAddresses[i] = image->pixels + size_t(i) * image->columns;
  ExtractPixelBytes(image->pixels, image->top, image->left, image->rows, image->columns);
}

void FreeByteImage(ByteImage* image) {
  QZ_CHECK(image != nullptr);
  HeapFree(image->pixels);
  HeapFree(image->rowAddresses);
}

namespace {

struct BmpReader {
  FILE* file;
  bool ok = true;
  // Little-endian. Reading past the end only clears ok, so the loader can read on and test once.
  uint32_t Read(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      int c = std::fgetc(file);
      if (c == EOF) ok = false;
      v |= uint32_t(c & 0xFF) << (8 * i);
    }
    return v;
  }
};

// Reversing the 32-bit word moves the byte's bits to the top: 0x01 comes back as 0x80.
uint8_t ReverseByte(uint8_t b) { return uint8_t(ReverseWordBits(b) >> 24); }

}  // namespace

// Accepts one kind of BMP: uncompressed, one bit per pixel, stored bottom-up, with a 40-byte info
// header. Anything else, or a short file, gives "Xread1bpp", and until NewPageBitmap is called the
// old page stays.
const char* LoadPageBitmap(const char* path) {
  QZ_CHECK(path != nullptr);
  FILE* file = OpenFileIfNamed(path, "rb");
  if (!file) return "Xopen1bpp";
  BmpReader in{file};
  bool good = in.Read(1) == 'B' && in.Read(1) == 'M';
  in.Read(4);
  // The pixels must start at byte 62: 14 of file header, 40 of info header and two 4-byte palette
  // entries.
  good = good && in.Read(2) == 0 && in.Read(2) == 0 && in.Read(4) == 62 && in.Read(4) == 40;
  int32_t width = int32_t(in.Read(4)), height = int32_t(in.Read(4));
  good = good && in.Read(2) == 1 && in.Read(2) == 1 && in.Read(4) == 0;
  for (int i = 0; i < 5; ++i) in.Read(4);
  uint32_t entry0 = in.Read(4), entry1 = in.Read(4);
  // A top-down (negative) or empty size is no page we can read.
  good = good && in.ok && width > 0 && height > 0;
  int64_t rowBytes = BitmapRowBytes(good ? width : 1);
  int64_t dataBytes = rowBytes * (good ? height : 0);
  if (good) {
    long here = std::ftell(file);
    std::fseek(file, 0, SEEK_END);
    long length = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    // The file must really hold the rows its header promises, so a wrong size is refused before
    // memory is taken for it.
    good = here >= 0 && length - here >= dataBytes && dataBytes <= INT32_MAX;
  }
  if (!good) {
    std::fclose(file);
    return "Xread1bpp";
  }
  // Compares the green bytes of the two palette entries. If entry 0 is the darker, 0 bits mean
  // black and the data is flipped to make black 1.
  bool invert = ((entry0 >> 8) & 0xFF) < ((entry1 >> 8) & 0xFF);
  auto* buffer = static_cast<uint8_t*>(std::malloc(size_t(dataBytes)));
  if (!buffer) {
    std::fclose(file);
    EngineMemoryAbort(__FILE__, __LINE__, "Xmembmp");
  }
  size_t got = std::fread(buffer, 1, size_t(dataBytes), file);
  std::fclose(file);
  if (int64_t(got) != dataBytes) {
    std::free(buffer);
    return "Xread1bpp";
  }
  if (invert)
    for (int64_t i = 0; i < dataBytes; ++i) buffer[i] = uint8_t(~buffer[i]);
  if (const char* key = NewPageBitmap(width, height)) {
    std::free(buffer);
    return key;
  }
  for (int32_t i = 0; i < height; ++i) {
    // BMP rows run from the bottom up and are padded to 4 bytes like the page's, so rowBytes fits
    // both.
    const uint8_t* src = buffer + size_t(height - 1 - i) * size_t(rowBytes);
    auto* dst = reinterpret_cast<uint8_t*>(PageRow(i));
    // BMP keeps the leftmost pixel in a byte's highest bit, the page in the lowest.
    for (int64_t b = 0; b < rowBytes; ++b) dst[b] = ReverseByte(src[b]);
    EngineYield();
  }
  // Also clears the padding bits, which the flip above may have set.
  ClearBitmapBorder(PageBitmap);
  std::free(buffer);
  return nullptr;
}

}  // namespace quenz
