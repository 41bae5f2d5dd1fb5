// The beam finder on drawn bars: which vertical runs become merge items, the shortest candidate
// fitted, the right page edge, storing by cost and span, thicknesses that never join, erasing, and
// the white a gap's band needs before its measuring stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "Quenz/Findbeam.h"
#include "Quenz/Findscal.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/Onebpp.h"
#include "Quenz/StandIns.h"
#include "Quenz/vertsegs.h"

namespace {

constexpr int32_t kIL = 20;  // Q(80) + 2 = 18 (A), beam thickness max(F(30), IL / 8) = 6 pixels (B)

class Beams : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(quenz::HeapInit());
    quenz::SetPageInterline(kIL * 1024);
    rows_.assign(200, std::string(400, '.'));
  }
  void Block(int32_t top, int32_t bottom, int32_t left, int32_t right) {
    for (int32_t r = top; r < bottom; ++r)
      for (int32_t c = left; c < right; ++c) rows_[size_t(r)][size_t(c)] = '#';
  }
  void Run() {
    SetRunPage(rows_);
    quenz::FindBeams();
  }
  std::vector<std::string> rows_;
};

// Seeded pages of slanted beams of several thicknesses and lengths among specks, some reaching the
// page's top and bottom rows: the beams found are pinned by their count and a digest of their ends,
// rows, thickness and cost.
TEST_F(Beams, SeededPagesKeepTheirBeams) {
  struct Pinned {
    uint32_t seed;
    int32_t count;
    uint64_t digest;
  } pinned[] = {{1, 7, 1204508458758357776ull},
                 {2, 4, 1926262402629179912ull},
                 {3, 3, 5873449375837215017ull},
                 {4, 7, 15649480543488890853ull}};
  for (const Pinned& p : pinned) {
    SCOPED_TRACE("seed " + std::to_string(p.seed));
    SetUp();
    std::mt19937 random(p.seed);
    for (int32_t n = 0; n < 6; ++n) {
      const int32_t left = int32_t(random() % 300), length = 20 + int32_t(random() % 90);
      const int32_t thickness = 4 + int32_t(random() % 6), rise = int32_t(random() % 21) - 10;
      const int32_t top = int32_t(random() % (200 - thickness + 8)) - 4;
      for (int32_t c = left; c < std::min(left + length, 399); ++c) {
        const int32_t at = top + rise * (c - left) / length;
        for (int32_t r = std::max(at, 0); r < std::min(at + thickness, 200); ++r) rows_[size_t(r)][size_t(c)] = '#';
      }
    }
    for (int32_t n = 0; n < 200; ++n) rows_[size_t(random() % 200)][size_t(random() % 400)] = '#';
    Run();
    uint64_t digest = 1469598103934665603ull;
    auto mix = [&](int64_t v) { digest = (digest ^ uint64_t(v)) * 1099511628211ull; };
    for (int32_t i = 0; i < quenz::GetBeamCount(); ++i) {
      const quenz::BeamRecord& b = quenz::GetBeam(i);
      for (int64_t v : {b.left, b.right, b.leftRow, b.rightRow, b.thickness, b.cost}) mix(v);
    }
    EXPECT_EQ(quenz::GetBeamCount(), p.count);
    EXPECT_EQ(digest, p.digest);
    TearDown();
  }
}

TEST_F(Beams, RunLengthsGiveOneTwoThreeOrNoItems) {
  const struct { int32_t length; bool onLine, topOnLine, bottomOnLine; int32_t items; } cases[] = {
      {5, false, false, false, 0},  {6, false, false, false, 1}, {18, false, false, false, 1},
      {18, true, false, false, 0},  {19, false, false, false, 2}, {36, false, true, false, 2},
      {36, false, true, true, 0},   {37, false, false, false, 3}, {54, false, false, false, 3},
      {55, false, false, false, 0},
  };
  EXPECT_EQ(quenz::BeamThickness(), 6 * 1024);
  for (const auto& k : cases)
    EXPECT_EQ(quenz::BeamItemsOfRun(100, 100 + k.length, k.onLine, k.topOnLine, k.bottomOnLine), k.items) << k.length;
}

