// The stem finder on drawn strokes: which strokes make stems, the gap that breaks continuity, the
// ends settled at beams by the heads at the ends, splitting, shortening and erasing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineFixture.h"
#include "Quenz/Findbeam.h"
#include "Quenz/Findhead.h"
#include "Quenz/Findscal.h"
#include "Quenz/Findstem.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Onebpp.h"
#include "Quenz/Pixerase.h"
#include "Quenz/StandIns.h"

namespace {

constexpr int32_t kIL = 20;

class Stems : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(quenz::HeapInit());
    quenz::SetPageInterline(kIL * 1024);
    rows_.assign(300, std::string(400, '.'));
    // A stave (not drawn) gives the interline at the strokes and the heads their positions.
    AddStave(5, 20, 380, 100, kIL, 0, 0, 400);
  }
  void Block(int32_t top, int32_t bottom, int32_t left, int32_t right) {
    for (int32_t r = top; r < bottom; ++r)
      for (int32_t c = left; c < right; ++c) rows_[size_t(r)][size_t(c)] = '#';
  }
  void Run() {
    SetPage(rows_);
    quenz::InitEndPoints();
    quenz::FindStems();
  }
  std::vector<std::string> rows_;
};

struct StrokeCase {
  const char* name;
  int32_t width, rows;
  int32_t stems;
};

class StemStrokes : public Stems, public ::testing::WithParamInterface<StrokeCase> {};

// Interline 20: runs up to round(0.33 IL) + 1 = 8 pixels wide; a stem of 26 rows (length 25)
// pays a length cost of 1438, one of 27 rows (length 26) 1348, against the limit of 1380.
TEST_P(StemStrokes, MakeAStemOrNot) {
  const StrokeCase& k = GetParam();
  Block(100, 100 + k.rows, 200, 200 + k.width);
  Run();
  ASSERT_EQ(quenz::GetStemCount(), k.stems);
  EXPECT_EQ(quenz::GetEndPointCount(), 2 * k.stems);
  if (k.stems == 0) return;
  const quenz::StemRecord& s = quenz::GetStem(0);
  EXPECT_EQ(s.topRow, 100);
  EXPECT_EQ(s.bottomRow, 100 + k.rows - 1);
  EXPECT_EQ(s.width, k.width * 1024);
  EXPECT_LT(s.cost, quenz::kStemCostLimit);
  EXPECT_TRUE(quenz::IsStemContinuous(0));
}

INSTANTIATE_TEST_SUITE_P(
    Strokes, StemStrokes,
    ::testing::Values(StrokeCase{"ThinAndLong", 3, 60, 1}, StrokeCase{"EightWide", 8, 60, 1},
                      StrokeCase{"NineWideGivesNoRuns", 9, 60, 0}, StrokeCase{"FourRows", 3, 4, 0},
                      StrokeCase{"TwentySixRowsPayTheLengthCost", 3, 26, 0},
                      StrokeCase{"TwentySevenRowsPass", 3, 27, 1}),
    [](const ::testing::TestParamInfo<StrokeCase>& info) { return std::string(info.param.name); });

TEST(StemCosts, LengthAndEvidenceCosts) {
  const struct { int32_t length, v, cost; } lengths[] = {{30, 20, 1023}, {25, 20, 1438}, {26, 20, 1348}, {0, 20, 4502}};
  for (const auto& k : lengths) EXPECT_EQ(quenz::StemLengthCost(k.length, k.v), k.cost) << k.length;
  // Full evidence on every row of a long stem costs nothing; none costs the whole square term.
  EXPECT_EQ(quenz::StemEvidenceCost(60, 60, 20), 0);
  EXPECT_GE(quenz::StemEvidenceCost(0, 60, 20), 1024);
}

// A white gap of g rows in a stem at interline 20: round(100 g / 20) percent, continuous below 16.
TEST_F(Stems, AGapOfSixteenPercentBreaksContinuity) {
  const struct { int32_t gap; bool continuous; } cases[] = {{3, true}, {4, false}};
  for (const auto& k : cases) {
    SetUp();
    Block(100, 130, 200, 203);
    Block(130 + k.gap, 170, 200, 203);
    Run();
    ASSERT_EQ(quenz::GetStemCount(), 1) << k.gap;
    EXPECT_EQ(quenz::GetStem(0).topRow, 100);
    EXPECT_EQ(quenz::GetStem(0).bottomRow, 169);
    EXPECT_EQ(quenz::IsStemContinuous(0), k.continuous) << k.gap;
    TearDown();
  }
}

