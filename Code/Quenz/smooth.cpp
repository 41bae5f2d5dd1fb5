#include "Quenz/smooth.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Quenz/EngineAbort.h"
#include "Quenz/Heapmem.h"

namespace quenz {
namespace {

// Upper limits of the width classes; the last class has none.
constexpr double kClassLimits[kGaussianClasses - 1] = {
    0.595, 0.771, 1.0,   1.091, 1.189, 1.297, 1.414, 1.542, 1.682, 1.834, 2.0,   2.181, 2.378,
    2.594, 2.828, 3.084, 3.364, 3.668, 4.0,   4.362, 4.757, 5.187, 5.657, 6.169, 6.727, 7.336};

struct Kernels {
  int32_t table[kGaussianClasses][kGaussianMaxWeights + 1];
  Kernels() {
    std::memset(table, 0, sizeof table);
    for (int k = 1; k < kGaussianClasses; ++k) {
      double upper = k < kGaussianClasses - 1 ? kClassLimits[k] : 8.0;
      Sample(k, std::sqrt(kClassLimits[k - 1] * upper));
    }
    // The narrowest classes keep their stored weights.
    Set(0, {1550, 248, 1});
    Set(2, {930, 486, 70, 3});
    Set(3, {782, 494, 125, 13, 1});
  }
  // The Gaussian of the class's middle width at whole distances, scaled to a sum of 2048 and cut
  // where the weights fall below one half; the centre takes what rounding left over.
  void Sample(int k, double sigma) {
    double w[kGaussianMaxWeights];
    double total = 0;
    for (int j = 0; j < kGaussianMaxWeights; ++j) {
      w[j] = std::exp(-double(j) * j / (2 * sigma * sigma));
      total += j ? 2 * w[j] : w[j];
    }
    double f = 2048.0 / total;
    int32_t sides = 0;
    int j = 1;
    for (; j < kGaussianMaxWeights; ++j) {
      double v = f * w[j];
      if (v < 0.5) break;
      table[k][j] = int32_t(v + 0.5);
      sides += table[k][j];
    }
    table[k][0] = 2048 - 2 * sides;
  }
  void Set(int k, std::initializer_list<int32_t> weights) {
    std::memset(table[k], 0, sizeof table[k]);
    int j = 0;
    for (int32_t v : weights) table[k][j++] = v;
  }
};
const Kernels& AllKernels() {
  static const Kernels kernels;
  return kernels;
}

int32_t ClassOf(double width) {
  for (int k = 0; k < kGaussianClasses - 1; ++k)
    if (width < kClassLimits[k]) return k;
  return kGaussianClasses - 1;
}

// Reads sample x of a profile: 0 outside, or mirrored at the ends.
int64_t Sample(const int32_t* in, int32_t n, int64_t x, bool mirror) {
  if (x >= 0 && x < n) return in[x];
  if (!mirror) return 0;
  x = x < 0 ? 1 - x : 2 * int64_t(n) - 1 - x;
  // A reach beyond the profile would read outside it: the nearest end stands in.
  if (x < 0) x = 0;
  if (x >= n) x = n - 1;
  return in[x];
}

// v / 2^s rounded half away from zero (s >= 1), in shifts rather than divisions.
int32_t HalveRounded(int64_t v, int32_t s) {
  const int64_t half = int64_t(1) << (s - 1);
  return int32_t(v >= 0 ? (v + half) >> s : -((-v + half) >> s));
}

// The largest magnitude of a profile, from its lowest and highest values (a loop the compiler
// can widen).
int64_t Magnitude(const int32_t* values, int32_t n) {
  int32_t lowest = 0, highest = 0;
  for (int32_t i = 0; i < n; ++i) lowest = std::min(lowest, values[i]), highest = std::max(highest, values[i]);
  return std::max(-int64_t(lowest), int64_t(highest));
}

// The shift NormaliseProfile brings a profile of the given magnitude down by.
int32_t NormaliseShift(int64_t m) {
  if (m <= 1048575) return 0;
  int32_t s = 1;
  for (int64_t v = m; v > 2097151; v >>= 1) ++s;
  return s;
}

// A sum of the convolution rounded to the nearest multiple of 2048, halves away from zero, as its
// quotient. The sum is a whole number below 2^53 in magnitude, so adding the half and scaling by
// 1 / 2048 are exact in doubles and the truncation is the integer division's; the quotient lies
// within 32 bits (the weights add up to 2048).
// (A zero sum, whichever half is added, rounds to 0.)
int32_t RoundSum(double sum) { return int32_t((sum + std::copysign(1024.0, sum)) * (1.0 / 2048)); }

// ConvolveProfile with each rounded sum passed through finish(value) on its way out. out may be in
// (the samples are read before any is written).
template <class Finish>
void Convolve(int32_t* out, const int32_t* in, int32_t n, const int32_t* kernel, int32_t stride, bool mirror,
              Finish finish);

// Room for the n samples of a profile in doubles and reach more beyond either end: the pointer to
// the first of the n, kept from call to call.
double* SampleRoom(int32_t n, int64_t reach) {
  thread_local std::vector<double> samples;
  samples.resize(size_t(n + 2 * reach));
  return samples.data() + reach;
}

// The reach samples beyond either end of the n in x, as Sample reads them: 0, or mirrored.
void PadSamples(double* x, int32_t n, int64_t reach, bool mirror) {
  auto at = [&](int64_t p) {
    if (!mirror) return 0.0;
    return x[std::clamp<int64_t>(p < 0 ? 1 - p : 2 * int64_t(n) - 1 - p, 0, n - 1)];
  };
  for (int64_t p = -reach; p < 0; ++p) x[p] = at(p);
  for (int64_t p = n; p < n + reach; ++p) x[p] = at(p);
}

// The convolution of the samples x (padded beyond the ends) with the kernel of the given length,
// each whole sum passed through emit(sum) on its way out.
template <class T, class Emit>
void ConvolveSamples(int32_t* out, const T* x, int32_t n, const int32_t* kernel, int32_t length, int32_t stride,
                     Emit emit);
// ConvolveSamples with each sum rounded to a multiple of 2048 and its quotient passed through
// finish(value).
template <class Finish>
void ConvolveRounded(int32_t* out, const double* x, int32_t n, const int32_t* kernel, int32_t length, int32_t stride,
                     Finish finish) {
  ConvolveSamples(out, x, n, kernel, length, stride, [finish](double sum) { return finish(RoundSum(sum)); });
}

// BinomialPass with its 32-bit sums written as T.
template <class T>
void BinomialInto(T* out, const int32_t* in, int32_t n, int32_t stride, bool mirror) {
  // Samples with both neighbours inside the profile are read directly; only those near the ends go
  // through Sample.
  const int32_t low = std::min(n, stride), high = std::max(low, n - stride);
  auto edge = [&](int32_t k) {
    out[k] = T(int32_t(2 * int64_t(in[k]) + Sample(in, n, int64_t(k) - stride, mirror) +
                       Sample(in, n, int64_t(k) + stride, mirror)));
  };
  for (int32_t k = 0; k < low; ++k) edge(k);
  for (int32_t k = low; k < high; ++k) out[k] = T(int32_t(2 * int64_t(in[k]) + in[k - stride] + in[k + stride]));
  for (int32_t k = high; k < n; ++k) edge(k);
}

// The wide path's binomial passes (strides first, first / 2, ..., 1) of a profile r (0 outside its
// n samples) at the positions lo..hi - 1, in 32-bit sums that wrap: with project, each pass's
// samples outside the profile are taken as 0, as BinomialPass takes them; without, the passes run
// on as if the profile went on beyond its ends. The window is at most 4 * first wide.
void BinomialWindow(uint32_t* out, const int32_t* r, int32_t n, int32_t lo, int32_t hi, int32_t first, bool project) {
  const int32_t reach = 2 * first - 1;
  uint32_t a[256], b[256];
  const int32_t from = lo - reach, size = hi - lo + 2 * reach;
  QZ_CHECK(size <= 256);
  for (int32_t k = 0; k < size; ++k) {
    const int32_t p = from + k;
    a[k] = p >= 0 && p < n ? uint32_t(r[p]) : 0;
  }
  int32_t begin = 0, end = size;
  for (int32_t s = first; s >= 1; s /= 2) {
    begin += s, end -= s;
    for (int32_t k = begin; k < end; ++k) {
      const int32_t p = from + k;
      b[k] = project && (p < 0 || p >= n) ? 0 : 2 * a[k] + a[k - s] + a[k + s];
    }
    std::memcpy(a + begin, b + begin, size_t(end - begin) * 4);
  }
  std::memcpy(out, a + reach, size_t(hi - lo) * 4);
}

// Takes off the sums of SmoothConvolvingFirst the difference its binomial passes make at the
// positions start..start + 2 (d - 1) - 1 between running on beyond the profile's ends and reading 0
// there, convolved.
void TakeOffEndDifference(uint32_t* sums, const int32_t* values, int32_t n, const int32_t* kernel, int32_t length,
                          int32_t d, int32_t firstStride, int32_t start) {
  const int32_t width = 2 * (d - 1);
  uint32_t running[64], kept[64];
  BinomialWindow(running, values, n, start, start + width, firstStride, false);
  BinomialWindow(kept, values, n, start, start + width, firstStride, true);
  for (int32_t k = 0; k < width; ++k) {
    const uint32_t e = running[k] - kept[k];
    if (e == 0) continue;
    // The weights whose sums lie on the profile: p + j d within 0..n - 1.
    const int32_t p = start + k;
    const int32_t jLow = std::max(-(length - 1), p >= 0 ? -(p / d) : (-p + d - 1) / d);
    const int32_t jHigh = std::min(length - 1, (n - 1 - p) >= 0 ? (n - 1 - p) / d : -((p - n + d) / d));
    for (int32_t j = jLow; j <= jHigh; ++j) sums[p + j * d] -= uint32_t(kernel[j < 0 ? -j : j]) * e;
  }
}

// The wide path when no normalising shifts the samples (both normalisations leave the profile as
// it is), the ends are read as 0, and the samples lie below 2^13 in magnitude: the binomial passes
// and the convolution are both convolutions of whole numbers, so in their sums they may be taken
// in either order, the convolution first, straight on the samples (or, below 2^11, on the first
// pass's sums), in floats (every term and every partial sum of it lies below 2048 * 2^13 = 2^24,
// where floats are exact). Each pass reading 0
// beyond the ends takes away from the sums the passes run on beyond them would give near the ends
// (within the passes' reach, d - 1): that difference, convolved, is taken off the sums near the
// ends. The sums are the same whole numbers as the binomial passes' first: below 2^31 in
// magnitude, they are worked out in 32 bits that may wrap on the way.
// The rounded sums are halved down (shift >= 1) as the passes' gain asks.
void SmoothConvolvingFirst(int32_t* values, int32_t n, int64_t largest, const int32_t* kernel, int32_t length,
                           int32_t d, int32_t firstStride, int32_t shift) {
  const int32_t reach = d - 1;  // of the binomial passes, each end
  const int64_t spread = int64_t(length - 1) * d;
  // The samples in floats over the convolution's reach around the positions -reach..n + reach - 1.
  thread_local std::vector<float> samples;
  samples.resize(size_t(n + 2 * (reach + spread)));
  float* x = samples.data() + reach + spread;
  // Samples below 2^11 in magnitude stay below 2^13 through the first pass: it then comes first,
  // on its way into floats, and the convolution's reach shrinks by its stride.
  const bool firstInFloats = largest < 2048;
  const int32_t stride = firstInFloats ? firstStride / 2 : firstStride;  // of the passes after
  const int32_t after = stride > 0 ? 2 * stride - 1 : 0;                 // their reach
  const int32_t written = firstInFloats ? firstStride : 0;  // samples beyond either end
  std::fill(x - reach - spread, x - written, 0.0f);
  std::fill(x + n + written, x + n + reach + spread, 0.0f);
  if (firstInFloats) {
    const int32_t s = firstStride;
    auto at = [&](int32_t p) { return p >= 0 && p < n ? values[p] : 0; };
    const int32_t low = std::min(n, s), high = std::max(low, n - s);
    for (int32_t i = -s; i < low; ++i) x[i] = float(2 * at(i) + at(i - s) + at(i + s));
    for (int32_t i = low; i < high; ++i) x[i] = float(2 * values[i] + values[i - s] + values[i + s]);
    for (int32_t i = high; i < n + s; ++i) x[i] = float(2 * at(i) + at(i - s) + at(i + s));
  } else {
    for (int32_t i = 0; i < n; ++i) x[i] = float(values[i]);
  }
  // The convolution at -after..n + after - 1, then the passes, running on beyond the ends.
  thread_local std::vector<uint32_t> rows[2];
  for (auto& row : rows) row.resize(size_t(n + 2 * after));
  uint32_t* from = rows[0].data() + after;
  uint32_t* to = rows[1].data() + after;
  ConvolveSamples(reinterpret_cast<int32_t*>(from - after), x - after, n + 2 * after, kernel, length, d,
                  [](float sum) { return int32_t(sum); });
  int32_t lo = -after, hi = n + after;
  for (int32_t s = stride; s >= 1; s /= 2) {
    lo += s, hi -= s;
    for (int32_t k = lo; k < hi; ++k) to[k] = 2 * from[k] + from[k - s] + from[k + s];
    std::swap(from, to);
  }
  // The passes' difference at either end, convolved, taken off the sums.
  TakeOffEndDifference(from, values, n, kernel, length, d, firstStride, -reach);
  TakeOffEndDifference(from, values, n, kernel, length, d, firstStride, n - reach);
  // The sums rounded to multiples of 2048 and the quotients halved, both halves away from zero,
  // on the magnitudes with the signs put back after, in a loop the compiler widens. The two
  // roundings are one: floor(a / 2^11) + 2^(shift - 1) is floor((a + 2^(shift + 10)) / 2^11), and
  // floors of quotients by powers of two nest into one. A magnitude below 2^31 with the halves
  // added stays below 2^32 (shift <= 10).
  const uint32_t halves = 1024 + (uint32_t(1) << (shift + 10));
  const int32_t whole = 11 + shift;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t sum = int32_t(from[i]);
    const uint32_t magnitude = sum < 0 ? 0u - uint32_t(sum) : uint32_t(sum);
    const int32_t halved = int32_t((magnitude + halves) >> whole);
    values[i] = sum < 0 ? -halved : halved;
  }
}

void Smooth(int32_t* values, int32_t n, double width, bool mirror) {
  QZ_CHECK(values != nullptr && n > 0 && !std::isnan(width) && width < 256);
  if (width <= 8) {
    // Convolve reads its samples before it writes any: the profile is smoothed in place.
    int32_t s = NormaliseProfile(values, n);
    Convolve(values, values, n, GaussianKernelFor(width), 1, mirror,
             [s](int32_t v) { return int32_t(int64_t(v) << s); });
    return;
  }
  const int64_t m1 = Magnitude(values, n);
  const int32_t s1 = NormaliseShift(m1);
  if (s1 > 0)
    for (int32_t i = 0; i < n; ++i) values[i] = HalveRounded(values[i], s1);
  int32_t d, firstStride;
  if (width > 128) d = 32, firstStride = 16;
  else if (width > 64) d = 16, firstStride = 8;
  else if (width > 32) d = 8, firstStride = 4;
  else if (width > 16) d = 4, firstStride = 2;
  else d = 2, firstStride = 1;
  // Each binomial pass at most quadruples the largest magnitude (rounded halving keeps it at the
  // halved largest, rounded): below the normalising limit, the second normalisation is known to
  // leave the profile as it is without a look at it.
  int64_t bound = s1 > 0 ? (m1 + (int64_t(1) << (s1 - 1))) >> s1 : m1;
  for (int32_t stride = firstStride; stride >= 1; stride /= 2) bound *= 4;
  // Without a second normalisation the last pass writes the convolution's samples straight away.
  const bool direct = bound <= 1048575;
  const int32_t* kernel = GaussianKernelFor(width / d);
  const int32_t length = GaussianKernelLength(kernel);
  int32_t down = 0;
  while ((1 << down) < d * d) ++down;
  if (!mirror && m1 < 8192 && direct && n >= 2 * (d - 1)) {
    SmoothConvolvingFirst(values, n, m1, kernel, length, d, firstStride, down);
    return;
  }
  int32_t* work = nullptr;
  QZ_ALLOC(HeapAlloc(work, n * 4));
  const int64_t reach = int64_t(length - 1) * d;
  double* x = SampleRoom(n, reach);
  int32_t* from = values;
  int32_t* to = work;
  for (int32_t stride = firstStride; stride >= 1; stride /= 2) {
    if (stride == 1 && direct) {
      BinomialInto(x, from, n, stride, mirror);
    } else {
      BinomialInto(to, from, n, stride, mirror);
      std::swap(from, to);
    }
  }
  int32_t s2 = 0;
  if (!direct) {
    s2 = NormaliseProfile(from, n);
    for (int32_t i = 0; i < n; ++i) x[i] = double(from[i]);
  }
  PadSamples(x, n, reach, mirror);
  const int32_t up = s1 + s2;
  if (down > up) {
    // The convolution's values lie within 2^21 in magnitude (its samples do, and its weights
    // add up to 2048): halved in 32 bits on their way out, in a form the compiler widens.
    const int32_t shift = down - up, half = 1 << (shift - 1);
    ConvolveRounded(values, x, n, kernel, length, d,
                    [shift, half](int32_t v) { return v >= 0 ? (v + half) >> shift : -((-v + half) >> shift); });
  } else {
    const int32_t shift = up - down;
    ConvolveRounded(values, x, n, kernel, length, d, [shift](int32_t v) { return int32_t(int64_t(v) << shift); });
  }
  HeapFree(work);
}

}  // namespace

