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
#include "Quenz/Intmath.h"
#include "Quenz/config.h"
#include "text/Badwords.h"
#include "text/Candlist.h"
#include "text/Posnscal.h"
#include "text/SegmentPaths.h"
#include "text/Segspell.h"
#include "text/Spell.h"
#include "text/Textlref.h"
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

// The bad-word search over a word of two one-segment cells: the path of two cells comes first, the
// one cell spanning both (which costs a join) second. The word cost of the two-cell reading is set
// through its candidates' cost.
class BadWordRules : public WordScoring {
 protected:
  void SetUp() override {
    WordScoring::SetUp();
    // The line estimate measures cells against the letter models.
    const std::string refs = std::string(VT_RESOURCE_DIR) + "/Quenz/Learned/Text";
    if (!std::ifstream(refs)) GTEST_SKIP() << "no letter references at " << refs;
    quenz::BuildMathTables();
    InitGaussianTable();
    ASSERT_EQ(LoadLetterRefsFrom(refs.c_str()), nullptr);
  }
  void TearDown() override {
    FreeLetterRefs();
    ResetBadWordSearch();
    enginetext::FreeSegmentPathTables();
    WordScoring::TearDown();
  }
  static int32_t Free(int32_t) { return 0; }
  static int32_t Join(int32_t) { return 500; }
  void Cells(char first, char second, int32_t cost, bool unreadableJoin) {
    FreeCharCache();
    ResetCharCache();
    SetCandidateCostScale(9);
    // The search needs the line's character width: estimated over the two cells, then their
    // candidates set again, as the estimate refits them.
    for (int pass = 0; pass < 2; ++pass) {
      Cell(0, 1, {{first, cost}});
      Cell(1, 2, {{second, cost}});
      int16_t cuts[3] = {0, 1, 2};
      if (pass == 0) EstimatePositionAndScale(CharCutList{2, cuts}, 20);
    }
    if (unreadableJoin) Cell(0, 2, {});
  }
  // The smallest candidate cost whose two-cell reading has a word cost in [low, high); -1 if none.
  int32_t CostFor(char first, char second, int32_t low, int32_t high) {
    for (int32_t cost = 0; cost <= 8000; cost += 5) {
      Cells(first, second, cost, false);
      int32_t w = Score({0, 1, 2}, 30, kReadText).wordCost;
      if (w >= low && w < high) return cost;
    }
    return -1;
  }
  SegmentedWord Search() {
    SegmentedWord word = Score({0, 1, 2}, 30, kReadText);
    enginetext::SegmentPathTable table;
    enginetext::CreatePathTable(table, 32, kBadWordMinPaths);
    RereadBadWord(table, word, Free, Free, Join, 1000, kReadText);
    return word;
  }
};

// After one path of two cells the search stops below 426 for a word without an unsafe pair, but
// below 326 for one that shows "rn" (which is as often a misread "m").
TEST_F(BadWordRules, AnUnsafePairInTheWordNeedsACost100Lower) {
  struct Case {
    char first, second;
    int32_t low, high;  // the word cost of the first reading
    int32_t tries, classified;
  } cases[] = {
      {'t', 'a', 326, 426, 1, 0},  // safe: done after the first path
      {'r', 'n', 326, 426, 2, 1},  // unsafe: the spanning cell is read too
      {'t', 'a', 426, 440, 2, 1},  // safe, but too dear for one path
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.first) + c.second + " " + std::to_string(c.low));
    int32_t cost = CostFor(c.first, c.second, c.low, c.high);
    ASSERT_GE(cost, 0) << "no candidate cost gives that word cost";
    Cells(c.first, c.second, cost, false);
    SegmentedWord w = Search();
    EXPECT_EQ(w.text, std::string({c.first, c.second}));
    EXPECT_EQ(GetBadWordSearchTries(), c.tries);
    EXPECT_EQ(GetBadWordSearchClassified(), c.classified);
  }
}

// A path through a cell already found unreadable is not classified again but counts as a try, and
// that try can end the search.
TEST_F(BadWordRules, APathThroughAnUnreadableCellIsSkippedButCounted) {
  struct Case {
    int32_t low, high;
    bool unreadableJoin;
    int32_t tries, classified;
  } cases[] = {
      {426, 452, true, 2, 0},   // the skipped path's try lifts the bar over the word cost
      {426, 452, false, 2, 1},  // the same word with the spanning cell still unread: classified
      {2000, 3000, true, 6, 0},  // never cheap enough: both paths in each of the three rounds
      {2000, 3000, false, 6, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.low) + (c.unreadableJoin ? " unreadable" : " unread"));
    int32_t cost = CostFor('t', 'a', c.low, c.high);
    ASSERT_GE(cost, 0) << "no candidate cost gives that word cost";
    Cells('t', 'a', cost, c.unreadableJoin);
    SegmentedWord w = Search();
    EXPECT_STREQ(w.text, "ta");
    EXPECT_EQ(GetBadWordSearchTries(), c.tries);
    EXPECT_EQ(GetBadWordSearchClassified(), c.classified);
  }
}

}  // namespace
