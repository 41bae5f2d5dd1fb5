// Engine stages the pipelines call that are not built yet: each does nothing (or finds nothing)
// until its own file replaces it, so that the pipelines run end to end.
#pragma once
#include <cstdint>

#include "EngineDriver.h"
#include "Geometry.h"
#include "Lnheadpt.h"
#include "Mocgkey.h"
#include "Findbeam.h"
#include "Findstem.h"
#include "findslur.h"

namespace quenz {

// What the result score reads of the slur finder under its own name: a slur's side (its arches-up
// byte).
uint8_t GetSlurSide(int32_t i);

}  // namespace quenz
