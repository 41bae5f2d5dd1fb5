// Edge features and the class-code table: the tables' fixed values, the size limit, the distance
// and the codes the classifier composes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "Quenz/Classcodes.h"
#include "Quenz/Edgefeat.h"
#include "Quenz/mclassif.h"

namespace {

class EdgeFeatures : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(quenz::BuildEdgeFeatureTables(), nullptr);
  }
};

// What a nearest search under a bound answers: the first of the exactly nearest (first, at
// distance best) when best is under the bound, else none.
void ExpectNearestUnder(int32_t nearest, int32_t distance, int32_t first, int32_t best, int32_t bound,
                        const std::string& where) {
  if (best < bound) {
    EXPECT_EQ(nearest, first) << where << " " << bound;
    EXPECT_EQ(distance, best) << where << " " << bound;
  } else {
    EXPECT_EQ(nearest, -1) << where << " " << bound;
    EXPECT_EQ(distance, INT32_MAX) << where << " " << bound;
  }
}

TEST_F(EdgeFeatures, TablesHoldTheirFixedValues) {
  EXPECT_EQ(quenz::PowerTable[0], 0);
  EXPECT_EQ(quenz::PowerTable[16], 4);
  EXPECT_EQ(quenz::PowerTable[4095], 255);
  struct Cell {
    int a, b, w0, w1;
  } cells[] = {{100, 0, 80, 0}, {100, 100, 0, 113}, {0, 100, 80, 0}, {226, 0, 0, 0}, {0, 0, 0, 0}};
  for (const Cell& c : cells) {
    EXPECT_EQ(quenz::DirectionTable[c.a][c.b][0], c.w0) << c.a << "," << c.b;
    EXPECT_EQ(quenz::DirectionTable[c.a][c.b][1], c.w1) << c.a << "," << c.b;
  }
  EXPECT_EQ(quenz::EdgeDistanceTable[0][0], 9);
  for (int s : {0, 20, 100})
    for (int d = 1; d < 256; ++d) EXPECT_GE(quenz::EdgeDistanceTable[s][d], quenz::EdgeDistanceTable[s][d - 1]);
  EXPECT_EQ(quenz::EdgeDistanceTable[0][255], 229);  // the capped penalty: 8 x (27.5 + ln 3), rounded
}

// Each pair's weights worked out from the pair in its own order, as the table was first made
// entry by entry: every entry, both ways round, and nothing outside the gradients' range.
TEST_F(EdgeFeatures, DirectionWeightsAreThoseOfEachPairInItsOwnOrder) {
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      uint8_t w0 = 0, w1 = 0;
      if (a <= 225 && b <= 225 && (a != 0 || b != 0)) {
        double big = a > b ? a : b, small = a > b ? b : a;
        double theta = std::atan2(small, big) / 0.785398164;
        double rho = std::sqrt(double(a) * a + double(b) * b) / 318.19815;
        w0 = uint8_t((1 - theta) * rho * 255);
        w1 = uint8_t(theta * rho * 255);
      }
      ASSERT_EQ(quenz::DirectionTable[a][b][0], w0) << a << "," << b;
      ASSERT_EQ(quenz::DirectionTable[a][b][1], w1) << a << "," << b;
    }
}

TEST_F(EdgeFeatures, WhiteImagesGiveZerosAndInkDoesNot) {
  std::vector<uint8_t> image(40 * 30, 0);
  uint8_t f90[90], f40[40], f12[12];
  std::memset(f90, 7, sizeof f90);
  std::memset(f40, 7, sizeof f40);
  std::memset(f12, 7, sizeof f12);
  quenz::ComputeEdgeFeatures(f90, f40, f12, image.data(), 40, 30);
  for (uint8_t v : f90) EXPECT_EQ(v, 0);
  for (uint8_t v : f40) EXPECT_EQ(v, 0);
  for (uint8_t v : f12) EXPECT_EQ(v, 0);
  for (int y = 10; y < 20; ++y)
    for (int x = 5; x < 35; ++x) image[size_t(y) * 40 + size_t(x)] = 1;
  quenz::ComputeEdgeFeatures(f90, f40, f12, image.data(), 40, 30);
  int sum = 0;
  for (uint8_t v : f90) sum += v;
  EXPECT_GT(sum, 0);
  // A horizontal bar has edges facing up and down (planes 0 and 1), none facing sideways in the middle.
  EXPECT_GT(f90[7] + f90[22], 0);
}