// Q(50) = 10 runs are not enough; 11 make a (short) beam.
TEST_F(Beams, ACandidateOfExactlyQ50RunsIsNotFitted) {
  const struct { int32_t columns, beams; } cases[] = {{10, 0}, {11, 1}};
  for (const auto& k : cases) {
    SetUp();
    Block(100, 108, 100, 100 + k.columns);
    Run();
    EXPECT_EQ(quenz::GetBeamCount(), k.beams) << k.columns;
    EXPECT_EQ(quenz::GetEndPointCount(), 2 * k.beams);
    TearDown();
  }
}

TEST_F(Beams, ABeamIsFoundAndOneRunningToTheRightEdgeDropped) {
  const struct { int32_t right, beams; } cases[] = {{380, 1}, {400, 0}};
  for (const auto& k : cases) {
    SetUp();
    Block(100, 108, 300, k.right);
    Run();
    ASSERT_EQ(quenz::GetBeamCount(), k.beams) << k.right;
    if (k.beams == 0) {
      TearDown();
      continue;
    }
    const quenz::BeamRecord& b = quenz::GetBeam(0);
    EXPECT_EQ(b.left, 300);
    EXPECT_EQ(b.right, 380);
    EXPECT_EQ(b.leftRow, 104);
    EXPECT_EQ(b.rightRow, 104);
    EXPECT_EQ(b.thickness, 8 * 1024);
    EXPECT_EQ(b.isShort, 0);
    EXPECT_LT(b.cost, 1400);
    EXPECT_EQ(quenz::GetBeamLeftEnd(0), quenz::PackPoint(300, 104));
    quenz::EraseBeam(0);
    EXPECT_EQ(quenz::CountRectPixels(0, 0, 200, 400), 0);
    quenz::RemoveBeamEndPoints(0);
    EXPECT_EQ(quenz::GetEndPointCount(), 0);
    EXPECT_ENGINE_ABORT(quenz::GetBeamCost(1));
    TearDown();
  }
}

// A span s1 of 41 columns lies between Q(125) = 25 and Q(300) = 60.
TEST_F(Beams, CostDecidesHowOftenABeamIsStored) {
  const struct { int32_t cost; std::vector<int32_t> shorts; } cases[] = {
      {1100, {1, 0}}, {1300, {0}}, {1500, {}}};
  for (const auto& k : cases) {
    quenz::ReserveBeams(2);
    EXPECT_EQ(quenz::StoreBeam(quenz::BeamRecord{100, 140, 50, 50, 6144, k.cost, 0, {0, 0, 0}}),
              int32_t(k.shorts.size()));
    ASSERT_EQ(quenz::GetBeamCount(), int32_t(k.shorts.size())) << k.cost;
    for (size_t i = 0; i < k.shorts.size(); ++i) EXPECT_EQ(quenz::IsShortBeam(int32_t(i)), k.shorts[i]) << k.cost;
  }
  // More records than the room made for them stop the engine.
  quenz::ReserveBeams(1);
  EXPECT_ENGINE_ABORT(quenz::StoreBeam(quenz::BeamRecord{100, 140, 50, 50, 6144, 1100, 0, {0, 0, 0}}));
}

// Two collinear bars one column apart: thicknesses 6 and 12 (apart by more than Q(20) + 1 = 5
// pixels) never join, so no beam spans both; 6 and 8 join into one beam over both.
TEST_F(Beams, SegmentsOfThicknessesFarApartNeverJoin) {
  const struct { int32_t second; bool spans; } cases[] = {{12, false}, {8, true}};
  for (const auto& k : cases) {
    SetUp();
    Block(100, 106, 100, 160);
    Block(103 - k.second / 2, 103 - k.second / 2 + k.second, 161, 220);
    Run();
    bool spans = false;
    for (int32_t i = 0; i < quenz::GetBeamCount(); ++i)
      spans = spans || (quenz::GetBeam(i).left <= 110 && quenz::GetBeam(i).right >= 210);
    EXPECT_EQ(spans, k.spans) << k.second;
    TearDown();
  }
}

}  // namespace

