// The stave finder's edges: pages without stave lines, the penalty table, the quick pipeline and
// staves handed over by the reading task.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "Quenz/Findstav.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Merger.h"
#include "Quenz/Onebpp.h"
#include "Quenz/Stavefind.h"
#include "Quenz/vertsegs.h"

namespace {

class Stavefind : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(quenz::HeapInit());
  }
};

// Five-line staves of 2-pixel lines, interline 16, from column 20 to 619, at the given top rows.
std::vector<std::string> StavePage(const std::vector<int>& tops, int width = 640, int height = 400) {
  std::vector<std::string> rows(size_t(height), std::string(size_t(width), '.'));
  for (int top : tops)
    for (int k = 0; k < 5; ++k)
      for (int t = 0; t < 2; ++t)
        for (int x = 20; x < 620; ++x) rows[size_t(top + 16 * k + t)][size_t(x)] = '#';
  return rows;
}

TEST_F(Stavefind, BlankPageHasNoStaves) {
  SetBlankPage(300, 200);
  EXPECT_EQ(quenz::FindStaves(nullptr, nullptr), quenz::kStavesFailed);
  EXPECT_EQ(quenz::GetStaveCount(), 0);
  EXPECT_EQ(quenz::FinishStaves(), std::string("Xnostaves"));
}

TEST_F(Stavefind, PageWithoutFlatChainsLeavesNoThicknessAndNoStaves) {
  // Only vertical strokes: no horizontal chain of runs, so the histogram stays empty.
  std::vector<std::string> rows(120, std::string(200, '.'));
  for (int x = 10; x < 200; x += 12)
    for (int y = 10; y < 100; ++y) rows[size_t(y)][size_t(x)] = '#';
  SetPage(rows);
  ASSERT_EQ(quenz::FindVerticalRuns(nullptr), 0);
  ASSERT_EQ(quenz::MeasureLineThickness(nullptr), 0);
  EXPECT_EQ(quenz::StaveFinder.lineThickness, 0);
  EXPECT_EQ(quenz::StaveFinder.lineThicknessSpread, 512);
  quenz::FindStaveCandidates(5);
  quenz::BuildStaveRecords(5);
  EXPECT_EQ(quenz::GetStaveCount(), 0);
  EXPECT_EQ(quenz::FinishStaves(), std::string("Xnostaves"));
}

TEST_F(Stavefind, DrawnStavesAreFoundByBothPipelines) {
  SetPage(StavePage({40, 200}));
  for (int quick = 0; quick < 2; ++quick) {
    SCOPED_TRACE(quick ? "quick" : "full");
    quenz::FreeStaves();
    quenz::FreeVerticalRuns();
    int32_t result = quick ? quenz::FindStavesQuick(0, nullptr, nullptr) : quenz::FindStaves(nullptr, nullptr);
    ASSERT_EQ(result, quenz::kStavesFound);
    ASSERT_EQ(quenz::GetStaveCount(), 2);
    for (int s = 0; s < 2; ++s) {
      EXPECT_EQ(quenz::GetStaveLineCount(s), 5);
      EXPECT_NEAR(quenz::GetStaveInterline(s) / 1024.0, 16, 0.5);
      EXPECT_NEAR(quenz::GetStaveLeft(s), 20, 2);
      EXPECT_NEAR(quenz::GetStaveRight(s), 620, 2);
      EXPECT_NEAR(quenz::GetStaveTopLineY(s, 300), s == 0 ? 40 : 200, 1);
    }
    EXPECT_EQ(quenz::GetSystemCount(), 2);
    EXPECT_NEAR(quenz::GetPageInterline() / 1024.0, 16, 0.5);
  }
}

TEST_F(Stavefind, CancelStopsTheLineMeasurement) {
  SetPage(StavePage({40}));
  ASSERT_EQ(quenz::FindVerticalRuns(nullptr), 0);
  EXPECT_EQ(quenz::MeasureLineThickness([](int32_t) { return int32_t(0); }), 1);
}

TEST_F(Stavefind, GapPenaltyByMissingLines) {
  SetPage(StavePage({40}));
  int32_t rows[6];
  for (int k = 0; k < 5; ++k) rows[k] = (40 + 16 * k + 1) * 1024;
  EXPECT_EQ(quenz::GapColumnPenalty(rows, 5, 100), 15);
  EXPECT_EQ(quenz::GapColumnPenalty(rows, 5, 630), 300);
  rows[2] += 8 * 1024;  // one line between the drawn ones
  EXPECT_EQ(quenz::GapColumnPenalty(rows, 5, 100), 27);
  EXPECT_ENGINE_ABORT(quenz::GapColumnPenalty(rows, 0, 100));
  EXPECT_ENGINE_ABORT(quenz::GapColumnPenalty(rows, 7, 100));
}

TEST_F(Stavefind, InterlineEstimateWithoutVotesIs25Pixels) {
  SetBlankPage(200, 100);
  EXPECT_EQ(quenz::EstimatePageInterline(), 25600);
  AddStave(1, 0, 100, 20, 10, 0, 0, 200);
  AddStave(5, 0, 100, 40, 50, 0, 0, 200);  // above 49.5 pixels: no vote
  EXPECT_EQ(quenz::EstimatePageInterline(), 25600);
}

