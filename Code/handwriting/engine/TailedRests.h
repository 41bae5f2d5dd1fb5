// Tailed rests: a slanted stroke with one to four hooks on its left, the rests of 16 down to 2.
#pragma once
#include "engine/ConstructKinds.h"
#include "engine/ParsePasses.h"

#include <cstdint>

class TParseDispatcher;
class TLinePrimitive;

// The stage entry: false on a stop request; the filter is restored either way.
bool BuildTailedRests(TParseDispatcher& d, const TStageRun& run);
// One stroke: true when a rest was stored.
bool TryTailedRest(TParseDispatcher& d, TLinePrimitive& line);
// The candidate of one stroke filled in (hooks, duration, confidence); false when a test fails.
bool BuildTailedRest(TParseDispatcher& d, TLinePrimitive& line, TTailedRestConstruct& rest);
// The hooks along the stroke, rating the rest on the way; 0 when it is no tailed rest.
int16_t CountTailedRestHooks(TParseDispatcher& d, TTailedRestConstruct& rest, const TLinePrimitive& line);
// One probe up the hooks from `startRow` towards smaller y: the hooks met, or kProbeRunTooLong
// when an ink run is too long for a hook.
inline constexpr int16_t kProbeRunTooLong = -2;
int16_t ProbeTailedRestLine(const TBitmapRegion& region, int32_t rowLimit, int32_t x, int32_t startRow,
                            int32_t* firstInkDistance, int32_t* meanRun, double slope);
// The ink beside the stroke leaves room for a tailed rest.
bool CheckTailedRestSides(TTailedRestConstruct& rest);
// How far below the stroke's end the region may reach with n hooks (n from 1 to 4).
int32_t TailedRestAllowance(int16_t hooks, int32_t lineThickness);