// A stem from row 100 to 160 (columns 200-202) with a registered beam crossing its column at row
// 162: a head at the top alone (on the stem's left, as a down-stem has it) moves the bottom to the
// beam's far edge; heads at both ends, or none, keep the ends.
TEST_F(Stems, HeadsAtTheEndsDecideWhetherABeamMovesAnEnd) {
  const struct { const char* name; bool top, bottom; int32_t topRow, bottomRow; } cases[] = {
      {"HeadAtTop", true, false, 100, 165},
      {"HeadsAtBothEnds", true, true, 100, 160},
      {"NoHead", false, false, 100, 160},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    SetUp();
    Block(100, 161, 200, 203);
    SetPage(rows_);
    quenz::InitEndPoints();
    if (k.top) quenz::AddHead(200, 226, 100, 0, -4, quenz::kHeadFilled, 300);
    if (k.bottom) quenz::AddHead(177, 203, 160, 0, 2, quenz::kHeadFilled, 300);
    quenz::AddBeam(quenz::PackPoint(150, 162), quenz::PackPoint(260, 162), 6 * 1024, 100);
    quenz::FindStems();
    ASSERT_EQ(quenz::GetStemCount(), 1);
    EXPECT_EQ(quenz::GetStem(0).topRow, k.topRow);
    EXPECT_EQ(quenz::GetStem(0).bottomRow, k.bottomRow);
    TearDown();
  }
}

// A stem from row 100 to 160 whose hairline the print broke before its beam: a piece of it by the
// beam and a gap of paper above it (below it for a stem up). The end is settled at the beam's far
// edge when the beam lies within two and a half interlines and half the rows gained hold ink.
TEST_F(Stems, AStemBrokenShortOfItsBeamReachesTheBeam) {
  const struct {
    const char* name;
    bool headAtTop;
    int32_t beamRow, pieceFrom, pieceTo;  // pieceFrom == pieceTo: no piece
    int32_t topRow, bottomRow;
  } cases[] = {
      {"BrokenAboveTheBeam", true, 190, 171, 187, 100, 193},
      {"PaperUpToTheBeam", true, 190, 0, 0, 100, 160},
      {"BrokenBelowTheBeamOfAStemUp", false, 70, 73, 90, 67, 160},
      {"BeamBeyondReach", true, 215, 171, 212, 100, 160},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    SetUp();
    Block(100, 161, 200, 203);
    Block(k.pieceFrom, k.pieceTo, 200, 203);
    Block(k.beamRow - 3, k.beamRow + 4, 150, 260);
    SetPage(rows_);
    quenz::InitEndPoints();
    if (k.headAtTop) quenz::AddHead(200, 226, 100, 0, -4, quenz::kHeadFilled, 300);
    else quenz::AddHead(177, 203, 160, 0, 2, quenz::kHeadFilled, 300);
    quenz::AddBeam(quenz::PackPoint(150, k.beamRow), quenz::PackPoint(260, k.beamRow), 6 * 1024, 100);
    quenz::FindStems();
    // The stem through row 130; a long enough piece makes a stem of its own.
    int32_t found = -1;
    for (int32_t i = 0; i < quenz::GetStemCount(); ++i)
      if (quenz::GetStem(i).topRow <= 130 && quenz::GetStem(i).bottomRow >= 130) found = i;
    ASSERT_GE(found, 0);
    EXPECT_EQ(quenz::GetStem(found).topRow, k.topRow);
    EXPECT_EQ(quenz::GetStem(found).bottomRow, k.bottomRow);
    TearDown();
  }
}

