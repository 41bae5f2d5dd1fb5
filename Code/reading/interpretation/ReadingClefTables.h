// The last clef written into each stream slot during a reading run (its symbol code and value),
// kept from stave group to stave group and page to page so that a stave that shows no clef, or the
// clef placeholder, gets the clef in force. Opening a score starts it again at treble.
#pragma once

#include <cstdint>

constexpr int ReadingClefSlots = 68;

struct ReadingClefTable {
    uint8_t code[ReadingClefSlots];
    uint8_t value[ReadingClefSlots];
};
extern ReadingClefTable ReadingClefTables;

// Every slot back to the treble clef (code 2) without octave mark (value 0).
void ResetReadingClefTables();
