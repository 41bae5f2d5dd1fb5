// Small 1-bit pages with staves drawn on them for the line-shape and strip tests: lines of a given
// thickness along any curve, and filled boxes standing for symbols.
#pragma once

#include "reading/interpretation/StaffGeometry.h"
#include "reading/task/StaveRecord.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

struct DrawnStaves {
    int32_t width, height;
    int64_t rowBytes;
    std::vector<uint32_t> words;

    DrawnStaves(int32_t w, int32_t h) : width(w), height(h), rowBytes(((w + 31) / 32) * 4), words(size_t(rowBytes / 4 * h)) {}

    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(words.data()); }
    int32_t wordsLess1() const { return int32_t(rowBytes / 4 - 1); }
    BitImageView view() { return BitImageView{bytes(), rowBytes, width, height}; }
    bool ink(int32_t x, int32_t y) { return view().ink(x, y); }
    void set(int32_t x, int32_t y)
    {
        if (x >= 0 && y >= 0 && x < width && y < height)
            bytes()[rowBytes * y + x / 8] |= uint8_t(1 << (x & 7));
    }
    void box(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    {
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x)
                set(x, y);
    }
    // A line from x0 to x1 whose top row at x is row(x), `thickness` rows thick.
    void line(int32_t x0, int32_t x1, const std::function<int32_t(int32_t)>& row, int32_t thickness)
    {
        for (int32_t x = x0; x < x1; ++x)
            for (int32_t t = 0; t < thickness; ++t)
                set(x, row(x) + t);
    }
};

// A five-line stave record from left to right with its top line at row top, `gap` apart.
inline TStaveRecord DrawnStave(int16_t left, int16_t right, int16_t top, int16_t gap, int16_t thickness,
                               int16_t lines = 5)
{
    TStaveRecord r;
    r.left = left;
    r.right = right;
    r.top = top;
    r.bottom = int16_t(top + gap * (lines - 1));
    r.lineCount = lines;
    r.thickness = thickness;
    r.kind = lines == 5 ? 0 : lines == 6 || lines == 4 ? 1 : 2;
    r.systemIndex = 1;
    r.midX = int16_t((left + right) / 2);
    r.midY = r.rightY = top;
    return r;
}
