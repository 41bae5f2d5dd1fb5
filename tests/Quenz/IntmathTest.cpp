/*
 * Checks the engine's integer and fixed-point arithmetic: roots, divisors, peak search, rounding,
 * logarithms, angles, packed fractions, line fits and plane geometry. The fixture builds the
 * lookup tables before each test. Small cases pin down exact results, ties and limits, while
 * sweeps compare the logarithm's inverse, the sines and the rounding with the standard library
 * within a stated tolerance or exactly. Arguments outside a function's domain are expected to
 * abort the engine.
 */
#include "Quenz/Intmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "EngineFixture.h"
#include "Quenz/Geometry.h"

using namespace quenz;

namespace {
constexpr double kHuge = 1e30;

class Intmath : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    BuildMathTables();
  }
};
}  // namespace

TEST_F(Intmath, RoundedSqrt) {
  // The root changes at n = r * r + r: 6 still gives 2 (2.449) and 7 gives 3 (2.646). Negative
  // input gives 0.
  struct Case {
    int64_t n;
    int32_t root;
  } cases[] = {{0, 0}, {-5, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {6, 2}, {7, 3}, {99, 10}, {1 << 30, 32768},
               {(int64_t(1) << 30) + 70000, 32769}};
  for (const Case& c : cases) EXPECT_EQ(RoundedSqrt(c.n), c.root) << c.n;
  EXPECT_EQ(VectorLength(3, 4), 5);
}

TEST_F(Intmath, DivisorsAndMultiples) {
  EXPECT_EQ(GreatestCommonDivisor(12, 18), 6);
  EXPECT_EQ(GreatestCommonDivisor(7, 0), 7);
  EXPECT_EQ(GreatestCommonDivisor(0, 0), 0);
  EXPECT_ENGINE_ABORT(GreatestCommonDivisor(-4, 2));
  EXPECT_EQ(LeastCommonMultiple(4, 6), 12);
  // A negative argument counts by its magnitude here, whereas the divisor above aborts on one.
  EXPECT_EQ(LeastCommonMultiple(-4, 6), 12);
  EXPECT_EQ(LeastCommonMultiple(0, 0), 0);  // defined: no division by zero
}

TEST_F(Intmath, ArgMaxPeaksAndLocalMaxima) {
  int32_t v[] = {1, 5, 5, 1};
  EXPECT_EQ(ArgMaxFirst(v, 0, 3), 1);
  EXPECT_EQ(ArgMaxLast(v, 0, 3), 2);
  EXPECT_EQ(ArgMaxFirst(v, 2, 2), 2);
  // Positions are in 1024ths of an index. The two equal peaks at 1 and 2 put the peak at 1.5,
  // which is 1536.
  EXPECT_EQ(PeakPosition(v, 0, 3), 1024 + 512);
  int32_t w[] = {0, 2, 4, 2, 0};
  EXPECT_EQ(PeakPosition(w, 0, 4), 2048);
  int32_t edge[] = {9, 1, 0};
  EXPECT_EQ(PeakPosition(edge, 0, 2), 0);
  int32_t pair[] = {3, 3}, out[2];
  KeepLocalMaxima(out, pair, 2, 1);
  // Of two equal neighbours the later one survives, so a plateau leaves a single maximum instead
  // of two.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 3);
  EXPECT_ENGINE_ABORT(KeepLocalMaxima(out, pair, 2, 0));
  uint8_t bytes[] = {1, 7, 7, 7, 2};
  EXPECT_EQ(BytePeakCentre(bytes, 0, 4), 2);
}

TEST_F(Intmath, SmallHelpers) {
  int32_t v = 15;
  EXPECT_EQ(ClampToRange(0, v, 10), 10);
  EXPECT_EQ(v, 10);
  EXPECT_ENGINE_ABORT(ClampToRange(5, v, 4));
  EXPECT_EQ(RoundedDivide(5, 2), 3);
  EXPECT_EQ(RoundedDivide(-5, 2), -3);
  EXPECT_EQ(RoundedDivide(5, -2), -3);
  EXPECT_EQ(RoundedDivide(4, 3), 1);
  int32_t xs[] = {0, 10, 20}, ys[] = {0, 100, 50};
  EXPECT_EQ(InterpolateTable(xs, ys, 3, -5), 0);
  EXPECT_EQ(InterpolateTable(xs, ys, 3, 10), 100);
  // Halfway between the entries 100 and 50. Arguments beyond either end of the table take the end
  // value, with no extrapolation.
  EXPECT_EQ(InterpolateTable(xs, ys, 3, 15), 75);
  EXPECT_EQ(InterpolateTable(xs, ys, 3, 99), 50);
  int32_t items[] = {1, -2, 3, -4, 5};
  // The predicate names the elements to drop. The rest close up in their old order, so 1, 3, 5
  // remain and 5 lands at index 2.
  int32_t kept = CompactArray(items, 5, 4, [](const void* e) { return *static_cast<const int32_t*>(e) < 0; });
  EXPECT_EQ(kept, 3);
  EXPECT_EQ(items[2], 5);
}

TEST_F(Intmath, RoundHalfAwayAtItsEdges) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double v;
    int32_t rounded;
  };
  // Halves go away from zero. The double just below 0.5 gives 1 because 0.5 added to it is not
  // representable and rounds to 1.0; just below 2.5 the sum is exact and stays under 3, giving 2.
  // INT32_MIN has two meanings: the true result for values such as -2147483647.5, and the answer
  // for NaN and whatever does not fit.
  const Case cases[] = {
      {0.0, 0},
      {-0.0, 0},
      {5e-324, 0},
      {-5e-324, 0},
      {0.3, 0},
      {-0.3, 0},
      {0.5, 1},
      {-0.5, -1},
      {std::nextafter(0.5, 0.0), 1},  // the added half carries it to 1
      {-std::nextafter(0.5, 0.0), -1},
      {0.4999999, 0},
      {-0.4999999, 0},
      {1.5, 2},
      {-1.5, -2},
      {2.5, 3},
      {-2.5, -3},
      {2.4999999999, 2},
      {-2.5000000001, -3},
      {std::nextafter(2.5, 0.0), 2},
      {-std::nextafter(2.5, 0.0), -2},
      {1000000000.5, 1000000001},
      {-1000000000.5, -1000000001},
      {2147483646.5, 2147483647},
      {2147483647.0, 2147483647},
      {2147483647.4, 2147483647},
      {2147483647.5, kMin},  // 2^31 does not fit
      {-2147483647.5, kMin},  // -2^31 does
      {-2147483648.0, kMin},
      {-2147483648.4, kMin},
      {-2147483648.5, kMin},
      {4503599627370497.0, kMin},
      {-4503599627370497.0, kMin},
      {1e300, kMin},
      {-1e300, kMin},
      {kInf, kMin},
      {-kInf, kMin},
      {std::numeric_limits<double>::quiet_NaN(), kMin},
      {-std::numeric_limits<double>::quiet_NaN(), kMin},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundHalfAway(c.v), c.rounded) << c.v;
}

