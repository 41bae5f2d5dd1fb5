// An A4 page at 300 dpi holding 12 staves with stems and slanted strokes across them, drawn here,
// for the benchmarks of stave finding, line removal and the recognition stages, with the stave
// records that describe it.
#pragma once

#include "reading/task/StaveRecord.h"
#include <cstdint>
#include <vector>

namespace {

constexpr int32_t kWidth = 2480, kHeight = 3508, kWords = (kWidth + 31) / 32;

std::vector<uint32_t> TwelveStavePage()
{
    std::vector<uint32_t> words(size_t(kWords) * kHeight, 0);
    auto set = [&](int32_t x, int32_t y) {
        if (x >= 0 && y >= 0 && x < kWidth && y < kHeight)
            reinterpret_cast<uint8_t*>(words.data())[int64_t(kWords) * 4 * y + x / 8] |= uint8_t(1u << (x & 7));
    };
    for (int32_t s = 0; s < 12; ++s) {
        const int32_t top = 250 + 260 * s;
        for (int32_t line = 0; line < 5; ++line)
            for (int32_t x = 150; x < 2330; ++x)
                for (int32_t k = 0; k < 3; ++k)
                    set(x, top + 21 * line + k);
        for (int32_t x = 300; x < 2300; x += 90) {
            for (int32_t y = top - 40; y < top + 60; ++y)
                for (int32_t k = 0; k < 3; ++k)
                    set(x + k, y);
            for (int32_t t = 0; t < 50; ++t)
                for (int32_t k = 0; k < 3; ++k)
                    set(x + 30 + t / 2 + k, top + 70 - t);
        }
    }
    return words;
}

// The records of the page's twelve staves: five lines 21 pixels apart, two staves to a system.
[[maybe_unused]] void TwelveStaveRecords(TStaveRecord* staves)
{
    for (int32_t s = 0; s < 12; ++s) {
        TStaveRecord& r = staves[s];
        r = TStaveRecord{};
        r.left = 150;
        r.right = 2330;
        r.top = int16_t(250 + 260 * s);
        r.bottom = int16_t(r.top + 84);
        r.midX = int16_t((r.left + r.right) / 2);
        r.midY = r.rightY = r.top;
        r.thickness = 3;
        r.system = int16_t(s / 2);
        r.systemIndex = int16_t(s % 2 + 1);
    }
}

}  // namespace
