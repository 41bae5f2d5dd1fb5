#include "EditingHookup.h"

#include "Clipboard.h"
#include "DetailView.h"
#include "EditCommands.h"
#include "ItemDrags.h"
#include "KeypadPresses.h"
#include "MouseEditing.h"
#include "OutputView.h"
#include "PageImage.h"
#include "RhythmErrorList.h"
#include "Selection.h"
#include "UndoRing.h"
#include "pages/OutputHousekeeping.h"
#include "pages/ReadPositionCommands.h"
#include "pages/ScanBusy.h"
#include "pages/ScanFrame.h"
#include "pages/ScannedWindow.h"
#include "pages/SmallHelpers.h"
#include "platform/DrawingServices.h"
#include "platform/Keys.h"
#include "platform/ShellBridges.h"
#include "platform/WindowClients.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "render/ScoreView.h"
#include "score/EditRecords.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/ScoreServices.h"

#include <algorithm>
#include <vector>

namespace {
void (*OtherDragModes)() = nullptr;

void ClearOutputDragModes()
{
    ItemDragActive = PageDragActive = MarqueeActive = 0;
    if (OtherDragModes)
        OtherDragModes();
}

// An Option-click with a slur, hairpin or text current: the item is copied and pasted at the item
// under the pointer. The user's clipboard is set aside meanwhile and comes back whole.
void CopyCurrentToPointer()
{
    // The paste goes to the current item, so the item under the pointer becomes current for it (the
    // click puts the old one back). With the copy's own item current the paste would instead wait
    // for a click to place the clipboard, which is the user's again by then. On empty paper there
    // is nothing to hang a line or text on.
    const int32_t target = PickedItemIndex;
    if (target < 0 || target == EditItemIndex) {
        SystemBeep();
        return;
    }
    std::vector<ClipboardEntry> kept(Clipboard, Clipboard + ClipboardItemCount);
    const int32_t keptCount = ClipboardItemCount;
    CopySelection();
    PrepareDrawnItem(target);
    CurrentItemStaff = CurrentStaffRow;
    PasteClipboard();
    for (ClipboardEntry& e : Clipboard)
        e = ClipboardEntry{};
    std::copy(kept.begin(), kept.end(), Clipboard);
    ClipboardItemCount = keptCount;
}

void RedrawOutputWindowWhole()
{
    if (IsRealWindowHandle(OutputWindow))
        QueueWindowRedraw(OutputWindow);
}

// A click on empty paper: the current item's highlight goes.
void DropCurrentItem()
{
    if (EditItemIndex == -1)
        return;
    RedrawItemArea(CurrentItemBox[0], CurrentItemBox[2], CurrentItemBox[1], CurrentItemBox[3]);
    EditItemIndex = -1;
}

void UnhighlightRhythmError()
{
    if (RhythmErrorList.highlighted < 0)
        return;
    RhythmErrorList.highlighted = -1;
    if (IsRealWindowHandle(RhythmErrorWindow))
        QueueWindowRedraw(RhythmErrorWindow);
}
}

