// The preset template list made of the built-in shapes alone, for the tests of what is written
// from the templates: bars of no part, at the standard staff spacing from the staff top 225.
#pragma once

#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkSymbolPresets.h"

#include <cstdint>
#include <cstdio>
#include <vector>

// The bytes of a file the tests write from its form, little-endian, opened as a temporary file.
struct TestFileBytes {
    std::vector<uint8_t> b;
    void byte(int v) { b.push_back(static_cast<uint8_t>(v)); }
    void le16(int v)
    {
        byte(v & 0xFF);
        byte((v >> 8) & 0xFF);
    }
    void le32(int64_t v)
    {
        for (int i = 0; i < 4; ++i)
            byte(static_cast<int>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF));
    }
    void zeros(size_t n) { b.insert(b.end(), n, 0); }
    void put32(size_t at, int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<size_t>(i)] = static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    }
    std::FILE* open() const
    {
        std::FILE* f = std::tmpfile();
        if (!b.empty())
            std::fwrite(b.data(), 1, b.size(), f);
        std::rewind(f);
        return f;
    }
};

inline void UseBuiltInTemplateList(int32_t bars)
{
    CInkBar* first = nullptr;
    CInkBar* last = nullptr;
    for (int32_t i = 0; i < bars; ++i) {
        CInkBar* bar = insertBar(nullptr, false, -1, false, false);
        bar->prev = last;
        (last ? last->next : first) = bar;
        last = bar;
    }
    fillBuiltInTemplates(first, 37.5, 225);
    setPresetTemplateList(first, 75);
}
