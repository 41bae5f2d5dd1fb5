// Ambiguity resolution: the belief formulas against hand-computed values, the keep rules and the
// rounds of decisions on small crafted graphs, the stem split and the final mode's lifetime.
#include <gtest/gtest.h>

#include <cmath>

#include "GraphFixture.h"
#include "Quenz/ambigres.h"
#include "Quenz/joints.h"
#include "Quenz/makemocg.h"

using namespace quenz;

namespace {

MocgKey StemK(int32_t i) { return MakeMocgKey(i, kKindStem); }
MocgKey HeadK(int32_t i) { return MakeMocgKey(i, kKindHead); }
MocgKey BeamK(int32_t i) { return MakeMocgKey(i, kKindBeam); }
bool Live(MocgKey k) { return MocgHasNode(k) && !MocgFindNode(k)->deleted; }

TEST(BeliefFormulas, GiveHandComputedValues) {
  const double e = std::exp(1.0);
  struct Row {
    double got, want;
  } rows[] = {
      {CostToBelief(0, e * e), e * e / (1 + e * e)},
      {CostToBelief(1024, 90), 0.5},
      {CostToBelief(512, e * e), e / (1 + e)},
      {Support(1024, 0.3, 0.8), 0.3},
      {Support(0, 0.3, 0.8), 0.3 + 0.8 - 0.24},
      {Support(512, 0.5, 0.5), 0.5 * (0.5 + 0.5 / 0.75)},
      {Support2(512, 512, 0.5, 0.5, 0.5), 0.5 * (0.25 + 0.25 / 0.75 + 0.25 / 0.75 + 0.25 / 0.625)},
      {Support2(300, 700, 0.4, 0.6, 0.0), Support(300, 0.4, 0.6)},
  };
  for (const Row& r : rows) EXPECT_NEAR(r.got, r.want, 1e-9);
}

class Resolution : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    Page(20);
  }
  int32_t Node(int32_t head) {
    MocgAddNode(HeadK(head));
    return head;
  }
  int32_t StemNode(int32_t top, int32_t bottom, int32_t column) {
    int32_t s = Stem(top, bottom, column);
    MocgAddNode(StemK(s));
    return s;
  }
  void Join(MocgKey a, int32_t la, MocgKey b, int32_t lb, int32_t w = 200) { MocgAddEdge(a, la, b, lb, w); }
};

TEST_F(Resolution, ClefAndKeySignatureRules) {
  // A clef of even odds (cost 1024): at the stave's start plus one interline e = 0.2; four
  // interlines further e = 1 and the base stays.
  int32_t nearClef = Symbol(80, RowOf(-4), 30, RowOf(4), 45, 1024);
  int32_t farClef = Symbol(80, RowOf(-4), 110, RowOf(4), 125, 1024);
  EXPECT_NEAR(ObjectBelief(MocgFindNode(SymbolKey(nearClef))), 0.5 / (0.04 * 0.5 + 0.5), 1e-9);
  EXPECT_NEAR(ObjectBelief(MocgFindNode(SymbolKey(farClef))), 0.5, 1e-9);

  // A key signature of r = 0.5 right after a head on its stave: r (0.9 / (10 - 9r) + 0.1). Its
  // first sharp on the treble clef's F.
  Node(Head(300, 314, RowOf(0)));
  int32_t ks = Symbol(502, RowOf(-4), 330, RowOf(4), 350, 1024, RowOf(-4));
  double factor = 0.9 / 5.5 + 0.1;
  EXPECT_NEAR(factor, 0.264, 0.0005);
  EXPECT_NEAR(ObjectBelief(MocgFindNode(SymbolKey(ks))), 0.5 * factor, 1e-9);
  // A bar line between them keeps r.
  AddEndPoint(kEndBarlineTop, 0, RowOf(-4), 320);
  EXPECT_NEAR(ObjectBelief(MocgFindNode(SymbolKey(ks))), 0.5, 1e-9);
}

