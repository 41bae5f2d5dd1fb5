// The slur and tie finder: chains long enough to trace, the cost of straight, short and thick
// traces, overlapping traces, the radius clamp, the outline, and a drawn arc found and extended.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "Quenz/Findscal.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Onebpp.h"
#include "Quenz/Pixerase.h"
#include "Quenz/StandIns.h"
#include "Quenz/findslur.h"
#include "Quenz/vertsegs.h"

namespace {

constexpr int32_t kIL = 20;  // Q(100) = 20, Q(150) = 30, Q(400) = 80

class Slurs : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(quenz::HeapInit());
    quenz::SetPageInterline(kIL * 1024);
    rows_.assign(200, std::string(400, '.'));
  }
  // The top row of an arc over [first, first + n) that rises `height` rows in its middle.
  static int32_t ArcTop(int32_t x, int32_t first, int32_t n, int32_t base, int32_t height) {
    double t = (x - first + 0.5) / n;
    return base - int32_t(std::lround(4.0 * height * t * (1 - t)));
  }
  void DrawArc(int32_t first, int32_t n, int32_t base, int32_t height, int32_t thick = 3) {
    for (int32_t x = first; x < first + n; ++x)
      for (int32_t r = 0; r < thick; ++r) rows_[size_t(ArcTop(x, first, n, base, height) + r)][size_t(x)] = '#';
  }
  // The same arc entered into the work array, as traced runs.
  static void EnterArc(int32_t first, int32_t n, int32_t base, int32_t height, int32_t thick = 3) {
    for (int32_t x = first; x < first + n; ++x) {
      int32_t top = ArcTop(x, first, n, base, height);
      quenz::SetSlurWorkColumn(x, top, top + thick, false);
    }
    quenz::SetSlurTotals(n, int64_t(n) * thick);
  }
  void Run() {
    SetRunPage(rows_);
    quenz::FindSlurs();
  }
  std::vector<std::string> rows_;
};

// A chain of Q(100) runs is ignored; with one more it is traced, and as a short slur on a page of
// interline 20 it costs 1023.
TEST_F(Slurs, AChainNeedsMoreThanQ100Runs) {
  const struct { int32_t columns, slurs; } cases[] = {{20, 0}, {21, 1}};
  for (const auto& k : cases) {
    SetUp();
    DrawArc(100, k.columns, 100, 5);
    Run();
    ASSERT_EQ(quenz::GetSlurCount(), k.slurs) << k.columns;
    EXPECT_EQ(quenz::GetEndPointCount(), 2 * k.slurs);
    if (k.slurs) {
      EXPECT_EQ(quenz::GetSlurCost(0), 1023);
      EXPECT_EQ(quenz::GetSlur(0).leftColumn, 100);
      EXPECT_EQ(quenz::GetSlur(0).rightColumn, 100 + k.columns - 1);
      EXPECT_EQ(quenz::GetSlurArchesUp(0), 1);
    }
    TearDown();
  }
}

// A white column in the arc is bridged by the extension (the probe of Q(12) = 2 columns finds the
// ink beyond it); the bridged column is not part of the outline (no stave line runs through it).
// Both halves trace the whole arc; the removal of overlapping traces keeps one.
TEST_F(Slurs, TheExtensionBridgesASmallGap) {
  DrawArc(100, 120, 120, 20);
  for (int32_t r = 0; r < 200; ++r)
    for (int32_t x = 170; x < 171; ++x) rows_[size_t(r)][size_t(x)] = '.';
  Run();
  ASSERT_EQ(quenz::GetSlurCount(), 1);
  const quenz::SlurRecord& s = quenz::GetSlur(0);
  EXPECT_EQ(s.leftColumn, 100);
  EXPECT_EQ(s.rightColumn, 219);
  EXPECT_LT(s.cost, 1024);
  EXPECT_EQ(s.entries[70].bridged, 1);
  EXPECT_EQ(s.entries[71].bridged, 0);
  quenz::EraseOutline outline{};
  quenz::GetSlurOutline(0, &outline);
  EXPECT_EQ(outline.segmentCount, 119);
  EXPECT_EQ(outline.triangleCount, 0);
  quenz::EraseOutlinePixels(&outline);
  quenz::FreeOutline(&outline);
  EXPECT_EQ(quenz::CountRectPixels(0, 0, 200, 400), 0);
  EXPECT_ENGINE_ABORT(quenz::GetSlurRowAt(0, 99));
  EXPECT_ENGINE_ABORT(quenz::GetSlurCost(1));
  quenz::RemoveSlurEndPoints(0);
  EXPECT_EQ(quenz::GetEndPointCount(), 0);
}

