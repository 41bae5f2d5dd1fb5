#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "EngineFixture.h"
#include "Quenz/Grange.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Merger.h"

using namespace quenz;

namespace {
class GridAndMerger : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(HeapInit());
  }
};

std::vector<PackedPoint> gPoints;
PackedPoint PointOf(int32_t item) { return gPoints[size_t(item)]; }

struct Item {
  int32_t x;
  int32_t minX;
  int32_t maxX;
};
Item* ItemOf(MergerGroup* g) { return static_cast<Item*>(g->item); }
int32_t Gap(MergerGroup* a, MergerGroup* b) {
  Item *ia = ItemOf(a), *ib = ItemOf(b);
  int32_t gap = std::max(ib->minX - ia->maxX, ia->minX - ib->maxX);
  return gap < 0 ? 0 : gap;
}
// With an order, a group only joins partners that come after it.
int32_t GapForward(MergerGroup* a, MergerGroup* b) {
  return ItemOf(a)->minX > ItemOf(b)->minX ? kMergeNever : Gap(a, b);
}
PackedPoint ExtentPoint(MergerGroup* g) { return PackPoint(0, ItemOf(g)->minX); }
Box Around(MergerGroup* g) {
  return Box{PackPoint(0, ItemOf(g)->minX - 20), PackPoint(1, ItemOf(g)->maxX + 21)};
}
void Join(MergerGroup* a, MergerGroup* b) {
  ItemOf(a)->minX = std::min(ItemOf(a)->minX, ItemOf(b)->minX);
  ItemOf(a)->maxX = std::max(ItemOf(a)->maxX, ItemOf(b)->maxX);
}
int32_t ByX(void* a, void* b) { return static_cast<Item*>(a)->x - static_cast<Item*>(b)->x; }

std::vector<std::pair<int32_t, int32_t>> gJoins;
void RecordJoin(MergerGroup* a, MergerGroup* b) {
  gJoins.push_back({ItemOf(a)->x, ItemOf(b)->x});
  Join(a, b);
}

std::vector<std::vector<int32_t>> gGroups;
void Collect(MergerGroup* g) {
  std::vector<int32_t> xs;
  for (MergerGroup* m = g; m; m = m->next) xs.push_back(static_cast<Item*>(m->item)->x);
  gGroups.push_back(xs);
}

void AddItems(const std::vector<int32_t>& xs) {
  MergerInit();
  for (int32_t x : xs) {
    auto* item = static_cast<Item*>(MergerNewItem(sizeof(Item)));
    *item = Item{x, x, x};
  }
}
}  // namespace

TEST_F(GridAndMerger, CellShift) {
  struct Case {
    int32_t n, shift;
  } cases[] = {{1, 0}, {2, 1}, {3, 2}, {6, 2}, {7, 3}, {12, 3}, {13, 4}, {23, 4}, {24, 5}, {47, 5}, {48, 6}};
  for (const Case& c : cases) EXPECT_EQ(CellShift(c.n), c.shift) << c.n;
}

TEST_F(GridAndMerger, GridCellsAndQueries) {
  gPoints = {PackPoint(10, 5), PackPoint(10, 6), PackPoint(40, 90), PackPoint(12, 7)};
  GrangeIndex* grid = nullptr;
  GrangeCreate(&grid, PointOf, 200, 8, 100, 50);
  EXPECT_EQ(GrangeField(grid, 2), 6);  // half the width, 50, takes cells of 64
  EXPECT_EQ(GrangeField(grid, 3), 3);
  EXPECT_EQ(GrangeField(grid, 4), 2);
  EXPECT_EQ(GrangeField(grid, 5), 7);
  EXPECT_ENGINE_ABORT(GrangeCreate(&grid, PointOf, 8, 8, 100, 50));
  GrangeInsertAll(&grid, 4);
  int32_t out[8];
  EXPECT_EQ(GrangeQuery(&grid, PackPoint(-100, -100), PackPoint(-1, -1), out, 8), 0);
  EXPECT_EQ(GrangeQuery(&grid, PackPoint(0, 0), PackPoint(20, 10), out, 8), 3);
  EXPECT_EQ(out[0], 3);  // the newest entry of a cell first
  EXPECT_EQ(GrangeQuery(&grid, PackPoint(0, 0), PackPoint(20, 10), out, 2), 2);
  EXPECT_EQ(GrangeQuery(&grid, PackPoint(0, 0), PackPoint(50, 100), out, 8), 4);
  GrangeRemove(&grid, 3);
  EXPECT_EQ(GrangeQuery(&grid, PackPoint(0, 0), PackPoint(20, 10), out, 8), 2);
  gPoints.push_back(PackPoint(50, 0));  // outside the rectangle
  EXPECT_ENGINE_ABORT(GrangeInsert(&grid, 4));
  GrangeFree(&grid);
  EXPECT_EQ(grid, nullptr);
}

