#include "EditingHookup.h"

#include "Clipboard.h"
#include "EditCommands.h"
#include "ItemDrags.h"
#include "MouseEditing.h"
#include "OutputView.h"
#include "UndoRing.h"
#include "pages/OutputHousekeeping.h"
#include "platform/WindowClients.h"
#include "score/OutputWindowState.h"
#include "score/ScoreServices.h"

namespace {
void (*OtherDragModes)() = nullptr;
}

void InstallOutputEditing()
{
    WindowClients& c = CoreWindowClients();
    c.OutputWindowClick = OutputViewClick;
    InitEditTemplates();
    if (!MouseEditingHooks.recordMayReplace)
        MouseEditingHooks.recordMayReplace = RecordMayReplace;
    if (!OutputViewHooks.keyCommand)
        OutputViewHooks.keyCommand = [](uint32_t key) { OutputWindowKeyCommand(key); };
    if (c.ClearEditorDragModes != nullptr && OtherDragModes == nullptr)
        OtherDragModes = c.ClearEditorDragModes;
    c.ClearEditorDragModes = [] {
        ItemDragActive = PageDragActive = MarqueeActive = 0;
        if (OtherDragModes)
            OtherDragModes();
    };

    OutputWindowCalls calls = InstalledOutputWindowCalls;
    calls.saveUndoStep = [] { SaveUndoStep(); };
    InstallOutputWindowCalls(calls);

    ScoreServices services = InstalledScoreServices;
    services.clearUndoHistory = ClearUndoHistory;
    InstallScoreServices(services);
    HousekeepingHooks.clearUndoHistory = ClearUndoHistory;
}