const int32_t* GaussianKernelFor(double width) { return AllKernels().table[ClassOf(width)]; }

int32_t GaussianKernelLength(const int32_t* kernel) {
  int32_t n = 0;
  while (n < kGaussianMaxWeights && kernel[n] > 0) ++n;
  return n;
}

int32_t GaussianKernelReach(double width) { return GaussianKernelLength(GaussianKernelFor(width)) - 1; }

void SmoothProfile(int32_t* values, int32_t n, double width) { Smooth(values, n, width, false); }
void SmoothProfileMirrored(int32_t* values, int32_t n, double width) { Smooth(values, n, width, true); }

bool SmoothsWithNarrowKernelUnscaled(const int32_t* values, int32_t n, double width) {
  return width <= 8 && NormaliseShift(Magnitude(values, n)) == 0;
}

int32_t NormaliseProfile(int32_t* values, int32_t n) {
  QZ_CHECK(values != nullptr && n >= 0);
  const int32_t s = NormaliseShift(Magnitude(values, n));
  if (s > 0)
    for (int32_t i = 0; i < n; ++i) values[i] = HalveRounded(values[i], s);
  return s;
}

void BinomialPass(int32_t* out, const int32_t* in, int32_t n, int32_t stride, bool mirror) {
  QZ_CHECK(out && in && out != in && n > 0 && stride > 0);
  BinomialInto(out, in, n, stride, mirror);
}

