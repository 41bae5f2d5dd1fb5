// The instrument dialogs' back-end: naming a staff or adding one at the end, removing an empty
// staff, moving a staff's name up or down the list, and the section and instrument lists of the
// instrument text tables.
#pragma once

#include "platform/TChar.h"

#include <cstdint>
#include <string>
#include <vector>

// The current row of the instrument set-up list (staff number minus 1); outlives the dialogs.
extern int32_t InstrumentSetupRow;
// The chosen section and language (0 English, 1 German, 4 Italian) of the instrument dialog.
extern int32_t InstrumentSection;
extern int32_t InstrumentLanguage;

// A typed name as it is stored: at most 127 characters, without the characters below 32.
std::u16string CleanInstrumentName(const TCHAR* typed);
// Names staff InstrumentSetupRow + 1, or adds it at the end (at most 64 staves); saves an undo
// step, lays the page out again and marks the score modified. With RewriteNotes on, the staff's notes
// and key signatures are first rewritten for the new instrument's transposition.
void ApplyInstrumentName(const TCHAR* name);
// Moves the name of row source to stand before row destination (the staff count: the end); the
// new current row, or -1 when nothing moves.
int32_t MoveStaffName(int32_t source, int32_t destination);
// Takes empty staff s out of the score: its stream keeps only its breaks and moves to the slot
// behind the last staff, the staves after it move up. False when s is not an empty staff.
bool RemoveEmptyStaff(int32_t s);
// The list's text of a staff: its name, or "INST_STAVE" and its number.
std::u16string StaffListName(int32_t staff);

// The nine section names of a section table (NUL-separated 8-bit texts); a table cut short ends
// the list.
std::vector<std::u16string> InstrumentSections(const uint8_t* table, std::size_t size);
// The instruments of one section of an instrument table (0 the end, 3 + byte a section's end,
// 1 or 2 + byte a data pair, above 3 a name; a name right after a name is skipped); bounded by size.
std::vector<std::u16string> InstrumentsOfSection(const uint8_t* table, std::size_t size, int32_t section);