TEST_F(Resolution, AKeySignatureAwayFromItsClefStandsWhereTheClefInForcePutsIt) {
  // A one-sharp key signature of even odds mid-stave (no clef beside it to support it, no head
  // before it): kept where a clef of its stave to its left puts its sharp, believed a tenth as
  // much elsewhere (two heads a third apart run together, read as a lone sharp), kept when no clef
  // stands before it.
  struct Row {
    int32_t clefs[2];   // classes at the stave's start; 0 none
    int32_t clefColumn, position;
    double belief;
  } rows[] = {
      {{80, 0}, 30, -4, 0.5},      // treble: F5, the top line
      {{80, 0}, 30, -3, 0.05},     // a step below it
      {{81, 0}, 30, -2, 0.5},      // bass: F3, the fourth line
      {{81, 0}, 30, -3, 0.05},
      {{81, 0}, 30, -4, 0.05},
      {{80, 81}, 30, -2, 0.5},     // either clef read at the start: the bass clef's place
      {{81, 0}, 600, -3, 0.5},     // the only clef stands after it
      {{0, 0}, 30, -3, 0.5},
  };
  for (const Row& r : rows) {
    Page(20);
    for (int32_t c : r.clefs)
      if (c) Symbol(c, RowOf(-6), r.clefColumn, RowOf(6), r.clefColumn + 30, 1024);
    int32_t ks = Symbol(501, RowOf(r.position - 2), 300, RowOf(r.position + 2), 314, 1024, RowOf(r.position));
    EXPECT_NEAR(ObjectBelief(MocgFindNode(SymbolKey(ks))), r.belief, 1e-9)
        << "clefs " << r.clefs[0] << "/" << r.clefs[1] << " position " << r.position;
  }
}

TEST_F(Resolution, EqualBeliefsDeleteTheNodeThatFoundTheConflict) {
  int32_t a = Symbol(90, 100, 100, 120, 110, 300);
  int32_t b = Symbol(90, 100, 200, 120, 210, 300);
  AddConflict(SymbolKey(a), 90, b);
  const AmbiguityCandidate* c = nullptr;
  ASSERT_EQ(CollectCandidates(&c), 1);
  EXPECT_EQ(c[0].node, SymbolKey(b));  // b's edge list points to the smaller key a
  EXPECT_DOUBLE_EQ(c[0].margin, 0.0);
  // The one candidate is within 0.9 x margin - 0.1 of itself: applied.
  ResolveAmbiguities(1);
  EXPECT_TRUE(Live(SymbolKey(a)));
  EXPECT_FALSE(Live(SymbolKey(b)));
  EXPECT_TRUE(IsFixedSizeSymbolDeleted(b));
}

TEST_F(Resolution, TheLessBelievedSideOfAConflictGoes) {
  int32_t sure = Symbol(90, 100, 100, 120, 110, 100);
  int32_t weak = Symbol(90, 100, 200, 120, 210, 900);
  AddConflict(SymbolKey(weak), 90, sure);
  ResolveAmbiguities(1);
  EXPECT_TRUE(Live(SymbolKey(sure)));
  EXPECT_FALSE(Live(SymbolKey(weak)));
}

