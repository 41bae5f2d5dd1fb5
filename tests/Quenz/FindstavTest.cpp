#include "Quenz/Findstav.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "EngineFixture.h"
#include "Quenz/Heapmem.h"

using namespace quenz;

namespace {
class Staves : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(HeapInit());
  }
};
}  // namespace

TEST_F(Staves, AccessorsCheckTheirIndices) {
  AddStave(5, 100, 900, 200, 10);
  EXPECT_EQ(GetStaveCount(), 1);
  EXPECT_EQ(GetStaveLineCount(0), 5);
  EXPECT_EQ(GetStaveInterline(0), 10240);
  EXPECT_ENGINE_ABORT(GetStaveLeft(1));
  EXPECT_ENGINE_ABORT(GetStaveLeft(-1));
  EXPECT_ENGINE_ABORT(GetStaveLineY(0, 5, 300));
}

TEST_F(Staves, LineRowsAreClampedToTheStave) {
  int32_t s = AddStave(5, 100, 900, 200, 10);
  StaveTable.records[s].lineRows[0][100] = 190 * 1024;
  StaveTable.records[s].lineRows[0][899] = 210 * 1024 + 1000;
  EXPECT_EQ(GetStaveLineY(s, 0, 5), 190);
  EXPECT_EQ(GetStaveLineY(s, 0, 900), 210);
  EXPECT_EQ(GetStaveLineY(s, 0, 5000), 210);
  EXPECT_EQ(GetStaveTopLineY(s, 500), 200);
  EXPECT_EQ(GetStaveBottomLineY(s, 500), 240);
  EXPECT_EQ(GetStaveCentreY(s, 500), 220);
}

TEST_F(Staves, PositionsByLineCount) {
  struct Case {
    int32_t lines, top, bottom, above, below, lowest, highest;
  } cases[] = {{5, -4, 4, -5, 5, -15, 15}, {1, 0, 0, -1, 1, -1, 1}, {6, 0, 10, -1, 11, -1, 11}};
  for (const Case& c : cases) {
    EXPECT_EQ(TopLinePosition(c.lines), c.top);
    EXPECT_EQ(BottomLinePosition(c.lines), c.bottom);
    EXPECT_EQ(PositionAboveStave(c.lines), c.above);
    EXPECT_EQ(PositionBelowStave(c.lines), c.below);
    EXPECT_EQ(LowestExtendedPosition(c.lines), c.lowest);
    EXPECT_EQ(HighestExtendedPosition(c.lines), c.highest);
  }
}

TEST_F(Staves, RowsOfPositions) {
  int32_t s = AddStave(5, 0, 1000, 200, 10);
  struct Case {
    int32_t position, fineRow;
  } cases[] = {{-6, 190 * 1024}, {-4, 200 * 1024}, {-3, 205 * 1024}, {0, 220 * 1024}, {4, 240 * 1024}, {7, 255 * 1024}};
  for (const Case& c : cases) EXPECT_EQ(GetStavePositionY(s, c.position, 500), c.fineRow) << c.position;
}

TEST_F(Staves, RowsOfAPositionAlongALineAreThoseOfEachColumn) {
  // Bent lines (each column its own rows, odd sums between neighbouring lines) and stave counts of
  // one, five and six lines; the columns run past both ends of the stave, where rows are clamped.
  const int32_t five = AddStave(5, 100, 400, 200, 10), one = AddStave(1, 100, 400, 500, 10),
                six = AddStave(6, 100, 400, 700, 10);
  for (int32_t s : {five, one, six})
    for (int32_t k = 0; k < StaveTable.records[s].lineCount; ++k)
      for (int32_t c = 100; c < 400; ++c) StaveTable.records[s].lineRows[k][c] += (c * 37 + k * 11) % 1500 - 700;
  for (int32_t s : {five, one, six})
    for (int32_t position = LowestExtendedPosition(GetStaveLineCount(s)) - 3;
         position <= HighestExtendedPosition(GetStaveLineCount(s)) + 3; ++position) {
      std::vector<int32_t> rows(500, -1);
      GetStavePositionRows(s, position, 50, 450, rows.data());
      for (int32_t c = 50; c < 450; ++c)
        ASSERT_EQ(rows[size_t(c - 50)], GetStavePositionY(s, position, c)) << s << " " << position << " " << c;
      EXPECT_EQ(rows[400], -1);  // nothing past the end asked for
    }
}

