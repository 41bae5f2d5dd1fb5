// How each command code of the output window reaches the keyboard editing: once for the current
// item, or once for every item of a multiple selection with one undo step and one refresh for all;
// cut as copy then delete; and the Notes menu's commands on the selection: invisibility, and
// drawing notes on the staff above or below.
#pragma once

#include <cstdint>
#include <functional>

// True when the code was handled.
bool OutputWindowKeyCommand(uint32_t code);

void ToggleSelectionInvisibility();
// A note (its staff bits) or a single rest; true when the item was changed.
bool ToggleItemInvisibility(int32_t item);
// direction -1 the staff above, +1 the staff below.
void MoveSelectionToStaff(int32_t direction);
// True when the note was changed.
bool MoveNoteToStaff(int32_t item, int32_t direction);

// A keypad key (or voice button) of a layout applied to each selected item under one undo step,
// or to the current item, or with nothing selected the insertion of a note made from the keypad
// armed for the next click. Buttons below 5 and the clearing key do nothing. Always false.
bool ApplyKeypadButton(int32_t layout, int32_t button);

// Re-attaches the spanning items and texts of one laid-out staff row to its notes after an edit.
void RefitNoteGroupAt(int32_t staff, int32_t row, int32_t flag);

// The end of a command that changed the score: margins, the scanned view, the page's data, the
// modified mark and the redraws; the next command saves a fresh undo step.
void FinishScoreChange();
// The -1 entries (items removed meanwhile) leave the multiple selection.
void CompactSelectedItems();
// Runs edit for every item of the multiple selection, each prepared as the edited item with all
// its notes selected, under one undo step and one refresh; afterwards nothing is current (and
// with dropSelection nothing is selected).
void EditEachSelectedItem(const std::function<void()>& edit, bool dropSelection);
