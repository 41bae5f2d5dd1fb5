/*
 * Holds the output window's state in globals that the edits share, and answers small queries
 * through installed calls, with a fixed default where one is empty.
 */
#include "score/OutputWindowState.h"

#include "score/StaveStreams.h"

int32_t PickedItemIndex = -1;
int16_t SelectedItemList[SelectedItemCapacity];
int16_t SelectedItemCount = 0;
int32_t CurrentStaffRow = -2;
int32_t CurrentVoice = 0;
OutputCaretRecord OutputCaret;
OutputViewMetricsRecord OutputViewMetrics;
OutputWindowCalls InstalledOutputWindowCalls;

void InstallOutputWindowCalls(const OutputWindowCalls& calls)
{
    InstalledOutputWindowCalls = calls;
}

void ResetOutputWindowState()
{
    PickedItemIndex = -1;
    // Unused slots get -1, since 0 would name the first drawn item.
    for (int16_t& s : SelectedItemList)
        s = -1;
    SelectedItemCount = 0;
    CurrentStaffRow = -2;
    CurrentVoice = 0;
    OutputCaret = OutputCaretRecord{};
    OutputViewMetrics = OutputViewMetricsRecord{};
    // The calls go too, so they need installing again after a reset.
    InstalledOutputWindowCalls = OutputWindowCalls{};
}

bool CommandKeyHeld()
{
    return InstalledOutputWindowCalls.commandKeyHeld && InstalledOutputWindowCalls.commandKeyHeld();
}

bool AutomaticPageMarginsOn()
{
    return !InstalledOutputWindowCalls.automaticPageMargins || InstalledOutputWindowCalls.automaticPageMargins();
}

bool MultipleSelectionActive()
{
    // Goes by the count alone, so slots holding -1 within it still count.
    return SelectedItemCount > 0;
}
