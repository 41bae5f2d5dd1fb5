// The object graph on the typeset test pages: the page pipeline runs to its end without stopping
// the engine, every head and ledger found gets its node, and on the piano page the share of the
// stemmed heads joined to a stem is reported.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "EngineFixture.h"
#include "PageImage.h"
#include "Quenz/Edgefeat.h"
#include "Quenz/Findhead.h"
#include "Quenz/Findledg.h"
#include "Quenz/Fxdszsym.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/Mocgkey.h"
#include "Quenz/Muslref.h"
#include "Quenz/StandIns.h"
#include "Quenz/mocgcalc.h"
#include "Quenz/mocgraph.h"

namespace {

class GraphPages : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    quenz::EngineResetAll();
    ASSERT_NO_FATAL_FAILURE(StartEngineWithReferences());
  }
  void TearDown() override { quenz::EngineResetAll(); }
  // Stave finding and the page pipeline under the engine's guard; false when the engine stopped.
  static bool Recognise(const char* name) {
    LoadPageImage(std::string(VT_FIXTURES_DIR) + "/Quenz/pages/" + name + ".png");
    int32_t r = quenz::GuardEngineEntry(
        [] {
          if (quenz::FindStaves(nullptr, nullptr) != quenz::kStavesFound) return 2;
          return quenz::RecognisePage(nullptr, nullptr, 1.0f);
        },
        -1);
    return r == 0;
  }
};

TEST_P(GraphPages, RunToTheEndWithANodeForEveryObject) {
  ASSERT_TRUE(Recognise(GetParam()));
  // A TAB stave has fret numbers, not heads.
  if (std::string(GetParam()) != "tab-400") {
    ASSERT_GT(quenz::GetHeadCount(), 0);
  }
  for (int32_t i = 0; i < quenz::GetHeadCount(); ++i)
    ASSERT_TRUE(quenz::MocgHasNode(quenz::MakeMocgKey(i, quenz::kKindHead))) << "head " << i;
  for (int32_t i = 0; i < quenz::GetLedgerCount(); ++i)
    ASSERT_TRUE(quenz::MocgHasNode(quenz::MakeMocgKey(i, quenz::kKindLedger))) << "ledger " << i;
  // The resolution after the graph may delete nodes (heads without stems, while no stems are
  // found): every node made counts, live or not.
  EXPECT_GE(quenz::MocgNodeCount(), quenz::GetHeadCount() + quenz::GetLedgerCount());
  struct Count {
    int32_t joints = 0, conflicts = 0;
  } count;
  quenz::MocgForEachNode(
      [](quenz::MocgNode* n, void* c) {
        auto* k = static_cast<Count*>(c);
        for (int32_t i = 0; i < quenz::MocgEdgeCount(n); ++i) (quenz::MocgEdgeWeight(n, i) > 0 ? k->joints : k->conflicts) += 1;
      },
      &count);
  std::printf("%s: %d nodes, %d live, %d joint and %d conflict edge entries\n", GetParam(), quenz::MocgNodeCount(),
              quenz::MocgLiveNodeCount(), count.joints, count.conflicts);
}

INSTANTIATE_TEST_SUITE_P(Typeset, GraphPages,
                         ::testing::Values("heads-300", "piano-300", "single-300", "coda-300", "perc-300", "tab-400"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

class PianoGraph : public GraphPages {};

TEST_F(PianoGraph, ReportsTheShareOfStemmedHeadsJoinedToAStem) {
  ASSERT_TRUE(Recognise("piano-300"));
  if (quenz::GetStemCount() == 0) GTEST_SKIP() << "the stem finder has not found stems on this page yet";
  int32_t stemmed = 0, joined = 0;
  for (int32_t i = 0; i < quenz::GetHeadCount(); ++i) {
    if (!quenz::IsStemmedHeadShape(quenz::GetHeadShape(i))) continue;
    ++stemmed;
    joined += quenz::GetHeadStem(i, 0) >= 0 || quenz::GetHeadStem(i, 1) >= 0;
  }
  ASSERT_GT(stemmed, 0);
  // The page's source (piano.ly) has 16 quarter notes, each with its stem, and four whole notes.
  constexpr int kSourceStemmedNotes = 16;
  std::printf("piano-300: %d of %d stemmed heads found joined to a stem (%.1f %%); the source has %d stemmed notes\n",
              joined, stemmed, 100.0 * joined / stemmed, kSourceStemmedNotes);
}

// What the resolution keeps and the separate-symbol pass finds on the piano page: the figures are
// printed; held against the page's source only once stems are found (without them every stemmed
// head goes).
TEST_F(PianoGraph, ReportsTheHeadsKeptAndTheSymbolsFound) {
  ASSERT_TRUE(Recognise("piano-300"));
  int32_t kept = 0;
  for (int32_t i = 0; i < quenz::GetHeadCount(); ++i) {
    quenz::MocgKey key = quenz::MakeMocgKey(i, quenz::kKindHead);
    kept += quenz::MocgHasNode(key) && !quenz::MocgFindNode(key)->deleted;
  }
  auto live = [](quenz::FixedSizeSymbolPredicate p) {
    int32_t* list = nullptr;
    int32_t n = quenz::ListFixedSizeSymbols(p, &list);
    quenz::HeapFree(list);
    return n;
  };
  int32_t times = 0;
  for (int32_t i = 0; i < quenz::GetFixedSizeSymbolCount(); ++i)
    times += !quenz::IsFixedSizeSymbolDeleted(i) && quenz::IsTimeSignatureClass(quenz::GetFixedSizeSymbolClass(i));
  std::printf("piano-300: %d of %d heads kept; %d clefs, %d key and %d time signatures, %d rests, %d accidentals\n", kept,
              quenz::GetHeadCount(), live(quenz::IsLiveClefSymbol), live(quenz::IsLiveKeySignatureSymbol), times,
              live(quenz::IsLiveRestSymbol), live(quenz::IsLiveAccidentalSymbol));
  if (quenz::GetStemCount() == 0) GTEST_SKIP() << "the stem finder has not found stems on this page yet";
  EXPECT_GT(kept, 0);
  EXPECT_GT(live(quenz::IsLiveClefSymbol), 0);
}

}  // namespace
