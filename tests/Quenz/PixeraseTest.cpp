// Pixel erasing: outlines rasterised into row spans, and the cut-out and count operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineFixture.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Pixerase.h"
#include "Quenz/findslur.h"

namespace {

using quenz::EraseOutline;
using quenz::OutlineSegment;
using quenz::OutlineTriangle;

class PixelErasing : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(quenz::HeapInit());
  }
  // Replaces the whole page. A case that erases needs a fresh one, or the holes of the case before
  // it would be counted as well.
  static void BlackPage(int32_t width, int32_t height) {
    SetPage(std::vector<std::string>(size_t(height), std::string(size_t(width), '#')));
  }
  // The white columns of a row, as a count and the first and last one.
  static void WhiteSpan(int32_t row, int32_t* count, int32_t* first, int32_t* last) {
    *count = 0, *first = -1, *last = -1;
    for (int32_t x = 0; x < quenz::PageBitmapWidth; ++x)
      if (!quenz::PagePixel(row, x)) {
        // The -1 doubles as the mark that no white pixel has been met yet, while last and count
        // keep moving. A gap in the row would show as a count smaller than last - first + 1.
        if (*first < 0) *first = x;
        *last = x;
        ++*count;
      }
  }
};

struct TriangleCase {
  const char* name;
  OutlineTriangle triangle;
  int32_t pixels;  // erased in all
};

TEST_F(PixelErasing, TrianglesEraseThePixelsWhoseCentresTheyCover) {
  // A vertex is row first, then column. The right angle loses columns 10 to 19 in row 10 and one
  // fewer in each row below, down to column 10 alone in row 19: 10 + 9 + ... + 1 = 55. A triangle
  // without height erases nothing.
  const TriangleCase cases[] = {
      {"right angle", {{{10, 10}, {10, 20}, {20, 10}}}, 55},
      {"vertices in any order", {{{20, 10}, {10, 20}, {10, 10}}}, 55},
      {"all on one row", {{{10, 5}, {10, 20}, {10, 30}}}, 0},
      {"off the page above", {{{-30, 5}, {-30, 20}, {-20, 5}}}, 0},
  };
  for (const TriangleCase& c : cases) {
    SCOPED_TRACE(c.name);
    BlackPage(40, 40);
    OutlineTriangle t = c.triangle;
    EraseOutline o{0, nullptr, 1, &t};
    quenz::EraseOutlinePixels(&o);
    EXPECT_EQ(quenz::CountRectPixels(0, 0, 40, 40), 1600 - c.pixels);
  }
  // Row by row for the right angle: row y keeps columns 10 to 29 - y white.
  BlackPage(40, 40);
  OutlineTriangle t{{{10, 10}, {10, 20}, {20, 10}}};
  EraseOutline o{0, nullptr, 1, &t};
  quenz::EraseOutlinePixels(&o);
  for (int32_t y = 0; y < 40; ++y) {
    int32_t n, first, last;
    WhiteSpan(y, &n, &first, &last);
    if (y < 10 || y > 19) {
      EXPECT_EQ(n, 0) << "row " << y;
    } else {
      EXPECT_EQ(n, 20 - y) << "row " << y;
      EXPECT_EQ(first, 10) << "row " << y;
      EXPECT_EQ(last, 29 - y) << "row " << y;
    }
  }
}

TEST_F(PixelErasing, ATriangleStopsOneColumnShortOfTheLastPageColumn) {
  BlackPage(40, 20);
  // The slanted side runs from column 90 in row 0 to column 10 in row 40, so in row 19 it is still
  // past column 50 and the triangle reaches beyond the right edge in every page row. That column
  // 39 stays black therefore comes from the page limit, not from the triangle.
  OutlineTriangle t{{{0, 10}, {0, 90}, {40, 10}}};
  EraseOutline o{0, nullptr, 1, &t};
  quenz::EraseOutlinePixels(&o);
  for (int32_t y = 0; y < 20; ++y) {
    EXPECT_EQ(quenz::PagePixel(y, 9), 1) << y;
    EXPECT_EQ(quenz::PagePixel(y, 10), 0) << y;
    EXPECT_EQ(quenz::PagePixel(y, 38), 0) << y;
    EXPECT_EQ(quenz::PagePixel(y, 39), 1) << y;
  }
}

// A segment runs from firstRow up to but not including endRow: 3 to 9 erases six pixels. Rows -4
// to 2 leave just rows 0 and 1 on the page, and column 45 misses a page 40 wide.
TEST_F(PixelErasing, SegmentsEraseTheirRowsOfOneColumn) {
  struct Case {
    OutlineSegment segment;
    int32_t erased;
  } cases[] = {
      {{5, 3, 9, 0}, 6},
      {{5, 7, 7, 0}, 0},      // first row = end row
      {{5, -4, 2, 0}, 2},     // clipped at the top
      {{45, 0, 10, 0}, 0},    // beside the page
  };
  for (const Case& c : cases) {
    BlackPage(40, 20);
    OutlineSegment s = c.segment;
    EraseOutline o{1, &s, 0, nullptr};
    quenz::EraseOutlinePixels(&o);
    EXPECT_EQ(800 - quenz::CountRectPixels(0, 0, 20, 40), c.erased) << c.segment.firstRow << "-" << c.segment.endRow;
  }
}

TEST_F(PixelErasing, ACountWithoutItsArrayOrAnUnknownKindStopsTheEngine) {
  BlackPage(40, 20);
  // A count above zero with a null array aborts rather than passing for an empty outline.
  EraseOutline noTriangles{0, nullptr, 2, nullptr};
  EXPECT_ENGINE_ABORT(quenz::EraseOutlinePixels(&noTriangles));
  EraseOutline noSegments{3, nullptr, 0, nullptr};
  EXPECT_ENGINE_ABORT(quenz::EraseOutlinePixels(&noSegments));
  EXPECT_ENGINE_ABORT(quenz::EraseObject(quenz::MakeMocgKey(0, 3)));
  EXPECT_ENGINE_ABORT(quenz::EraseObject(quenz::MakeMocgKey(0, 7)));
}

TEST_F(PixelErasing, AnEmptyOutlineCutsOutNothing) {
  BlackPage(40, 20);
  // A slur made only of bridged columns, with no stave to keep them, has an empty outline.
  quenz::PrepareSlurWork();
  for (int32_t x = 5; x < 25; ++x) quenz::SetSlurWorkColumn(x, 8, 9, true);
  quenz::SetSlurTotals(20, 20);
  ASSERT_TRUE(quenz::MakeSlur(5, 25));
  quenz::ObjectCutOut cut;
  quenz::CutOutObject(&cut, quenz::MakeMocgKey(0, quenz::kKindSlur));
  EXPECT_EQ(cut.matrix.bits, nullptr);
  EXPECT_EQ(cut.key, quenz::MakeMocgKey(0, quenz::kKindSlur));
  EXPECT_EQ(quenz::CountRectPixels(0, 0, 20, 40), 800);
  // Clearing one pixel by hand moves the count from 800 to 799, which shows that the unchanged 800
  // above was a real reading of the page.
  quenz::ClearPagePixel(3, 4);
  EXPECT_EQ(quenz::PagePixel(3, 4), 0);
  EXPECT_EQ(quenz::CountRectPixels(0, 0, 20, 40), 799);
}

}  // namespace
