// Rests: the dot search every rest builder shares, and the rest stage (rests drawn as a hooked
// stroke, then rests recognised by their shape).
#pragma once
#include "engine/ConstructKinds.h"
#include "engine/ParsePasses.h"

#include <cstdint>

class TParseDispatcher;

inline constexpr int16_t kTooManyDots = -2;

// The dot regions right of the rest: their number (0..4), the first three stored on the rest, or
// kTooManyDots when there are more than four. The search leaves no mark on any region.
int16_t FindRestDots(TParseDispatcher& d, TRestConstruct& rest);
