#include "score/ScorePages.h"

#include "platform/AlertBox.h"
#include "platform/Clocks.h"
#include "platform/FileLayer.h"
#include "platform/MemoryBlocks.h"
#include "platform/Messages.h"
#include "platform/Folders.h"
#include "platform/Tasks.h"
#include "platform/WindowClients.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "platform/TimeStamp.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "score/BarsAndSystems.h"
#include "score/OutputWindowState.h"
#include "score/ScoreFile.h"
#include "score/ScoreServices.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

ScorePageEntry ScorePageTable[MaxScorePages];
int32_t SavedPageKeys[MaxScorePages];
int32_t LayoutStamp[MaxScorePages];
bool PageHasNoBoxes = true;
bool CurrentPageHasScan = false;
bool ScoreModified = false;
int32_t ScorePageWidth = 0, ScorePageHeight = 0;
int32_t ScoreStaffHeight = 1, ScoreStaffWidth = 1;
StaffEntry CurrentPageStaves[PageStaffEntries];
int32_t CurrentPageStaffCount = 0;

namespace {

const ScoreServices& S() { return InstalledScoreServices; }
bool Reading() { return S().readingInProgress && S().readingInProgress(); }
void ClearDrawnItems()
{
    if (S().clearDrawnItems)
        S().clearDrawnItems();
}
void SetPicked(int32_t index)
{
    if (S().setPickedItem)
        S().setPickedItem(index);
}
void NewPageShown()
{
    // The caret's place was on the page left: on the new page the cursor stands at the start of
    // its first staff until the user puts it elsewhere.
    OutputCaret.viewLeft = OutputCaret.viewRight = 0;
    OutputCaret.pageX = OutputCaret.pageY = 0;
    OutputCaret.row = -1;
    if (S().newPageShown)
        S().newPageShown();
}
void SetScanName(PageData& page, const char* name)
{
    std::strncpy(page.scanName, name, sizeof page.scanName - 1);
    page.scanName[sizeof page.scanName - 1] = 0;
}
void SetWaitMarker(PageData& page)
{
    SetScanName(page, "waitimage!\xA3");
}
void ReleaseImageBlocks()
{
    for (void*& block : OutputPageData.imageBlocks)
        if (block)
            Block_Free(block);
}
void FreeAllScoreStreams()
{
    for (int s = 0; s < UsedStreamSlots; ++s) {
        FreeScoreStream(s);
        StaveStreamTable.lengths[s] = 0;
    }
}
template <class F, class... A> void Call(F f, A... a)
{
    if (f)
        f(a...);
}
void RedrawWindow(window_handle window)
{
    if (IsRealWindowHandle(window))
        QueueWindowRedraw(window);
}
void SortPageList(int32_t* keepIndex)
{
    Call(S().sortPageEntries, keepIndex);
}
bool KeyInPageList(int32_t key)
{
    uint16_t id;
    int16_t resolution;
    return S().pageListEntryForKey && S().pageListEntryForKey(key, &id, &resolution);
}

// The score after its last page has gone: no streams, no pages, no sizes.
void EmptyScoreState()
{
    FreeAllScoreStreams();
    for (int32_t& key : SavedPageKeys)
        key = -1;
    ScorePageCount = 0;
    CurrentScorePage = 0;
    OutputPageData.staffCount = 0;
    // The page's staves stay in the record, moved by the page offset the output page drew them
    // at: they go back onto the scan as the offset goes. Left moved, the next write of the page's
    // data file (a Read of the page starts with one) stored them beside the page's lines, and the
    // read took them up as the page's own staves.
    PutStavesOnScan(OutputPageData);
    OutputPageData.pageWidth = OutputPageData.pageHeight = 0;
    ScorePageWidth = ScorePageHeight = 0;
    ScoreStaffHeight = ScoreStaffWidth = 1;
    PageHasNoBoxes = true;
    CurrentPageHasScan = false;
    // The staff of the last edit goes with its score: the next score would be drawn with that row
    // as the one edited and every other shaded.
    CurrentStaffRow = -2;
    ClearDrawnItems();
    Call(S().resetTempFolders);
    Call(S().zeroOutputPageMetrics);
}

} // namespace

