// Stave finishing where the staves meet the page's edges: ends found against the first and last
// columns, links between staves near them, line rows at the first and last rows, skewed lines, and
// a width that is no whole number of words. Each page's whole result (the stave table and the run
// marks) is held by its digest.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "Quenz/Findstav.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Stavefind.h"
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
  for (int n = 0; n < dots; ++n) set(int(random() % unsigned(height)), int(random() % unsigned(width)));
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
