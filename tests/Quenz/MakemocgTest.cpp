// Building the object graph: the node limit, heads and stems, key signatures merged from runs of
// sharps and flats, flags, rests crossed by lines, and words against symbols.
#include <gtest/gtest.h>

#include <vector>

#include "GraphFixture.h"
#include "Quenz/TextReaderLink.h"
#include "Quenz/makemocg.h"
#include "Quenz/mocgcalc.h"

namespace {

using quenz::MakeMocgKey;
using quenz::MocgKey;

// One lyric line of words whose boxes the test sets.
std::vector<quenz::Box> gWords;
// The last three digits of a word id are taken as the word's index in its line, hence id % 1000. A
// test must fill gWords before the engine asks for words, and at() throws for an index outside it.
quenz::EngineTextReader WordReader() {
  quenz::EngineTextReader r;
  r.lyricLineCount = [] { return 1; };
  r.textLineCount = [] { return 0; };
  r.lyricLineWordCount = [](int32_t) { return int32_t(gWords.size()); };
  r.textLineWordCount = [](int32_t) { return 0; };
  r.lyricWordBox = [](int32_t id) { return gWords.at(size_t(id % 1000)); };
  r.textWordBox = [](int32_t) { return quenz::Box{}; };
  r.markLyricWordUnused = [](int32_t) {};
  r.markTextWordUnused = [](int32_t) {};
  return r;
}

class Building : public GraphTest {
 protected:
  // An installed reader would outlast its test, so an empty one replaces it here; otherwise the
  // next test could still see the words of this one.
  void TearDown() override {
    quenz::InstallEngineTextReader(quenz::EngineTextReader{});
    GraphTest::TearDown();
  }
  static int32_t Edges(MocgKey key) { return quenz::MocgEdgeCount(quenz::MocgFindNode(key)); }
  // A conflict is an edge whose weight and label are both -1. The weight is checked first, then
  // a's edges are walked to the one that leads to b and its label is read, as seen from a's side.
  static bool Conflict(MocgKey a, MocgKey b) {
    quenz::MocgNode* na = quenz::MocgFindNode(a);
    return quenz::MocgEdgeWeightTo(na, quenz::MocgFindNode(b)) == -1 && [&] {
      for (int32_t i = 0; i < quenz::MocgEdgeCount(na); ++i)
        if (quenz::MocgNeighbour(na, i) == quenz::MocgFindNode(b)) return quenz::MocgEdgeLabel(na, i) == -1;
      return false;
    }();
  }
  // A head on the middle line with a down-stem at its left edge, both inked.
  void HeadWithStem(int32_t* head, int32_t* stem) {
    // The stem's ink ends at 311, one past its bottom row 310, and the head's ink covers the 13
    // rows 234 to 246, centred on row 240.
    Ink(240, 300, 311, 302);
    Ink(234, 300, 247, 321);
    *stem = Stem(240, 310, 300);
    *head = Head(300, 321, 240);
  }
  // Serves for flats too, with class 91. The box reaches 25 rows either side of the position's row
  // and is 10 columns wide, at a cost of 400; the expected cost and extent of a merged signature
  // rest on these figures.
  int32_t Sharp(int32_t symbolClass, int32_t position, int32_t left) {
    int32_t row = RowOf(position);
    return Symbol(symbolClass, row - 25, left, row + 25, left + 10, 400, row);
  }
  // The classes of the live key signatures, in list order. In the tests below the class is 500
  // plus the number of sharps, or 510 plus the number of flats, so three sharps give 503.
  static std::vector<int32_t> KeySignatures() {
    int32_t* found = nullptr;
    int32_t n = quenz::ListFixedSizeSymbols(quenz::IsLiveKeySignatureSymbol, &found);
    std::vector<int32_t> out;
    for (int32_t i = 0; i < n; ++i) out.push_back(quenz::GetFixedSizeSymbolClass(found[i]));
    quenz::HeapFree(found);
    return out;
  }
};

TEST_F(Building, AStemFoundByBothEndsJoinsItsHeadOnce) {
  Page(20);
  int32_t head, stem;
  HeadWithStem(&head, &stem);
  quenz::BuildObjectGraph();
  EXPECT_EQ(quenz::MocgLiveNodeCount(), 2);
  EXPECT_EQ(Edges(MakeMocgKey(head, quenz::kKindHead)), 1);
  EXPECT_EQ(quenz::GetHeadStem(head, 0), stem);
  int32_t heads[10];
  EXPECT_EQ(quenz::ListStemHeads(stem, heads), 1);
}

TEST_F(Building, MoreThan6000LiveNodesGetNoObjectEdges) {
  struct Case {
    int32_t others;
    bool edges;
  } cases[] = {{5998, true}, {5999, false}};
  // With the head and the stem added, 5998 others make 6000 nodes and still get edges, while 5999
  // make 6001 and get none.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.others);
    Page(20);
    // These nodes only count towards the limit. Page has to empty the graph between the cases, or
    // the total of others + 2 would not hold the second time.
    for (int32_t i = 0; i < c.others; ++i) quenz::MocgAddNode(MakeMocgKey(i, quenz::kKindTextWord));
    int32_t head, stem;
    HeadWithStem(&head, &stem);
    quenz::BuildObjectGraph();
    EXPECT_EQ(quenz::MocgLiveNodeCount(), c.others + 2);
    EXPECT_EQ(Edges(MakeMocgKey(head, quenz::kKindHead)) > 0, c.edges);
  }
}

