// TCHAR: the core's 16-bit text unit (one UTF-16 code unit); strings end at the first 0 unit.
#pragma once

#include <cstddef>

typedef char16_t TCHAR;

// Length in units up to the terminator; a null string has length 0.
inline std::size_t TCharLength(const TCHAR* s)
{
    std::size_t n = 0;
    if (s)
        while (s[n])
            ++n;
    return n;
}
