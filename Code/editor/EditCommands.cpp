/*
 * Routes key codes, menu commands and keypad buttons to the record edits, for the current item or
 * for each entry of the multiple selection. PrepareEditRecord works on PickedItemIndex, so the
 * loops park its old value, point it at one entry after another and put it back. UndoStepSaved
 * joins changes into one undo step: while it is set SaveCommandStepOnce saves nothing, and
 * clearing it lets the next command save again. An entry of -1 stands for a removed item and is
 * passed over until CompactSelectedItems drops it.
 */
#include "EditCommands.h"

#include "Clipboard.h"
#include "ItemDrags.h"
#include "KeyboardEditing.h"
#include "KeypadApply.h"
#include "KeypadLayouts.h"
#include "KeypadPresses.h"
#include "MouseEditing.h"
#include "Selection.h"
#include "UndoRing.h"
#include "platform/WindowClients.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "render/ScoreView.h"
#include "score/EditRecords.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"
#include "score/PageMargins.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"
#include "score/VoiceColumns.h"

#include <algorithm>
#include <functional>

namespace {

enum : uint32_t { KeyBackspace = 8, KeyDelete = 127, KeyCut = 24, KeyEscape = 27 };

// The codes that apply to every item of a multiple selection.
bool MultipleSelectionCode(uint32_t code)
{
    // KeyCut is not in this set: a cut first copies through OutputWindowKeyEdit, and its follow-up
    // KeyDelete comes through here.
    return code == KeyBackspace || code == KeyDelete || (code >= 48 && code <= 57) || code == 88 ||
           (code >= 130 && code <= 137) || (code >= 182 && code <= 189) || code == 398 || code == 399;
}

bool ApplyToSelection(uint32_t code)
{
    // With no staves or pages to edit, a delete counts as handled but changes nothing and saves no
    // undo step.
    if ((code == KeyBackspace || code == KeyDelete) &&
        (OutputViewState.performanceView || OutputPageData.staffCount <= 0 || ScorePageCount < 1))
        return true;
    const bool drops = code == KeyBackspace || code == KeyDelete || code == KeyCut;
    EditEachSelectedItem([code] { OutputWindowKeyEdit(code); }, drops);
    FollowSelectionOnKeypad();
    return true;
}

// The Notes menu's commands: each changed item saves the command's one undo step first.
template <typename Change>
void ChangeSelection(Change change)
{
    if (EditItemIndex < 0 && SelectedItemCount <= 0)
        return;
    // The flag is cleared so that the first item that changes saves a step even if an earlier
    // command left it set; if nothing changes, the old value returns.
    const uint8_t savedBefore = UndoStepSaved;
    UndoStepSaved = 0;
    bool changed = false;
    if (SelectedItemCount <= 0) {
        changed = change(EditItemIndex);
    } else {
        // The call stands left of the || on purpose: the other way round, the first changed item
        // would keep the rest from being changed.
        for (int i = 0; i < SelectedItemCount; ++i)
            changed = change(SelectedItemList[i]) || changed;
    }
    if (EditItemIndex >= 0) {
        const int32_t picked = PickedItemIndex;
        PickedItemIndex = EditItemIndex;
        PrepareEditRecord(false);
        PickedItemIndex = picked;
    }
    if (changed) {
        // Undo keeps the changed state as the step to come back to.
        UndoStepSaved = 0;
        MarkOutputScoreModified();
    } else {
        UndoStepSaved = savedBefore;
    }
    QueueWindowRedraw(OutputWindow);
}

void SaveCommandStepOnce()
{
    if (!UndoStepSaved) {
        SaveUndoStep();
        UndoStepSaved = 1;
    }
}

} // namespace

void CompactSelectedItems()
{
    // The list 5, -1, 9, -1 becomes 5, 9 with a count of 2, in the same order. A negative count is
    // taken as an empty list.
    const int16_t* end = std::remove(SelectedItemList, SelectedItemList + std::max<int16_t>(SelectedItemCount, 0),
                                     int16_t(-1));
    SelectedItemCount = int16_t(end - SelectedItemList);
}