void ConvolveProfile(int32_t* out, const int32_t* in, int32_t n, const int32_t* kernel, int32_t stride, bool mirror) {
  QZ_CHECK(out && in && kernel && out != in && n > 0 && stride > 0);
  Convolve(out, in, n, kernel, stride, mirror, [](int32_t v) { return v; });
}

namespace {
template <class Finish>
void Convolve(int32_t* out, const int32_t* in, int32_t n, const int32_t* kernel, int32_t stride, bool mirror,
              Finish finish) {
  const int32_t length = GaussianKernelLength(kernel);
  const int64_t reach = int64_t(length - 1) * stride;
  double* x = SampleRoom(n, reach);
  for (int32_t i = 0; i < n; ++i) x[i] = double(in[i]);
  PadSamples(x, n, reach, mirror);
  ConvolveRounded(out, x, n, kernel, length, stride, finish);
}

// The samples, with those the kernel reaches beyond the ends (0 or mirrored), are summed weight by
// weight over the whole profile at once, in doubles (or floats, where the caller has bounded the
// samples): every term and every partial sum is a whole number the type holds exactly (in doubles
// below 2^53, as the weights add up to 2048 and the samples are 32-bit), so the sums are exact and
// the same as added one sample at a time.
template <class T, class Emit>
void ConvolveSamples(int32_t* out, const T* x, int32_t n, const int32_t* kernel, int32_t length, int32_t stride,
                     Emit emit) {
  thread_local std::vector<T> sums;
  sums.resize(size_t(n));
  T* t = sums.data();
  const T centre = T(kernel[0]);
  // The centre term, four weights at a time (the order of exact sums does not matter), then the
  // rest one by one, but for one weight left over, which joins the last four. The first of these
  // passes starts the sums from the centre term and the last rounds them straight into out, so
  // that no pass of its own is spent on either.
  const int32_t sides = length - 1, fours = sides / 4;
  const bool fiveLast = fours > 0 && sides % 4 == 1;
  const int32_t terms = fours + (fiveLast ? 0 : sides % 4);
  auto pass = [&](int32_t term, auto weights) {
    if (terms == 1) {
      for (int32_t i = 0; i < n; ++i) out[i] = emit(centre * x[i] + weights(i));
    } else if (term == 0) {
      for (int32_t i = 0; i < n; ++i) t[i] = centre * x[i] + weights(i);
    } else if (term == terms - 1) {
      for (int32_t i = 0; i < n; ++i) out[i] = emit(t[i] + weights(i));
    } else {
      for (int32_t i = 0; i < n; ++i) t[i] += weights(i);
    }
  };
  if (terms == 0)
    for (int32_t i = 0; i < n; ++i) out[i] = emit(centre * x[i]);
  int32_t j = 1;
  for (int32_t term = 0; term < terms; ++term) {
    const int64_t step = int64_t(j) * stride;
    if (term < fours) {
      const T w0 = T(kernel[j]), w1 = T(kernel[j + 1]), w2 = T(kernel[j + 2]), w3 = T(kernel[j + 3]);
      const T *l0 = x - step, *r0 = x + step;
      const T *l1 = l0 - stride, *r1 = r0 + stride;
      const T *l2 = l1 - stride, *r2 = r1 + stride;
      const T *l3 = l2 - stride, *r3 = r2 + stride;
      auto four = [=](int32_t i) {
        return w0 * (l0[i] + r0[i]) + w1 * (l1[i] + r1[i]) + w2 * (l2[i] + r2[i]) + w3 * (l3[i] + r3[i]);
      };
      if (fiveLast && term == fours - 1) {
        const T w4 = T(kernel[j + 4]);
        const T *l4 = l3 - stride, *r4 = r3 + stride;
        pass(term, [=](int32_t i) { return four(i) + w4 * (l4[i] + r4[i]); });
        j += 5;
      } else {
        pass(term, four);
        j += 4;
      }
    } else {
      const T w = T(kernel[j]);
      const T* left = x - step;
      const T* right = x + step;
      pass(term, [=](int32_t i) { return w * (left[i] + right[i]); });
      j += 1;
    }
  }
}
}  // namespace