TEST_F(EdgeFeatures, SidesOf499AreSampledAndOf500StopTheEngine) {
  std::vector<uint8_t> image(size_t(500) * 500, 1);
  uint8_t f90[90];
  quenz::ComputeEdgeFeatures(f90, nullptr, nullptr, image.data(), 499, 499);
  quenz::ComputeEdgeFeaturesWide(f90, image.data(), 499, 499);
  EXPECT_ENGINE_ABORT(quenz::ComputeEdgeFeatures(f90, nullptr, nullptr, image.data(), 500, 10));
  EXPECT_ENGINE_ABORT(quenz::ComputeEdgeFeaturesWide(f90, image.data(), 10, 500));
}

TEST_F(EdgeFeatures, DistanceWalksOneWordPerPairOfFeatures) {
  const uint8_t features[4] = {10, 20, 30, 40};
  // Word 0: means 10 and 25 with spread 0; word 1 would add a lot if it were read.
  const uint8_t reference[8] = {10, 0, 25, 0, 255, 0, 255, 0};
  EXPECT_EQ(quenz::EdgeFeatureDistance(features, reference, 2),
            quenz::EdgeDistanceTable[0][0] + quenz::EdgeDistanceTable[0][5]);
  EXPECT_EQ(quenz::EdgeFeatureDistance(features, reference, 0), 0);
  EXPECT_ENGINE_ABORT(quenz::EdgeFeatureDistance(features, reference, 3));
  EXPECT_EQ(quenz::EdgeReferenceBaseline(reference, 2), 4 * quenz::EdgeDistanceTable[0][0]);
}

// The whole distance gathered eight features at a time is the table's sum pair by pair, for the
// lengths the engine and the text reader use and for lengths that end inside a gathered read.
TEST_F(EdgeFeatures, GatheredDistanceIsThePairByPairSum) {
  uint32_t seed = 99;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, uint8_t(seed >> 16); };
  const bool wide = quenz::UseGatheredEdgeDistance(true);
  for (int n : {0, 2, 6, 8, 10, 12, 16, 18, 40, 90, 96}) {
    for (int trial = 0; trial < 20; ++trial) {
      uint8_t features[96], reference[192];
      for (uint8_t& f : features) f = next();
      for (uint8_t& r : reference) r = next();
      int32_t expected = 0;
      for (int i = 0; i < n; ++i)
        expected += quenz::EdgeDistanceTable[reference[2 * i + 1]][std::abs(int(features[i]) - reference[2 * i])];
      for (bool gathered : {true, false}) {
        quenz::UseGatheredEdgeDistance(gathered);
        EXPECT_EQ(quenz::EdgeFeatureDistance(features, reference, n), expected) << n << " " << trial << " " << gathered;
      }
    }
  }
  quenz::UseGatheredEdgeDistance(wide);
}

// A search that stops early must still answer the exact distance whenever it lies under the bound,
// and never a value under the bound when the distance is not, on both roads (eight features
// gathered at a time where the processor can, one by one).
TEST_F(EdgeFeatures, DistanceBelowIsExactUnderItsBoundWithOrWithoutFloors) {
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, uint8_t(seed >> 16); };
  const bool wide = quenz::UseGatheredEdgeDistance(true);
  for (bool gathered : {true, false}) {
    quenz::UseGatheredEdgeDistance(gathered);
    for (int trial = 0; trial < 200; ++trial) {
      const int n = trial % 5 == 0 ? 2 + 2 * (trial % 23) : 90;  // shorter runs end inside a block
      uint8_t features[90], reference[180];
      for (uint8_t& f : features) f = next();
      for (int i = 0; i < 90; ++i) {
        reference[2 * i] = uint8_t(features[i] + (trial % 4 == 0 ? 0 : next() % 64));
        reference[2 * i + 1] = next() % (trial % 3 == 0 ? 8 : 200);
      }
      int32_t floors[8];
      quenz::EdgeDistanceFloors(reference, n, floors);
      const int32_t exact = quenz::EdgeFeatureDistance(features, reference, n);
      EXPECT_EQ(floors[(n + 15) / 16], 0);
      EXPECT_LE(floors[0], exact);
      for (int32_t bound : {0, floors[0], exact - 1, exact, exact + 1, exact * 2, INT32_MAX}) {
        for (const int32_t* f : {static_cast<const int32_t*>(nullptr), static_cast<const int32_t*>(floors)}) {
          const int32_t d = quenz::EdgeFeatureDistanceBelow(features, reference, n, bound, f);
          if (exact < bound) {
            EXPECT_EQ(d, exact) << gathered << " " << trial << " " << bound;
          } else {
            EXPECT_GE(d, bound) << gathered << " " << trial << " " << bound;
          }
        }
      }
    }
  }
  quenz::UseGatheredEdgeDistance(wide);
}

