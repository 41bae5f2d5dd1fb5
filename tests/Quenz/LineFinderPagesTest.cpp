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

// The most false objects, in percent of the true ones, the finders give alone on a clean page.
struct RawFalse {
  const char* page;
  double stems, beams, slurs;
};
constexpr RawFalse kRawFalse[] = {{"heads-300", 54.0, 0.0, 0.0}, {"beams-300", 37.0, 317.0, 0.0},
                                  {"marks-300", 63.0, 0.0, 59.0}};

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
  // The targets after the resolution of the object graph (RecognisedLinesPagesTest) are 95 % found
  // for stems and beams, 85 % for slurs and ties; the finders alone find every one on these pages.
  // Their false ones here are for the graph to tell apart (clef and flag strokes as stems, filled
  // heads as short beams, ties' and hairpins' look-alikes as slurs); the bounds guard what they
  // reach alone.
  const RawFalse* bound = nullptr;
  for (const RawFalse& r : kRawFalse)
    if (std::string(r.page) == page) bound = &r;
  ASSERT_NE(bound, nullptr) << "every clean page has its bounds";
  EXPECT_GE(fs.FoundPercent(), 100.0);
  EXPECT_LE(fs.FalsePercent(), bound->stems);
  if (fb.truth > 0) {
    EXPECT_GE(fb.FoundPercent(), 100.0);
    EXPECT_LE(fb.FalsePercent(), bound->beams);
  }
  if (fl.truth > 0) {
    EXPECT_GE(fl.FoundPercent(), 100.0);
    EXPECT_LE(fl.FalsePercent(), bound->slurs);
  }
}

INSTANTIATE_TEST_SUITE_P(Typeset, LineFinderPages,
                         ::testing::Values(PageCase{"heads-300", true}, PageCase{"heads-150", false},
                                           PageCase{"heads-600", false}, PageCase{"beams-300", true},
                                           PageCase{"marks-300", true}),
                         PageCaseName);

}  // namespace
