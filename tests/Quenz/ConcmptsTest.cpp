// Connected components: labelling by runs with its limits, record order, folding thin fragments
// into their containers and splitting stepped components.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "EngineFixture.h"
#include "Quenz/Findscal.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Pixerase.h"
#include "Quenz/concmpts.h"

namespace {

class Components : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(quenz::HeapInit());
  }
  // The arguments run top, left, height, width, whereas White takes width before height. Nothing
  // checks the bounds, so the rectangle must lie inside the rows.
  static void Fill(std::vector<std::string>& rows, int32_t top, int32_t left, int32_t height, int32_t width) {
    for (int32_t r = top; r < top + height; ++r)
      for (int32_t c = left; c < left + width; ++c) rows[size_t(r)][size_t(c)] = '#';
  }
  static std::vector<std::string> White(int32_t width, int32_t height) {
    return std::vector<std::string>(size_t(height), std::string(size_t(width), '.'));
  }
  // Labels a page with limits that every test page stays within.
  static void LabelPage(const std::vector<std::string>& rows) {
    // The page must be in place before labelling, and the records are reset in between so that
    // indexes start again at 0.
    SetPage(rows);
    quenz::InitComponents();
    quenz::LabelComponents(100, 100, 100);
  }
  static quenz::BitMatrix Record(int32_t i) {
    quenz::ComponentRecord r;
    quenz::GetComponent(i, &r);
    return r.matrix;
  }
};

TEST_F(Components, PixelsTouchingAtACornerFormOneComponent) {
  LabelPage({"......",
           ".#....",
           "..#...",
           "...##.",
           "......"});
  ASSERT_EQ(quenz::GetComponentCount(), 1);
  quenz::BitMatrix m = Record(0);
  EXPECT_EQ(m.top, 1);
  EXPECT_EQ(m.left, 1);
  EXPECT_EQ(m.rows, 3);
  EXPECT_EQ(m.columns, 4);
  EXPECT_EQ(quenz::GetBitMatrixBit(&m, 0, 0), 1);
  EXPECT_EQ(quenz::GetBitMatrixBit(&m, 2, 3), 1);
  EXPECT_EQ(quenz::GetBitMatrixBit(&m, 0, 3), 0);
  EXPECT_EQ(quenz::CountRectPixels(0, 0, 5, 6), 0);  // labelling clears what it labels
  quenz::Box box = quenz::GetComponentBox(0);
  EXPECT_EQ(box.min, quenz::PackPoint(1, 1));
  // The box's maximum is exclusive and packed row first: top 1 + 3 rows = 4, left 1 + 4 columns =
  // 5.
  EXPECT_EQ(box.max, quenz::PackPoint(4, 5));
}

