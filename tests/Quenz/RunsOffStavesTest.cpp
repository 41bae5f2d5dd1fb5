// The line runs that lie off every found stave, as the passes of 4 lines and fewer list them: for
// every kind of stave table and run order, the same answer as placing each run with
// LocateStaveLine and measuring it against the line found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "EngineFixture.h"
#include "Quenz/Findstav.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Onebpp.h"
#include "Quenz/Stavefind.h"
#include "Quenz/vertsegs.h"

using namespace quenz;

namespace {

class RunsOffStaves : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(HeapInit());
  }
};

// Whether a run lies off every found stave: its centre is farther than one interline (rounded to
// px, half away from zero) from the row of the line LocateStaveLine places it at, read at the
// column clamped into that line's stave; a negative row is near nothing.
bool OffEveryStave(int32_t top, int32_t end, int32_t column) {
  const PackedPoint at = LocateStaveLine(top, end, column, 0);
  const StaveRecord& s = StaveTable.records[PointHigh(at)];
  const int32_t x = column >= s.right ? s.right - 1 : column;
  const int64_t row = s.lineRows[PointLow(at)][std::max(x, s.left)];
  const int64_t px = s.interline >= 0 ? (int64_t(s.interline) + 512) / 1024 : (int64_t(s.interline) - 512) / 1024;
  const int64_t centre = (int64_t(top) + end) * 512;
  return !(row >= 0 && std::llabs(centre - row) <= px * 1024);
}

enum class Order { kRising, kFalling, kEqualCentres, kSwapped };

// Runs down the column of every seventh doubled centre, the seven columns from this one having
// every centre between them (lengths 0 to 3, so ends rise and fall from run to run), in the order
// asked: rising centres as the run pass makes them, the column reversed, some centres twice, or
// neighbours swapped.
std::vector<VerticalRun> ColumnRuns(int32_t column, int32_t height, Order order) {
  std::vector<VerticalRun> runs;
  auto add = [&](int32_t top, int32_t length) {
    if (top >= 0 && top + length < height) runs.push_back(VerticalRun{column, top, top + length, 0, 0, 0, 0});
  };
  for (int32_t c = (3 * column) % 7; c < 2 * height; c += 7) {
    const int32_t length = c % 2 + 2 * ((c / 2 + column) % 2);
    add((c - length) / 2, length);
    if (order == Order::kEqualCentres && c % 2 == 0) add(c / 2 - (length == 0 ? 1 : 0), 2 - length);
  }
  if (order == Order::kFalling) std::reverse(runs.begin(), runs.end());
  if (order == Order::kSwapped)
    for (size_t k = 0; k + 1 < runs.size(); k += 5) std::swap(runs[k], runs[k + 1]);
  return runs;
}

// The page's run table: the runs of every every-th column.
void SetRuns(int32_t width, int32_t height, int32_t every, Order order) {
  std::vector<VerticalRun> all;
  for (int32_t x = 0; x < width; x += every) {
    std::vector<VerticalRun> column = ColumnRuns(x, height, order);
    all.insert(all.end(), column.begin(), column.end());
  }
  FreeVerticalRuns();
  ASSERT_TRUE(HeapAlloc(VerticalRuns, int32_t(all.size() * sizeof(VerticalRun))));
  std::copy(all.begin(), all.end(), VerticalRuns);
  VerticalRunCount = int32_t(all.size());
}

constexpr int32_t kArrayWidth = 4000;  // the staves' line arrays reach past every page here

StaveRecord& Record(int32_t stave) { return StaveTable.records[stave]; }

// Adds rise (1/1024 px per column) to every row of the stave's lines.
void Slant(int32_t stave, int32_t rise, int32_t arrayWidth = kArrayWidth) {
  for (int32_t k = 0; k < Record(stave).lineCount; ++k)
    for (int32_t x = 0; x < arrayWidth; ++x) Record(stave).lineRows[k][x] += x * rise;
}

// Three staves of 5, 4 and 1 lines, of interlines 10, 8 and 12, short of the page's sides.
void ThreeStaves() {
  AddStave(5, 10, 110, 40, 10);
  AddStave(4, 0, 120, 120, 8);
  AddStave(1, 20, 90, 200, 12);
}

