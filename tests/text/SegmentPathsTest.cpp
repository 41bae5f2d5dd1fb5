// The best-path search over a lattice of groups: ties, the group-count limit, the number of paths
// and agreement with an exhaustive enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "text/SegmentPaths.h"

using namespace enginetext;

namespace {

// A lattice of n pieces and `levels` levels whose group (start, length) costs cost(start, length).
std::vector<LatticeNode> MakeLattice(int32_t n, int32_t levels, const std::function<int32_t(int32_t, int32_t)>& cost) {
  std::vector<LatticeNode> nodes(size_t(n) * size_t(levels));
  for (int32_t i = 0; i < levels; ++i)
    for (int32_t k = 0; k + i < n; ++k) {
      LatticeNode& node = nodes[size_t(i) * size_t(n) + size_t(k)];
      node.first = k;
      node.end = k + i + 1;
      node.breakCost = cost(k, i + 1);
    }
  return nodes;
}

std::vector<int16_t> Cuts(const SegmentPath& p) {
  return std::vector<int16_t>(p.cuts.begin(), p.cuts.begin() + p.cellCount + 1);
}

class SegmentPathsTest : public ::testing::Test {
 protected:
  void SetUp() override { quenz::EngineResetAll(); }
  void TearDown() override { quenz::EngineResetAll(); }
};

TEST_F(SegmentPathsTest, OnePieceIsOneGroupAtItsNodeCost) {
  auto lattice = MakeLattice(1, 2, [](int32_t, int32_t) { return 77; });
  SegmentPathTable table;
  CreatePathTable(table, 10, 3);
  FindBestSegmentPaths(table, lattice.data(), 1, 2, 3, 10);
  ASSERT_EQ(table.count, 1);
  EXPECT_EQ(table.paths[0].cost, 77);
  EXPECT_EQ(Cuts(table.paths[0]), (std::vector<int16_t>{0, 1}));
}

TEST_F(SegmentPathsTest, EqualCostsPutTheLongerLastGroupFirst) {
  struct Case {
    int32_t n;
    std::function<int32_t(int32_t, int32_t)> cost;
    std::vector<std::vector<int16_t>> expected;
  };
  const Case cases[] = {
      // one group of two against two singles, both 10
      {2, [](int32_t, int32_t len) { return len == 1 ? 5 : 10; }, {{0, 2}, {0, 1, 2}}},
      // 1 + 2 against 2 + 1 (three singles dearer): the last group of two wins
      {3, [](int32_t, int32_t len) { return len == 1 ? 6 : 7; }, {{0, 1, 3}, {0, 2, 3}, {0, 1, 2, 3}}},
  };
  for (const Case& c : cases) {
    auto lattice = MakeLattice(c.n, 2, c.cost);
    SegmentPathTable table;
    CreatePathTable(table, 10, 5);
    FindBestSegmentPaths(table, lattice.data(), c.n, 2, 5, 10);
    ASSERT_EQ(table.count, int32_t(c.expected.size())) << "n " << c.n;
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(Cuts(table.paths[i]), c.expected[i]) << "n " << c.n;
  }
}

TEST_F(SegmentPathsTest, GroupLimitEndsAListAtTheFirstPathThatReachesIt) {
  struct Case {
    int32_t cmax;
    int32_t expectedCount;
    int32_t bestCells;
  };
  // Singles are cheap (1), pairs dear (50): the best path of four pieces has four groups.
  const Case cases[] = {
      {5, 3, 4},  // every path of at most four groups: 1+1+1+1, then two with one pair
      {4, 0, 0},  // the cheapest path to the end has four groups: that list ends before it, empty
      {3, 0, 0},  // already the list of position 3 ends at once
  };
  for (const Case& c : cases) {
    auto lattice = MakeLattice(4, 2, [](int32_t, int32_t len) { return len == 1 ? 1 : 50; });
    SegmentPathTable table;
    CreatePathTable(table, 10, 3);
    FindBestSegmentPaths(table, lattice.data(), 4, 2, 3, c.cmax);
    EXPECT_EQ(table.count, c.expectedCount) << "cmax " << c.cmax;
    if (table.count > 0) {
      EXPECT_EQ(table.paths[0].cellCount, c.bestCells);
    }
  }
}

TEST_F(SegmentPathsTest, MorePathsWantedThanExistGivesThoseThatExist) {
  auto lattice = MakeLattice(2, 2, [](int32_t, int32_t len) { return len; });
  SegmentPathTable table;
  CreatePathTable(table, 10, 8);
  FindBestSegmentPaths(table, lattice.data(), 2, 2, 8, 10);
  EXPECT_EQ(table.count, 2);
}

TEST_F(SegmentPathsTest, UnreachableGroupsAreNeverUsed) {
  auto lattice = MakeLattice(3, 3, [](int32_t k, int32_t len) { return k == 1 && len == 1 ? kPathUnreachable : 3; });
  SegmentPathTable table;
  CreatePathTable(table, 10, 8);
  FindBestSegmentPaths(table, lattice.data(), 3, 3, 8, 10);
  // Paths avoiding the single group at piece 1: {3}, {1,2}, {2,1}.
  EXPECT_EQ(table.count, 3);
  for (int32_t i = 0; i < table.count; ++i) EXPECT_LT(table.paths[size_t(i)].cost, kPathUnreachable);
}

TEST_F(SegmentPathsTest, AgreesWithEveryPathEnumerated) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 20; ++trial) {
    const int32_t n = 7, levels = 3, wanted = 12;
    std::vector<int32_t> costs(size_t(n) * size_t(levels));
    for (int32_t& v : costs) v = int32_t(random() % 40);
    auto cost = [&](int32_t k, int32_t len) { return costs[size_t(len - 1) * size_t(n) + size_t(k)]; };
    auto lattice = MakeLattice(n, levels, cost);
    std::vector<int32_t> all;
    std::function<void(int32_t, int32_t)> walk = [&](int32_t at, int32_t sum) {
      if (at == n) return all.push_back(sum);
      for (int32_t len = 1; len <= levels && at + len <= n; ++len) walk(at + len, sum + cost(at, len));
    };
    walk(0, 0);
    std::sort(all.begin(), all.end());
    SegmentPathTable table;
    CreatePathTable(table, 20, wanted);
    FindBestSegmentPaths(table, lattice.data(), n, levels, wanted, 20);
    ASSERT_EQ(table.count, wanted);
    for (int32_t i = 0; i < wanted; ++i) {
      EXPECT_EQ(table.paths[size_t(i)].cost, all[size_t(i)]) << "trial " << trial << " path " << i;
      const auto cuts = Cuts(table.paths[size_t(i)]);
      int32_t sum = 0;
      for (size_t c = 1; c < cuts.size(); ++c) sum += cost(cuts[c - 1], cuts[c] - cuts[c - 1]);
      EXPECT_EQ(sum, table.paths[size_t(i)].cost);
    }
  }
}

TEST_F(SegmentPathsTest, BadArgumentsStopTheEngine) {
  auto lattice = MakeLattice(3, 2, [](int32_t, int32_t) { return 1; });
  SegmentPathTable table;
  CreatePathTable(table, 4, 2);
  EXPECT_THROW(FindBestSegmentPaths(table, lattice.data(), 0, 2, 1, 4), quenz::EngineAbortError);
  EXPECT_THROW(FindBestSegmentPaths(table, lattice.data(), 3, 1, 1, 4), quenz::EngineAbortError);
  EXPECT_THROW(FindBestSegmentPaths(table, lattice.data(), 3, 2, 3, 4), quenz::EngineAbortError);  // slots
  EXPECT_THROW(FindBestSegmentPaths(table, lattice.data(), 3, 2, 1, 5), quenz::EngineAbortError);  // C < Cmax
  EXPECT_THROW(FindBestSegmentPaths(table, nullptr, 3, 2, 1, 4), quenz::EngineAbortError);
}

}  // namespace