TEST_F(Intmath, RoundHalfAwayMatchesFloorOfTheMagnitudePlusAHalf) {
  // The floor of the magnitude plus a half, with the sign put back; whatever lies outside 32 bits,
  // and NaN, is INT32_MIN.
  auto reference = [](double v) {
    double f = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
    // The test is written as a negation so that NaN, which fails both comparisons, is caught as
    // well. It must come before the cast, since converting an out-of-range double to int32_t is
    // undefined.
    if (!(f >= -2147483648.0 && f <= 2147483647.0)) return std::numeric_limits<int32_t>::min();
    return int32_t(f);
  };
  // The fixed seed gives the same sequence on each run, so a failure can be repeated. The four
  // kinds of value below take turns, 50000 of each.
  std::mt19937_64 random(20261216);
  for (int i = 0; i < 200000; ++i) {
    uint64_t bits = random();
    double v;
    switch (i % 4) {
      case 0:  // any double at all
        std::memcpy(&v, &bits, sizeof v);
        break;
      case 1:  // a whole or half number within and just beyond 32 bits, or its neighbours
        // Steps of a half from -2147483649 to 2147483649. Bit 40 then decides whether to move to
        // an adjacent double and bit 41 in which direction, which tests both sides of a tie.
        v = double(int64_t(bits % 8589934597ull) - 4294967298ll) / 2;
        if (bits & (uint64_t(1) << 40)) v = std::nextafter(v, (bits >> 41) & 1 ? kHuge : -kHuge);
        break;
      case 2:  // small values with a fraction
        v = double(int64_t(bits % 20000001ull) - 10000000) / 1024.0;
        break;
      default:  // whole 1/1024ths, halves among them, out to twice the 32-bit range
        v = double(int64_t(bits % (uint64_t(1) << 43)) - (int64_t(1) << 42)) / 1024.0;
        break;
    }
    ASSERT_EQ(RoundHalfAway(v), reference(v)) << v;
  }
}