TEST_F(Staves, NearestPositionOfARow) {
  int32_t s = AddStave(5, 0, 1000, 200, 10);
  struct Case {
    int32_t row, position, remainder;
  } cases[] = {{200, -4, 0}, {203, -3, -2}, {202, -4, 2}, {190, -6, 0}, {188, -6, -2},
               {240, 4, 0},  {248, 6, -2},  {245, 5, 0},  {217, -1, 2}};
  for (const Case& c : cases) {
    int32_t remainder = 99;
    PackedPoint p = FindStavePosition(c.row, 500, s, &remainder);
    EXPECT_EQ(PointHigh(p), c.position) << c.row;
    EXPECT_EQ(PointLow(p), s);
    EXPECT_EQ(remainder, c.remainder) << c.row;
  }
  // Half a step rounds away from the line it measures from.
  EXPECT_EQ(GetStavePosition(202, 500, s) + 0, -4);
  int32_t one = AddStave(1, 0, 1000, 400, 10);
  EXPECT_EQ(GetStavePosition(400, 500, one), 0);
  EXPECT_EQ(GetStavePosition(395, 500, one), -1);
  EXPECT_EQ(GetStavePosition(405, 500, one), 1);
}

TEST_F(Staves, StaveAboveAndNearest) {
  AddStave(5, 0, 1000, 100, 10);  // centre 120
  AddStave(5, 0, 1000, 300, 10);  // centre 320
  EXPECT_EQ(FindStaveAbove(50, 10), -1);
  EXPECT_EQ(FindStaveAbove(200, 10), 0);
  EXPECT_EQ(FindNearestStave(50, 10), 0);
  EXPECT_EQ(FindNearestStave(219, 10), 0);
  EXPECT_EQ(FindNearestStave(220, 10), 1);  // exactly between: the lower one
  EXPECT_EQ(FindNearestStave(900, 10), 1);
}

TEST_F(Staves, LocatingALineAtARun) {
  AddStave(5, 0, 1000, 100, 10);
  AddStave(5, 0, 1000, 300, 10);
  EXPECT_EQ(LocateStaveLine(318, 322, 50, 0), PackPoint(1, 2));
  EXPECT_EQ(LocateStaveLine(98, 101, 50, -1), PackPoint(0, 0));
  EXPECT_EQ(LocateStaveLine(98, 111, 50, 1), PackPoint(0, 1));
  EXPECT_EQ(LocateStaveLine(0, 10, 50, 1), PackPoint(0, 0));  // no stave around it: stave 0
  EXPECT_ENGINE_ABORT(LocateStaveLine(0, 10, 50, 2));
}

// Stepping from the last run's place gives the answer of the search, whichever way the runs come
// and whether or not the staves' reaches overlap.
TEST_F(Staves, LocatingRunsDownAColumnMatchesTheSearch) {
  struct Table {
    int32_t tops[3];
    int32_t count;
  } tables[] = {{{100, 300, 170}, 3}, {{100, 130, 300}, 3}, {{250, 0, 0}, 1}};
  for (const Table& t : tables) {
    FreeStaves();
    for (int32_t k = 0; k < t.count; ++k) AddStave(k == 2 ? 4 : 5, 0, 1000, t.tops[k], 10);
    StaveColumnIndex index;
    index.Build(50);
    std::vector<std::pair<int32_t, int32_t>> runs;
    for (int32_t top = 0; top < 420; top += 3) runs.push_back({top, top + 1 + top % 5});
    std::vector<std::pair<int32_t, int32_t>> falling(runs.rbegin(), runs.rend());
    std::vector<std::pair<int32_t, int32_t>> mixed = runs;
    for (size_t k = 0; k + 7 < mixed.size(); k += 7) std::swap(mixed[k], mixed[k + 7]);
    for (const auto* order : {&runs, &falling, &mixed})
      for (int32_t mode = -1; mode <= 1; ++mode) {
        size_t cursor = 0;
        for (auto [top, end] : *order)
          ASSERT_EQ(index.LocateNear(top, end, mode, &cursor), index.Locate(top, end, mode))
              << t.tops[1] << " " << top << " " << end << " " << mode;
      }
  }
}

