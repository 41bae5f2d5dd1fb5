// A read-only view of a 1-bit page image as the recognition stages address it: rows of
// (rowInfo x 4 + 4) bytes, pixel x in bit x & 7 of byte x / 8, a set bit is ink. Pixels outside
// the image read as paper.
#pragma once

#include <cstdint>

struct BitImage {
    const uint8_t* bits = nullptr;
    int32_t rowInfo = 0;    // words per row less one
    int32_t width = 0;
    int32_t height = 0;

    int64_t rowBytes() const { return int64_t(rowInfo) * 4 + 4; }
    bool contains(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    int ink(int32_t x, int32_t y) const
    {
        if (!bits || !contains(x, y))
            return 0;
        return (bits[rowBytes() * y + (x >> 3)] >> (x & 7)) & 1;
    }
};
