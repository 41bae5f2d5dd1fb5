// A 1-bit page drawn in code (staves, bars, strokes) in the layout the stave finder reads: rows of
// whole 32-bit words, pixel x in bit x & 7 of byte x / 8, a set bit is ink.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

struct DrawnPage {
    int32_t width, height, wordsLess1;
    std::vector<uint32_t> words;

    DrawnPage(int32_t w, int32_t h) : width(w), height(h), wordsLess1((w + 31) / 32 - 1),
                                      words(size_t(wordsLess1 + 1) * size_t(h), 0) {}
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(words.data()); }
    int64_t rowBytes() const { return int64_t(wordsLess1 + 1) * 4; }
    void set(int32_t x, int32_t y, bool ink = true)
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return;
        uint8_t& b = bytes()[rowBytes() * y + x / 8];
        b = ink ? uint8_t(b | (1u << (x & 7))) : uint8_t(b & ~(1u << (x & 7)));
    }
    bool at(int32_t x, int32_t y) { return (bytes()[rowBytes() * y + x / 8] >> (x & 7)) & 1; }
    void box(int32_t x0, int32_t y0, int32_t x1, int32_t y1)  // x1, y1 exclusive
    {
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x)
                set(x, y);
    }
    // Lines of the thickness, gap rows apart from the top line's top row; rise: rows the lines climb
    // from left to right.
    void stave(int32_t left, int32_t right, int32_t top, int32_t gap, int32_t lines, int32_t thickness = 2,
               int32_t rise = 0)
    {
        for (int32_t l = 0; l < lines; ++l)
            for (int32_t x = left; x < right; ++x) {
                const int32_t y = top + l * gap - int32_t(std::lround(double(rise) * (x - left) / (right - left)));
                box(x, y, x + 1, y + thickness);
            }
    }
    int64_t ink()
    {
        int64_t n = 0;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                n += at(x, y);
        return n;
    }
};
