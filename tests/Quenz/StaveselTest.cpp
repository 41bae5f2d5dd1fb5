// Stave finishing where the staves meet the page's edges: ends found against the first and last
// columns, links between staves near them, line rows at the first and last rows, skewed lines, and
// a width that is no whole number of words. Each page's whole result (the stave table and the run
// marks) is held by its digest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "Quenz/Findstav.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Stavefind.h"
#include "Quenz/vertsegs.h"
#include "StaveDigest.h"

namespace {

struct DrawnStave {
  int top, left, right;
  int step;  // columns a line runs before it steps down a row (0: level)
};

// 5-line staves of 2-pixel lines, upright strokes from the first stave's top line to the second's
// bottom line, and stems and dots placed from the seed.
std::vector<std::string> EdgePage(int width, int height, int interline, const std::vector<DrawnStave>& staves,
                                  const std::vector<int>& strokes, int stems, int dots, unsigned seed) {
  std::vector<std::string> rows(size_t(height), std::string(size_t(width), '.'));
  auto set = [&](int y, int x) {
    if (y >= 0 && y < height && x >= 0 && x < width) rows[size_t(y)][size_t(x)] = '#';
  };
  auto lineRow = [&](const DrawnStave& s, int k, int x) { return s.top + interline * k + (s.step ? x / s.step : 0); };
  for (const DrawnStave& s : staves)
    for (int k = 0; k < 5; ++k)
      for (int x = s.left; x < s.right; ++x) set(lineRow(s, k, x), x), set(lineRow(s, k, x) + 1, x);
  if (staves.size() >= 2)
    for (int x : strokes)
      for (int y = lineRow(staves[0], 0, x); y <= lineRow(staves[1], 4, x) + 1; ++y) set(y, x), set(y, x + 1);
  std::mt19937 random(seed);
  for (int n = 0; n < stems; ++n) {
    const DrawnStave& s = staves[random() % staves.size()];
    const int x = s.left + int(random() % unsigned(s.right - s.left)), y = lineRow(s, 0, x) + int(random() % unsigned(4 * interline));
    for (int dy = -3; dy <= 3; ++dy)
      for (int dx = -4; dx <= 4; ++dx) set(y + dy, x + dx);
    for (int dy = 0; dy < 3 * interline; ++dy) set(y - dy, x + 4);
  }
  // The column is drawn before the row, each in a statement of its own: two draws as arguments of
  // one call come in an order each compiler picks.
  for (int n = 0; n < dots; ++n) {
    const int x = int(random() % unsigned(width));
    const int y = int(random() % unsigned(height));
    set(y, x);
  }
  return rows;
}

uint64_t DigestHash(const std::string& digest) {
  stavedigest::Hash h;
  for (char c : digest) h.Add(static_cast<unsigned char>(c));
  return h.h;
}

class StaveEdges : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(quenz::HeapInit());
  }
};

}  // namespace

TEST_F(StaveEdges, PagesWhoseStavesMeetTheEdges) {
  struct Case {
    const char* what;
    int width, height, interline;
    std::vector<DrawnStave> staves;
    std::vector<int> strokes;
    int stems, dots;
    int found;
    const char* digest;  // of the stave table and the run marks
  } cases[] = {
      {"staves from edge to edge, joined beside both", 700, 300, 14, {{20, 0, 700, 0}, {150, 0, 700, 0}}, {1, 697}, 12, 300, 2, "ec2aa3fe23717a84"},
      {"skewed staves near both edges", 650, 330, 12, {{12, 0, 650, 90}, {170, 3, 647, 90}}, {40, 600}, 16, 200, 2, "03ce7b6b48429843"},
      {"staves at the first and the last rows", 520, 150, 12, {{0, 10, 510, 0}, {100, 10, 510, 0}}, {}, 8, 100, 2, "6a72ad5fad4c646d"},
      {"a width that is no whole number of words", 405, 120, 10, {{30, 0, 405, 0}}, {}, 4, 40, 1, "34f0c8b82fa7b3c0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    quenz::EngineResetAll();
    ASSERT_TRUE(quenz::HeapInit());
    SetPage(EdgePage(c.width, c.height, c.interline, c.staves, c.strokes, c.stems, c.dots, 11));
    ASSERT_EQ(quenz::FindStaves(nullptr, nullptr), quenz::kStavesFound);
    EXPECT_EQ(quenz::GetStaveCount(), c.found);
    const std::string digest = stavedigest::StaveTableDigest();
    char hash[24];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(DigestHash(digest)));
    EXPECT_EQ(std::string(hash), c.digest) << digest;
  }
}