// A vertical bar of n rows is n runs; a horizontal bar of n columns one run n wide.
TEST_F(Components, ComponentsBeyondTheLimitsAreClearedButNotRecorded) {
  // Each pair of cases sits on a limit and one past it, with the other limits out of reach. A bar
  // 901 high has 901 runs, well under 1600, so only its height can reject it. All three limits are
  // inclusive.
  struct Case {
    const char* name;
    int32_t height, width;        // of the bar
    int32_t maxWidth, maxHeight, runLimit;
    int32_t recorded;
  } cases[] = {
      {"runs at the limit", 10, 1, 100, 100, 10, 1},
      {"one run more", 11, 1, 100, 100, 10, 0},
      {"height 900", 900, 2, 1000, 900, 1600, 1},
      {"height 901", 901, 2, 1000, 900, 1600, 0},
      {"width 1000", 2, 1000, 1000, 900, 1600, 1},
      {"width 1001", 2, 1001, 1000, 900, 1600, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reset takes the previous case's state away, heap included, so the heap and page are set
    // up again before anything is labelled.
    quenz::EngineResetAll();
    ASSERT_TRUE(quenz::HeapInit());
    // One bit per pixel in rows of whole words: 1041 / 32 gives 32 words a row. The page is just
    // large enough for the longest bars at their offset of row 3 and column 2.
    std::vector<uint32_t> bits(size_t((1010 + 31) / 32) * 910, 0);
    ASSERT_EQ(quenz::SetPageBitmap(bits.data(), 1010, 910, 0), nullptr);
    for (int32_t r = 0; r < c.height; ++r)
      for (int32_t x = 0; x < c.width; ++x) quenz::SetPagePixel(3 + r, 2 + x, 1);
    quenz::InitComponents();
    quenz::LabelComponents(c.maxWidth, c.maxHeight, c.runLimit);
    EXPECT_EQ(quenz::GetComponentCount(), c.recorded);
    // Holds for the rejected bars too: a component over a limit leaves no record, yet its pixels
    // are gone from the page.
    EXPECT_EQ(quenz::CountRectPixels(0, 0, 910, 1010), 0);
  }
}

// Random pages of widths around word boundaries against a pixel-by-pixel flood: the components
// start where the labelling's search meets them (rows from the second last up, each left to
// right), grow through all eight neighbours, and are recorded in that order with their pixels.
TEST_F(Components, LabellingFindsWhatAPixelFloodFinds) {
  // The fixed seed makes every run draw the same pages, so a failure can be repeated from its
  // width and density.
  std::mt19937 random(11);
  for (int32_t width : {31, 32, 33, 64, 97}) {
    for (int32_t density : {10, 25, 40}) {
      SCOPED_TRACE("width " + std::to_string(width) + " density " + std::to_string(density));
      const int32_t height = 24;
      std::vector<std::string> rows = White(width, height);
      for (std::string& row : rows)
        for (char& pixel : row)
          if (int32_t(random() % 100) < density) pixel = '#';
      struct Found {
        int32_t top, left, rows, columns;
        std::vector<std::pair<int32_t, int32_t>> pixels;
      };
      std::vector<Found> expected;
      // The flood eats this copy, while the untouched rows go to the engine afterwards.
      std::vector<std::string> left = rows;
      // The first and last rows are left out as starting points only; the flood below may still
      // grow into them.
      for (int32_t r = height - 2; r >= 1; --r)
        for (int32_t c = 0; c < width; ++c) {
          if (left[size_t(r)][size_t(c)] != '#') continue;
          Found f{r, c, 0, 0, {}};
          std::vector<std::pair<int32_t, int32_t>> todo{{r, c}};
          // A pixel is wiped when it is queued, not when it is taken out, so no pixel can enter
          // the list twice and inflate the count.
          left[size_t(r)][size_t(c)] = '.';
          int32_t bottom = r, right = c;
          while (!todo.empty()) {
            auto [y, x] = todo.back();
            todo.pop_back();
            f.pixels.emplace_back(y, x);
            f.top = std::min(f.top, y), f.left = std::min(f.left, x), bottom = std::max(bottom, y),
            right = std::max(right, x);
            for (int32_t dy = -1; dy <= 1; ++dy)
              for (int32_t dx = -1; dx <= 1; ++dx) {
                const int32_t ny = y + dy, nx = x + dx;
                if (ny < 0 || ny >= height || nx < 0 || nx >= width || left[size_t(ny)][size_t(nx)] != '#') continue;
                left[size_t(ny)][size_t(nx)] = '.';
                todo.emplace_back(ny, nx);
              }
          }
          // Bottom and right are inclusive up to here, hence the + 1.
          f.rows = bottom - f.top + 1, f.columns = right - f.left + 1;
          expected.push_back(std::move(f));
        }
      SetPage(rows);
      quenz::InitComponents();
      // No component can reach these limits: a row of 97 pixels holds at most 49 runs, so 24 rows
      // hold at most 1176, under the 2000 allowed.
      quenz::LabelComponents(5000, 500, 2000);
      // Fatal on a mismatch, because the loop below uses the expected indexes to fetch records.
      ASSERT_EQ(quenz::GetComponentCount(), int32_t(expected.size()));
      for (size_t i = 0; i < expected.size(); ++i) {
        const Found& f = expected[i];
        quenz::BitMatrix m = Record(int32_t(i));
        ASSERT_EQ(m.top, f.top) << i;
        ASSERT_EQ(m.left, f.left) << i;
        ASSERT_EQ(m.rows, f.rows) << i;
        ASSERT_EQ(m.columns, f.columns) << i;
        // An equal count of set bits, together with every flooded pixel being set, proves that the
        // record holds exactly those pixels and no stray ones.
        int32_t set = 0;
        for (int32_t y = 0; y < m.rows; ++y)
          for (int32_t x = 0; x < m.columns; ++x) set += quenz::GetBitMatrixBit(&m, y, x);
        EXPECT_EQ(set, int32_t(f.pixels.size())) << i;
        for (auto [y, x] : f.pixels) EXPECT_EQ(quenz::GetBitMatrixBit(&m, y - f.top, x - f.left), 1) << i;
      }
    }
  }
}

// The search starts from neither the first nor the last row. The pixel at (0, 4) is picked up
// because (1, 4) below it starts a component, while the lone pixels at (0, 0) and (4, 0) have no
// such neighbour and stay on the page.
TEST_F(Components, EdgeRowsStartNothingButJoinFromTheNextRow) {
  LabelPage({"#...#.",
           "....#.",
           "......",
           "......",
           "#....."});
  ASSERT_EQ(quenz::GetComponentCount(), 1);
  EXPECT_EQ(Record(0).top, 0);
  EXPECT_EQ(Record(0).left, 4);
  EXPECT_EQ(Record(0).rows, 2);
  EXPECT_EQ(quenz::PagePixel(0, 0), 1);  // never reached
  EXPECT_EQ(quenz::PagePixel(4, 0), 1);
}

TEST_F(Components, RecordsAreInCreationOrderUntilCompacted) {
  LabelPage({"..........",
           "......##..",
           "..........",
           ".##.......",
           "......#...",
           "...#......",
           ".......#..",
           ".........."});
  ASSERT_EQ(quenz::GetComponentCount(), 5);
  // Bottom of the page up; left to right within a row.
  const int32_t created[5][2] = {{6, 7}, {5, 3}, {4, 6}, {3, 1}, {1, 6}};
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(Record(i).top, created[i][0]) << i;
    EXPECT_EQ(Record(i).left, created[i][1]) << i;
  }
  quenz::CompactComponents();
  // After compaction the records run by top row downwards. Indexes taken before the call therefore
  // no longer name the same component.
  const int32_t sorted[5][2] = {{1, 6}, {3, 1}, {4, 6}, {5, 3}, {6, 7}};
  ASSERT_EQ(quenz::GetComponentCount(), 5);
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(Record(i).top, sorted[i][0]) << i;
    EXPECT_EQ(Record(i).left, sorted[i][1]) << i;
  }
  EXPECT_ENGINE_ABORT(quenz::GetComponentBox(5));
  EXPECT_ENGINE_ABORT(quenz::GetComponentBox(-1));
}

