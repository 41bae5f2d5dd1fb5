/*
 * Undo and Redo work by swapping whole score files, not by reversing edits. SaveUndoStep writes
 * the present score into the slot at UndoCurrent and moves on one slot. UndoLastEdit and RedoEdit
 * step UndoCurrent back or forward and let RestoreUndoStep load that slot's file, then bring back
 * page, scrolling and selection from a record in memory. An editing command has to save its step
 * before it changes the score, since the file holds the state to return to.
 */
#include "UndoRing.h"

#include "OutputScrolling.h"
#include "Selection.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "platform/ShellBridges.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "platform/WindowSystem.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "render/PageDrawing.h"
#include "render/ScoreView.h"
#include "score/EditRecords.h"
#include "score/ItemTests.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// The slot the next step is written to; after an Undo or Redo, the slot whose state was loaded.
int32_t UndoCurrent = 0;
// The oldest step still kept; Undo stops here.
int32_t UndoFirst = 0;
// Steps from UndoFirst up to the newest, including those ahead of UndoCurrent that Redo can reach.
int32_t UndoCount = 0;
uint8_t UndoStepSaved = 1;
UndoRecord UndoRecords[UndoSlotCount];

int32_t NextUndoSlot(int32_t s) { return s >= UndoSlotCount - 1 ? 0 : s + 1; }
int32_t PreviousUndoSlot(int32_t s) { return s <= 0 ? UndoSlotCount - 1 : s - 1; }

namespace {

bool ReadingRunning()
{
    return InstalledScoreServices.readingInProgress && InstalledScoreServices.readingInProgress();
}

void UndoFolderPath(TCHAR* out) { GetLibraryPath(out, u"Undo"); }

// The remainder keeps the sign of the difference, so a wrapped ring needs the correction: current
// 3 and first 100 give -97, then 5, for slots 100, 101, 0, 1 and 2.
int32_t RingCount(int32_t current, int32_t first)
{
    const int32_t d = (current - first) % UndoSlotCount;
    return d < 0 ? d + UndoSlotCount : d;
}

UndoRecord RecordOfPresentState()
{
    UndoRecord r;
    r.currentItem = EditItemIndex;
    // The clamp keeps a negative or too large count out of the copy below; entries past the count
    // stay 0.
    r.selectedCount = std::clamp<int16_t>(SelectedItemCount, 0, SelectedItemCapacity);
    std::copy_n(SelectedItemList, r.selectedCount, r.selectedItems);
    std::copy_n(NoteSelectionFlags, NoteSelectionFlagCount, r.noteFlags);
    r.scrollX = OutputScrollX;
    r.scrollY = OutputScrollY;
    r.pageGeometry[0] = OutputPageData.pageWidth;
    r.pageGeometry[1] = OutputPageData.pageHeight;
    r.pageNumber = CurrentScorePage;
    if (CurrentScorePage >= 1 && CurrentScorePage <= MaxScorePages)
        r.pageId = int16_t(ScorePageTable[CurrentScorePage - 1].id);
    return r;
}

// A limit of 0 means there is nothing to scroll, and gives 0 instead of a division by zero.
float Fraction(int32_t value, int32_t limit) { return limit > 0 ? float(value) / float(limit) : 0.0f; }

} // namespace

void UndoFilePath(TCHAR* out, int32_t slot)
{
    TCHAR folder[kFolderPathUnits];
    UndoFolderPath(folder);
    // Emptied first, so that the early return leaves an empty path, which callers test for.
    out[0] = 0;
    char name[16];
    std::snprintf(name, sizeof name, "/Undo%04x", unsigned(slot) & 0xFFFF);
    const std::size_t length = std::char_traits<TCHAR>::length(folder);
    const std::size_t extra = std::strlen(name);
    // The 1 is for the terminating zero. Slot 101 gives "/Undo0065", 9 characters, so the folder
    // may take at most kFolderPathUnits - 10.
    if (length == 0 || length + extra + 1 > kFolderPathUnits)
        return;
    std::copy(folder, folder + length, out);
    for (std::size_t i = 0; i < extra; ++i)
        out[length + i] = TCHAR(name[i]);
    out[length + extra] = 0;
}

void ClearUndoHistory()
{
    UndoCount = 0;
    UndoFirst = 0;
    UndoCurrent = 0;
    UndoStepSaved = 1;
    TCHAR folder[kFolderPathUnits];
    UndoFolderPath(folder);
    if (folder[0] && File_Exists(folder))
        DeleteFolderContents(folder);
}

bool SaveUndoStep()
{
    if (ScorePageCount < 1) {
        ClearUndoHistory();
        return false;
    }
    // An empty ring starts again at slot 0. The new positions stay in locals until the file is
    // written, so a failed write leaves the ring unchanged.
    const bool empty = UndoCount == 0;
    const int32_t s = empty ? 0 : UndoCurrent;
    const int32_t first = empty ? 0 : UndoFirst;
    const UndoRecord record = RecordOfPresentState();

    TCHAR folder[kFolderPathUnits];
    UndoFolderPath(folder);
    const int64_t free = InstalledScoreServices.freeDiskSpace ? InstalledScoreServices.freeDiskSpace()
                                                                : GetFreeDiskSpace(nullptr);
    // Low space only brings a warning and the step is still tried; a negative result skips the
    // check.
    if (free >= 0 && free <= LowDiscSpaceBytes)
        reportMessage(nullptr, "ER_discspcr");
    if (folder[0] && !File_Exists(folder))
        File_MakeDir(folder);
    TCHAR path[kFolderPathUnits];
    UndoFilePath(path, s);
    // A step whose file is not on disc is not a step: advancing would let Undo read a file of an
    // earlier lap, or nothing. The writer has reported the failure.
    if (!path[0] || !WriteScoreFile(path, true, 0, true, true, true))
        return false;

    // The step is the state before a change to come, so the present state after that change is in
    // no slot: the next Undo must keep it first, or Redo could not bring the change back. This also
    // holds after an Undo, which left the switch set; a command that batches its changes under one
    // step sets the switch again after this call.
    UndoStepSaved = 0;
    UndoRecords[s] = record;
    UndoFirst = first;
    UndoCurrent = NextUndoSlot(s);
    // One slot stays out of the count, because equal positions mean there is nothing to undo. With
    // first 0 and a step just written to slot 101, current wraps to 0, first becomes 1 and the
    // count is 101.
    if (UndoCurrent == UndoFirst)
        UndoFirst = NextUndoSlot(UndoFirst);
    // Counting only up to UndoCurrent drops the steps that Redo could have reached before this
    // save.
    UndoCount = RingCount(UndoCurrent, UndoFirst);
    return true;
}