namespace {

using namespace quenz;

// The run marks for every kind of stave table the marking meets: each run's top, centre and end
// placed by LocateStaveLine and measured against the line found (its row at the column clamped into
// the stave), with the stave's slack of thickness / 2 + 2 spread: the top on the line when it lies
// from the slack above the line to a pixel below, the end from a pixel above to the slack below.
class RunMarks : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(HeapInit());
  }
};

struct Fit {
  bool top, end;
};

Fit FitAt(int32_t top, int32_t end, int32_t column, int32_t mode) {
  const PackedPoint at = LocateStaveLine(top, end, column, mode);
  const StaveRecord& s = StaveTable.records[PointHigh(at)];
  const int64_t row = s.lineRows[PointLow(at)][std::max(s.left, std::min(column, s.right - 1))];
  const int64_t slack = s.thickness / 2 + 2 * int64_t(s.spread);
  if (slack < -1024) return {false, false};
  const int64_t t = int64_t(top) * 1024, e = int64_t(end) * 1024;
  return {row - slack <= t && t <= row + 1024, row - 1024 <= e && e <= row + slack};
}

// Runs of every column: tops two rows apart from a start that changes with the column, lengths of
// 0 to 14 in turn, so that ends reach past their tops' lines and steps, and now and then an end
// above its top; down the column, or up it.
void SetMarkRuns(int32_t width, int32_t height, bool falling) {
  constexpr int32_t kLengths[] = {0, 1, 2, 3, 5, 9, 14, 1, 2, -3, 1};
  std::vector<VerticalRun> all;
  for (int32_t x = 0; x < width; ++x) {
    std::vector<VerticalRun> column;
    for (int32_t top = x % 3 + 3, j = x; top + 14 < height; top += 2, ++j)
      column.push_back(VerticalRun{x, top, top + kLengths[j % 11], 1, 1, 1, 0});
    if (falling) std::reverse(column.begin(), column.end());
    all.insert(all.end(), column.begin(), column.end());
  }
  FreeVerticalRuns();
  ASSERT_TRUE(HeapAlloc(VerticalRuns, int32_t(all.size() * sizeof(VerticalRun))));
  std::copy(all.begin(), all.end(), VerticalRuns);
  VerticalRunCount = int32_t(all.size());
}

StaveRecord& Stave(int32_t i) { return StaveTable.records[i]; }

// Adds rise (1/1024 px per column) to every row of the stave's lines, and gives it a slack.
void Shape(int32_t stave, int32_t rise, int32_t thickness = 0, int32_t spread = 0) {
  for (int32_t k = 0; k < Stave(stave).lineCount; ++k)
    for (int32_t x = 0; x < 4000; ++x) Stave(stave).lineRows[k][x] += x * rise;
  Stave(stave).thickness = thickness, Stave(stave).spread = spread;
}

void Staves() {
  Shape(AddStave(5, 10, 110, 40, 10), 0, 2048, 300);
  Shape(AddStave(4, 0, 120, 120, 8), 0, 1024);
  Shape(AddStave(1, 20, 90, 200, 12), 0, 3000, 100);
}