// 2001 is one past the largest run limit accepted; the flood comparison above labels with 2000.
TEST_F(Components, ARunLimitAboveTheQueueStopsTheEngine) {
  SetPage({"...", ".#.", "..."});
  quenz::InitComponents();
  EXPECT_ENGINE_ABORT(quenz::LabelComponents(100, 100, 2001));
}

TEST_F(Components, ThinFragmentsFoldIntoTheFirstContainerAboveAndLeft) {
  quenz::SetPageInterline(20 * 1024);  // thin: at most 2 pixels
  auto rows = White(60, 40);
  // A ring whose inside holds a hairline; a hairline level with another ring's top; a lone one.
  Fill(rows, 2, 2, 20, 3), Fill(rows, 2, 2, 3, 20), Fill(rows, 19, 2, 3, 20), Fill(rows, 2, 19, 20, 3);
  // Row 10, columns 8 to 13, inside the first ring's white interior of rows and columns 5 to 18,
  // so it is labelled as a component of its own.
  Fill(rows, 10, 8, 1, 6);
  Fill(rows, 2, 30, 20, 3), Fill(rows, 2, 30, 3, 20), Fill(rows, 19, 30, 3, 20), Fill(rows, 2, 47, 20, 3);
  Fill(rows, 2, 36, 1, 6);   // touches nothing? it lies on the ring's top row: part of the ring
  // Thin as well, but below both rings and inside neither. It counts among the four components
  // labelled and has no record after the absorption.
  Fill(rows, 30, 5, 1, 10);  // alone
  SetPage(rows);
  // Labelling wipes the pixels it records, so the page is saved beforehand and put back before the
  // fragments are absorbed.
  quenz::SavePageBitmap();
  quenz::InitComponents();
  quenz::LabelComponents(5000, 500, 500);
  quenz::RestorePageBitmap();
  ASSERT_EQ(quenz::GetComponentCount(), 4);
  quenz::AbsorbComponents(quenz::IsThinFragment);
  // Only the two rings remain: the inner hairline has joined the first, and the lone one is gone.
  ASSERT_EQ(quenz::GetComponentCount(), 2);
  quenz::BitMatrix ring = Record(0);
  EXPECT_EQ(ring.left, 2);
  // Matrix cells are relative to the ring's corner at (2, 2), so page columns 8 to 13 become 6 to
  // 11. The next check reads column 12, just past the hairline's end.
  EXPECT_EQ(quenz::GetBitMatrixBit(&ring, 10 - 2, 8 - 2), 1);  // the hairline's pixels came along
  EXPECT_EQ(quenz::GetBitMatrixBit(&ring, 10 - 2, 14 - 2), 0);
  EXPECT_EQ(Record(1).left, 30);
}

