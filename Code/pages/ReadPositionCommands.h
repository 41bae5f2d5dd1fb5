// Two commands offered to pop-up menus: moving the selected staff to another place in the staff
// order, and reading the current page into the score at a chosen position. Both take the menu
// choice record: 32-bit words, word 2 the item chosen, words 3 to 5 the deeper levels or -1.
#pragma once

#include <cstdint>

// What the commands need of the editor and the reading task; empty entries do nothing.
struct ReadPositionServices {
    int32_t (*selectedStaff)() = nullptr;          // the staff of the output window's selection
    void (*saveUndoStep)() = nullptr;
    void (*clearRepeatedEditMerge)() = nullptr;
    // Reads the page at the index with the score position its inserted page takes (from 1).
    void (*startReadingPage)(int32_t pageIndex, int32_t scorePosition) = nullptr;
};
ReadPositionServices& ReadPositionHooks();

void MoveStaffToMenuPosition(const int32_t* record);
// The position word level + 2 chooses: 0 after the last page, 1 before, 2 after, 3 instead of the
// current score page; -1 for any other value.
int32_t ReadPositionForChoice(int32_t choice);
void ReadCurrentPageAtPosition(const int32_t* record, int32_t level);
enum class PopupMenuKind { None, StaffOrder, ReadPosition };
void DispatchPopupMenuChoice(const int32_t* record, PopupMenuKind openMenu);
