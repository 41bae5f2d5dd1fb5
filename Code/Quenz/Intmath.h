// The engine's integer arithmetic: fixed-point log, exp, arctangent and sine tables, rounded
// square roots and peak finding, exact rationals for durations, and the least-squares line fits.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace quenz {

// Built again at every engine start; always succeeds (answers a null key).
const char* BuildMathTables();
extern int32_t LogTable[257];
extern int32_t Exp2Table[513];
extern int32_t AtanTable[1025];
extern int32_t AtanCentidegreeTable[1025];
extern int32_t SineTable[1025];
extern int32_t FineSineTable[1610];

int32_t ClampToRange(int32_t low, int32_t& value, int32_t high);
int32_t RoundedSqrt(int64_t n);
int32_t VectorLength(int32_t a, int32_t b);
int64_t GreatestCommonDivisor(int64_t a, int64_t b);
int64_t LeastCommonMultiple(int64_t a, int64_t b);
int32_t ArgMaxFirst(const int32_t* values, int32_t first, int32_t last);
int32_t ArgMaxLast(const int32_t* values, int32_t first, int32_t last);
int32_t PeakPosition(const int32_t* values, int32_t first, int32_t last);
void KeepLocalMaxima(int32_t* out, const int32_t* in, int32_t count, int32_t radius);
int32_t CompactArray(void* base, int32_t count, int32_t elementSize, bool (*predicate)(const void*));
int32_t RoundedDivide(int32_t a, int32_t b);
// Nearest integer, halves away from zero: the magnitude plus one half, cut to a whole number, with
// the sign put back. The half is added in double precision, so a value just below a half that the
// addition carries up to the next whole number rounds up. NaN, infinities and values whose rounded
// magnitude is 2^31 or more answer INT32_MIN (for -2^31 that is the exact answer). Inline because
// the finders round at every column of every line they follow.
inline int32_t RoundHalfAway(double v) {
  double t = std::fabs(v) + 0.5;
  if (!(t < 2147483648.0)) return INT32_MIN;
  // t lies in [0.5, 2^31): cutting the fraction is the floor and fits in 32 bits.
  int32_t k = int32_t(t);
  return v < 0 ? -k : k;
}
// a / b rounded towards minus infinity (b != 0).
// Inline: the stem and erasure outlines divide this way hundreds of thousands of times a page.
inline int32_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return int32_t(q);
}
void RaiseTo(int32_t value, int32_t& v);
void LowerTo(int32_t& v, int32_t value);
int32_t BytePeakCentre(const uint8_t* bytes, int32_t first, int32_t last);
int32_t InterpolateTable(const int32_t* xs, const int32_t* ys, int32_t n, int32_t x);

int32_t FixedLog(uint32_t x);
int32_t FixedExp(int32_t a);
int32_t ScaleByInvLn2(int32_t x);
int32_t FixedAtan2(int32_t y, int32_t x);
int32_t FixedAtan2Centidegrees(int32_t y, int32_t x);
int32_t FixedSine(int32_t a);
int32_t FixedCosine(int32_t a);
int32_t FixedSineRadian(int32_t a);
int32_t FixedCosineRadian(int32_t a);

// Rational: numerator in the low, denominator in the high 16 bits; 0 means unset.
using Rational = int32_t;
Rational MakeRational(int32_t num, int32_t den);
Rational RationalFromInt(int32_t n);
Rational UnsetRational();
bool IsRationalUnset(Rational r);
int32_t RationalNumerator(Rational r);
int32_t RationalDenominator(Rational r);
Rational TripletRatio();
Rational ReduceRational(int64_t num, int64_t den);
Rational NormaliseRational(Rational r);
Rational RationalAdd(Rational a, Rational b);
Rational RationalSubtract(Rational a, Rational b);
Rational RationalMultiply(Rational a, Rational b);
int32_t RationalCompare(Rational a, Rational b);

struct LineFit {
  double residual;
  double slope;
  double intercept;
  int32_t count;
};
void FitLine(LineFit& fit, const int32_t* xs, const int32_t* ys, int32_t count);
void FitLineWeighted(LineFit& fit, const int32_t* xs, const int32_t* ys, const int32_t* weights, int32_t count);
void FitConstant(LineFit& fit, const int32_t* values, int32_t count);
// The weighted sums a least-squares line is fitted to: of the weights, w x, w y, w x x, w x y and
// w y y over the points.
struct LineSums {
  int64_t w, sx, sy, sxx, sxy, syy;
};
// The line from the sums of two or more points (w > 1 for unit weights), as FitLine and
// FitLineWeighted fit it.
void FitLineToSums(LineFit& fit, const LineSums& sums);

}  // namespace quenz