TEST_F(Building, OverlappingStemsAndHeadsConflict) {
  Page(20);
  // The first two stems share rows 120 to 170 and stand one column apart; the third shares rows
  // with both but stands about 40 columns away.
  int32_t a = Stem(100, 170, 300), b = Stem(120, 190, 301), apart = Stem(100, 170, 340);
  // The first two heads overlap from column 405 to 421, two rows apart; the third begins at column
  // 440, past the second one's end at 426.
  int32_t h1 = Head(400, 421, 240), h2 = Head(405, 426, 242), h3 = Head(440, 461, 240);
  quenz::BuildObjectGraph();
  EXPECT_TRUE(Conflict(MakeMocgKey(a, 1), MakeMocgKey(b, 1)));
  EXPECT_EQ(Edges(MakeMocgKey(apart, 1)), 0);
  EXPECT_TRUE(Conflict(MakeMocgKey(h1, 2), MakeMocgKey(h2, 2)));
  EXPECT_EQ(Edges(MakeMocgKey(h3, 2)), 0);
}

TEST_F(Building, ABeamJoinsTheStemsAtItsEndsAndExcludesWhatLiesOnIt) {
  Page(20);
  Ink(146, 300, 155, 362);
  Ink(150, 300, 231, 302);
  Ink(150, 360, 231, 362);
  int32_t left = Stem(150, 230, 300), right = Stem(150, 230, 360);
  // Thickness is in 1024ths of a pixel, so this beam is 8 pixels thick. The twin lies one row
  // lower between the same columns, so it rivals the first beam and yet reaches the same stems.
  int32_t beam = quenz::AddBeam(At(150, 300), At(150, 361), 8 * 1024, 100);
  int32_t twin = quenz::AddBeam(At(151, 300), At(151, 361), 8 * 1024, 100);
  int32_t onBeam = Head(320, 341, 150);
  int32_t below = Head(320, 341, 200);
  quenz::BuildObjectGraph();
  int32_t stems[40];
  ASSERT_EQ(quenz::ListBeamStems(beam, stems), 2);
  EXPECT_EQ(stems[0], left);
  EXPECT_EQ(stems[1], right);
  MocgKey key = MakeMocgKey(beam, quenz::kKindBeam);
  // On the beam's side of the edge, label 4 marks a stem at the left end and label 6 one at the
  // right end.
  EXPECT_EQ(quenz::MocgBestNeighbour(key, quenz::kKindStem, 4), left) << "stem at the beam's left end";
  EXPECT_EQ(quenz::MocgBestNeighbour(key, quenz::kKindStem, 6), right);
  int32_t beams[10];
  EXPECT_EQ(quenz::ListStemBeams(left, beams), 2) << "both beams end on it";
  EXPECT_TRUE(Conflict(key, MakeMocgKey(twin, quenz::kKindBeam)));
  EXPECT_TRUE(Conflict(key, MakeMocgKey(onBeam, quenz::kKindHead)));
  EXPECT_FALSE(Conflict(key, MakeMocgKey(below, quenz::kKindHead)));
}

