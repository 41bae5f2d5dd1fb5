#include "Quenz/smooth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "Quenz/Heapmem.h"

using namespace quenz;

namespace {
class Smoothing : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(HeapInit());
  }
};
}  // namespace

TEST_F(Smoothing, EveryKernelSumsTo2048) {
  const double widths[] = {0.3, 0.6, 0.8, 1.0, 1.1, 1.5, 2.0, 3.0, 4.1, 5.0, 6.0, 7.0, 7.5, 8.0};
  for (double w : widths) {
    const int32_t* k = GaussianKernelFor(w);
    int32_t n = GaussianKernelLength(k), sum = k[0];
    for (int32_t j = 1; j < n; ++j) sum += 2 * k[j];
    EXPECT_EQ(sum, 2048) << w;
    EXPECT_LE(n, kGaussianMaxWeights);
  }
  const int32_t* k = GaussianKernelFor(4.1);
  EXPECT_EQ(GaussianKernelLength(k), 15);
  EXPECT_EQ(std::vector<int32_t>(k, k + 8), (std::vector<int32_t>{196, 190, 174, 151, 124, 96, 70, 48}));
  EXPECT_EQ(GaussianKernelLength(GaussianKernelFor(7.5)), 26);
  EXPECT_EQ(std::vector<int32_t>(GaussianKernelFor(0.1), GaussianKernelFor(0.1) + 4),
            (std::vector<int32_t>{1550, 248, 1, 0}));
}

TEST_F(Smoothing, AnImpulseBecomesTheKernel) {
  std::vector<int32_t> v(11, 0);
  v[5] = 2048;
  SmoothProfile(v.data(), 11, 1.0);
  EXPECT_EQ(v, (std::vector<int32_t>{0, 1, 13, 125, 494, 782, 494, 125, 13, 1, 0}));
}

TEST_F(Smoothing, ConstantProfiles) {
  for (double width : {1.0, 3.0, 8.0, 12.0, 40.0, 100.0}) {
    std::vector<int32_t> mirrored(1200, 1000), plain(1200, 1000);
    SmoothProfileMirrored(mirrored.data(), 1200, width);
    SmoothProfile(plain.data(), 1200, width);
    for (int32_t i = 0; i < 1200; ++i) ASSERT_NEAR(mirrored[i], 1000, 1) << width << " at " << i;
    EXPECT_LT(plain[0], 1000) << width;
    EXPECT_NEAR(plain[600], 1000, 1) << width;
  }
}

TEST_F(Smoothing, WidePathSpreadsLikeItsWidth) {
  std::vector<int32_t> v(400, 0);
  v[200] = 1 << 20;
  SmoothProfile(v.data(), 400, 20.0);
  int64_t sum = 0;
  double second = 0;
  for (int32_t i = 0; i < 400; ++i) {
    sum += v[i];
    second += double(v[i]) * (i - 200) * (i - 200);
  }
  EXPECT_NEAR(double(sum), 1 << 20, (1 << 20) * 0.01);
  EXPECT_NEAR(std::sqrt(second / double(sum)), 20.0, 2.0);
}

TEST_F(Smoothing, PathsAndLimits) {
  std::vector<int32_t> a(100, 0), b(100, 0);
  a[50] = b[50] = 100000;
  SmoothProfile(a.data(), 100, 8.0);
  SmoothProfile(b.data(), 100, 8.0001);
  EXPECT_NE(a, b);  // narrow and wide path
  EXPECT_ENGINE_ABORT(SmoothProfile(a.data(), 100, 256.0));
  EXPECT_ENGINE_ABORT(SmoothProfile(a.data(), 100, std::nan("")));
  EXPECT_ENGINE_ABORT(SmoothProfile(a.data(), 0, 1.0));
  EXPECT_ENGINE_ABORT(SmoothProfile(nullptr, 5, 1.0));
  EXPECT_ENGINE_ABORT(BinomialPass(a.data(), a.data(), 100, 1, false));
  EXPECT_EQ(HeapOutsideBlocks(), 0);
}