TEST_F(GridAndMerger, GridGrowsPastItsFirstBlock) {
  gPoints.clear();
  for (int32_t i = 0; i < 25000; ++i) gPoints.push_back(PackPoint(i % 100, i % 997));
  GrangeIndex* grid = nullptr;
  GrangeCreate(&grid, PointOf, 32, 32, 1000, 100);
  GrangeInsertAll(&grid, 25000);
  std::vector<int32_t> out(30000);
  EXPECT_EQ(GrangeQuery(&grid, PackPoint(0, 0), PackPoint(100, 1000), out.data(), 30000), 25000);
  GrangeFree(&grid);
  EXPECT_EQ(HeapOutsideBlocks(), 0);
}

TEST_F(GridAndMerger, MergingStopsAtTheStopCost) {
  struct Case {
    int32_t stop;
    std::vector<std::vector<int32_t>> groups;
  } cases[] = {{1, {{0}, {1}, {2}, {10}, {11}, {30}}},
               {6, {{0, 1, 2}, {10, 11}, {30}}},
               {9, {{0, 1, 2, 10, 11}, {30}}}};
  for (const Case& c : cases) {
    AddItems({0, 1, 2, 10, 11, 30});
    MergerMergeItems(GapForward, Join, ExtentPoint, Around, ByX, 16, 16, c.stop);
    gGroups.clear();
    MergerForEachGroup(Collect);
    EXPECT_EQ(MergerGroupCount(), int32_t(c.groups.size())) << c.stop;
    std::sort(gGroups.begin(), gGroups.end());
    EXPECT_EQ(gGroups, c.groups) << c.stop;
    MergerFree();
    EXPECT_EQ(HeapOutsideBlocks(), 0);
  }
}

// A cost that answers the search's bound for every join costing at least as much: only cheaper
// joins are taken, so the groups come out as with the exact costs.
int32_t GapForwardOrBound(MergerGroup* a, MergerGroup* b) {
  const int32_t exact = GapForward(a, b);
  return exact >= MergerSearchBound() ? MergerSearchBound() : exact;
}

TEST_F(GridAndMerger, ACostAtLeastTheSearchBoundMayBeTheBound) {
  const std::vector<int32_t> xs = {0, 1, 2, 10, 11, 30, 33, 34, 12, 5};
  for (int32_t stop : {1, 3, 6, 9, 40}) {
    std::vector<std::vector<int32_t>> exact, bounded;
    for (auto cost : {GapForward, GapForwardOrBound}) {
      AddItems(xs);
      MergerMergeItems(cost, Join, ExtentPoint, Around, ByX, 16, 16, stop);
      gGroups.clear();
      MergerForEachGroup(Collect);
      std::sort(gGroups.begin(), gGroups.end());
      (cost == GapForward ? exact : bounded) = gGroups;
      MergerFree();
    }
    EXPECT_EQ(bounded, exact) << stop;
  }
  EXPECT_EQ(MergerSearchBound(), kMergeNever);  // outside a search
}

namespace {
int32_t gCostCalls = 0;
int32_t CountedGapForward(MergerGroup* a, MergerGroup* b) {
  gCostCalls += 1;
  return GapForward(a, b);
}
// A partner from here on lies at least bound past the group's right end.
int32_t PastRightEnd(MergerGroup* g, int32_t bound) { return ItemOf(g)->maxX + bound; }
// A quarter of the forward gap, so that partners at different places cost the same; gaps under 4
// cost 10 more, so that 4 and 5 below stay apart.
int32_t CountedQuarterForward(MergerGroup* a, MergerGroup* b) {
  const int32_t gap = CountedGapForward(a, b);
  return gap == kMergeNever ? gap : gap < 4 ? 10 + gap : gap / 4;
}
int32_t QuarterPastRightEnd(MergerGroup* g, int32_t bound) { return ItemOf(g)->maxX + 4 * bound; }
}  // namespace