// The nearest of a list of references is the first at the least exact distance under the bound, as
// a plain walk of the list with the exact distances finds it: seeded lists with repeated references
// (ties), near and far ones, and bounds under, at and over the best, on both roads.
TEST_F(EdgeFeatures, NearestBelowIsTheFirstOfTheExactlyNearest) {
  uint32_t seed = 4242;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, uint8_t(seed >> 16); };
  const bool wide = quenz::UseGatheredEdgeDistance(true);
  for (bool gathered : {true, false}) {
    quenz::UseGatheredEdgeDistance(gathered);
    for (int trial = 0; trial < 40; ++trial) {
      constexpr int kCount = 12;
      uint8_t features[90], references[kCount][180];
      int32_t floors[kCount][8], exact[kCount];
      for (uint8_t& f : features) f = next();
      for (int r = 0; r < kCount; ++r) {
        if (r > 0 && next() % 4 == 0) {
          std::memcpy(references[r], references[next() % r], 180);  // a tie with one before it
        } else {
          const int off = 1 + next() % (trial % 2 ? 16 : 96);
          for (int i = 0; i < 90; ++i) {
            references[r][2 * i] = uint8_t(features[i] + next() % off);
            references[r][2 * i + 1] = next() % 120;
          }
        }
        quenz::EdgeDistanceFloors(references[r], 90, floors[r]);
        exact[r] = quenz::EdgeFeatureDistance(features, references[r], 90);
      }
      int first = 0;
      for (int r = 1; r < kCount; ++r)
        if (exact[r] < exact[first]) first = r;
      const uint8_t* words[kCount];
      const int32_t* least[kCount];
      for (int r = 0; r < kCount; ++r) words[r] = references[r], least[r] = floors[r];
      for (int32_t bound : {exact[first], exact[first] + 1, exact[first] + 500, INT32_MAX}) {
        int32_t distance = 0;
        const int32_t nearest = quenz::EdgeFeatureNearestBelow(features, words, least, kCount, 90, bound, &distance);
        ExpectNearestUnder(nearest, distance, first, exact[first], bound,
                           std::to_string(gathered) + " " + std::to_string(trial));
      }
    }
  }
  quenz::UseGatheredEdgeDistance(wide);
}

