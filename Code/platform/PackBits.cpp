#include "platform/PackBits.h"

#include <algorithm>
#include <cstring>

namespace {

// The end of the run of equal bytes that starts at `at`: pages are mostly paper, whose rows are
// long runs of one byte, so eight bytes are compared at a time.
std::size_t RunEnd(const uint8_t* row, std::size_t at, std::size_t bytes)
{
    const uint8_t b = row[at];
    const uint64_t eight = uint64_t{b} * 0x0101010101010101ull;
    std::size_t j = at + 1;
    for (; j + 8 <= bytes; j += 8) {
        uint64_t word;
        std::memcpy(&word, row + j, 8);
        if (word != eight)
            break;
    }
    while (j < bytes && row[j] == b)
        ++j;
    return j;
}

uint8_t* Literals(const uint8_t* from, std::size_t count, uint8_t* out)
{
    while (count > 0) {
        const std::size_t n = std::min<std::size_t>(count, 128);
        *out++ = static_cast<uint8_t>(n - 1);
        std::memcpy(out, from, n);
        out += n;
        from += n;
        count -= n;
    }
    return out;
}

}  // namespace

std::size_t PackBitsRow(const uint8_t* row, std::size_t bytes, uint8_t* out)
{
    uint8_t* o = out;
    std::size_t literal = 0, i = 0;
    while (i < bytes) {
        const std::size_t end = RunEnd(row, i, bytes);
        if (end - i < 3) {
            i = end;
            continue;
        }
        o = Literals(row + literal, i - literal, o);
        for (std::size_t left = end - i; left > 0;) {
            const std::size_t n = std::min<std::size_t>(left, 128);
            if (n == 1) {
                *o++ = 0;   // one byte left over: a literal of one
            } else {
                *o++ = static_cast<uint8_t>(257 - n);   // -(n - 1) as a byte
            }
            *o++ = row[i];
            left -= n;
        }
        i = literal = end;
    }
    o = Literals(row + literal, bytes - literal, o);
    return static_cast<std::size_t>(o - out);
}