TEST_F(Building, ASlurOrAWordOverAHeadExcludesIt) {
  Page(20);
  // The word covers rows 330 to 350 and columns 280 to 340, which takes in the head at row 340 and
  // the slur at rows 335 and 336.
  gWords = {quenz::Box{quenz::PackPoint(330, 280), quenz::PackPoint(350, 340)}};
  quenz::InstallEngineTextReader(WordReader());
  int32_t underWord = Head(300, 321, 340);
  int32_t underSlur = Head(500, 521, 240);
  int32_t clear = Head(600, 621, 240);
  int32_t tie = quenz::AddSlur(At(238, 502), At(239, 518), 100);
  int32_t wordSlur = quenz::AddSlur(At(335, 285), At(336, 335), 100);
  // The word nodes go in before the build, so that they are present when the conflicts are sought.
  quenz::AddWordNodes();
  quenz::BuildObjectGraph();
  MocgKey word = MakeMocgKey(quenz::MakeTextWordId(0, 0), quenz::kKindLyricWord);
  EXPECT_TRUE(Conflict(word, MakeMocgKey(underWord, quenz::kKindHead)));
  EXPECT_TRUE(Conflict(word, MakeMocgKey(wordSlur, quenz::kKindSlur)));
  EXPECT_TRUE(Conflict(MakeMocgKey(tie, quenz::kKindSlur), MakeMocgKey(underSlur, quenz::kKindHead)));
  EXPECT_EQ(Edges(MakeMocgKey(clear, quenz::kKindHead)), 0);
}

TEST_F(Building, ASharpJoinedToItsHeadBecomesAKeySignatureThatConflictsWithIt) {
  Page(20);
  int32_t head = Head(120, 141, RowOf(0));
  int32_t sharp = Sharp(90, 0, 100);
  quenz::BuildObjectGraph();
  quenz::JoinFixedSizeSymbols();
  ASSERT_EQ(quenz::MocgBestNeighbour(SymbolKey(sharp), quenz::kKindHead, quenz::kAnyLabel), head);
  quenz::MergeKeySignatures();
  ASSERT_EQ(KeySignatures(), std::vector<int32_t>{501});
  // The merged signature is appended to the symbol list, so it is the last symbol.
  int32_t ks = quenz::GetFixedSizeSymbolCount() - 1;
  // A sharp joined to a head can still be an accidental, so the merge keeps it and sets the two
  // readings against each other. The lone flat of the next test has no such joint and is deleted
  // instead.
  EXPECT_FALSE(quenz::IsFixedSizeSymbolDeleted(sharp));
  EXPECT_TRUE(Conflict(SymbolKey(ks), SymbolKey(sharp)));
  EXPECT_EQ(quenz::GetFixedSizeSymbolRow(ks), RowOf(0));
}

TEST_F(Building, ALoneFlatBecomesAKeySignatureThatTakesOverItsConflicts) {
  Page(20);
  int32_t rival = Symbol(300, RowOf(-2) - 20, 95, RowOf(-2) + 20, 115);
  int32_t flat = Sharp(91, -2, 100);
  quenz::AddConflict(SymbolKey(flat), 300, rival);
  quenz::MergeKeySignatures();
  ASSERT_EQ(KeySignatures(), std::vector<int32_t>{511});
  int32_t ks = quenz::GetFixedSizeSymbolCount() - 1;
  // The merge replaces the flat: symbol and node are both marked deleted, and the conflict with
  // the rival passes to the new signature. A deleted node can still be looked up by its key.
  EXPECT_TRUE(quenz::IsFixedSizeSymbolDeleted(flat));
  EXPECT_TRUE(quenz::MocgFindNode(SymbolKey(flat))->deleted);
  EXPECT_TRUE(Conflict(SymbolKey(ks), SymbolKey(rival)));
}