TEST_F(Resolution, KeepRulesOnSmallCases) {
  // A stem whose only head sits in its middle (label 11) and that has no straddling pair.
  int32_t midStem = StemNode(100, 200, 300);
  int32_t midHead = Node(Head(286, 300, 150));
  Join(HeadK(midHead), 6, StemK(midStem), 11);
  // A repeat dot with a bar line but no second dot, and one with both.
  MocgKey bar = MakeMocgKey(0, kKindBarline);
  MocgAddNode(bar);
  int32_t lonely = Symbol(140, RowOf(-1), 500, RowOf(-1) + 4, 504);
  int32_t upper = Symbol(140, RowOf(-1), 600, RowOf(-1) + 4, 604);
  int32_t lower = Symbol(140, RowOf(1), 600, RowOf(1) + 4, 604);
  Join(SymbolKey(lonely), 11, bar, 11, 500);
  Join(SymbolKey(upper), 11, bar, 11, 500);
  Join(SymbolKey(lower), 11, bar, 11, 500);
  Join(SymbolKey(upper), 11, SymbolKey(lower), 11, 1024);
  // Heads without any stem: whole notes and breves stay, filled, hollow and grace heads go.
  int32_t shapes[5];
  for (int32_t s = 0; s < 5; ++s) shapes[s] = Node(Head(100 + 30 * s, 114 + 30 * s, RowOf(2), s));
  ResolvePass(1);
  EXPECT_FALSE(Live(StemK(midStem)));
  EXPECT_FALSE(Live(SymbolKey(lonely)));
  EXPECT_TRUE(Live(SymbolKey(upper)));
  EXPECT_TRUE(Live(SymbolKey(lower)));
  const bool kept[5] = {false, false, true, true, false};
  for (int32_t s = 0; s < 5; ++s) EXPECT_EQ(Live(HeadK(shapes[s])), kept[s]) << "shape " << s;
}

TEST_F(Resolution, AHollowHeadWithoutAStemThatHasItsBarToItselfIsAWholeNote) {
  // An old engraving's whole notes are slanted ovals the head finder takes for hollow heads. Without
  // a stem such a head is a whole note only where nothing else stands in its bar; beside another
  // head it is a half note that lost its stem, and it goes as before.
  struct Case {
    const char* what;
    bool barBefore, barAfter, chordPartner, headBeside;
    bool kept;
  } cases[] = {
      {"alone between two bar lines", true, true, false, false, true},
      {"with a second head above it", true, true, true, false, true},
      {"with a filled head before it in the bar", true, true, false, true, false},
      {"without a bar line after it", true, false, false, false, false},
      {"without a bar line before it", false, true, false, false, false},
  };
  for (const Case& c : cases) {
    Page(20);
    auto bar = [](int32_t left) {
      ASSERT_TRUE(OfferBarline(0, left, left + 3, 100));
      MocgAddNode(MakeMocgKey(GetBarlineCount() - 1, kKindBarline));
    };
    if (c.barBefore) bar(200);
    if (c.barAfter) bar(500);
    int32_t head = Node(Head(400, 420, RowOf(2), kHeadHollow, 2));
    int32_t partner = c.chordPartner ? Node(Head(401, 421, RowOf(-2), kHeadHollow, -2)) : -1;
    if (c.headBeside) Node(Head(300, 316, RowOf(0)));
    ResolvePass(1);
    EXPECT_EQ(Live(HeadK(head)), c.kept) << c.what;
    EXPECT_EQ(GetHeadShape(head), c.kept ? kHeadWhole : kHeadHollow) << c.what;
    if (partner >= 0) {
      EXPECT_EQ(GetHeadShape(partner), kHeadWhole) << c.what;
    }
  }
}

TEST_F(Resolution, AnUnlikelyWholeNoteThatHasItsBarToItselfIsNotDropped) {
  // A slanted whole note is measured by the hollow heads' references, and no stem adds to its
  // belief: at a cost past even odds it would go in the drop of unlikely objects, leaving its bar
  // empty. Where it has its bar to itself it stays; elsewhere the drop takes it as before.
  struct Case {
    const char* what;
    int32_t cost;
    bool barAfter, headBeside;
    bool kept;
  } cases[] = {
      {"alone in its bar, dear", 3100, true, false, true},
      {"alone in its bar, cheap", 2000, true, false, true},
      {"dear, beside another head", 3100, true, true, false},
      {"dear, without a bar line after it", 3100, false, false, false},
  };
  for (const Case& c : cases) {
    Page(20);
    auto bar = [](int32_t left) {
      ASSERT_TRUE(OfferBarline(0, left, left + 3, 100));
      MocgAddNode(MakeMocgKey(GetBarlineCount() - 1, kKindBarline));
    };
    bar(200);
    if (c.barAfter) bar(500);
    int32_t head = Node(quenz::AddHead(400, 424, RowOf(2), 0, 2, kHeadWhole, c.cost));
    if (c.headBeside) Node(Head(300, 316, RowOf(0)));
    ASSERT_EQ(ObjectBelief(MocgFindNode(HeadK(head))) < 0.5, c.cost > 3000) << c.what;
    DropUnlikelyObjects();
    EXPECT_EQ(Live(HeadK(head)), c.kept) << c.what;
  }
}

