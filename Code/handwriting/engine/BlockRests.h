// Block rests: short thick bars at a staff line (64) or in a space (128) that no head claimed.
#pragma once
#include "engine/ConstructKinds.h"
#include "engine/ParsePasses.h"

#include <cstdint>

class TParseDispatcher;
class TBitmapRegion;

// The stage entry; always true.
bool BuildBlockRests(TParseDispatcher& d, const TStageRun& run);
// The rest of the dispatcher's rest vector on the region; null when none.
TRestConstruct* FindRestOnRegion(TParseDispatcher& d, const TBitmapRegion* region);
// The line mark a block-rest line gets, and the mark of lines the stage passes over.
inline constexpr int32_t kRestLineMark = 32, kBlockRestSkipMark = 0x20000;