TEST_F(GridAndMerger, AReachPassesByOnlyThePartnersItRulesOut) {
  struct Case {
    std::vector<int32_t> xs;
    int32_t cellWidth, stop;
    MergerCost cost = CountedGapForward;
    MergerReach reach = PastRightEnd;
  } cases[] = {
      {{0, 1, 2, 10, 11, 30, 33, 34, 12, 5}, 4, 9},
      // Equal gaps, so that the order the grid lists them in decides.
      {{0, 5, 10, 15, 20, 25, 3, 8, 13, 18}, 4, 6},
      // Partners on both sides of the reach within one cell column: the newest, 5, is listed
      // first, then 9 beyond its reach, then 1, the cheapest.
      {{0, 1, 9, 5, 100}, 16, 6},
      {{0, 2, 9, 14, 15, 30, 31, 47, 48, 60}, 16, 20},
      {{40, 30, 20, 10, 0, 1, 11, 21, 31, 41}, 1, 11},
      // Joined to 0, 4 and 5 both cost 1; 5, listed first in their cell, is its partner though 4
      // lies nearer.
      {{0, 4, 5, 12, 16, 100}, 16, 2, CountedQuarterForward, QuarterPastRightEnd},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << "case " << i);
    std::vector<std::pair<int32_t, int32_t>> joins[2];
    int32_t calls[2];
    for (int32_t withReach = 0; withReach < 2; ++withReach) {
      AddItems(c.xs);
      if (withReach) MergerSetReach(c.reach);
      gJoins.clear();
      gCostCalls = 0;
      MergerMergeItems(c.cost, RecordJoin, ExtentPoint, Around, ByX, c.cellWidth, 16, c.stop);
      joins[withReach] = gJoins;
      calls[withReach] = gCostCalls;
      MergerFree();
    }
    EXPECT_EQ(joins[1], joins[0]);
    EXPECT_LT(calls[1], calls[0]);
  }
}

TEST_F(GridAndMerger, OrderedChainsStaySorted) {
  AddItems({4, 1, 3, 2});
  MergerMergeItems(GapForward, Join, ExtentPoint, Around, ByX, 16, 16, 100);
  gGroups.clear();
  MergerForEachGroup(Collect);
  ASSERT_EQ(gGroups.size(), 1u);
  EXPECT_EQ(gGroups[0], (std::vector<int32_t>{1, 2, 3, 4}));
  MergerFree();
}

TEST_F(GridAndMerger, IsolatedGroupsAndKeeping) {
  AddItems({0, 100});
  MergerPrepare(Gap, ExtentPoint, Around, 16, 16);
  EXPECT_EQ(MergerBestCost(), kMergeNever);
  MergerJoinGroups(Gap, Join, Around, nullptr, kMergeNever);
  EXPECT_EQ(MergerGroupCount(), 2);
  MergerKeepGroups([](MergerGroup* g) { return static_cast<Item*>(g->item)->x > 50; });
  EXPECT_EQ(MergerGroupCount(), 1);
  EXPECT_EQ(MergerGroupSize(MergerGetGroup(0)), 1);
  MergerFree();
  MergerInit();
  EXPECT_ENGINE_ABORT(MergerInit());  // an item table still exists
  MergerFree();
}

TEST_F(GridAndMerger, JoiningAgainstTheOrderStopsTheEngine) {
  AddItems({5, 0});
  auto laterFirst = [](MergerGroup* a, MergerGroup* b) { return ItemOf(a)->x > ItemOf(b)->x ? 1 : 100; };
  MergerPrepare(laterFirst, ExtentPoint, Around, 16, 16);
  EXPECT_ENGINE_ABORT(MergerJoinGroups(laterFirst, Join, Around, ByX, 50));
  EngineFreeAll(false);  // the release frees what the stopped merge left
  EXPECT_EQ(HeapOutsideBlocks(), 0);
}