void ResetScorePages()
{
    // No pages and none current: a score left counting the pages of another would show, save and
    // delete pages whose tables were just emptied.
    ScorePageCount = 0;
    CurrentScorePage = 0;
    for (auto& e : ScorePageTable)
        e = ScorePageEntry{};
    for (int32_t& k : SavedPageKeys)
        k = -1;
    for (int32_t& k : LayoutStamp)
        k = -1;
    PageHasNoBoxes = true;
    CurrentPageHasScan = false;
    ScoreModified = false;
    ScorePageWidth = ScorePageHeight = 0;
    ScoreStaffHeight = ScoreStaffWidth = 1;
    for (auto& e : CurrentPageStaves)
        e = StaffEntry{};
    CurrentPageStaffCount = 0;
    ReleaseImageBlocks();
    for (PageData* page : {&OutputPageData, &ReadingPageData}) {
        page->rectangleCount = 0;
        page->staffCount = 0;
        page->staffTableCount = 0;
        page->pageWidth = page->pageHeight = page->pageOffsetX = page->pageOffsetY = 0;
        std::memset(page->shapesValid, 0, sizeof page->shapesValid);
        std::memset(page->shapesEdited, 0, sizeof page->shapesEdited);
        std::memset(page->staffNames, 0, sizeof page->staffNames);
        page->scanName[0] = 0;
    }
    AttachPageStreamTables();
}

bool ShowPage(int32_t page, bool backupFlag, bool refreshWindow, bool defer)
{
    if (ScorePageCount <= 0)
        return false;
    if (refreshWindow)
        Call(S().refreshOutputWindow, true);
    page = std::clamp(page, 1, ScorePageCount);
    if (page == CurrentScorePage)
        return false;
    if (defer) {
        // Quick page turns cost one refresh, made a little after the last of them.
        CurrentScorePage = page;
        Call(S().showWaitImage);
        NewPageShown();
        Call(S().requestDeferredOutputRefresh);
        return true;
    }
    const int32_t previous = CurrentScorePage;
    CurrentScorePage = page;
    Call(S().updateOutputPageNumber);
    if (S().autoSavePending && S().autoSavePending()) {
        // The backup is of the page being left: it is written while that page is still current.
        CurrentScorePage = previous;
        Call(S().autoSaveScore, true, backupFlag);
        CurrentScorePage = page;
    }
    if (IsRealWindowHandle(ScannedWindow))
        Wimp_DismissWindow(ScannedWindow);
    OutputPageData.rectangleCount = 0;
    ClearDrawnItems();
    CurrentPageHasScan = false;
    SetWaitMarker(OutputPageData);
    if (CoreWindowClients().UpdateScannedView)
        CoreWindowClients().UpdateScannedView(0, 0);
    LoadPageData(false, false, nullptr);
    Call(S().cancelOutputSelection);
    NewPageShown();
    findPrevailingTimeSignature();
    Call(S().measurePageExtentAnew);
    Call(S().relayoutScoreView, true, true);
    Call(S().showPageReadReport, page);
    return true;
}

bool IsHandwrittenPage(int32_t pageListIndex)
{
    uint32_t flags = 0;
    return pageListIndex >= 0 && S().pageListEntryFlags && S().pageListEntryFlags(pageListIndex, &flags) &&
           (flags & 0x8000) != 0;
}

bool IsCurrentPageHandwritten()
{
    return IsHandwrittenPage(S().currentPageListIndex ? S().currentPageListIndex() : -1);
}

int32_t SetCurrentPage(int32_t page, int32_t staff, int32_t offset, PageData* pageData)
{
    PageData& data = pageData ? *pageData : OutputPageData;
    if (&data == &OutputPageData && (page != CurrentScorePage || data.rectangleCount == 0)) {
        if (page < 1 || page > ScorePageCount)
            return -1;
        CurrentScorePage = page;
        LoadPageData(false, false, nullptr);
        MakeDisplayStaffTable(true);
    }
    int32_t count = 0;
    DrawnItemEntry* items = S().drawnItems ? S().drawnItems(&count) : nullptr;
    const int32_t limit = std::min<int32_t>(count, data.rectangleCount);
    for (int32_t i = 0; items && i < limit; ++i)
        if (items[i].staff == staff && items[i].offset == offset)
            return i;
    return -1;
}

