// Test helpers for the pitch tests: the bytes of note, clef, key-signature and spanner items, and
// a stream made of item lists.
#pragma once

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
    Bytes b = {uint8_t(4 | (n.heads.size() << 3)), uint8_t((n.value & 15) << 2), uint8_t((n.placement & 3) << 3), 0,
               uint8_t(((n.voice & 3) << 3) | (n.down ? 0x20 : 0) | (n.beamed ? 0x40 : 0) | (n.beamStart ? 0x80 : 0))};
    b.insert(b.end(), n.heads.begin(), n.heads.end());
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
