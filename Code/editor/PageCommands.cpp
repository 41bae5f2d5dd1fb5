/*
 * Carries out the toolbar's page steps by numeric id. The scanned-page steps pick a page index
 * from the page list and pass it to the showScannedPage hook, while the output steps change
 * CurrentScorePage directly and ask for a deferred refresh. Scanned indices count from 0, score
 * pages from 1.
 */
#include "PageCommands.h"

#include "pages/OutputHousekeeping.h"
#include "pages/PageStore.h"
#include "platform/Keys.h"
#include "score/StaveStreams.h"

PageCommandServices PageCommandHooks;

namespace {

bool ReadStarted(int32_t index)
{
    // The range tests come first, so a negative or too large index answers false without touching
    // the records.
    return index >= 0 && index < PageStore.PageCount && index < MaxPages && PageStore.records[index].readState >= 2;
}

void ShowScanned(int32_t index)
{
    if (PageCommandHooks.showScannedPage)
        PageCommandHooks.showScannedPage(index);
}

void PreviousScannedPage()
{
    const int32_t current = PageStore.CurrentPageIndex;
    if (current <= 0 || ReadStarted(current))
        return;
    if (!IsKeyDown(kKeyCommand, 1)) {
        ShowScanned(current - 1);
        return;
    }
    int32_t chosen = -1;
    // With Command held, the last selected entry before the current page wins, which is the
    // nearest one when the list ascends. Selection 1, 3, 6 with current 5 gives 3.
    for (int32_t i = 0; i < PageListSelection.count && i < MaxPages; ++i) {
        const int32_t p = PageListSelection.indices[i];
        if (p >= 0 && p < current && p < PageStore.PageCount)
            chosen = p;
    }
    if (chosen >= 0)
        ShowScanned(chosen);
}

void NextScannedPage()
{
    const int32_t current = PageStore.CurrentPageIndex;
    if (current >= PageStore.PageCount - 1 || ReadStarted(current + 1) || ReadStarted(current))
        return;
    if (!IsKeyDown(kKeyCommand, 1)) {
        ShowScanned(current + 1);
        return;
    }
    // Here the first entry after the current page wins: selection 1, 3, 6 with current 3 gives 6.
    for (int32_t i = 0; i < PageListSelection.count && i < MaxPages; ++i) {
        const int32_t p = PageListSelection.indices[i];
        if (p > current && p < PageStore.PageCount) {
            ShowScanned(p);
            return;
        }
    }
}

void OutputPageChanged()
{
    if (PageCommandHooks.showWaitImage)
        PageCommandHooks.showWaitImage();
    RequestDeferredOutputRefresh();
}

} // namespace

bool RunPageCommand(int32_t id)
{
    switch (id) {
    case PageCommandNone: return true;
    case PageCommandPreviousScanned: PreviousScannedPage(); return true;
    case PageCommandNextScanned: NextScannedPage(); return true;
    case PageCommandPreviousOutput:
        if (CurrentScorePage >= 2) {
            --CurrentScorePage;
            OutputPageChanged();
        }
        return true;
    case PageCommandNextOutput:
        if (CurrentScorePage < ScorePageCount) {
            ++CurrentScorePage;
            OutputPageChanged();
        }
        return true;
    default: return false;   // the scanner choice's pop-up does not exist on this platform
    }
}
