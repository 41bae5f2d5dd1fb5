// printf for TCHAR texts: "%s" takes a TCHAR string, "%c" a character code, the numeric and
// floating directives (with their length modifiers) are printed in the fixed "C" locale.
// Output is capped at 511 units (terminator included); the bounded form fails instead of cutting.
#pragma once

#include "platform/TChar.h"

#include <cstdarg>

// Each answers 0. At most min(capacity, 511) - 1 characters are written, then the terminator.
int formatWide(TCHAR* output, int capacity, const TCHAR* format, ...);
int formatWideAlt(TCHAR* output, int capacity, const TCHAR* format, ...);
int formatWideList(TCHAR* output, int capacity, const TCHAR* format, va_list arguments);
int formatWideArgs(TCHAR* output, int capacity, const TCHAR* format, va_list arguments);

// For paths and file names, where a cut text would name another file: formats into the whole
// capacity (no 511 cap) and answers true only when the text fits and every directive is known;
// otherwise the output is left empty and the answer is false.
bool formatWideBounded(TCHAR* output, int capacity, const TCHAR* format, ...);
bool formatWideBoundedList(TCHAR* output, int capacity, const TCHAR* format, va_list arguments);