namespace {
#if defined(__x86_64__)
bool ProcessorHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

// SmoothGrid32 sixteen columns at a time where the processor has the wide lanes: each grid row is
// widened to sixteen bits once for the five output rows it adds to, and the sums are the same
// sixteen-bit sums of the same samples.
__attribute__((target("avx2"))) void SmoothGrid32Wide(int32_t out[32][32], const uint8_t grid[32][32]) {
  __m256i rows[32][2];
  for (int r = 0; r < 32; ++r) {
    rows[r][0] = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(grid[r])));
    rows[r][1] = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(grid[r] + 16)));
  }
  // The column sums with two zero columns either side (column c at 8 + c); only 8 to 39 are written.
  alignas(32) uint16_t columns[48] = {};
  for (int r = 1; r <= 30; ++r) {
    for (int q = 0; q < 2; ++q) {
      const __m256i four = _mm256_slli_epi16(_mm256_add_epi16(rows[r - 1][q], rows[r + 1][q]), 2);
      __m256i sum = _mm256_add_epi16(four, _mm256_add_epi16(_mm256_slli_epi16(rows[r][q], 2), rows[r][q]));
      if (r >= 2) sum = _mm256_add_epi16(sum, rows[r - 2][q]);
      if (r <= 29) sum = _mm256_add_epi16(sum, rows[r + 2][q]);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(columns + 8 + 16 * q), sum);
    }
    for (int q = 0; q < 2; ++q) {
      const uint16_t* at = columns + 8 + 16 * q;  // column 16q
      const __m256i left2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 2));
      const __m256i left1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 1));
      const __m256i middle = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
      const __m256i right1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
      const __m256i right2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 2));
      const __m256i sum = _mm256_add_epi16(
          _mm256_add_epi16(left2, right2),
          _mm256_add_epi16(_mm256_slli_epi16(_mm256_add_epi16(left1, right1), 2),
                           _mm256_add_epi16(_mm256_slli_epi16(middle, 2), middle)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(&out[r][16 * q]), _mm256_cvtepu16_epi32(_mm256_castsi256_si128(sum)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(&out[r][16 * q + 8]),
                          _mm256_cvtepu16_epi32(_mm256_extracti128_si256(sum, 1)));
    }
  }
}
#endif
}  // namespace

