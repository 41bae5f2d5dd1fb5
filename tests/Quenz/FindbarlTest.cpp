// The bar-line finder on drawn staves: candidates and their edges, links through the gap between
// the staves of a system, the cost limits and the stray test, end points and erase outlines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineFixture.h"
#include "Quenz/Findscal.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Pixerase.h"
#include "Quenz/StandIns.h"
#include "Quenz/findbarl.h"

namespace {

constexpr int32_t kIL = 20;
constexpr int32_t kTop0 = 100;  // stave 0: rows 100 ... 180
constexpr int32_t kTop1 = 260;  // stave 1: rows 260 ... 340

class Barlines : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(quenz::HeapInit());
    quenz::SetPageInterline(kIL * 1024);
    rows_.assign(460, std::string(400, '.'));
  }
  // Staves of five 2-row lines from column 20 to 380, both in system 0 unless told.
  void Staves(int32_t count = 2, int32_t secondSystem = 0, int32_t lines = 5) {
    const int32_t tops[2] = {kTop0, kTop1};
    for (int32_t s = 0; s < count; ++s) {
      for (int32_t k = 0; k < lines; ++k) Block(tops[s] + k * kIL, tops[s] + k * kIL + 2, 20, 380);
      int32_t i = AddStave(lines, 20, 380, tops[s], kIL, s == 1 ? secondSystem : 0, 0, 400);
      quenz::StaveTable.records[i].thickness = 2 * 1024;
    }
  }
  void Block(int32_t top, int32_t bottom, int32_t left, int32_t right) {
    for (int32_t r = top; r < bottom; ++r)
      for (int32_t c = left; c < right; ++c) rows_[size_t(r)][size_t(c)] = '#';
  }
  void Page() {
    SetPage(rows_);
    quenz::InitEndPoints();
  }
  void Run() {
    Page();
    quenz::FindBarlines();
  }
  std::vector<std::string> rows_;
};

TEST_F(Barlines, ALineThroughBothStavesIsLinkedAndOneInTheFirstOnlyIsNot) {
  Staves();
  Block(kTop0, kTop1 + 4 * kIL + 2, 200, 203);  // through the gap between the staves
  Block(kTop0, kTop0 + 4 * kIL + 2, 100, 103);  // stave 0 only
  Run();
  ASSERT_EQ(quenz::GetBarlineCount(), 3);
  const quenz::BarlineRecord& a = quenz::GetBarline(0);
  const quenz::BarlineRecord& b = quenz::GetBarline(1);
  const quenz::BarlineRecord& c = quenz::GetBarline(2);
  EXPECT_EQ(a.stave, 0);
  EXPECT_NEAR(a.left, 100, 1);
  EXPECT_NEAR(a.right, 103, 1);
  EXPECT_EQ(quenz::IsBarlineLinked(0), 0);
  EXPECT_EQ(b.stave, 0);
  EXPECT_EQ(b.linkedBelow, 1);
  EXPECT_EQ(b.partnerBelow, 2);
  EXPECT_EQ(c.stave, 1);
  EXPECT_EQ(c.linkedAbove, 1);
  EXPECT_EQ(quenz::IsBarlineLinked(2), 1);
  EXPECT_TRUE(quenz::IsBarlineThin(1));
  EXPECT_EQ(quenz::GetBarlineWidth(1), (b.right - b.left) * 1024);
  // Ends on the stave's top and bottom lines at the middle column.
  EXPECT_EQ(quenz::PointLow(quenz::GetBarlineTopEnd(2)), kTop1);
  EXPECT_EQ(quenz::PointLow(quenz::GetBarlineBottomEnd(2)), kTop1 + 4 * kIL);
  EXPECT_EQ(quenz::PointHigh(quenz::GetBarlineTopEnd(2)), (c.left + c.right) / 2);
  EXPECT_EQ(quenz::GetEndPointCount(), 6);
  quenz::RemoveBarlineEndPoints(1);
  EXPECT_EQ(quenz::GetEndPointCount(), 4);
}

TEST_F(Barlines, TheLinkedLineErasesWithFourTrianglesTheOtherWithTwo) {
  Staves();
  Block(kTop0, kTop1 + 4 * kIL + 2, 200, 203);
  Block(kTop0, kTop0 + 4 * kIL + 2, 100, 103);
  Run();
  ASSERT_EQ(quenz::GetBarlineCount(), 3);
  const struct { int32_t bar, triangles; } cases[] = {{0, 2}, {1, 4}, {2, 2}};
  for (const auto& k : cases) {
    quenz::EraseOutline outline{};
    quenz::GetBarlineEraseOutline(k.bar, &outline);
    EXPECT_EQ(outline.triangleCount, k.triangles) << k.bar;
    quenz::EraseOutlinePixels(&outline);
    quenz::FreeOutline(&outline);
  }
  // Nothing of either stroke is left, in the staves or in the gap.
  // (The margin reaches one row past the bottom line's first row.)
  for (int32_t r = kTop0 - 1; r <= kTop1 + 4 * kIL; ++r) {
    EXPECT_EQ(quenz::CountRowPixels(r, 199, 204), 0) << r;
    if (r <= kTop0 + 4 * kIL) {
      EXPECT_EQ(quenz::CountRowPixels(r, 99, 104), 0) << r;
    }
  }
}