TEST_F(Intmath, LogAndExp) {
  EXPECT_EQ(FixedLog(1048576), 0);
  EXPECT_NEAR(FixedLog(2097152), int32_t(std::log(2.0) * 1048576), 4);
  EXPECT_NEAR(FixedLog(1000), int32_t(std::log(1000.0 / 1048576) * 1048576), 8);
  EXPECT_LT(FixedLog(0), FixedLog(1));  // a count of 0 orders below every other
  EXPECT_EQ(FixedExp(0), 1048576);
  // Arguments and results are scaled by 2^20. Here the argument is about 14.556, or 21 ln 2, so
  // the true result has fallen to about half a unit and is given as 0.
  EXPECT_EQ(FixedExp(15263168), 0);
  int32_t previous = FixedExp(0);
  for (int32_t a = 1 << 14; a <= 15263167; a += 1 << 14) {
    int32_t v = FixedExp(a);
    ASSERT_LE(v, previous) << a;
    ASSERT_NEAR(v, 1048576.0 * std::exp(-a / 1048576.0), 3.0) << a;
    previous = v;
  }
  EXPECT_ENGINE_ABORT(FixedExp(-1));
}

TEST_F(Intmath, Angles) {
  struct Case {
    // Radians are in 1024ths and centidegrees in hundredths: a quarter turn is 1.5708 * 1024,
    // about 1608, or 9000. The origin has no direction and is defined as 0.
    int32_t y, x, radians, centidegrees;
  } cases[] = {{1, 0, 1608, 9000},   {0, 1, 0, 0},        {0, -1, 3217, 18000}, {-1, 0, -1608, -9000},
               {1, 1, 804, 4500},    {-1, -1, -2413, -13500}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(FixedAtan2(c.y, c.x), c.radians) << c.y << "," << c.x;
    EXPECT_EQ(FixedAtan2Centidegrees(c.y, c.x), c.centidegrees) << c.y << "," << c.x;
  }
  EXPECT_EQ(FixedSine(0), 0);
  // FixedSine divides a full turn into 2^20 steps, so 262144 is a quarter turn. FixedSineRadian
  // takes radians times 2^20 instead, where the same angle is 1647099.
  EXPECT_EQ(FixedSine(262144), 1048576);
  EXPECT_EQ(FixedSine(-262144), -1048576);
  EXPECT_EQ(FixedCosine(0), 1048576);
  EXPECT_NEAR(FixedSineRadian(1647099), 1048576, 2);
  EXPECT_NEAR(FixedSineRadian(-1647099), -1048576, 2);
  // The sweep covers about 6.68 radians either side of zero, a little more than a full turn, so
  // wrapping is tested too.
  for (int32_t a = -7000000; a < 7000000; a += 99991) {
    ASSERT_NEAR(FixedSineRadian(a), 1048576.0 * std::sin(a / 1048576.0), 4.0) << a;
    ASSERT_NEAR(FixedCosineRadian(a), 1048576.0 * std::cos(a / 1048576.0), 4.0) << a;
  }
}

TEST_F(Intmath, Rationals) {
  // The denominator sits in the upper 16 bits and the numerator in the lower 16. Equal fractions
  // compare equal as words only in lowest terms, which is why the sums and products below must
  // come back reduced.
  EXPECT_EQ(MakeRational(3, 4), 0x40003);
  EXPECT_EQ(TripletRatio(), MakeRational(2, 3));
  EXPECT_EQ(RationalAdd(MakeRational(1, 3), MakeRational(1, 6)), MakeRational(1, 2));
  EXPECT_EQ(RationalSubtract(MakeRational(3, 4), MakeRational(1, 4)), MakeRational(1, 2));
  EXPECT_EQ(RationalMultiply(MakeRational(2, 3), MakeRational(3, 8)), MakeRational(1, 4));
  EXPECT_EQ(RationalCompare(MakeRational(1, 3), MakeRational(2, 6)), 0);
  EXPECT_EQ(RationalCompare(MakeRational(1, 3), MakeRational(1, 2)), -1);
  EXPECT_EQ(NormaliseRational(MakeRational(4, 8)), MakeRational(1, 2));
  EXPECT_EQ(ReduceRational(0, 7), MakeRational(0, 1));
  EXPECT_TRUE(IsRationalUnset(UnsetRational()));
  EXPECT_FALSE(IsRationalUnset(RationalFromInt(0)));
  EXPECT_EQ(RationalNumerator(MakeRational(5, 9)), 5);
  EXPECT_EQ(RationalDenominator(MakeRational(5, 9)), 9);
  EXPECT_ENGINE_ABORT(MakeRational(1, 0));
  EXPECT_ENGINE_ABORT(MakeRational(-1, 2));
  // Neither part may exceed 32767 or be negative, and so a difference below zero aborts too. An
  // unset value is no operand, though it is distinct from 0.
  EXPECT_ENGINE_ABORT(MakeRational(32768, 1));
  EXPECT_ENGINE_ABORT(RationalFromInt(32768));
  EXPECT_ENGINE_ABORT(RationalSubtract(MakeRational(1, 4), MakeRational(1, 2)));
  EXPECT_ENGINE_ABORT(RationalAdd(UnsetRational(), MakeRational(1, 2)));
  EXPECT_ENGINE_ABORT(ReduceRational(40000, 1));
}