TEST_F(Resolution, HeadKeepRuleTakesTheStemsSide) {
  // An up-stem (head at its bottom end) held at the head's left edge is the wrong side, unless a
  // head one position away holds the same stem at its right edge (a second in a chord).
  struct Case {
    bool partner;
    int32_t shape;
    bool kept;
  } cases[] = {{false, kHeadFilled, false}, {true, kHeadFilled, true}, {true, kHeadGrace, false}};
  for (const Case& c : cases) {
    Page(20);
    int32_t stem = StemNode(RowOf(-6), RowOf(0), 300);
    int32_t head = Node(quenz::AddHead(300, 314, RowOf(0), 0, 0, c.shape, 300));
    Join(HeadK(head), 4, StemK(stem), 10);
    if (c.partner) {
      int32_t other = Node(Head(286, 300, RowOf(1), kHeadFilled, 1));
      Join(HeadK(other), 6, StemK(stem), 10, 300);
    }
    ResolvePass(1);
    EXPECT_EQ(Live(HeadK(head)), c.kept) << c.partner << " " << c.shape;
  }
}

TEST_F(Resolution, BeamKeepRules) {
  // Stems with a head at the bottom and the beam at the top have no free end: they hold a beam.
  // A beam of 6 pixels is sure at interline 20 (above a fifth of it); one of 3 is not.
  struct Case {
    bool marked, leftStem, rightStem;
    int32_t thickness;
    bool kept;
  } cases[] = {{false, true, true, 3, true},  {false, false, false, 6, false}, {false, true, false, 6, true},
               {false, true, false, 3, false}, {true, true, true, 6, false}};
  for (const Case& c : cases) {
    Page(20);
    int32_t beam = AddBeam(At(RowOf(-8), 100), At(RowOf(-8), 200), c.thickness * 1024, 200);
    if (c.marked) MarkBeamShort(beam);
    MocgAddNode(BeamK(beam));
    auto stemAt = [&](int32_t column, int32_t label) {
      int32_t s = StemNode(RowOf(-8), RowOf(0), column);
      int32_t h = Node(Head(column - 14, column, RowOf(0)));
      Join(HeadK(h), 6, StemK(s), 10);
      Join(BeamK(beam), label, StemK(s), 1, 100);
    };
    if (c.leftStem) stemAt(100, 4);
    if (c.rightStem) stemAt(200, 6);
    ResolvePass(1);
    EXPECT_EQ(Live(BeamK(beam)), c.kept) << c.marked << c.leftStem << c.rightStem << c.thickness;
  }
}

TEST_F(Resolution, RestructureSplitsAStemAtAStraddlingPairAndEndsFinalModeWithThePage) {
  // A stem between two heads of one chord, one on each side: neither at an end.
  int32_t stem = StemNode(RowOf(-6), RowOf(6), 300);
  int32_t upper = Node(Head(286, 300, RowOf(0), kHeadFilled, 0));
  int32_t lower = Node(Head(300, 314, RowOf(1), kHeadFilled, 1));
  Join(HeadK(upper), 6, StemK(stem), 11);
  Join(HeadK(lower), 4, StemK(stem), 11);
  ASSERT_TRUE(StemHasHeadPair(stem));
  ResolvePass(1);
  ASSERT_TRUE(Live(StemK(stem)));
  int32_t before = GetStemCount();
  RestructureStems();
  EXPECT_TRUE(IsFinalMode());
  ASSERT_EQ(GetStemCount(), before + 2);
  EXPECT_FALSE(Live(StemK(stem)));
  int32_t r = (RowOf(0) + RowOf(1)) / 2;
  EXPECT_EQ(PointLow(GetStemBottomEnd(before)), r);
  EXPECT_EQ(PointLow(GetStemTopEnd(before + 1)), r + 1);
  EXPECT_EQ(MocgBestNeighbour(HeadK(upper), kKindStem, kAnyLabel), before);
  // The next page starts outside final mode.
  EngineFreeAll(false);
  EXPECT_FALSE(IsFinalMode());
}

