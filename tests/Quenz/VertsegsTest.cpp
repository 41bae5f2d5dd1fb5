#include "Quenz/vertsegs.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "Quenz/Heapmem.h"

using namespace quenz;

namespace {
class Runs : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(HeapInit());
  }
};

// Columns of alternating black and white rows (black at odd rows), 512 runs per column.
void StripedPage(int32_t columns, int32_t extraRunColumn) {
  const int32_t height = 1026;
  int32_t width = columns + (extraRunColumn ? 1 : 0);
  int32_t words = (width + 31) / 32;
  std::vector<uint32_t> bits(size_t(words) * height, 0);
  for (int32_t r = 1; r < 1024; r += 2)
    for (int32_t x = 0; x < columns; ++x) bits[size_t(r) * words + x / 32] |= 1u << (x % 32);
  if (extraRunColumn) bits[size_t(5) * words + columns / 32] |= 1u << (columns % 32);
  ASSERT_EQ(SetPageBitmap(bits.data(), width, height, 0), nullptr);
}

int32_t gCancelCalls = 0;
}  // namespace

TEST_F(Runs, ColumnsOfAPage) {
  SetPage({"#..#",  //
           "#.##",  //
           "..#.",  //
           "#.#.",  //
           "#..#"});
  ASSERT_EQ(VerticalRunCount, 3);  // column 0's second run and column 3's last reach the bottom row
  EXPECT_EQ(VerticalRuns[0].column, 0);
  EXPECT_EQ(VerticalRuns[0].top, 0);
  EXPECT_EQ(VerticalRuns[0].end, 2);
  EXPECT_EQ(VerticalRuns[1].column, 2);
  EXPECT_EQ(VerticalRuns[1].top, 1);
  EXPECT_EQ(VerticalRuns[1].end, 4);
  EXPECT_EQ(VerticalRuns[2].column, 3);
  EXPECT_EQ(VerticalRuns[2].end, 2);
  EXPECT_EQ(FindRunAt(1, 2), 1);
  EXPECT_EQ(FindRunAt(4, 2), -1);  // the first white row below the run
  EXPECT_EQ(FindRunAt(0, 1), -1);
  EXPECT_EQ(FindRunAt(3, 0), -1);
  MarkRunOnLine(1);
  MarkRunTopOnLine(2);
  EXPECT_EQ(VerticalRuns[1].onLine, 1);
  EXPECT_ENGINE_ABORT(MarkRunBottomOnLine(3));
  ClearRunMarks();
  EXPECT_EQ(VerticalRuns[1].onLine + VerticalRuns[2].topOnLine, 0);
}

TEST_F(Runs, AWhitePageHasNoRuns) {
  SetBlankPage(50, 50);
  EXPECT_EQ(VerticalRunCount, 0);
  EXPECT_EQ(FindVerticalRuns(nullptr), 0);
  EXPECT_EQ(FindRunAt(10, 10), -1);
}

TEST_F(Runs, TheFirstBlockHoldsExactly262144Runs) {
  StripedPage(512, false);
  EXPECT_EQ(VerticalRunCount, 262144);
  EXPECT_EQ(VerticalRunPasses(), 1);
  StripedPage(512, true);
  EXPECT_EQ(VerticalRunCount, 262145);
  EXPECT_EQ(VerticalRunPasses(), 2);
  EXPECT_EQ(VerticalRuns[262144].column, 512);
  EXPECT_EQ(FindRunAt(5, 512), 262144);
}

TEST_F(Runs, ACancelledCollectionKeepsNoTable) {
  SetPage({"#.", "#.", ".."});
  FreeVerticalRuns();
  gCancelCalls = 0;
  EXPECT_EQ(FindVerticalRuns([](int32_t) { return ++gCancelCalls < 2 ? 1 : 0; }), 1);
  EXPECT_EQ(VerticalRuns, nullptr);
  EXPECT_EQ(VerticalRunCount, 0);
  EXPECT_EQ(FindVerticalRuns(nullptr), 0);
  EXPECT_EQ(VerticalRunCount, 1);
}

// The word-wise sweep against a walk down every column pixel by pixel, on random pages of widths
// around word boundaries: the same runs in the same order, none touching the bottom row; and every
// point, on the page and just off it, is found in the run the whole table holds it in.
TEST_F(Runs, TheSweepFindsWhatAColumnWalkFinds) {
  std::mt19937 random(7);
  for (int32_t width : {1, 31, 32, 33, 95}) {
    for (int32_t density : {5, 50, 95}) {
      int32_t height = 41, words = (width + 31) / 32;
      std::vector<uint32_t> bits(size_t(words) * size_t(height), 0);
      for (int32_t r = 0; r < height; ++r)
        for (int32_t x = 0; x < width; ++x)
          if (int32_t(random() % 100) < density) bits[size_t(r) * size_t(words) + size_t(x / 32)] |= 1u << (x % 32);
      FreeVerticalRuns();
      ASSERT_EQ(SetPageBitmap(bits.data(), width, height, 0), nullptr);
      std::vector<VerticalRun> expected;
      for (int32_t x = 0; x < width; ++x)
        for (int32_t r = 0; r < height;) {
          if (!PagePixel(r, x)) {
            ++r;
            continue;
          }
          int32_t end = r;
          while (end < height && PagePixel(end, x)) ++end;
          if (end < height) expected.push_back(VerticalRun{x, r, end, 0, 0, 0, 0});
          r = end;
        }
      SCOPED_TRACE("width " + std::to_string(width) + " density " + std::to_string(density));
      ASSERT_EQ(VerticalRunCount, int32_t(expected.size()));
      for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(VerticalRuns[i].column, expected[i].column) << i;
        EXPECT_EQ(VerticalRuns[i].top, expected[i].top) << i;
        EXPECT_EQ(VerticalRuns[i].end, expected[i].end) << i;
      }
      for (int32_t x = -1; x <= width; ++x)
        for (int32_t r = -1; r <= height; ++r) {
          int32_t holding = -1;
          for (size_t i = 0; i < expected.size(); ++i)
            if (expected[i].column == x && expected[i].top <= r && r < expected[i].end) holding = int32_t(i);
          ASSERT_EQ(FindRunAt(r, x), holding) << "row " << r << " column " << x;
        }
    }
  }
}