TEST_F(Stavefind, GivenStavesAreRefinedAgainstThePage) {
  SetPage(StavePage({40, 200}));
  std::vector<quenz::GivenStave> given(2);
  std::vector<quenz::GivenLineShapes> shapes(2);
  for (int s = 0; s < 2; ++s) {
    given[size_t(s)] = quenz::GivenStave{};
    given[size_t(s)].left = 20;
    given[size_t(s)].right = 620;
    given[size_t(s)].baseRow = int16_t(s == 0 ? 41 : 201);
    given[size_t(s)].lineCount = 5;
    given[size_t(s)].system = int16_t(s);
    for (int k = 0; k < 6; ++k)
      for (int i = 0; i < 1024; ++i) shapes[size_t(s)][k][i] = int16_t(16 * k);
  }
  std::vector<int32_t> progress;
  static std::vector<int32_t>* seen = &progress;
  EXPECT_EQ(quenz::FindStavesInRegion(given.data(), shapes.data(), 2, [](int32_t p) { seen->push_back(p); }, nullptr), 0);
  EXPECT_EQ(progress, (std::vector<int32_t>{30, 50, 60, 70, 80, 90, 100}));
  ASSERT_EQ(quenz::GetStaveCount(), 2);
  EXPECT_EQ(quenz::GetStaveSystem(1), 1);
  EXPECT_NEAR(quenz::GetStaveInterline(0) / 1024.0, 16, 0.5);
  EXPECT_NEAR(quenz::GetStaveLineY(1, 4, 300), 264, 1);

  given[0].right = given[0].left;  // left not before right
  EXPECT_ENGINE_ABORT(quenz::FindStavesInRegion(given.data(), shapes.data(), 2, nullptr, nullptr));
}

}  // namespace

