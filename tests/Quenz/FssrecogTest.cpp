// The separate-symbol pass with a scripted classifier: the merge costs of atoms, the position
// filter, the choice of the cheapest cut, symbols entered with their conflicts, and doubted objects
// read as part of another symbol leaving the graph.
#include <gtest/gtest.h>

#include "GraphFixture.h"
#include "Quenz/Findscal.h"
#include "Quenz/fssatoms.h"
#include "Quenz/fssrecog.h"

using namespace quenz;

namespace {

// The script: the answer for parts at least this wide, nothing for narrower ones.
struct Script {
  int32_t minWidth = 0;
  int32_t classCode = -1;
  int32_t cost = 0;
  int32_t calls = 0;
} gScript;

void Scripted(const uint8_t*, PackedPoint first, PackedPoint second, CandidateList& out, int32_t* row) {
  out = CandidateList{};
  gScript.calls += 1;
  if (row) *row = (PointHigh(first) + PointHigh(second)) / 2;
  if (gScript.classCode < 0 || PointLow(second) - PointLow(first) < gScript.minWidth) return;
  out.count = 1;
  out.items[0] = SymbolCandidate{gScript.classCode, gScript.cost};
}

class SeparateSymbols : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    Page(20);
    SetLargestInterline(20 * 1024);
    PrepareSymbolWorkBitmap();
    gScript = Script{};
    InstallSymbolClassifier(Scripted);
  }
  void TearDown() override {
    InstallSymbolClassifier(nullptr);
    GraphTest::TearDown();
  }
  // A solid atom; rows and columns from the first inclusive to the second exclusive.
  static int32_t Solid(int32_t top, int32_t left, int32_t bottom, int32_t right, int32_t cost = -1, int32_t mark = 0,
                       MocgKey key = kNoMocgKey) {
    ImagePiece p{BitMatrix{top, left, bottom - top, right - left, nullptr}, key};
    EXPECT_TRUE(AllocBitMatrixBits(&p.matrix));
    SetBits(p.matrix.bits, 0, p.matrix.rows * p.matrix.columns);
    return AddAtom(cost, mark, p);
  }
  static int32_t Cost(std::initializer_list<int32_t> a, std::initializer_list<int32_t> b) {
    return ClusterMergeCost(a.begin(), int32_t(a.size()), b.begin(), int32_t(b.size()));
  }
};

TEST_F(SeparateSymbols, WorkBitmapFollowsTheLargestInterline) {
  EXPECT_EQ(GetSymbolWorkWidth(), 120);
  EXPECT_EQ(GetSymbolWorkHeight(), 200);
}

TEST_F(SeparateSymbols, AnAtomPairJoinsAtCostZeroBeforeAnyOtherPair) {
  int32_t stem = Solid(100, 114, 160, 116, kPairedAtomCost, kPairedAtom);
  int32_t head = Solid(152, 100, 161, 114, kPairedAtomCost, kPairedAtom);
  PairAtoms(stem, head, 250);
  int32_t a = Solid(300, 100, 310, 110), b = Solid(300, 110, 310, 120), far = Solid(300, 180, 310, 190);
  EXPECT_EQ(Cost({stem}, {head}), 0);
  int32_t touching = Cost({a}, {b});
  EXPECT_GT(touching, 0);
  EXPECT_LT(touching, 600);
  EXPECT_GE(Cost({a}, {far}), 600);
  // Each pair is priced once, from the atom of the smaller index.
  EXPECT_EQ(Cost({b}, {a}), INT32_MAX);
}

TEST_F(SeparateSymbols, AHalfRestOffEveryLineIsDropped) {
  // A half rest (42) sits on a line: its top 0.5 interline above it. Moved 0.2 interline down, its
  // bottom lies off every line.
  struct Case {
    int32_t shift;
    int32_t symbols;
  } cases[] = {{0, 1}, {4, 0}};
  for (const Case& c : cases) {
    Page(20);
    SetLargestInterline(20 * 1024);
    PrepareSymbolWorkBitmap();
    gScript = Script{0, 42, 100};
    int32_t line = RowOf(0);
    int32_t atom = Solid(line - 10 + c.shift, 300, line + 1 + c.shift, 316);
    RecogniseCluster(&atom, 1);
    ASSERT_EQ(GetFixedSizeSymbolCount(), c.symbols) << c.shift;
    if (c.symbols) {
      EXPECT_EQ(GetFixedSizeSymbolClass(0), 42);
    }
  }
}

TEST_F(SeparateSymbols, WithoutCandidatesEveryAtomStaysAPartOfItsOwn) {
  int32_t head = Head(300, 314, RowOf(0), kHeadWhole);
  MocgAddNode(MakeMocgKey(head, kKindHead));
  int32_t atoms[3] = {Solid(RowOf(0) - 4, 300, RowOf(0) + 5, 314, 300, kObjectAtom, MakeMocgKey(head, kKindHead)),
                      Solid(RowOf(0) - 4, 314, RowOf(0) + 5, 324), Solid(RowOf(0) - 4, 324, RowOf(0) + 5, 334)};
  RecogniseCluster(atoms, 3);
  EXPECT_EQ(gScript.calls, 7);  // once per connected subset: here all seven are connected
  EXPECT_EQ(GetFixedSizeSymbolCount(), 0);
  EXPECT_FALSE(MocgFindNode(MakeMocgKey(head, kKindHead))->deleted);
}

