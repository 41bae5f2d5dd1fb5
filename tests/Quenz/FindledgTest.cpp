// The ledger-line finder on drawn staves: levels outwards, length and line-count limits, scores,
// registration of the ends and erasing that keeps what crosses a ledger.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "Quenz/Findledg.h"
#include "Quenz/Findscal.h"
#include "Quenz/Heapmem.h"
#include "Quenz/StandIns.h"

namespace {

constexpr int32_t kIL = 20;

class LedgerLines : public EngineTest {
 public:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(quenz::HeapInit());
    quenz::SetPageInterline(kIL * 1024);
  }
  // A fresh engine for the next case of a table.
  void Restart() {
    quenz::EngineResetAll();
    ASSERT_TRUE(quenz::HeapInit());
    quenz::SetPageInterline(kIL * 1024);
  }
  // A page with a stave of the given line count whose top line is at row 140, lines 2 rows thick.
  void StavePage(int32_t lines, int32_t width = 400, int32_t height = 420) {
    rows_.assign(size_t(height), std::string(size_t(width), '.'));
    for (int32_t k = 0; k < lines; ++k) Line(140 + k * kIL, 20, 380);
    AddStave(lines, 20, 380, 140, kIL, 0, 0, width);
  }
  void Line(int32_t row, int32_t left, int32_t right, int32_t thickness = 2) {
    for (int32_t r = row; r < row + thickness; ++r)
      for (int32_t c = left; c < right; ++c) rows_[size_t(r)][size_t(c)] = '#';
  }
  // The head a ledger at the row carries: a blob of 12 columns in the middle of [left, right), one
  // row clear of the line on the side away from the stave (top line at row 140).
  void HeadBeyond(int32_t row, int32_t left, int32_t right) {
    int32_t middle = (left + right) / 2, top = row < 140 ? row - 9 : row + 3;
    for (int32_t r = top; r < top + 8; ++r)
      for (int32_t c = middle - 6; c < middle + 6; ++c) rows_[size_t(r)][size_t(c)] = '#';
  }
  // A ledger line with its head.
  void Ledger(int32_t row, int32_t left, int32_t right) {
    Line(row, left, right);
    HeadBeyond(row, left, right);
  }
  void Block(int32_t top, int32_t left, int32_t bottom, int32_t right) {
    for (int32_t r = top; r < bottom; ++r)
      for (int32_t c = left; c < right; ++c) rows_[size_t(r)][size_t(c)] = '#';
  }
  void Column(int32_t column, int32_t top, int32_t bottom) {
    for (int32_t r = top; r < bottom; ++r) rows_[size_t(r)][size_t(column)] = '#';
  }
  void Run() {
    SetPage(rows_);
    quenz::InitEndPoints();
    quenz::FindLedgerLines();
  }
  std::vector<std::string> rows_;
};

TEST_F(LedgerLines, ALedgerBelowAndOneAboveAreFoundAtTheirPositions) {
  StavePage(5);
  Ledger(240, 100, 130);  // level 1 below: bottom line 220 + 20
  Ledger(120, 200, 228);  // level 1 above
  Run();
  ASSERT_EQ(quenz::GetLedgerCount(), 2);
  // Below first, then above.
  int32_t position = 0;
  int64_t place = quenz::GetLedgerPlace(0, &position);
  EXPECT_EQ(position, 6);
  EXPECT_EQ(quenz::PointHigh(place), 0);
  EXPECT_NEAR(quenz::GetLedgerRow(0), 240, 1);
  EXPECT_NEAR(quenz::GetLedgerLeft(0), 100, 1);
  EXPECT_NEAR(quenz::GetLedgerRight(0), 130, 1);
  EXPECT_EQ(quenz::GetLedgerCost(0), 500);
  quenz::GetLedgerPlace(1, &position);
  EXPECT_EQ(position, -6);
  EXPECT_NEAR(quenz::GetLedgerRow(1), 120, 1);
  EXPECT_EQ(quenz::GetEndPointCount(), 4);
  quenz::RemoveLedgerEndPoints(1);
  EXPECT_EQ(quenz::GetEndPointCount(), 2);
  int32_t* found = nullptr;
  int32_t n = quenz::FindEndPoints(2, quenz::PackPoint(230, 90), quenz::PackPoint(250, 110), &found);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(found[0], 0);
  quenz::HeapFree(found);
  EXPECT_ENGINE_ABORT(quenz::GetLedgerRow(2));
  EXPECT_ENGINE_ABORT(quenz::EraseLedgerLine(-1));
}

// A ledger is longer than the head it carries (a stroke of about an interline along the ledger row
// is the top or bottom of a head beside it) and no longer than a few heads (a bracket, a slur).
TEST_F(LedgerLines, OnlyFiveLineStavesAndLinesOfAHeadOrAFewHeadsCount) {
  struct Case {
    const char* name;
    int32_t staveLines;
    int32_t length;
    int32_t found;
  } cases[] = {
      {"five lines", 5, 30, 1},
      {"1.2 interlines", 5, 24, 1},
      {"just under 1.2 interlines", 5, 23, 0},
      {"one interline", 5, kIL, 0},
      {"shorter than an interline", 5, kIL - 2, 0},
      {"five interlines", 5, 5 * kIL, 1},
      {"longer than five interlines", 5, 5 * kIL + 2, 0},
      {"four lines", 4, 30, 0},
      {"six lines", 6, 30, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Restart());
    StavePage(c.staveLines);
    Ledger(140 + (c.staveLines - 1) * kIL + kIL, 100, 100 + c.length);
    Run();
    EXPECT_EQ(quenz::GetLedgerCount(), c.found);
  }
}

