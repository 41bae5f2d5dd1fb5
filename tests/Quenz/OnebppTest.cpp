/*
 * Draws small black-and-white pages from strings of '#' and '.' and holds the page bitmap's scans,
 * counts, edits and file loading against answers worked out by hand. Most tests put a page up
 * first, and the calls after it read that one shared bitmap by row, then column. Two tests take
 * seeded random pages and compare with a plain pixel walk. Calls that break a precondition are
 * expected to stop the engine through EXPECT_ENGINE_ABORT, while others clamp or ignore what lies
 * off the page. The BMP tests build their files byte by byte in the temporary directory.
 */
#include "Quenz/Onebpp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "Quenz/Heapmem.h"

using namespace quenz;

namespace {
class PageBitmapTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on without a heap.
    ASSERT_TRUE(HeapInit());
  }
};

// Turns a string into a page one pixel wide: the index of a character is its row.
std::vector<std::string> Column(const std::string& pixels) {
  std::vector<std::string> rows;
  for (char c : pixels) rows.push_back(std::string(1, c));
  return rows;
}
}  // namespace

// 33 columns need two 32-bit words a row, so the area is 76 + 4 rows * 2 words * 4 bytes = 108
// bytes. Offsets into PageBitmap are bytes, but PageBitmapPixels counts in words: row 1 starts at
// + 2. Rows run from 0 to 3, so asking for row 4 stops the engine.
TEST_F(PageBitmapTest, HeaderOfA33PixelPage) {
  SetBlankPage(33, 4);
  EXPECT_EQ(PageBitmapRowWords, 2);
  EXPECT_EQ(GetBitmapRowWords(PageBitmap), 2);
  EXPECT_EQ(GetBitmapWidth(PageBitmap), 33);
  EXPECT_EQ(GetBitmapHeight(PageBitmap), 4);
  EXPECT_EQ(BitmapAreaSize(33, 4), 76 + 4 * 2 * 4);
  uint32_t lastBit;
  std::memcpy(&lastBit, PageBitmap + 44, 4);
  EXPECT_EQ(lastBit, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(PageBitmap + 20)), "onebpp");
  EXPECT_EQ(GetBitmapRow(PageBitmap, 1), PageBitmapPixels + 2);
  EXPECT_ENGINE_ABORT(GetBitmapRow(PageBitmap, 4));
}

// Widening by k makes a black pixel cover k columns, itself and the k - 1 to its right: with k = 3
// the pixel at column 2 of "..#...." blackens columns 2 to 4. k of 0 or 1 changes nothing.
TEST_F(PageBitmapTest, WideningRows) {
  struct Case {
    std::string in;
    int32_t k;
    std::string out;
  } cases[] = {
      {"#.....", 3, "###..."},
      {"####....", 3, "######.."},
      {"...#.#", 3, "...#.#"},       // black in the last k columns does not spread
      {"..#....", 3, "..###.."},
      {"#.#.#.", 1, "#.#.#."},
      {"#......", 0, "#......"},
  };
  for (const Case& c : cases) {
    SetPage({c.in}, c.k);
    EXPECT_EQ(RowOf(0), c.out) << c.in << " k=" << c.k;
  }
}

TEST_F(PageBitmapTest, BitsBeyondTheWidthAreCleared) {
  std::vector<uint32_t> rows = {0xFFFFFFFFu};
  ASSERT_EQ(SetPageBitmap(rows.data(), 5, 1, 0), nullptr);
  // Column 0 is the lowest bit of a word, so five columns leave 11111 in binary, 0x1F.
  EXPECT_EQ(PageBitmapPixels[0], 0x1Fu);
}