void SmoothGrid32(int32_t out[32][32], const uint8_t grid[32][32]) {
  QZ_CHECK(out && grid);
#if defined(__x86_64__)
  static const bool wide = ProcessorHasAvx2();
  if (wide) {
    SmoothGrid32Wide(out, grid);
    return;
  }
#endif
  // The weights are a product of one row of weights with itself, so the five rows are summed
  // column by column first and those sums then across five columns; nothing is divided, so the
  // two passes give the very sums of the whole square. The two zero columns either side of the
  // row of column sums stand for the samples outside the grid.
#if defined(__SSE2__)
  // Every sum fits sixteen bits unsigned (at most 225 times 255, 57375), so a row is summed eight
  // columns at a time in 16-bit lanes, the same sums as in 32 bits.
  const __m128i zero = _mm_setzero_si128();
  auto row16 = [&](const uint8_t* row, __m128i (&v)[4]) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16));
    v[0] = _mm_unpacklo_epi8(a, zero), v[1] = _mm_unpackhi_epi8(a, zero);
    v[2] = _mm_unpacklo_epi8(b, zero), v[3] = _mm_unpackhi_epi8(b, zero);
  };
  for (int r = 1; r <= 30; ++r) {
    __m128i above1[4], here[4], below1[4], above2[4] = {zero, zero, zero, zero}, below2[4] = {zero, zero, zero, zero};
    row16(grid[r - 1], above1);
    row16(grid[r], here);
    row16(grid[r + 1], below1);
    if (r >= 2) row16(grid[r - 2], above2);
    if (r <= 29) row16(grid[r + 2], below2);
    // The column sums with two zero columns either side (column c at 8 + c).
    alignas(16) uint16_t columns[48] = {};
    for (int q = 0; q < 4; ++q) {
      const __m128i four = _mm_slli_epi16(_mm_add_epi16(above1[q], below1[q]), 2);
      const __m128i sum = _mm_add_epi16(_mm_add_epi16(four, _mm_add_epi16(_mm_slli_epi16(here[q], 2), here[q])),
                                        _mm_add_epi16(above2[q], below2[q]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(columns + 8 + 8 * q), sum);
    }
    for (int q = 0; q < 4; ++q) {
      const uint16_t* at = columns + 8 + 8 * q;  // column 8q
      auto load = [&](int offset) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + offset)); };
      const __m128i middle = load(0);
      const __m128i sum = _mm_add_epi16(
          _mm_add_epi16(load(-2), load(2)),
          _mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(load(-1), load(1)), 2),
                        _mm_add_epi16(_mm_slli_epi16(middle, 2), middle)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(&out[r][8 * q]), _mm_unpacklo_epi16(sum, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(&out[r][8 * q + 4]), _mm_unpackhi_epi16(sum, zero));
    }
  }
