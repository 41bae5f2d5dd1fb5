// Integer Gaussian smoothing of 1-D profiles (narrow kernels directly, wide ones through binomial
// passes at doubling strides), the 5 x 5 smoothing of the edge grid, and small record sorts.
#pragma once
#include <cstddef>
#include <cstdint>

namespace quenz {

constexpr int32_t kGaussianClasses = 27;
constexpr int32_t kGaussianMaxWeights = 64;

// The half-kernel of the width's class: centre weight first, ended by a 0.
const int32_t* GaussianKernelFor(double width);
int32_t GaussianKernelLength(const int32_t* kernel);
// How many samples the kernel for width reaches beyond the one it centres on.
int32_t GaussianKernelReach(double width);

void SmoothProfile(int32_t* values, int32_t n, double width);
void SmoothProfileMirrored(int32_t* values, int32_t n, double width);
// Whether SmoothProfile smooths the profile with its narrow kernel alone and without scaling the
// values down first: each smoothed value is then a rounded weighted mean of the values within
// the kernel's reach.
bool SmoothsWithNarrowKernelUnscaled(const int32_t* values, int32_t n, double width);
int32_t NormaliseProfile(int32_t* values, int32_t n);
void BinomialPass(int32_t* out, const int32_t* in, int32_t n, int32_t stride, bool mirror);
void ConvolveProfile(int32_t* out, const int32_t* in, int32_t n, const int32_t* kernel, int32_t stride, bool mirror);
void SmoothGrid32(int32_t out[32][32], const uint8_t grid[32][32]);

void SortItems(void* base, size_t count, size_t size, int (*compare)(const void*, const void*));
void SortByShortKey(uint32_t* elements, int32_t n);
struct TwoKeyRecord {
  int32_t first;
  int32_t second;
  int32_t rest[3];
};
static_assert(sizeof(TwoKeyRecord) == 20);
void SortByTwoKeys(TwoKeyRecord* records, int32_t n);

void Smooth121InPlace(int32_t* values, int32_t n);
void AddKernelSpread(int32_t* values, int32_t n, int32_t amount, int32_t centre, double width);
int32_t SortUnique(void* base, int32_t count, size_t size, int (*compare)(const void*, const void*));
struct CentreRecord {
  int16_t field[6];
};
static_assert(sizeof(CentreRecord) == 12);
void SortByCentre(CentreRecord* records, int32_t n);

}  // namespace quenz