TEST_F(Building, SharpsMergeOnlyInKeySignatureSteps) {
  struct Case {
    const char* name;
    int32_t symbolClass;
    std::vector<int32_t> positions;
    std::vector<int32_t> keySignatures;
  } cases[] = {
      {"treble sharps F C G", 90, {-4, -1, -5}, {503}},
      {"the third out of step", 90, {-4, -1, -2}, {502, 501}},
      {"treble flats B E A", 91, {0, -3, 1}, {513}},
      {"one sharp alone", 90, {-4}, {501}},
      {"off the stave", 90, {-4, -1, 7}, {502}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page(20);
    int32_t left = 100;
    for (int32_t p : c.positions) {
      Sharp(c.symbolClass, p, left);
      left += 14;
    }
    quenz::MergeKeySignatures();
    EXPECT_EQ(KeySignatures(), c.keySignatures);
  }
}

TEST_F(Building, EvenlySpacedAccidentalsCostLessThanTheirMean) {
  Page(20);
  // The left edges are 100, 114, 128 and 142, so the gaps are equal and the spread is zero.
  for (int32_t k = 0; k < 4; ++k) Sharp(91, std::vector<int32_t>{0, -3, 1, -2}[size_t(k)], 100 + 14 * k);
  quenz::MergeKeySignatures();
  int32_t ks = quenz::GetFixedSizeSymbolCount() - 1;
  ASSERT_EQ(quenz::GetFixedSizeSymbolClass(ks), 514);
  EXPECT_EQ(quenz::GetFixedSizeSymbolCost(ks), 200) << "400 / sqrt(4) with no spread";
  quenz::Box box = quenz::GetFixedSizeSymbolBox(ks);
  // The low half of a symbol's box corner is the column. The box runs from the first flat's left
  // edge to the last one's right edge, 142 + 10 = 152.
  EXPECT_EQ(quenz::PointLow(box.min), 100);
  EXPECT_EQ(quenz::PointLow(box.max), 152);
}

TEST_F(Building, FlagsOfOneToThreeHooksJoinTheirStemsEnd) {
  Page(20);
  struct Case {
    int32_t symbolClass;
    int32_t stemLabel;  // 0: no joint
  } cases[] = {{61, 1}, {63, 1}, {64, 0}, {71, 3}, {74, 0}};
  std::vector<int32_t> flags;
  for (size_t k = 0; k < std::size(cases); ++k) {
    int32_t x = 100 + 60 * int32_t(k);
    int32_t stem = Stem(100, 170, x);
    Ink(100, x, 171, x + 2);
    // Flags of the sixties are boxed from the stem's top row 100, those of the seventies down to
    // its bottom row 170. The stem's label tells which end was joined, 1 for the top and 3 for the
    // bottom.
    bool top = cases[k].symbolClass < 70;
    flags.push_back(top ? Symbol(cases[k].symbolClass, 100, x, 140, x + 15)
                        : Symbol(cases[k].symbolClass, 130, x, 170, x + 15));
    (void)stem;
  }
  quenz::BuildObjectGraph();
  quenz::JoinFixedSizeSymbols();
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].symbolClass);
    // The stems were made in case order on a new page, so the stem of case k has number k.
    MocgKey stem = MakeMocgKey(int32_t(k), quenz::kKindStem);
    quenz::MocgNode* n = quenz::MocgFindNode(stem);
    if (cases[k].stemLabel == 0) {
      EXPECT_EQ(quenz::MocgEdgeCount(n), 0);
      continue;
    }
    ASSERT_EQ(quenz::MocgEdgeCount(n), 1);
    EXPECT_EQ(quenz::MocgEdgeLabel(n, 0), cases[k].stemLabel);
    EXPECT_EQ(quenz::MocgNodeKey(quenz::MocgNeighbour(n, 0)), SymbolKey(flags[k]));
  }
}