TEST_F(PageBitmapTest, HorizontalRunScans) {
  // Black stands at columns 2-6, 10-11 and 31-40. Scans to the right give the first column past
  // the run, or the limit if that comes first; scans to the left give the run's own first column.
  SetPage({"..#####...##...................##########.."});
  EXPECT_EQ(FindBlackRunLeft(0, 5, 0), 2);
  EXPECT_EQ(FindBlackRunLeft(0, 5, 4), 4);
  EXPECT_EQ(FindBlackRunRight(0, 3, 100), 7);
  EXPECT_EQ(FindBlackRunRight(0, 3, 5), 5);
  EXPECT_EQ(FindWhiteRunRight(0, 7, 100), 10);
  EXPECT_EQ(FindWhiteRunRight(0, 12, 100), 31);
  EXPECT_EQ(FindWhiteRunLeft(0, 30, 0), 12);
  // A white run that reaches the left edge gives -1, one before column 0, so it differs from a run
  // that starts at column 0.
  EXPECT_EQ(FindWhiteRunLeft(0, 1, 0), -1);
  EXPECT_EQ(FindBlackRunRight(0, 31, 1000), 41);
  EXPECT_ENGINE_ABORT(FindBlackRunLeft(0, 0, 0));  // the start pixel is white
  EXPECT_ENGINE_ABORT(FindWhiteRunRight(0, 2, 9));
  EXPECT_ENGINE_ABORT(FindBlackRunRight(1, 3, 9));  // outside the page
}

TEST_F(PageBitmapTest, LongRunsAcrossWholeWords) {
  std::string row(200, '#');
  row[0] = row[199] = '.';
  SetPage({row});
  EXPECT_EQ(FindBlackRunRight(0, 1, 1000), 199);
  EXPECT_EQ(FindBlackRunLeft(0, 198, 0), 1);
  // Limits off the page are cut to it: the 200 columns less the two white ends leave 198.
  EXPECT_EQ(CountRowPixels(0, -50, 500), 198);
  ClearRowPixels(0, 40, 150);
  // The end column is not cleared: 40 to 149 are 110 pixels, which leaves 88.
  EXPECT_EQ(CountRowPixels(0, 0, 200), 198 - 110);
  EXPECT_EQ(FindBlackRunRight(0, 1, 1000), 40);
}

// Clearing a span of a black row leaves white exactly the span's columns on the page: spans inside
// one word, filling one, across words, and reaching off either side, on a row that ends inside a
// word.
TEST_F(PageBitmapTest, ClearedSpansAreThoseColumnsAlone) {
  const int32_t width = 100;
  // Spans run from first up to but not including end. An empty span (7 to 7) or a reversed one (20
  // to 10) clears nothing, and -5 to 3 clears columns 0 to 2.
  const struct {
    int32_t first, end;
  } spans[] = {{0, 1}, {5, 9}, {31, 32}, {32, 64}, {0, 32}, {30, 34}, {33, 97}, {96, 100}, {-5, 3}, {90, 140},
               {-10, 200}, {7, 7}, {20, 10}};
  for (const auto& span : spans) {
    SCOPED_TRACE(std::to_string(span.first) + ".." + std::to_string(span.end));
    // Two black rows, with row 1 alone cleared: row 0 shows if the clearing strays into the row
    // above.
    SetPage({std::string(size_t(width), '#'), std::string(size_t(width), '#')});
    ClearRowPixels(1, span.first, span.end);
    for (int32_t c = 0; c < width; ++c) {
      ASSERT_EQ(PagePixel(0, c), 1) << c;
      ASSERT_EQ(PagePixel(1, c), c >= span.first && c < span.end ? 0 : 1) << c;
    }
  }
}

// Runs to the right end where a pixel walk ends them, at every start and at limits inside a word,
// on its edges and past the row: seeded rows of short and long runs, of widths that end inside a
// word and on its edge.
TEST_F(PageBitmapTest, RightwardRunsEndWhereAPixelWalkEndsThem) {
  uint32_t seed = 31;
  // A linear congruential generator with a fixed seed, so a failure repeats. Its low bits have
  // short periods, hence the shift; the 16 bits left also keep the result from being negative,
  // which the remainders below need.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, int32_t(seed >> 16); };
  for (int32_t width : {1, 31, 32, 33, 64, 97, 150}) {
    std::string row;
    while (int32_t(row.size()) < width) row.append(size_t(1 + next() % (next() % 2 ? 3 : 70)), next() % 2 ? '#' : '.');
    // The last run may overshoot the width and is cut here.
    row.resize(size_t(width));
    SetPage({row});
    // Among the limits, (x | 31) + 1 is the next word edge: 32 for x = 5, 64 for x = 32. A limit
    // equal to x must give x back.
    for (int32_t x = 0; x < width; ++x)
      for (int32_t limit : {x, x + 1, x + 5, (x | 31) + 1, width - 1, width, width + 40}) {
        const int32_t colour = PagePixel(0, x), end = std::min(limit, width);
        int32_t walked = x;
        while (walked < end && PagePixel(0, walked) == colour) ++walked;
        EXPECT_EQ(colour ? FindBlackRunRight(0, x, limit) : FindWhiteRunRight(0, x, limit), std::max(walked, x))
            << width << " " << x << " " << limit;
      }
  }
}