// The screen never puts a reference past its exact distance, and every road screens alike (64
// references at a time, 32, one by one): seeded references of every spread (bands of no width and
// bands wider than the byte range), means at the ends of the range, features on and off the bands'
// edges, lists that end inside a block of 64 or of 32 and within one. The references it keeps for
// a bound are those screened under it, in order, and among them the nearest under the bound is the
// first of the exactly nearest of the whole list.
TEST_F(EdgeFeatures, ScreenStaysUnderTheDistanceAndKeepsTheNearest) {
  uint32_t seed = 2718;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  const bool wide = quenz::UseGatheredEdgeDistance(true), widest = quenz::UseWidestEdgeScreen(true);
  for (int trial = 0; trial < 30; ++trial) {
    const int count = std::vector<int>{1, 5, 31, 33, 64, 65, 100, 150}[size_t(trial % 8)];
    std::vector<uint8_t> features(90), references(size_t(count) * 180);
    for (uint8_t& f : features) f = uint8_t(trial % 5 == 0 ? (next() % 2) * 255 : next() % 256);
    const size_t listed = size_t(count);
    std::vector<const uint8_t*> words(listed);
    std::vector<std::vector<int32_t>> floors(listed, std::vector<int32_t>(8));
    std::vector<const int32_t*> least(listed);
    std::vector<int32_t> exact(listed);
    for (int r = 0; r < count; ++r) {
      uint8_t* ref = &references[size_t(r) * 180];
      if (r > 0 && next() % 5 == 0) {
        std::memcpy(ref, &references[size_t(next() % uint32_t(r)) * 180], 180);  // a tie with one before it
      } else {
        const int off = std::vector<int>{3, 24, 96, 256}[next() % 4];
        for (int i = 0; i < 90; ++i) {
          ref[2 * i] = uint8_t(int(features[size_t(i)]) + int(next() % uint32_t(2 * off)) - off);
          ref[2 * i + 1] = uint8_t(next() % 3 == 0 ? next() % 8 : next() % 256);
        }
      }
      words[size_t(r)] = ref;
      quenz::EdgeDistanceFloors(ref, 90, floors[size_t(r)].data());
      least[size_t(r)] = floors[size_t(r)].data();
      exact[size_t(r)] = quenz::EdgeFeatureDistance(features.data(), ref, 90);
    }
    quenz::EdgeScreen screen;
    quenz::BuildEdgeScreen(words.data(), count, &screen);
    // The roads: 64 references at a time with the mask registers, 32 at a time, one by one.
    std::vector<int32_t> screened[3];
    for (int road = 0; road < 3; ++road) {
      quenz::UseGatheredEdgeDistance(road < 2);
      quenz::UseWidestEdgeScreen(road == 0);
      screened[road].assign(listed, -1);
      quenz::ScreenedDistances(features.data(), screen, screened[road].data());
    }
    int first = 0;
    for (int r = 0; r < count; ++r) {
      EXPECT_EQ(screened[0][size_t(r)], screened[2][size_t(r)]) << trial << " " << r;
      EXPECT_EQ(screened[1][size_t(r)], screened[2][size_t(r)]) << trial << " " << r;
      EXPECT_LE(screened[2][size_t(r)], exact[size_t(r)]) << trial << " " << r;
      if (exact[size_t(r)] < exact[size_t(first)]) first = r;
    }
    const int32_t best = exact[size_t(first)];
    for (int32_t bound : {best, best + 1, best + 300, INT32_MAX}) {
      for (bool gathered : {true, false}) {
        quenz::UseGatheredEdgeDistance(gathered);
        quenz::UseWidestEdgeScreen(gathered);
        std::vector<int32_t> kept(listed, -1);
        const int32_t n = quenz::ScreenEdgeReferences(features.data(), screen, bound, kept.data());
        std::vector<int32_t> expected;
        for (int r = 0; r < count; ++r)
          if (screened[2][size_t(r)] < bound) expected.push_back(r);
        ASSERT_EQ(n, int32_t(expected.size())) << trial << " " << bound << " " << gathered;
        std::vector<const uint8_t*> keptWords;
        std::vector<const int32_t*> keptFloors;
        for (int32_t k = 0; k < n; ++k) {
          EXPECT_EQ(kept[size_t(k)], expected[size_t(k)]);
          keptWords.push_back(words[size_t(kept[size_t(k)])]);
          keptFloors.push_back(least[size_t(kept[size_t(k)])]);
        }
        int32_t distance = 0;
        int32_t nearest = quenz::EdgeFeatureNearestBelow(features.data(), keptWords.data(), keptFloors.data(), n, 90,
                                                         bound, &distance);
        if (nearest >= 0) nearest = kept[size_t(nearest)];
        ExpectNearestUnder(nearest, distance, first, best, bound,
                           std::to_string(gathered) + " " + std::to_string(trial));
      }
    }
  }
  quenz::UseGatheredEdgeDistance(wide);
  quenz::UseWidestEdgeScreen(widest);
}

