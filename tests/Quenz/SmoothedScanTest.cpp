#include "Quenz/SmoothedScan.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>
#include <vector>

#include "EngineFixture.h"
#include "Quenz/Heapmem.h"
#include "Quenz/smooth.h"

using namespace quenz;

namespace {
class SmoothedScanning : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(HeapInit());
  }
};

// The first smoothed value at most the threshold, from the whole profile smoothed.
int32_t FirstOfWhole(std::vector<int32_t> values, double width, int32_t threshold, int32_t start, int32_t last,
                     int32_t dir, int32_t none) {
  SmoothProfile(values.data(), int32_t(values.size()), width);
  for (int32_t p = start; dir > 0 ? p <= last : p >= last; p += dir)
    if (values[size_t(p)] <= threshold) return p;
  return none;
}
}  // namespace

// Scans over profiles high in the middle with dips, falling to 0 at or before the ends (as column
// values along a stave are), find what the whole profile smoothed finds: from the middle outwards
// and from the ends inwards, for narrow kernels and for a wide one, which smooths the whole.
TEST_F(SmoothedScanning, FindsWhatTheWholeSmoothedProfileFinds) {
  struct Case {
    int32_t length, margin, dips;
    double width;
    int32_t threshold;
  } cases[] = {{1240, 75, 0, 4.17, 413}, {1240, 75, 6, 4.17, 413}, {1240, 0, 3, 4.17, 300},
               {300, 20, 12, 1.0, 500},  {300, 1, 4, 7.5, 450},    {90, 40, 0, 0.5, 400},
               {500, 30, 5, 12.0, 413},  {5, 0, 1, 3.0, 413},      {1, 0, 0, 4.0, 413}};
  std::mt19937 random(7);
  for (const Case& c : cases) {
    std::vector<int32_t> values(size_t(c.length), 0);
    for (int32_t p = c.margin; p < c.length - c.margin; ++p) values[size_t(p)] = 700 + int32_t(random() % 301);
    for (int32_t d = 0; d < c.dips; ++d) {
      const int32_t at = int32_t(random() % uint32_t(c.length)), span = 1 + int32_t(random() % 20);
      for (int32_t p = at; p < std::min(c.length, at + span); ++p) values[size_t(p)] = int32_t(random() % 600);
    }
    const int32_t n = c.length, middle = n / 2;
    struct Scan {
      int32_t start, last, dir;
    } scans[] = {{middle, 1, -1}, {middle + 1, n - 1, 1}, {0, n - 1, 1}, {n - 1, 0, -1}, {middle, middle, 1}};
    for (const Scan& s : scans) {
      std::vector<int32_t> scanned = values;
      SmoothedScan scan(scanned, c.width);
      EXPECT_EQ(scan.FirstAtMost(c.threshold, s.start, s.last, s.dir, -7),
                FirstOfWhole(values, c.width, c.threshold, s.start, s.last, s.dir, -7))
          << c.length << " " << c.dips << " " << c.width << " from " << s.start << " by " << s.dir;
    }
  }
}

// One scan asked again, nearer its start and with another threshold, reads its pieces afresh.
TEST_F(SmoothedScanning, LaterScansOfOneProfileAgree) {
  std::vector<int32_t> values(600, 900);
  for (int32_t p = 100; p < 110; ++p) values[size_t(p)] = 0;
  for (int32_t p = 480; p < 483; ++p) values[size_t(p)] = 200;
  std::vector<int32_t> scanned = values;
  SmoothedScan scan(scanned, 4.17);
  for (int32_t threshold : {850, 413, 880, 100})
    for (int32_t start : {590, 300, 105})
      EXPECT_EQ(scan.FirstAtMost(threshold, start, 0, -1, -1), FirstOfWhole(values, 4.17, threshold, start, 0, -1, -1))
          << threshold << " " << start;
}

// Just under a flat profile's value, the first position found is the one whose kernel's far end
// first reaches a stretch of 0: the scan must not pass over it.
TEST_F(SmoothedScanning, FindsTheFirstPositionTheKernelsEndReaches) {
  for (double width : {1.0, 2.5, 4.17, 6.0, 7.9})
    for (int32_t threshold : {999, 998, 990, 950}) {
      std::vector<int32_t> values(400, 1000);
      for (int32_t p = 250; p < 330; ++p) values[size_t(p)] = 0;
      for (auto [start, last, dir] : {std::tuple{10, 399, 1}, std::tuple{399, 0, -1}}) {
        std::vector<int32_t> scanned = values;
        SmoothedScan scan(scanned, width);
        EXPECT_EQ(scan.FirstAtMost(threshold, start, last, dir, -1), FirstOfWhole(values, width, threshold, start, last, dir, -1))
            << width << " " << threshold << " " << dir;
      }
    }
}