TEST_F(PageBitmapTest, VerticalRunScans) {
  // Black stands in rows 1 to 4 and in row 8, the last. As with rows, a scan down gives the first
  // row past the run and a scan up the run's own first row.
  SetPage(Column(".####...#"));
  EXPECT_EQ(FindBlackRunDown(1, 0, 100), 5);
  EXPECT_EQ(FindBlackRunDown(1, 0, 3), 3);  // black down to the limit
  EXPECT_EQ(FindBlackRunDown(2, 0, 2), 2);  // limit not below the start
  EXPECT_EQ(FindBlackRunUp(4, 0, -10), 1);
  EXPECT_EQ(FindBlackRunUp(4, 0, 2), 2);
  EXPECT_EQ(FindBlackRunUp(4, 0, 4), 4);
  EXPECT_EQ(FindWhiteRunUp(7, 0, -5), 5);
  // Unlike the leftward scan, a white run that reaches the top edge gives 0, not -1.
  EXPECT_EQ(FindWhiteRunUp(0, 0, -5), 0);
  EXPECT_EQ(FindPixelDown(0, 0, 100), 1);
  EXPECT_EQ(FindPixelDown(5, 0, 100), 9);  // only the last row is black: counts as none
  // With no black pixel before the limit the limit itself comes back.
  EXPECT_EQ(FindPixelDown(5, 0, 7), 7);
}

TEST_F(PageBitmapTest, PixelDownOnAWhiteColumnGivesThePageHeight) {
  SetBlankPage(3, 12);
  // The limit of 1000 is cut to the page's 12 rows.
  EXPECT_EQ(FindPixelDown(0, 1, 1000), 12);
}

TEST_F(PageBitmapTest, ColumnCountsSampleOnLargeInterlines) {
  SetPage(Column("#############"));
  // At the larger interline a span of up to nine rows is counted exactly, but rows 0 to 10 give
  // 12: six rows, two apart, each counted double. At the smaller interline the same span gives its
  // true 11. So a count may exceed the number of rows.
  struct Case {
    int32_t interline, first, end, count;
  } cases[] = {
      {20 * 1024, 0, 5, 5},   {20 * 1024, 0, 11, 12}, {20 * 1024, 0, 3, 3}, {20 * 1024, 0, 7, 7},
      {20 * 1024, 0, 9, 9},   {20 * 1024, 0, 4, 4},   {10 * 1024, 0, 11, 11}, {20 * 1024, -5, 100, 14},
      {20 * 1024, 5, 5, 0},
  };
  for (const Case& c : cases) {
    SetPageInterline(c.interline);
    EXPECT_EQ(CountColumnPixels(0, c.first, c.end), c.count) << c.interline << " " << c.first << "-" << c.end;
  }
  // Column 5 is off this one-column page and counts as white instead of stopping the engine.
  EXPECT_EQ(CountColumnPixels(5, 0, 5), 0);
}

TEST_F(PageBitmapTest, CountingAndSettingPixels) {
  SetPage({"#.#.", "####", "...."});
  EXPECT_EQ(CountRectPixels(0, 0, 3, 4), 6);
  // The arguments are top, left, bottom, right, with bottom and right left out: rows 0 and 1,
  // columns 1 to 3 hold 1 + 3 black pixels.
  EXPECT_EQ(CountBitmapRectPixels(PageBitmap, 0, 1, 2, 4), 4);
  // The bitmap row count refuses an empty span.
  EXPECT_ENGINE_ABORT(CountBitmapRowPixels(PageBitmap, 0, 2, 2));
  SetPagePixel(2, 3, 1);
  SetPagePixel(9, 9, 1);  // ignored
  EXPECT_EQ(TestBitmapPixel(PageBitmap, 2, 3), 1);
  EXPECT_EQ(TestBitmapPixel(PageBitmap, -1, 0), 0);
  // Setting a pixel outside stops the engine here, where SetPagePixel ignores it; testing one
  // outside just gives 0.
  EXPECT_ENGINE_ABORT(SetBitmapPixel(PageBitmap, 0, 4, 1));
  std::vector<uint32_t> copy(3);
  CopyPageBitmapRows(copy.data());
  // The pixel set at row 2, column 3 is bit 3 of that row's word: 1 << 3 = 8.
  EXPECT_EQ(copy[2], 0x8u);
}