struct Case {
  const char* name;
  int32_t width, height, every;
  Order order;
  void (*staves)();
  bool someOff = true;  // false where every run lies within one interline of a line
};

const Case kCases[] = {
    // Staves within the page whose reaches rise apart at every column.
    {"three straight staves", 120, 300, 1, Order::kRising, ThreeStaves},
    {"slanted lines, one half a pixel a column", 120, 300, 1, Order::kRising,
     [] {
       ThreeStaves();
       Slant(0, 100), Slant(1, -100), Slant(2, 512);
     }},
    {"lines farther apart than the interline, odd interlines", 120, 300, 1, Order::kRising,
     [] {
       const int32_t a = AddStave(5, 0, 120, 40, 6), b = AddStave(3, 0, 120, 136, 3), c = AddStave(2, 5, 115, 180, 20);
       const int32_t rows[5] = {40, 60, 61, 90, 130};
       for (int32_t k = 0; k < 5; ++k)
         for (int32_t x = 0; x < kArrayWidth; ++x) Record(a).lineRows[k][x] = rows[k] * 1024 + (x % 7) * 150;
       Record(a).interline = 6 * 1024 + 511;  // rounds to 6 px, half 3 px
       Record(b).interline = 3 * 1024 + 512;  // rounds to 4 px
       Record(c).interline = 20 * 1024 - 513;
       Slant(b, 7);
     }},
    {"reaches that touch", 120, 300, 1, Order::kRising,
     [] { AddStave(5, 0, 120, 40, 10), AddStave(5, 0, 120, 90, 10), AddStave(2, 0, 120, 145, 10); }},
    {"unknown rows on a first line and a middle line", 120, 300, 1, Order::kRising,
     [] {
       ThreeStaves();
       for (int32_t x = 30; x < 40; ++x) Record(0).lineRows[0][x] = -1;
       for (int32_t x = 50; x < 60; ++x) Record(1).lineRows[2][x] = -1;
       for (int32_t x = 80; x < 90; ++x) Record(2).lineRows[0][x] = -1;
     }},
    // Reaches that overlap at some columns or all: those columns are placed by the scan.
    {"crossing staves", 120, 300, 1, Order::kRising,
     [] {
       AddStave(5, 0, 120, 60, 10), AddStave(4, 10, 110, 170, 9), AddStave(5, 0, 120, 240, 8);
       Slant(0, 800), Slant(1, -800);
     }},
    {"staves out of row order", 120, 300, 1, Order::kRising,
     [] {
       AddStave(1, 20, 90, 200, 12), AddStave(5, 10, 110, 40, 10), AddStave(4, 0, 120, 120, 8);
       Slant(1, 200);
     }},
    {"one stave inside another", 120, 300, 1, Order::kRising,
     [] {
       AddStave(5, 0, 120, 60, 20), AddStave(2, 0, 120, 95, 5);
       Slant(1, 40);
     }},
    {"an empty stave among crossing ones", 120, 300, 1, Order::kRising,
     [] {
       AddStave(5, 0, 120, 60, 10), AddStave(4, 70, 70, 170, 9), AddStave(5, 0, 120, 240, 8);
       Slant(0, 1600), Slant(1, -300);
       // Rows that differ from the column before, which an empty stave is never read at.
       for (int32_t k = 0; k < 4; ++k) Record(1).lineRows[k][69] += 5 * 1024;
     }},
    // Staves the table for all columns cannot hold: each column is stepped by itself.
    {"a row below the page beyond 2^29", 120, 300, 1, Order::kRising,
     [] {
       ThreeStaves();
       Record(2).lineRows[0][77] = 1 << 30;
     }},
    {"a row above the page beyond 2^29", 120, 300, 1, Order::kRising,
     [] {
       ThreeStaves();
       for (int32_t x = 0; x < 20; ++x) Record(0).lineRows[0][x] = -(1 << 30);
     }},
    {"a stave past the page's right side", 120, 300, 1, Order::kRising,
     [] {
       ThreeStaves();
       Record(1).right = 150;
       Slant(1, 300);
     }},
    {"a stave wholly right of the page", 120, 300, 1, Order::kRising,
     [] {
       ThreeStaves();
       Record(2).left = 200, Record(2).right = 300;
       Slant(2, -50);
     }},
    {"an empty stave", 120, 300, 1, Order::kRising,
     [] {
       ThreeStaves();
       Record(2).left = Record(2).right = 60;
       Slant(2, 300);
     }},
    {"an interline beyond the table's reach", 120, 300, 1, Order::kRising,
     [] {
       AddStave(4, 0, 120, 100, 10);
       Record(0).interline = 1 << 29;
     },
     false},
    // 1051 steps of 4000 columns.
    {"a table too large for the page", 4000, 2730, 397, Order::kRising,
     [] {
       for (int32_t i = 0; i < 150; ++i) Slant(AddStave(6, 100 + i, 200 + i, 5 + 18 * i, 3, 0, 0, 4000), 9, 4000);
     }},
    // Runs out of order in their columns: the stepping placer, or the scan where it cannot step.
    {"three straight staves, the runs coming up the column", 120, 300, 1, Order::kFalling, ThreeStaves},
    {"slanted lines, some centres twice", 120, 300, 1, Order::kEqualCentres,
     [] {
       ThreeStaves();
       Slant(0, 100), Slant(1, -100), Slant(2, 512);
     }},
    {"crossing staves, neighbouring runs swapped", 120, 300, 1, Order::kSwapped,
     [] {
       AddStave(5, 0, 120, 60, 10), AddStave(4, 10, 110, 170, 9), AddStave(5, 0, 120, 240, 8);
       Slant(0, 800), Slant(1, -800);
     }},
    {"a row beyond 2^29, the runs coming up the column", 120, 300, 1, Order::kFalling,
     [] {
       ThreeStaves();
       Record(2).lineRows[0][77] = 1 << 30;
     }},
    {"an empty stave, the runs coming up the column", 120, 300, 1, Order::kFalling,
     [] {
       ThreeStaves();
       Record(2).left = Record(2).right = 60;
     }},
    // A negative interline: every column is placed by the scan.
    {"a negative interline", 120, 300, 1, Order::kRising,
     [] {
       ThreeStaves();
       Record(1).interline = -2048;
     }},
    {"a negative interline, the runs coming up the column", 120, 300, 1, Order::kFalling,
     [] {
       ThreeStaves();
       Slant(0, 100);
       Record(2).interline = -1;
     }},
};