TEST_F(SeparateSymbols, ADoubtedHeadReadAsPartOfAClefLeavesTheGraphWithItsEnds) {
  int32_t head = Head(300, 314, RowOf(0), kHeadFilled);
  MocgKey key = MakeMocgKey(head, kKindHead);
  MocgAddNode(key);
  int32_t ends = GetEndPointCount();
  gScript = Script{20, 80, 0};  // the two atoms together read as a treble clef
  int32_t atoms[2] = {Solid(RowOf(0) - 4, 300, RowOf(0) + 5, 314, 300, kObjectAtom, key),
                      Solid(RowOf(-4), 314, RowOf(4), 324)};
  RecogniseCluster(atoms, 2);
  ASSERT_EQ(GetFixedSizeSymbolCount(), 1);
  EXPECT_EQ(GetFixedSizeSymbolClass(0), 80);
  EXPECT_TRUE(MocgHasNode(MakeMocgKey(0, 80)));
  EXPECT_TRUE(MocgFindNode(key)->deleted);
  EXPECT_EQ(GetEndPointCount(), ends - 2);
}

TEST_F(SeparateSymbols, ADoubtedHeadComesBackWhenTheSymbolThatTookItsInkIsDropped) {
  struct Case {
    const char* name;
    bool dropSymbol;
    bool headLive;
  };
  const Case cases[] = {
      {"the flat that took it is dropped", true, true},
      {"the flat that took it stays", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    int32_t head = Head(300, 314, RowOf(0), kHeadWhole);
    MocgKey key = MakeMocgKey(head, kKindHead);
    MocgAddNode(key);
    int32_t ends = GetEndPointCount();
    gScript = Script{20, 91, 0};  // the head and the stroke beside it read together as a flat
    int32_t atoms[2] = {Solid(RowOf(0) - 4, 300, RowOf(0) + 5, 314, 300, kObjectAtom, key),
                        Solid(RowOf(-4), 314, RowOf(4), 324)};
    RecogniseCluster(atoms, 2);
    ASSERT_EQ(GetFixedSizeSymbolCount(), 1);
    ASSERT_TRUE(MocgFindNode(key)->deleted);
    if (c.dropSymbol) MocgDeleteNode(MakeMocgKey(0, 91), true);
    RestoreHeadsOfDroppedSymbols();
    EXPECT_EQ(!MocgFindNode(key)->deleted, c.headLive);
    EXPECT_EQ(GetEndPointCount(), c.headLive ? ends : ends - 2);
  }
}

TEST_F(SeparateSymbols, APartReadAsItsOwnObjectAddsNoSymbol) {
  int32_t head = Head(300, 314, RowOf(0), kHeadFilled);
  MocgKey key = MakeMocgKey(head, kKindHead);
  MocgAddNode(key);
  gScript = Script{0, 90, 1000};  // a poor sharp: the head's own cost is lower
  int32_t atom = Solid(RowOf(0) - 4, 300, RowOf(0) + 5, 314, 300, kObjectAtom, key);
  RecogniseCluster(&atom, 1);
  EXPECT_EQ(GetFixedSizeSymbolCount(), 0);
  EXPECT_FALSE(MocgFindNode(key)->deleted);
}

TEST_F(SeparateSymbols, TheWholePassClustersTheAtomsItFindsAndFreesItsBitmap) {
  gScript = Script{0, 90, 100};
  Solid(RowOf(0) - 10, 300, RowOf(0) + 10, 310);
  Solid(RowOf(0) - 10, 600, RowOf(0) + 10, 610);
  RecogniseSeparateSymbols();
  EXPECT_EQ(GetFixedSizeSymbolCount(), 2);
  EngineFreeAll(false);
  EXPECT_EQ(GetSymbolWorkWidth(), 0);
  EXPECT_EQ(GetAtomCount(), 0);
}

TEST_F(SeparateSymbols, SpecksAreTheSmallestComponents) {
  // At interline 20: IL(8) = 2, IL(100) = 20, (IL(173)^2 + 50) / 100 = 12.
  struct Case {
    int32_t rows, columns;
    bool speck;
  } cases[] = {{1, 10, true}, {3, 3, true}, {3, 4, false}, {25, 3, false}, {10, 10, false}};
  for (const Case& c : cases) {
    ComponentRecord r{BitMatrix{0, 0, c.rows, c.columns, nullptr}, kComponentLive, 0};
    ASSERT_TRUE(AllocBitMatrixBits(&r.matrix));
    SetBits(r.matrix.bits, 0, c.rows * c.columns);
    EXPECT_EQ(IsSpeck(&r), c.speck) << c.rows << "x" << c.columns;
    HeapFree(r.matrix.bits);
  }
}

}  // namespace