// Smoothing as its steps spell it out: normalised, the binomial passes at halving strides (for
// wide kernels), normalised again, convolved, scaled back with rounding. The smoothing must give
// the very same profile, near the normalising limits too, where it can tell without a look that
// the second normalisation leaves the profile alone.
TEST_F(Smoothing, GivesTheProfileOfItsSteps) {
  auto steps = [](std::vector<int32_t> v, double width, bool mirror) {
    const int32_t n = int32_t(v.size());
    std::vector<int32_t> out(v.size());
    auto halve = [](int32_t x, int32_t s) {
      const int64_t half = int64_t(1) << (s - 1);
      return int32_t(x >= 0 ? (x + half) >> s : -((-int64_t(x) + half) >> s));
    };
    if (width <= 8) {
      const int32_t s = NormaliseProfile(v.data(), n);
      ConvolveProfile(out.data(), v.data(), n, GaussianKernelFor(width), 1, mirror);
      for (int32_t& x : out) x = int32_t(int64_t(x) << s);
      return out;
    }
    const int32_t s1 = NormaliseProfile(v.data(), n);
    int32_t d = 2;
    while (d < 32 && width > 8 * d) d *= 2;
    std::vector<int32_t> next(v.size());
    for (int32_t stride = d / 2; stride >= 1; stride /= 2) {
      BinomialPass(next.data(), v.data(), n, stride, mirror);
      v.swap(next);
    }
    const int32_t s2 = NormaliseProfile(v.data(), n);
    ConvolveProfile(out.data(), v.data(), n, GaussianKernelFor(width / d), d, mirror);
    int32_t down = 0;
    while ((1 << down) < d * d) ++down;
    for (int32_t& x : out) x = down > s1 + s2 ? halve(x, down - s1 - s2) : int32_t(int64_t(x) << (s1 + s2 - down));
    return out;
  };
  struct Case {
    int32_t n;
    int32_t largest;  // the samples' largest magnitude
  };
  // Around 2^20 / 4^passes the second normalisation starts to shift (2^20 / 4, / 16, ... / 1024
  // for 1 to 5 passes); around 2^20 the first. Random samples stay far below the second limit
  // after the passes; flat profiles at the largest magnitude reach it. Below 2^13 the convolution
  // may come first, its sums corrected near the ends: profiles as short as twice the passes'
  // reach (6, 14, 30, 62 for 2 to 5 passes) and shorter, where the ends' corrections meet; below
  // 2^11 the first pass comes before it.
  const Case cases[] = {{7, 1000},      {300, 1023},    {300, 1024},    {300, 2047},    {300, 2048},
                        {14, 2047},     {300, 4095},    {300, 4096},
                        {300, 8191},    {300, 8192},    {5, 8191},      {6, 8191},      {13, 8191},
                        {14, 8191},     {15, 700},      {30, 8191},     {61, 3},        {62, 8191},
                        {63, 8191},     {2000, 8191},
                        {300, 16383},   {300, 16384},   {300, 65535},   {300, 65536},   {300, 262143},
                        {300, 262144},  {300, 1048575}, {300, 1048576}, {300, 50000000}, {2000, 2147483647}};
  std::mt19937 random(11);
  for (const Case& c : cases)
    for (double width : {3.0, 7.9, 8.5, 20.0, 40.0, 70.0, 130.0})
      for (bool mirror : {false, true})
        for (int32_t flat : {0, 1, -1}) {
          SCOPED_TRACE(std::to_string(c.n) + " " + std::to_string(c.largest) + " " + std::to_string(width) +
                       (mirror ? " mirrored" : "") + (flat ? " flat" : ""));
          std::uniform_int_distribution<int32_t> value(-c.largest, c.largest);
          std::vector<int32_t> v(size_t(c.n));
          for (int32_t& x : v) x = flat ? flat * c.largest : value(random);
          v[size_t(c.n / 2)] = c.largest;  // the largest magnitude is reached
          const std::vector<int32_t> expected = steps(v, width, mirror);
          if (mirror) SmoothProfileMirrored(v.data(), c.n, width);
          else SmoothProfile(v.data(), c.n, width);
          ASSERT_EQ(v, expected);
        }
  EXPECT_EQ(HeapOutsideBlocks(), 0);
}

