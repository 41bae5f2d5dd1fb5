// The object graph: edges and their twins, best neighbours, deletion, the saved copy, and the
// position queries over it.
#include <gtest/gtest.h>

#include <vector>

#include "GraphFixture.h"
#include "Quenz/mocgcalc.h"

namespace {

using quenz::MakeMocgKey;
using quenz::MocgKey;

class Graph : public GraphTest {
 protected:
  // Adds the node and returns its key, so that a test can name nodes without any object behind
  // them on a page.
  static MocgKey Node(int32_t number, int32_t kind) {
    MocgKey k = MakeMocgKey(number, kind);
    quenz::MocgAddNode(k);
    return k;
  }
};

TEST_F(Graph, BestNeighbourTakesTheSmallestPositiveWeightAndTheFirstOnTies) {
  MocgKey head = Node(0, 2);
  MocgKey s1 = Node(1, 1), s2 = Node(2, 1), s3 = Node(3, 1), s4 = Node(4, 1), bar = Node(0, 6);
  EXPECT_EQ(quenz::MocgBestNeighbour(head, 1, quenz::kAnyLabel), -1) << "no edges";
  // An edge takes the first node's label before the second node and the second node's label after
  // it, with the weight last. A weight of -1 marks a conflict, which is never a best neighbour.
  quenz::MocgAddEdge(head, -1, s4, -1, -1);
  EXPECT_EQ(quenz::MocgBestNeighbour(head, 1, quenz::kAnyLabel), -1) << "only a conflict";
  quenz::MocgAddEdge(head, 4, s1, 9, 500);
  quenz::MocgAddEdge(head, 6, s2, 10, 300);
  quenz::MocgAddEdge(head, 4, s3, 9, 300);
  quenz::MocgAddEdge(head, 11, bar, 11, 10);
  struct Case {
    // Labels are matched on the head's side. Stems 2 and 3 tie at weight 300 and stem 2 was added
    // first, so it wins unless label 4 rules it out; label 9 is found only on the stems' side and
    // matches nothing. The bar line's weight of 10 does not count for kind 1.
    int32_t kind, label, best;
  } cases[] = {{1, quenz::kAnyLabel, 2}, {1, 4, 3}, {1, 6, 2}, {1, 9, -1}, {6, quenz::kAnyLabel, 0}, {3, quenz::kAnyLabel, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(quenz::MocgBestNeighbour(head, c.kind, c.label), c.best) << c.kind << "/" << c.label;
  int32_t out[4];
  // The conflict with s4 is left out, so three of the four stems are listed, in the order their
  // edges were added. The last argument caps the list at the size of the array.
  ASSERT_EQ(quenz::MocgListNeighbours(head, 1, quenz::kAnyLabel, out, 4), 3);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[2], 3);
  EXPECT_EQ(quenz::MocgListNeighbours(head, 1, quenz::kAnyLabel, out, 2), 2);
  // Side 0 asks for the joint with label 4 and side 1 for the one with label 6, which gives the
  // same stems as the two labelled cases above.
  EXPECT_EQ(quenz::GetHeadStem(0, 0), 3);
  EXPECT_EQ(quenz::GetHeadStem(0, 1), 2);
  EXPECT_ENGINE_ABORT(quenz::MocgBestNeighbour(MakeMocgKey(9, 2), 1, quenz::kAnyLabel)) << "a key not in the graph";
}

TEST_F(Graph, ARepeatedEdgeKeepsTheFirstWeightAndLabels) {
  MocgKey a = Node(0, 3), b = Node(5, 1);
  quenz::MocgAddEdge(a, 4, b, 1, 400);
  quenz::MocgAddEdge(a, 6, b, 3, 100);
  // The same edge offered from the other end, with the labels swapped to suit. It must be
  // recognised as a repeat too, since each edge is held in the lists of both its nodes.
  quenz::MocgAddEdge(b, 3, a, 6, 100);
  quenz::MocgNode* na = quenz::MocgFindNode(a);
  quenz::MocgNode* nb = quenz::MocgFindNode(b);
  ASSERT_EQ(quenz::MocgEdgeCount(na), 1);
  ASSERT_EQ(quenz::MocgEdgeCount(nb), 1);
  EXPECT_EQ(quenz::MocgEdgeWeight(na, 0), 400);
  EXPECT_EQ(quenz::MocgEdgeLabel(na, 0), 4);
  EXPECT_EQ(quenz::MocgEdgeLabel(nb, 0), 1);
  EXPECT_EQ(quenz::MocgReverseEdgeLabel(na, 0), 1);
  EXPECT_EQ(quenz::MocgEdgeWeightTo(na, nb), 400);
  EXPECT_EQ(quenz::MocgNeighbour(na, 0), nb);
  // With one edge the valid index is 0, so 1 and -1 both stop the engine.
  EXPECT_ENGINE_ABORT(quenz::MocgEdgeWeight(na, 1));
  EXPECT_ENGINE_ABORT(quenz::MocgEdgeLabel(na, -1));
}

TEST_F(Graph, DeletingANodeTakesItOutOfItsNeighboursOnlyOnce) {
  Page();
  int32_t stem = Stem(100, 160, 300);
  MocgKey s = Node(stem, 1), h = Node(0, 2), b = Node(0, 3);
  quenz::MocgAddEdge(h, 4, s, 9, 300);
  quenz::MocgAddEdge(b, 4, s, 1, 200);
  EXPECT_EQ(quenz::MocgLiveNodeCount(), 3);
  // With true, the object behind the node goes as well: here the stem's end points leave the
  // registry, and further down the symbol is marked deleted in its list.
  quenz::MocgDeleteNode(s, true);
  EXPECT_EQ(quenz::MocgEdgeCount(quenz::MocgFindNode(h)), 0);
  EXPECT_EQ(quenz::MocgEdgeCount(quenz::MocgFindNode(b)), 0);
  EXPECT_EQ(quenz::MocgEdgeCount(quenz::MocgFindNode(s)), 2) << "its own list stays";
  EXPECT_EQ(quenz::MocgLiveNodeCount(), 2);
  EXPECT_EQ(quenz::GetEndPointCount(), 0) << "the stem's ends left the registry";
  quenz::MocgDeleteNode(s, true);
  EXPECT_EQ(quenz::MocgLiveNodeCount(), 2);
  std::vector<MocgKey> seen;
  // The walk visits the two live nodes but returns 3, so its result also counts the deleted node
  // and must not be taken for the number of visits.
  EXPECT_EQ(quenz::MocgForEachNode([](quenz::MocgNode* n, void* c) {
              static_cast<std::vector<MocgKey>*>(c)->push_back(quenz::MocgNodeKey(n));
            }, &seen),
            3);
  EXPECT_EQ(seen, (std::vector<MocgKey>{h, b})) << "live nodes in key order";
  // A symbol deleted with its node is marked deleted in the list.
  int32_t sharp = Symbol(90, 10, 10, 30, 20);
  quenz::MocgDeleteNode(SymbolKey(sharp), true);
  EXPECT_TRUE(quenz::IsFixedSizeSymbolDeleted(sharp));
  EXPECT_ENGINE_ABORT(quenz::MocgDeleteNode(Node(0, 12), true)) << "a kind no finder makes";
}

TEST_F(Graph, RestoringTheSavedCopyGivesBackEdgesAndFlags) {
  std::vector<MocgKey> keys;
  for (int32_t i = 0; i < 5; ++i) keys.push_back(Node(i, 2));
  for (int32_t i = 1; i < 5; ++i) quenz::MocgAddEdge(keys[0], 4, keys[size_t(i)], 9, 100 * i);
  quenz::MocgAddEdge(keys[1], -1, keys[2], -1, -1);
  quenz::MocgSetDoubtful(quenz::MocgFindNode(keys[3]));
  quenz::MocgSetVisited(quenz::MocgFindNode(keys[4]));
  // Flattens the graph into numbers that can be compared: for each node its three flags packed as
  // 4, 2 and 1, then one figure an edge made from neighbour, label and weight, then -99 as a
  // separator. Nodes are looked up by key on each call, so no pointer is kept across the restore.
  auto snapshot = [&]() {
    std::vector<int64_t> s;
    for (MocgKey k : keys) {
      quenz::MocgNode* n = quenz::MocgFindNode(k);
      s.push_back(quenz::MocgIsDoubtful(n) * 4 + quenz::MocgIsVisited(n) * 2 + n->deleted);
      for (int32_t e = 0; e < quenz::MocgEdgeCount(n); ++e)
        s.push_back(int64_t(quenz::MocgNodeKey(quenz::MocgNeighbour(n, e))) * 7 + quenz::MocgEdgeLabel(n, e) * 3 +
                    quenz::MocgEdgeWeight(n, e));
      s.push_back(-99);
    }
    return s;
  };
  const std::vector<int64_t> before = snapshot();
  quenz::MocgSave();
  EXPECT_ENGINE_ABORT(quenz::MocgSave()) << "saves never nest";
  // Each kind of saved state is now disturbed in turn: a deletion with its edges, the doubtful
  // flag, the visited flags and a single conflict edge.
  quenz::MocgDeleteNode(keys[0], false);
  quenz::MocgClearDoubtful(quenz::MocgFindNode(keys[3]));
  quenz::MocgClearAllVisited();
  quenz::MocgRemoveEdge(keys[1], keys[2]);
  // Without this check the comparison after the restore could pass even if nothing had changed.
  ASSERT_NE(snapshot(), before);
  quenz::MocgRestore();
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(quenz::MocgLiveNodeCount(), 5);
  // A restore uses up the saved copy, so each one needs a save of its own before it.
  EXPECT_ENGINE_ABORT(quenz::MocgRestore()) << "nothing saved";
}

// Nodes added a few at a time between lookups, in no key order, negative numbers and kinds among
// them: every key finds its own node, and the walk over the nodes goes in key order (kind, then
// number) whatever the batches were.
TEST_F(Graph, NodesAddedBetweenLookupsAreFoundAndWalkedInKeyOrder) {
  uint32_t seed = 99;
  // A small generator with a fixed seed, so the sequence is the same on each run. The comma
  // operator steps the seed first and then returns its upper 16 bits, a value from 0 to 65535.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, int32_t(seed >> 16); };
  std::vector<MocgKey> keys;
  for (int32_t batch : {1, 7, 1, 30, 2, 120, 5}) {
    for (int32_t i = 0; i < batch; ++i) {
      // Each number falls in a range of 4000 of its own: the first in -500 to 3499, the second in
      // 3500 to 7499. The numbers rise, but the random kinds from 1 to 40 keep the keys out of
      // order.
      const int32_t number = next() % 4000 - 500 + 4000 * int32_t(keys.size());  // distinct
      keys.push_back(Node(number, 1 + next() % 40));
    }
    for (size_t i = 0; i < keys.size(); ++i) {
      const quenz::MocgNode* n = quenz::MocgFindNode(keys[i]);
      ASSERT_EQ(quenz::MocgNodeKey(n), keys[i]) << batch << " " << i;
    }
    // Kind 41 is beyond the kinds made above, so this lookup has to miss.
    EXPECT_FALSE(quenz::MocgHasNode(MakeMocgKey(-1, 41)));
  }
  std::vector<MocgKey> walked;
  quenz::MocgForEachNode([](quenz::MocgNode* n, void* out) { static_cast<std::vector<MocgKey>*>(out)->push_back(quenz::MocgNodeKey(n)); },
                         &walked);
  ASSERT_EQ(walked.size(), keys.size());
  // Strictly rising keys rule out duplicates, so together with the equal sizes each node was
  // visited once.
  for (size_t i = 1; i < walked.size(); ++i) EXPECT_LT(quenz::CompareMocgKeys(walked[i - 1], walked[i]), 0) << i;
}

// Nodes added after the copy was saved and looked up (so that the index held them) are gone once
// it is restored, and the saved nodes are found again.
TEST_F(Graph, LookupsAfterARestoreFindOnlyTheSavedNodes) {
  std::vector<MocgKey> saved;
  for (int32_t i = 0; i < 6; ++i) saved.push_back(Node(10 * i, 2));
  quenz::MocgSave();
  std::vector<MocgKey> later;
  // The later numbers 5, 15 and so on fall between the saved 0, 10, 20, so an index left over from
  // before the restore would have its entries in the wrong places.
  for (int32_t i = 0; i < 6; ++i) later.push_back(Node(10 * i + 5, 2));
  for (MocgKey k : later) ASSERT_TRUE(quenz::MocgHasNode(k));
  quenz::MocgRestore();
  ASSERT_EQ(quenz::MocgNodeCount(), 6);
  for (MocgKey k : saved) EXPECT_EQ(quenz::MocgNodeKey(quenz::MocgFindNode(k)), k);
  for (MocgKey k : later) EXPECT_FALSE(quenz::MocgHasNode(k));
}

TEST_F(Graph, GrowsPastAThousandNodesAndFindsEveryKey) {
  // Added from the highest number down with kinds 1 to 3 in turn, so the nodes do not arrive in
  // key order.
  for (int32_t i = 2099; i >= 0; --i) Node(i, 1 + i % 3);
  EXPECT_EQ(quenz::MocgNodeCount(), 2100);
  for (int32_t i = 0; i < 2100; i += 97) EXPECT_EQ(quenz::MocgNodeKey(quenz::MocgFindNode(MakeMocgKey(i, 1 + i % 3))), MakeMocgKey(i, 1 + i % 3));
  EXPECT_ENGINE_ABORT(quenz::MocgAddNode(MakeMocgKey(0, -1)));
  quenz::MocgFree();
  EXPECT_EQ(quenz::MocgNodeCount(), 0);
}

TEST_F(Graph, FlagCountsAddHooksOfTheBestFlagsFamilyUpToFour) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> flags;  // class, weight
    int32_t count;
  } cases[] = {
      {"no flag", {}, 0},
      {"one 62", {{62, 300}}, 2},
      {"two 62", {{62, 300}, {62, 310}}, 4},
      {"64 and 61 capped", {{64, 300}, {61, 300}}, 4},
      {"61 and a worse 71: the top family", {{61, 200}, {71, 300}}, 1},
      {"a better 72 decides the bottom family", {{61, 300}, {72, 200}, {71, 250}}, 3},
  };
  for (const Case& c : cases) {
    // Graph and symbol list are both emptied, so the flags of one case cannot count towards the
    // next.
    quenz::MocgFree();
    quenz::FreeFixedSizeSymbols();
    MocgKey stem = Node(0, 1);
    for (auto [k, w] : c.flags) {
      int32_t f = Symbol(k, 10, 10, 20, 20);
      // Each flag is joined with the same stem label 1, so the family can only be told from the
      // symbol's class.
      quenz::MocgAddEdge(SymbolKey(f), 11, stem, 1, w);
    }
    EXPECT_EQ(quenz::GetStemFlagCount(0), c.count) << c.name;
  }
}