TEST_F(Intmath, LineFits) {
  int32_t xs[] = {0, 1, 2, 3}, ys[] = {1, 3, 5, 7};
  LineFit fit;
  FitLine(fit, xs, ys, 4);
  EXPECT_DOUBLE_EQ(fit.slope, 2.0);
  EXPECT_DOUBLE_EQ(fit.intercept, 1.0);
  EXPECT_DOUBLE_EQ(fit.residual, 0.0);
  EXPECT_EQ(fit.count, 4);
  // A single point, (2, 5), fixes no slope, so the fit is the level line through it.
  FitLine(fit, xs + 2, ys + 2, 1);
  EXPECT_EQ(fit.count, 1);
  EXPECT_DOUBLE_EQ(fit.intercept, 5.0);
  EXPECT_DOUBLE_EQ(fit.slope, 0.0);
  // Weights times coordinates beyond 32 bits stay exact.
  int32_t wx[] = {100000, 100002}, wy[] = {50000, 50004}, w[] = {30000, 30000};
  FitLineWeighted(fit, wx, wy, w, 2);
  EXPECT_NEAR(fit.slope, 2.0, 1e-9);
  EXPECT_NEAR(fit.intercept, -150000.0, 1e-3);
  // For a weighted fit the count is the sum of the weights, not the number of points.
  EXPECT_EQ(fit.count, 60000);
  int32_t values[] = {2, 4, 6};
  FitConstant(fit, values, 3);
  EXPECT_DOUBLE_EQ(fit.intercept, 4.0);
  // The residual is the sum of squared deviations from the mean: 4 + 0 + 4 = 8, written here as (n
  // * sum of squares - square of the sum) / n.
  EXPECT_DOUBLE_EQ(fit.residual, (3.0 * 56 - 144) / 3);
}

TEST_F(Intmath, Geometry) {
  PackedPoint p = PackPoint(-3, 7);
  EXPECT_EQ(PointHigh(p), -3);
  EXPECT_EQ(PointLow(p), 7);
  // Halves are cut toward zero on both axes: 1.5 becomes 1 and -1.5 becomes -1.
  EXPECT_EQ(Midpoint(PackPoint(1, -3), PackPoint(2, 0)), PackPoint(1, -1));
  Box b = BoxUnion(PackPoint(1, 5), PackPoint(4, 9), PackPoint(-2, 6), PackPoint(3, 12));
  EXPECT_EQ(b.min, PackPoint(-2, 5));
  EXPECT_EQ(b.max, PackPoint(4, 12));
  Segment s{{0, 0}, {10, 0}};
  SegmentPoint mid{5, 3}, beyond{15, 0}, start{0, 0};
  // Positions along a segment are in 1024ths of its length and may run past its end. A segment of
  // no length has no such scale and yields the largest int32_t.
  EXPECT_EQ(SegmentPosition(&mid, &s), 512);
  EXPECT_EQ(SegmentPosition(&beyond, &s), 1536);
  Segment dot{{4, 4}, {4, 4}};
  EXPECT_EQ(SegmentPosition(&mid, &dot), 2147483647);
  EXPECT_EQ(DistanceToLine(&mid, &s), 3);
  EXPECT_EQ(DistanceToLine(&mid, &dot), 1);
  EXPECT_EQ(PointDistance(&start, &mid), 6);
  Segment t{{2, 1}, {8, 1}}, back{{8, 1}, {2, 1}};
  EXPECT_TRUE(SegmentsSameDirection(&s, &t));
  EXPECT_FALSE(SegmentsSameDirection(&s, &back));
  // The two segments lie 1 apart, which is within 0 to 2 but not within 2 to 5.
  EXPECT_TRUE(SegmentAlongside(&t, &s, 0, 2));
  EXPECT_FALSE(SegmentAlongside(&t, &s, 2, 5));
  EXPECT_ENGINE_ABORT(SegmentPosition(nullptr, &s));
}
