// How each command code of the output window reaches the keyboard editing: once for the current
// item, or once for every item of a multiple selection with one undo step and one refresh for all;
// cut as copy then delete; and the Notes menu's commands on the selection: invisibility, and
// drawing notes on the staff above or below.
#pragma once

#include <cstdint>

// True when the code was handled.
bool OutputWindowKeyCommand(uint32_t code);

void ToggleSelectionInvisibility();
// A note (its staff bits) or a single rest; true when the item was changed.
bool ToggleItemInvisibility(int32_t item);
// direction -1 the staff above, +1 the staff below.
void MoveSelectionToStaff(int32_t direction);
// True when the note was changed.
bool MoveNoteToStaff(int32_t item, int32_t direction);
