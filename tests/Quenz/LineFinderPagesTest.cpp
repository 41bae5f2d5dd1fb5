// Stems, beams, slurs and ties on the typeset test pages against the page's layers, found by the
// recognition steps up to the slur finder. The figures are printed for every page; the clean 300
// dpi pages must reach the targets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineFixture.h"
#include "LineTruth.h"
#include "PageImage.h"
#include "TruthPages.h"
#include "Quenz/Edgefeat.h"
#include "Quenz/Findbeam.h"
#include "Quenz/Findhead.h"
#include "Quenz/Findledg.h"
#include "Quenz/Findstem.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/Muslref.h"
#include "Quenz/StandIns.h"
#include "Quenz/findbarl.h"
#include "Quenz/findslur.h"

namespace {

class LineFinderPages : public EngineTest, public ::testing::WithParamInterface<PageCase> {
 protected:
  void TearDown() override {
    quenz::FreeLearnedReferences();
    EngineTest::TearDown();
  }
};

TEST_P(LineFinderPages, FindsTheStemsBeamsAndSlursOfTheLayers) {
  const char* page = GetParam().name;
  std::string base = std::string(VT_FIXTURES_DIR) + "/Quenz/pages/" + page;
  std::vector<TruthBox> truth = ReadObjects(base + ".objects");
  ASSERT_FALSE(truth.empty()) << base;
  ASSERT_NO_FATAL_FAILURE(StartEngineWithReferences());
  LoadPageImage(base + ".png");
  ASSERT_EQ(quenz::FindStaves(nullptr, nullptr), quenz::kStavesFound);
  quenz::InitEndPoints();
  quenz::FindLedgerLines();
  quenz::FindBarlines();
  quenz::FindNoteHeads();
  quenz::FindBeams();
  quenz::FindStems();
  quenz::FindSlurs();

  LineFigures fs = MatchLines(OfKind(truth, {"stem"}), FoundStems(), 2, OfKind(truth, {"barline", "brokenbar"}));
  LineFigures fb = MatchLines(OfKind(truth, {"beam"}), FoundBeams(), 2);
  LineFigures fl = MatchLines(OfKind(truth, {"slur", "tie"}), FoundSlurs(), 3);
  PrintLineFigures(page, "stems", fs);
  PrintLineFigures(page, "beams", fb);
  PrintLineFigures(page, "slurs and ties", fl);
  int32_t registered = quenz::GetStemCount() + quenz::GetBeamCount() + quenz::GetSlurCount() + quenz::GetHeadCount() +
                       quenz::GetLedgerCount() + quenz::GetBarlineCount();
  EXPECT_EQ(quenz::GetEndPointCount(), 2 * registered);
  if (!GetParam().targets) return;
  // The stems' targets are 95 % found and at most 5 % false, after the resolution of the object
  // graph (RecognisedLinesPagesTest). Here, before it, the false ones are the strokes of the treble
  // clefs (18 of 21) and of flags, which only the classification of symbols and the graph tell from
  // stems; this guards what the finder reaches alone.
  EXPECT_GE(fs.FoundPercent(), 95.0);
  EXPECT_LE(fs.FalsePercent(), 54.0);
  if (fb.truth > 0) {
    EXPECT_GE(fb.FoundPercent(), 95.0);
    EXPECT_LE(fb.FalsePercent(), 5.0);
  }
  if (fl.truth > 0) {
    EXPECT_GE(fl.FoundPercent(), 85.0);
    EXPECT_LE(fl.FalsePercent(), 10.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Typeset, LineFinderPages, TypesetPageCases(), PageCaseName);

}  // namespace