TEST_F(Building, LongRestsConflictWithLinesThroughTheirMiddle) {
  Page(20);
  ASSERT_TRUE(quenz::OfferBarline(0, 399, 402, 100));
  quenz::PackedPoint top = quenz::GetBarlineTopEnd(0), bottom = quenz::GetBarlineBottomEnd(0);
  // The ends of the bar line are put in the registry by hand as kinds 8 and 9. Its packed ends
  // hold the row in the low half and the column in the high half, unlike the corners of a symbol's
  // box.
  quenz::AddEndPoint(8, 0, quenz::PointLow(top), quenz::PointHigh(top));
  quenz::AddEndPoint(9, 0, quenz::PointLow(bottom), quenz::PointHigh(bottom));
  int32_t bar = 0;
  int32_t stem = Stem(210, 300, 600);
  int32_t barRest = Symbol(40, 220, 390, 230, 415);
  // The bar line at columns 399 to 402 runs through this rest and through the crotchet rest below,
  // but the crotchet's class 43 gets no edge from it. The fourth rest, at columns 480 to 505, has
  // no line near it.
  int32_t crotchet = Symbol(43, 220, 380, 260, 410);
  int32_t stemRest = Symbol(41, 230, 590, 240, 615);
  int32_t clear = Symbol(42, 230, 480, 240, 505);
  quenz::BuildObjectGraph();
  quenz::JoinFixedSizeSymbols();
  EXPECT_TRUE(Conflict(SymbolKey(barRest), MakeMocgKey(bar, quenz::kKindBarline)));
  EXPECT_TRUE(Conflict(SymbolKey(stemRest), MakeMocgKey(stem, quenz::kKindStem)));
  EXPECT_EQ(Edges(SymbolKey(crotchet)), 0);
  EXPECT_EQ(Edges(SymbolKey(clear)), 0);
}

TEST_F(Building, WordsConflictWithTheSymbolsTheyCoverAndSkipBoxesWithoutArea) {
  Page(20);
  gWords = {quenz::Box{quenz::PackPoint(400, 100), quenz::PackPoint(420, 160)},
            quenz::Box{quenz::PackPoint(410, 300), quenz::PackPoint(410, 360)}};
  quenz::InstallEngineTextReader(WordReader());
  quenz::AddWordNodes();
  // The word box without height still gets a node; it merely takes no part in conflicts.
  EXPECT_EQ(quenz::MocgLiveNodeCount(), 2);
  int32_t covered = Symbol(300, 402, 110, 418, 140);
  // Meets the first word only in a corner of about 2 by 2 pixels, rows 418 to 420 and columns 158
  // to 160, which is too little for a conflict.
  int32_t grazed = Symbol(301, 418, 158, 440, 200);
  int32_t underFlat = Symbol(302, 400, 310, 420, 340);
  quenz::JoinFixedSizeSymbols();
  MocgKey first = MakeMocgKey(quenz::MakeTextWordId(0, 0), quenz::kKindLyricWord);
  MocgKey flat = MakeMocgKey(quenz::MakeTextWordId(0, 1), quenz::kKindLyricWord);
  EXPECT_TRUE(Conflict(first, SymbolKey(covered)));
  EXPECT_EQ(Edges(SymbolKey(grazed)), 0);
  EXPECT_EQ(Edges(flat), 0) << "a word box of no height";
  EXPECT_EQ(Edges(SymbolKey(underFlat)), 0);
}

// There is no fixture here, so the test resets the engine and sets up the heap itself, then resets
// again to leave nothing behind for later tests.
TEST(BuildingWithoutReader, NoReaderMeansNoWords) {
  quenz::EngineResetAll();
  ASSERT_TRUE(quenz::HeapInit());
  quenz::AddWordNodes();
  EXPECT_EQ(quenz::MocgNodeCount(), 0);
  quenz::EngineResetAll();
}

}  // namespace
