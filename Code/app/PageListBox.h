// The page list as the old three-column list box showed it (name, reading state, whether the page
// is picked for reading) and the move of a page to another place in the list. No page-list dialog
// is opened here: its handles stay 0 and the list-box calls do nothing, but the rows are still
// made as the box would show them.
#pragma once

#include "platform/WindowHandles.h"

#include <cstdint>
#include <string>
#include <vector>

extern window_handle PageListDialog;
extern window_handle PageListBox;

// The message key of a reading state (0 to 4); null for any other value.
const char* PageReadingStateKey(uint8_t state);

struct PageListRow {
    std::string name;           // the page name in the system's 8-bit encoding
    std::u16string state;       // a state outside 0..4 keeps the text of the row before it
    std::u16string readingMark; // "Yes" when the page is picked for reading, else "No"
};
// The rows of the page list, in list order.
std::vector<PageListRow> PageListRows();

// Refills the list box (all rows first deleted when clear is set) and selects the current page's
// row when select is set. Always true.
bool FillPageList(window_handle dialog, window_handle list, bool clear, bool select);

// Moves the page at source so that it stands before the page that was at destination (the page
// count: the end); the current page stays the same page. A move onto itself changes and writes
// nothing; otherwise the shared page-list count goes back to 0 and the page index file is written
// again.
void MovePageInList(window_handle dialog, window_handle list, int32_t source, int32_t destination);
