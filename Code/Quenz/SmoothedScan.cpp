#include "Quenz/SmoothedScan.h"

#include <algorithm>

#include "Quenz/EngineAbort.h"
#include "Quenz/smooth.h"

namespace quenz {

SmoothedScan::SmoothedScan(std::vector<int32_t>& values, double width) : values_(values), width_(width) {
  if (SmoothsWithNarrowKernelUnscaled(values.data(), int32_t(values.size()), width)) {
    reach_ = GaussianKernelReach(width);
  } else if (!values.empty()) {
    SmoothProfile(values.data(), int32_t(values.size()), width);
    whole_ = true;
  }
}

int32_t SmoothedScan::FirstAtMost(int32_t threshold, int32_t start, int32_t last, int32_t dir, int32_t none) {
  QZ_CHECK(dir == 1 || dir == -1);
  const int32_t n = int32_t(values_.size());
  auto within = [&](int32_t p) { return dir > 0 ? p <= last : p >= last; };
  QZ_CHECK(!within(start) || (start >= 0 && start < n && last >= 0 && last < n));
  if (whole_) {
    for (int32_t p = start; within(p); p += dir)
      if (values_[size_t(p)] <= threshold) return p;
    return none;
  }
  auto low = [&](int32_t y) { return y < 0 || y >= n || values_[size_t(y)] <= threshold; };
  // The nearest low value at or ahead of the near end of the kernel's reach from p; it only moves
  // ahead.
  int32_t y = start - dir * reach_;
  for (int32_t p = start; within(p); p += dir) {
    const int32_t behind = p - dir * reach_;
    if ((y - behind) * dir < 0) y = behind;
    while (!low(y)) y += dir;
    // No low value within reach: every position short of the first that reaches it stays above.
    if ((y - p) * dir > reach_) p = y - dir * reach_;
    if (!within(p)) break;
    if (At(p) <= threshold) return p;
  }
  return none;
}

int32_t SmoothedScan::At(int32_t p) {
  if (p < exactFrom_ || p > exactTo_) {
    const int32_t n = int32_t(values_.size()), radius = 2 * reach_ + 32;
    const int32_t lo = std::max(0, p - radius), hi = std::min(n, p + radius + 1);
    piece_.assign(values_.begin() + lo, values_.begin() + hi);
    SmoothProfile(piece_.data(), hi - lo, width_);
    pieceFrom_ = lo;
    // Values within reach of a cut end miss what lies beyond it; the profile's own ends have 0 there.
    exactFrom_ = lo == 0 ? 0 : lo + reach_;
    exactTo_ = hi == n ? n - 1 : hi - 1 - reach_;
  }
  return piece_[size_t(p - pieceFrom_)];
}

}  // namespace quenz