void InstallOutputEditing()
{
    WindowClients& c = CoreWindowClients();
    c.OutputWindowClick = OutputViewClick;
    // A click into a score without staves has no current item to keep.
    c.SetOutputCurrentItem = [](std::int32_t index) { EditItemIndex = index; };
    InitEditTemplates();
    if (!MouseEditingHooks.recordMayReplace)
        MouseEditingHooks.recordMayReplace = RecordMayReplace;
    // The keypad's insertion waits for the placing click like a created record.
    if (!KeypadHooks.beginPlacingRecord)
        KeypadHooks.beginPlacingRecord = BeginPlacingRecord;
    if (!KeypadHooks.applyKeypadButton)
        KeypadHooks.applyKeypadButton = [](int32_t layout, int32_t button) { ApplyKeypadButton(layout, button); };
    if (!OutputViewHooks.keyCommand)
        OutputViewHooks.keyCommand = [](uint32_t key) { OutputWindowKeyCommand(key); };
    OutputViewHooks.redrawSelection = RedrawSelection;
    OutputViewHooks.dropCurrentItem = DropCurrentItem;
    MouseEditingHooks.copyToPointer = CopyCurrentToPointer;
    KeypadHooks.unhighlightRhythmError = UnhighlightRhythmError;
    KeypadHooks.updateOutputCursor = SetOutputCursor;
    // The page drawing marks the bar of the rhythm-error row the user picked.
    RhythmClients.isSelectedRhythmError = IsRhythmErrorHighlighted;
    // Installed again (a second start in one process) it must not chain to itself: the release of
    // every press would then loop for ever.
    if (c.ClearEditorDragModes != nullptr && c.ClearEditorDragModes != ClearOutputDragModes && OtherDragModes == nullptr)
        OtherDragModes = c.ClearEditorDragModes;
    c.ClearEditorDragModes = ClearOutputDragModes;

    OutputWindowCalls calls = InstalledOutputWindowCalls;
    calls.saveUndoStep = [] { SaveUndoStep(); };
    // Command (Ctrl here) with a key signature stored or deleted acts on every staff.
    calls.commandKeyHeld = [] { return IsKeyDown(kKeyCommand, 0); };
    calls.syncViewOrigin = SyncViewOrigin;
    // After an edit the scanned page beside the score shows the edited page's source again.
    calls.refreshScannedView = [] {
        if (CoreWindowClients().UpdateScannedView)
            CoreWindowClients().UpdateScannedView(0, 1);
    };
    calls.redrawOutputWindow = [] {
        if (IsRealWindowHandle(OutputWindow))
            QueueWindowRedraw(OutputWindow);
    };
    // The page's image beside the score shows the edited item's source.
    calls.redrawCompanionView = [] {
        if (IsRealWindowHandle(OutputImageWindow))
            QueueWindowRedraw(OutputImageWindow);
    };
    // An edited area, and the box an edit asks to see: the views never scroll on their own here,
    // so the whole window is drawn again, which covers the area whatever its units.
    calls.redrawPageArea = [](int32_t, int32_t, int32_t, int32_t) { RedrawOutputWindowWhole(); };
    calls.scrollToBox = [](int32_t, int32_t, int32_t, int32_t) { RedrawOutputWindowWhole(); };
    InstallOutputWindowCalls(calls);

    ScoreServices services = InstalledScoreServices;
    services.clearUndoHistory = ClearUndoHistory;
    // A row highlighted in the old score's list would mark a bar of the next score as picked.
    services.clearRhythmErrorList = ClearRhythmErrorList;
    HousekeepingHooks.clearRhythmErrorList = ClearRhythmErrorList;
    // While a page is read into the score nothing else may change it.
    services.readingInProgress = [] { return ReadingActive.load(); };
    InstallScoreServices(services);
    HousekeepingHooks.clearUndoHistory = ClearUndoHistory;
    // When another score or page is shown the drawn items are drawn anew: an item picked or edited
    // in the old drawing would name another item of the new one (a cut after opening a second
    // score took the note at the old note's place).
    HousekeepingHooks.clearItemTable = CancelDrawnItemSelection;
    InstallDetailView();

    // Every view drawing asks the same question first.
    TheDrawingServices.isDrawingSuspended = IsDrawingSuspended;
    ScannedWindowHooks.drawingSuspended = IsDrawingSuspended;
    // While the scanner's preview is shown the page image is lit inside the scan frame only.
    PageImageHooks.scanBusy = [](PageImageScanArea* area) {
        if (!ScanBusy)
            return false;
        if (area)
            *area = PageImageScanArea{ScanFrame.left, ScanFrame.top, ScanFrame.right, ScanFrame.bottom};
        return true;
    };
    // The staff-order choice moves the current item's staff as one undoable edit.
    ReadPositionServices& position = ReadPositionHooks();
    position.selectedStaff = [] {
        const DrawnItemEntry* e = DrawnItemAt(EditItemIndex);
        return e ? int32_t(e->staff) : int32_t(-1);
    };
    position.saveUndoStep = [] { SaveUndoStep(); };
    position.clearRepeatedEditMerge = [] { UndoStepSaved = 0; };
    // Keys and the pointer's window changes wait while a stop of the reading task is pending.
    OutputViewHooks.readCancelRequested = ReadCancelPending;
}