#else
  for (int r = 1; r <= 30; ++r) {
    const uint8_t* above1 = grid[r - 1];
    const uint8_t* here = grid[r];
    const uint8_t* below1 = grid[r + 1];
    int32_t columns[36];
    columns[0] = columns[1] = columns[34] = columns[35] = 0;
    for (int c = 0; c < 32; ++c)
      columns[c + 2] = 4 * (int32_t(above1[c]) + below1[c]) + 5 * int32_t(here[c]);
    if (r >= 2)
      for (int c = 0; c < 32; ++c) columns[c + 2] += grid[r - 2][c];
    if (r <= 29)
      for (int c = 0; c < 32; ++c) columns[c + 2] += grid[r + 2][c];
    for (int c = 0; c < 32; ++c)
      out[r][c] = columns[c] + columns[c + 4] + 4 * (columns[c + 1] + columns[c + 3]) + 5 * columns[c + 2];
  }
#endif
}

void SortItems(void* base, size_t count, size_t size, int (*compare)(const void*, const void*)) {
  if (count > 1) std::qsort(base, count, size, compare);
}

void SortByShortKey(uint32_t* elements, int32_t n) {
  QZ_CHECK(elements != nullptr || n <= 0);
  auto key = [&](int32_t i) { return int16_t(elements[i] & 0xFFFF); };
  auto swap = [&](int32_t i, int32_t j) { std::swap(elements[i], elements[j]); };
  int32_t stack[64];
  int32_t sp = 0;
  int32_t lo = 0, hi = n - 1;
  for (;;) {
    while (hi - lo + 1 > 9) {
      int32_t mid = lo + (hi - lo) / 2;
      if (key(mid) < key(lo)) swap(mid, lo);
      if (key(hi) < key(lo)) swap(hi, lo);
      if (key(hi) < key(mid)) swap(hi, mid);
      int16_t pivot = key(mid);
      int32_t i = lo, j = hi;
      while (i <= j) {
        while (key(i) < pivot) ++i;
        while (key(j) > pivot) --j;
        if (i <= j) swap(i++, j--);
      }
      // The smaller side is handled first; the larger waits on the stack.
      if (j - lo < hi - i) {
        QZ_CHECK(sp < 64);
        stack[sp++] = i;
        stack[sp++] = hi;
        hi = j;
      } else {
        QZ_CHECK(sp < 64);
        stack[sp++] = lo;
        stack[sp++] = j;
        lo = i;
      }
    }
    if (sp == 0) break;
    hi = stack[--sp];
    lo = stack[--sp];
  }
  for (int32_t i = 1; i < n; ++i) {
    uint32_t e = elements[i];
    int32_t j = i - 1;
    while (j >= 0 && int16_t(elements[j] & 0xFFFF) > int16_t(e & 0xFFFF)) {
      elements[j + 1] = elements[j];
      --j;
    }
    elements[j + 1] = e;
  }
}