namespace {

// A page with 5-line staves of 2-pixel lines drawn over [left, right) at the given top rows.
std::vector<std::string> DrawnStaves(const std::vector<std::array<int, 3>>& staves, int interline, int width,
                                     int height) {
  std::vector<std::string> rows(size_t(height), std::string(size_t(width), '.'));
  for (const auto& [top, left, right] : staves)
    for (int k = 0; k < 5; ++k)
      for (int t = 0; t < 2; ++t)
        for (int x = left; x < right; ++x) rows[size_t(top + interline * k + t)][size_t(x)] = '#';
  return rows;
}

TEST_F(Stavefind, PruningKeepsTheBetterOfTwoCandidatesAtOnePlace) {
  struct Case {
    const char* what;
    int firstLines, secondLines;  // records added in this order, both at the drawn stave
    int keptLines, keptSystem;    // the record left (its system number tells which)
  } cases[] = {
      {"five lines before four", 5, 4, 5, 1},
      {"four lines before five", 4, 5, 5, 2},
      {"equal scores: the upper of the two goes", 5, 5, 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    quenz::FreeStaves();
    SetPage(DrawnStaves({{40, 20, 620}}, 16, 640, 200));
    AddStave(c.firstLines, 20, 620, 40, 16, 1, 0, 640);
    AddStave(c.secondLines, 20, 620, 40, 16, 2, 0, 640);
    quenz::SortAndPruneStaves();
    ASSERT_EQ(quenz::GetStaveCount(), 1);
    EXPECT_EQ(quenz::GetStaveLineCount(0), c.keptLines);
    EXPECT_EQ(quenz::GetStaveSystem(0), c.keptSystem);
  }
}

TEST_F(Stavefind, PruningKeepsStavesSideBySide) {
  SetPage(DrawnStaves({{40, 20, 320}, {40, 340, 640}}, 10, 660, 120));
  AddStave(5, 20, 320, 40, 10, 0, 0, 660);
  AddStave(5, 340, 640, 40, 10, 0, 0, 660);
  quenz::SortAndPruneStaves();
  EXPECT_EQ(quenz::GetStaveCount(), 2);
}

TEST_F(Stavefind, AOneLineStaveStaysOnlyOnAPageWithoutLongerStaves) {
  for (bool withStave : {false, true}) {
    SCOPED_TRACE(withStave ? "beside a five-line stave" : "alone");
    quenz::FreeStaves();
    quenz::FreeVerticalRuns();
    auto rows = DrawnStaves(withStave ? std::vector<std::array<int, 3>>{{40, 20, 620}} : std::vector<std::array<int, 3>>{},
                            16, 800, 260);
    // Long enough for a one-line stave (32 times its assumed spacing of 20), its right end not the stave's.
    for (int t = 0; t < 2; ++t)
      for (int x = 20; x < 720; ++x) rows[size_t(200 + t)][size_t(x)] = '#';
    SetPage(rows);
    ASSERT_EQ(quenz::FindStaves(nullptr, nullptr), quenz::kStavesFound);
    std::vector<int> lines;
    for (int s = 0; s < quenz::GetStaveCount(); ++s) lines.push_back(quenz::GetStaveLineCount(s));
    EXPECT_EQ(lines, withStave ? std::vector<int>{5} : std::vector<int>{1});
  }
}

// Each pass skips chains on the staves found before it; what it knows of them must follow the
// staves the passes just before it added. Here the 4-line pass finds a stave after the 5-line pass
// found one: the 3- and 2-line passes then find no chain on either.
TEST_F(Stavefind, LaterPassesSkipTheStavesOfEveryEarlierPass) {
  std::vector<std::string> rows(size_t(260), std::string(size_t(640), '.'));
  auto lines = [&](int top, int count) {
    for (int k = 0; k < count; ++k)
      for (int t = 0; t < 2; ++t)
        for (int x = 20; x < 620; ++x) rows[size_t(top + 16 * k + t)][size_t(x)] = '#';
  };
  lines(30, 5);
  lines(170, 4);
  SetPage(rows);
  ASSERT_EQ(quenz::FindVerticalRuns(nullptr), 0);
  ASSERT_EQ(quenz::MeasureLineThickness(nullptr), 0);
  for (int32_t n : {5, 6, 4}) {
    quenz::FindStaveCandidates(n);
    quenz::BuildStaveRecords(n);
    quenz::RefineStaves(n);
    if (n == 6) quenz::EstimateProvisionalInterline();
  }
  ASSERT_EQ(quenz::GetStaveCount(), 2);
  ASSERT_EQ(quenz::GetStaveLineCount(0), 5);
  ASSERT_EQ(quenz::GetStaveLineCount(1), 4);
  for (int32_t n : {3, 2}) {
    SCOPED_TRACE(n);
    quenz::FindStaveCandidates(n);
    EXPECT_EQ(quenz::MergerGroupCount(), 0);
    quenz::BuildStaveRecords(n);
    EXPECT_EQ(quenz::GetStaveCount(), 2);
  }
}

TEST_F(Stavefind, TrimmingAStaveWithoutAnInterlineOnlyStepsInwards) {
  SetPage(DrawnStaves({{40, 20, 620}}, 16, 640, 200));
  int s = AddStave(5, 100, 500, 40, 16, 0, 0, 640);
  quenz::StaveTable.records[s].interline = 1;
  quenz::TrimStaveEnds(s, 0, 640);
  EXPECT_EQ(quenz::GetStaveLeft(s), 101);
  EXPECT_EQ(quenz::GetStaveRight(s), 499);
}

// A gap of a profile takes the straight line between its known ends, each column rounded half away
// from zero whether the line rises or falls; the columns beyond the known ones stay unknown.
TEST_F(Stavefind, ProfileGapsFollowTheStraightLineRoundedHalfAway) {
  SetPage(std::vector<std::string>(4, std::string(40, '.')));
  struct Case {
    int32_t from, to, span;
    std::vector<int32_t> between;
  } cases[] = {{0, 1000, 3, {333, 667}},           {1000, 0, 3, {667, 333}}, {0, 1, 2, {1}},
               {1, 0, 2, {0}},                     {2048, 2054, 4, {2050, 2051, 2053}},
               {2054, 2048, 4, {2052, 2051, 2049}}};
  const int s = AddStave(6, 0, 40, 1, 0, 0, 0, 40);
  quenz::ClearProfiles(s);
  for (int k = 0; k < 6; ++k) {
    quenz::StaveTable.records[s].lineRows[k][10] = cases[k].from;
    quenz::StaveTable.records[s].lineRows[k][10 + cases[k].span] = cases[k].to;
  }
  quenz::FillProfileGaps(s);
  for (int k = 0; k < 6; ++k) {
    const int32_t* row = quenz::StaveTable.records[s].lineRows[k];
    const Case& c = cases[k];
    EXPECT_EQ(std::vector<int32_t>(row + 11, row + 10 + c.span), c.between) << k;
    EXPECT_EQ(row[9], -1) << k;
    EXPECT_EQ(row[11 + c.span], -1) << k;
  }
}

TEST_F(Stavefind, FragmentsThatTouchAreNeverJoined) {
  SetPage(DrawnStaves({{40, 20, 620}}, 16, 640, 200));
  quenz::StaveFragment left{}, right{};
  for (quenz::StaveFragment* f : {&left, &right})
    for (quenz::StaveSlice* slice : {&f->first, &f->last}) {
      slice->lineCount = 5;
      for (int k = 0; k < 5; ++k) slice->lines[k] = quenz::SliceLine{40 + 16 * k, 42 + 16 * k, 0, {}};
    }
  left.last.column = 300;
  for (int c : {300, 250}) {
    right.first.column = c;
    EXPECT_EQ(quenz::FragmentGapCost(left, right, 800), 163840) << c;
    EXPECT_EQ(quenz::FragmentGapCostAtLeast(left, right, 800), 163840) << c;
  }
  right.first.column = 310;  // a short gap along the drawn lines costs little
  EXPECT_LT(quenz::FragmentGapCost(left, right, 800), 2730);
  // Every line shows in every column of that gap, so the least possible cost is the cost.
  EXPECT_EQ(quenz::FragmentGapCostAtLeast(left, right, 800), quenz::FragmentGapCost(left, right, 800));
}

// The gap cost walks each line straight from the left slice to the right one: its row at column x
// is from + (2 (to - from)(x - b) + (c - b)) / (2 (c - b)), truncated. Checked against that rule
// column by column on a noisy page, with lines that rise, fall, lie flat and leave the page.
TEST_F(Stavefind, GapCostFollowsStraightLinesAcrossTheGap) {
  const int width = 300, height = 120;
  std::mt19937 random(7);
  std::vector<std::string> page(size_t(height), std::string(size_t(width), '.'));
  for (auto& row : page)
    for (char& p : row) p = random() % 3 == 0 ? '#' : '.';
  SetPage(page);
  quenz::StaveFinder.skew = 0;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const int n = 1 + int(random() % 6), k = 20 + int(random() % 200);
    quenz::StaveFragment left{}, right{};
    left.last.lineCount = right.first.lineCount = n;
    left.last.column = int(random() % 280) - 10;
    right.first.column = left.last.column + 1 + int(random() % 120);
    int from[6], to[6], worst = 0;
    for (int i = 0; i < n; ++i) {
      int top = int(random() % (height + 6)) - 4, rise = int(random() % 13) - 6;
      if (random() % 4 == 0) rise = 0;
      left.last.lines[i] = quenz::SliceLine{top, top + 2, 0, {}};
      right.first.lines[i] = quenz::SliceLine{top + rise, top + rise + 2, 0, {}};
      from[i] = (2 * top + 2 - 3) / 2;
      to[i] = (2 * (top + rise) + 2 - 3) / 2;
      worst = std::max(worst, k * 2 * std::abs(rise));
    }
    const int b = left.last.column, c = right.first.column;
    long long penalty = 0;
    for (int x = b; x < c; ++x) {
      int rows[6];
      for (int i = 0; i < n; ++i) rows[i] = from[i] + (2 * (to[i] - from[i]) * (x - b) + (c - b)) / (2 * (c - b));
      penalty += quenz::GapPenaltyAtRows(rows, n, x);
    }
    const double gap = double(6 * k / 4) * double(penalty) / 1024.0;
    const int expected = int(std::sqrt(double(worst) * worst + gap * gap));
    EXPECT_EQ(quenz::FragmentGapCost(left, right, k), expected) << "lines " << n << " columns " << b << "-" << c;
    EXPECT_LE(quenz::FragmentGapCostAtLeast(left, right, k), expected);
  }
}

// The runs' chains along the rows as the merger makes them when no two joins cost the same: cost
// |dtop| + |dend| to a run in the next column at most 8 rows away, and among equal costs the upper
// run of the left column first, then the upper run of the right one (the merger's grid search and
// queue then have no tie to break).
int32_t gRanks = 0;  // more than the runs of any column
std::vector<int32_t> gRankInColumn;
const quenz::VerticalRun& ChainRun(const quenz::MergerGroup* g) { return *static_cast<const quenz::VerticalRun*>(g->item); }
int32_t RankedChainCost(quenz::MergerGroup* a, quenz::MergerGroup* b) {
  const auto& l = ChainRun(a->tail);
  const auto& f = ChainRun(b);
  if (f.column != l.column + 1) return quenz::kMergeNever;
  int32_t cost = std::abs(f.top - l.top) + std::abs(f.end - l.end);
  if (cost >= 4) return quenz::kMergeNever;
  return (cost * gRanks + gRankInColumn[size_t(&l - quenz::VerticalRuns)]) * gRanks +
         gRankInColumn[size_t(&f - quenz::VerticalRuns)];
}
quenz::PackedPoint ChainPoint(quenz::MergerGroup* g) { return quenz::PackPoint(ChainRun(g).top, ChainRun(g).column); }
quenz::Box ChainBox(quenz::MergerGroup* g) {
  const auto& r = ChainRun(g->tail);
  return quenz::Box{quenz::PackPoint(r.top - 8, r.column + 1), quenz::PackPoint(r.top + 9, r.column + 3)};
}
void Unchanged(quenz::MergerGroup*, quenz::MergerGroup*) {}

std::vector<std::vector<int>> MergedChains() {
  std::vector<int32_t> heads(size_t(std::max(1, quenz::MergerGroupCount())));
  int32_t count = quenz::MergerListGroups(heads.data());
  std::vector<std::vector<int>> chains;
  for (int32_t h = 0; h < count; ++h) {
    chains.emplace_back();
    for (quenz::MergerGroup* m = quenz::MergerGetGroup(heads[size_t(h)]); m; m = m->next)
      chains.back().push_back(int(static_cast<const quenz::VerticalRun*>(m->item) - quenz::VerticalRuns));
  }
  return chains;
}

std::vector<std::vector<int>> LinkedChains(const std::vector<int32_t>& next) {
  std::vector<bool> reached(next.size());
  for (int32_t b : next)
    if (b >= 0) reached[size_t(b)] = true;
  std::vector<std::vector<int>> chains;
  for (size_t i = 0; i < next.size(); ++i) {
    if (reached[i]) continue;
    chains.emplace_back();
    for (int32_t m = int32_t(i); m >= 0; m = next[size_t(m)]) chains.back().push_back(m);
  }
  return chains;
}

// Noisy pages with many equal costs, one shorter than a grid cell, and one whose runs are handed
// over out of column order.
TEST_F(Stavefind, RunChainsAreThoseOfTheMergerWithTiesBrokenByPlace) {
  struct Case {
    int width, height, blackInTen;
    bool shuffled;
  };
  const Case cases[] = {{120, 200, 3, false}, {90, 150, 5, false}, {200, 90, 4, false},
                        {70, 20, 4, false},   {64, 300, 2, false}, {90, 150, 4, true}};
  std::mt19937 random(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.shuffled ? " shuffled" : ""));
    std::vector<std::string> page(size_t(c.height), std::string(size_t(c.width), '.'));
    for (auto& row : page)
      for (char& p : row) p = int(random() % 10) < c.blackInTen ? '#' : '.';
    for (int stroke = 0; stroke < c.height / 4; ++stroke) {  // short flat strokes, 1 to 3 rows thick
      int top = int(random() % unsigned(c.height - 3)), left = int(random() % unsigned(c.width));
      int thick = 1 + int(random() % 3), length = 5 + int(random() % 40);
      for (int y = top; y < top + thick; ++y)
        for (int x = left; x < std::min(c.width, left + length); ++x) page[size_t(y)][size_t(x)] = '#';
    }
    SetPage(page);
    if (c.shuffled) std::shuffle(quenz::VerticalRuns, quenz::VerticalRuns + quenz::VerticalRunCount, random);
    gRankInColumn.assign(size_t(quenz::VerticalRunCount), 0);
    for (int32_t i = 0; i < quenz::VerticalRunCount; ++i)
      for (int32_t j = 0; j < quenz::VerticalRunCount; ++j)
        if (quenz::VerticalRuns[j].column == quenz::VerticalRuns[i].column &&
            quenz::VerticalRuns[j].top < quenz::VerticalRuns[i].top)
          gRankInColumn[size_t(i)] += 1;
    gRanks = c.height + 1;
    ASSERT_LT(int64_t(4) * gRanks * gRanks, int64_t(quenz::kMergeNever));
    quenz::MergerInit();
    for (int32_t i = 0; i < quenz::VerticalRunCount; ++i) quenz::MergerAddItem(&quenz::VerticalRuns[i]);
    quenz::MergerMergeItems(RankedChainCost, Unchanged, ChainPoint, ChainBox, nullptr, 4, 32, 4 * gRanks * gRanks);
    auto expected = MergedChains();
    quenz::MergerFree();
    std::vector<int32_t> next;
    quenz::ChainRunsAlongRows(next);
    size_t joined = 0;
    for (const auto& chain : expected) joined += chain.size() - 1;
    EXPECT_GT(joined, size_t(quenz::VerticalRunCount) / 4);
    EXPECT_EQ(LinkedChains(next), expected);
  }
}