// Costs of traces entered by hand: a straight one is no slur on pages of interline 9.5 pixels or
// more only; a short one costs at least 1023 there and is refused (1024) on smaller pages.
TEST_F(Slurs, CostsOfStraightShortAndLongTraces) {
  const struct { const char* name; int32_t interline1024, columns, height; int32_t cost; bool atLeast; } cases[] = {
      {"StraightOnALargePage", 9728, 60, 0, 3000, false},
      {"StraightOnASmallPage", 9727, 60, 0, 3000, true},  // flatness skipped: a real cost
      {"ShortCurvedOnALargePage", kIL * 1024, 25, 5, 1023, false},
      {"ShortCurvedOnASmallPage", 9 * 1024, 12, 3, 1024, false},
      {"LongCurved", kIL * 1024, 100, 10, 0, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    SetUp();
    quenz::SetPageInterline(k.interline1024);
    SetPage(rows_);
    quenz::PrepareSlurWork();
    EnterArc(100, k.columns, 150, k.height);
    int32_t cost = quenz::SlurCost(100, 100 + k.columns);
    if (k.atLeast) EXPECT_LT(cost, k.cost);
    else EXPECT_EQ(cost, k.cost);
    TearDown();
  }
}

// Of two overlapping traces of one arc the longer stays, in either order; of equal spans the later.
TEST_F(Slurs, TheLongerOfTwoOverlappingTracesIsKept) {
  const struct { int32_t firstA, nA, firstB, nB, keptLeft; } cases[] = {
      {100, 100, 100, 150, 100}, {100, 150, 120, 100, 100}, {100, 100, 110, 100, 110}};
  for (const auto& k : cases) {
    SetUp();
    SetPage(rows_);
    quenz::PrepareSlurWork();
    EnterArc(k.firstA, k.nA, 150, 10, 3);
    ASSERT_TRUE(quenz::MakeSlur(k.firstA, k.firstA + k.nA));
    quenz::PrepareSlurWork();
    EnterArc(k.firstB, k.nB, 150, 10, 3);
    ASSERT_TRUE(quenz::MakeSlur(k.firstB, k.firstB + k.nB));
    quenz::RemoveOverlappingSlurs();
    ASSERT_EQ(quenz::GetSlurCount(), 1);
    EXPECT_EQ(quenz::GetSlur(0).leftColumn, k.keptLeft);
    TearDown();
  }
}

TEST(SlurRadius, AStraightSlurIsClampedToEightHalfChords) {
  const struct { int32_t chord, sagitta, radius; } cases[] = {
      {40, 0, 160},  // l = 20: l squared 400, clamped to 8 l
      {16, 0, 64},   // l = 8: l squared is 8 l
      {10, 0, 25},   // l = 5: l squared below 8 l
      {40, 4, 46},   // (400 + 4 + 16) / 9, inside [22, 160]
      {40, 30, 22},  // (400 + 30 + 900) / 61 = 21, raised to 9 l / 8
  };
  for (const auto& k : cases) EXPECT_EQ(quenz::SlurRadius(k.chord, k.sagitta), k.radius) << k.chord << " " << k.sagitta;
}

}  // namespace
