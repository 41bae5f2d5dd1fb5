// Rests: the dot search every rest builder shares, and the rest stage (rests drawn as a hooked
// stroke, then rests recognised by their shape).
#pragma once
#include "engine/ConstructKinds.h"
#include "engine/ParsePasses.h"

#include <cstdint>
#include <vector>

class TParseDispatcher;
class TLinePrimitive;
class TPrimitive;

inline constexpr int16_t kTooManyDots = -2;

// The dot regions right of the rest: their number (0..4), the first three stored on the rest, or
// kTooManyDots when there are more than four. The search leaves no mark on any region.
int16_t FindRestDots(TParseDispatcher& d, TRestConstruct& rest);

// The rest stage entry: the hooked-stroke rests, then (when that search ran to its end) the rests
// recognised by their shape. False when the caller asked to stop; the filter is restored either way.
bool BuildRests(TParseDispatcher& d, const TStageRun& run);
// The strokes the rest searches walk: the dispatcher's lines from at most `tallest` down to at least
// `shortest` high, rightmost start first.
std::vector<TPrimitive*> RestStrokeCandidates(TParseDispatcher& d, int32_t tallest, int32_t shortest);
// Quarter rests drawn as a slanted stroke with a short flat hook at its lower end; false on a stop
// request.
bool FindStrokeRests(TParseDispatcher& d);
// The candidate of one stroke, filled in; false when a test fails.
bool BuildHookedRest(TParseDispatcher& d, TLinePrimitive& line, TTailedRestConstruct& rest);
// Regions the size of a quarter rest whose shape rates at least 10; false on a stop request.
bool FindShapeRests(TParseDispatcher& d);

// The shape rating of a quarter rest on its region (it may exceed 100); the crossing measures and
// the off-staff flag are stored on the rest.
int16_t RateRestShape(TParseDispatcher& d, TRestConstruct& rest);
// Its parts: the crossing score from the most crossings along one steep line, the slant score from
// the least mean crossings, the tips on both sides.
int16_t RestCrossingScore(int32_t mostCrossings);
int16_t RestSlantScore(double leastMean);
int16_t RateRestTips(const TBitmapRegion& region, int32_t a0, int32_t a1, int32_t b0, int32_t b1);
int16_t CountRestTipGaps(const TBitmapRegion& region, int32_t x, int32_t y, int direction);
// Crossings of the region's ink along parallel lines of slope s over its bounds: mode 1 flat lines,
// mode 2 steep ones (which count only with ink on both sides); false when no line counted.
bool CountSlantedCrossings(const TBitmapRegion& region, int mode, double slant, int16_t* most, double* mean,
                           int32_t* bestPosition);
void MeasureRestCrossings(const TBitmapRegion& region, double* leastMean, int16_t* most);