// The stepping placer serves a column only where the staves' reaches rise apart, and there it
// gives the search's stave, line and line row for every mode of runs coming down the column.
TEST_F(Staves, PlacingRunsByStepping) {
  struct Table {
    int32_t tops[3];
    int32_t count;
    bool served;
  } tables[] = {{{100, 300, 500}, 3, true}, {{100, 130, 300}, 3, false}, {{300, 100, 0}, 2, false},
                {{250, 0, 0}, 1, true}};
  for (const Table& t : tables) {
    FreeStaves();
    for (int32_t k = 0; k < t.count; ++k) AddStave(k == 2 ? 4 : 5, 0, 1000, t.tops[k], 10);
    StaveColumnIndex index;
    index.Build(50);
    RisingStavePlacer placer;
    ASSERT_EQ(placer.Start(50), t.served) << t.tops[0] << " " << t.tops[1];
    if (!t.served) continue;
    for (int32_t top = 0; top < 620; top += 3) {
      const int32_t end = top + 1 + top % 5;  // tops and ends both rise
      for (int32_t mode = -1; mode <= 1; ++mode) {
        const PackedPoint at = placer.Place(top, end, mode);
        ASSERT_EQ(at, index.Locate(top, end, mode)) << t.tops[1] << " " << top << " " << mode;
        ASSERT_EQ(placer.LineRow(at), index.LineRow(at));
      }
    }
  }
  FreeStaves();
  RisingStavePlacer placer;
  EXPECT_FALSE(placer.Start(50));  // no staves
}

// The placer's steps cover one-line staves and staves of an interline too small to split, refuse
// a column where two lines of a stave meet or a stave with a negative interline, and runs that
// come back up the column are placed as the search places them.
TEST_F(Staves, PlacingRunsByStepsAroundNarrowStaves) {
  struct Table {
    int32_t lines[3], tops[3], interlines[3];  // lines 10 px apart, interlines in 1/1024 pixel
    bool meeting, served;
  } tables[] = {{{5, 1, 5}, {100, 200, 300}, {10240, 10240, 10240}, false, true},
                {{1, 1, 1}, {100, 101, 300}, {0, 1, 2048}, false, true},
                {{2, 5, 1}, {100, 200, 300}, {1, 10240, 0}, false, true},
                {{5, 5, 5}, {100, 200, 300}, {10240, 10240, 10240}, true, false},
                {{5, 5, 5}, {100, 200, 300}, {10240, -2, 10240}, false, false}};
  for (const Table& t : tables) {
    FreeStaves();
    for (int32_t k = 0; k < 3; ++k)
      StaveTable.records[AddStave(t.lines[k], 0, 1000, t.tops[k], 10)].interline = t.interlines[k];
    if (t.meeting) StaveTable.records[1].lineRows[2][50] = StaveTable.records[1].lineRows[1][50];
    StaveColumnIndex index;
    index.Build(50);
    RisingStavePlacer placer;
    ASSERT_EQ(placer.Start(50), t.served) << t.tops[1];
    if (!t.served) continue;
    std::vector<std::pair<int32_t, int32_t>> runs;
    for (int32_t top = 0; top < 420; ++top) runs.push_back({top, top + top % 4});
    std::vector<std::pair<int32_t, int32_t>> back = runs;
    for (size_t k = 0; k + 40 < back.size(); k += 40) std::swap(back[k], back[k + 40]);
    for (const auto* order : {&runs, &back}) {
      placer.Start(50);
      for (auto [top, end] : *order)
        for (int32_t mode = -1; mode <= 1; ++mode) {
          const PackedPoint at = placer.Place(top, end, mode);
          ASSERT_EQ(at, index.Locate(top, end, mode)) << t.tops[1] << " " << top << " " << mode;
          ASSERT_EQ(placer.LineRow(at), index.LineRow(at));
          // The step holding the mode's position, looked for from the top, places the same.
          const int64_t position = mode == 1 ? int64_t(end) * 1024 : mode == 0 ? (int64_t(top) + end) * 512 : int64_t(top) * 1024;
          const size_t step = placer.StepAt(position, 0);
          ASSERT_LT(step, placer.StepCount());
          ASSERT_GE(placer.StepBound(step), position);
          ASSERT_TRUE(step == 0 || placer.StepBound(step - 1) < position);
          ASSERT_EQ(placer.StepStave(step), PointHigh(at));
          ASSERT_EQ(placer.StepRow(step), index.LineRow(at));
        }
    }
  }
}

