#include "Quenz/StandIns.h"

#include <algorithm>
#include <vector>

#include "Quenz/EngineAbort.h"
#include "Quenz/Geometry.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/Onebpp.h"
#include "Quenz/Pixerase.h"

namespace quenz {

// The result score reads a slur's side under its own name: the finder's arches-up byte.
uint8_t GetSlurSide(int32_t i) { return uint8_t(GetSlurArchesUp(i)); }


}  // namespace quenz