void FinishScoreChange()
{
    // The margins are settled before SavePageData runs, so the working copy is written after them.
    ApplyAutomaticPageMargins();
    UndoStepSaved = 0;
    if (CoreWindowClients().UpdateScannedView)
        CoreWindowClients().UpdateScannedView(0, 1);
    // Into the working copy, which every later load of the page reads first.
    SavePageData(false, true, nullptr);
    MarkOutputScoreModified();
    QueueWindowRedraw(OutputWindow);
    if (InstalledOutputWindowCalls.redrawCompanionView)
        InstalledOutputWindowCalls.redrawCompanionView();
}

void RefitNoteGroupAt(int32_t staff, int32_t row, int32_t flag)
{
    AttachSymbolsToNotes(staff, row, flag != 0);
}

namespace {

// The slurs, ties and texts of every row that an item of the multiple selection lies in follow
// their notes again (an edit may have moved, split or removed notes under them).
void RefitSelectedRows()
{
    for (int i = 0; i < SelectedItemCount; ++i) {
        if (SelectedItemList[i] < 0)
            continue;
        if (const DrawnItemEntry* e = DrawnItemAt(SelectedItemList[i]))
            RefitNoteGroupAt(e->staff, e->row, 1);
    }
}

} // namespace

void EditEachSelectedItem(const std::function<void()>& edit, bool dropSelection)
{
    // Saved once ahead of the loop, so one undo takes back the edits of all the items.
    SaveUndoStep();
    const int32_t picked = PickedItemIndex;
    RedrawSelection();
    // A running position: the edit may insert items, which join the list behind it.
    for (int i = 0; i < SelectedItemCount; ++i) {
        const int16_t entry = SelectedItemList[i];
        if (entry < 0)
            continue;
        SelectAllChordNotes();
        PickedItemIndex = entry;
        if (PrepareEditRecord(false))
            edit();
    }
    // This needs the list still filled, so it runs before dropSelection empties it.
    RefitSelectedRows();
    CompactSelectedItems();
    if (dropSelection)
        SelectedItemCount = 0;
    PickedItemIndex = picked;
    SelectedStaffName = 0;
    EditItemIndex = -1;
    FinishScoreChange();
}

bool OutputWindowKeyCommand(uint32_t code)
{
    // During an item drag only Escape gets through; other codes are reported as not handled.
    if (ItemDragActive && code != KeyEscape)
        return false;
    if (SelectedItemCount > 0 && MultipleSelectionCode(code))
        return ApplyToSelection(code);
    const bool r = OutputWindowKeyEdit(code);
    // The edit above did the copying. The removal calls this function again with KeyDelete, which
    // reaches either the whole selection or the current item; the result returned is still that of
    // the copy.
    if (code == KeyCut) {
        if (SelectedItemCount > 0)
            PrepareEditRecord(false);
        if (EditItemIndex >= 0 || SelectedItemCount > 0)
            OutputWindowKeyCommand(KeyDelete);
        return r;
    }
    if (r) {
        FollowSelectionOnKeypad();
        return true;
    }
    return r;
}

bool ToggleItemInvisibility(int32_t item)
{
    if (item < 0)
        return false;
    uint8_t* r = DrawnItemRecord(item);
    if (!r)
        return false;
    // The low three bits of the first byte are the class. Class 4 is a note; class 5 is accepted
    // only with bit 8 clear, so 5 passes and 13 does not.
    const int cls = r[0] & 7;
    if (cls != 4 && !(cls == 5 && !(r[0] & 8)))
        return false;
    SaveCommandStepOnce();
    if (cls == 4) {
        // Bits 3 and 4 hold the staff choice, and 3 means invisible. Showing the note again gives
        // 0, so one drawn on a neighbouring staff (1 or 2) comes back on its own.
        const int c = (r[2] >> 3) & 3;
        r[2] = uint8_t((r[2] & ~0x18) | ((c == 3 ? 0 : 3) << 3));
    } else {
        r[1] ^= 0x20;
    }
    return true;
}