// Where two runs could continue the same run at the same cost, the upper one does; a cheaper link
// wins over an upper one.
TEST_F(Stavefind, RunChainsBreakTiesByPlace) {
  std::vector<std::string> rows(40, std::string(40, '.'));
  auto stroke = [&](int top, int thick, int from, int to) {
    for (int y = top; y < top + thick; ++y)
      for (int x = from; x < to; ++x) rows[size_t(y)][size_t(x)] = '#';
  };
  stroke(10, 2, 0, 10);   // rows 10-11 up to column 9
  stroke(9, 1, 10, 20);   // row 9: cost 3
  stroke(11, 2, 10, 20);  // rows 11-12: cost 2
  stroke(25, 3, 0, 10);   // rows 25-27
  stroke(25, 1, 10, 20);  // row 25: cost 2
  stroke(27, 1, 10, 20);  // row 27: cost 2
  SetPage(rows);
  std::vector<int32_t> next;
  quenz::ChainRunsAlongRows(next);
  auto runAt = [](int column, int top) {
    for (int32_t i = 0; i < quenz::VerticalRunCount; ++i)
      if (quenz::VerticalRuns[i].column == column && quenz::VerticalRuns[i].top == top) return i;
    return int32_t(-1);
  };
  struct Link {
    int top, nextTop;
  };
  for (Link l : {Link{10, 11}, Link{25, 25}}) {
    SCOPED_TRACE(l.top);
    ASSERT_GE(runAt(9, l.top), 0);
    ASSERT_GE(runAt(10, l.nextTop), 0);
    EXPECT_EQ(next[size_t(runAt(9, l.top))], runAt(10, l.nextTop));
  }
  for (int top : {9, 27}) EXPECT_EQ(next[size_t(runAt(10, top))], runAt(11, top)) << top;
}

