#include "reading/task/ReadingEvents.h"

#include "pages/PageManagerLayout.h"
#include "pages/PageStore.h"
#include "pages/SmallHelpers.h"
#include "pages/StandIns.h"
#include "pages/StaveEditing.h"
#include "platform/ReaderEvents.h"
#include "platform/MemoryBlocks.h"
#include "platform/Tasks.h"
#include "reading/task/PageReadingCoordinator.h"
#include "reading/interpretation/ReadPageInsertion.h"
#include "reading/task/HookCalls.h"
#include "reading/task/ReadingTask.h"
#include "score/PageData.h"

#include <algorithm>
#include <memory>

namespace {

ReadingMainThreadServices gMain;

int32_t ScorePages()
{
    if (gMain.scorePageCount)
        return gMain.scorePageCount();
    return PageStoreHooks.scorePageCount ? PageStoreHooks.scorePageCount() : 0;
}

void Report(const char* key)
{
    if (gMain.reportMessage)
        gMain.reportMessage(key);
}

}  // namespace

ReadingMainThreadServices& ReadingMainThreadHooks() { return gMain; }

bool StartReadingPage(int32_t index, int32_t)
{
    if (index < 0 || index >= PageStore.PageCount)
        return false;
    // The engine's state is one for the program: a stave search running in the background has it.
    if (StaveSearchRunning()) {
        Report("ER_noreadinfindstaves");
        return false;
    }
    const int32_t pages = ScorePages();
    if (pages > 399) {
        Report("ER_maxpges2");
        return false;
    }
    CallHook(gMain.copyAutomaticMargins);
    ReadingRun.ProgressTotal = 1;
    ReadingRun.ProgressCount = 0;
    ReadingRun.ReadingPageIndex = index;
    CallHook(gMain.clearPreferencesRequest);

    const CPageRecord& r = PageStore.records[index];
    ReadingPageRequest request;
    request.pageId = r.pageId;
    request.readState = r.readState;
    request.flags = r.flags;
    request.dpi = r.dpi;
    request.scorePages = pages;
    if (gMain.fillSettings)
        gMain.fillSettings(request);

    // The handwriting layer may hold the score for a while; a Read does not wait for ever.
    if (Mutex_Lock(&HandScoreLock, kHandScoreWaitMs) != 0) {
        Report("ER_handscorebusy");
        return false;
    }
    const bool started = BeginMultitasking(request);
    Mutex_Unlock(&HandScoreLock);
    return started;
}

bool LowAccuracy(int32_t bars, int32_t faultyBars)
{
    return bars > 0 && faultyBars * 100 / bars >= 30;
}

bool MarkLowAccuracyPage()
{
    if (!gMain.showAccuracyWarning || !gMain.showAccuracyWarning())
        return true;
    int32_t bars = 0, faulty = 0;
    bool flag = false;
    if (!gMain.findRhythmErrorBars || !gMain.findRhythmErrorBars(&bars, &faulty, &flag))
        return false;
    const bool advanced = gMain.advancedCorrection && gMain.advancedCorrection();
    if ((!flag && !advanced) || !LowAccuracy(bars, faulty))
        return false;
    const int32_t i = ReadingRun.ReadingPageIndex;
    if (i < 0 || i >= PageStore.PageCount)
        return false;
    PageStore.records[i].flags |= kPageAccuracyWarning;
    return true;
}

void FinishReadingOnMainThread()
{
    CallHook(gMain.useOutputWindowZoom);
    // Behind a report of this page the list already shows the run as ended.
    RedrawPageManager();
    if (ReadingRun.PageProduced && !ReadStopFlag) {
        // A page that failed after some of its groups were inserted counts as partly read.
        if (ReadingRun.PagePartlyRead)
            if (CPageRecord* r = PageRecordById(ReadingRun.ReadingPageId))
                r->readState = 2;
        MarkLowAccuracyPage();
        CallHook(gMain.writePageIndex);
        const int32_t pages = ScorePages();
        if (pages >= 2) {
            const int32_t current = gMain.currentScorePage ? gMain.currentScorePage() : 0;
            // The page went in before the one shown, which moved along with it. The user may have
            // turned to the new page itself before this end arrived: the shown page stays on it
            // then, never past the end of the score.
            if (ReadingRun.ScorePagePosition <= current)
                CallHook(gMain.setCurrentScorePage, std::min(current + 1, pages));
            CallHook(gMain.pagePositionChanged);
        } else if (pages == 1) {
            CallHook(gMain.firstPageRead);
            if (!AnyPageSelectedForReading())
                ShowScorePageReadReport(gMain.currentScorePage ? gMain.currentScorePage() : 1);
            CallHook(gMain.firstPageShown);
        }
        CallHook(gMain.setScoreModified, false);
    } else if (!ReadStopFlag) {
        // A page that gave no music says why (no staves, the stave report) as soon as its read
        // ends; otherwise the Read would end in silence with the score unchanged.
        if (const CPageRecord* r = PageRecordById(ReadingRun.ReadingPageId); r && (r->flags & kPageReportPending))
            ShowPageReadReport(int32_t(r - PageStore.records));
    }
    CallHook(gMain.scoreChanged);
    CallHook(gMain.validateOutputToolbar);
    CallHook(gMain.afterReadingEnded);
    // The page's row goes from "Stop reading" to its new state now, through the page list's own
    // redraw: a redraw asked of its window handle is lost while the handle names no window.
    RedrawPageManager();
    ContinueReadingRun();
}

void HandReadPageDataToOutput()
{
    // A whole copy would leave both records on the reading stream tables and the output page
    // without its scan; the reading record's own images would be lost by the emptying.
    uint8_t** const outputStreams = OutputPageData.streamData;
    int32_t* const outputLengths = OutputPageData.streamLengths;
    void* const outputImages[2] = {OutputPageData.imageBlocks[0], OutputPageData.imageBlocks[1]};
    uint8_t** const readingStreams = ReadingPageData.streamData;
    int32_t* const readingLengths = ReadingPageData.streamLengths;
    for (void*& block : ReadingPageData.imageBlocks)
        if (block)
            Block_Free(block);
    OutputPageData = ReadingPageData;
    OutputPageData.streamData = outputStreams;
    OutputPageData.streamLengths = outputLengths;
    OutputPageData.imageBlocks[0] = outputImages[0];
    OutputPageData.imageBlocks[1] = outputImages[1];
    const auto empty = std::make_unique<PageData>();
    ReadingPageData = *empty;
    ReadingPageData.streamData = readingStreams;
    ReadingPageData.streamLengths = readingLengths;
}

void ContinueReadingRun() { ReadNextPage(); }

void InstallReadingEvents()
{
    ReaderEventHandlers& h = CoreReaderEventHandlers();
    h.FinishReadingOnMainThread = FinishReadingOnMainThread;
    h.ReadNextPage = ReadNextPage;
    if (!h.InsertReadPageIntoScore)
        h.InsertReadPageIntoScore = [] {
        if (gMain.insertReadPageIntoScore)
            gMain.insertReadPageIntoScore();
        else
            InsertReadPageIntoScore();
    };
    ReadingReports().showMessage = [](const char* key) { Report(key); };
}