void ToggleSelectionInvisibility() { ChangeSelection(ToggleItemInvisibility); }

bool MoveNoteToStaff(int32_t item, int32_t direction)
{
    uint8_t* r = item >= 0 ? DrawnItemRecord(item) : nullptr;
    if (!r || (r[0] & 7) != 4)
        return false;
    // 0 is the note's own staff, 1 the one above, 2 the one below. An invisible note (3) has no
    // staff to move from and is refused.
    int c = (r[2] >> 3) & 3;
    if (c == 3)
        return false;
    if (direction < 0) {
        if (c == 1)
            return false;
        SaveCommandStepOnce();
        c = c == 0 ? 1 : 0;
    } else if (direction > 0) {
        // Moving down from the staff above goes 1, 0, 2, and then is refused. Refusals come before
        // the undo step is saved, so they leave no empty step.
        if (c == 2)
            return false;
        SaveCommandStepOnce();
        c = c == 0 ? 2 : 0;
    }
    r[2] = uint8_t((r[2] & ~0x18) | (c << 3));
    if (RewriteNotes) {
        if (const DrawnItemEntry* e = DrawnItemAt(item))
            SetStemsAround(e->staff, e->offset);
    }
    return true;
}

void MoveSelectionToStaff(int32_t direction)
{
    ChangeSelection([direction](int32_t item) { return MoveNoteToStaff(item, direction); });
}

bool ApplyKeypadButton(int32_t layout, int32_t button)
{
    if (button < 5 || button == KeypadFirstKey)
        return false;
    // The voice buttons (and the layout switch's place) apply the keypad's own settings.
    const bool valueSwitch = button < KeypadFirstKey;
    // The voice buttons have no table entry, so -2 goes along in place of a command code.
    int32_t value = -2;
    if (!valueSwitch) {
        const KeypadCommandEntry* e = KeypadEntryOfButton(layout, button);
        if (!e)
            return false;
        value = e->code;
    }
    if (SelectedItemCount > 0) {
        const int32_t picked = PickedItemIndex;
        SaveUndoStep();
        for (int i = 0; i < SelectedItemCount; ++i) {
            const int16_t entry = SelectedItemList[i];
            if (entry < 0)
                continue;
            PickedItemIndex = entry;
            if (!PrepareEditRecord(false))
                continue;
            KeypadLoopEntry = i;
            ApplyKeypadToSelection(true, valueSwitch, value, true);
            if (PickedItemIndex != entry) {
                // The keypad edit moved PickedItemIndex, so the loop skips by the shift it left:
                // with a shift of 1 at i = 2, entry 4 is next. Clearing the shift keeps it from
                // being applied twice.
                i += KeypadLoopShift;
                KeypadLoopShift = 0;
            }
        }
        KeypadLoopEntry = -1;
        RefitSelectedRows();
        PickedItemIndex = picked;
        EditItemIndex = -1;
        SelectedStaffName = 0;
        // A list of one turns into the current item. Setting the count to 0 leaves the array as it
        // is, so entry 0 can still be read.
        if (SelectedItemCount == 1) {
            SelectedItemCount = 0;
            PickedItemIndex = SelectedItemList[0];
            PrepareEditRecord(false);
        }
        FinishScoreChange();
        PlacingSymbol = 0;
        return false;
    }
    if (EditItemIndex >= 0) {
        EditUndoDue = 1;
        ApplyKeypadToSelection(true, valueSwitch, value, false);
        PlacingSymbol = 0;
        return false;
    }
    // With nothing selected the score is not changed yet; the layout is kept for the insertion
    // that is now pending.
    BeginPlacingRecord();
    KeypadInsertPending = 1;
    KeypadPendingLayout = layout;
    KeypadInsertNew = 0;
    return false;
}
