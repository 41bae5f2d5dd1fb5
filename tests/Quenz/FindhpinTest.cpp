// The hairpin finder on wedges drawn in code (page interline 20 pixels: Q(100) = 20, Q(300) = 60,
// Q(500) = 100).
#include <gtest/gtest.h>

#include <cmath>

#include "EngineFixture.h"
#include "Quenz/concmpts.h"
#include "Quenz/findhpin.h"

using namespace quenz;

namespace {

// The largest cases still fit on this page: 150 columns from column 40 end at 190, and 61 rows
// from row 10 end at 71, so no wedge loses pixels at the page's edge.
constexpr int32_t kPageWidth = 200;
constexpr int32_t kPageHeight = 90;
constexpr int32_t kLeft = 40;
constexpr int32_t kTop = 10;

using Rows = std::vector<std::string>;

// Pixels off the page are dropped silently, so a shape drawn too large would be cut rather than
// fail.
void Set(Rows& rows, int32_t r, int32_t c) {
  if (r >= 0 && c >= 0 && r < kPageHeight && c < kPageWidth) rows[size_t(r)][size_t(c)] = '#';
}

// Two 2-pixel lines from a vertex on the left (or right) to the top and bottom rows of a box
// height x width at the other end.
Rows Wedge(int32_t height, int32_t width, bool opensRight) {
  Rows rows(size_t(kPageHeight), std::string(size_t(kPageWidth), '.'));
  // Counting from 0 to height - 1 makes the open end touch both outer rows: for height 40 the
  // middle is 19.5, and at t = 1 up is 0 and down is 39.
  double middle = (height - 1) / 2.0;
  for (int32_t i = 0; i < width; ++i) {
    double t = double(i) / (width - 1);
    auto up = int32_t(std::lround(middle - t * middle));
    auto down = int32_t(std::lround(middle + t * (height - 1 - middle)));
    int32_t c = kLeft + (opensRight ? i : width - 1 - i);
    // The second pixel of each line lies on its inner side, so the thickness adds nothing to the
    // box's height. At the vertex the two lines overlap, which joins them into one component.
    for (int32_t r : {up, up + 1, down - 1, down}) Set(rows, kTop + std::clamp(r, 0, height - 1), c);
  }
  return rows;
}

// The page and its interline are set before labelling, and the components exist before the hairpin
// search runs on them.
void Label(const Rows& rows) {
  SetPage(rows);
  SetPageInterline(20 * 1024);
  InitComponents();
  LabelComponents(1000, 900, 1600);
  FindHairpins();
}

struct WedgeCase {
  const char* name;
  int32_t height;
  int32_t width;
  bool opensRight;
  int32_t found;
};

class FindhpinTest : public EngineTest, public ::testing::WithParamInterface<WedgeCase> {};

TEST_P(FindhpinTest, Limits) {
  const WedgeCase& w = GetParam();
  Label(Wedge(w.height, w.width, w.opensRight));
  // A wrong count must stop the test here, as the accessors below abort on an index outside the
  // table.
  ASSERT_EQ(GetHairpinCount(), w.found);
  if (w.found == 0) return;
  EXPECT_EQ(IsHairpinCrescendo(0), w.opensRight ? 1 : 0);
  EXPECT_EQ(GetHairpinTop(0), kTop);
  // Bottom and right are exclusive: a wedge 40 high from row 10 has its last black row at 49 and
  // its bottom at 50.
  EXPECT_EQ(GetHairpinBottom(0), kTop + w.height);
  EXPECT_EQ(GetHairpinLeft(0), kLeft);
  EXPECT_EQ(GetHairpinRight(0), kLeft + w.width);
}

// Each refused wedge breaks one limit only, by a single pixel: 61 rows against 60, 19 against 20,
// 99 columns against 100.
INSTANTIATE_TEST_SUITE_P(Wedges, FindhpinTest,
                         ::testing::Values(WedgeCase{"Crescendo", 40, 120, true, 1},
                                           WedgeCase{"Diminuendo", 40, 120, false, 1},
                                           WedgeCase{"ExactlyQ300High", 60, 150, true, 1},
                                           WedgeCase{"OnePixelHigher", 61, 150, true, 0},
                                           WedgeCase{"LowerThanQ100", 19, 120, true, 0},
                                           WedgeCase{"NarrowerThanQ500", 40, 99, true, 0},
                                           WedgeCase{"JustWideEnough", 40, 100, false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

class FindhpinTableTest : public EngineTest {};

TEST_F(FindhpinTableTest, ManyRunsPerColumnAreRefusedAndTheAccessorsAreChecked) {
  // Five stacked bars: five runs in every column, more than three on average.
  Rows rows(size_t(kPageHeight), std::string(size_t(kPageWidth), '.'));
  for (int32_t k = 0; k < 5; ++k)
    for (int32_t r = 0; r < 2; ++r)
      for (int32_t c = kLeft; c < kLeft + 120; ++c) Set(rows, kTop + 9 * k + r, c);
  // The stroke turns the first column into a single run, yet the average stays near five. The
  // whole shape is 38 by 120, within the size limits, so its size is no reason to refuse it.
  for (int32_t r = kTop; r < kTop + 38; ++r) Set(rows, r, kLeft);  // one stroke holds them together
  Label(rows);
  EXPECT_EQ(GetHairpinCount(), 0);
  EXPECT_ENGINE_ABORT(GetHairpinTop(0));
  EXPECT_ENGINE_ABORT(IsHairpinCrescendo(-1));
  ReleaseHairpins();
  EXPECT_EQ(GetHairpinCount(), 0);
}

}  // namespace