TEST_F(Components, AHairlineLevelWithItsContainersTopJustDisappears) {
  quenz::SetPageInterline(20 * 1024);
  auto rows = White(60, 40);
  // The top has to be open: a ring's top bar would cover row 2 and take the hairline in during
  // labelling, leaving nothing to absorb.
  Fill(rows, 2, 2, 20, 3), Fill(rows, 19, 2, 3, 20), Fill(rows, 2, 19, 20, 3);  // a U
  Fill(rows, 2, 8, 1, 6);
  SetPage(rows);
  quenz::InitComponents();
  quenz::LabelComponents(5000, 500, 500);
  ASSERT_EQ(quenz::GetComponentCount(), 2);
  quenz::AbsorbComponents(quenz::IsThinFragment);
  ASSERT_EQ(quenz::GetComponentCount(), 1);
  quenz::BitMatrix u = Record(0);
  // The fragment's record is dropped without its pixels being merged, unlike the hairline lying
  // lower inside its ring in the test above.
  EXPECT_EQ(quenz::GetBitMatrixBit(&u, 0, 8 - 2), 0);
}

TEST_F(Components, FilteringKeepsWhatThePredicateAccepts) {
  auto rows = White(60, 40);
  Fill(rows, 2, 2, 20, 3), Fill(rows, 30, 10, 2, 2);
  SetPage(rows);
  quenz::InitComponents();
  quenz::LabelComponents(5000, 500, 500);
  ASSERT_EQ(quenz::GetComponentCount(), 2);
  // The predicate returns true for the records to keep: the bar of 20 rows passes and the block of
  // 2 rows is removed.
  quenz::FilterComponents([](const quenz::ComponentRecord* r) { return r->matrix.rows > 10; });
  ASSERT_EQ(quenz::GetComponentCount(), 1);
  EXPECT_EQ(Record(0).rows, 20);
}

TEST_F(Components, PrepareTextComponentsLeavesThePageAsItWas) {
  quenz::SetPageInterline(20 * 1024);
  auto rows = White(60, 40);
  // Blocks of 100 and 64 pixels with a single pixel between them. The single pixel gets no record
  // but is still on the page afterwards, so the count stays at 165.
  Fill(rows, 5, 5, 10, 10), Fill(rows, 20, 30, 1, 1), Fill(rows, 25, 40, 8, 8);
  SetPage(rows);
  int32_t before = quenz::CountRectPixels(0, 0, 40, 60);
  quenz::PrepareTextComponents();
  EXPECT_EQ(quenz::GetComponentCount(), 2);
  EXPECT_EQ(quenz::CountRectPixels(0, 0, 40, 60), before);
  // Every successful preparation here is paired with this release, which leaves no records behind.
  quenz::ReleaseTextComponents();
  EXPECT_EQ(quenz::GetComponentCount(), 0);
}

// Two blocks 22 columns wide side by side, the right one lower by the given number of stave
// positions (half interlines of 20 pixels): p/p+3 is a step pattern, p/p+2 is not.
TEST_F(Components, SteppedComponentsSplitOnlyForTheStepPattern) {
  struct Case {
    int32_t positions;
    int32_t records;
  } cases[] = {{3, 2}, {2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.positions);
    // The reset also clears the page settings, so the interline and the stave are given again for
    // each case.
    quenz::EngineResetAll();
    ASSERT_TRUE(quenz::HeapInit());
    quenz::SetPageInterline(20 * 1024);
    AddStave(5, 10, 190, 100, 20, 0, 0, 200);
    auto rows = White(200, 300);
    int32_t y0 = 120;  // on the second line
    // A stave position is half an interline, 10 pixels: 3 positions put the right block's centre
    // at 150, 2 put it at 140.
    int32_t y1 = y0 + 10 * c.positions;
    // 73 rows starting 36 above the centre reach 36 below it, here rows 84 to 156. The blocks meet
    // at columns 81 and 82 and share many rows, so labelling finds a single component.
    Fill(rows, y0 - 36, 60, 73, 22);
    Fill(rows, y1 - 36, 82, 73, 22);
    SetPage(rows);
    quenz::InitComponents();
    quenz::LabelComponents(1000, 900, 1600);
    ASSERT_EQ(quenz::GetComponentCount(), 1);
    quenz::SplitSteppedComponents();
    ASSERT_EQ(quenz::GetComponentCount(), c.records);
    if (c.records == 2) {
      quenz::BitMatrix a = Record(0), b = Record(1);
      EXPECT_EQ(a.left, 60);
      EXPECT_EQ(a.top, y0 - 36);
      EXPECT_EQ(b.top, y1 - 36);
      // The blocks really meet at column 82. The cut may fall a few columns to either side, while
      // the tops checked above must be exact.
      EXPECT_GE(b.left, 78);
      EXPECT_LE(b.left, 83);
      EXPECT_GE(a.left + a.columns, 80);
      EXPECT_LE(a.left + a.columns, 86);
    }
  }
}

}  // namespace
