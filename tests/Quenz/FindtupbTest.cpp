// The tuplet-bracket finder on strokes drawn in code (page interline 20 pixels: Q(100) = 20,
// Q(300) = 60, Q(70) = 14; hooks must reach Q(60) = 12 beyond the straight edge).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "Quenz/Findscal.h"
#include "Quenz/concmpts.h"
#include "Quenz/findtupb.h"

using namespace quenz;

namespace {

using Rows = std::vector<std::string>;

// Pixels off the page are dropped. The row bound is tested before rows[0] is read, so an empty
// page draws nothing.
void Set(Rows& rows, int32_t r, int32_t c) {
  if (r >= 0 && c >= 0 && r < int32_t(rows.size()) && c < int32_t(rows[0].size())) rows[size_t(r)][size_t(c)] = '#';
}

struct Stroke {
  int32_t width;
  bool leftHook, rightHook;
  bool hooksUp;
  double slope;        // rows per column, rows growing downwards
  int32_t thickWidth;  // columns of a thick block across the middle
};

// A 3-row stroke from (top, left) with 4-column hooks 16 rows long at the chosen ends.
void Draw(Rows& rows, int32_t top, int32_t left, const Stroke& s) {
  for (int32_t x = 0; x < s.width; ++x) {
    // Rounding each column gives a staircase: at slope 0.6 and width 60 the last column, x = 59,
    // lies round(35.4) = 35 rows below the first.
    int32_t y = top + int32_t(std::lround(s.slope * x));
    for (int32_t t = 0; t < 3; ++t) Set(rows, y + t, left + x);
    bool hook = (s.leftHook && x < 4) || (s.rightHook && x >= s.width - 4);
    // An upward hook starts on the stroke's own top row and ends 15 rows above it; a downward one
    // starts under the third row and adds 16.
    for (int32_t t = 0; hook && t < 16; ++t) Set(rows, s.hooksUp ? y - t : y + 3 + t, left + x);
    bool thick = s.thickWidth > 0 && std::abs(x - s.width / 2) * 2 < s.thickWidth;
    for (int32_t t = -8; thick && t < 11; ++t) Set(rows, y + t, left + x);
  }
}

// FindBrackets takes no arguments and works from what the earlier calls left in the engine, so
// page, interline and labelled components must be in place before it.
void Label(const Rows& rows) {
  SetPage(rows);
  SetPageInterline(20 * 1024);
  InitComponents();
  LabelComponents(1000, 900, 1600);
  FindBrackets();
}

struct BracketCase {
  const char* name;
  Stroke stroke;
  bool found;
};

class FindtupbTest : public EngineTest, public ::testing::WithParamInterface<BracketCase> {};

TEST_P(FindtupbTest, Limits) {
  const BracketCase& c = GetParam();
  Rows rows(120, std::string(300, '.'));
  Draw(rows, 50, 40, c.stroke);
  Label(rows);
  ASSERT_EQ(GetBracketCount(), c.found ? 1 : 0);
  if (!c.found) return;
  BracketRecord b{};
  GetBracket(&b, 0);
  EXPECT_EQ(b.leftColumn, 40);
  // The right column is exclusive: a stroke 60 wide inks columns 40 to 99 and reports 100.
  EXPECT_EQ(b.rightColumn, 40 + c.stroke.width);
  EXPECT_EQ(b.leftHook, c.stroke.leftHook ? 1 : 0);
  EXPECT_EQ(b.rightHook, c.stroke.rightHook ? 1 : 0);
  EXPECT_EQ(b.hooksUp, c.stroke.hooksUp ? 1 : 0);
  if (c.stroke.slope == 0) {
    // The straight edge is the side away from the hooks: with hooks up, the bottom row, 50 + 2 =
    // 52.
    int32_t edge = c.stroke.hooksUp ? 52 : 50;  // the straight edge's row
    EXPECT_NEAR(b.leftRow, edge, 1);
    EXPECT_NEAR(b.rightRow, edge, 1);
  }
}

// A single hook passes at 30 columns, while two hooks need Q(300) = 60 and fail at 59.
INSTANTIATE_TEST_SUITE_P(
    Strokes, FindtupbTest,
    ::testing::Values(BracketCase{"NoHook", {100, false, false, false, 0, 0}, false},
                      BracketCase{"OneHookNarrow", {30, true, false, false, 0, 0}, true},
                      BracketCase{"OneHookRight", {30, false, true, false, 0, 0}, true},
                      BracketCase{"HooksRising", {80, true, true, true, 0, 0}, true},
                      BracketCase{"BothHooksBelowQ300", {59, true, true, false, 0, 0}, false},
                      BracketCase{"BothHooksAtQ300", {60, true, true, false, 0, 0}, true},
                      BracketCase{"FourThickColumnsInEightyTwo", {100, true, true, false, 0, 4}, true},
                      BracketCase{"FiveThickColumnsInEightyTwo", {100, true, true, false, 0, 5}, false},
                      BracketCase{"FallingSteeply", {60, true, false, false, 0.6, 0}, false},
                      BracketCase{"RisingSteeply", {60, true, false, false, -0.6, 0}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindtupbLimits, TwoHundredBracketsAtMost) {
  // A plain TEST has no fixture to reset the engine, so this one does it at both ends.
  EngineResetAll();
  Rows rows(15 * 30, std::string(14 * 50, '.'));
  // Cells of 50 columns and 30 rows hold strokes of 30 by 19, so the 205 never touch and stay
  // separate components.
  for (int32_t i = 0; i < 205; ++i) Draw(rows, 5 + (i / 14) * 30, 5 + (i % 14) * 50, {30, true, false, false, 0, 0});
  Label(rows);
  // The five strokes over the limit are dropped without stopping the engine; reading index 200,
  // one past the last, does stop it.
  EXPECT_EQ(GetBracketCount(), kMaxBrackets);
  BracketRecord b{};
  EXPECT_ENGINE_ABORT(GetBracket(&b, kMaxBrackets));
  ReleaseBrackets();
  EXPECT_EQ(GetBracketCount(), 0);
  EngineResetAll();
}

}  // namespace
