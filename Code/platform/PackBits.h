// PackBits, the run-length packing of TIFF: one row of bytes at a time, as TIFF readers expect
// (no run or literal crosses a row's end).
#pragma once

#include <cstddef>
#include <cstdint>

// The most bytes a row of that many bytes packs into: a header byte for every 128 bytes of it.
constexpr std::size_t PackBitsRowBound(std::size_t bytes) { return bytes + (bytes + 127) / 128; }

// Packs the row into out (room for PackBitsRowBound(bytes)); answers the bytes written. Runs of
// three or more equal bytes become runs; everything else goes as literals.
std::size_t PackBitsRow(const uint8_t* row, std::size_t bytes, uint8_t* out);