bool CanUndo()
{
    if (ReadingRunning() || UndoCount == 0)
        return false;
    // After undoing back to the oldest step the count is still above 0, so the positions decide.
    return UndoCurrent != UndoFirst;
}

bool CanRedo()
{
    if (ReadingRunning())
        return false;
    // Redo needs a stored state one slot ahead. With slots 0 to 3 filled and current at 2, the
    // distance 3 is below the count 4; at 3 it is 4 and Redo ends.
    const int32_t n = UndoCurrent + 1;
    const int32_t d = RingCount(n, UndoFirst);
    if (n == UndoFirst || UndoCount == 0 || d >= UndoCount)
        return false;
    // n is not wrapped, so 102 never equals a first slot of 0 above; this catches that case.
    return !(UndoCurrent == UndoSlotCount - 1 && UndoFirst == 0);
}

void UndoLastEdit()
{
    if (!CanUndo()) {
        SystemBeep();
        return;
    }
    // The present state is stored first so that Redo can return to it. With current at 3, it goes
    // to slot 3 and current becomes 4; one step back points at the present state, the next at slot
    // 2, which is loaded.
    if (!UndoStepSaved) {
        if (SaveUndoStep())
            UndoCurrent = PreviousUndoSlot(UndoCurrent);
        UndoStepSaved = 1;
    }
    UndoCurrent = PreviousUndoSlot(UndoCurrent);
    RestoreUndoStep(false);
}

void RedoEdit()
{
    if (!CanRedo()) {
        SystemBeep();
        return;
    }
    UndoCurrent = NextUndoSlot(UndoCurrent);
    RestoreUndoStep(true);
}

void RestoreUndoStep(bool redo)
{
    TCHAR path[kFolderPathUnits];
    UndoFilePath(path, UndoCurrent);
    if (path[0])
        ReadScoreFile(path, true, true);
    // A record holds the view from just before its edit. Redo from slot 2 to 3 loads file 3 but
    // takes record 2, so Undo and Redo of one edit show the same place and selection.
    const UndoRecord& r = UndoRecords[redo ? PreviousUndoSlot(UndoCurrent) : UndoCurrent];

    // The loaded score may have fewer pages than the recorded page number.
    const int32_t page = std::min(ScorePageCount, r.pageNumber);
    const bool pageChanged = page >= 1 && page != CurrentScorePage;
    if (pageChanged)
        ShowPage(page, false, false, false);

    WindowBox box;
    if (IsRealWindowHandle(OutputWindow))
        Wimp_GetContentBox(OutputWindow, &box, 0);
    const float width = float(box.right - box.left), height = float(box.bottom - box.top);
    SetHorizontalScrollFraction(Fraction(r.scrollX, OutputScrollLimitX));
    if (width + OutputScrollLimitX > 0)
        SetHorizontalKnobProportion(width / (width + float(OutputScrollLimitX)));
    SetVerticalScrollFraction(Fraction(r.scrollY, OutputScrollLimitY));
    if (height + OutputScrollLimitY > 0)
        SetVerticalKnobProportion(height / (height + float(OutputScrollLimitY)));

    if (!pageChanged) {
        // The step's score may count other pages than the score it replaces (an Undo of a
        // rescore, shown on page 1 as the old score was): the page field counts the step's.
        if (InstalledScoreServices.updateOutputPageNumber)
            InstalledScoreServices.updateOutputPageNumber();
        NoteGroupsNeedRefitting = true;
        if (InstalledScoreServices.relayoutScoreView)
            InstalledScoreServices.relayoutScoreView(true, true);
    }

    EditItemIndex = r.currentItem;
    SelectedItemCount = std::clamp<int16_t>(r.selectedCount, 0, SelectedItemCapacity);
    std::copy_n(r.selectedItems, SelectedItemCount, SelectedItemList);
    // The page may have been laid out anew: an index past its items names nothing.
    if (EditItemIndex >= DrawnItemCount())
        EditItemIndex = -1;
    if (EditItemIndex >= 0) {
        const int32_t picked = PickedItemIndex;
        PickedItemIndex = EditItemIndex;
        PrepareEditRecord(false);
        PickedItemIndex = picked;
        EditRecordLength = GetStreamItemLength(EditRecord);
    }
    std::copy_n(r.noteFlags, NoteSelectionFlagCount, NoteSelectionFlags);

    FollowSelectionOnKeypad();
    if (IsRealWindowHandle(RhythmErrorWindow))
        QueueWindowRedraw(RhythmErrorWindow);
    if (IsRealWindowHandle(OutputWindow))
        QueueWindowRedraw(OutputWindow);
}

void ResetUndoRing()
{
    UndoCurrent = UndoFirst = UndoCount = 0;
    UndoStepSaved = 1;
    for (UndoRecord& r : UndoRecords)
        r = UndoRecord{};
}