// The screen at its tightest: references that match the features but for one feature, off by every
// difference in turn, on either side, at spreads across the codes; each of them costs exactly its
// least but for that one feature, so the screen's count of it must never pass what it costs, on
// every road.
TEST_F(EdgeFeatures, ScreenHoldsForOneFeatureOffByEveryDifference) {
  uint32_t seed = 1618;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  const bool wide = quenz::UseGatheredEdgeDistance(true), widest = quenz::UseWidestEdgeScreen(true);
  for (int spread : {0, 1, 7, 40, 121, 200, 255}) {
    std::vector<uint8_t> features(90);
    for (uint8_t& f : features) f = uint8_t(next() % 256);
    std::vector<uint8_t> references;
    for (int side : {-1, 1})
      for (int d = 0; d < 256; ++d) {
        const int k = int(next() % 90), mean = int(features[size_t(k)]) + side * d;
        if (mean < 0 || mean > 255) continue;
        for (int i = 0; i < 90; ++i) {
          references.push_back(i == k ? uint8_t(mean) : features[size_t(i)]);
          references.push_back(uint8_t(i == k ? spread : next() % 256));
        }
      }
    const int count = int(references.size() / 180);
    std::vector<const uint8_t*> words;
    for (int r = 0; r < count; ++r) words.push_back(&references[size_t(r) * 180]);
    quenz::EdgeScreen screen;
    quenz::BuildEdgeScreen(words.data(), count, &screen);
    for (int road = 0; road < 3; ++road) {
      quenz::UseGatheredEdgeDistance(road < 2);
      quenz::UseWidestEdgeScreen(road == 0);
      std::vector<int32_t> screened(size_t(count), -1);
      quenz::ScreenedDistances(features.data(), screen, screened.data());
      for (int r = 0; r < count; ++r)
        EXPECT_LE(screened[size_t(r)], quenz::EdgeFeatureDistance(features.data(), words[size_t(r)], 90))
            << spread << " " << r << " " << road;
    }
  }
  quenz::UseGatheredEdgeDistance(wide);
  quenz::UseWidestEdgeScreen(widest);
}

// Both roads' features of an image: the 90, 40 and 12 with the margin and the 90 without.
void ExpectTheSameFeaturesOnBothRoads(const std::vector<uint8_t>& image, int width, int height, int trial) {
  uint8_t f90[2][90], f40[2][40], f12[2][12], wide90[2][90];
  const bool wide = quenz::UseGatheredEdgeDistance(true);
  for (int road = 0; road < 2; ++road) {
    quenz::UseGatheredEdgeDistance(road == 0);
    quenz::ComputeEdgeFeatures(f90[road], f40[road], f12[road], image.data(), width, height);
    quenz::ComputeEdgeFeaturesWide(wide90[road], image.data(), width, height);
  }
  quenz::UseGatheredEdgeDistance(wide);
  EXPECT_EQ(std::memcmp(f90[0], f90[1], sizeof f90[0]), 0) << trial;
  EXPECT_EQ(std::memcmp(f40[0], f40[1], sizeof f40[0]), 0) << trial;
  EXPECT_EQ(std::memcmp(f12[0], f12[1], sizeof f12[0]), 0) << trial;
  EXPECT_EQ(std::memcmp(wide90[0], wide90[1], sizeof wide90[0]), 0) << trial;
}

// Long lists are sifted a chunk at a time: the first of the exactly nearest is still the answer
// when it lies in a later chunk, when an equal one lies in an earlier chunk, and when the near ones
// are spread over every chunk (lists of 150 with most references close enough to be walked past
// their first blocks), on both roads.
TEST_F(EdgeFeatures, NearestBelowOverManyReferencesIsTheFirstOfTheExactlyNearest) {
  uint32_t seed = 99;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, uint8_t(seed >> 16); };
  const bool wide = quenz::UseGatheredEdgeDistance(true);
  for (bool gathered : {true, false}) {
    quenz::UseGatheredEdgeDistance(gathered);
    for (int trial = 0; trial < 24; ++trial) {
      constexpr int kCount = 150;
      std::vector<uint8_t> features(90), references(size_t(kCount) * 180);
      std::vector<int32_t> floors(size_t(kCount) * 8), exact(kCount);
      for (uint8_t& f : features) f = next();
      for (int r = 0; r < kCount; ++r) {
        uint8_t* ref = &references[size_t(r) * 180];
        if (r > 64 && next() % 8 == 0) {
          std::memcpy(ref, &references[size_t(next() % 64) * 180], 180);  // ties an earlier chunk's
        } else {
          const int off = 1 + next() % (trial % 3 == 0 ? 4 : trial % 3 == 1 ? 24 : 96);
          for (int i = 0; i < 90; ++i) {
            ref[2 * i] = uint8_t(features[size_t(i)] + next() % off);
            ref[2 * i + 1] = uint8_t(40 + next() % 80);
          }
        }
        quenz::EdgeDistanceFloors(ref, 90, &floors[size_t(r) * 8]);
        exact[size_t(r)] = quenz::EdgeFeatureDistance(features.data(), ref, 90);
      }
      int first = 0;
      for (int r = 1; r < kCount; ++r)
        if (exact[size_t(r)] < exact[size_t(first)]) first = r;
      std::vector<const uint8_t*> words(kCount);
      std::vector<const int32_t*> least(kCount);
      for (int r = 0; r < kCount; ++r) words[size_t(r)] = &references[size_t(r) * 180], least[size_t(r)] = &floors[size_t(r) * 8];
      const int32_t best = exact[size_t(first)];
      for (int32_t bound : {best, best + 1, best + 40, best + 2000, INT32_MAX}) {
        int32_t distance = 0;
        const int32_t nearest =
            quenz::EdgeFeatureNearestBelow(features.data(), words.data(), least.data(), kCount, 90, bound, &distance);
        ExpectNearestUnder(nearest, distance, first, best, bound,
                           std::to_string(gathered) + " " + std::to_string(trial));
      }
    }
  }
  quenz::UseGatheredEdgeDistance(wide);
}

