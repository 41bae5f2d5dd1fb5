// Separate-symbol atoms and their decomposition: the connected subsets and the partitions of small
// groups, the caps of a full group of eight, and the atom and pair tables.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "EngineFixture.h"
#include "Quenz/Heapmem.h"
#include "Quenz/fssatoms.h"
#include "Quenz/fssdecom.h"

using namespace quenz;

namespace {

// The matrix keeps eight bytes a row whatever n is, so atoms a and b meet at a * 8 + b. Each atom
// in use is adjacent to itself.
struct Adjacency {
  uint8_t m[64] = {};
  explicit Adjacency(int32_t n) {
    for (int32_t i = 0; i < n; ++i) m[i * 8 + i] = 1;
  }
  // Sets both halves, as adjacency is symmetric, and returns the object so that links chain in an
  // initialiser.
  Adjacency& Link(int32_t a, int32_t b) {
    m[a * 8 + b] = m[b * 8 + a] = 1;
    return *this;
  }
};

std::vector<uint32_t> Subsets(const Decomposition& d) { return {d.subsets, d.subsets + d.subsetCount}; }
// A partition names its parts by index into the subset list; this turns them into atom masks, bit
// i for atom i.
std::vector<std::vector<uint32_t>> Partitions(const Decomposition& d) {
  std::vector<std::vector<uint32_t>> out;
  for (int32_t k = 0; k < d.partitionCount; ++k) {
    std::vector<uint32_t> parts;
    for (int32_t q = 0; q < d.partitions[k].partCount; ++q) parts.push_back(d.subsets[d.partitions[k].parts[q]]);
    out.push_back(parts);
  }
  return out;
}

// In the chain, mask 5 (atoms 0 and 2) is missing, since they touch only through atom 1, and with
// it the partition {5, 2}.
TEST(DecomposeAtoms, ListsExactlyTheConnectedSubsetsAndPartitions) {
  struct Case {
    const char* name;
    int32_t n;
    Adjacency adjacency;
    std::vector<uint32_t> subsets;
    std::vector<std::vector<uint32_t>> partitions;
  } cases[] = {
      {"one atom", 1, Adjacency(1), {1}, {{1}}},
      {"two adjacent", 2, Adjacency(2).Link(0, 1), {1, 2, 3}, {{1, 2}, {3}}},
      {"two apart", 2, Adjacency(2), {1, 2}, {{1, 2}}},
      {"chain of three", 3, Adjacency(3).Link(0, 1).Link(1, 2), {1, 2, 4, 3, 6, 7}, {{1, 2, 4}, {1, 6}, {4, 3}, {7}}},
  };
  for (const Case& c : cases) {
    Decomposition d = DecomposeAtoms(c.adjacency.m, c.n, 2000);
    EXPECT_EQ(Subsets(d), c.subsets) << c.name;
    std::vector<std::vector<uint32_t>> got = Partitions(d);
    for (auto& p : got) std::sort(p.begin(), p.end());
    std::vector<std::vector<uint32_t>> want = c.partitions;
    for (auto& p : want) std::sort(p.begin(), p.end());
    // Subsets must come in the listed order, but partitions may come in any. The size check
    // catches a repeat, which the sets would hide.
    EXPECT_EQ(std::set(got.begin(), got.end()), std::set(want.begin(), want.end())) << c.name;
    EXPECT_EQ(got.size(), want.size()) << c.name;
  }
}

TEST(DecomposeAtoms, EightAdjacentAtomsGiveEverySubsetAndStopAtTheLimit) {
  Adjacency all(8);
  for (int32_t i = 0; i < 8; ++i)
    for (int32_t j = 0; j < 8; ++j) all.Link(i, j);
  Decomposition d = DecomposeAtoms(all.m, 8, 2000);
  EXPECT_EQ(d.subsetCount, 255);
  // Eight atoms can be partitioned in 4140 ways, so the list is cut at the limit passed in.
  EXPECT_EQ(d.partitionCount, 2000);
  // Sizes never fall, and masks rise within one size.
  for (int32_t s = 1; s < d.subsetCount; ++s) {
    int a = __builtin_popcount(d.subsets[s - 1]), b = __builtin_popcount(d.subsets[s]);
    EXPECT_TRUE(a < b || (a == b && d.subsets[s - 1] < d.subsets[s])) << s;
  }
  // A cut list still holds whole partitions: no two parts overlap, and together they cover all
  // eight atoms, 0xFF.
  for (int32_t k = 0; k < d.partitionCount; ++k) {
    uint32_t seen = 0;
    for (int32_t q = 0; q < d.partitions[k].partCount; ++q) {
      uint32_t m = d.subsets[d.partitions[k].parts[q]];
      ASSERT_EQ(seen & m, 0u);
      seen |= m;
    }
    ASSERT_EQ(seen, 0xFFu);
  }
}

// Each call steps just outside one range: 1 to 8 atoms, or a limit of 1 to 2000 partitions.
TEST(DecomposeAtoms, OutOfRangeArgumentsStopTheEngine) {
  Adjacency a(8);
  EXPECT_ENGINE_ABORT(DecomposeAtoms(a.m, 0, 10));
  EXPECT_ENGINE_ABORT(DecomposeAtoms(a.m, 9, 10));
  EXPECT_ENGINE_ABORT(DecomposeAtoms(a.m, 2, 0));
  EXPECT_ENGINE_ABORT(DecomposeAtoms(a.m, 2, 2001));
}

class Atoms : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The heap must be ready before Piece asks for its bits.
    ASSERT_TRUE(HeapInit());
  }
  static ImagePiece Piece(int32_t top, int32_t left, int32_t rows, int32_t columns) {
    ImagePiece p{BitMatrix{top, left, rows, columns, nullptr}, kNoMocgKey};
    // EXPECT, because a fatal ASSERT can't be used in a function that returns a value.
    EXPECT_TRUE(AllocBitMatrixBits(&p.matrix));
    SetBits(p.matrix.bits, 0, rows * columns);
    return p;
  }
};

