// Bar lines on the typeset test pages against the bar lines of the page's layers.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "PageImage.h"
#include "TruthPages.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/StandIns.h"
#include "Quenz/findbarl.h"

namespace {

// The bar lines of the page's truth.
std::vector<TruthBox> ReadBars(const std::string& path) {
  std::vector<TruthBox> bars;
  for (const TruthBox& b : ReadObjects(path))
    if (b.kind == "barline") bars.push_back(b);
  return bars;
}

class BarlinePages : public EngineTest, public ::testing::WithParamInterface<PageCase> {};

// A found bar line matches an unmatched true one whose columns it meets (two pixels of slack) and
// whose rows hold the middle of its stave.
TEST_P(BarlinePages, FindsTheBarlinesOfTheLayer) {
  std::string base = std::string(VT_FIXTURES_DIR) + "/Quenz/pages/" + GetParam().name;
  std::vector<TruthBox> truth = ReadBars(base + ".objects");
  ASSERT_FALSE(truth.empty()) << base;
  ASSERT_TRUE(quenz::HeapInit());
  ASSERT_EQ(quenz::BuildMathTables(), nullptr);
  LoadPageImage(base + ".png");
  ASSERT_EQ(quenz::FindStaves(nullptr, nullptr), quenz::kStavesFound);
  quenz::InitEndPoints();
  quenz::FindBarlines();
  int32_t count = quenz::GetBarlineCount(), found = 0, falseOnes = 0;
  std::vector<bool> taken(truth.size(), false);
  for (int32_t i = 0; i < count; ++i) {
    const quenz::BarlineRecord& b = quenz::GetBarline(i);
    int32_t middle = (quenz::PointLow(quenz::GetBarlineTopEnd(i)) + quenz::PointLow(quenz::GetBarlineBottomEnd(i))) / 2;
    bool matched = false;
    for (size_t k = 0; k < truth.size() && !matched; ++k) {
      const TruthBox& t = truth[k];
      if (taken[k] || b.left >= t.right + 2 || t.left >= b.right + 2 || middle < t.top || middle >= t.bottom) continue;
      taken[k] = matched = true;
      ++found;
    }
    falseOnes += !matched;
  }
  double foundPercent = 100.0 * found / double(truth.size());
  double falsePercent = 100.0 * falseOnes / double(truth.size());
  std::printf("[ figures  ] %s: bar lines %d true, found %.1f %%, false %.1f %%\n", GetParam().name,
              int32_t(truth.size()), foundPercent, falsePercent);
  EXPECT_EQ(quenz::GetEndPointCount(), 2 * count);
  if (!GetParam().targets) return;
  EXPECT_GE(foundPercent, 98.0);
  // The false ones are chord stems from ledger lines through the whole stave: every stave of this
  // page is the first of its system, where the stray test keeps a line that reaches out of the
  // stave, and no head is looked at here. The later steps that pair stems with heads take them
  // out; this guards what the finder reaches alone (the target after those steps is 2 %).
  EXPECT_LE(falsePercent, 45.0);
}

INSTANTIATE_TEST_SUITE_P(Typeset, BarlinePages, TypesetPageCases(), PageCaseName);

}  // namespace
