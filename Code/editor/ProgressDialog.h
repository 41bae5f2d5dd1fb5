#pragma once
// The progress window's rule for the values it shows: a bar from 0 to 100, anything else ignored.

#include <cstdint>

bool IsProgressValueShown(std::int32_t value);