// Boxes taller and wider than three lines a cell (each line and column sampled once at most) give
// the same features on both roads as the small ones do: seeded ink up to the largest side allowed.
TEST_F(EdgeFeatures, LargeBoxesGiveTheSameFeaturesOnBothRoads) {
  uint32_t seed = 31337;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  for (int trial = 0; trial < 12; ++trial) {
    const int width = 90 + int(next() % 410), height = 90 + int(next() % 410), density = 5 + int(next() % 90);
    std::vector<uint8_t> image(size_t(width) * size_t(height));
    for (uint8_t& p : image) p = next() % 100 < uint32_t(density) ? 1 : 0;
    ExpectTheSameFeaturesOnBothRoads(image, width, height, trial);
  }
}

// The samples (each line summed once for the cell rows that share it) and the gradients' weights
// worked out eight cells at a time give the features of the cell-by-cell road: seeded boxes of ink of several sizes (narrower than a gathered read too) and
// densities, with and without margins, all three outputs.
TEST_F(EdgeFeatures, GatheredSamplesAndDirectionsGiveTheSameFeatures) {
  uint32_t seed = 777;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  for (int trial = 0; trial < 60; ++trial) {
    const int width = 1 + int(next() % 122), height = 1 + int(next() % 82), density = int(next() % 100);
    std::vector<uint8_t> image(size_t(width) * size_t(height));
    for (uint8_t& p : image) p = next() % 100 < uint32_t(density) ? 1 : 0;
    ExpectTheSameFeaturesOnBothRoads(image, width, height, trial);
  }
}

// Solid ink with clean edges (tilted ellipses, filled and hollow, and half planes at every angle)
// gives the strongest gradients, where the larger of the two decides the planes, in all eight
// combinations of signs and of which is larger, many neighbours sharing theirs: the wide road sums
// them into the same planes as the cell-by-cell road.
TEST_F(EdgeFeatures, SolidInkAtEveryAngleGivesTheSameFeaturesOnBothRoads) {
  uint32_t seed = 2024;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  for (int trial = 0; trial < 48; ++trial) {
    const int width = 12 + int(next() % 60), height = 10 + int(next() % 50);
    const double angle = trial * 0.1309, cx = width * (0.3 + (next() % 40) / 100.0),
                 cy = height * (0.3 + (next() % 40) / 100.0);
    const double ca = std::cos(angle), sa = std::sin(angle), rx = width * 0.35, ry = height * 0.3;
    std::vector<uint8_t> image(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const double u = (x - cx) * ca + (y - cy) * sa, v = -(x - cx) * sa + (y - cy) * ca;
        const double d = u * u / (rx * rx) + v * v / (ry * ry);
        bool ink = trial % 3 == 0 ? d <= 1 : trial % 3 == 1 ? d <= 1 && d >= 0.4 : u >= 0;
        image[size_t(y) * size_t(width) + size_t(x)] = ink ? 1 : 0;
      }
    ExpectTheSameFeaturesOnBothRoads(image, width, height, trial);
  }
}