TEST_F(Resolution, ChordStemSharingLeavesEachHeadOnOneStem) {
  // Two heads held by a down-stem at their left and an up-stem at their right.
  int32_t up = StemNode(RowOf(-10), RowOf(1), 314);
  int32_t down = StemNode(RowOf(0), RowOf(10), 300);
  int32_t a = Node(Head(300, 314, RowOf(0), kHeadFilled, 0));
  int32_t b = Node(Head(300, 314, RowOf(1), kHeadFilled, 1));
  for (int32_t h : {a, b}) {
    Join(HeadK(h), 6, StemK(up), 11, 300);
    Join(HeadK(h), 4, StemK(down), 11, 300);
  }
  RestructureStems();
  for (int32_t h : {a, b}) {
    int32_t stems = 0, found[4];
    if (Live(HeadK(h))) stems = MocgListNeighbours(HeadK(h), kKindStem, kAnyLabel, found, 4);
    EXPECT_LE(stems, 1) << "head " << h;
  }
}

}  // namespace

namespace {

// A stem's joined heads come by centre row, heads of equal rows in the order of the stem's edges;
// heads joined with no weight, and nodes of other kinds, are left out.
TEST_F(Resolution, JoinedHeadsComeByRowEqualRowsInEdgeOrder) {
  const struct { int32_t rows[6]; int32_t weights[6]; int32_t listed[6]; } cases[] = {
      {{RowOf(2), RowOf(-2), RowOf(0), RowOf(-2), RowOf(2), RowOf(0)}, {200, 200, 200, 200, 200, 200}, {1, 3, 2, 5, 0, 4}},
      {{RowOf(4), RowOf(3), RowOf(2), RowOf(1), RowOf(0), RowOf(-1)}, {200, 0, 200, 200, 0, 200}, {5, 3, 2, 0, -1, -1}},
      {{RowOf(0), RowOf(0), RowOf(0), RowOf(0), RowOf(0), RowOf(0)}, {200, 200, 200, 200, 200, 200}, {0, 1, 2, 3, 4, 5}},
      {{RowOf(1), RowOf(2), RowOf(3), RowOf(4), RowOf(5), RowOf(6)}, {0, 0, 0, 0, 0, 200}, {5, -1, -1, -1, -1, -1}},
  };
  for (const auto& k : cases) {
    Page(20);
    const int32_t stem = StemNode(RowOf(-8), RowOf(8), 100);
    int32_t heads[6];
    for (int32_t i = 0; i < 6; ++i) heads[i] = Node(Head(90, 99, k.rows[i]));
    const int32_t beam = AddBeam(At(RowOf(-8), 100), At(RowOf(-8), 140), 3072, 300);
    MocgAddNode(BeamK(beam));
    Join(StemK(stem), 9, BeamK(beam), 1);
    for (int32_t i = 0; i < 6; ++i) Join(StemK(stem), 3, HeadK(heads[i]), 5, k.weights[i]);
    JoinedHead listed[kMaxJoinedHeads];
    const int32_t n = ListJoinedHeads(StemK(stem), listed);
    int32_t expected = 0;
    for (int32_t i = 0; i < 6 && k.listed[i] >= 0; ++i, ++expected) {
      ASSERT_LT(i, n);
      EXPECT_EQ(listed[i].head, heads[k.listed[i]]) << i;
      EXPECT_EQ(listed[i].weight, k.weights[k.listed[i]]) << i;
    }
    EXPECT_EQ(n, expected);
  }
}

}  // namespace
