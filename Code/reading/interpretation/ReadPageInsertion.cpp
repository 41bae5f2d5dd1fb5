#include "reading/interpretation/ReadPageInsertion.h"

#include "pages/OutputHousekeeping.h"
#include "pages/PageDataStore.h"
#include "pages/PageManagerModel.h"
#include "pages/PageStore.h"
#include "pages/SmallHelpers.h"
#include "reading/interpretation/BaseStaves.h"
#include "reading/task/PageReadingCoordinator.h"
#include "reading/interpretation/PageStaffMetrics.h"
#include "reading/task/ReadingEvents.h"
#include "reading/task/ReadingTask.h"
#include "score/BarsAndSystems.h"
#include "score/ScoreFile.h"
#include "score/OutputPageLayout.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"

#include "platform/Messages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The reading streams must read to their ends before anything is spliced.
bool ReadingStreamsSound()
{
    for (int j = 0; j < UsedStreamSlots; ++j) {
        const uint8_t* s = ReadingStreamTable.data[j];
        const int32_t len = s ? ReadingStreamTable.lengths[j] : 0;
        for (int32_t off = 0; off < len;) {
            const int step = StreamItemLengthWithin(s, len, off);
            if (step <= 0) {
                NoteStreamDamage(j, off);
                return false;
            }
            off += step;
        }
    }
    return true;
}

// The score page the last spliced page went to (1-based; 0 before any).
int32_t gInsertedAt = 0;

int32_t ReadLength(int j) { return ReadingStreamTable.data[j] ? std::max(ReadingStreamTable.lengths[j], 0) : 0; }

} // namespace

bool DropTrailingStreamEnds()
{
    for (int j = 0; j < UsedStreamSlots; ++j) {
        if (!GrowScoreStream(j, 128))
            return false;
        int32_t& len = StaveStreamTable.lengths[j];
        if (len > 0 && StaveStreamTable.data[j][len - 1] == EndOfStreamItem)
            --len;
        if (ScorePageCount >= 1 && ScorePageCount <= MaxScorePages)
            PageStartTable[ScorePageCount - 1][j] = len;
    }
    return true;
}

void FreeReadStream(int slot)
{
    if (slot < 0 || slot >= StreamSlotCount)
        return;
    FreeStaffReadBuffer(slot);
    ReadingStreamTable.lengths[slot] = 0;
}

void ResetReadStreams()
{
    for (int j = 0; j < UsedStreamSlots; ++j)
        FreeReadStream(j);
}

bool SpliceReadPageIntoScore(int32_t insertPage, uint16_t pageId, int16_t pageField, int32_t pageKey)
{
    if (ScorePageCount < 0 || ScorePageCount >= MaxScorePages) {
        reportMessage(nullptr, "ER_pgovld");
        return false;
    }
    if (!ReadingStreamsSound()) {
        reportMessage(nullptr, "ER_pagenotread");
        return false;
    }
    // Every stream gets all the room it needs before any byte moves: the page break of each reading
    // stream, and for each score stream the page, its end item and the end item's drop.
    for (int j = 0; j < UsedStreamSlots; ++j)
        if (!GrowReadStream(j, 32))
            return false;
    for (int j = 0; j < UsedStreamSlots; ++j)
        if (!GrowScoreStream(j, ReadLength(j) + 1 + 128))
            return false;

    const int32_t pages = ScorePageCount + 1;
    const int32_t at = std::clamp(insertPage, 1, pages);
    ScorePageCount = pages;
    DropTrailingStreamEnds();  // cannot fail: the room is there
    for (int j = 0; j < UsedStreamSlots; ++j) {
        uint8_t* read = ReadingStreamTable.data[j];
        read[ReadingStreamTable.lengths[j] = ReadLength(j)] = PageBreakItem;
        const int32_t L = ++ReadingStreamTable.lengths[j];
        uint8_t* score = StaveStreamTable.data[j];
        int32_t& length = StaveStreamTable.lengths[j];
        const int32_t from = std::clamp(PageStartTable[at - 1][j], 0, length);
        std::memmove(score + from + L, score + from, size_t(length - from));
        std::memcpy(score + from, read, size_t(L));
        length += L;
        for (int32_t q = pages - 1; q >= at; --q)
            PageStartTable[q][j] = PageStartTable[q - 1][j] + L;
        FreeReadStream(j);
        score[length++] = EndOfStreamItem;
    }
    for (int32_t p = pages - 1; p >= at; --p) {
        ScorePageTable[p] = ScorePageTable[p - 1];
        SavedPageKeys[p] = SavedPageKeys[p - 1];
        LayoutStamp[p] = LayoutStamp[p - 1];
    }
    ScorePageTable[at - 1] = ScorePageEntry{pageId, pageField, pageKey};
    gInsertedAt = at;
    SavedPageKeys[at - 1] = -1;
    LayoutStamp[at - 1] = -1;
    return true;
}

