#pragma once
// The progress window's inputs and its rule for the values it shows: a bar from 0 to 100, anything
// else ignored.

#include "platform/TChar.h"

#include <cstdint>

// Set by the caller before the window opens: its title, and (low byte) whether Escape may stop the
// operation, which the window then says.
extern TCHAR ProgressTitle[1024];
extern std::int32_t ProgressCancelAllowed;

bool IsProgressValueShown(std::int32_t value);
