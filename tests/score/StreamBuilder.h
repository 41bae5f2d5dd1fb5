// Test helpers: fill a slot of the score's stream table from a list of bytes.
#pragma once

#include "reading/StaveStreamTable.h"

#include <cstdint>
#include <vector>

void SetScoreStream(int slot, const std::vector<uint8_t>& bytes);
