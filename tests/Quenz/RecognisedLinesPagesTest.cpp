// Stems, beams, slurs and ties and bar lines that the whole page road keeps (the finders, the
// object graph and the resolution of its ambiguities) on the typeset test pages, against the
// page's layers. The figures are printed for every page; the clean 300 dpi pages are held to the
// targets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineFixture.h"
#include "HeadTruth.h"
#include "LineTruth.h"
#include "PageImage.h"
#include "TruthPages.h"
#include "Quenz/EngineAbort.h"
#include "Quenz/Mocgkey.h"
#include "Quenz/Muslref.h"
#include "Quenz/StandIns.h"
#include "Quenz/mocgraph.h"

namespace {

enum class Line { Stems, Beams, Slurs, Barlines };

// The least share found on a clean page: what is reached, every true one. The targets are 95 % for
// stems and beams, 85 % for slurs and ties and 98 % for bar lines.
struct Least {
  const char* page;
  Line what;
  double found;
};
constexpr Least kLeast[] = {
    {"heads-300", Line::Stems, 100.0},    {"heads-300", Line::Beams, 100.0},
    {"heads-300", Line::Slurs, 100.0},    {"heads-300", Line::Barlines, 100.0},
    {"beams-300", Line::Stems, 100.0},    {"beams-300", Line::Slurs, 100.0},
    {"beams-300", Line::Barlines, 100.0}, {"beams-300", Line::Beams, 100.0},
    {"marks-300", Line::Stems, 100.0},    {"marks-300", Line::Beams, 100.0},
    {"marks-300", Line::Slurs, 100.0},    {"marks-300", Line::Barlines, 100.0},
};

// The least share of the true heads kept on a clean page. heads-300 loses one hollow head, in a
// chord of thirds on a heavy ledger line, that the finder never accepts.
struct LeastHeads {
  const char* page;
  double found;
};
constexpr LeastHeads kLeastHeads[] = {{"heads-300", 98.0}, {"beams-300", 100.0}, {"marks-300", 100.0}};

class RecognisedLinePages : public ::testing::TestWithParam<PageCase> {
 protected:
  void SetUp() override {
    quenz::EngineResetAll();
    ASSERT_NO_FATAL_FAILURE(StartEngineWithReferences());
  }
  void TearDown() override {
    quenz::FreeLearnedReferences();
    quenz::EngineResetAll();
  }
};

// An object is kept when its node outlived the resolution.
KeepObject LiveOfKind(int32_t kind) {
  return [kind](int32_t i) {
    quenz::MocgKey key = quenz::MakeMocgKey(i, kind);
    return quenz::MocgHasNode(key) && !quenz::MocgFindNode(key)->deleted;
  };
}

TEST_P(RecognisedLinePages, KeepTheLinesOfTheLayers) {
  const char* page = GetParam().name;
  std::string dir = std::string(VT_FIXTURES_DIR) + "/Quenz/pages/";
  std::vector<TruthBox> truth = ReadObjects(dir + TruthNameOf(page) + ".objects");
  ASSERT_FALSE(truth.empty()) << page;
  LoadPageImage(dir + page + ".png");
  int32_t r = quenz::GuardEngineEntry(
      [] {
        if (quenz::FindStaves(nullptr, nullptr) != quenz::kStavesFound) return 2;
        return quenz::RecognisePage(nullptr, nullptr, 1.0f);
      },
      -1);
  ASSERT_EQ(r, 0);
  LineFigures stems = MatchLines(OfKind(truth, {"stem"}), FoundStems(LiveOfKind(quenz::kKindStem)), 2,
                                 OfKind(truth, {"barline", "brokenbar"}));
  LineFigures beams = MatchLines(OfKind(truth, {"beam"}), FoundBeams(LiveOfKind(quenz::kKindBeam)), 2);
  LineFigures slurs = MatchLines(OfKind(truth, {"slur", "tie"}), FoundSlurs(LiveOfKind(quenz::kKindSlur)), 3);
  // Dashed and dotted bar lines never hold the three quarters of a stave's free height in one column
  // that a bar-line candidate needs: they are not counted, and what is found on them is not false.
  LineFigures bars = MatchLines(OfKind(truth, {"barline"}), FoundBarlines(LiveOfKind(quenz::kKindBarline)), 2,
                                OfKind(truth, {"brokenbar"}));
  PrintLineFigures(page, "kept stems", stems);
  PrintLineFigures(page, "kept beams", beams);
  PrintLineFigures(page, "kept slurs and ties", slurs);
  PrintLineFigures(page, "kept bar lines", bars);
  // The heads and ledgers the resolution keeps: the finders' duplicates and look-alikes (ledger rows
  // along hairpins, slurs and brackets) are left to it.
  ObjectFigures heads = MatchHeads(truth, LiveOfKind(quenz::kKindHead));
  std::printf("[ figures  ] %s: kept heads %d true, found %.1f %%, right shape %.1f %%, false %.1f %%\n", page,
              heads.truth, heads.FoundPercent(), heads.ShapePercent(), heads.FalsePercent());
  ObjectFigures ledgers = MatchLedgers(truth, LiveOfKind(quenz::kKindLedger));
  std::printf("[ figures  ] %s: kept ledgers %d true, found %.1f %%, false %.1f %%\n", page, ledgers.truth,
              ledgers.FoundPercent(), ledgers.FalsePercent());
  if (!GetParam().targets) return;
  auto figures = [&](Line what) -> const LineFigures& {
    switch (what) {
      case Line::Stems: return stems;
      case Line::Beams: return beams;
      case Line::Slurs: return slurs;
      case Line::Barlines: break;
    }
    return bars;
  };
  int32_t rows = 0;
  for (const Least& least : kLeast) {
    if (std::string(least.page) != page) continue;
    ++rows;
    // A page without objects of a kind in its truth counts them all found.
    EXPECT_GE(figures(least.what).FoundPercent(), least.found) << int(least.what);
  }
  EXPECT_EQ(rows, 4) << "every clean page has a row for each kind";
  EXPECT_LE(stems.FalsePercent(), 5.0);
  EXPECT_LE(beams.FalsePercent(), 5.0);
  EXPECT_LE(slurs.FalsePercent(), 10.0);
  EXPECT_LE(bars.FalsePercent(), 2.0);
  for (const LeastHeads& least : kLeastHeads)
    if (std::string(least.page) == page) {
      EXPECT_GE(heads.FoundPercent(), least.found);
    }
  EXPECT_LE(heads.FalsePercent(), 5.0);
  EXPECT_GE(ledgers.FoundPercent(), 95.0);
  EXPECT_LE(ledgers.FalsePercent(), 5.0);
}

INSTANTIATE_TEST_SUITE_P(Typeset, RecognisedLinePages, FinderPageCases(), PageCaseName);

}  // namespace