TEST_F(RunsOffStaves, EveryPathAgreesWithPlacingEachRun) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FreeStaves();
    SetBlankPage(c.width, c.height);
    SetRuns(c.width, c.height, c.every, c.order);
    c.staves();
    const std::vector<std::vector<uint8_t>> off = LineRunsOffFoundStaves(0, 3);
    ASSERT_EQ(off.size(), size_t(c.width));
    int32_t offCount = 0, nearCount = 0;
    for (int32_t x = 0; x < c.width; ++x) {
      const std::vector<VerticalRun> runs = x % c.every == 0 ? ColumnRuns(x, c.height, c.order) : std::vector<VerticalRun>{};
      ASSERT_EQ(off[size_t(x)].size(), runs.size()) << x;
      for (size_t j = 0; j < runs.size(); ++j) {
        const bool expected = OffEveryStave(runs[j].top, runs[j].end, x);
        ASSERT_EQ(off[size_t(x)][j] != 0, expected) << "column " << x << " run " << runs[j].top << ".." << runs[j].end;
        (expected ? offCount : nearCount) += 1;
      }
    }
    // Both answers are given somewhere, so that neither side is taken for granted.
    EXPECT_EQ(offCount > 0, c.someOff);
    EXPECT_GT(nearCount, 0);
  }
}

// A stave without the rows of a line cannot place a run, whichever way the runs are placed.
TEST_F(RunsOffStaves, AStaveWithoutLineRowsStopsTheRun) {
  for (Order order : {Order::kRising, Order::kFalling}) {
    FreeStaves();
    SetBlankPage(120, 300);
    SetRuns(120, 300, 1, order);
    ThreeStaves();
    int32_t* rows = Record(1).lineRows[3];
    Record(1).lineRows[3] = nullptr;
    EXPECT_ENGINE_ABORT(LocateStaveLine(130, 131, 50, 0));
    EXPECT_ENGINE_ABORT(LineRunsOffFoundStaves(0, 3));
    Record(1).lineRows[3] = rows;
  }
}

}  // namespace
