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

// A bar list of versions 3 to 10 as the tests write it.
struct OldBarListBytes : TestFileBytes {
    // One bar of one staff (0 stored: two) with one stroke, in the form of the version.
    void bar(int version, int32_t storedStaves)
    {
        le32(450);
        byte(0);
        if (version >= 5)
            le32(77);
        le32(storedStaves);
        const int staves = storedStaves == 0 ? 2 : storedStaves;
        for (int s = 0; s < staves && version < 7; ++s) {
            le32(1);                              // one old notation record
            const size_t record = b.size();
            zeros(480);
            b[record + 96] = 0xAB;                // the first list's entry: a pointer, a length of 5
            put32(record + 104, 5);
            put32(record + 112, 1);               // its count
            put32(record + 440, 0);               // the second list is empty
            zeros(5);                             // the block the entry points to
        }
        if (version < 9) {
            le32(2);
            zeros(8);
        } else if (version == 9) {
            zeros(92);
        }
        const size_t block = b.size();
        zeros(40);                                // the notation block, its bytes after it
        b[block] = 0x11;
        put32(block + 8, 3);
        put32(block + 12, 7);
        put32(block + 16, 8);
        zeros(3);
        le32(2);                                  // the stroke
        le32(10), le32(20), le32(10), le32(200);
        if (version <= 9)
            byte(1);                              // the tool-30 byte
        byte(9);                                  // pen width
        if (version >= 6)
            byte(2);
        if (version >= 10)
            le16(0x0403);
        if (version == 4) {
            byte(1);
            zeros(24);
        }
        if (version >= 5) {
            byte(1);                              // one raw item
            const size_t item = b.size();
            zeros(32);
            b[item] = 14;
            put32(item + 4, 30);                  // its rectangle's top
            put32(item + 24, 6);                  // label
            b[item + 28] = 5;                     // id
            b[item + 30] = 3;                     // parent id
        }
        if (version >= 9) {
            byte(1);
            le32(1);                              // staff
            le32(12);                             // value
            byte(1);                              // header flag
            byte(1);                              // a clef record
            const size_t clef = b.size();
            zeros(92);
            b[clef + 64] = 7;
            put32(clef + 88, 90);
            byte(0);                              // no time signature
            byte(0);                              // no key signature
            if (version >= 10)
                byte(0);                          // no barline
        }
        le32(0);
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