namespace {

// Beams whose edges the edge term has to find along lines of other slopes and places: a clean bar,
// short enough that a missed edge column counts, one rising across its length, bars whose edges rise and fall (no one line follows them), also
// beside thick stave lines, whose lines the term tries over a wider range. Their costs are what the
// finder gave them when it counted every line's marks one by one.
TEST_F(Beams, CostsOfSlantedAndWavyBeams) {
  const struct { int32_t rise, step, period, lineThickness, cost; } cases[] = {
      {0, 0, 1, 0, 17},  {9, 0, 1, 0, 116}, {0, 1, 2, 0, 28},   {-5, 1, 3, 0, 88},  {4, 2, 5, 0, 256}, {0, 2, 3, 0, 106},
      {3, 1, 1, 0, 87},  {0, 0, 1, 5, 17},  {0, 1, 2, 5, 28},   {7, 1, 3, 6, 112},  {-3, 2, 5, 7, 100}, {2, 2, 3, 6, 118}};
  for (const auto& k : cases) {
    SetUp();
    for (int32_t c = 100; c < 130; ++c) {
      int32_t top = 100 + k.rise * (c - 100) / 30 + k.step * std::abs(c % (2 * k.period) - k.period) / k.period;
      Block(top, top + 7 + k.lineThickness, c, c + 1);
    }
    quenz::StaveTable.lineThickness = k.lineThickness * 1024;
    Run();
    ASSERT_GE(quenz::GetBeamCount(), 1) << k.rise << " " << k.step << " " << k.period << " " << k.lineThickness;
    EXPECT_EQ(quenz::GetBeamCost(0), k.cost) << k.rise << " " << k.step << " " << k.period << " " << k.lineThickness;
    TearDown();
  }
}

}  // namespace

namespace {

// The white a gap's band needs before the finder stops measuring it: the least count whose cost,
// 100 hor white / bandMost rounded half away, reaches what is left, as counting up one white row at
// a time finds it. Seeded widths, bands and needs, with the needs at the edges of a cost step and
// beyond the most white a band can hold.
TEST(BeamGap, TheLeastWhiteIsWhereCountingUpReachesTheNeed) {
  auto cost = [](int32_t hor, int64_t white, int64_t bandMost) {
    return quenz::RoundHalfAway(100.0 * hor * double(white) / double(bandMost));
  };
  std::mt19937 random(11);
  for (int32_t n = 0; n < 400; ++n) {
    const int32_t hor = 1 + int32_t(random() % 400);
    const int64_t bandMost = 1 + int64_t(random() % (n % 4 == 0 ? 7 : 3000));
    const int64_t most = 4 * bandMost + 4;
    const int64_t pick = int64_t(random() % uint64_t(most + 1));
    const int64_t needs[] = {1, cost(hor, pick, bandMost), cost(hor, pick, bandMost) + 1, cost(hor, most, bandMost),
                             cost(hor, most, bandMost) + 1};
    for (int64_t need : needs) {
      if (need < 1) continue;
      int64_t least = 1;
      while (least <= most && cost(hor, least, bandMost) < need) ++least;
      EXPECT_EQ(quenz::BeamGapLeastWhite(need, hor, bandMost), least) << hor << " " << bandMost << " " << need;
    }
  }
  // Without a band every count is measured.
  EXPECT_EQ(quenz::BeamGapLeastWhite(50, 10, 0), 1);
  EXPECT_EQ(quenz::BeamGapLeastWhite(0, 10, 5), 1);
}

}  // namespace