void SortByTwoKeys(TwoKeyRecord* records, int32_t n) {
  if (n <= 1) return;
  std::stable_sort(records, records + n, [](const TwoKeyRecord& a, const TwoKeyRecord& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
}

void Smooth121InPlace(int32_t* values, int32_t n) {
  QZ_CHECK(values != nullptr || n <= 0);
  int32_t previous = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t current = values[i];
    int32_t next = i + 1 < n ? values[i + 1] : 0;
    values[i] = int32_t((int64_t(previous) + 2 * int64_t(current) + next) >> 2);
    previous = current;
  }
}

void AddKernelSpread(int32_t* values, int32_t n, int32_t amount, int32_t centre, double width) {
  QZ_CHECK(values != nullptr);
  const int32_t* k = GaussianKernelFor(width);
  int32_t length = GaussianKernelLength(k);
  for (int32_t j = 0; j < length; ++j) {
    int32_t add = int32_t(int64_t(amount) * k[j] / 2);
    int64_t left = int64_t(centre) - j, right = int64_t(centre) + j;
    if (left >= 0 && left < n) values[left] += add;
    if (j > 0 && right >= 0 && right < n) values[right] += add;
  }
}

int32_t SortUnique(void* base, int32_t count, size_t size, int (*compare)(const void*, const void*)) {
  if (count <= 1) return count;
  SortItems(base, size_t(count), size, compare);
  auto* bytes = static_cast<uint8_t*>(base);
  int32_t kept = 1;
  for (int32_t i = 1; i < count; ++i) {
    uint8_t* e = bytes + size_t(i) * size;
    if (compare(bytes + size_t(kept - 1) * size, e) == 0) continue;
    if (kept != i) std::memmove(bytes + size_t(kept) * size, e, size);
    ++kept;
  }
  return kept;
}

void SortByCentre(CentreRecord* records, int32_t n) {
  if (n <= 1) return;
  std::stable_sort(records, records + n, [](const CentreRecord& a, const CentreRecord& b) {
    int32_t ka = a.field[1] + a.field[3] / 2, kb = b.field[1] + b.field[3] / 2;
    return ka != kb ? ka < kb : a.field[0] < b.field[0];
  });
}

}  // namespace quenz
