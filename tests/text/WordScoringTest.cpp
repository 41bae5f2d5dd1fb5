// Word scoring on hand-made candidate lists: the shape machine, the beam, the spelling choice and
// the word's costs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "Quenz/Heapmem.h"
#include "Quenz/config.h"
#include "text/Candlist.h"
#include "text/Posnscal.h"
#include "text/Segspell.h"
#include "text/Spell.h"
#include "text/SpellCost.h"
#include "text/Userdict.h"

namespace fs = std::filesystem;

namespace {

// Segment k spans columns 20k to 20k + widths[k].
std::vector<int32_t> gWidths;
WordSegment TestSegment(int32_t k) { return {0, 20, 20 * k, 20 * k + gWidths.at(size_t(k)), 0, 0}; }

void BlankCell(const CharCutList& cutList, int32_t i, CellImage& out) {
  out.box[0] = 0;
  out.box[1] = 20;
  out.box[2] = 20 * cutList.cuts[i];
  out.box[3] = 20 * cutList.cuts[i + 1];
  out.image = nullptr;
}

class WordScoring : public ::testing::Test {
 protected:
  void SetUp() override {
    quenz::HeapInit();
    scratch = fs::temp_directory_path() / ("wordscoring-" + std::to_string(::getpid()));
    fs::create_directories(scratch / "Tolvereth/Quenz/User");
    setenv("XDG_DATA_HOME", scratch.c_str(), 1);
    std::ofstream(scratch / "Tolvereth/Quenz/User/dict.txt") << "ab turn\n";
    quenz::SetEngineDataRoot(VT_RESOURCE_DIR "/Quenz");
    ASSERT_EQ(InitSpelling("English"), nullptr);
    gWidths.assign(40, 10);
    SetWordSegmentSource(TestSegment);
    SetCellRenderer(BlankCell);
    FreePosnScaleAll();
    FreeCharCache();
    ResetCharCache();
    SetCandidateCostScale(9);
  }
  void TearDown() override {
    FreeCharCache();
    SetCellRenderer(nullptr);
    SetWordSegmentSource(nullptr);
    FreeUserDict();
    quenz::ResetEngineConfig();
    unsetenv("XDG_DATA_HOME");
    fs::remove_all(scratch);
  }
  // The cell between two cuts, classified (empty) and then given these candidates.
  void Cell(int16_t first, int16_t end, std::vector<std::pair<char, int32_t>> candidates) {
    int16_t cuts[2] = {first, end};
    CharCutList one{1, cuts};
    ASSERT_GE(ClassifyCharCell(one, 0), 0);
    CharCandidateList* list = GetCellCandidates(one, 0);
    list->count = int32_t(candidates.size());
    for (size_t k = 0; k < candidates.size(); ++k) {
      list->code[k] = uint8_t(candidates[k].first);
      list->matchCost[k] = candidates[k].second;
      list->fitCost[k] = 0;
      list->bias[k] = 0;
    }
  }
  SegmentedWord Score(std::vector<int16_t> cuts, int32_t beam, int32_t mode) {
    CharCutList list{int32_t(cuts.size()) - 1, cuts.data()};
    SegmentedWord word{};
    ScoreSegmentedWord(list, 77, 0, list.count, beam, word, mode);
    return word;
  }
  fs::path scratch;
};

TEST_F(WordScoring, ShapeMachine) {
  struct Case {
    const char* text;
    bool plausible;
  } cases[] = {{"Ab", true},   {"AB", true},  {"ab", true},  {"12", true},  {"a1", true},  {"abC", false},
               {"1ab", false}, {"a1b", false}, {"~", false}, {"a~", true},  {"Ab1", true}, {"12.5", true},
               {"A1", true}};
  for (const Case& c : cases) EXPECT_EQ(IsPlausibleWordShape(c.text), c.plausible) << c.text;
}

TEST_F(WordScoring, WordCostOfCertaintyAndPrior) {
  EXPECT_EQ(WordCostOf(0.5, 0.5), 710);
  EXPECT_EQ(WordCostOf(1.0, 1.0), WordCostOf(0.99999, 0.99999));
  EXPECT_LT(WordCostOf(0.9, 0.5), WordCostOf(0.5, 0.5));
  EXPECT_GT(WordCostOf(0.0, 0.5), 5000);
}

TEST_F(WordScoring, AnEmptyCellMarksTheWordUnread) {
  Cell(0, 1, {{'a', 100}});
  Cell(1, 2, {});
  Cell(2, 3, {{'c', 100}});
  SegmentedWord w = Score({0, 1, 2, 3}, 100, kReadText);
  EXPECT_STREQ(w.text, "a~c");
  EXPECT_EQ(w.wordCost, kEmptyCellWordCost);
  EXPECT_EQ(w.spellCost, 3 * 5120 + 61440);
  EXPECT_EQ(w.cellCount, 3);
  EXPECT_EQ(w.pathCost, 77);
  EXPECT_EQ(w.cuts[3], 3);
}

TEST_F(WordScoring, TheCheapestStringStaysFirstAndImplausibleOnesAreOverwritten) {
  Cell(0, 1, {{'a', 100}});
  Cell(1, 2, {{'B', 10}, {'C', 20}, {'b', 50}});
  // Beam of one: only the cheapest, though no word has that shape.
  EXPECT_STREQ(Score({0, 1, 2}, 1, kReadText).text, "aB");
  // Beam of two: "aC" fails the shape and gives its place to "ab", which the dictionary knows.
  SegmentedWord w = Score({0, 1, 2}, 2, kReadText);
  EXPECT_STREQ(w.text, "ab");
  EXPECT_EQ(w.spellCost, SpellingCost("ab", kReadText));
  // By length alone the cheaper characters win.
  EXPECT_STREQ(Score({0, 1, 2}, 2, kReadPlain).text, "aB");
}

TEST_F(WordScoring, CostsOfAChosenWord) {
  gWidths = std::vector<int32_t>(40, 10);
  gWidths[1] = 30;
  Cell(0, 1, {{'t', 600}});
  Cell(1, 2, {{'u', 900}, {'n', 1200}});
  Cell(2, 4, {{'m', 300}});
  SegmentedWord w = Score({0, 1, 2, 4}, 100, kReadText);
  EXPECT_STREQ(w.text, "tum");
  const int32_t h[3] = {600 * 9, 900 * 9, 300 * 9};
  // The last cell spans segments 2 and 3: from 40 to 70.
  EXPECT_EQ(w.charCost, (10 * h[0] + 30 * h[1] + 30 * h[2]) / 70 * 3);
  int32_t a = CostToNegLogProb(h[0]) + CostToNegLogProb(h[1]) + CostToNegLogProb(h[2]);
  EXPECT_EQ(w.wordCost, WordCostOf(std::exp(-a / 1024.0), std::pow(0.9, 5)));
  // Lyrics: an unlikely string costs more than its letters and length (spelling factor).
  SegmentedWord lyric = Score({0, 1, 2, 4}, 100, kReadLyrics);
  EXPECT_EQ(lyric.spellCost, SpellingCost("tum", kReadLyrics));
  double e = std::pow(0.9, 5) * std::pow(0.25, std::max(0.0, (lyric.spellCost / 3.0 - 3000) / 1000));
  EXPECT_EQ(lyric.wordCost, WordCostOf(std::exp(-a / 1024.0), e));
}

}  // namespace
