// The page list's page data files, through the score's own page data codec.
#include "pages/PageDataStore.h"

#include "pages/PageStore.h"
#include "pages/StandIns.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "platform/WindowHandles.h"
#include "score/PageData.h"
#include "score/PageDataFile.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The largest page data file that can hold 255 staves of six traced lines and 4,096 boxes.
constexpr std::size_t MaxPageDataFileBytes = std::size_t(8) << 20;

int32_t ChosenPageIndex(const PageData& data)
{
    if (&data == &ReadingPageData)
        return PageStoreHooks.readingPageIndex ? PageStoreHooks.readingPageIndex() : -1;
    return PageStore.CurrentPageIndex;
}

// The layout stamp of the score page read from this page, else of the current score page; 0 when
// no score page is current. Only the output page's data carries a stamp.
int32_t StampFor(const PageData& data, int32_t pageKey)
{
    if (&data != &OutputPageData || CurrentScorePage < 1 || CurrentScorePage > ScorePageCount)
        return 0;
    for (int32_t p = 0; p < ScorePageCount; ++p)
        if (ScorePageTable[p].key == pageKey)
            return LayoutStamp[p];
    return LayoutStamp[CurrentScorePage - 1];
}

} // namespace

bool WritePageData(bool temporary, PageData* given)
{
    PageData& data = given ? *given : OutputPageData;
    const int32_t index = given ? ChosenPageIndex(data) : PageStore.CurrentPageIndex;
    if (index < 0 || index >= PageStore.PageCount)
        return false;
    const CPageRecord& record = PageStore.records[index];
    TCHAR path[kFilePathUnits], working[kFilePathUnits];
    PageFolderPath(path, record.pageId, true);
    if (temporary && !File_Exists(path))
        CreateFolder(path);
    PageFilePath(working, record.pageId, "Data", "", true);
    PageFilePath(path, record.pageId, "Data", "", temporary);
    if (!temporary && &data == &OutputPageData && CurrentScorePage >= 1 && CurrentScorePage <= ScorePageCount &&
        record.pageKey != ScorePageTable[CurrentScorePage - 1].key)
        RemoveLibraryFile(working);   // the score's working copy of another page is stale now
    // This form keeps no page offset: staves shifted for the output page's drawing go in where they
    // lie on the scan, or the page would be read again with staves beside its lines.
    const int32_t count = std::clamp<int32_t>(data.staffTableCount, 0, PageStaffLimit);
    std::vector<StaffEntry> staves(data.staves, data.staves + count);
    for (StaffEntry& e : staves)
        ShiftStaffEntry(e, -data.pageOffsetX, -data.pageOffsetY);
    const auto bytes = EncodePageStavesFile(data, staves.data(), count, StampFor(data, record.pageKey));
    // A temporary copy is made again from the score file: it needs no sync.
    if (!(temporary ? WriteWorkingFile : WriteFileSafely)(path, bytes, kFileTypeData)) {
        reportMessage(nullptr, "ER_nopagedata");
        return false;
    }
    return true;
}

bool OutputPageDataIsCurrentPages()
{
    const int32_t index = PageStore.CurrentPageIndex;
    if (index < 0 || index >= PageStore.PageCount)
        return false;
    const CPageRecord& record = PageStore.records[index];
    // With no score page shown the table may still be the one a closed score last showed, or a
    // page's the list showed before: only the page it was loaded from may take it. The scanned-page
    // window's handle says nothing of the table: the window keeps it once made, closed or not, and
    // the output page loads its own data into the record the window shows.
    if (IsRealWindowHandle(ScannedWindow) || CurrentScorePage < 1 || CurrentScorePage > ScorePageCount)
        return OutputPageData.stavesPageId == record.pageId;
    return record.pageKey == ScorePageTable[CurrentScorePage - 1].key;
}

void ReadPageDataFile(PageData* given, const int32_t* pageIndex)
{
    PageData& data = given ? *given : OutputPageData;
    const int32_t index = pageIndex ? *pageIndex : PageStore.CurrentPageIndex;
    if (index < 0 || index >= PageStore.PageCount) {
        data.staffTableCount = 0;
        return;
    }
    ReadPageDataFileOfPage(data, PageStore.records[index].pageId);
}

void ReadPageDataFileOfPage(PageData& data, uint16_t id)
{
    TCHAR path[kFilePathUnits];
    PageFilePath(path, id, "Data", "", true);
    if (!File_Exists(path))
        PageFilePath(path, id, "Data", "", false);
    data.stavesPageId = id;
    std::vector<uint8_t> bytes;
    // Decoded into a record of its own, so that a damaged file changes nothing of the page.
    std::unique_ptr<PageData> decoded(new PageData);
    PageDataFileFacts facts;
    if (!File_Exists(path) || !ReadWholeFile(path, bytes, MaxPageDataFileBytes) ||
        !DecodePageDataFile(bytes.data(), bytes.size(), *decoded, facts)) {
        data.staffTableCount = 0;
        return;
    }
    const int32_t n = decoded->staffTableCount;
    for (int32_t s = 0; s < n; ++s) {
        data.staves[s] = decoded->staves[s];
        data.shapesValid[s] = decoded->shapesValid[s];
        data.shapesEdited[s] = decoded->shapesEdited[s];
        std::memcpy(data.lineShapes[s], decoded->lineShapes[s], sizeof data.lineShapes[s]);
    }
    data.staffTableCount = n;
    if (facts.hasPageFields) {
        data.pageOffsetX = decoded->pageOffsetX;
        data.pageOffsetY = decoded->pageOffsetY;
        MoveStavesByPageOffset(data);
    }
}

StavesOnScan::StavesOnScan(PageData& data) : data_(data), dx_(data.pageOffsetX), dy_(data.pageOffsetY) { Move(-1); }

StavesOnScan::~StavesOnScan() { Move(1); }

void StavesOnScan::Move(int sign)
{
    if (dx_ == 0 && dy_ == 0)
        return;
    // The whole table, the score page's extra staves too.
    const int32_t n = std::clamp(data_.staffTableCount, 0, PageStaffEntries);
    for (int32_t i = 0; i < n; ++i)
        ShiftStaffEntry(data_.staves[i], sign * dx_, sign * dy_);
    data_.pageOffsetX = sign > 0 ? dx_ : 0;
    data_.pageOffsetY = sign > 0 ? dy_ : 0;
}
