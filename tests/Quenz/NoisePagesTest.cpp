// Pages of noise have no staves: the stave finder refuses them once it has their runs, before it
// chains them and searches them for candidates, where their "staves" took minutes to find and
// minutes more to read.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "PageImage.h"
#include "Quenz/Findstav.h"
#include "Quenz/Onebpp.h"

namespace {

// An A4 page at 150 dpi, each cell of cellWidth x cellHeight pixels black with the given share: a
// cell of one pixel is white noise, larger cells stand for grey noise made into black and white.
void SetNoisePage(int percent, int32_t cellWidth, int32_t cellHeight) {
  const int32_t w = 1240, h = 1754, words = (w + 31) / 32;
  std::vector<uint32_t> bits(size_t(words) * size_t(h), 0);
  uint32_t state = 7;
  const int32_t cellsAcross = (w + cellWidth - 1) / cellWidth;
  std::vector<uint8_t> cells;
  for (int32_t y = 0; y < h; ++y) {
    if (y % cellHeight == 0) {
      cells.assign(size_t(cellsAcross), 0);
      for (uint8_t& c : cells) {
        state = state * 1664525u + 1013904223u;
        c = int((state >> 8) % 100) < percent;
      }
    }
    for (int32_t x = 0; x < w; ++x)
      if (cells[size_t(x / cellWidth)]) bits[size_t(y) * size_t(words) + size_t(x / 32)] |= 1u << (x % 32);
  }
  ASSERT_EQ(quenz::SetPageBitmap(bits.data(), w, h, 0), nullptr);
}

std::vector<int32_t> gProgress;
void Record(int32_t percent) { gProgress.push_back(percent); }

class NoisePages : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    gProgress.clear();
  }
  void TearDown() override {
    quenz::FreeLearnedReferences();
    gProgress.clear();
    EngineTest::TearDown();
  }
};

TEST_F(NoisePages, AreRefusedAsPagesWithoutStavesBeforeTheCandidateSearch) {
  struct Case {
    const char* name;
    int percent;
    int32_t cellWidth, cellHeight;
  } cases[] = {
      {"white noise, half black", 50, 1, 1},
      {"white noise, a quarter black", 25, 1, 1},
      {"white noise, three quarters black", 75, 1, 1},
      {"grey noise in cells of 2 x 2", 50, 2, 2},
      {"grey noise in cells of 3 x 2", 40, 3, 2},
      // As a grey page of blurred noise is made black and white: a run in 15 rows, 37 % black.
      {"grey noise in cells of 3 x 3", 40, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quenz::EngineResetAll();
    gProgress.clear();
    ASSERT_NO_FATAL_FAILURE(StartEngineWithReferences());
    ASSERT_NO_FATAL_FAILURE(SetNoisePage(c.percent, c.cellWidth, c.cellHeight));
    EXPECT_EQ(quenz::FindStaves(Record, nullptr), quenz::kStavesFailed);
    EXPECT_EQ(quenz::GetStaveCount(), 0);
    // 10 comes with the runs; 25 would follow the line thickness, 50 the first candidate search.
    ASSERT_FALSE(gProgress.empty());
    EXPECT_LE(gProgress.back(), 10);
    quenz::FreeLearnedReferences();
  }
  // The quick search of the handwriting engine refuses them the same way.
  quenz::EngineResetAll();
  ASSERT_NO_FATAL_FAILURE(StartEngineWithReferences());
  ASSERT_NO_FATAL_FAILURE(SetNoisePage(50, 1, 1));
  EXPECT_EQ(quenz::FindStavesQuick(1, nullptr, nullptr), quenz::kStavesFailed);
}

// Noise of cells of 4 x 4, three fifths black, has its runs as far apart as music: the finder takes
// parts of it for staves (23), but their spaces are as black as the rest of the page.
TEST_F(NoisePages, StavesWhoseSpacesAreBlackAreNone) {
  ASSERT_NO_FATAL_FAILURE(StartEngineWithReferences());
  ASSERT_NO_FATAL_FAILURE(SetNoisePage(60, 4, 4));
  EXPECT_EQ(quenz::FindStaves(Record, nullptr), quenz::kStavesFailed);
  EXPECT_EQ(quenz::GetStaveCount(), 0);
  // Found after the candidate search.
  ASSERT_FALSE(gProgress.empty());
  EXPECT_GT(gProgress.back(), 10);
}

// Pages of music with the most runs to a column keep their staves: dense note heads and beams at
// 150 dpi and a noisy scan.
TEST_F(NoisePages, PagesOfMusicWithManyRunsKeepTheirStaves) {
  for (const char* page : {"heads-150", "beams-150", "marks-150", "beams-300-noisy", "single-200"}) {
    SCOPED_TRACE(page);
    quenz::EngineResetAll();
    ASSERT_NO_FATAL_FAILURE(StartEngineWithReferences());
    ASSERT_NO_FATAL_FAILURE(LoadPageImage(std::string(VT_FIXTURES_DIR) + "/Quenz/pages/" + page + ".png"));
    EXPECT_EQ(quenz::FindStaves(nullptr, nullptr), quenz::kStavesFound);
    EXPECT_GT(quenz::GetStaveCount(), 0);
    quenz::FreeLearnedReferences();
  }
}

}  // namespace