TEST(ClassCodes, EveryCodeHasOneShortNameAndTheGroupsAgree) {
  int32_t n = 0;
  const quenz::ClassCodeEntry* table = quenz::ClassCodeTable(&n);
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_LE(std::strlen(table[i].name), 8u) << table[i].code;
    if (i > 0) {
      EXPECT_LT(table[i - 1].code, table[i].code);
    }
    EXPECT_TRUE(quenz::IsFixedSizeSymbolClass(table[i].code));
  }
  for (int32_t c : {40, 61, 74, 80, 90, 96, 100, 122, 140, 150, 404, 416, 490, 800}) EXPECT_NE(quenz::ClassCodeName(c), nullptr) << c;
  EXPECT_EQ(quenz::ClassCodeName(999), nullptr);
}

TEST(ClassCodes, FlagHooksAndTimeSignatures) {
  struct Flag {
    int32_t code, hooks;
  } flags[] = {{61, 1}, {62, 2}, {63, 3}, {64, 4}, {71, 1}, {74, 4}};
  for (const Flag& f : flags) EXPECT_EQ(quenz::GetFlagHookCount(f.code), f.hooks);
  EXPECT_ENGINE_ABORT(quenz::GetFlagHookCount(65));
  struct Time {
    int32_t numerator, denominator, code;
  } times[] = {{4, 4, 1042}, {3, 8, 1033}, {12, 16, 1124}, {2, 2, 1021}};
  for (const Time& t : times) EXPECT_EQ(quenz::TimeSignatureClass(t.numerator, t.denominator), t.code);
  EXPECT_ENGINE_ABORT(quenz::TimeSignatureClass(8, 4));
  EXPECT_STREQ(quenz::MusicClassName(1083), "8/8");
  EXPECT_STREQ(quenz::MusicClassName(503), "ksig3#");
  EXPECT_STREQ(quenz::MusicClassName(512), "ksig2b");
  EXPECT_STREQ(quenz::MusicClassName(77), "??");
}

TEST(ClassifierCosts, ThresholdsAndCostsByClass) {
  struct Row {
    int32_t code, threshold;
  } rows[] = {{101, 3500}, {140, 3700}, {150, 3500}, {41, 3950}, {62, 4200}, {90, 4700}, {93, 4000},
              {404, 4700}, {410, 3700}, {105, 4000}, {300, 3700}};
  for (const Row& r : rows) EXPECT_EQ(quenz::ClassThreshold(r.code), r.threshold) << r.code;
  EXPECT_EQ(quenz::DistanceToCost(300, 1500), 0);
  EXPECT_EQ(quenz::DistanceToCost(300, 3700), 1024);
  EXPECT_EQ(quenz::DistanceToCost(101, 3200), 1024);
  EXPECT_EQ(quenz::DistanceToCost(300, 2600), 512);
}

TEST(ClassifierCosts, ThresholdIsExclusiveAndEachClassAppearsOnce) {
  const int32_t t = quenz::ClassThreshold(90);
  quenz::PreListEntry entries[] = {{t, 0, 90}, {t - 1, 1, 91}, {2000, 2, 92}, {1900, 3, 92}, {10, 4, 300}};
  quenz::CandidateList out;
  quenz::FinishCandidates(entries, 5, out);
  ASSERT_EQ(out.count, 3);
  EXPECT_EQ(out.items[0].classCode, 300);
  EXPECT_EQ(out.items[1].classCode, 92);
  EXPECT_EQ(out.items[1].cost, quenz::DistanceToCost(92, 1900));
  EXPECT_EQ(out.items[2].classCode, 91);
}

TEST(ClassifierHelpers, SmoothProfileAndQuotients) {
  const int32_t flat[5] = {100, 100, 100, 100, 100};
  int32_t out[5];
  quenz::SmoothProfile(flat, out, 5, 0);  // step 0: every tap reads the centre
  for (int32_t v : out) EXPECT_EQ(v, (100 * 256 + 128) >> 8);
  int32_t values[3] = {1, 2, 3};
  quenz::AddQuotientToAll(values, 3, 3);
  EXPECT_EQ(values[0], 1025);
  quenz::AddQuotientToAll(values, 3, 0);
  EXPECT_EQ(values[2], 1027);
}

}  // namespace