// The passes sum the samples inside the profile all at once; every sample must come out as summed
// one at a time, with the ends read as 0 or mirrored, on profiles shorter and longer than the
// kernels' reach and with samples near the 32-bit limits.
TEST_F(Smoothing, PassesGiveTheSumsOfOneSampleAtATime) {
  auto at = [](const std::vector<int32_t>& in, int64_t x, bool mirror) -> int64_t {
    const int64_t n = int64_t(in.size());
    if (x >= 0 && x < n) return in[size_t(x)];
    if (!mirror) return 0;
    x = x < 0 ? 1 - x : 2 * n - 1 - x;
    return in[size_t(std::clamp<int64_t>(x, 0, n - 1))];
  };
  std::mt19937 random(7);
  struct Case {
    int32_t n;
    int32_t largest;
  };
  const Case cases[] = {{1, 1000}, {5, 1000}, {40, 1 << 21}, {300, 1 << 21}, {300, 2147483647}, {2000, 5000}};
  for (const Case& c : cases)
    for (double width : {0.5, 1.0, 3.0, 6.25, 7.9})
      for (int32_t stride : {1, 2, 8})
        for (bool mirror : {false, true}) {
          SCOPED_TRACE(std::to_string(c.n) + " " + std::to_string(width) + " " + std::to_string(stride) +
                       (mirror ? " mirrored" : ""));
          std::uniform_int_distribution<int32_t> value(-c.largest, c.largest);
          std::vector<int32_t> in(size_t(c.n)), out(size_t(c.n)), binomial(size_t(c.n));
          for (int32_t& v : in) v = c.largest > (1 << 21) ? value(random) / 4 : value(random);
          const int32_t* kernel = GaussianKernelFor(width);
          ConvolveProfile(out.data(), in.data(), c.n, kernel, stride, mirror);
          BinomialPass(binomial.data(), in.data(), c.n, stride, mirror);
          for (int32_t i = 0; i < c.n; ++i) {
            int64_t t = int64_t(kernel[0]) * in[size_t(i)];
            for (int32_t j = 1; j < GaussianKernelLength(kernel); ++j)
              t += int64_t(kernel[j]) * (at(in, i - int64_t(j) * stride, mirror) + at(in, i + int64_t(j) * stride, mirror));
            ASSERT_EQ(out[size_t(i)], int32_t(t > 0 ? (t + 1024) / 2048 : (t - 1024) / 2048)) << i;
            ASSERT_EQ(binomial[size_t(i)], int32_t(2 * int64_t(in[size_t(i)]) + at(in, int64_t(i) - stride, mirror) +
                                                   at(in, int64_t(i) + stride, mirror)))
                << i;
          }
        }
}

TEST_F(Smoothing, Normalising) {
  std::vector<int32_t> v = {1048575, -3};
  EXPECT_EQ(NormaliseProfile(v.data(), 2), 0);
  v = {1048576, -3};
  EXPECT_EQ(NormaliseProfile(v.data(), 2), 1);
  EXPECT_EQ(v, (std::vector<int32_t>{524288, -2}));
  v = {8388608};  // three halvings bring it to 2^20
  EXPECT_EQ(NormaliseProfile(v.data(), 1), 4);
  // Halved before the narrow path and doubled after: a big impulse keeps its shape.
  std::vector<int32_t> p(11, 0);
  p[5] = 2048 * 1024;
  SmoothProfile(p.data(), 11, 1.0);
  EXPECT_EQ(p[5], 782 * 1024);
}

TEST_F(Smoothing, GridSmoothing) {
  uint8_t grid[32][32] = {};
  grid[10][10] = 1;
  int32_t out[32][32];
  std::memset(out, 0x7F, sizeof out);
  SmoothGrid32(out, grid);
  EXPECT_EQ(out[10][10], 25);
  EXPECT_EQ(out[9][10], 20);
  EXPECT_EQ(out[8][12], 1);
  EXPECT_EQ(out[20][20], 0);
  EXPECT_EQ(out[0][0], 0x7F7F7F7F);  // rows 0 and 31 are not written
}

