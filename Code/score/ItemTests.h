// Small shared services of the score model: the short form of a staff's instrument name, the
// voices a staff uses, and tests on single stream items.
#pragma once

#include "platform/TChar.h"

#include <cstdint>

// The editor's selection of the heads of the selected note: one flag per head, nonzero when the
// head is selected.
constexpr int NoteSelectionFlagCount = 31;
extern uint8_t NoteSelectionFlags[NoteSelectionFlagCount];

// The short form of a staff's full name, from the instrument text tables or else by cutting every
// word to three letters; in a shared buffer valid until the next call.
const TCHAR* MakeShortInstrumentName(const TCHAR* name);

// Bit v set (v = 0-3) when a note of voice v occurs in stream `index`; 0 when it is missing or empty.
int GetStaffVoiceMask(uint8_t* const* streams, const int32_t* lengths, int index);

// For a note with heads: whether the flags of all its heads are set; a note without heads gives
// true; any other item, or none, checks all 31 flags.
bool AllChordNotesSelected(const uint8_t* item);

// False for structural items and passed-over key signatures, marked clefs and time signatures, and
// marked multi-bar rests; true for everything else.
bool IsOrdinaryItem(const uint8_t* item);

// For a spanning item whether it is of kind 15 (a removed tie); for a time signature whether the
// search for the time signature in force passes over it; false otherwise.
bool TestRecordMarkBit(const uint8_t* item);

// Letters, digits and East Asian characters.
bool IsWordChar(TCHAR c);
