// A profile smoothed as SmoothProfile smooths it, for a scan that wants the first smoothed value
// at most a threshold: with a narrow kernel only the stretches that can hold one are smoothed.
#pragma once
#include <cstdint>
#include <vector>

namespace quenz {

// With a narrow kernel (a width up to 8, values within the normalising limit) a smoothed value is
// a rounded weighted mean of the values within the kernel's reach, 0 outside the profile: where
// they all exceed the threshold, so does it. So only the stretches around values at most the
// threshold are smoothed, each as a piece of the profile with more than the kernel's reach on
// either side. Other profiles are smoothed whole, in place.
class SmoothedScan {
 public:
  // The profile must outlive the scan and not change meanwhile.
  SmoothedScan(std::vector<int32_t>& values, double width);
  // The first position from start to last (stepping by dir, 1 or -1) whose smoothed value is at
  // most the threshold; none when there is no such position.
  int32_t FirstAtMost(int32_t threshold, int32_t start, int32_t last, int32_t dir, int32_t none);

 private:
  int32_t At(int32_t p);
  std::vector<int32_t>& values_;
  double width_;
  bool whole_ = false;
  int32_t reach_ = 0;
  std::vector<int32_t> piece_;
  int32_t pieceFrom_ = 0, exactFrom_ = 0, exactTo_ = -1;  // the piece's exact values
};

}  // namespace quenz