TEST_F(GridAndMerger, EqualCostsGoToTheGroupTheGridListsFirst) {
  AddItems({10, 5, 15});  // items 1 and 2 both lie 5 from item 0
  gJoins.clear();
  // One cell holds all three and lists the newest entry (item 2) first: item 0 chooses it; of the
  // equal costs in the queue the last inserted rises to the top.
  MergerMergeItems(Gap, RecordJoin, ExtentPoint, Around, nullptr, 64, 64, 6);
  ASSERT_EQ(gJoins.size(), 2u);
  EXPECT_EQ(gJoins[0], std::make_pair(15, 10));
  EXPECT_EQ(MergerGroupCount(), 1);
  MergerFree();
}

namespace {
// The same items laid out down the rows, one row per cell, so that searches span many cell rows.
PackedPoint RowPoint(MergerGroup* g) { return PackPoint(ItemOf(g)->minX, 0); }
Box AroundRows(MergerGroup* g) { return Box{PackPoint(ItemOf(g)->minX - 20, 0), PackPoint(ItemOf(g)->maxX + 21, 1)}; }
}  // namespace

TEST_F(GridAndMerger, GroupsDownManyCellRows) {
  struct Case {
    std::vector<int32_t> rows;
    std::vector<std::vector<int32_t>> groups;
  };
  const Case cases[] = {
      // Pairs either side of the 64th and 128th cell rows, two items in one cell, a lone item.
      {{0, 10, 60, 70, 127, 130, 300, 300, 305, 1000, 1063, 1064},
       {{0, 10}, {60, 70}, {127, 130}, {300, 300, 305}, {1000}, {1063, 1064}}},
      // A chain whose joined groups leave cells empty and come back into cells already holding one.
      {{200, 190, 180, 170, 160, 150, 64, 63}, {{63, 64}, {150, 160, 170, 180, 190, 200}}},
  };
  for (const Case& c : cases) {
    AddItems(c.rows);
    MergerMergeItems(Gap, Join, RowPoint, AroundRows, nullptr, 1, 1, 11);
    gGroups.clear();
    MergerForEachGroup(Collect);
    for (auto& g : gGroups) std::sort(g.begin(), g.end());
    std::sort(gGroups.begin(), gGroups.end());
    EXPECT_EQ(gGroups, c.groups);
    MergerFree();
  }
}

namespace {
// Down the rows, in three columns by the item's place.
PackedPoint RowAndThird(MergerGroup* g) { return PackPoint(ItemOf(g)->minX, ItemOf(g)->x % 3); }
Box AroundRowsAllThirds(MergerGroup* g) {
  return Box{PackPoint(ItemOf(g)->minX - 20, 0), PackPoint(ItemOf(g)->maxX + 21, 3)};
}
}  // namespace

TEST_F(GridAndMerger, AGroupLeftInAColumnsBandIsFoundAfterItsNeighbourJoins) {
  // Rows of 4 to a band here: 48 joins 46, from another column, and leaves 51 alone in its
  // column's band, which only the joined group, coming first, may choose.
  AddItems({46, 48, 51, 200});
  MergerMergeItems(GapForward, Join, RowAndThird, AroundRowsAllThirds, ByX, 1, 1, 11);
  gGroups.clear();
  MergerForEachGroup(Collect);
  std::sort(gGroups.begin(), gGroups.end());
  EXPECT_EQ(gGroups, (std::vector<std::vector<int32_t>>{{46, 48, 51}, {200}}));
  MergerFree();
}

namespace {
// Item 0 costs 1 to join anything after it, so that the grid's order alone picks its partner.
int32_t FirstAtOne(MergerGroup* a, MergerGroup* b) { return ItemOf(a)->x == 0 ? 1 : GapForward(a, b); }
}  // namespace

TEST_F(GridAndMerger, AGroupWhosePointAJoinKeepsComesFirstInItsCell) {
  // One cell holds 0, 10, 14 and 11, listed newest first: 0 chooses 11, and 10 joins 11. The
  // joined group keeps 10's point and is now the cell's newest entry, so 0, choosing again, takes
  // it before 14.
  AddItems({0, 10, 14, 11, 200});
  gJoins.clear();
  MergerMergeItems(FirstAtOne, RecordJoin, ExtentPoint, Around, ByX, 64, 16, 2);
  const std::vector<std::pair<int32_t, int32_t>> joins = {{10, 11}, {0, 10}, {0, 14}};
  EXPECT_EQ(gJoins, joins);
  MergerFree();
}

