// A small 1-bit page for the text finder's tests: rectangles of ink drawn into rows of 32-bit
// words, and the tracer's move table from the build's resources.
#pragma once

#include "text/OutlineTracer.h"
#include "text/TextPieces.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct SyntheticPage {
    int32_t width, height, dpi, words;
    std::vector<uint8_t> bits;

    SyntheticPage(int32_t w, int32_t h, int32_t resolution)
        : width(w), height(h), dpi(resolution), words((w + 31) / 32), bits(size_t(words) * 4 * size_t(h), 0) {}

    void Set(int32_t x, int32_t y) { bits[size_t(y) * size_t(words) * 4 + size_t(x >> 3)] |= uint8_t(1u << (x & 7)); }
    void Fill(int32_t left, int32_t top, int32_t w, int32_t h)
    {
        for (int32_t y = top; y < top + h; ++y)
            for (int32_t x = left; x < left + w; ++x)
                Set(x, y);
    }
    TextPageInput Input(void (*progress)() = nullptr) const
    {
        return TextPageInput{bits.data(), words - 1, dpi, width, height, progress};
    }
};

// The move table of the build, or empty when the build did not make it.
inline const std::vector<uint8_t>& MoveTableOfBuild()
{
    static const std::vector<uint8_t> table = [] {
        std::ifstream in(std::string(VT_RESOURCE_DIR) + "/otable", std::ios::binary);
        std::vector<uint8_t> t((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return t.size() == size_t(kMoveTableBytes) ? t : std::vector<uint8_t>();
    }();
    return table;
}

#define REQUIRE_MOVE_TABLE()                                                                   \
    do {                                                                                       \
        if (MoveTableOfBuild().empty())                                                        \
            GTEST_SKIP() << "the move table \"otable\" was not made in " << VT_RESOURCE_DIR;   \
        SetTraceMoveTable(MoveTableOfBuild().data());                                          \
    } while (0)

inline StaffEntry Stave(int16_t left, int16_t right, int16_t top, int16_t bottom, int16_t system, int16_t lines = 5)
{
    StaffEntry s;
    s.left = left, s.right = right, s.top = top, s.bottom = bottom, s.system = system, s.lineCount = lines;
    s.controlY = top, s.controlThird = top;
    return s;
}