void InsertReadPageIntoScore()
{
    const int32_t index = ReadingRun.ReadingPageIndex;
    CPageRecord* record = index >= 0 && index < PageStore.PageCount ? &PageStore.records[index] : nullptr;
    const bool cancelled = ReadStopFlag;
    bool inserted = false;
    if (ReadingRun.PageProduced && !cancelled && record) {
        const int32_t position = ReadingRun.ScorePagePosition;
        const int32_t insertPage = position > 0 ? position
                                                                   : ScorePageCount + 1;
        inserted = SpliceReadPageIntoScore(insertPage, record->pageId, record->dpi, record->pageKey);
    }
    if (inserted) {
        AdoptReadPageIntoOutput(ScorePageCount == 1);
        CurrentScorePage = std::clamp(CurrentScorePage, 1, ScorePageCount);
        record->readState = 3;
        if (record->flags & 0x2000)
            record->flags |= 0x4000;
        record->flags = (record->flags & 0xdf3a) | 0x40;
        // A score not yet saved is named by its document name: a read page without a path would
        // count as belonging to no score and be marked unread by the next sort of the page list.
        TCHAR path[ScorePathUnits] = {};
        const std::u16string& named = !CurrentDocumentPath.empty() ? CurrentDocumentPath : OutputDocumentName;
        if (!named.empty())
            named.copy(reinterpret_cast<char16_t*>(path), ScorePathUnits - 1);
        else if (!FindCurrentScorePath(path))
            path[0] = 0;
        path[ScorePathUnits - 1] = 0;  // the copy is bounded by the record's field
        std::memcpy(record->scorePath, path, sizeof record->scorePath);
        // Each undo step holds the whole score as it was: an Undo now would bring back the score
        // without this page, and the page read would be gone with the edit undone.
        if (HousekeepingHooks.clearUndoHistory)
            HousekeepingHooks.clearUndoHistory();
        if (ReadingMainThreadHooks().pageInserted)
            ReadingMainThreadHooks().pageInserted();
    } else {
        // A page that could not go in counts as stopped: it keeps its page-manager selection.
        const bool stopped = cancelled || ReadingRun.PageProduced;
        ResetReadStreams();
        if (record) {
            record->readState = 0;
            record->scorePageNumber = 0;
            record->flags &= ~uint32_t(0x2001);
            if (!stopped)
                record->flags &= ~uint32_t(0x2005);
        }
    }
    PostReadingEnded();
}

namespace {

// The line count of a staff slot: slot s is base stave s, whose line count the page's fullest
// system gave; five lines for a slot beyond the base staves.
int32_t ReadStaffLineCount(int32_t slot)
{
    if (slot >= 1 && slot < std::min(GetBaseStaveCount(), kBaseStaveLimit)) {
        const int32_t lines = BaseStaves().entries[slot].lineCount;
        if (lines >= 1 && lines <= 6)
            return lines;
    }
    return 5;
}

}  // namespace

void AdoptReadPageIntoOutput(bool firstPage)
{
    SetScoreModified(false);
    const int32_t reading = std::clamp(ReadingPageData.staffCount, 0, PageStaffEntries);
    const int32_t output = std::clamp(OutputPageData.staffCount, 0, PageStaffEntries);
    if (firstPage || reading > output) {
        for (int32_t slot = output; slot < reading; ++slot) {
            std::memcpy(OutputPageData.staffNames[slot], ReadingPageData.staffNames[slot],
                        sizeof OutputPageData.staffNames[slot]);
            // A staff new to the score takes its line count from the page, or it would be drawn,
            // played and exported as a staff without lines.
            if (slot >= 1 && slot < 68)
                StaffLineCount[slot] = ReadStaffLineCount(slot);
        }
        OutputPageData.staffCount = reading;
    }
    if (firstPage) {
        // Heights left from an earlier computation on this thread must not pass for this page's.
        InterpretationScale& scale = Interpretation();
        scale.pageStaffHeight = scale.pageLargestStaffHeight = 0;
        ComputePageStaffMetrics(ReadingPageData);
        StoreStaffHeightsInScore();
    }
}

void FinishInsertedPage()
{
    findPrevailingTimeSignature();
    PageData& page = ReadingPageData;
    // The page size follows from the scan and its resolution; the reading task's own scale
    // belongs to its thread.
    const double scale = page.resolution > 0 ? 254.0 / page.resolution : 0;
    page.pageWidth = int32_t(std::trunc(page.imageWidth * scale));
    page.pageHeight = int32_t(std::trunc(page.imageHeight * scale));
    page.pageOffsetX = page.pageOffsetY = 0;
    if (ScorePageCount == 1) {
        ScorePageWidth = page.pageWidth;
        ScorePageHeight = page.pageHeight;
    }
    ClearDrawnItemTable();
    if (ReadingRun.StavesFoundThisRun)
        WritePageData(false, &page);
    SavePageData(true, true, &page);
    RenumberReadPages();
    ReadingRun.ReadingPageIndex = SortPageEntries(false, ReadingRun.ReadingPageIndex);
    AutoSaveScore(true, true);
}

int32_t InsertedReadPagePosition() { return gInsertedAt; }

void InstallReadPageInsertion()
{
    ReadingMainThreadHooks().pageInserted = FinishInsertedPage;
    ScoreServices services = InstalledScoreServices;
    services.readingTargetPage = InsertedReadPagePosition;
    InstallScoreServices(services);
}
