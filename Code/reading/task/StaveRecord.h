// The working record of one stave found on a page, and its copy to and from the page's stored
// stave table.
#pragma once

#include "score/PageData.h"

#include <cstdint>

constexpr int kStaveRecordSlots = 65;  // the reading task's table; at most 64 are read
constexpr int kMaxPageStaves = 64;

struct TStaveRecord {
    int16_t left = 0;       // first column
    int16_t right = 0;      // the column after the last
    int16_t top = 0;        // row of the top line at the left end
    int16_t bottom = 0;     // row of the bottom line at the left end
    int16_t lineCount = 5;  // 1 to 6
    int16_t thickness = 0;  // line thickness in whole pixels
    int16_t skew = 0;       // slope of the top line, rows per column times 4096
    int16_t system = 0;     // system on the page, from 0
    int16_t systemIndex = 0;
    int16_t midX = 0, midY = 0, rightY = 0;  // the top line's curve
    uint16_t kind = 0;      // 0 five-line, 1 tablature, 2 percussion
    double spacing = 0;     // assumed line spacing of a one-line percussion stave
    int16_t gapStart = -1, gapEnd = -1;
};

// The stored entry has no room for thickness and skew: they stay in the record (left untouched by
// the copy from an entry) and the entry's own fields without a counterpart keep their values.
// systemIndex is not stored either.
void StaveRecordToEntry(const TStaveRecord& record, StaffEntry* entry);
void StaveEntryToRecord(const StaffEntry& entry, TStaveRecord* record);

// The stave as the page's stored table keeps it, and back: the entry's line-gap field carries the
// record's line thickness, so that a page read again from its stored staves reads as it did when
// they were found (1 there, a hand-made stave's, gives no thickness). The plain copies above leave
// that field alone.
void StoreStaveRecord(const TStaveRecord& record, StaffEntry* entry);
void TakeStoredStave(const StaffEntry& entry, TStaveRecord* record);

// Whether a stave lies inside a page of the given size (every side strictly within).
bool StaveInsidePage(const StaffEntry& entry, int32_t width, int32_t height);

// The offset below top of a line of the stave at column x: from the page data's traced shapes when
// they are valid, else the lines laid evenly from top to bottom along the straight top line.
int32_t StaveLineOffset(const TStaveRecord& record, int32_t index, int32_t line, int32_t x, const PageData& data);