namespace {

// The output view measures the page anew, except for a handwritten page loaded from the page list
// (its view is the handwriting window's).
void OutputPageMetricsAfterLoad(bool fromPageList, int32_t pageListIndex)
{
    if (fromPageList && IsHandwrittenPage(pageListIndex))
        return;
    Call(S().measurePageExtentAnew);
    Call(S().computeOutputPageMetrics, false, false);
}

// Reads the data file of a page id into `data`: its staves (moved by the page's offset, as the
// output page draws them), shapes, boxes and page fields, with the score's page size and no offset
// where the file has none. The staff table as the file holds it also goes to `fileStaves` and
// `fileStaffCount` unless they are null. False when the file is missing or damaged: `data` then has
// no staves and no boxes, and the staff table copy is left as it was.
bool ReadPageDataFile(uint16_t id, PageData& data, StaffEntry* fileStaves, int32_t* fileStaffCount,
                      PageDataFileFacts& facts)
{
    data.pageWidth = ScorePageWidth;
    data.pageHeight = ScorePageHeight;
    data.pageOffsetX = data.pageOffsetY = 0;

    TCHAR path[kFilePathUnits];
    std::vector<uint8_t> bytes;
    bool found = false;
    for (bool temporary : {true, false})
        if (!found && PageDataFilePath(path, id, temporary) && File_Exists(path))
            found = ReadWholeFile(path, bytes, std::size_t(64) << 20);
    // The file is decoded into a record of its own: a damaged file changes nothing it describes.
    std::unique_ptr<PageData> decoded(new PageData);
    if (found && !DecodePageDataFile(bytes.data(), bytes.size(), *decoded, facts))
        found = false;

    data.stavesPageId = id;
    if (!found) {
        data.staffTableCount = 0;
        data.rectangleCount = 0;
        return false;
    }
    const int32_t n = decoded->staffTableCount;
    data.staffTableCount = n;
    if (fileStaffCount)
        *fileStaffCount = n;
    for (int s = 0; s < n; ++s) {
        data.staves[s] = decoded->staves[s];
        if (fileStaves)
            fileStaves[s] = decoded->staves[s];
        data.shapesValid[s] = decoded->shapesValid[s];
        data.shapesEdited[s] = decoded->shapesEdited[s];
        if (decoded->shapesValid[s])
            std::memcpy(data.lineShapes[s], decoded->lineShapes[s], sizeof data.lineShapes[s]);
    }
    data.rectangleCount = decoded->rectangleCount;
    std::memcpy(data.rectangles, decoded->rectangles, sizeof(data.rectangles[0]) * std::size_t(data.rectangleCount));
    std::memcpy(data.rectangleValues, decoded->rectangleValues,
                sizeof(data.rectangleValues[0]) * std::size_t(data.rectangleCount));
    if (facts.hasPageFields) {
        data.pageWidth = decoded->pageWidth;
        data.pageHeight = decoded->pageHeight;
        data.pageOffsetX = decoded->pageOffsetX;
        data.pageOffsetY = decoded->pageOffsetY;
        for (int s = 0; s < n; ++s)
            ShiftStaffEntry(data.staves[s], data.pageOffsetX, data.pageOffsetY);
    }
    return true;
}

// The boxes of a score page's file count only when they were saved with the page's present
// layout (its stamp) and the page has staves to lay them out on.
bool BoxesFitLayout(int32_t page, const PageData& data, const PageDataFileFacts& facts)
{
    return page >= 1 && page <= ScorePageCount && facts.stamp == LayoutStamp[page - 1] && data.rectangleCount > 0 &&
           data.staffTableCount > 0;
}

// Writes the data file of a score page from the record, with the staff table as the file holds it
// and the page offset given.
bool WritePageDataFile(int32_t page, const PageData& data, const StaffEntry* staves, int32_t staffCount,
                       int32_t offsetX, int32_t offsetY, bool newStamp, bool temporary)
{
    if (data.rectangleCount == 0 || page < 1 || page > ScorePageCount)
        return true;
    const ScorePageEntry& entry = ScorePageTable[page - 1];
    if (entry.id == NoPageId)
        return true;
    // Little room left on the disc is worth a warning; the data is written all the same. A size
    // that cannot be measured (-1) warns of nothing.
    const int64_t free = S().freeDiskSpace ? S().freeDiskSpace() : GetFreeDiskSpace(nullptr);
    if (free >= 0 && free <= LowDiscSpaceBytes)
        reportMessage(nullptr, "ER_discspcr");
    TCHAR path[kFilePathUnits];
    if (!PageDataFilePath(path, entry.id, temporary, true)) {
        reportMessage(nullptr, "ER_nopagedata");
        return false;
    }
    int32_t stampPage = page;
    for (int32_t p = 1; p <= ScorePageCount; ++p)
        if (SavedPageKeys[p - 1] == entry.key && entry.key != -1) {
            stampPage = p;
            break;
        }
    if (newStamp)
        LayoutStamp[stampPage - 1] = newUniquePageId();
    const auto bytes = EncodePageDataFile(data, staves, staffCount, LayoutStamp[stampPage - 1], offsetX, offsetY);
    // A temporary copy is made again from the score file: it needs no sync.
    if (!(temporary ? WriteWorkingFile : WriteFileSafely)(path, bytes, kFileTypeData)) {
        reportMessage(nullptr, "ER_nopagedata");
        return false;
    }
    if (newStamp)
        SavedPageKeys[page - 1] = entry.key;
    return true;
}

} // namespace

