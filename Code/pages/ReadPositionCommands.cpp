/*
 * Carries out two pop-up menu choices by handing them to the staff and page code through a table
 * of hooks. DispatchPopupMenuChoice picks the command by which menu was open, and the command
 * reads its item from the record. A hook that is not installed is passed over, so the commands
 * also run without an editor or reading task.
 */
#include "pages/ReadPositionCommands.h"

#include "pages/PageStore.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "score/PageData.h"
#include "score/StaffMoves.h"
#include "score/StaveStreams.h"

ReadPositionServices& ReadPositionHooks()
{
    static ReadPositionServices hooks;
    return hooks;
}

void MoveStaffToMenuPosition(const int32_t* record)
{
    const int32_t item = record[2], sub = record[3];
    // The last item with a deeper level begun but no final entry chosen is no choice: with 4
    // staves, item 3, word 3 at 2 and word 4 at -1 returns here, before an undo step is saved.
    if (item == OutputPageData.staffCount - 1 && sub >= 0 && (record[4] == -1 || (sub >= 8 && record[5] == -1)))
        return;
    ReadPositionServices& h = ReadPositionHooks();
    if (h.saveUndoStep)
        h.saveUndoStep();
    // Without a current item there is no staff to move.
    const int32_t staff = h.selectedStaff ? h.selectedStaff() : -1;
    if (staff >= 0)
        MoveStaffToPosition(staff, item + 1);
    if (IsWindowHandle(OutputWindow))
        QueueWindowRedraw(OutputWindow);
    if (h.clearRepeatedEditMerge)
        h.clearRepeatedEditMerge();
}

int32_t ReadPositionForChoice(int32_t choice)
{
    switch (choice) {
    case 0: return ScorePageCount + 1;
    case 1: return CurrentScorePage - 1;
    case 2: return CurrentScorePage + 1;
    case 3: return CurrentScorePage;
    default: return -1;
    }
}

void ReadCurrentPageAtPosition(const int32_t* record, int32_t level)
{
    const int32_t position = ReadPositionForChoice(record[level + 2]);
    if (position < 0 || !ReadPositionHooks().startReadingPage)
        return;
    ReadPositionHooks().startReadingPage(PageStore.CurrentPageIndex, position);
}

void DispatchPopupMenuChoice(const int32_t* record, PopupMenuKind openMenu)
{
    if (openMenu == PopupMenuKind::StaffOrder)
        MoveStaffToMenuPosition(record);
    else if (openMenu == PopupMenuKind::ReadPosition)
        ReadCurrentPageAtPosition(record, 0);
}