// A filled head (not drawn) under a beam at row 100 (over one at row 160 for a stem down), its stem
// left by the print as pieces of four rows with four of paper between: too short to be stems or to
// join. The head gets a stem from its centre to the beam's far edge at the column of its edge,
// unless less than half of the way holds ink (pieces with six rows of paper between, or none), the
// beam lies beyond a stem's reach, or the head has a stem of its own. The beam (columns 150-259)
// ends at the stem of its last note.
TEST_F(Stems, AHeadWhoseStemThePrintBrokeGetsOneToItsBeam) {
  const struct {
    const char* name;
    bool up;
    int32_t column;  // of the head's edge
    int32_t period;  // a piece of four rows every so many rows; 0 for none
    bool ownStem;
    int32_t headRow, beamRow;
    int32_t stems, topRow, bottomRow;
  } cases[] = {
      {"PiecesUpToTheBeamAbove", true, 200, 8, false, 160, 100, 1, 97, 160},
      {"PiecesDownToTheBeamBelow", false, 200, 8, false, 100, 160, 1, 100, 163},
      {"AtTheBeamsEnd", true, 260, 8, false, 160, 100, 1, 97, 160},
      {"LessThanHalfInked", true, 200, 10, false, 160, 100, 0, 0, 0},
      {"PaperUpToTheBeam", true, 200, 0, false, 160, 100, 0, 0, 0},
      {"BeamBeyondAStemsReach", true, 200, 8, false, 200, 100, 0, 0, 0},
      {"AHeadWithAStemOfItsOwn", true, 200, 0, true, 160, 100, 1, 97, 160},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    SetUp();
    const int32_t column = k.column;
    Block(k.beamRow - 3, k.beamRow + 4, 150, 260);
    int32_t from = k.up ? k.beamRow + 4 : k.headRow + 10, to = k.up ? k.headRow - 10 : k.beamRow - 3;
    for (int32_t r = from; k.period > 0 && r + 4 <= to; r += k.period) Block(r, r + 4, column - 1, column + 2);
    if (k.ownStem) Block(k.beamRow + 4, k.headRow + 1, column - 1, column + 2);
    SetPage(rows_);
    quenz::InitEndPoints();
    int32_t position = (k.headRow - 140) / 10;
    if (k.up) quenz::AddHead(column - 20, column, k.headRow, 0, position, quenz::kHeadFilled, 300);
    else quenz::AddHead(column, column + 20, k.headRow, 0, position, quenz::kHeadFilled, 300);
    quenz::AddBeam(quenz::PackPoint(150, k.beamRow), quenz::PackPoint(260, k.beamRow), 6 * 1024, 100);
    quenz::FindStems();
    ASSERT_EQ(quenz::GetStemCount(), k.stems);
    if (k.stems > 0) {
      EXPECT_EQ(quenz::GetStem(0).topRow, k.topRow);
      EXPECT_EQ(quenz::GetStem(0).bottomRow, k.bottomRow);
      EXPECT_NEAR(quenz::GetStem(0).topColumn, column, 1);
      EXPECT_LT(quenz::GetStem(0).cost, quenz::kStemCostLimit);
    }
    TearDown();
  }
}

TEST_F(Stems, SplitShortenEraseAndRemove) {
  Block(100, 161, 200, 203);
  Run();
  ASSERT_EQ(quenz::GetStemCount(), 1);
  int32_t first = quenz::SplitStem(0, 130);
  ASSERT_EQ(first, 1);
  ASSERT_EQ(quenz::GetStemCount(), 3);
  EXPECT_EQ(quenz::GetStem(1).topRow, 100);
  EXPECT_EQ(quenz::GetStem(1).bottomRow, 130);
  EXPECT_EQ(quenz::GetStem(2).topRow, 131);
  EXPECT_EQ(quenz::GetStem(2).bottomRow, 160);
  EXPECT_EQ(quenz::GetStem(0).bottomRow, 160);  // kept unchanged
  EXPECT_EQ(quenz::GetEndPointCount(), 6);
  quenz::ShortenStemBottom(1, 120);
  EXPECT_EQ(quenz::GetStem(1).bottomRow, 120);
  quenz::ShortenStemBottom(1, 100);  // not strictly inside: unchanged
  EXPECT_EQ(quenz::GetStem(1).bottomRow, 120);
  quenz::ShortenStemTop(2, 140);
  EXPECT_EQ(quenz::GetStem(2).topRow, 140);
  quenz::RemoveStemEndPoints(2);
  EXPECT_EQ(quenz::GetEndPointCount(), 4);
  quenz::EraseOutline outline{};
  EXPECT_EQ(quenz::GetStemEraseOutline(0, &outline), 161);
  EXPECT_EQ(outline.triangleCount, 2);
  quenz::EraseOutlinePixels(&outline);
  quenz::FreeOutline(&outline);
  EXPECT_EQ(quenz::CountRectPixels(0, 0, 300, 400), 0);
  EXPECT_ENGINE_ABORT(quenz::GetStemCost(3));
  EXPECT_ENGINE_ABORT(quenz::GetStemTopEnd(-1));
  EXPECT_ENGINE_ABORT(quenz::SplitStem(7, 100));
}

}  // namespace