// Columns left of every stave or right of every stave read each stave at one of its ends: a
// placer started at such columns, in any order and between columns inside the staves, places as
// the search does at each column.
TEST_F(Staves, PlacingRunsBesideEveryStave) {
  const int32_t a = AddStave(5, 100, 900, 100, 10), b = AddStave(5, 150, 850, 300, 12);
  // Slanted lines, so that every column of a stave has rows of its own.
  for (int32_t s : {a, b})
    for (int32_t k = 0; k < 5; ++k)
      for (int32_t x = 0; x < 1000; ++x) StaveTable.records[s].lineRows[k][x] += x * 13;
  RisingStavePlacer placer;
  for (int32_t column : {10, 20, 100, 101, 99, 500, 5, 950, 899, 898, 849, 960, 0, 850, 851}) {
    ASSERT_TRUE(placer.Start(column)) << column;
    StaveColumnIndex index;
    index.Build(column);
    for (int32_t top = 80; top < 380; top += 2)
      for (int32_t mode = -1; mode <= 1; ++mode) {
        const PackedPoint at = placer.Place(top, top + 3, mode);
        ASSERT_EQ(at, index.Locate(top, top + 3, mode)) << column << " " << top << " " << mode;
        ASSERT_EQ(placer.LineRow(at), index.LineRow(at)) << column << " " << top << " " << mode;
      }
  }
}

TEST_F(Staves, SystemsAndCorners) {
  AddStave(5, 100, 900, 100, 10, 0);
  AddStave(5, 110, 910, 200, 10, 0);
  AddStave(5, 100, 900, 400, 10, 1);
  EXPECT_EQ(GetSystemCount(), 2);
  EXPECT_EQ(GetSystemStaveCount(0), 2);
  EXPECT_EQ(GetSystemStaveCount(1), 1);
  EXPECT_ENGINE_ABORT(GetSystemStaveCount(5));
  EXPECT_EQ(GetStaveIndexInSystem(1), 1);
  EXPECT_EQ(GetSystemStaveIndex(1, 0), 2);
  EXPECT_EQ(GetSystemStaveIndex(7, 1), 4);
  int32_t c[8];
  GetSystemCorners(c, 0);
  EXPECT_EQ(std::vector<int32_t>(c, c + 8), (std::vector<int32_t>{100, 100, 240, 110, 100, 900, 240, 910}));
  GetStaveCorners(c, 0, 1);
  EXPECT_EQ(std::vector<int32_t>(c, c + 8), (std::vector<int32_t>{200, 110, 240, 110, 200, 910, 240, 910}));
}

TEST_F(Staves, DeletingAndFreeing) {
  AddStave(5, 0, 100, 100, 10);
  AddStave(4, 0, 100, 300, 10);
  DeleteStaveRecord(0);
  EXPECT_EQ(GetStaveCount(), 1);
  EXPECT_EQ(GetStaveLineCount(0), 4);
  FreeStaves();
  EXPECT_EQ(GetStaveCount(), 0);
  EXPECT_EQ(HeapOutsideBlocks(), 0);
  EXPECT_ENGINE_ABORT(GetSystemCount());
}
