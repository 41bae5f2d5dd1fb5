// Ledger lines and note heads on typeset test pages, against the truth the page's layers give
// ("<page>.objects"): how many true objects are found, with the right shape, and how many found
// ones are false. The figures are printed for every page, scan-like copies and other resolutions
// included; the clean 300 dpi pages are held to what they reach (below).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "HeadTruth.h"
#include "PageImage.h"
#include "TruthPages.h"
#include "Quenz/Edgefeat.h"
#include "Quenz/Findhead.h"
#include "Quenz/Findledg.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/Muslref.h"
#include "Quenz/StandIns.h"
#include "Quenz/concmpts.h"
#include "Quenz/Findbeam.h"
#include "Quenz/Findstem.h"
#include "Quenz/findbarl.h"
#include "Quenz/findslur.h"

namespace {

// What the finders reach alone on the clean 300 dpi pages, guarded until the later stages take
// their part. The targets are heads found 97 %, right shape 95 %, false 10 %, and ledgers found
// 95 %, false 5 %, which the heads page meets. Its one missed head is a hollow head on a heavy
// ledger line in a chord of thirds, with the neighbour's ledger and the stem through its box.
// Found twice, in two shapes or at two stave positions, a head counts once as found and once as
// false (found twice in one shape and place, it is kept once). The one false head of the beams
// page is a true one: the page's layers give the two hollow heads of a chord of a third, one
// above the other, a single box. These pages have no false ledgers.
// The heads page at 150 and 600 dpi is held to the heads it finds (hollow and whole heads on heavy
// ledger lines among them); its false heads are only reported.
struct PageGuard {
  const char* page;
  double ledgersFalse, headsFound, headsShape, headsFalse;
};
const PageGuard kGuards[] = {
    {"heads-300", 0.0, 98.0, 98.0, 0.0},
    {"beams-300", 0.0, 99.0, 99.0, 1.1},
    {"marks-300", 0.0, 99.0, 99.0, 0.0},
    {"heads-150", 0, 91.0, 89.0, 0},
    {"heads-600", 0, 98.0, 98.0, 0},
};
const PageGuard* GuardOf(const std::string& page) {
  for (const PageGuard& g : kGuards)
    if (page == g.page) return &g;
  return nullptr;
}

class FinderPages : public EngineTest, public ::testing::WithParamInterface<PageCase> {
 protected:
  void TearDown() override {
    quenz::FreeLearnedReferences();
    EngineTest::TearDown();
  }
};

TEST_P(FinderPages, FindsTheHeadsAndLedgersOfTheLayers) {
  const std::string pages = std::string(VT_FIXTURES_DIR) + "/Quenz/pages/";
  std::string base = pages + GetParam().name;
  std::vector<TruthBox> truth = ReadObjects(pages + TruthNameOf(GetParam().name) + ".objects");
  ASSERT_FALSE(truth.empty()) << base;
  ASSERT_NO_FATAL_FAILURE(StartEngineWithReferences());
  LoadPageImage(base + ".png");
  ASSERT_EQ(quenz::FindStaves(nullptr, nullptr), quenz::kStavesFound);
  quenz::InitEndPoints();
  quenz::FindLedgerLines();
  quenz::FindNoteHeads();
  // VT_PRINT_HEADS lists the false and the missed heads and ledgers of every page.
  std::string report;
  std::string* listed = std::getenv("VT_PRINT_HEADS") ? &report : nullptr;
  ObjectFigures heads = MatchHeads(truth, [](int32_t) { return true; }, listed);
  ObjectFigures ledgers = MatchLedgers(truth, [](int32_t) { return true; }, listed);
  std::printf("%s", report.c_str());
  std::printf("[ figures  ] %s: heads %d true, found %.1f %%, right shape %.1f %%, false %.1f %%; "
              "ledgers %d true, found %.1f %%, false %.1f %%\n",
              GetParam().name, heads.truth, heads.FoundPercent(), heads.ShapePercent(), heads.FalsePercent(),
              ledgers.truth, ledgers.FoundPercent(), ledgers.FalsePercent());
  EXPECT_EQ(quenz::GetEndPointCount(), 2 * (quenz::GetHeadCount() + quenz::GetLedgerCount()));
  const PageGuard* guard = GuardOf(GetParam().name);
  if (!GetParam().targets) {
    if (guard == nullptr) return;
    EXPECT_GE(heads.FoundPercent(), guard->headsFound);
    EXPECT_GE(heads.ShapePercent(), guard->headsShape);
    return;
  }
  ASSERT_NE(guard, nullptr) << GetParam().name;
  EXPECT_GE(ledgers.FoundPercent(), 95.0);
  EXPECT_LE(ledgers.FalsePercent(), guard->ledgersFalse);
  EXPECT_GE(heads.FoundPercent(), guard->headsFound);
  EXPECT_GE(heads.ShapePercent(), guard->headsShape);
  EXPECT_LE(heads.FalsePercent(), guard->headsFalse);
}

// Two pages in a row through stave finding and the page pipeline: each run's release gives back
// every block, the finders' tables and components included.
TEST(FinderPipeline, TwoPagesInARowLeaveNothingAllocated) {
  quenz::EngineResetAll();
  for (const char* name : {"heads-300", "heads-150"}) {
    SCOPED_TRACE(name);
    ASSERT_NO_FATAL_FAILURE(StartEngineWithReferences());
    LoadPageImage(std::string(VT_FIXTURES_DIR) + "/Quenz/pages/" + name + ".png");
    ASSERT_EQ(quenz::FindStaves(nullptr, nullptr), quenz::kStavesFound);
    ASSERT_EQ(quenz::RecognisePage(nullptr, nullptr, 1.0f), 0);
    EXPECT_GT(quenz::GetHeadCount(), 0);
    EXPECT_GT(quenz::GetLedgerCount(), 0);
    EXPECT_GT(quenz::GetStemCount(), 0);
    EXPECT_GT(quenz::GetBarlineCount(), 0);
    quenz::EngineRelease(1);
    EXPECT_EQ(quenz::GetHeadCount(), 0);
    EXPECT_EQ(quenz::GetLedgerCount(), 0);
    EXPECT_EQ(quenz::GetStemCount(), 0);
    EXPECT_EQ(quenz::GetBeamCount(), 0);
    EXPECT_EQ(quenz::GetSlurCount(), 0);
    EXPECT_EQ(quenz::GetBarlineCount(), 0);
    EXPECT_EQ(quenz::GetComponentCount(), 0);
    EXPECT_EQ(quenz::HeapOutsideBlocks(), 0);
  }
  quenz::EngineResetAll();
}

INSTANTIATE_TEST_SUITE_P(Typeset, FinderPages, FinderPageCases(), PageCaseName);

}  // namespace