namespace {
// Boxes on a plane, hundreds to a cell column, so that the searches pass long columns and the
// joins move groups within them; a join's pair is hashed into the sequence.
struct Patch {
  int32_t id, minX, maxX, minY, maxY;
};
Patch* PatchOf(MergerGroup* g) { return static_cast<Patch*>(g->item); }
int32_t PatchGap(MergerGroup* a, MergerGroup* b) {
  const Patch *p = PatchOf(a), *q = PatchOf(b);
  return std::max({0, q->minX - p->maxX, p->minX - q->maxX}) + std::max({0, q->minY - p->maxY, p->minY - q->maxY});
}
PackedPoint PatchCorner(MergerGroup* g) { return PackPoint(PatchOf(g)->minY, PatchOf(g)->minX); }
Box AroundPatch(MergerGroup* g) {
  const Patch* p = PatchOf(g);
  return Box{PackPoint(p->minY - 6, p->minX - 6), PackPoint(p->maxY + 7, p->maxX + 7)};
}
// Run chains as the finders make them: a group's last run looks for the first run of another in
// the next page column (minX), a few rows up or down, and pays the rows they differ by.
Patch* LastPatch(MergerGroup* g) { return static_cast<Patch*>(g->tail->item); }
int32_t NextColumnCost(MergerGroup* a, MergerGroup* b) {
  const Patch *last = LastPatch(a), *first = PatchOf(b);
  if (first->minX != last->minX + 1) return kMergeNever;
  return std::abs(first->minY - last->minY) + std::abs(first->maxY - last->maxY);
}
Box NextColumnBox(MergerGroup* g) {
  const Patch* last = LastPatch(g);
  return Box{PackPoint(last->minY - 16, last->minX + 1), PackPoint(last->minY + 16, last->minX + 2)};
}
// The same search with the group's own column in the box too.
Box TwoColumnBox(MergerGroup* g) {
  const Patch* last = LastPatch(g);
  return Box{PackPoint(last->minY - 4, last->minX), PackPoint(last->minY + 4, last->minX + 2)};
}
// A partner starting bound rows or more below the last run costs at least bound.
int32_t RowsAway(MergerGroup* g, int32_t bound) { return LastPatch(g)->minY + bound; }
int32_t ById(void* a, void* b) { return static_cast<Patch*>(a)->id - static_cast<Patch*>(b)->id; }
// A group joins any later one of its class at the same cost: the first of the grid's order among
// thousands in one cell is taken, and the search's limit on the groups it looks at decides which
// those are.
int32_t FlatForward(MergerGroup* a, MergerGroup* b) {
  const int32_t i = PatchOf(a)->id, j = PatchOf(b)->id;
  return i < j && i % 40 == j % 40 ? 1 : kMergeNever;
}
Box OneCell(MergerGroup* g) {
  const Patch* p = PatchOf(g);
  return Box{PackPoint(p->minY & ~63, p->minX & ~63), PackPoint((p->minY | 63) + 1, (p->minX | 63) + 1)};
}
uint64_t gJoinHash = 0;
int32_t gJoinCount = 0;
void HashJoin(MergerGroup* a, MergerGroup* b) {
  Patch *p = PatchOf(a), *q = PatchOf(b);
  for (int32_t v : {p->id, q->id}) gJoinHash = (gJoinHash ^ uint32_t(v)) * 1099511628211ull;
  gJoinCount += 1;
  p->minX = std::min(p->minX, q->minX);
  p->maxX = std::max(p->maxX, q->maxX);
  p->minY = std::min(p->minY, q->minY);
  p->maxY = std::max(p->maxY, q->maxY);
}
// Chains keep their first run's place: the join changes nothing of the head's item.
void HashChainJoin(MergerGroup* a, MergerGroup* b) {
  for (int32_t v : {PatchOf(a)->id, PatchOf(b)->id}) gJoinHash = (gJoinHash ^ uint32_t(v)) * 1099511628211ull;
  gJoinCount += 1;
}
}  // namespace

