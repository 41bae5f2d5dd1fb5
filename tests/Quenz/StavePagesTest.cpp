// Stave finding on typeset test pages: every page's truth file says what its source typesets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "PageImage.h"
#include "StaveDigest.h"
#include "Quenz/Findscal.h"
#include "Quenz/Findstav.h"
#include "Quenz/Edgefeat.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/Muslref.h"
#include "Quenz/Stavefind.h"
#include "Quenz/vertsegs.h"

namespace {

// A page's truth file: one key per line; "#" starts a comment line.
//   lines n...        line count of every stave, top to bottom
//   systems n...      staves per system
//   interline px      of the staves with more than one line
//   ends l r          every stave's first column and the column after its last, or
//   ends l r l r ...  one pair per stave
//   end-tolerance px  how far a found end may lie from the truth (2.5 unless given)
//   braces b...       per stave 1 when a brace joins it to the stave below (all 0 unless given)
struct Truth {
  std::vector<int> lines;
  std::vector<int> systemSizes;
  double interline = 0;
  std::vector<double> ends;
  double endTolerance = 2.5;
  std::vector<int> braces;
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
      for (double v; words >> v;) t.ends.push_back(v);
    } else if (key == "end-tolerance") {
      words >> t.endTolerance;
    } else if (key == "braces") {
      for (int v; words >> v;) t.braces.push_back(v);
    }
  }
  if (t.braces.empty()) t.braces.assign(t.lines.size(), 0);
  return t;
}

// The learned references the build renders tell braces from bar lines.

class StavePages : public EngineTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void TearDown() override {
    quenz::FreeLearnedReferences();
    EngineTest::TearDown();
  }
};

TEST_P(StavePages, FindsTheStavesTheSourceTypesets) {
  std::string base = std::string(VT_FIXTURES_DIR) + "/Quenz/pages/" + GetParam();
  Truth truth = ReadTruth(base + ".txt");
  ASSERT_FALSE(truth.lines.empty());
  ASSERT_NO_FATAL_FAILURE(StartEngineWithReferences());
  LoadPageImage(base + ".png");
  ASSERT_EQ(quenz::FindStaves(nullptr, nullptr), quenz::kStavesFound);
  ASSERT_EQ(quenz::GetStaveCount(), int32_t(truth.lines.size()));
  for (int32_t s = 0; s < quenz::GetStaveCount(); ++s) {
    SCOPED_TRACE("stave " + std::to_string(s));
    EXPECT_EQ(quenz::GetStaveLineCount(s), truth.lines[size_t(s)]);
    if (truth.lines[size_t(s)] > 1) {
      EXPECT_NEAR(quenz::GetStaveInterline(s) / 1024.0, truth.interline, 0.5);
    }
    if (!truth.ends.empty()) {
      size_t pair = truth.ends.size() == 2 ? 0 : 2 * size_t(s);
      ASSERT_LT(pair + 1, truth.ends.size());
      EXPECT_NEAR(quenz::GetStaveLeft(s), truth.ends[pair], truth.endTolerance);
      EXPECT_NEAR(quenz::GetStaveRight(s), truth.ends[pair + 1], truth.endTolerance);
    }
    EXPECT_EQ(quenz::GetStaveJoinedToBelow(s), truth.braces.at(size_t(s)));
  }
  ASSERT_EQ(quenz::GetSystemCount(), int32_t(truth.systemSizes.size()));
  for (int32_t k = 0; k < quenz::GetSystemCount(); ++k)
    EXPECT_EQ(quenz::GetSystemStaveCount(k), truth.systemSizes[size_t(k)]) << "system " << k;
}

// Stave finding is tuned for speed without changing a single result: every page's results are
// pinned by a recorded digest. VT_RECORD_STAVE_DIGESTS=1 writes the digests anew (only after a
// change that is meant to alter the results).
void ExpectRecordedDigest(const std::string& base) {
  ASSERT_NO_FATAL_FAILURE(StartEngineWithReferences());
  LoadPageImage(base + ".png");
  ASSERT_EQ(quenz::FindStaves(nullptr, nullptr), quenz::kStavesFound);
  std::string digest = stavedigest::StaveTableDigest();
  std::string path = base + ".digest";
  if (std::getenv("VT_RECORD_STAVE_DIGESTS")) {
    std::ofstream(path) << digest;
    GTEST_SKIP() << "recorded " << path;
  }
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(digest, expected.str());
}

TEST_P(StavePages, ResultsMatchTheirRecordedDigest) {
  ExpectRecordedDigest(std::string(VT_FIXTURES_DIR) + "/Quenz/pages/" + GetParam());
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

// The finders' test pages (heads, beams, marks at several resolutions, grey and noisy scans) are
// read through the same stave finding: their results are pinned the same way.
class StaveDigestPages : public StavePages {};
TEST_P(StaveDigestPages, ResultsMatchTheirRecordedDigest) {
  ExpectRecordedDigest(std::string(VT_FIXTURES_DIR) + "/Quenz/pages/" + GetParam());
}

INSTANTIATE_TEST_SUITE_P(Finders, StaveDigestPages,
                         ::testing::Values("heads-150", "heads-300", "heads-600", "heads-300-grey", "heads-300-noisy",
                                           "beams-150", "beams-300", "beams-600", "beams-300-grey", "beams-300-noisy",
                                           "marks-150", "marks-300", "marks-600", "marks-300-grey", "marks-300-noisy"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n) if (c == '-') c = '_';
                           return n;
                         });

}  // namespace