void LoadPageData(bool fromPageList, bool noTableCopy, PageData* pageData, int32_t pageListIndex)
{
    PageData& data = pageData ? *pageData : OutputPageData;
    const bool output = &data == &OutputPageData;
    uint16_t id = NoPageId;
    if (!fromPageList) {
        if (CurrentScorePage < 1 || CurrentScorePage > ScorePageCount)
            return;
        id = ScorePageTable[CurrentScorePage - 1].id;
        if (id == NoPageId)
            return;
    } else {
        if (pageListIndex < 0 && S().currentPageListIndex)
            pageListIndex = S().currentPageListIndex();
        if (pageListIndex < 0 || !S().pageListEntryId || !S().pageListEntryId(pageListIndex, &id))
            return;
    }
    PageDataFileFacts facts;
    if (!ReadPageDataFile(id, data, noTableCopy ? nullptr : CurrentPageStaves,
                          noTableCopy ? nullptr : &CurrentPageStaffCount, facts)) {
        if (output) {
            CurrentPageStaffCount = 0;
            PageHasNoBoxes = true;
            SetPicked(-1);
            OutputPageMetricsAfterLoad(fromPageList, pageListIndex);
        }
        return;
    }
    if (output) {
        // A page-list page loaded while the score shows no page has no score page to take its
        // resolution, scan and stamp from: its boxes cannot be trusted.
        const bool scorePage = CurrentScorePage >= 1 && CurrentScorePage <= ScorePageCount;
        if (scorePage) {
            data.resolution = ScorePageTable[CurrentScorePage - 1].resolution;
            CurrentPageHasScan = KeyInPageList(SavedPageKeys[CurrentScorePage - 1]);
            if (!CurrentPageHasScan)
                SetScanName(data, "NoScan");
        }
        // The staff height and width, and with them the output zoom, follow the page's staves.
        Call(S().computePageStaffMetrics, &data);
        if (scorePage && BoxesFitLayout(CurrentScorePage, data, facts)) {
            PageHasNoBoxes = false;
        } else {
            data.rectangleCount = 0;
            SetPicked(-1);
            PageHasNoBoxes = true;
        }
    }
    if (output)
        OutputPageMetricsAfterLoad(fromPageList, pageListIndex);
}

bool LoadScorePageRecord(int32_t page, PageData& record, StaffEntry* fileStaves, int32_t* fileStaffCount)
{
    if (page < 1 || page > ScorePageCount || ScorePageTable[page - 1].id == NoPageId)
        return false;
    // The score's part of a page record: every page reads the same streams under the same staves.
    record.staffCount = OutputPageData.staffCount;
    record.streamData = OutputPageData.streamData;
    record.streamLengths = OutputPageData.streamLengths;
    std::memcpy(record.staffNames, OutputPageData.staffNames, sizeof record.staffNames);
    record.resolution = ScorePageTable[page - 1].resolution;
    *fileStaffCount = 0;
    PageDataFileFacts facts;
    // A page without its file is laid out from its streams alone, with no staves and no boxes.
    if (ReadPageDataFile(ScorePageTable[page - 1].id, record, fileStaves, fileStaffCount, facts) &&
        !BoxesFitLayout(page, record, facts))
        record.rectangleCount = 0;
    return true;
}

