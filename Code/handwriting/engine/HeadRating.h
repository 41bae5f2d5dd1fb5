// How well a head fits the stem it hangs on (0..100, stored as the head's confidence for that
// stem), and how well a stem's line fits the heads it carries (3..100).
#pragma once
#include "engine/ConstructKinds.h"

#include <cstdint>

class TpHeadConstructVector;

namespace HeadRating {

// The head's rating on the stem; `aspect` judges the region's aspect too. `distance` gets the hole
// distance used (0x7fffffff when none).
int16_t RateOnStem(THeadConstruct& head, TStemConstruct& stem, bool aspect, int32_t* distance);
// The stem line's fit to its heads: overhangs, free length and reach into the far head.
int16_t RateStemFit(const TpHeadConstructVector& heads, TStemConstruct& stem, int32_t* farHeadY, bool* isShort);
// The stem line's x at y (the stem region's centre without a line).
int32_t StemX(const TStemConstruct& stem, int32_t y);
// Extents of the head's ink along its two diagonals: the largest; the balanced and symmetric ones.
int32_t MeasureDiagonals(const THeadConstruct& head, int32_t* balanced, int32_t* symmetric);
// |log10(a / b)| x 100; 0 when either is not positive (nothing to compare).
int16_t LogRatioPercent(double a, double b);

}  // namespace HeadRating