// The thickness and skew measured on drawn lines: one that thickens halfway along, thick lines
// (whose limit for thick runs lies beyond the lengths a chain counts one by one), and lines that
// step down a row every 50 columns. Runs handed over out of column order measure the same.
TEST_F(Stavefind, LineThicknessAndSkewOfDrawnLines) {
  struct Stroke {
    int top, thick, from, to, stepEvery;  // stepEvery 0: flat
  };
  struct Case {
    const char* name;
    std::vector<Stroke> strokes;
    int32_t thickness, spread, skew;
    std::vector<std::pair<int, int32_t>> lengths;  // every counted run length and how many
  };
  const Case cases[] = {
      {"thickening", {{40, 2, 20, 320, 0}, {40, 3, 320, 620, 0}}, 2560, 512, 1, {{2, 300}, {3, 300}}},
      {"thick", {{40, 12, 20, 620, 0}, {100, 12, 20, 620, 0}}, 12 * 1024, 1536, 0, {{12, 1200}}},
      {"stepping", {{40, 3, 20, 620, 50}, {100, 3, 20, 620, 50}}, 3072, 512, 19, {{3, 1200}}},
  };
  std::mt19937 random(5);
  for (const Case& c : cases) {
    std::vector<std::string> rows(160, std::string(640, '.'));
    for (const Stroke& s : c.strokes)
      for (int x = s.from; x < s.to; ++x)
        for (int y = 0; y < s.thick; ++y)
          rows[size_t(s.top + (s.stepEvery ? (x - s.from) / s.stepEvery : 0) + y)][size_t(x)] = '#';
    for (bool shuffled : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (shuffled ? " shuffled" : ""));
      SetPage(rows);
      ASSERT_EQ(quenz::FindVerticalRuns(nullptr), 0);
      if (shuffled) std::shuffle(quenz::VerticalRuns, quenz::VerticalRuns + quenz::VerticalRunCount, random);
      ASSERT_EQ(quenz::MeasureLineThickness(nullptr), 0);
      EXPECT_EQ(quenz::StaveFinder.lineThickness, c.thickness);
      EXPECT_EQ(quenz::StaveFinder.lineThicknessSpread, c.spread);
      EXPECT_EQ(quenz::StaveFinder.skew, c.skew);
      std::array<int32_t, 16> expected{};
      for (auto [length, count] : c.lengths) expected[size_t(length)] = count;
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), quenz::StaveFinder.thicknessHistogram));
    }
  }
}

