#include "EditingHookup.h"

#include "Clipboard.h"
#include "DetailView.h"
#include "EditCommands.h"
#include "ItemDrags.h"
#include "KeypadPresses.h"
#include "MouseEditing.h"
#include "OutputView.h"
#include "UndoRing.h"
#include "pages/OutputHousekeeping.h"
#include "platform/WindowClients.h"
#include "score/OutputWindowState.h"
#include "score/ScoreServices.h"

namespace {
void (*OtherDragModes)() = nullptr;

void ClearOutputDragModes()
{
    ItemDragActive = PageDragActive = MarqueeActive = 0;
    if (OtherDragModes)
        OtherDragModes();
}
}

void InstallOutputEditing()
{
    WindowClients& c = CoreWindowClients();
    c.OutputWindowClick = OutputViewClick;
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
    // Installed again (a second start in one process) it must not chain to itself: the release of
    // every press would then loop for ever.
    if (c.ClearEditorDragModes != nullptr && c.ClearEditorDragModes != ClearOutputDragModes && OtherDragModes == nullptr)
        OtherDragModes = c.ClearEditorDragModes;
    c.ClearEditorDragModes = ClearOutputDragModes;

    OutputWindowCalls calls = InstalledOutputWindowCalls;
    calls.saveUndoStep = [] { SaveUndoStep(); };
    InstallOutputWindowCalls(calls);

    ScoreServices services = InstalledScoreServices;
    services.clearUndoHistory = ClearUndoHistory;
    InstallScoreServices(services);
    HousekeepingHooks.clearUndoHistory = ClearUndoHistory;
    InstallDetailView();
}
