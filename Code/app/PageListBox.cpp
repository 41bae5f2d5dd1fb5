/*
 * Turns the page store's records into rows of text for the list box, and reorders the records
 * themselves when a page is moved. FillPageList takes its rows from PageListRows and selects the
 * one at PageStore.CurrentPageIndex. MovePageInList lends that index to the moved page while the
 * list is refilled, and puts it back before the page index is written.
 */
#include "app/PageListBox.h"

#include "app/OldDialogCalls.h"
#include "pages/PageIndex.h"
#include "pages/PageStore.h"
#include "platform/Messages.h"
#include "platform/TChar.h"
#include "platform/WindowClients.h"

#include <algorithm>
#include <cstring>

window_handle PageListDialog = 0;
window_handle PageListBox = 0;

namespace {

std::u16string Message(const char* key)
{
    TCHAR text[256] = {};
    getMessage(key, text, 256);
    return text;
}

struct Cell {
    int32_t column = 0, row = 0;
};

void SetCell(window_handle list, int32_t column, int32_t row, const std::string& text)
{
    Cell cell;
    List_SetCellPosition(&cell, column, row);
    // The call takes a 16-bit length, so a longer text is cut to 32767 bytes instead of wrapping
    // to a negative length.
    List_SetCellText(text.c_str(), static_cast<int16_t>(std::min<std::size_t>(text.size(), 32767)), &cell, list);
}

std::string Narrow(const std::u16string& text)
{
    return WideToNarrow(text.c_str());
}

} // namespace

const char* PageReadingStateKey(uint8_t state)
{
    // The position in this table is the state's number, so the order must not change.
    static const char* const keys[] = {"MGS_UNREAD", "MGS_READING", "MGS_PARTREAD", "MGS_READ", "MGS_OUTPUTSAVED"};
    return state < 5 ? keys[state] : nullptr;
}

std::vector<PageListRow> PageListRows()
{
    std::vector<PageListRow> rows;
    const int32_t count = std::clamp(PageStore.PageCount, 0, MaxPages);
    // Declared outside the loop so that a page with an unknown state repeats the text of the row
    // before it; on the first row that text is empty.
    std::u16string state;
    for (int32_t i = 0; i < count; ++i) {
        const CPageRecord& page = PageStore.records[i];
        std::size_t length = 0;
        // A name may fill its whole array without a closing zero, so the search stops at
        // PageNameUnits and the copy below supplies the terminator.
        while (length < PageNameUnits && page.pageName[length])
            ++length;
        const std::u16string name(page.pageName, page.pageName + length);
        if (const char* key = PageReadingStateKey(page.readState))
            state = Message(key);
        rows.push_back({WideToNarrow(name.c_str()), state,
                        Message(page.flags & kPageSelectedForReading ? "MGS_YES" : "MGS_NO")});
    }
    return rows;
}

bool FillPageList(window_handle dialog, window_handle list, bool clear, bool select)
{
    List_SetDrawing(0);
    if (clear)
        List_DeleteRows(0, 0, list);
    const std::vector<PageListRow> rows = PageListRows();
    int32_t row = 0;
    for (const PageListRow& r : rows) {
        row = List_AddRows(1, row, list);
        SetCell(list, 0, row, r.name);
        SetCell(list, 1, row, Narrow(r.state));
        SetCell(list, 2, row, Narrow(r.readingMark));
        ++row;
    }
    List_SetDrawing(1);
    UpdateDrawingArea(DialogToWindow(dialog), nullptr);
    if (!rows.empty() && select) {
        int32_t current = PageStore.CurrentPageIndex;
        // An index outside the rows selects the first row.
        if (current < 0 || current >= static_cast<int32_t>(rows.size()))
            current = 0;
        Cell cell;
        List_SetCellPosition(&cell, 0, current);
        List_SelectCell(true, &cell, list);
        SelectDrawingPort(DialogDrawingPort(dialog));
        List_AutoScroll(list);
    }
    return true;
}

void MovePageInList(window_handle dialog, window_handle list, int32_t source, int32_t destination)
{
    const int32_t count = std::clamp(PageStore.PageCount, 0, MaxPages);
    if (source < 0 || source >= count)
        return;
    const int32_t target = std::clamp(destination, 0, count);
    // Placing a page before itself or before its follower leaves the order as it is: for source 2
    // these are destinations 2 and 3.
    if (target == source || target == source + 1)
        return;
    // Taking the page out shifts the later ones down by one. With source 1 and target 4 the page
    // ends at index 3, and A B C D becomes A C D B.
    const int32_t moved = target > source ? target - 1 : target;
    CPageRecord* records = PageStore.records;
    if (moved > source)
        std::rotate(records + source, records + source + 1, records + moved + 1);
    else
        std::rotate(records + moved, records + source, records + source + 1);

    int32_t& current = PageStore.CurrentPageIndex;
    bool retitle = true;
    // The index follows the current page to its new place. If page 1 moves to index 3 while page 2
    // is current, that page slides down and the index becomes 1; a current page outside the moved
    // stretch needs no change and no new title.
    if (current == source)
        current = moved;
    else if (current > source && moved >= current)
        --current;
    else if (current < source && current >= 0 && moved <= current)
        ++current;
    else
        retitle = false;
    const WindowClients& c = CoreWindowClients();
    if (retitle && c.RefreshScannedWindow)
        c.RefreshScannedWindow(0, 0);

    // The list selects the moved page's row while it is refilled.
    const int32_t kept = current;
    current = destination > source ? destination - 1 : destination;
    FillPageList(dialog, list, true, true);
    current = kept;
    PageListWorkCount = 0;
    WritePageIndex();
}