// A stroke along the first ledger row below is a ledger only while it stays level; a slanted one,
// such as a hairpin's leg, gathers runs at every row offset but lies on no one row for long.
TEST_F(LedgerLines, OnlyALevelStrokeAlongTheLedgerRowIsALedger) {
  struct Case {
    const char* name;
    int32_t columnsPerRow;  // 0: level
    int32_t found;
  } cases[] = {
      {"level", 0, 1},
      {"one row in twenty columns", 20, 0},
      {"one row in ten columns", 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Restart());
    StavePage(5);
    // Through row 240 at column 150, from column 100 to 200.
    for (int32_t col = 100; col < 200; ++col) {
      int32_t row = c.columnsPerRow ? 240 + (col - 150) / c.columnsPerRow : 240;
      Line(row, col, col + 1);
    }
    HeadBeyond(240, 100, 200);
    Run();
    EXPECT_EQ(quenz::GetLedgerCount(), c.found);
  }
}

TEST_F(LedgerLines, LevelsAreSearchedOutwardsAsFarAsSixteen) {
  StavePage(5, 400, 470);
  // Only the outermost ledgers searched carry heads; the inner ones stand for them.
  for (int32_t level = 1; level <= 7; ++level) Line(220 + level * kIL, 100, 130);
  for (int32_t level = 1; level <= 6; ++level) Line(140 - level * kIL, 200, 230);
  HeadBeyond(220 + 6 * kIL, 100, 130);
  HeadBeyond(140 - 6 * kIL, 200, 230);
  Run();
  std::vector<int32_t> below, above;
  for (int32_t i = 0; i < quenz::GetLedgerCount(); ++i) {
    int32_t p = 0;
    quenz::GetLedgerPlace(i, &p);
    (p > 0 ? below : above).push_back(p);
  }
  EXPECT_EQ(below, (std::vector<int32_t>{6, 8, 10, 12, 14, 16}));
  EXPECT_EQ(above, (std::vector<int32_t>{-6, -8, -10, -12, -14, -16}));
}

TEST_F(LedgerLines, ALineWithoutItsInnerLevelIsNotFound) {
  StavePage(5);
  Ledger(220 + 2 * kIL, 100, 130);  // level 2 alone
  Run();
  EXPECT_EQ(quenz::GetLedgerCount(), 0);
}

