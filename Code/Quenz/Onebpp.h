// The page bitmap: the engine's 1-bit copy of the page being read (sprite-area layout, least
// significant bit leftmost, set bit black), with run scans, pixel counts, byte copies of page
// rectangles and a loader of monochrome BMP files.
#pragma once
#include <cstddef>
#include <cstdint>

namespace quenz {

// An EngineBitmap is one heap block: a 76-byte sprite-area header, then the rows.
using EngineBitmap = uint8_t;
constexpr int32_t kBitmapHeaderBytes = 76;

extern EngineBitmap* PageBitmap;
extern int32_t PageBitmapWidth;
extern int32_t PageBitmapHeight;
extern int32_t PageBitmapRowWords;
extern uint32_t* PageBitmapPixels;
extern EngineBitmap* SavedPageBitmap;

struct ByteImage {
  int32_t top;
  int32_t left;
  int32_t rows;
  int32_t columns;
  uint8_t** rowAddresses;
  uint8_t* pixels;
};

const char* SetPageBitmap(const uint32_t* rows, int32_t width, int32_t height, int32_t widening);
void FreePageBitmap();
void SavePageBitmap();
void RestorePageBitmap();
const char* LoadPageBitmap(const char* path);
void CopyPageBitmapRows(void* destination);

int64_t BitmapAreaSize(int32_t width, int32_t height);
int32_t BitmapRowBytes(int32_t width);
void InitBitmapHeader(EngineBitmap* bitmap, int32_t width, int32_t height, const char* name);
int32_t GetBitmapWidth(const EngineBitmap* bitmap);
int32_t GetBitmapHeight(const EngineBitmap* bitmap);
int32_t GetBitmapRowWords(const EngineBitmap* bitmap);
uint32_t* GetBitmapRow(EngineBitmap* bitmap, int32_t row);
int32_t TestBitmapPixel(const EngineBitmap* bitmap, int32_t row, int32_t column);
void SetBitmapPixel(EngineBitmap* bitmap, int32_t row, int32_t column, int32_t flag);
int32_t CountBitmapRowPixels(EngineBitmap* bitmap, int32_t row, int32_t first, int32_t end);
int32_t CountBitmapRectPixels(EngineBitmap* bitmap, int32_t firstRow, int32_t firstColumn, int32_t endRow, int32_t endColumn);
void ClearBitmapBorder(EngineBitmap* bitmap);
// The bits of a row's last 32-bit word that hold pixels of a row width pixels wide.
uint32_t LastWordMask(int32_t width);

void SetPagePixel(int32_t row, int32_t column, int32_t flag);
void ClearRowPixels(int32_t row, int32_t first, int32_t end);
int32_t CountRowPixels(int32_t row, int32_t first, int32_t end);
int32_t CountRectPixels(int32_t firstRow, int32_t firstColumn, int32_t endRow, int32_t endColumn);
// Whether a page rectangle holds a black pixel (CountRectPixels > 0, without counting them all).
bool AnyRectPixel(int32_t firstRow, int32_t firstColumn, int32_t endRow, int32_t endColumn);
int32_t CountColumnPixels(int32_t column, int32_t firstRow, int32_t endRow);
// Whether CountColumnPixels samples every other row of a range of more than three at the page's
// interline now.
bool ColumnCountsSampled();
// CountColumnPixels of a column on the page over rows firstRow..endRow - 1, at least one, all on
// the page, for a caller that counts many such ranges (sampled as ColumnCountsSampled says).
inline int32_t CountColumnPixelsOnPage(int32_t column, int32_t firstRow, int32_t endRow, bool sampled) {
  const int32_t n = endRow - firstRow, step = sampled && n > 3 ? 2 : 1;
  // Down the column's word, one row's stride at a time.
  const uint32_t* p = PageBitmapPixels + size_t(firstRow) * size_t(PageBitmapRowWords) + size_t(column >> 5);
  const size_t stride = size_t(PageBitmapRowWords) * size_t(step);
  const int32_t shift = column & 31;
  int32_t c = 0;
  for (int32_t r = firstRow; r < endRow; r += step, p += stride) c += int32_t((*p >> shift) & 1u);
  if (step == 1) return c;
  switch (n) {
    case 5: return c * 5 / 3;
    case 7: return c * 7 / 4;
    case 9: return c * 9 / 5;
    default: return c * 2;
  }
}
int32_t FindBlackRunLeft(int32_t row, int32_t column, int32_t limit);
int32_t FindBlackRunRight(int32_t row, int32_t column, int32_t limit);
int32_t FindWhiteRunLeft(int32_t row, int32_t column, int32_t limit);
int32_t FindWhiteRunRight(int32_t row, int32_t column, int32_t limit);
int32_t FindBlackRunUp(int32_t row, int32_t column, int32_t limitRow);
int32_t FindBlackRunDown(int32_t row, int32_t column, int32_t limitRow);
int32_t FindWhiteRunUp(int32_t row, int32_t column, int32_t limitRow);
int32_t FindPixelDown(int32_t row, int32_t column, int32_t limitRow);
int32_t CountLineGaps(int32_t row0, int32_t column0, int32_t row1, int32_t column1);
void ExtractPixelBytes(uint8_t* buffer, int32_t top, int32_t left, int32_t rows, int32_t columns);
void MakeByteImage(ByteImage* image);
void FreeByteImage(ByteImage* image);

// Whether page pixel (row, column) is black; positions outside the page are white.
inline int32_t PagePixel(int32_t row, int32_t column) {
  if (row < 0 || column < 0 || row >= PageBitmapHeight || column >= PageBitmapWidth || !PageBitmapPixels) return 0;
  return int32_t((PageBitmapPixels[size_t(row) * PageBitmapRowWords + (column >> 5)] >> (column & 31)) & 1u);
}

}  // namespace quenz