bool SavePageData(bool newStamp, bool temporary, PageData* pageData)
{
    PageData& data = pageData ? *pageData : OutputPageData;
    const bool output = &data == &OutputPageData;
    int32_t page = CurrentScorePage;
    if (!output)
        page = S().readingTargetPage ? S().readingTargetPage() : 0;
    return WritePageDataFile(page, data, output ? CurrentPageStaves : data.staves,
                             output ? CurrentPageStaffCount : data.staffTableCount, output ? data.pageOffsetX : 0,
                             output ? data.pageOffsetY : 0, newStamp, temporary);
}

bool ScorePageHasWorkingCopy(int32_t page)
{
    TCHAR path[kFilePathUnits];
    return page >= 1 && page <= ScorePageCount && ScorePageTable[page - 1].id != NoPageId &&
           PageDataFilePath(path, ScorePageTable[page - 1].id, true) && File_Exists(path);
}

bool SaveScorePageRecord(int32_t page, const PageData& record, const StaffEntry* fileStaves, int32_t fileStaffCount,
                         bool temporary)
{
    return WritePageDataFile(page, record, fileStaves, fileStaffCount, record.pageOffsetX, record.pageOffsetY, false,
                             temporary);
}

void DeletePage(bool silent, int32_t* pageListIndex)
{
    if (ScorePageCount <= 0 || CurrentScorePage <= 0)
        return;
    if (Reading()) {
        if (silent && CurrentScorePage == 1)
            reportMessage(nullptr, "ER_nodel1inread");
        if (!silent || CurrentScorePage == 1)
            return;
    }
    if (!silent && ScorePageCount == 1) {
        DiscardScore(nullptr, true, true);
        return;
    }
    if (!silent) {
        TCHAR text[512], title[64];
        getMessage("MGS_delpage", text, 512);
        getMessage("MGS_warning", title, 64);
        if (!IsMainTask() || RunAlertBox(text, title, AlertYesNo) != AlertAnswerYes)
            return;
        if (S().stopPlayback)
            S().stopPlayback();
        CurrentPageHasScan = false;
    }
    const int32_t page = CurrentScorePage;
    const ScorePageEntry entry = ScorePageTable[page - 1];
    // The scanned page the score page was read from no longer belongs to a score.
    if (S().unlinkPageListEntry && S().unlinkPageListEntry(SavedPageKeys[page - 1]))
        CurrentPageHasScan = true;
    if (OutputPageData.rectangleCount != 0 && entry.id != NoPageId) {
        TCHAR path[kFilePathUnits];
        if (PageDataFilePath(path, entry.id, true)) {
            if (File_Exists(path))
                File_Delete(path);
            std::u16string image = std::u16string(path) + u".tif";
            if (File_Exists(image.c_str()))
                File_Delete(image.c_str());
        }
    }
    const bool lastPage = page == ScorePageCount;
    for (int s = 0; s < UsedStreamSlots; ++s) {
        uint8_t* data = StaveStreamTable.data[s];
        const int32_t length = StaveStreamTable.lengths[s];
        if (!data || length <= 0)
            continue;
        const int32_t start = std::clamp(PageStartTable[page - 1][s], 0, length);
        const int32_t end = lastPage ? length : std::clamp(PageStartTable[page][s], start, length);
        int32_t removed = end - start;
        std::memmove(data + start, data + end, std::size_t(length - end));
        int32_t newLength = length - removed;
        for (int32_t p = page; p < ScorePageCount; ++p)
            PageStartTable[p - 1][s] = PageStartTable[p][s] - removed;
        if (lastPage && removed > 0) {
            // The end mark went with the page: the stream ends after the new last page.
            data[newLength++] = EndOfStreamItem;
            --removed;
        }
        StaveStreamTable.lengths[s] = newLength;
        if (removed > 0)
            GrowScoreStream(s, -removed);
    }
    for (int32_t p = page; p < ScorePageCount; ++p) {
        ScorePageTable[p - 1] = ScorePageTable[p];
        SavedPageKeys[p - 1] = SavedPageKeys[p];
        LayoutStamp[p - 1] = LayoutStamp[p];
    }
    ScorePageTable[ScorePageCount - 1] = ScorePageEntry{};
    SavedPageKeys[ScorePageCount - 1] = -1;
    LayoutStamp[ScorePageCount - 1] = -1;
    if (Reading() && S().scorePageDeleted)
        S().scorePageDeleted(page);
    --ScorePageCount;
    // Each undo step holds the whole score as it was: an Undo now would put the page back in the
    // score while its scanned page, unlinked above, waits to be read again.
    if (S().clearUndoHistory)
        S().clearUndoHistory();
    ClearDrawnItems();
    if (!silent) {
        if (ScorePageCount == 0) {
            ReleaseImageBlocks();
            EmptyScoreState();
        }
        CurrentScorePage = std::min(CurrentScorePage, ScorePageCount);
        NewPageShown();
        if (S().cancelOutputSelection)
            S().cancelOutputSelection();
        if (S().relayoutScoreView)
            S().relayoutScoreView(false, true);
        Call(S().scoreChanged);
        if (ScorePageCount == 0) {
            ScoreModified = false;
        } else {
            // The page is gone from the score in memory only: unsaved work, as any other edit.
            ScoreModified = true;
            if (InstalledOutputWindowCalls.showScoreUnsaved)
                InstalledOutputWindowCalls.showScoreUnsaved();
        }
        findPrevailingTimeSignature();
        RedrawWindow(OutputImageWindow);
        if (S().showPageReadReport)
            S().showPageReadReport(CurrentScorePage);
    }
    SortPageList(pageListIndex);
    RedrawWindow(RhythmErrorWindow);
}

