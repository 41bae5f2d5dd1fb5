// A guitar chord frame read from the page: its start fret, one value per string, the chord name
// printed over it and its box. A note or rest carries it through an attached mark whose value is
// the diagram's index in the stave group's list.
#pragma once

#include "platform/TChar.h"

#include <cstdint>

constexpr int32_t kMaxChordDiagrams = 128;   // per stave group
constexpr uint8_t kNoDiagramGrid = 0xFF;     // start fret of a diagram that holds only a name

struct TChordDiagram {
    uint8_t startFret;      // 1-15 as printed beside the top fret space, 0 when none was read
    uint8_t strings[6];     // from the leftmost string: 0 open, 1-4 the fret space of a dot, 7 muted
    TCHAR name[16];         // terminated, empty when none
    int16_t left, top, right, bottom;
};