TEST_F(Graph, ClefLinesRoundToALine) {
  Page(20);
  struct Case {
    const char* name;
    int32_t symbolClass;
    int32_t centreRow;
    int32_t position;
  } cases[] = {
      {"treble clef", 80, RowOf(0), 2},
      {"bass clef", 81, RowOf(3), -2},
      {"C clef on the middle line", 82, RowOf(0), 0},
      {"C clef on the space below, nearer the line below", 82, RowOf(1) + 2, 2},
      {"C clef on the space below, nearer the middle line", 82, RowOf(1) - 2, 0},
      {"C clef on the top line", 82, RowOf(-4), -4},
  };
  for (const Case& c : cases) {
    int32_t s = Symbol(c.symbolClass, c.centreRow - 30, 40, c.centreRow + 30, 60);
    int64_t line = quenz::GetClefLine(s);
    // The result packs the stave's number in the low half and the line's position in the high
    // half.
    EXPECT_EQ(quenz::PointLow(line), 0) << c.name;
    EXPECT_EQ(quenz::PointHigh(line), c.position) << c.name;
  }
  EXPECT_ENGINE_ABORT(quenz::GetClefLine(Symbol(90, 100, 40, 120, 50)));
}

TEST_F(Graph, CentresAndStavePositionsOfObjects) {
  Page(20);
  int32_t stem = Stem(100, 161, 300);
  int32_t head = Head(200, 221, RowOf(2));
  EXPECT_EQ(quenz::GetObjectCentre(MakeMocgKey(stem, 1)), At(130, 300));
  // Halves are dropped: columns 200 and 221 give 210, and rows 100 and 161 of the stem give 130.
  EXPECT_EQ(quenz::GetObjectCentre(MakeMocgKey(head, 2)), At(RowOf(2), 210));
  // The box is deliberately uneven about its row, from 10 above to 5 below. The centre comes from
  // the box and lies 3 rows higher, while the stave position comes from the row given last and is
  // exactly -1.
  int32_t sym = Symbol(91, RowOf(-1) - 10, 100, RowOf(-1) + 5, 111, 300, RowOf(-1));
  EXPECT_EQ(quenz::GetObjectCentre(SymbolKey(sym)), At(RowOf(-1) - 3, 105));
  EXPECT_EQ(quenz::GetSymbolStavePosition(sym), quenz::PackPoint(-1, 0));
  EXPECT_ENGINE_ABORT(quenz::GetObjectCentre(MakeMocgKey(0, 4)));
}