bool DiscardScore(const char* questionKey, bool clearUndo, bool ask, bool keepPageEntries)
{
    if (ScorePageCount <= 0) {
        ReleaseImageBlocks();
        // A read that failed half-way leaves no pages but the version of the file it read.
        ResetFileFormatVersion();
        return true;
    }
    if (Reading()) {
        reportMessage(nullptr, "ER_nodelallinread");
        return false;
    }
    if (ask && ScoreModified && S().scoreInWorkingDocuments && S().scoreInWorkingDocuments()) {
        // The page manager keeps such a score in step with its pages: nothing is lost.
        Call(S().syncScorePages);
    } else if (ask && ScoreModified) {
        if (!IsMainTask())
            return false;
        TCHAR text[512], title[64];
        getMessage(questionKey ? questionKey : "MGS_unsaved", text, 512);
        getMessage("MGS_warning", title, 64);
        const int answer = RunAlertBox(text, title, 35);
        if (answer == AlertAnswerCancel)
            return false;
        if (answer == AlertAnswerYes) {
            const bool saved = S().saveOutputDocument && S().saveOutputDocument();
            if (!saved || ScoreModified)
                return false;
        }
        ScoreModified = false;
    }
    if (S().stopPlayback)
        S().stopPlayback();
    std::vector<int32_t> keptKeys;
    if (keepPageEntries)
        for (int32_t p = 0; p < ScorePageCount && p < MaxScorePages; ++p)
            keptKeys.push_back(ScorePageTable[p].key);
    EmptyScoreState();
    // The next score starts in the current version: the items a page read writes, and the next
    // save, are measured by it, not by the version of the score opened last.
    ResetFileFormatVersion();
    if (S().cancelOutputSelection)
        S().cancelOutputSelection();
    Call(S().clearRhythmErrorList);
    Call(S().scoreChanged);
    ScoreModified = false;
    findPrevailingTimeSignature();
    RedrawWindow(OutputWindow);
    RedrawWindow(OutputImageWindow);
    if (IsRealWindowHandle(OutputWindow))
        Wimp_DismissWindow(OutputWindow);
    Call(S().setScanNameStem, static_cast<const TCHAR*>(u"!*Use*Default*!"));
    CurrentDocumentPath.clear();
    Call(S().forgetDocumentPaths, keptKeys.data(), static_cast<int32_t>(keptKeys.size()));
    SortPageList(nullptr);
    if (clearUndo && S().clearUndoHistory)
        S().clearUndoHistory();
    return true;
}