TEST_F(Barlines, PagesWithoutUsableStavesGiveNoBarlines) {
  const int32_t lineCounts[] = {0, 1};
  for (int32_t lines : lineCounts) {
    quenz::EngineResetAll();
    ASSERT_TRUE(quenz::HeapInit());
    quenz::SetPageInterline(kIL * 1024);
    rows_.assign(460, std::string(400, '.'));
    if (lines > 0) Staves(1, 0, lines);
    Block(kTop0, kTop0 + 82, 200, 203);
    Run();
    EXPECT_EQ(quenz::GetBarlineCount(), 0) << lines;
    EXPECT_EQ(quenz::GetEndPointCount(), 0) << lines;
  }
}

TEST_F(Barlines, InkAtThePageLeftEdgeIsSkippedNotFatal) {
  // A black scan border through the stave, reaching column 0, with the stave starting at the edge.
  rows_.assign(460, std::string(400, '.'));
  for (int32_t k = 0; k < 5; ++k) Block(kTop0 + k * kIL, kTop0 + k * kIL + 2, 0, 380);
  int32_t i = AddStave(5, 0, 380, kTop0, kIL, 0, 0, 400);
  quenz::StaveTable.records[i].thickness = 2 * 1024;
  Block(0, 460, 0, 4);
  Block(kTop0, kTop0 + 82, 200, 203);
  Run();
  ASSERT_GE(quenz::GetBarlineCount(), 1);
  for (int32_t b = 0; b < quenz::GetBarlineCount(); ++b) EXPECT_GE(quenz::GetBarline(b).left, 0);
  EXPECT_NEAR(quenz::GetBarline(quenz::GetBarlineCount() - 1).left, 200, 1);
}

// Candidates offered by hand with a given cost over drawn strokes, then settled.
struct CostCase {
  const char* name;
  bool linked;  // the stroke runs on through stave 1
  int32_t cost;
  bool offered;
  bool kept;
  int32_t finalCost;
};

class BarlineCosts : public Barlines, public ::testing::WithParamInterface<CostCase> {};

TEST_P(BarlineCosts, LimitsOfAcceptanceAndTheStrayTest) {
  const CostCase& c = GetParam();
  Staves();
  Block(kTop0, (c.linked ? kTop1 : kTop0) + 4 * kIL + 2, 200, 203);
  Page();
  quenz::ReleaseBarlines();
  EXPECT_EQ(quenz::OfferBarline(0, 200, 203, c.cost), c.offered);
  if (c.linked) {
    ASSERT_TRUE(quenz::OfferBarline(1, 200, 203, 0));
  }
  quenz::SettleBarlines();
  bool found = quenz::GetBarlineCount() > 0 && quenz::GetBarline(0).stave == 0;
  EXPECT_EQ(found, c.kept);
  if (found) {
    EXPECT_EQ(quenz::GetBarlineCost(0), c.finalCost);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BarlineCosts,
    ::testing::Values(CostCase{"Cost2047Accepted", true, 2047, true, true, 1023},
                      CostCase{"Cost2048Refused", true, 2048, false, false, 0},
                      CostCase{"Unlinked1025Rejected", false, 1025, true, false, 0},
                      CostCase{"Unlinked1024Kept", false, 1024, true, true, 1024},
                      CostCase{"Linked1500HalvedTo750", true, 1500, true, true, 750}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Barlines, TheSameEdgesTwiceGiveOneRecord) {
  Staves(1);
  Page();
  quenz::ReleaseBarlines();
  EXPECT_TRUE(quenz::OfferBarline(0, 200, 203, 10));
  EXPECT_FALSE(quenz::OfferBarline(0, 200, 203, 5));
  EXPECT_TRUE(quenz::OfferBarline(0, 200, 204, 5));
  EXPECT_EQ(quenz::GetBarlineCount(), 2);
}

// A stroke that reaches well out of its stave and has no partner: a stem or a hairpin's end rather
// than a bar line, unless it is on the first stave of its system (a bar line drawn above the system
// is kept there).
TEST_F(Barlines, AStrayStrokeIsRejectedOnLaterStavesOnly) {
  struct Case {
    int32_t stave;
    int32_t top, bottom;
    bool kept;
  } cases[] = {
      {1, kTop1, kTop1 + 4 * kIL + 2 + 40, false},  // below the second stave
      {0, kTop0 - 40, kTop0 + 4 * kIL + 2, true},   // above the first stave
  };
  for (const Case& c : cases) {
    quenz::EngineResetAll();
    ASSERT_TRUE(quenz::HeapInit());
    quenz::SetPageInterline(kIL * 1024);
    rows_.assign(460, std::string(400, '.'));
    Staves();
    Block(c.top, c.bottom, 200, 203);
    Run();
    bool found = false;
    for (int32_t b = 0; b < quenz::GetBarlineCount(); ++b) found = found || quenz::GetBarline(b).stave == c.stave;
    EXPECT_EQ(found, c.kept) << c.stave;
  }
}

TEST_F(Barlines, StavesOfDifferentSystemsAreNotLinked) {
  Staves(2, 1);
  Block(kTop0, kTop1 + 4 * kIL + 2, 200, 203);
  Run();
  for (int32_t b = 0; b < quenz::GetBarlineCount(); ++b) EXPECT_EQ(quenz::IsBarlineLinked(b), 0) << b;
}

TEST_F(Barlines, NumbersOutsideTheTableAbort) {
  Staves(1);
  Run();
  EXPECT_ENGINE_ABORT(quenz::GetBarlineCost(quenz::GetBarlineCount()));
  EXPECT_ENGINE_ABORT(quenz::GetBarlineTopEnd(-1));
}

}  // namespace