// Two staves are one system when at least two upright strokes run from the top line of the upper
// one to the bottom line of the lower one; a stroke broken by a long white gap between the staves
// (more than an interline of rows), or white in more than a quarter of its rows, does not count.
TEST_F(Stavefind, StavesJoinedByStrokesFormOneSystem) {
  struct Case {
    const char* what;
    std::vector<int> strokes;  // columns of strokes 2 pixels wide
    int gapFrom, gap;          // white rows cut out of every stroke
    int lean;                  // columns a stroke moves to the right over its height
    int systems;
    int every = 0, white = 0;  // and the first white rows of every so many
  };
  const Case cases[] = {{"no strokes", {}, 0, 0, 0, 2},
                        {"one stroke", {300}, 0, 0, 0, 2},
                        {"two strokes", {30, 600}, 0, 0, 0, 1},
                        {"two leaning strokes", {30, 600}, 0, 0, 9, 1},
                        {"short breaks", {30, 600}, 80, 12, 0, 1},
                        {"long breaks", {30, 600}, 76, 18, 0, 2},
                        {"long breaks lower down", {30, 600}, 118, 20, 0, 2},
                        {"long breaks, leaning", {30, 600}, 118, 20, 9, 2},
                        {"white in a fifth of the rows", {30, 600}, 0, 0, 0, 1, 5, 1},
                        {"white in a fifth of the rows, leaning", {30, 600}, 0, 0, 9, 1, 5, 1},
                        {"white in seven twentieths of the rows", {30, 600}, 0, 0, 0, 2, 20, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto page = DrawnStaves({{10, 20, 620}, {140, 20, 620}}, 16, 640, 220);
    const int top = 10, bottom = 140 + 4 * 16 + 1;
    for (int x : c.strokes)
      for (int y = top; y <= bottom; ++y) {
        if (y >= c.gapFrom && y < c.gapFrom + c.gap) continue;
        if (c.every > 0 && (y - top) % c.every < c.white) continue;
        int at = x + c.lean * (y - top) / (bottom - top);
        page[size_t(y)][size_t(at)] = page[size_t(y)][size_t(at + 1)] = '#';
      }
    quenz::EngineResetAll();
    ASSERT_TRUE(quenz::HeapInit());
    SetPage(page);
    ASSERT_EQ(quenz::FindStaves(nullptr, nullptr), quenz::kStavesFound);
    ASSERT_EQ(quenz::GetStaveCount(), 2);
    EXPECT_EQ(quenz::GetSystemCount(), c.systems);
  }
}

// What a pass finds does not depend on the passes before it on the page: the 5-line pass tries only
// its stave's narrow spacing, the 2-line pass after it also the 40-pixel spacing of a pair of
// lines further down, and finds what it finds as the page's first pass.
TEST_F(Stavefind, APassFindsTheSameAfterANarrowerPass) {
  std::vector<std::string> rows = StavePage({40});
  for (int top : {250, 290})
    for (int t = 0; t < 2; ++t)
      for (int x = 20; x < 620; ++x) rows[size_t(top + t)][size_t(x)] = '#';
  SetPage(rows);
  ASSERT_EQ(quenz::FindVerticalRuns(nullptr), 0);
  struct Found {
    int32_t groups;
    double spacing;
    std::vector<int32_t> votes;
  };
  auto pass = [](int32_t n) {
    quenz::FindStaveCandidates(n);
    const int32_t* votes = quenz::StaveFinder.spacingVotes;
    return Found{quenz::MergerGroupCount(), quenz::StaveFinder.averageSliceSpacing,
                 std::vector<int32_t>(votes, votes + 70)};
  };
  auto measure = [] {
    ASSERT_EQ(quenz::MeasureLineThickness(nullptr), 0);
    quenz::StaveFinder.provisionalInterline = 25 * 1024;  // 2-line chains up to 50 pixels apart
  };
  measure();
  const Found first = pass(2);
  ASSERT_GT(first.groups, 0);
  ASSERT_GT(first.votes[40], 0);
  measure();
  const Found five = pass(5);
  ASSERT_EQ(five.votes[40], 0);
  const Found after = pass(2);
  EXPECT_EQ(after.groups, first.groups);
  EXPECT_EQ(after.spacing, first.spacing);
  EXPECT_EQ(after.votes, first.votes);
}

// A stave's profile fit depends on its rows only through their differences: the same wavy stave
// fitted far down a very tall page, where its rows pass 2^28 (beyond the fit's 32-bit sums of
// rows), and near the top comes out as the same profiles, ends and skew, shifted.
TEST_F(Stavefind, ProfileFitIsTheSameFarDownATallPage) {
  constexpr int32_t kWidth = 64, kShift = 262144;  // pixels: 2^28 in the rows' 1/1024 pixels
  SetBlankPage(kWidth, kShift + 400);
  std::mt19937 random(5);
  std::uniform_int_distribution<int32_t> wobble(-600, 600);
  std::vector<int32_t> wobbles(size_t(5 * kWidth));
  for (int32_t& w : wobbles) w = wobble(random);
  for (int32_t top : {100, 100 + kShift}) {
    const int32_t i = AddStave(5, 3, 61, top, 16, 0, 0, kWidth);
    for (int32_t k = 0; k < 5; ++k)
      for (int32_t x = 0; x < kWidth; ++x) quenz::StaveTable.records[i].lineRows[k][x] += 40 * x + wobbles[size_t(k * kWidth + x)];
  }
  struct Fit {
    bool keepEnds;
    double factor;
  };
  for (const Fit& fit : {Fit{false, 2}, Fit{false, 1}, Fit{true, 0.5}}) {
    SCOPED_TRACE(fit.factor);
    quenz::FitStaveProfiles(0, fit.keepEnds, fit.factor);
    quenz::FitStaveProfiles(1, fit.keepEnds, fit.factor);
    const quenz::StaveRecord& near = quenz::StaveTable.records[0];
    const quenz::StaveRecord& far = quenz::StaveTable.records[1];
    EXPECT_EQ(far.left, near.left);
    EXPECT_EQ(far.right, near.right);
    EXPECT_EQ(far.skew, near.skew);
    for (int32_t k = 0; k < 5; ++k)
      for (int32_t x = 0; x < kWidth; ++x) ASSERT_EQ(far.lineRows[k][x] - near.lineRows[k][x], kShift * 1024) << k << " " << x;
  }
}

}  // namespace

