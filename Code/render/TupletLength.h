// The one reading of a tuplet item's lengths, shared by the renderer and the rhythm check so that
// the two never disagree: the 14-bit span in time values and the tracker's units (times 8).
#pragma once

#include <cstdint>

// Bytes 1 and 2 (bits 0-5) of a spanning item: its length in time values (a crotchet 32).
int SpannerLengthOf(const std::uint8_t* item);
// A tuplet's span in the tracker's units: the length times 8.
int TupletLengthOf(const std::uint8_t* item);
// The written time its notes run for, in the tracker's units: number × 8 × (byte 4 + 1).
int TupletWrittenLengthOf(const std::uint8_t* item);
int TupletNumberOf(const std::uint8_t* item);   // byte 3 bits 0-6
bool TupletHasBracket(const std::uint8_t* item);
// The real length of `written` when n notes stand in the time of a power of two: 3/2 of it for n a
// power of two, else written × 2^k / n with 2^k the largest power of two below n (k at most 7).
int TupletRealLength(int n, int written);
