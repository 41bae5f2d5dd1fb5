// Stave-line removal on pages drawn in code: lines go, strokes crossing them stay.
#include <gtest/gtest.h>

#include <cmath>

#include "EngineFixture.h"
#include "Quenz/Staveerase.h"

using namespace quenz;

namespace {

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 140;
constexpr int32_t kInterline = 20;
constexpr int32_t kThick = 3;

struct Page {
  std::vector<std::string> rows = std::vector<std::string>(size_t(kHeight), std::string(size_t(kWidth), '.'));
  void Fill(int32_t top, int32_t left, int32_t bottom, int32_t right) {
    for (int32_t r = std::max(top, 0); r < std::min(bottom, kHeight); ++r)
      for (int32_t c = std::max(left, 0); c < std::min(right, kWidth); ++c) rows[size_t(r)][size_t(c)] = '#';
  }
  bool At(int32_t r, int32_t c) const { return rows[size_t(r)][size_t(c)] == '#'; }
  // Ink on about density percent of the pixels, the same for the same seed.
  void SeededInk(uint32_t seed, uint32_t density) {
    for (int32_t r = 0; r < kHeight; ++r)
      for (int32_t c = 0; c < kWidth; ++c) {
        seed = seed * 1103515245u + 12345u;
        if ((seed >> 16) % 100 < density) rows[size_t(r)][size_t(c)] = '#';
      }
  }
};

// Five lines of kThick rows centred on topRow + k * kInterline, from column 10 to 150.
Page StavePage(int32_t topRow) {
  Page p;
  for (int32_t k = 0; k < 5; ++k) {
    int32_t y = topRow + k * kInterline;
    p.Fill(y - kThick / 2, 10, y + kThick / 2 + 1, 150);
  }
  return p;
}

void AddMeasuredStave(int32_t topRow, int32_t thickness = kThick) {
  int32_t i = AddStave(5, 10, 150, topRow, kInterline, 0, 0, kWidth);
  StaveTable.records[i].thickness = thickness * 1024;
  StaveTable.records[i].spread = 512;
  StaveTable.lineThickness = thickness * 1024;
}

class StaveeraseTest : public EngineTest {};

TEST_F(StaveeraseTest, BareLinesGoStemsAndOtherInkStay) {
  Page p = StavePage(30);
  p.Fill(20, 60, 120, 63);    // a stem through every line
  p.Fill(118, 100, 121, 101);  // a dot below the stave, outside every band
  p.Fill(5, 120, 12, 130);     // a blob above the stave
  SetPage(p.rows);
  AddMeasuredStave(30);
  EraseStaveLines();
  int32_t lineLeft = 0, stemGone = 0, otherChanged = 0;
  for (int32_t r = 0; r < kHeight; ++r)
    for (int32_t c = 0; c < kWidth; ++c) {
      bool now = PagePixel(r, c) != 0;
      bool before = p.At(r, c);
      bool onStem = c >= 60 && c < 63 && r >= 20 && r < 120;
      bool onLine = false;
      for (int32_t k = 0; k < 5; ++k)
        if (std::abs(r - (30 + k * kInterline)) <= kThick / 2 && c >= 10 && c < 150) onLine = true;
      if (!before && now) ++otherChanged;  // white never turns black
      if (onStem && !now) ++stemGone;
      if (onLine && !onStem && now && (c < 55 || c > 68)) ++lineLeft;
      if (!onLine && !onStem && before != now) ++otherChanged;
    }
  EXPECT_EQ(lineLeft, 0);
  EXPECT_EQ(stemGone, 0);
  EXPECT_EQ(otherChanged, 0);
}

TEST_F(StaveeraseTest, CrossingValueOfAStemIsHighAndOfABareLineLow) {
  Page p = StavePage(30);
  p.Fill(20, 60, 120, 63);
  SetPage(p.rows);
  int32_t reach = (kInterline * 1024 / 8 + 3 * 512 / 2 + 512) / 1024;
  EXPECT_GT(CrossingValue(50, 61, reach, 50), 16);
  EXPECT_LT(CrossingValue(50, 30, reach, 50), 8);
  // Straight up and down the stem the stroke runs the whole reach both ways.
  EXPECT_DOUBLE_EQ(StrokeExtent(50, 61, 0, reach, 50), double(2 * reach + 1) * (2 * reach + 1) / ((2 * reach + 2) * (2 * reach + 2)));
}

// The crossing value worked out from the strokes' extents as the measure defines it: the eighth
// root of the mean eighth power over the nine directions, times 32, at most 32.
int32_t CrossingValueByExtents(int32_t row, int32_t column, int32_t reach, int32_t lineRow) {
  double sum = 0;
  for (int32_t d = -4; d <= 4; ++d) {
    double v = StrokeExtent(row, column, d, reach, lineRow), v2 = v * v, v4 = v2 * v2;
    sum += v4 * v4;
  }
  return int32_t(std::min(32L, std::lround(32.0 * std::pow(sum / 9.0, 0.125))));
}

TEST_F(StaveeraseTest, CrossingValuesAreTheirExtentsMeasure) {
  // Seeded ink of three densities, every pixel (at the page's edges too), reaches and line rows
  // of thin and thick lines; 16 is the widest reach whose scans read a row in one window, 17 the
  // first beyond it.
  for (uint32_t density : {30u, 60u, 90u}) {
    Page p;
    p.SeededInk(12345 + density, density);
    SetPage(p.rows);
    for (int32_t reach : {0, 1, 3, 6, 16, 17})
      for (int32_t away : {0, 2, 5})
        for (int32_t r = 0; r < kHeight; r += 3)
          for (int32_t c = 0; c < kWidth; ++c)
            ASSERT_EQ(CrossingValue(r, c, reach, r + away), CrossingValueByExtents(r, c, reach, r + away))
                << density << "% ink, reach " << reach << ", " << away << " rows away, at " << r << "," << c;
  }
}

// The erasure worked out pixel by pixel as the measure defines it: each band pixel's crossing value
// on its own, the kernel's weighted mean over the pixels on the page, the pixels not kept cleared.
std::vector<std::string> ErasedByTheMeasure(const Page& page) {
  auto map = std::vector<std::vector<int32_t>>(size_t(kHeight), std::vector<int32_t>(size_t(kWidth)));
  for (int32_t r = 0; r < kHeight; ++r)
    for (int32_t c = 0; c < kWidth; ++c) map[size_t(r)][size_t(c)] = page.At(r, c) ? 224 : 64;
  for (int32_t n = 0; n < StaveTable.count; ++n) {
    const StaveRecord& s = StaveTable.records[n];
    int32_t e = s.spread + s.interline / 20, t = s.thickness / 2;
    int32_t reach = (s.interline / 8 + 3 * s.spread / 2 + 512) / 1024;
    for (int32_t k = 0; k < s.lineCount; ++k)
      for (int32_t c = std::max(s.left, 0); c < std::min(s.right, kWidth); ++c) {
        int32_t y = s.lineRows[k][c];
        for (int32_t r = std::max(0, (y - e - t + 512) / 1024); r < std::min(kHeight, (y + e + t + 512) / 1024); ++r)
          if (page.At(r, c)) map[size_t(r)][size_t(c)] = CrossingValue(r, c, reach, (y + 512) / 1024);
      }
  }
  double sigma = StaveTable.lineThickness * 0.0004;
  int32_t n = int32_t(std::floor(3 * sigma));
  std::vector<std::string> rows = page.rows;
  for (int32_t r = 0; r < kHeight; ++r)
    for (int32_t c = 0; c < kWidth; ++c) {
      if (map[size_t(r)][size_t(c)] & 0x40) continue;
      int64_t total = 0, sum = 0;
      for (int32_t i = -n; i <= n; ++i)
        for (int32_t j = -n; j <= n; ++j) {
          auto w = int64_t(std::floor(1024.0 * std::exp(-double(i * i + j * j) / (2 * sigma * sigma)) / (2.50662827 * sigma) + 0.5));
          total += w;
          if (r + i >= 0 && r + i < kHeight && c + j >= 0 && c + j < kWidth) sum += (map[size_t(r + i)][size_t(c + j)] & 0x3f) * w;
        }
      if (!(32 * total < 2 * sum)) rows[size_t(r)][size_t(c)] = '.';
    }
  return rows;
}

TEST_F(StaveeraseTest, ErasureIsTheMeasuresPixelByPixel) {
  // Lines of seeded ink, staves reaching the page's edges (where the scans leave the page) and
  // standing over each other, line bands of two widths and reaches of 1 to 6.
  struct Case {
    int32_t top, left, right, interline, spread, thickness;
  } cases[] = {{1, 0, kWidth, 12, 0, 2}, {8, 3, 157, 20, 512, 3}, {40, 0, 120, 24, 3000, 5}, {100, 70, kWidth, 9, 900, 1}};
  for (uint32_t density : {20u, 50u}) {
    EngineResetAll();
    Page p;
    p.SeededInk(777 + density, density);
    for (const Case& k : cases)
      for (int32_t line = 0; line < 5; ++line) p.Fill(k.top + line * k.interline - 1, k.left, k.top + line * k.interline + 1, k.right);
    SetPage(p.rows);
    for (const Case& k : cases) {
      int32_t i = AddStave(5, k.left, k.right, k.top, k.interline, 0, 0, kWidth);
      StaveTable.records[i].thickness = k.thickness * 1024;
      StaveTable.records[i].spread = k.spread;
      for (int32_t x = 0; x < kWidth; x += 7) StaveTable.records[i].lineRows[2][x] += 700;  // a line not quite straight
    }
    StaveTable.lineThickness = 3 * 1024;
    std::vector<std::string> expected = ErasedByTheMeasure(p);
    EraseStaveLines();
    for (int32_t r = 0; r < kHeight; ++r) ASSERT_EQ(RowOf(r), expected[size_t(r)]) << density << "% ink, row " << r;
  }
}

TEST_F(StaveeraseTest, ALineOnThePageTopMeasuresNoExtentUpwards) {
  Page p;
  p.Fill(0, 10, 2, 150);
  SetPage(p.rows);
  // Row 0: nothing above it; row 1 of the line below it; reach 3.
  EXPECT_DOUBLE_EQ(StrokeExtent(0, 40, 0, 3, 0), (1.0 / 8) * (3.0 / 8));
  EXPECT_DOUBLE_EQ(StrokeExtent(0, 40, 0, 0, 0), 0.25);  // no reach: nothing scanned, no division
}

TEST_F(StaveeraseTest, NoStavesLeavesThePageAsItIs) {
  Page p = StavePage(30);
  SetPage(p.rows);
  StaveTable.lineThickness = 0;
  EraseStaveLines();
  for (int32_t r = 0; r < kHeight; ++r) EXPECT_EQ(RowOf(r), p.rows[size_t(r)]);
}

// A thickness of 0 (no measure) and a thickness far above what a fixed kernel of 10,000 entries
// holds both run and still clear a bare line pixel.
TEST_F(StaveeraseTest, KernelFollowsAnyLineThickness) {
  for (int32_t thickness : {0, 60}) {
    EngineResetAll();
    Page p = StavePage(30);
    SetPage(p.rows);
    AddMeasuredStave(30);
    StaveTable.lineThickness = thickness * 1024;
    EraseStaveLines();
    EXPECT_EQ(PagePixel(30, 30), 0) << thickness;
  }
}

}  // namespace