TEST_F(Atoms, PairsAreFoundAfterUnsortedInsertionsAndTablesGrow) {
  // Atoms 1 and 2 get costs 101 and 102 and marks 1 and 2, so the checks below show that having a
  // cost does not by itself make an object atom.
  for (int32_t i = 0; i < 1500; ++i) AddAtom(i % 3 == 0 ? -1 : 100 + i, i % 3, Piece(i, i, 2, 3));
  EXPECT_EQ(GetAtomCount(), 1500);
  EXPECT_EQ(GetAtom(1499).index, 1499);
  EXPECT_TRUE(IsObjectAtom(1));
  EXPECT_FALSE(IsObjectAtom(2));
  Box b = GetAtomBox(7);
  EXPECT_EQ(b.min, PackPoint(7, 7));
  // The far corner is exclusive, row first: 7 + 2 rows and 7 + 3 columns.
  EXPECT_EQ(b.max, PackPoint(9, 10));
  PairAtoms(9, 10, 70);
  PairAtoms(3, 4, 40);
  EXPECT_TRUE(HasAtomPair(3, 4));
  // A pair is found only in the order it was entered.
  EXPECT_FALSE(HasAtomPair(4, 3));
  PairAtoms(1, 2, 20);  // after a lookup: the table is sorted again on the next one
  EXPECT_EQ(GetAtomPairCost(1, 2), 20);
  EXPECT_EQ(GetAtomPairCost(9, 10), 70);
  // Asking the cost of a pair never entered stops the engine, so test with HasAtomPair first.
  EXPECT_ENGINE_ABORT(GetAtomPairCost(2, 3));
  EXPECT_ENGINE_ABORT(GetAtom(1500));
  EXPECT_ENGINE_ABORT(PairAtoms(0, 1500, 1));
  FreeAtoms();
  EXPECT_EQ(GetAtomCount(), 0);
  EXPECT_EQ(GetAtomPairCount(), 0);
}

}  // namespace
