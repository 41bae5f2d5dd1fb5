// Test helpers for the pitch tests: the bytes of note, clef, key-signature and spanner items, and
// a stream made of item lists.
#pragma once

#include "reading/interpretation/StaveStreamItems.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace pitchtest {

using Bytes = std::vector<uint8_t>;

struct NoteSpec {
    std::vector<uint8_t> heads;   // head bytes: position | accidental << 5
    int value = 5;                // value code
    int voice = 0;
    bool down = false, beamed = false, beamStart = false;
    int placement = 0;            // 1 on the staff above, 2 below
};

inline Bytes Note(const NoteSpec& n)
{
    // Sized once: growing the five header bytes to take the heads made GCC 12 warn of a copy out of
    // bounds that is not there (-Warray-bounds).
    Bytes b(5 + n.heads.size());
    b[0] = uint8_t(4 | (n.heads.size() << 3));
    b[1] = uint8_t((n.value & 15) << 2);
    b[2] = uint8_t((n.placement & 3) << 3);
    b[4] = uint8_t(((n.voice & 3) << 3) | (n.down ? 0x20 : 0) | (n.beamed ? 0x40 : 0) | (n.beamStart ? 0x80 : 0));
    std::copy(n.heads.begin(), n.heads.end(), b.begin() + 5);
    return b;
}
inline uint8_t Head(int position, int accidental = 0) { return uint8_t((position & 31) | (accidental << 5)); }
inline Bytes Clef(int code, int octave = 0) { return {uint8_t(1 | (code << 3)), uint8_t(octave)}; }
inline Bytes Key(int key, bool passedOver = false)
{
    const int n = key < 0 ? -key : key;
    return {uint8_t(2 | (key > 0 ? 8 : 0) | (n << 4) | (passedOver ? 0x80 : 0))};
}
inline Bytes Bar() { return {0x00}; }
inline Bytes SystemBreak() { return {0x80}; }

// A chord-symbol item of the current format. Chord codes: C 0, C# 1, Db 2, D 3, D# 4, Eb 5, E 6,
// F 7, F# 8, Gb 9, G 10, G# 11, Ab 12, A 13, A# 14, Bb 15, B 16. `strings` (six values, 7 not
// played) gives it a diagram.
inline Bytes ChordItem(int root, int bass, int quality = 5, bool grid = false, const uint8_t* strings = nullptr,
                       int startFret = 0)
{
    ChordSymbolPayload c;
    c.hasName = true;
    c.hasGrid = grid;
    c.root = uint8_t(root);
    c.bass = uint8_t(bass);
    c.quality = uint8_t(quality);
    c.startFret = uint8_t(startFret);
    for (int s = 0; s < 6; ++s)
        c.strings[s] = strings ? strings[s] : 7;
    uint8_t payload[7];
    EncodeChordSymbolPayload(c, payload);
    Bytes item(16);
    item.resize(EncodeText(TextChordSymbol, payload, 7, FileFormatVersion, item.data()));
    return item;
}

// Joins items; `offsets` (when given) receives where each began.
inline Bytes Stream(std::initializer_list<Bytes> items, std::vector<int32_t>* offsets = nullptr)
{
    Bytes out;
    for (const Bytes& b : items) {
        if (offsets)
            offsets->push_back(int32_t(out.size()));
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

} // namespace pitchtest
