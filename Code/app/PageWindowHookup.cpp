#include "app/PageWindowHookup.h"

#include "app/MainWindowEvents.h"
#include "app/MenuCommands.h"
#include "app/PageListBox.h"
#include "pages/ImageFilePages.h"
#include "pages/OpenQueue.h"
#include "pages/OutputHousekeeping.h"
#include "pages/OutputPointer.h"
#include "pages/PageManagerModel.h"
#include "pages/ReadPositionCommands.h"
#include "pages/ScanBusy.h"
#include "pages/ScanRun.h"
#include "pages/ScannedWindow.h"
#include "pages/SmallHelpers.h"
#include "pages/StandIns.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "reading/task/PagePreparation.h"
#include "reading/task/PageReadingCoordinator.h"
#include "reading/task/ReadingEvents.h"
#include "reading/task/ReadingTask.h"
#include "score/OutputWindowState.h"
#include "score/ScorePages.h"

#include <algorithm>
#include <string>

namespace {

void DismissIfOpen(window_handle window)
{
    if (IsRealWindowHandle(window))
        Wimp_DismissWindow(window);
}

// The task has loaded and prepared its page and found its staves.
bool ReadingPastStaves() { return ReadingActive.load() && ReadingRun.ReadingTaskBusy.load() == 0; }

int32_t ReadingPercent()
{
    const int64_t total = ReadingRun.ProgressTotal.load();
    if (total <= 0)
        return 0;
    return int32_t(std::clamp<int64_t>(int64_t(ReadingRun.ProgressCount.load()) * 100 / total, 0, 100));
}

// The page manager's neighbours: its rows follow what the reading task, the scanned-page window
// and the output window are doing.
void InstallPageManagerNeighbours()
{
    PageManagerServices& h = PageManagerHooks();
    h.readingPastPreparation = ReadingPastStaves;
    h.readingProgress = ReadingPercent;
    h.clearScannedLinked = [] { ScannedViewState.ScannedLinked = false; };
    h.cancelDeferredPageLoad = CancelDeferredPageImage;
    h.dismissScannedAndOutput = [] {
        DismissIfOpen(ScannedWindow);
        DismissIfOpen(OutputWindow);
    };
    h.trackOutputPointer = [] { TrackOutputPointer(true, true); };
    h.resizePageManagerWindow = ResizeViewPagesPane;
    h.workWindowOpen = [] {
        return MainWindowIsVisible(ScannedWindow) || MainWindowIsVisible(OutputWindow) ||
               MainWindowIsVisible(HandwritingWindow);
    };
}

// A page record deleted or the records' marks changed: the windows showing the list follow.
void InstallPageStoreWindows()
{
    PageStoreHooks.closeScannedWindow = [] {
        DismissIfOpen(ScannedWindow);
        ScannedViewState.ScannedLinked = false;
    };
    PageStoreHooks.retitleScannedWindow = [] {
        if (IsRealWindowHandle(ScannedWindow))
            RetitleScannedWindow();
    };
    PageStoreHooks.fillPageList = [] {
        if (PageListDialog && PageListBox)
            FillPageList(PageListDialog, PageListBox, true, false);
    };
}

}  // namespace

void InstallPageWindowCalls()
{
    InstallPageManagerNeighbours();
    InstallPageStoreWindows();

    // A quick page turn loads the page's data the way a full one does, from the page list or
    // from the score's page as the flag says.
    ScannedWindowHooks.loadPageData = [](int32_t index, bool flag) { LoadPageData(flag, flag, nullptr, index); };
    ScannedWindowHooks.readingStavesFound = ReadingPastStaves;
    ScannedWindowHooks.showReadingReport = ShowPageReadReport;

    OpenQueueActions& open = OpenQueueServices();
    open.scannedWindowOpen = [] { return MainWindowIsVisible(ScannedWindow); };
    open.refreshPageWindows = RefreshPageWindows;
    // Page images opened from the Finder or a drop are read as the page manager's ticks say.
    open.continueReadingRun = ContinueReadingRun;

    // An image opened with its stave side file takes the next default page name; the buffer is
    // the image's name (CurrentImagePath), and a page name is shorter than it.
    PagePreparationHooks().makeNextPageName = [](TCHAR* name) {
        const std::u16string next = MakeDefaultPageName();
        const std::size_t n = std::min<std::size_t>(next.size(), PageNameUnits - 1);
        std::copy_n(next.data(), n, name);
        name[n] = 0;
    };
    // An image the program cannot take ends the scanner's preview and closes the window it opened.
    ImageFilePageHooks().endScanBusy = [] { EndScanBusy(false); };
    ImageFilePageHooks().dismissScannedWindow = [] { DismissIfOpen(ScannedWindow); };

    // The read-position choice reads the page shown into the score at the place chosen.
    ReadPositionHooks().startReadingPage = [](int32_t, int32_t scorePosition) {
        ReadPageIntoScoreAt(scorePosition, false);
    };

    OutputWindowCalls calls = InstalledOutputWindowCalls;
    // An edit of a freshly read page takes its "new" mark off the page manager's row.
    calls.clearPageManagerMark = ClearPageEntryMark;
    // The title's star comes with the edit, not with the next save or zoom.
    calls.showScoreUnsaved = [] { SetScoreModified(false); };
    InstallOutputWindowCalls(calls);
}