// The joins of seeded scatters, equal costs everywhere, pinned to the sequences the merger made
// when it kept each cell column's groups in one list: the order of the grid, and so every tie,
// stays as it was, whichever way the groups are stored.
TEST_F(GridAndMerger, SeededScattersJoinAsBefore) {
  enum Kind { kPatches, kPatchesInSmallCells, kChains, kTwoColumns, kChainsInOrder, kChainsWithReach, kCrowdedCells };
  struct Case {
    Kind kind;
    uint32_t seed;
    int32_t joins, groups;
    uint64_t hash;
  } cases[] = {
      {kPatches, 12345u, 2999, 1, 0xc4868c35a4d7d291ull},
      {kPatches, 12346u, 881, 2119, 0x0f5f7abc7dc9f6cfull},
      {kPatchesInSmallCells, 12347u, 874, 2126, 0xc18cfaae8608380bull},
      {kChains, 501u, 994, 2006, 0x8d9f75e5e23d5558ull},
      {kChains, 502u, 1029, 1971, 0x52db991e2df6c555ull},
      {kTwoColumns, 601u, 718, 2282, 0xdb9097fcc77ba47full},
      {kTwoColumns, 602u, 731, 2269, 0xa24665336553318cull},
      {kChainsInOrder, 701u, 1044, 1956, 0xa9d2d87180e92e4bull},
      {kChainsWithReach, 751u, 964, 2036, 0x45ea11d1516ce3b0ull},
      {kCrowdedCells, 801u, 3260, 40, 0x8fecfaba2b8cc68bull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " seed " << c.seed);
    uint32_t seed = c.seed;
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return seed >> 8;
    };
    MergerInit();
    const int32_t count = c.kind == kCrowdedCells ? 3300 : 3000;
    for (int32_t i = 0; i < count; ++i) {
      auto* patch = static_cast<Patch*>(MergerNewItem(sizeof(Patch)));
      if (c.kind == kPatches || c.kind == kPatchesInSmallCells) {
        const int32_t x = int32_t(next() % 256), y = int32_t(next() % 1000);
        const int32_t width = int32_t(next() % 3);
        *patch = Patch{i, x, x + width, y, y + int32_t(next() % 2)};
      } else if (c.kind == kCrowdedCells) {
        // More in one cell than a search looks at.
        const int32_t x = int32_t(next() % 64), y = int32_t(next() % 64);
        *patch = Patch{i, x, x, y, y};
      } else {
        // Runs down 120 page columns, about 25 to a column, many of equal length and a few rows
        // apart; the finders hand them over column by column.
        const int32_t x = i * 120 / count, top = int32_t(next() % 400);
        *patch = Patch{i, x, x, top, top + 3 + int32_t(next() % 4)};
      }
    }
    gJoinHash = 1469598103934665603ull;
    gJoinCount = 0;
    switch (c.kind) {
      case kPatches: MergerMergeItems(PatchGap, HashJoin, PatchCorner, AroundPatch, nullptr, 64, 2, 4); break;
      case kPatchesInSmallCells: MergerMergeItems(PatchGap, HashJoin, PatchCorner, AroundPatch, nullptr, 4, 2, 4); break;
      case kChains: MergerMergeItems(NextColumnCost, HashChainJoin, PatchCorner, NextColumnBox, nullptr, 4, 32, 9); break;
      case kTwoColumns: MergerMergeItems(NextColumnCost, HashChainJoin, PatchCorner, TwoColumnBox, nullptr, 8, 8, 6); break;
      case kChainsInOrder: MergerMergeItems(NextColumnCost, HashChainJoin, PatchCorner, NextColumnBox, ById, 4, 32, 9); break;
      case kChainsWithReach:
        MergerSetReach(RowsAway);
        MergerMergeItems(NextColumnCost, HashChainJoin, PatchCorner, NextColumnBox, nullptr, 4, 32, 9);
        break;
      case kCrowdedCells: MergerMergeItems(FlatForward, HashChainJoin, PatchCorner, OneCell, nullptr, 64, 64, 2); break;
    }
    EXPECT_EQ(gJoinCount, c.joins);
    EXPECT_EQ(MergerGroupCount(), c.groups);
    EXPECT_EQ(gJoinHash, c.hash);
    MergerFree();
  }
}
