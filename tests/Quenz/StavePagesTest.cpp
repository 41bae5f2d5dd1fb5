// Stave finding on typeset test pages: every page's truth file says what its source typesets.
#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "Quenz/Findscal.h"
#include "Quenz/Findstav.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Stavefind.h"
#include "Quenz/vertsegs.h"

namespace {

struct Truth {
  std::vector<int> lines;         // per stave, top to bottom
  std::vector<int> systemSizes;   // staves per system
  double interline = 0;           // pixels, of the staves with more than one line
  double left = -1, right = -1;   // the staves' first column and the column after the last
};

Truth ReadTruth(const std::string& path) {
  Truth t;
  std::ifstream in(path);
  std::string key;
  while (in >> key) {
    std::string rest;
    std::getline(in, rest);
    std::istringstream words(rest);
    if (key == "lines") {
      for (int v; words >> v;) t.lines.push_back(v);
    } else if (key == "systems") {
      for (int v; words >> v;) t.systemSizes.push_back(v);
    } else if (key == "interline") {
      words >> t.interline;
    } else if (key == "ends") {
      words >> t.left >> t.right;
    }
  }
  return t;
}

void LoadPage(const std::string& path) {
  QImage image(QString::fromStdString(path));
  ASSERT_FALSE(image.isNull()) << path;
  image = image.convertToFormat(QImage::Format_Grayscale8);
  int w = image.width(), h = image.height(), words = (w + 31) / 32;
  std::vector<uint32_t> bits(size_t(words) * size_t(h), 0);
  for (int y = 0; y < h; ++y) {
    const uchar* row = image.constScanLine(y);
    for (int x = 0; x < w; ++x)
      if (row[x] < 128) bits[size_t(y) * size_t(words) + size_t(x / 32)] |= 1u << (x % 32);
  }
  ASSERT_EQ(quenz::SetPageBitmap(bits.data(), w, h, 0), nullptr);
}

class StavePages : public EngineTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(StavePages, FindsTheStavesTheSourceTypesets) {
  std::string base = std::string(VT_FIXTURES_DIR) + "/Quenz/pages/" + GetParam();
  Truth truth = ReadTruth(base + ".txt");
  ASSERT_FALSE(truth.lines.empty());
  ASSERT_TRUE(quenz::HeapInit());
  LoadPage(base + ".png");
  ASSERT_EQ(quenz::FindStaves(nullptr, nullptr), quenz::kStavesFound);
  ASSERT_EQ(quenz::GetStaveCount(), int32_t(truth.lines.size()));
  for (int32_t s = 0; s < quenz::GetStaveCount(); ++s) {
    SCOPED_TRACE("stave " + std::to_string(s));
    EXPECT_EQ(quenz::GetStaveLineCount(s), truth.lines[size_t(s)]);
    if (truth.lines[size_t(s)] > 1) {
      EXPECT_NEAR(quenz::GetStaveInterline(s) / 1024.0, truth.interline, 0.5);
    }
    if (truth.left >= 0) {
      EXPECT_NEAR(quenz::GetStaveLeft(s), truth.left, 2.5);
      EXPECT_NEAR(quenz::GetStaveRight(s), truth.right, 2.5);
    }
  }
  ASSERT_EQ(quenz::GetSystemCount(), int32_t(truth.systemSizes.size()));
  for (int32_t k = 0; k < quenz::GetSystemCount(); ++k)
    EXPECT_EQ(quenz::GetSystemStaveCount(k), truth.systemSizes[size_t(k)]) << "system " << k;
}

INSTANTIATE_TEST_SUITE_P(Typeset, StavePages,
                         ::testing::Values("single-200", "single-300", "piano-300", "tab-400", "perc-300", "coda-300",
                                           "single-300-rotated", "single-300-noisy", "piano-300-rotated",
                                           "piano-300-grey"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n) if (c == '-') c = '_';
                           return n;
                         });

}  // namespace