TEST_F(Graph, TheEngineCleanUpFreesTheGraphAndTheSymbolList) {
  for (int32_t i = 0; i < 1500; ++i) Node(i, 2);
  quenz::MocgAddEdge(MakeMocgKey(0, 2), 11, MakeMocgKey(1, 2), 11, 100);
  // This copy is still outstanding when the engine is cleaned up, so the clean-up has to free it
  // along with the graph itself.
  quenz::MocgSave();
  for (int32_t i = 0; i < 1200; ++i) Symbol(90, 10, 10, 20, 20);
  quenz::EngineFreeAll(false);
  EXPECT_EQ(quenz::MocgNodeCount(), 0);
  EXPECT_EQ(quenz::GetFixedSizeSymbolCount(), 0);
  EXPECT_EQ(quenz::HeapOutsideBlocks(), 0);
  ASSERT_TRUE(quenz::HeapInit());
  quenz::MocgSave();  // no saved copy is left behind
  quenz::MocgRestore();
}

TEST(GraphWithoutStaves, ASymbolOffEveryStaveHasPositionTen) {
  quenz::EngineResetAll();
  ASSERT_TRUE(quenz::HeapInit());
  // With no stave on the page the position falls back to 10 and the stave number to -1, which
  // callers must not use as an index.
  int32_t s = quenz::AddFixedSizeSymbol(quenz::PackPoint(10, 10), quenz::PackPoint(20, 20), 90, 100, 15);
  EXPECT_EQ(quenz::GetSymbolStavePosition(s), quenz::PackPoint(10, -1));
  quenz::EngineResetAll();
}

}  // namespace