namespace {

// The reading's stave finding keeps its page for the engine stage that follows: taking it must
// leave the engine as making the page again would, and a page that is not the same must be made
// again with nothing of the kept one left behind.
class KeptPage : public Stavefind {};

constexpr int kKeptWidth = 630, kKeptHeight = 420;

// Two five-line staves that fall one pixel in 150 columns, so that the line measure has a slope to
// find, and a few strokes across them.
std::vector<std::string> SlopedStavePage() {
  std::vector<std::string> rows(size_t(kKeptHeight), std::string(size_t(kKeptWidth), '.'));
  for (int top : {40, 220})
    for (int k = 0; k < 5; ++k)
      for (int x = 20; x < 610; ++x)
        for (int t = 0; t < 2; ++t) rows[size_t(top + 16 * k + t + x / 150)][size_t(x)] = '#';
  for (int x : {100, 101, 300, 455})
    for (int y = 30; y < 130; ++y) rows[size_t(y)][size_t(x)] = '#';
  return rows;
}

struct EngineAfterStaves {
  std::vector<std::array<int32_t, 6>> runs;
  std::vector<int32_t> finder, lines;
  std::vector<uint32_t> pixels;
  bool operator==(const EngineAfterStaves&) const = default;
};

EngineAfterStaves RefineGivenStaves() {
  std::vector<quenz::GivenStave> given(2);
  std::vector<quenz::GivenLineShapes> shapes(2);
  for (int s = 0; s < 2; ++s) {
    given[size_t(s)] = quenz::GivenStave{};
    given[size_t(s)].left = 20;
    given[size_t(s)].right = 610;
    given[size_t(s)].baseRow = int16_t(s == 0 ? 40 : 220);
    given[size_t(s)].lineCount = 5;
    given[size_t(s)].system = int16_t(s);
    for (int k = 0; k < 6; ++k)
      for (int i = 0; i < 1024; ++i) shapes[size_t(s)][k][i] = int16_t(16 * k + (20 + i * 590 / 1024) / 150);
  }
  EngineAfterStaves e;
  if (quenz::FindStavesInRegion(given.data(), shapes.data(), 2, nullptr, nullptr) != 0) return e;
  // The recognition goes without the marking's room.
  EXPECT_FALSE(quenz::HoldsStepTableRoom());
  for (int32_t i = 0; i < quenz::VerticalRunCount; ++i) {
    const quenz::VerticalRun& r = quenz::VerticalRuns[i];
    e.runs.push_back({r.column, r.top, r.end, r.topOnLine, r.bottomOnLine, r.onLine});
  }
  const quenz::StaveFinderState& f = quenz::StaveFinder;
  e.finder = {f.lineThickness, f.lineThicknessSpread, f.skew, f.provisionalInterline, quenz::GetPageSkew(),
              quenz::StaveTable.lineThickness};
  e.finder.insert(e.finder.end(), f.thicknessHistogram, f.thicknessHistogram + 16);
  for (int32_t s = 0; s < quenz::GetStaveCount(); ++s)
    for (int32_t k = 0; k < quenz::GetStaveLineCount(s); ++k)
      for (int32_t x : {20, 200, 400, 609}) e.lines.push_back(quenz::GetStaveLineY(s, k, x));
  e.pixels.assign(quenz::PageBitmapPixels,
                  quenz::PageBitmapPixels + size_t(quenz::PageBitmapHeight) * size_t(quenz::PageBitmapRowWords));
  return e;
}

// The stave search of the reading, then the engine's page: kept and taken, or made again.
EngineAfterStaves ReadStavesThenRefine(const std::vector<uint32_t>& searched, const std::vector<uint32_t>& given,
                                       int32_t width, int32_t height, bool keep, bool* taken,
                                       bool searchMarks = true) {
  quenz::EngineResetAll();
  EXPECT_TRUE(quenz::HeapInit());
  EXPECT_EQ(quenz::SetPageBitmap(searched.data(), kKeptWidth, kKeptHeight, 0), nullptr);
  quenz::SetStaveSearchMarksRuns(searchMarks);
  EXPECT_EQ(quenz::FindStaves(nullptr, nullptr), quenz::kStavesFound);
  quenz::SetStaveSearchMarksRuns(true);
  if (keep) {
    quenz::EngineReleaseKeepingPage();
    EXPECT_TRUE(quenz::EngineKeepsPage());
    EXPECT_EQ(quenz::PageBitmap, nullptr);
    EXPECT_EQ(quenz::VerticalRunCount, 0);
  } else {
    quenz::FreePageBitmap();
    quenz::EngineRelease(1);
  }
  EXPECT_TRUE(quenz::HeapInit());
  *taken = keep && quenz::TakeKeptPage(given.data(), width, height);
  EXPECT_FALSE(quenz::EngineKeepsPage());
  if (!*taken) {
    EXPECT_EQ(quenz::SetPageBitmap(given.data(), width, height, 0), nullptr);
  }
  return RefineGivenStaves();
}

void ExpectSameEngine(const EngineAfterStaves& a, const EngineAfterStaves& b) {
  EXPECT_EQ(a.runs, b.runs);
  EXPECT_EQ(a.finder, b.finder);
  EXPECT_EQ(a.lines, b.lines);
  EXPECT_EQ(a.pixels, b.pixels);
}

TEST_F(KeptPage, TakenOnlyWhenTheSamePageAndThenAsIfMadeAgain) {
  const std::vector<uint32_t> page = PackRows(SlopedStavePage());
  const int32_t words = (kKeptWidth + 31) / 32;
  auto changed = [&](auto change) {
    std::vector<uint32_t> p = page;
    change(p);
    return p;
  };
  struct Case {
    const char* name;
    std::vector<uint32_t> given;
    int32_t width, height;
    bool taken;
  };
  const Case cases[] = {
      {"the same page", page, kKeptWidth, kKeptHeight, true},
      // The bits past the width are cleared in the engine's page: it is still the same page.
      {"bits set past the width", changed([&](auto& p) { p[size_t(3 * words - 1)] |= 0x80000000u; }), kKeptWidth,
       kKeptHeight, true},
      {"one pixel more", changed([&](auto& p) { p[size_t(300 * words + 5)] |= 1u; }), kKeptWidth, kKeptHeight, false},
      {"one pixel less", changed([&](auto& p) { p[size_t(40 * words + 2)] &= ~4u; }), kKeptWidth, kKeptHeight,
       false},
      {"a row fewer", page, kKeptWidth, kKeptHeight - 1, false},
      {"narrower", page, kKeptWidth - 1, kKeptHeight, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool taken = false, fresh = true;
    const EngineAfterStaves made = ReadStavesThenRefine(page, c.given, c.width, c.height, false, &fresh);
    const EngineAfterStaves kept = ReadStavesThenRefine(page, c.given, c.width, c.height, true, &taken);
    EXPECT_EQ(taken, c.taken);
    EXPECT_FALSE(fresh);
    ASSERT_FALSE(made.runs.empty());
    EXPECT_GT(made.finder[0], 0);
    ExpectSameEngine(kept, made);
  }
}

// The search's own marks are dropped with its page, whether kept or freed: a search without them
// leaves the engine's page, runs, marks and staves after the given staves' refinement the same.
TEST_F(KeptPage, SearchWithoutRunMarksEndsTheSame) {
  const std::vector<uint32_t> page = PackRows(SlopedStavePage());
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "kept" : "made again");
    bool taken = false, takenUnmarked = false;
    const EngineAfterStaves marked = ReadStavesThenRefine(page, page, kKeptWidth, kKeptHeight, keep, &taken);
    const EngineAfterStaves unmarked =
        ReadStavesThenRefine(page, page, kKeptWidth, kKeptHeight, keep, &takenUnmarked, false);
    EXPECT_EQ(taken, keep);
    EXPECT_EQ(takenUnmarked, keep);
    ASSERT_FALSE(marked.runs.empty());
    EXPECT_TRUE(std::any_of(marked.runs.begin(), marked.runs.end(), [](const auto& r) { return r[5] != 0; }));
    ExpectSameEngine(unmarked, marked);
  }
}

