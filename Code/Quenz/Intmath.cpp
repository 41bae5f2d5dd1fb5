/*
 * Computes roots, logarithms, exponentials, angles and sines in whole numbers, and adds peak
 * finding, packed fractions and line fits. BuildMathTables must run before the logarithm,
 * exponential, arctangent and sine functions, which read the tables it fills; the rest need no
 * preparation. Logarithms, exponentials and sines are scaled by 2^20. Fraction arithmetic reduces
 * its results to lowest terms, and the fits gather their sums as integers before dividing in
 * floating point.
 */
#include "Quenz/Intmath.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "Quenz/EngineAbort.h"

namespace quenz {

int32_t LogTable[257];
int32_t Exp2Table[513];
int32_t AtanTable[1025];
int32_t AtanCentidegreeTable[1025];
int32_t SineTable[1025];
// Folded angles reach 1647099 at most, which is entry 1608 after the shift by 10; interpolation
// also reads the next one, so 1610 entries are needed.
int32_t FineSineTable[1610];

namespace {

// Below any real logarithm of this scale (FixedLog(1) is about -15.26 million), so that a count of
// 0 orders below every count of 1 or more, and small enough that a few of them still add up.
constexpr int32_t kLogOfZero = -16777216;

// Square root rounded down, found one binary digit at a time from the highest power of four not
// above v.
uint32_t DigitRoot(uint64_t v) {
  uint64_t root = 0, bit = uint64_t(1) << 62;
  while (bit > v) bit >>= 2;
  while (bit) {
    if (v >= root + bit) {
      v -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return uint32_t(root);
}

// Turns the vector by half turns and quarter turns into the first quadrant, counting them in q,
// then looks up the smaller side over the larger in 1024ths. Past 45 degrees the angle is the
// quarter less the looked-up value. Quadrants 2 and 3 are brought down by a full turn, so angles
// below the axis come out negative.
int32_t AtanQuadrant(int32_t y, int32_t x, const int32_t* table, int32_t quarter) {
  int64_t yy = y, xx = x;
  int32_t q = 0;
  if (yy < 0) {
    yy = -yy;
    xx = -xx;
    q = 2;
  }
  int64_t p, r;
  if (xx < 0) {
    p = -xx;
    r = yy;
    q += 1;
  } else {
    p = yy;
    r = xx;
  }
  int64_t lo = p < r ? p : r, hi = p < r ? r : p;
  if (hi == 0) return 0;  // the zero vector: angle 0
  int32_t m = table[(1024 * lo + hi / 2) / hi];
  int32_t within = p <= r ? m : quarter - m;
  int32_t angle = q * quarter + within;
  if (q >= 2) angle -= 4 * quarter;
  return angle;
}

}  // namespace

const char* BuildMathTables() {
  for (int i = 0; i <= 256; ++i) LogTable[i] = RoundHalfAway(4194304.0 * std::log((256.0 + i) / 256.0));
  for (int i = 0; i <= 512; ++i) Exp2Table[i] = RoundHalfAway(4194304.0 * std::pow(2.0, -i / 512.0));
  for (int i = 0; i <= 1024; ++i) {
    AtanTable[i] = RoundHalfAway(2048.0 * std::atan(i / 1024.0));
    AtanCentidegreeTable[i] = RoundHalfAway(5729.578 * std::atan(i / 1024.0));
    SineTable[i] = RoundHalfAway(1048576.0 * std::sin(i * M_PI / 2048.0));
  }
  for (int i = 0; i < 1610; ++i)
    FineSineTable[i] = RoundHalfAway(2097152.0 * (1.0 + std::ldexp(1.0, -24)) * std::sin(i / 1024.0));
  return nullptr;
}

int32_t ClampToRange(int32_t low, int32_t& value, int32_t high) {
  QZ_CHECK(high >= low);
  if (value < low) value = low;
  if (value > high) value = high;
  return value;
}

// Small inputs are multiplied by 4 until they reach 2^29, so that the whole root carries extra
// bits to round by. For 3 the root of the scaled value is 28377 with c at 16384, and (28377 +
// 8192) / 16384 gives 2.
int32_t RoundedSqrt(int64_t n) {
  if (n <= 0) return 0;
  uint64_t v = uint64_t(n);
  uint64_t c = 1;
  while (v < (uint64_t(1) << 29)) {
    v *= 4;
    c *= 2;
  }
  uint64_t r = DigitRoot(v);
  return int32_t((r + c / 2) / c);
}

int32_t VectorLength(int32_t a, int32_t b) { return RoundedSqrt(int64_t(a) * a + int64_t(b) * b); }

int64_t GreatestCommonDivisor(int64_t a, int64_t b) {
  QZ_CHECK(a >= 0 && b >= 0);
  while (b != 0) {
    int64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

int64_t LeastCommonMultiple(int64_t a, int64_t b) {
  a = a < 0 ? -a : a;
  b = b < 0 ? -b : b;
  int64_t g = GreatestCommonDivisor(a, b);
  if (g == 0) return 0;  // both zero
  // Dividing before multiplying keeps the intermediate value no larger than the result.
  return a / g * b;
}

// Both ends of the range are included. The first of equal maxima wins here, the last in
// ArgMaxLast.
int32_t ArgMaxFirst(const int32_t* values, int32_t first, int32_t last) {
  QZ_CHECK(values != nullptr);
  int32_t best = first;
  for (int32_t i = first + 1; i <= last; ++i)
    if (values[i] > values[best]) best = i;
  return best;
}

int32_t ArgMaxLast(const int32_t* values, int32_t first, int32_t last) {
  QZ_CHECK(values != nullptr);
  int32_t best = first;
  for (int32_t i = first + 1; i <= last; ++i)
    if (values[i] >= values[best]) best = i;
  return best;
}

// Gives the peak's place in 1024ths of an index. It takes the middle of the first run of equal
// maxima, then fits a parabola through it and its neighbours. For 1, 4, 3 from index 0, f is 4 and
// the result is 1024 + 2052 / 8 = 1280, or 1.25. A peak at either end of the range gets no
// refinement.
int32_t PeakPosition(const int32_t* values, int32_t first, int32_t last) {
  int32_t m = ArgMaxFirst(values, first, last);
  int32_t j = m;
  while (j < last && values[j + 1] == values[m]) ++j;
  int32_t b = (m + j) / 2;
  if (b <= first || b >= last) return 1024 * b;
  int64_t c = values[b - 1], d = values[b], e = values[b + 1];
  if ((d < 0 ? -d : d) >= 2097151) {
    c /= 1024;
    d /= 1024;
    e /= 1024;
  }
  if (c == d && d == e) return 1024 * b;
  int64_t f = 2 * d - c - e;
  if (f == 0) return 1024 * b;  // only after the division by 1024 flattened the three
  int64_t s = (e - c) >= 0 ? f : -f;
  return int32_t(1024 * int64_t(b) + ((e - c) * 1024 + s) / (2 * f));
}

// Of equal values within the radius only the last survives: 5, 5, 3 with radius 1 becomes 0, 5, 0.
// The input is read again for later elements, so out must be a separate array.
void KeepLocalMaxima(int32_t* out, const int32_t* in, int32_t count, int32_t radius) {
  QZ_CHECK(out && in && count >= 1 && radius >= 1);
  for (int32_t i = 0; i < count; ++i) {
    bool keep = true;
    for (int32_t k = 1; k <= radius && keep; ++k) {
      if (i - k >= 0 && in[i - k] > in[i]) keep = false;
      if (i + k < count && in[i + k] >= in[i]) keep = false;
    }
    out[i] = keep ? in[i] : 0;
  }
}

// Removes the elements the predicate accepts, not those it rejects. The rest keep their order, and
// the return value is the new count.
int32_t CompactArray(void* base, int32_t count, int32_t elementSize, bool (*predicate)(const void*)) {
  QZ_CHECK(base && predicate && elementSize > 0);
  auto* bytes = static_cast<uint8_t*>(base);
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* e = bytes + size_t(i) * elementSize;
    if (predicate(e)) continue;
    if (kept != i) std::memmove(bytes + size_t(kept) * elementSize, e, size_t(elementSize));
    ++kept;
  }
  return kept;
}

// Rounds halves away from zero, so -7 / 2 gives -4. Working in 64 bits lets the lowest 32-bit
// value be negated.
int32_t RoundedDivide(int32_t a, int32_t b) {
  QZ_CHECK(b != 0);
  int64_t n = a, d = b;
  if (d < 0) {
    n = -n;
    d = -d;
  }
  return int32_t(n >= 0 ? (n + d / 2) / d : (n - d / 2) / d);
}

// The limit comes first here but second in LowerTo.
void RaiseTo(int32_t value, int32_t& v) {
  if (v < value) v = value;
}
void LowerTo(int32_t& v, int32_t value) {
  if (v > value) v = value;
}

int32_t BytePeakCentre(const uint8_t* bytes, int32_t first, int32_t last) {
  QZ_CHECK(bytes != nullptr);
  int32_t m = first;
  for (int32_t i = first + 1; i <= last; ++i)
    if (bytes[i] > bytes[m]) m = i;
  int32_t j = m;
  while (j < last && bytes[j + 1] == bytes[m]) ++j;
  return (m + j) / 2;
}

// The xs must be ascending, as the search halves the range between them. Outside the table the end
// values hold.
int32_t InterpolateTable(const int32_t* xs, const int32_t* ys, int32_t n, int32_t x) {
  QZ_CHECK(xs && ys && n >= 1);
  if (x <= xs[0]) return ys[0];
  if (x >= xs[n - 1]) return ys[n - 1];
  int32_t l = 0, h = n - 1;
  while (h - l > 1) {
    int32_t mid = (l + h) / 2;
    if (xs[mid] == x) return ys[mid];
    if (xs[mid] < x) l = mid; else h = mid;
  }
  if (xs[l] == x) return ys[l];
  if (xs[h] == x) return ys[h];
  return int32_t((int64_t(xs[h] - x) * ys[l] + int64_t(x - xs[l]) * ys[h]) / (xs[h] - xs[l]));
}

// Natural logarithm of x / 2^20, scaled by 2^20: 2^20 gives 0 and 2^21 gives 726818. Shifting out
// the leading zeros puts the top bit in place; the next 8 bits choose a table entry and the 9
// after them interpolate. Each leading zero then takes off ln 2 at the table's scale of 2^22.
int32_t FixedLog(uint32_t x) {
  if (x == 0) return kLogOfZero;
  int32_t e = __builtin_clz(x);
  uint32_t n = x << e;
  int32_t i = int32_t(n >> 23) - 256;
  int32_t w = int32_t((n >> 14) & 511);
  int64_t v = ((512 - w) * int64_t(LogTable[i]) + w * int64_t(LogTable[i + 1]) + 256) / 512;
  return int32_t((v - 2907270LL * e + 31979972LL) >> 2);
}

// Multiplies by 16 / ln 2. Halving the larger factor while doubling the smaller keeps their
// product nearly unchanged.
int32_t ScaleByInvLn2(int32_t x) {
  int64_t big = x < 0 ? -int64_t(x) : int64_t(x);
  int64_t small = 1512775;
  if (big < small) std::swap(big, small);
  while (big >= (1 << 24)) {
    big = (big + 1) / 2;
    small *= 2;
  }
  int64_t r = (big * small + 32768) >> 16;
  if (r > INT32_MAX) r = INT32_MAX;  // only for arguments far beyond any exponent the engine forms
  return int32_t(x < 0 ? -r : r);
}

// Gives e to the power -a / 2^20, scaled by 2^20: 0 gives 1048576 and 726818, which is ln 2, gives
// 524288. The argument becomes a power of two whose whole part k is a shift and whose fraction is
// interpolated from the table.
int32_t FixedExp(int32_t a) {
  QZ_CHECK(a >= 0);
  // From here on the true result is below one half.
  if (a > 15263167) return 0;
  int32_t y = (ScaleByInvLn2(a) + 8) >> 4;
  int32_t k = y >> 20, i = (y >> 11) & 511, w = (y >> 2) & 511;
  uint32_t v = uint32_t(512 - w) * uint32_t(Exp2Table[i]) + uint32_t(w) * uint32_t(Exp2Table[i + 1]);
  int32_t shift = 11 + k;
  return shift >= 32 ? 0 : int32_t(v >> shift);
}

// The table holds 2048 units per radian, so halving gives 1024: the vector (1,1) yields 1608 / 2 =
// 804. The centidegree form yields 4500.
int32_t FixedAtan2(int32_t y, int32_t x) { return AtanQuadrant(y, x, AtanTable, 3217) / 2; }
int32_t FixedAtan2Centidegrees(int32_t y, int32_t x) { return AtanQuadrant(y, x, AtanCentidegreeTable, 9000); }

// A full turn is 2^20 units, so masking handles any angle, negative ones included. The half turn
// and then the quarter are folded back onto the table: 131072, an eighth of a turn, reads entry
// 512 and gives 741455.
int32_t FixedSine(int32_t a) {
  int32_t x = int32_t(uint32_t(a) & 0xFFFFF);
  bool negative = false;
  if (x > 524287) {
    x = 1048576 - x;
    negative = true;
  }
  if (x > 262143) x = 524288 - x;
  int32_t v = SineTable[(x + 128) >> 8];
  return negative ? -v : v;
}

// A quarter turn is added in unsigned arithmetic, where wrapping is harmless because 2^32 is a
// whole number of turns.
int32_t FixedCosine(int32_t a) { return FixedSine(int32_t(uint32_t(a) + 262144u)); }

namespace {
// Here the angle has 2^20 units per radian, so 6588397 is a full turn, 3294199 a half and 1647099
// a quarter. After folding, the low 10 bits interpolate between table entries.
int32_t SineRadian64(int64_t a) {
  bool negative = a < 0;
  int64_t x = (negative ? -a : a) % 6588397;
  if (x >= 4941298) {
    x = 6588397 - x;
    negative = !negative;
  } else if (x >= 3294200) {
    x = x - 3294199;
    negative = !negative;
  } else if (x > 1647099) {
    x = 3294199 - x;
  }
  int64_t f = x & 1023, i = x >> 10;
  int32_t v = int32_t(((1024 - f) * FineSineTable[i] + f * FineSineTable[i + 1] + 1024) >> 11);
  return negative ? -v : v;
}
}  // namespace

int32_t FixedSineRadian(int32_t a) { return SineRadian64(a); }
// Going back three quarter turns equals going forward one; the 64-bit difference cannot overflow.
int32_t FixedCosineRadian(int32_t a) { return SineRadian64(int64_t(a) - 4941298); }

// The denominator fills the high 16 bits and the numerator the low 16, so 3/4 is 0x40003.
Rational MakeRational(int32_t num, int32_t den) {
  // A negative numerator would spill into the denominator's half.
  QZ_CHECK(den > 0 && den <= 32767 && num >= 0 && num <= 32767);
  return int32_t((uint32_t(den) << 16) | uint32_t(num));
}

Rational RationalFromInt(int32_t n) {
  QZ_CHECK(n >= 0 && n <= 32767);
  return MakeRational(n, 1);
}

Rational UnsetRational() { return 0; }
// Any value with a zero denominator half counts as unset, whatever its numerator.
bool IsRationalUnset(Rational r) { return uint32_t(r) < 65536u; }
int32_t RationalNumerator(Rational r) { return int16_t(uint32_t(r) & 0xFFFF); }
int32_t RationalDenominator(Rational r) { return r >> 16; }
Rational TripletRatio() { return 0x30002; }

// The limits apply after reduction, so large intermediate products are fine as long as the reduced
// fraction fits. Zero becomes 0/1.
Rational ReduceRational(int64_t num, int64_t den) {
  QZ_CHECK(num >= 0 && den > 0);
  int64_t g = GreatestCommonDivisor(num, den);
  num /= g;
  den /= g;
  QZ_CHECK(num <= 32767 && den >= 1 && den <= 32767);
  return MakeRational(int32_t(num), int32_t(den));
}

Rational NormaliseRational(Rational r) { return ReduceRational(RationalNumerator(r), RationalDenominator(r)); }

Rational RationalAdd(Rational a, Rational b) {
  QZ_CHECK(!IsRationalUnset(a) && !IsRationalUnset(b));
  int64_t na = RationalNumerator(a), da = RationalDenominator(a);
  int64_t nb = RationalNumerator(b), db = RationalDenominator(b);
  // 1/4 + 1/6 forms 10/24 and is stored as 5/12.
  return ReduceRational(na * db + nb * da, da * db);
}

Rational RationalSubtract(Rational a, Rational b) {
  QZ_CHECK(!IsRationalUnset(a) && !IsRationalUnset(b));
  int64_t na = RationalNumerator(a), da = RationalDenominator(a);
  int64_t nb = RationalNumerator(b), db = RationalDenominator(b);
  int64_t n = na * db - nb * da;
  // Fractions cannot be negative, so a must be at least b.
  QZ_CHECK(n >= 0);
  return ReduceRational(n, da * db);
}

Rational RationalMultiply(Rational a, Rational b) {
  QZ_CHECK(!IsRationalUnset(a) && !IsRationalUnset(b));
  return ReduceRational(int64_t(RationalNumerator(a)) * RationalNumerator(b),
                        int64_t(RationalDenominator(a)) * RationalDenominator(b));
}

int32_t RationalCompare(Rational a, Rational b) {
  QZ_CHECK(!IsRationalUnset(a) && !IsRationalUnset(b));
  QZ_CHECK((a & 0x8000) == 0 && (b & 0x8000) == 0);
  // Cross-multiplying compares without reducing, so 1/2 and 2/4 are equal.
  int64_t d = int64_t(RationalNumerator(a)) * RationalDenominator(b) -
              int64_t(RationalNumerator(b)) * RationalDenominator(a);
  return d < 0 ? -1 : d > 0 ? 1 : 0;
}

namespace {
// The least-squares line with a weight per point (weightOf(i)); sums exact in 64 bits.
template <class Weight>
void FitWeightedLine(LineFit& fit, const int32_t* xs, const int32_t* ys, int32_t count, Weight weightOf) {
  fit = LineFit{0, 0, 0, 0};
  if (count <= 0) return;
  QZ_CHECK(xs && ys);
  // One point cannot determine a slope, since dxx would be 0.
  if (count == 1) {
    fit = LineFit{0, 0, double(ys[0]), weightOf(0)};
    return;
  }
  int64_t w = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
  for (int32_t i = 0; i < count; ++i) {
    int64_t x = xs[i], y = ys[i], wi = weightOf(i);
    // Weight times coordinate in 64 bits: a 32-bit product would wrap for long, heavy runs.
    int64_t wx = wi * x, wy = wi * y;
    w += wi;
    sx += wx;
    sy += wy;
    sxx += wx * x;
    sxy += wx * y;
    syy += wy * y;
  }
  FitLineToSums(fit, LineSums{w, sx, sy, sxx, sxy, syy});
}
}  // namespace

// The sums must cover at least two different xs, or dxx is 0 and the slope is undefined.
// Subtracting in integers before converting avoids losing digits when the products nearly cancel.
void FitLineToSums(LineFit& fit, const LineSums& sums) {
  const auto& [w, sx, sy, sxx, sxy, syy] = sums;
  // The cross terms can pass 64 bits for large weights and coordinates: formed in 128.
  using Wide = __int128;
  double dxx = double(Wide(w) * sxx - Wide(sx) * sx), dxy = double(Wide(w) * sxy - Wide(sx) * sy),
         dyy = double(Wide(w) * syy - Wide(sy) * sy);
  fit.slope = dxy / dxx;
  fit.intercept = (double(sy) - fit.slope * double(sx)) / double(w);
  // This is the weighted sum of squared vertical errors, not their mean.
  fit.residual = (dyy - dxy * dxy / dxx) / double(w);
  fit.count = int32_t(w);
}

void FitLine(LineFit& fit, const int32_t* xs, const int32_t* ys, int32_t count) {
  FitWeightedLine(fit, xs, ys, count, [](int32_t) { return int32_t(1); });
}

void FitLineWeighted(LineFit& fit, const int32_t* xs, const int32_t* ys, const int32_t* weights, int32_t count) {
  QZ_CHECK(weights != nullptr || count <= 0);
  FitWeightedLine(fit, xs, ys, count, [weights](int32_t i) { return weights[i]; });
}

// Fits the mean, with the sum of squared deviations as residual: for 1 and 3, s is 4 and ss is 10,
// so the residual is (20 - 16) / 2 = 2.
void FitConstant(LineFit& fit, const int32_t* values, int32_t count) {
  fit = LineFit{0, 0, 0, 0};
  if (count <= 0) return;
  QZ_CHECK(values != nullptr);
  int64_t s = 0, ss = 0;
  for (int32_t i = 0; i < count; ++i) {
    s += values[i];
    ss += int64_t(values[i]) * values[i];
  }
  fit.residual = double(__int128(count) * ss - __int128(s) * s) / count;
  fit.intercept = double(s) / count;
  fit.count = count;
}

}  // namespace quenz