TEST_F(PageBitmapTest, LineGaps) {
  std::vector<std::string> rows(12, std::string(30, '.'));
  for (int r = 4; r < 7; ++r) rows[r] = std::string(30, '#');
  SetPage(rows);
  // One end of the line is left out: columns 2 to 22 are 21 pixels but give 20 gaps, and a line of
  // a single point gives 0 even on white.
  EXPECT_EQ(CountLineGaps(1, 2, 1, 22), 20);  // along a white row
  EXPECT_EQ(CountLineGaps(5, 2, 5, 22), 0);   // along the solid line
  EXPECT_EQ(CountLineGaps(3, 3, 3, 3), 0);
  EXPECT_EQ(CountLineGaps(0, 10, 11, 10), 8);  // across the line: rows 0 to 10, three black
}

TEST_F(PageBitmapTest, SavingAndRestoring) {
  SetPage({"##..", "..##"});
  SavePageBitmap();
  // There is room for one saved page. The refused second save leaves the first intact, as the
  // restore below shows, and restoring empties the slot.
  EXPECT_ENGINE_ABORT(SavePageBitmap());
  ClearRowPixels(0, 0, 4);
  RestorePageBitmap();
  EXPECT_EQ(RowOf(0), "##..");
  EXPECT_EQ(SavedPageBitmap, nullptr);
  EXPECT_ENGINE_ABORT(RestorePageBitmap());
}

TEST_F(PageBitmapTest, ByteImages) {
  SetPage({"#..#", ".##."});
  std::vector<uint8_t> bytes(3 * 3, 9);
  ExtractPixelBytes(bytes.data(), -1, -1, 3, 3);
  // The box starts one row above and one column left of the page, so its first row and column are
  // paper; the 1s are the page's pixels (0, 0) and (1, 1).
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 0, 0, 1}));
  // The box covers rows 0 and 1 from column 2, four columns wide, so its last two columns lie off
  // the four-column page.
  ByteImage image{0, 2, 2, 4, nullptr, nullptr};
  MakeByteImage(&image);
  EXPECT_EQ(image.rowAddresses[1][0], 1);
  EXPECT_EQ(image.rowAddresses[0][1], 1);
  EXPECT_EQ(image.rowAddresses[0][2], 0);  // outside the page
  // An image that still has its pixels must be freed before it is made again.
  EXPECT_ENGINE_ABORT(MakeByteImage(&image));
  FreeByteImage(&image);
  EXPECT_EQ(image.pixels, nullptr);
}

// Every byte of a box is its pixel, paper off the page, whatever the buffer held: boxes inside
// a seeded page, across each of its edges and wholly beside it.
TEST_F(PageBitmapTest, ByteBoxesAreThePixelsOfTheirArea) {
  uint32_t seed = 7;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, int32_t(seed >> 16); };
  std::vector<std::string> page(6);
  for (std::string& row : page)
    for (int32_t x = 0; x < 45; ++x) row += next() % 3 ? '.' : '#';
  SetPage(page);
  for (int32_t top : {-8, -2, 0, 3, 5, 7})
    for (int32_t left : {-50, -9, -1, 0, 6, 30, 44, 45, 60})
      for (int32_t rows : {1, 4, 9})
        for (int32_t columns : {1, 8, 17, 40, 70}) {
          // A fresh buffer of 9s for each box: a byte left unwritten matches neither 0 nor 1.
          std::vector<uint8_t> bytes(size_t(rows) * size_t(columns), 9);
          ExtractPixelBytes(bytes.data(), top, left, rows, columns);
          for (int32_t i = 0; i < rows; ++i)
            for (int32_t j = 0; j < columns; ++j) {
              const int32_t r = top + i, x = left + j;
              // The bounds are checked here, so the expected value does not depend on what
              // PagePixel gives off the page.
              const int32_t pixel = r >= 0 && r < 6 && x >= 0 && x < 45 ? PagePixel(r, x) : 0;
              ASSERT_EQ(bytes[size_t(i) * size_t(columns) + size_t(j)], pixel)
                  << top << " " << left << " " << rows << " " << columns << " at " << i << " " << j;
            }
        }
}