int32_t newUniquePageId()
{
    for (;;) {
        static uint32_t bump = 0;
        // Two calls in the same 1/64 second would give the same value: the bump moves it on.
        const int32_t id = int32_t(uint32_t(MakeTimeBasedId()) + bump++);
        bool used = id == -1 || KeyInPageList(id);
        for (int32_t p = 0; p < MaxScorePages && !used; ++p)
            used = SavedPageKeys[p] == id || ScorePageTable[p].key == id;
        if (!used)
            return id;
    }
}

void MakeDisplayStaffTable(bool noShift)
{
    AttachPageStreamTables();
    OutputPageData.staffTableCount = CurrentPageStaffCount;
    const int16_t dx = noShift ? 0 : int16_t(OutputPageData.pageOffsetX);
    const int16_t dy = noShift ? 0 : int16_t(OutputPageData.pageOffsetY);
    if (noShift)
        OutputPageData.pageOffsetX = OutputPageData.pageOffsetY = 0;
    for (int s = 0; s < UsedStreamSlots && s < PageStaffEntries; ++s) {
        OutputPageData.staves[s] = CurrentPageStaves[s];
        ShiftStaffEntry(OutputPageData.staves[s], dx, dy);
    }
}

int32_t FindDrawnItemAtPoint(int32_t x, int32_t y, int32_t minimumSize, const PageData* pageData)
{
    const PageData& data = pageData ? *pageData : OutputPageData;
    int32_t count = 0;
    const DrawnItemEntry* items = S().drawnItems ? S().drawnItems(&count) : nullptr;
    const int32_t limit = std::min<int32_t>(count, data.rectangleCount);
    int32_t best = -1;
    int64_t bestDistance = 0;
    for (int32_t i = 0; items && i < limit; ++i) {
        const DrawnItemEntry& e = items[i];
        const int32_t h = std::max(0, (minimumSize - (e.right - e.left)) / 2);
        const int32_t v = std::max(0, (minimumSize - (e.bottom - e.top)) / 2);
        if (!(e.left - h <= x && x < e.right + h && e.top - v <= y && y < e.bottom + v))
            continue;
        const int64_t distance = std::llabs(2 * int64_t(x) - e.left - e.right) + std::llabs(2 * int64_t(y) - e.top - e.bottom);
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

int32_t StaffLineYAt(const StaffEntry& entry, int staffIndex, int line, int32_t x)
{
    // As the reading code looks lines up: evenly spaced under its layout flags, or when no page of
    // the page list is current while nothing is read; otherwise along the traced shapes, traced
    // first when the staff has none yet.
    const bool noPageListPage = !S().currentPageListIndex || S().currentPageListIndex() < 0;
    const bool even = (S().staffLayoutFlagsSet && S().staffLayoutFlagsSet()) || (noPageListPage && !Reading());
    const bool inRecord = staffIndex >= 0 && staffIndex < PageStaffEntries && line >= 0 && line < StaffShapeLines;
    if (!even && inRecord && !OutputPageData.shapesValid[staffIndex])
        Call(S().buildStaffLineShapes, entry, staffIndex, &OutputPageData);
    const bool traced = !even && inRecord && OutputPageData.shapesValid[staffIndex];
    if (!traced) {
        if (entry.lineCount <= 0)
            return entry.top;
        const double y = entry.top + double(entry.bottom - entry.top) * line / entry.lineCount;
        return int32_t(std::lround(y));
    }
    const double step = double(entry.right - entry.left) / StaffShapeSamples;
    int column = step != 0 ? int(std::lround((x - entry.left) / step)) : 0;
    column = std::clamp(column, 0, StaffShapeSamples - 1);
    return entry.top + OutputPageData.lineShapes[staffIndex][line][column];
}

int32_t StaffTopYAt(const StaffEntry& entry, int staffIndex, int32_t x)
{
    return StaffLineYAt(entry, staffIndex, 0, x);
}

void HandwritingPageFilled() {}
