// The segment lattice of a text line: cells of 1 to 31 pieces, their boxes and costs, the gap
// tables (scale 12: gap points 0, 4, 8, 12, 18, 24) and the hand-over to the path search.
#include <gtest/gtest.h>

#include <vector>

#include "EngineFixture.h"
#include "Quenz/Heapmem.h"
#include "Quenz/TextLattice.h"

using namespace quenz;

namespace {

struct Line {
  std::vector<TextPiece> pieces;
  std::vector<int16_t> cuts;
  // The result only points into both vectors, so the Line has to outlive it and neither vector may
  // grow while it is in use. The cuts are the bounds between cells, one more than there are cells,
  // hence the size less 1.
  TextLineCut cut(int32_t scale) const {
    return {pieces.data(), int32_t(pieces.size()), cuts.data(), int32_t(cuts.size()) - 1, scale};
  }
};

// n pieces 10 wide and 20 high side by side, each with the gap given, one piece per cut.
Line Pieces(int32_t n, int32_t gap) {
  Line line;
  for (int32_t i = 0; i < n; ++i) {
    // The boxes start 12 apart whatever gap says; the cut and merge costs follow the gap field, so
    // a test can change it without moving a box.
    line.pieces.push_back({{i * 12, i * 12 + 10, 5, 25}, gap, 1});
    line.cuts.push_back(int16_t(i));
  }
  line.cuts.push_back(int16_t(n));
  return line;
}

class Lattice : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(HeapInit());
  }
  // FillSegmentLattice leaves its table allocated for the test to read, so it is released here,
  // and an installed search must not last into the next test. Both go before the base class takes
  // the engine down.
  void TearDown() override {
    FreeSegmentLattice();
    InstallSegmentPathSearch(nullptr);
    EngineTest::TearDown();
  }
};

TEST_F(Lattice, GapCostsAtTheTablePoints) {
  Line line = Pieces(1, 0);
  struct Case {
    int32_t gap, cut, merge;
  } cases[] = {{-1, 16000, 0}, {0, 10000, 0},   {4, 5000, 0},  {8, 2800, 300}, {12, 1200, 1200},
               {18, 300, 2800}, {24, 0, 5000}, {25, 0, 20000}, {100, 0, 20000}, {6, 3900, 150}};
  // Between two points the cost runs straight: gap 6 lies halfway from 4 to 8, so cutting costs
  // (5000 + 2800) / 2 = 3900 and merging (0 + 300) / 2 = 150. Past 24 merging jumps from 5000 to
  // 20000.
  for (const Case& c : cases) {
    line.pieces[0].gap = c.gap;
    EXPECT_EQ(PieceCutCost(line.cut(12), 0), c.cut) << c.gap;
    EXPECT_EQ(PieceMergeCost(line.cut(12), 0), c.merge) << c.gap;
  }
}

TEST_F(Lattice, ALineOfOnePieceHasOneCell) {
  Line line = Pieces(1, 4);
  const SegmentCell* t = FillSegmentLattice(line.cut(12));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t[0].startCut, 0);
  EXPECT_EQ(t[0].endCut, 1);
  EXPECT_EQ(t[0].box[1], 10);
  EXPECT_EQ(t[0].pieceCost, 5000 + 10 * 1);
  for (int32_t i = 1; i < kLatticeDepth; ++i) EXPECT_EQ(t[i].endCut, 0) << i;
}

TEST_F(Lattice, CandidatesSpanAtMostThirtyOnePieces) {
  Line line = Pieces(40, 2);
  const int32_t n = 40;
  const SegmentCell* t = FillSegmentLattice(line.cut(12));
  ASSERT_NE(t, nullptr);
  // Row i holds the spans of i + 1 cuts and k is the starting cut, at i * n + k. Here that is 30 *
  // 40 + 9 = 1209, and 9 + 31 = 40 reaches the last cut.
  const SegmentCell& longest = t[30 * n + 9];  // the last cell of 31 pieces
  EXPECT_EQ(longest.startCut, 9);
  EXPECT_EQ(longest.endCut, 40);
  EXPECT_EQ(longest.box[0], 9 * 12);
  EXPECT_EQ(longest.box[1], 39 * 12 + 10);
  EXPECT_EQ(t[30 * n + 10].endCut, 0);  // k beyond N - 1 - i stays zero
  Line shorter = Pieces(5, 2);
  // The stride is now 5, so cell 20 spans the whole line, and the rows after it must read as empty
  // despite the larger fill before.
  t = FillSegmentLattice(shorter.cut(12));
  EXPECT_EQ(t[4 * 5 + 0].endCut, 5);
  EXPECT_EQ(t[4 * 5 + 1].endCut, 0);
  for (int32_t i = 5; i < kLatticeDepth; ++i) EXPECT_EQ(t[i * 5].endCut, 0) << i;
}

TEST_F(Lattice, AGapAboveTwoScalesIsFreeToCutAndDearToMerge) {
  Line line = Pieces(2, 30);
  const SegmentCell* t = FillSegmentLattice(line.cut(12));
  EXPECT_EQ(t[0].pieceCost, 0 + 10);      // cutting before piece 0
  EXPECT_EQ(t[2].pieceCost, 10 + 20000);  // piece 0 merged with piece 1
}

TEST_F(Lattice, PiecesOfOneCutShareABox) {
  Line line = Pieces(3, 0);
  // Two cells from three pieces: the first joins pieces 0 and 1, so its box ends at 12 + 10 = 22.
  // Its endCut is the cut's value, 2, and not its place in the list, 1.
  line.cuts = {0, 2, 3};
  const SegmentCell* t = FillSegmentLattice(line.cut(12));
  EXPECT_EQ(t[0].box[0], 0);
  EXPECT_EQ(t[0].box[1], 22);
  EXPECT_EQ(t[0].endCut, 2);
}

TEST_F(Lattice, ShapeCostLimits) {
  EXPECT_EQ(SegmentShapeCost(24001, 10, 1), 30000);
  EXPECT_EQ(SegmentShapeCost(1500, 400, 1), 0);
  EXPECT_EQ(SegmentShapeCost(200, 100, 1), 1600 + 3000 + 30 * 250);  // small and narrow
}

TEST_F(Lattice, TheSearchGetsTheTableAndItIsFreedAfter) {
  // Static, so that the lambda can write to it without a capture and still convert to a plain
  // function pointer.
  static int32_t seen[4];
  InstallSegmentPathSearch([](void*, const SegmentCell* table, int32_t n, int32_t depth, int32_t flag, int32_t limit) {
    seen[0] = n, seen[1] = depth, seen[2] = flag, seen[3] = table[0].endCut + limit;
  });
  Line line = Pieces(3, 0);
  int32_t used = HeapUsedBytes();
  BuildSegmentLattice(nullptr, line.cut(12), 1);
  EXPECT_EQ(seen[0], 3);
  EXPECT_EQ(seen[1], 31);
  EXPECT_EQ(seen[2], 1);
  // The first cell ends at cut 1, so 101 means that the search was given a limit of 100.
  EXPECT_EQ(seen[3], 101);
  EXPECT_EQ(HeapUsedBytes(), used);
}

TEST_F(Lattice, CutsOutsideThePiecesStopTheEngine) {
  Line line = Pieces(2, 0);
  line.cuts = {0, 3};
  EXPECT_ENGINE_ABORT(FillSegmentLattice(line.cut(12)));
  // These cuts stay within the two pieces but leave the cell without a piece.
  line.cuts = {1, 1};
  EXPECT_ENGINE_ABORT(FillSegmentLattice(line.cut(12)));
}

}  // namespace
