// Doubtful objects: which objects are erased and which are handed over as atoms (alone or as a
// stem-and-head pair), and that the graph comes back exactly as it was.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "GraphFixture.h"
#include "Quenz/ambigres.h"
#include "Quenz/fssatoms.h"
#include "Quenz/fssdoubt.h"

using namespace quenz;

namespace {

MocgKey StemK(int32_t i) { return MakeMocgKey(i, kKindStem); }
MocgKey HeadK(int32_t i) { return MakeMocgKey(i, kKindHead); }

using Snapshot = std::vector<std::tuple<MocgKey, int, int, std::vector<std::tuple<MocgKey, int, int>>>>;
Snapshot Take() {
  Snapshot s;
  MocgForEachNode(
      [](MocgNode* n, void* p) {
        std::vector<std::tuple<MocgKey, int, int>> edges;
        for (int32_t i = 0; i < MocgEdgeCount(n); ++i)
          edges.emplace_back(MocgNodeKey(MocgNeighbour(n, i)), MocgEdgeLabel(n, i), MocgEdgeWeight(n, i));
        static_cast<Snapshot*>(p)->emplace_back(MocgNodeKey(n), n->doubtful, n->visited, edges);
      },
      &s);
  return s;
}

class Doubtful : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    Page(20);
  }
  // A head with its ink and node.
  int32_t InkedHead(int32_t left, int32_t row, int32_t shape = kHeadFilled) {
    int32_t h = AddHead(left, left + 14, row, 0, 0, shape, 300);
    Ink(row - 4, left, row + 5, left + 14);
    MocgAddNode(HeadK(h));
    return h;
  }
  int32_t InkedStem(int32_t top, int32_t bottom, int32_t column) {
    int32_t s = Stem(top, bottom, column);
    Ink(top, column - 1, bottom + 1, column + 1);
    MocgAddNode(StemK(s));
    return s;
  }
  static bool InkAround(int32_t row, int32_t column) {
    for (int32_t r = row - 2; r <= row + 2; ++r)
      for (int32_t c = column - 2; c <= column + 2; ++c)
        if (PagePixel(r, c)) return true;
    return false;
  }
};

TEST_F(Doubtful, ErasesTrustedInkHandsOverTheRestAndRestoresTheGraph) {
  // A head firmly on its stem (weight 10): both trusted. A head loosely on its stem (1024): a pair.
  int32_t firmStem = InkedStem(100, 160, 100), firmHead = InkedHead(86, 156);
  MocgAddEdge(HeadK(firmHead), 6, StemK(firmStem), 10, 10);
  int32_t looseStem = InkedStem(100, 160, 300), looseHead = InkedHead(286, 156);
  MocgAddEdge(HeadK(looseHead), 6, StemK(looseStem), 10, 1024);
  // A whole note without a stem.
  int32_t whole = InkedHead(500, RowOf(0), kHeadWhole);
  // A head loosely on a down-stem but firmly on an up-stem: only the loose stem stays on the page.
  int32_t otherLoose = InkedStem(156, 216, 700), shared = InkedHead(700, 156), otherFirm = InkedStem(100, 160, 714);
  MocgAddEdge(HeadK(shared), 4, StemK(otherLoose), 9, 1024);
  MocgAddEdge(HeadK(shared), 6, StemK(otherFirm), 10, 10);

  Snapshot before = Take();
  SeparateDoubtfulObjects();
  EXPECT_EQ(Take(), before);

  EXPECT_FALSE(InkAround(156, 93));   // firm head
  EXPECT_FALSE(InkAround(130, 100));  // firm stem
  EXPECT_FALSE(InkAround(156, 707));  // shared head (trusted)
  EXPECT_TRUE(InkAround(200, 700));   // loose stem of the shared head: neither erased nor an atom

  ASSERT_EQ(GetAtomCount(), 3);
  EXPECT_EQ(GetAtomPiece(0).key, StemK(looseStem));
  EXPECT_EQ(GetAtomPiece(1).key, HeadK(looseHead));
  for (int32_t a : {0, 1}) {
    EXPECT_EQ(GetAtom(a).cost, kPairedAtomCost);
    EXPECT_EQ(GetAtom(a).mark, kPairedAtom);
  }
  ASSERT_TRUE(HasAtomPair(0, 1));
  EXPECT_EQ(GetAtomPairCost(0, 1), (GetHeadCost(looseHead) + GetStemCost(looseStem)) / 2);
  EXPECT_EQ(GetAtomPiece(2).key, HeadK(whole));
  EXPECT_EQ(GetAtom(2).cost, GetHeadCost(whole));
  EXPECT_EQ(GetAtom(2).mark, kObjectAtom);
  EXPECT_EQ(GetAtomPairCount(), 1);
}

TEST_F(Doubtful, ShortSlursAndUnconfirmedBarsAreDoubted) {
  // IL(300) is 60 pixels at interline 20: 3.1 interlines is erased, 2.9 handed over.
  struct Case {
    int32_t width;
    bool doubtful;
  } cases[] = {{62, false}, {60, true}, {58, true}};
  for (const Case& c : cases) {
    Page(20);
    int32_t slur = AddSlur(At(300, 100), At(310, 100 + c.width), 200);
    MocgKey key = MakeMocgKey(slur, kKindSlur);
    MocgAddNode(key);
    EXPECT_EQ(IsShortSlur(slur), c.doubtful) << c.width;
    MarkDoubtful();
    EXPECT_EQ(MocgIsDoubtful(MocgFindNode(key)), c.doubtful) << c.width;
  }
}

TEST_F(Doubtful, KindsWithoutARuleStopTheEngine) {
  Symbol(90, 100, 100, 120, 110);
  EXPECT_ENGINE_ABORT(MarkDoubtful());
}

TEST_F(Doubtful, AStemWithoutHeadsIsLeftAsItIs) {
  int32_t s = InkedStem(100, 160, 100);
  ExamineStemHeads(s);
  EXPECT_EQ(BestEndHeadShape(s), -1);
  EXPECT_FALSE(MocgIsDoubtful(MocgFindNode(StemK(s))));
  EXPECT_EQ(GetStemHeadPairCount(), 0);
}

}  // namespace
