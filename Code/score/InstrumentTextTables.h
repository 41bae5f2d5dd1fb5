// The instrument text tables "instrtext", "instrtextD" and "instrtextI" as start-up loaded them
// (8-bit texts, already mapped to Mac Roman), and a checked walk over their entries.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int InstrumentTextTableCount = 3;
extern const char* const InstrumentTextTableNames[InstrumentTextTableCount];

struct InstrumentTextTable {
    const uint8_t* data = nullptr; // null: the table was not loaded
    std::size_t size = 0;
};
extern InstrumentTextTable InstrumentTextTables[InstrumentTextTableCount];

// Start-up hands each loaded table here (the block stays the loader's); null clears it.
void SetInstrumentTextTable(int which, const uint8_t* data, std::size_t size);
void ResetInstrumentTextTables();
// Counts every change of the tables, so that what was made from them can tell it is out of date.
unsigned InstrumentTextTableChanges();

// One entry: the instrument name, its short form (absent when the byte 1 follows the name), and
// the data byte after the 1 (the instrument's General MIDI program in our tables).
struct InstrumentTextEntry {
    const char* name = nullptr;
    std::size_t nameLength = 0;
    const char* shortForm = nullptr;
    std::size_t shortLength = 0;
    uint8_t data = 0;
};

// Reads the entry at `offset` and moves the offset to the next one. False at the table's end (an
// entry starting with a NUL byte) and at an entry that runs past the block.
bool NextInstrumentTextEntry(const InstrumentTextTable& table, std::size_t& offset, InstrumentTextEntry& out);