TEST_F(RunMarks, EveryTableAgreesWithPlacingEachRun) {
  struct Case {
    const char* name;
    bool falling;
    void (*staves)();
  } cases[] = {
      {"straight staves short of the page's sides", false, Staves},
      {"slanted lines", false, [] { Staves(), Shape(0, 100, 2048, 300), Shape(1, -100, 1024), Shape(2, 512, 0, 700); }},
      {"rows off whole pixels, odd interlines", false,
       [] {
         Staves();
         for (int32_t k = 0; k < 5; ++k)
           for (int32_t x = 0; x < 4000; ++x) Stave(0).lineRows[k][x] += (x % 7) * 150 + k * 333;
         Stave(0).interline = 6 * 1024 + 511, Stave(1).interline = 3 * 1024 + 513, Stave(2).interline = 0;
       }},
      {"crossing staves", false,
       [] { Shape(AddStave(5, 0, 120, 60, 10), 800, 2048), Shape(AddStave(4, 10, 110, 170, 9), -800, 1500, 200); }},
      {"unknown rows on some lines", false,
       [] {
         Staves();
         for (int32_t x = 30; x < 40; ++x) Stave(0).lineRows[0][x] = -1;
         for (int32_t x = 50; x < 60; ++x) Stave(1).lineRows[2][x] = -1;
       }},
      {"reaches that overlap by two rows", false,
       [] { Shape(AddStave(5, 0, 120, 40, 10), 0, 2048), Shape(AddStave(5, 0, 120, 88, 10), 0, 2048); }},
      {"staves out of row order", false, [] { Shape(AddStave(2, 0, 120, 200, 12), 0), Shape(AddStave(5, 10, 110, 40, 10), 200); }},
      {"a row beyond 2^27", false, [] { Staves(), Stave(2).lineRows[0][77] = 1 << 28; }},
      {"a row near 2^31", false, [] { Staves(), Stave(1).lineRows[3][77] = INT32_MAX - 1000; }},
      {"lines that meet at some columns", false,
       [] {
         Staves();
         for (int32_t x = 40; x < 50; ++x) Stave(0).lineRows[3][x] = Stave(0).lineRows[2][x];
         for (int32_t x = 60; x < 64; ++x) Stave(1).lineRows[0][x] = Stave(0).lineRows[4][x] + 5 * 1024;
       }},
      {"a middle line beyond 2^27 where the lines are out of order", false,
       [] { Staves(), Stave(0).lineRows[2][50] = 1 << 30; }},
      {"a slack a little under 0", false, [] { Staves(), Shape(1, 0, -1000); }},
      {"a slack under -1024", false, [] { Staves(), Shape(1, 0, -3000); }},
      {"a stave past the page's right side, an empty stave", false,
       [] { Staves(), Stave(1).right = 150, Stave(2).left = Stave(2).right = 60; }},
      {"a stave wholly right of the page", false, [] { Staves(), Stave(2).left = 200, Stave(2).right = 300; }},
      {"straight staves, the runs coming up the column", true, Staves},
      {"slanted lines, the runs coming up the column", true, [] { Staves(), Shape(0, 100, 2048, 300); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreeStaves();
    SetBlankPage(120, 300);
    SetMarkRuns(120, 300, c.falling);
    c.staves();
    MarkStaveLineRuns();
    int32_t on = 0;
    for (int32_t i = 0; i < VerticalRunCount; ++i) {
      const VerticalRun& r = VerticalRuns[i];
      const Fit byTop = FitAt(r.top, r.end, r.column, -1), byCentre = FitAt(r.top, r.end, r.column, 0),
                byEnd = FitAt(r.top, r.end, r.column, 1);
      ASSERT_EQ(r.topOnLine, byTop.top) << "column " << r.column << " run " << r.top << ".." << r.end;
      ASSERT_EQ(r.bottomOnLine, byEnd.end) << "column " << r.column << " run " << r.top << ".." << r.end;
      ASSERT_EQ(r.onLine, byCentre.top && byCentre.end) << "column " << r.column << " run " << r.top << ".." << r.end;
      on += r.topOnLine + r.bottomOnLine + r.onLine;
    }
    // Marks of both kinds, so that neither is taken for granted.
    EXPECT_GT(on, 0);
    EXPECT_LT(on, 3 * VerticalRunCount);
  }
}

}  // namespace