TEST_F(PageBitmapTest, BmpFromImageMagickLoadsWithAWhiteBorder) {
  ASSERT_EQ(LoadPageBitmap(VT_FIXTURES_DIR "/Quenz/page40x24.bmp"), nullptr);
  EXPECT_EQ(PageBitmapWidth, 40);
  EXPECT_EQ(PageBitmapHeight, 24);
  EXPECT_EQ(RowOf(0), std::string(40, '.'));
  EXPECT_EQ(RowOf(1), "." + std::string(38, '#') + ".");
  EXPECT_EQ(RowOf(3), "." + std::string(38, '#') + ".");
  EXPECT_EQ(RowOf(4), std::string(40, '.'));
  EXPECT_EQ(RowOf(8), std::string(10, '.') + std::string(20, '#') + std::string(10, '.'));
  EXPECT_EQ(RowOf(23), std::string(40, '.'));
  // The total, 114 + 160 = 274, also catches black in rows not compared above.
  EXPECT_EQ(CountRectPixels(0, 0, 24, 40), 3 * 38 + 8 * 20);
}

namespace {
std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  auto path = std::filesystem::temp_directory_path() / ("quenz_" + name);
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path.string();
}
// BMP numbers are stored lowest byte first: 62 becomes 3E 00 00 00.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
// An 8 x 3 one-bit file whose palette entry 0 is white: set file bits are black.
std::vector<uint8_t> SmallBmp(int32_t height = 3, uint16_t bits = 1, uint32_t offset = 62) {
  std::vector<uint8_t> b = {'B', 'M'};
  Put32(b, 0);
  Put16(b, 0);
  Put16(b, 0);
  // The default offset of 62 is the 14-byte file header, the 40-byte info header and two palette
  // entries of 4 bytes.
  Put32(b, offset);
  Put32(b, 40);
  Put32(b, 8);
  // A negative height, which in a BMP means rows stored from the top down, keeps its bits through
  // the cast.
  Put32(b, uint32_t(height));
  Put16(b, 1);
  Put16(b, bits);
  for (int i = 0; i < 6; ++i) Put32(b, 0);
  Put32(b, 0x00FFFFFF);
  Put32(b, 0);
  // BMP rows are padded to four bytes, and the top bit of the first byte is column 0: 0x7E is
  // 01111110. Three rows are written whatever height the header claims.
  for (int r = 0; r < 3; ++r) Put32(b, 0x7E);  // columns 1 to 6 of every row
  return b;
}
}  // namespace

TEST_F(PageBitmapTest, BmpWithAWhiteFirstPaletteEntry) {
  ASSERT_EQ(LoadPageBitmap(WriteFile("white0.bmp", SmallBmp()).c_str()), nullptr);
  EXPECT_EQ(RowOf(1), ".######.");
  // The file has black in this row too, so the white comes from the loader's border.
  EXPECT_EQ(RowOf(0), "........");
}

TEST_F(PageBitmapTest, BadBmpFilesGiveTheirKeys) {
  std::vector<uint8_t> badSignature = SmallBmp();
  badSignature[0] = 'X';
  std::vector<uint8_t> truncated = SmallBmp();
  truncated.resize(truncated.size() - 2);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* key;
  } cases[] = {{"sig.bmp", badSignature, "Xread1bpp"},
               {"depth.bmp", SmallBmp(3, 24), "Xread1bpp"},
               {"offset.bmp", SmallBmp(3, 1, 54), "Xread1bpp"},
               {"topdown.bmp", SmallBmp(-3), "Xread1bpp"},
               {"short.bmp", truncated, "Xread1bpp"},
               {"huge.bmp", SmallBmp(1 << 30), "Xread1bpp"}};
  for (const Case& c : cases) {
    EXPECT_STREQ(LoadPageBitmap(WriteFile(c.name, c.bytes).c_str()), c.key) << c.name;
    // A refused file leaves no page behind.
    EXPECT_EQ(PageBitmap, nullptr) << c.name;
  }
  // A file that cannot be opened has a key of its own; a null path stops the engine instead of
  // giving one.
  EXPECT_STREQ(LoadPageBitmap("/nonexistent/page.bmp"), "Xopen1bpp");
  EXPECT_ENGINE_ABORT(LoadPageBitmap(nullptr));
}