TEST_F(Smoothing, GridSmoothingMatchesTheWholeSquare) {
  // The 25 weights of the square applied sample by sample, samples outside counting 0.
  auto reference = [](int32_t out[32][32], const uint8_t grid[32][32]) {
    const int32_t w[5] = {1, 4, 5, 4, 1};
    for (int r = 1; r <= 30; ++r)
      for (int c = 0; c < 32; ++c) {
        int32_t sum = 0;
        for (int dr = -2; dr <= 2; ++dr)
          for (int dc = -2; dc <= 2; ++dc) {
            int rr = r + dr, cc = c + dc;
            if (rr >= 0 && rr < 32 && cc >= 0 && cc < 32) sum += w[dr + 2] * w[dc + 2] * grid[rr][cc];
          }
        out[r][c] = sum;
      }
  };
  struct Grid {
    std::string name;
    uint8_t cells[32][32];
  };
  std::vector<Grid> grids;
  auto add = [&](const std::string& name, auto fill) {
    grids.push_back(Grid{name, {}});
    for (int r = 0; r < 32; ++r)
      for (int c = 0; c < 32; ++c) grids.back().cells[r][c] = uint8_t(fill(r, c));
  };
  std::mt19937 random(4107);
  add("random", [&](int, int) { return random() & 0xFF; });
  add("random up to 17", [&](int, int) { return random() % 18; });
  add("all zero", [](int, int) { return 0; });
  add("all 255", [](int, int) { return 255; });
  add("dot top left", [](int r, int c) { return r == 0 && c == 0 ? 255 : 0; });
  add("dot top right", [](int r, int c) { return r == 0 && c == 31 ? 255 : 0; });
  add("dot bottom left", [](int r, int c) { return r == 31 && c == 0 ? 255 : 0; });
  add("dot bottom right", [](int r, int c) { return r == 31 && c == 31 ? 255 : 0; });
  add("dots one in from the corners", [](int r, int c) { return (r == 1 || r == 30) && (c == 1 || c == 30) ? 9 : 0; });
  for (const Grid& g : grids) {
    int32_t expected[32][32], out[32][32];
    std::memset(expected, 0x5A, sizeof expected);
    std::memset(out, 0x5A, sizeof out);
    reference(expected, g.cells);
    SmoothGrid32(out, g.cells);
    for (int r = 0; r < 32; ++r)
      for (int c = 0; c < 32; ++c) ASSERT_EQ(out[r][c], expected[r][c]) << g.name << " at " << r << ", " << c;
  }
  // A sample of 255 under the centre weight, and a whole square of them.
  int32_t out[32][32];
  SmoothGrid32(out, grids[3].cells);
  EXPECT_EQ(out[15][15], 225 * 255);
  EXPECT_EQ(out[1][0], (4 + 5 + 4 + 1) * (5 + 4 + 1) * 255);  // four rows and three columns of weights reach in
}

TEST_F(Smoothing, Sorts) {
  TwoKeyRecord r[3] = {{1, 5, {7, 0, 0}}, {1, 3, {8, 0, 0}}, {0, 9, {9, 0, 0}}};
  SortByTwoKeys(r, 3);
  EXPECT_EQ(r[0].second, 9);
  EXPECT_EQ(r[1].second, 3);
  EXPECT_EQ(r[1].rest[0], 8);
  EXPECT_EQ(r[2].second, 5);
  std::vector<uint32_t> e;
  for (int32_t i = 0; i < 200; ++i) e.push_back((uint32_t(i) << 16) | uint16_t(int16_t((i * 7919) % 401 - 200)));
  SortByShortKey(e.data(), int32_t(e.size()));
  for (size_t i = 1; i < e.size(); ++i) ASSERT_LE(int16_t(e[i - 1] & 0xFFFF), int16_t(e[i] & 0xFFFF));
  int32_t u[] = {3, 1, 3, 2, 1};
  EXPECT_EQ(SortUnique(u, 5, 4, [](const void* a, const void* b) {
              return *static_cast<const int32_t*>(a) - *static_cast<const int32_t*>(b);
            }),
            3);
  EXPECT_EQ(u[2], 3);
  CentreRecord c[2] = {{{1, 10, 0, 4, 0, 0}}, {{0, 9, 0, 2, 0, 0}}};
  SortByCentre(c, 2);
  EXPECT_EQ(c[0].field[0], 0);  // 9 + 1 = 10 < 10 + 2
}

TEST_F(Smoothing, SmallHelpers) {
  std::vector<int32_t> v = {4, 8, 4};
  Smooth121InPlace(v.data(), 3);
  EXPECT_EQ(v, (std::vector<int32_t>{4, 6, 4}));
  std::vector<int32_t> spread(4, 0);
  AddKernelSpread(spread.data(), 4, 2, 0, 1.0);
  EXPECT_EQ(spread, (std::vector<int32_t>{782, 494, 125, 13}));
}