// Without the marks the search finds the same staves and leaves every run unmarked; the setting
// back, the next search marks them again.
TEST_F(KeptPage, SearchMarksRunsOnlyWhenAsked) {
  const std::vector<uint32_t> page = PackRows(SlopedStavePage());
  struct Found {
    std::vector<int32_t> lines;
    int32_t marked = 0;
  };
  auto search = [&](bool marks) {
    quenz::EngineResetAll();
    EXPECT_TRUE(quenz::HeapInit());
    EXPECT_EQ(quenz::SetPageBitmap(page.data(), kKeptWidth, kKeptHeight, 0), nullptr);
    quenz::SetStaveSearchMarksRuns(marks);
    EXPECT_EQ(quenz::FindStaves(nullptr, nullptr), quenz::kStavesFound);
    quenz::SetStaveSearchMarksRuns(true);
    Found f;
    for (int32_t s = 0; s < quenz::GetStaveCount(); ++s)
      for (int32_t k = 0; k < quenz::GetStaveLineCount(s); ++k)
        for (int32_t x : {quenz::GetStaveLeft(s), 200, 400, quenz::GetStaveRight(s) - 1})
          f.lines.push_back(quenz::GetStaveLineY(s, k, x));
    for (int32_t i = 0; i < quenz::VerticalRunCount; ++i) {
      const quenz::VerticalRun& r = quenz::VerticalRuns[i];
      f.marked += (r.topOnLine | r.bottomOnLine | r.onLine) != 0;
    }
    return f;
  };
  const Found marked = search(true), unmarked = search(false), again = search(true);
  ASSERT_FALSE(marked.lines.empty());
  EXPECT_GT(marked.marked, 0);
  EXPECT_EQ(unmarked.marked, 0);
  EXPECT_EQ(unmarked.lines, marked.lines);
  EXPECT_EQ(again.marked, marked.marked);
  EXPECT_EQ(again.lines, marked.lines);
  quenz::EngineRelease(1);
}

TEST_F(KeptPage, NothingKeptOutlivesTheEngine) {
  const std::vector<uint32_t> page = PackRows(SlopedStavePage());
  const int32_t outside = quenz::HeapOutsideBlocks();
  struct Case {
    const char* name;
    void (*end)(const std::vector<uint32_t>&);
  };
  const Case cases[] = {
      {"another page", [](const std::vector<uint32_t>& p) {
         EXPECT_FALSE(quenz::TakeKeptPage(p.data(), kKeptWidth - 2, kKeptHeight));
       }},
      {"a full release", [](const std::vector<uint32_t>&) { quenz::EngineRelease(1); }},
      {"a partial release", [](const std::vector<uint32_t>&) { quenz::EngineRelease(0); }},
      {"a second keeping", [](const std::vector<uint32_t>&) { quenz::EngineReleaseKeepingPage(); }},
      {"dropped", [](const std::vector<uint32_t>&) { quenz::DropKeptPage(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(quenz::SetPageBitmap(page.data(), kKeptWidth, kKeptHeight, 0), nullptr);
    ASSERT_EQ(quenz::FindStaves(nullptr, nullptr), quenz::kStavesFound);
    EXPECT_TRUE(quenz::HoldsStepTableRoom());
    quenz::EngineReleaseKeepingPage();
    ASSERT_TRUE(quenz::EngineKeepsPage());
    EXPECT_FALSE(quenz::HoldsStepTableRoom());  // it is the kept page's
    EXPECT_EQ(quenz::HeapOutsideBlocks(), outside + 2);  // the page and its runs
    c.end(page);
    EXPECT_FALSE(quenz::EngineKeepsPage());
    EXPECT_FALSE(quenz::HoldsStepTableRoom());
    EXPECT_EQ(quenz::PageBitmap, nullptr);
    EXPECT_EQ(quenz::HeapOutsideBlocks(), outside);
    ASSERT_TRUE(quenz::HeapInit());
  }
}

}  // namespace