// A ledger is there for a head on it or beyond it; an inner ledger stands for the ones beyond it,
// and a stem through it for a head further out; a rest outside the stave has one too.
// A level stroke with nothing beyond it (a bracket whose hooks turn towards the stave, the top of a
// head that sits between the ledger row and the stave) is no ledger.
TEST_F(LedgerLines, ALedgerCarriesAHeadOrTheLedgerBeyondIt) {
  struct Case {
    const char* name;
    void (*draw)(LedgerLines&);
    std::vector<int32_t> positions;  // of the ledgers found
  } cases[] = {
      {"a head beyond", [](LedgerLines& t) { t.Ledger(240, 100, 140); }, {6}},
      {"a head through it",
       [](LedgerLines& t) {
         t.Line(240, 100, 140);
         t.Block(232, 112, 250, 128);
       },
       {6}},
      {"a bracket with its hooks towards the stave",
       [](LedgerLines& t) {
         t.Line(240, 100, 140);
         t.Column(100, 228, 240), t.Column(101, 228, 240);
         t.Column(138, 228, 240), t.Column(139, 228, 240);
       },
       {}},
      {"a hollow head between it and the stave",
       [](LedgerLines& t) {
         t.Line(240, 100, 140);
         t.Block(224, 108, 240, 114), t.Block(224, 126, 240, 132), t.Block(224, 108, 227, 132);
       },
       {}},
      {"a half rest standing on it", [](LedgerLines& t) { t.Line(240, 100, 140), t.Block(230, 109, 240, 131); }, {6}},
      // The stem of a head further out, whose own ledger is not found.
      {"a stem through it", [](LedgerLines& t) { t.Line(240, 100, 140), t.Column(120, 180, 300); }, {6}},
      {"a stem from the stave that ends on it (at a beam)",
       [](LedgerLines& t) { t.Line(240, 100, 140), t.Column(120, 180, 242); },
       {}},
      {"two levels, the head beyond the outer one",
       [](LedgerLines& t) {
         t.Line(240, 100, 140), t.Ledger(260, 100, 140);
         t.Column(120, 180, 270);  // the head's stem
       },
       {6, 8}},
      {"two levels, a head only beyond the inner one",
       [](LedgerLines& t) { t.Ledger(240, 100, 140), t.Line(260, 100, 140); },
       {6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Restart());
    StavePage(5);
    c.draw(*this);
    Run();
    std::vector<int32_t> positions;
    for (int32_t i = 0; i < quenz::GetLedgerCount(); ++i) {
      int32_t p = 0;
      quenz::GetLedgerPlace(i, &p);
      positions.push_back(p);
    }
    EXPECT_EQ(positions, c.positions);
    EXPECT_EQ(quenz::GetEndPointCount(), 2 * quenz::GetLedgerCount());
  }
}

TEST_F(LedgerLines, ScoresAreNegativeForBlocksAndBlankRows) {
  StavePage(5);
  Line(240, 100, 130);
  Line(300, 100, 130, 40);  // a block
  SetPage(rows_);
  EXPECT_GT(quenz::LedgerScore(240, 100, 130, 0), 0);
  EXPECT_LT(quenz::LedgerScore(320, 100, 130, 0), 0);
  EXPECT_LT(quenz::LedgerScore(270, 100, 130, 0), 0);
}

TEST_F(LedgerLines, ErasingKeepsTheLongRunsThatCrossTheLedger) {
  StavePage(5);
  Ledger(240, 100, 130);
  Column(115, 170, 300);  // a stem through the ledger
  Run();
  ASSERT_EQ(quenz::GetLedgerCount(), 1);
  quenz::EraseLedgerLine(0);
  for (int32_t c = 100; c < 130; ++c) {
    if (c == 115) continue;
    EXPECT_EQ(quenz::PagePixel(240, c), 0) << c;
    EXPECT_EQ(quenz::PagePixel(241, c), 0) << c;
  }
  for (int32_t r = 170; r < 300; ++r) EXPECT_EQ(quenz::PagePixel(r, 115), 1) << r;
  EXPECT_EQ(quenz::PagePixel(220, 110), 1);  // the stave line stays
}

// Seeded pages of ledgers with their heads at random levels, lengths, thicknesses and rows a little
// off their places, among specks, on a stave near the page's top (the upper levels' rows run off
// the page): the ledgers found are pinned by their count and a digest of their places and ends.
TEST_F(LedgerLines, SeededPagesKeepTheirLedgers) {
  struct Pinned {
    uint32_t seed;
    int32_t count;
    uint64_t digest;
  } pinned[] = {{1, 6, 17455254401284055899ull}, {2, 1, 14686015902006319681ull}, {3, 3, 11518858642627580254ull},
                 {4, 0, 1469598103934665603ull},  {5, 2, 17793684546565490203ull}, {6, 8, 17648104109249108574ull}};
  for (const Pinned& p : pinned) {
    SCOPED_TRACE("seed " + std::to_string(p.seed));
    Restart();
    std::mt19937 random(p.seed);
    const int32_t width = 600, height = 260, top = 60;
    rows_.assign(size_t(height), std::string(size_t(width), '.'));
    for (int32_t k = 0; k < 5; ++k) Line(top + k * kIL, 20, 580);
    AddStave(5, 20, 580, top, kIL, 0, 0, width);
    for (int32_t n = 0; n < 40; ++n) {
      const int32_t level = 1 + int32_t(random() % 5), below = int32_t(random() % 2);
      const int32_t row = (below ? top + 4 * kIL + level * kIL : top - level * kIL) + int32_t(random() % 5) - 2;
      const int32_t left = 30 + int32_t(random() % 480), length = 20 + int32_t(random() % 90);
      const int32_t thickness = 1 + int32_t(random() % 3);
      if (row < 1 || row + thickness + 12 >= height) continue;
      Line(row, left, std::min(left + length, width - 10), thickness);
      if (row > 12 && random() % 4 != 0) HeadBeyond(row, left, std::min(left + length, width - 10));
    }
    for (int32_t n = 0; n < 150; ++n) rows_[size_t(random() % height)][size_t(random() % width)] = '#';
    Run();
    uint64_t digest = 1469598103934665603ull;
    auto mix = [&](int64_t v) { digest = (digest ^ uint64_t(v)) * 1099511628211ull; };
    for (int32_t i = 0; i < quenz::GetLedgerCount(); ++i) {
      int32_t position = 0;
      mix(quenz::GetLedgerPlace(i, &position));
      mix(position);
      mix(quenz::GetLedgerRow(i));
      mix(quenz::GetLedgerLeft(i));
      mix(quenz::GetLedgerRight(i));
    }
    EXPECT_EQ(quenz::GetLedgerCount(), p.count);
    EXPECT_EQ(digest, p.digest);
  }
}

TEST_F(LedgerLines, APageWithoutStavesOrWithOneLineStavesHasNoLedgers) {
  SetBlankPage(200, 100);
  quenz::InitEndPoints();
  quenz::FindLedgerLines();
  EXPECT_EQ(quenz::GetLedgerCount(), 0);
  StavePage(1);
  Line(160, 100, 130);
  Run();
  EXPECT_EQ(quenz::GetLedgerCount(), 0);
  quenz::FreeLedgerLines();
  EXPECT_EQ(quenz::GetLedgerCount(), 0);
}

}  // namespace
