// The page list, page ids and names, the page folders, adding and deleting pages.
#include "pages/PageStore.h"
#include "pages/PendingReports.h"

#include "pages/PageDataStore.h"
#include "pages/PageIndex.h"
#include "pages/ScanImageStore.h"
#include "pages/SmallHelpers.h"
#include "pages/StandIns.h"
#include "pages/StaveEditing.h"
#include "Quenz/EngineAbort.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/MemoryBlocks.h"
#include "platform/Messages.h"
#include "platform/Sprite.h"
#include "platform/DialogIcons.h"
#include "platform/WideFormat.h"
#include "score/PageData.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <cstdlib>
#include <cstring>
#include <string>

PageStoreState PageStore;
PageListSelectionState PageListSelection;
PageStoreServices PageStoreHooks;

TCHAR CurrentImagePath[1024];
int32_t ImagesInFile = 1;
int32_t ImageNumberInFile = 0;
int32_t PageListWorkCount = 0;
bool ScanOrigin = false;
bool RescanMode = false;
int32_t RescanTargetPage = -1;
TCHAR DefaultSaveNames[2][PageNameUnits];
SpriteArea* GreyImage = nullptr;
char CurrentImageName[12];

namespace {

void CopyText(TCHAR* out, const TCHAR* text, std::size_t capacity)
{
    std::size_t n = 0;
    if (text)
        for (; n + 1 < capacity && text[n]; ++n)
            out[n] = text[n];
    out[n] = 0;
}

void Append(std::u16string& to, const char* ascii)
{
    for (; *ascii; ++ascii)
        to.push_back(static_cast<TCHAR>(*ascii));
}

std::u16string Hex4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value > 0xFFFF ? 0xFFFF : value);
    std::u16string out;
    Append(out, text);
    return out;
}

// Canonical form of a path whose last component need not exist (links in it are not followed).
bool CanonicalPath(const std::string& path, std::string& out)
{
    std::size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
    std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (leaf.empty() || leaf == "." || leaf == "..")
        return false;
    char* resolved = realpath(folder.c_str(), nullptr);
    if (!resolved)
        return false;
    out = resolved;
    std::free(resolved);
    if (out != "/")
        out += "/";
    out += leaf;
    return true;
}

void SplitComponents(const std::string& path, std::vector<std::string>& parts)
{
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t next = path.find('/', at);
        if (next == std::string::npos)
            next = path.size();
        if (next > at)
            parts.push_back(path.substr(at, next - at));
        at = next + 1;
    }
}

void DeleteWhenPresent(uint16_t id, const char* kind, const char* suffix)
{
    TCHAR path[kFilePathUnits];
    PageFilePath(path, id, kind, suffix);
    RemoveLibraryFile(path);
}

uint32_t StartingPageId()
{
    int32_t count = PageStoreHooks.scorePageCount ? PageStoreHooks.scorePageCount() : 0;
    if (count <= 0 || !PageStoreHooks.scorePageId)
        return 0;
    uint32_t largest = 0;
    for (int32_t i = 0; i < count; ++i)
        largest = std::max<uint32_t>(largest, PageStoreHooks.scorePageId(i));
    return largest + 1;
}

bool AutoReadAlways() { return PageStoreHooks.autoReadAlways && PageStoreHooks.autoReadAlways(); }

// One of the sprite writers into the library; false after the failure and its cause were reported.
bool SavedAsImage(ErrorBlock* (*save)(SpriteArea*, const TCHAR*), SpriteArea* image, const TCHAR* path)
{
    errno = 0;
    ErrorBlock* failed = save(image, path);
    if (!failed)
        return true;
    ReportLibraryWriteFailure("ER_pageimagenotstored", path, errno, failed->message);
    return false;
}

// Writes the page's image, and its companion image when there is one, into the page's folder;
// false after reporting what failed (a page without its image must not be indexed).
bool StoreImageOf(const CPageRecord& record)
{
    TCHAR path[kFilePathUnits];
    PageFolderPath(path, record.pageId, false);
    if (!File_Exists(path))
        CreateFolder(path);   // a folder that cannot be made fails the first write below
    SpriteArea* image = CurrentPageImage.load();
    PageFilePath(path, record.pageId, "Scan", "");
    if (image) {
        BeginBusy();
        int cause = 0;
        ScanStoreOutcome outcome = WriteCompressedScan(image, path, &cause);
        EndBusy();
        if (outcome == ScanStoreOutcome::NotWritten) {
            ReportLibraryWriteFailure("ER_pageimagenotstored", path, cause, nullptr);
            return false;
        }
        if (outcome == ScanStoreOutcome::NotCoded && !SavedAsImage(Sprite_SaveBmp, image, path))
            return false;
    }
    PageFilePath(path, record.pageId, "Scan", ".tif");
    if (GreyImage)
        return SavedAsImage(Sprite_SaveTiff, GreyImage, path);
    RemoveLibraryFile(path);
    return true;
}

// The files a page that could not be added may have left under its id.
void DiscardImagesOf(uint16_t id)
{
    DeleteWhenPresent(id, "Scan", "");
    DeleteWhenPresent(id, "Scan", ".tif");
}

} // namespace

void PageFolderPath(TCHAR* out, uint16_t pageId, bool temporary)
{
    std::u16string name = temporary ? u"TDir" : u"Dir";
    name += Hex4(pageId / 32u);
    GetLibraryPath(out, name.c_str());
}

void PageFilePath(TCHAR* out, uint16_t pageId, const char* kind, const char* suffix, bool temporary)
{
    std::u16string name = temporary ? u"TDir" : u"Dir";
    name += Hex4(pageId / 32u);
    name += u"/";
    Append(name, kind);
    name += Hex4(pageId);
    Append(name, suffix ? suffix : "");
    GetLibraryPath(out, name.c_str());
}

bool RemoveLibraryFile(const TCHAR* path)
{
    std::string target = WideToUtf8(path);
    if (!File_Exists(path)) {
        // A dangling link is not "present" to File_Exists but still removable.
        struct stat info;
        if (lstat(target.c_str(), &info) != 0)
            return true;
    }
    TCHAR library[kFilePathUnits];
    GetLibraryPath(library, u"");
    std::string root8 = WideToUtf8(library);
    while (root8.size() > 1 && root8.back() == '/')
        root8.pop_back();
    char* root = realpath(root8.c_str(), nullptr);
    std::string canonical;
    if (!root || !CanonicalPath(target, canonical)) {
        std::free(root);
        return false;
    }
    std::vector<std::string> rootParts, targetParts;
    SplitComponents(root, rootParts);
    std::free(root);
    SplitComponents(canonical, targetParts);
    if (targetParts.size() <= rootParts.size())
        return false;
    for (std::size_t i = 0; i < rootParts.size(); ++i)
        if (rootParts[i] != targetParts[i])
            return false;
    return std::remove(canonical.c_str()) == 0;
}

void ResetPageStore()
{
    PageStore.PageCount = 0;
    PageStore.CurrentPageIndex = -1;
    PageStore.IndexCarryWord = 0;
    PageListSelection.count = 0;
    RescanMode = ScanOrigin = false;
    RescanTargetPage = -1;
    ImagesInFile = 1;
    ImageNumberInFile = 0;
    PageListWorkCount = 0;
    CurrentImagePath[0] = 0;
    ForgetPageIndexBase();
    SetWorkingImage(CurrentPageImage.load(), kNoWorkingImagePage);   // no page is listed to own it
}

bool NextFreePageId(uint16_t* idOut)
{
    // Marks of the ids in use make the search linear instead of restarting the scan per clash.
    static bool used[65536];
    std::memset(used, 0, sizeof used);
    for (int32_t i = 0; i < PageStore.PageCount; ++i)
        used[PageStore.records[i].pageId] = true;
    for (uint32_t candidate = StartingPageId(); candidate <= 0xFFFF; ++candidate)
        if (!used[candidate]) {
            *idOut = static_cast<uint16_t>(candidate);
            return true;
        }
    return false;
}

void MakeNewPageName(TCHAR* out)
{
    if (ScanOrigin) {
        CopyText(out, CurrentImagePath, PageNameUnits);
    } else if (ImagesInFile < 2) {
        CopyText(out, PathLeafName(CurrentImagePath), PageNameUnits);
    } else {
        TCHAR drive[8], folder[1024], name[256], extension[256], pg[64];
        SplitPath(CurrentImagePath, drive, folder, name, extension);
        getMessage("MGS_pg", pg, 63);
        TCHAR text[1024];
        formatWide(text, 1024, u"%s%s%d%s", name, pg, ImageNumberInFile + 1, extension);
        CopyText(out, text, PageNameUnits);
    }
    for (TCHAR* save : {DefaultSaveNames[0], DefaultSaveNames[1]}) {
        CopyText(save, out, PageNameUnits);
        std::size_t n = TCharLength(save);
        if (n > 4 && save[n - 4] == u'.')
            save[n - 4] = 0;
    }
}

bool AddScannedPage(bool addNew, bool takeScanSettings)
{
    // Another program on the library may have added pages since this one last wrote the index:
    // they are taken in first, and the lock held until the index names the new page, so that the
    // new id is free in both lists and its files overwrite no one's.
    PageIndexLock indexLock;
    if (addNew)
        TakeInOtherProgramsPages();
    int32_t index = PageStore.CurrentPageIndex;
    if (addNew) {
        if (PageStore.PageCount >= MaxPages) {
            reportMessage(nullptr, "ER_maxpges", MaxPages, PageStore.PageCount);
            return false;
        }
        uint16_t id = 0;
        if (!NextFreePageId(&id)) {
            reportMessage(nullptr, "ER_nopageids");
            return false;
        }
        index = PageStore.PageCount;
        CPageRecord& record = PageStore.records[index];
        record = CPageRecord{};
        record.pageId = id;
        MakeNewPageName(record.pageName);
        record.dpi = static_cast<int16_t>(OutputPageData.resolution);
        record.flags = AutoReadAlways() ? kPageAutoRead : 0;
        record.pageKey = PageStoreHooks.newUniquePageId ? PageStoreHooks.newUniquePageId() : 0;
    } else {
        if (index < 0 || index >= PageStore.PageCount)
            return false;
        if (RescanMode && takeScanSettings) {
            CPageRecord& record = PageStore.records[index];
            record.dpi = static_cast<int16_t>(OutputPageData.resolution);
            record.readState = 0;
            record.flags = 0;
        }
    }
    if (!StoreImageOf(PageStore.records[index])) {
        if (addNew)
            DiscardImagesOf(PageStore.records[index].pageId);
        return false;
    }
    if (addNew) {
        // The page joins the list only once the index that names it is on disc.
        ++PageStore.PageCount;
        if (!WritePageIndex()) {
            --PageStore.PageCount;
            DiscardImagesOf(PageStore.records[index].pageId);
            return false;
        }
        PageStore.CurrentPageIndex = index;
        SetWorkingImage(CurrentPageImage.load(), PageStore.records[index].pageId);
        if (PageStoreHooks.sortPageEntries)
            PageStoreHooks.sortPageEntries();
        return true;
    }
    // The page's stored scan is the working image now.
    SetWorkingImage(CurrentPageImage.load(), PageStore.records[index].pageId);
    if (RescanMode && takeScanSettings && !(PageStore.records[index].flags & kPageHandwritten)) {
        OutputPageData.staffTableCount = 0;
        WritePageData(false);
        int32_t scorePage = PageStoreHooks.scorePageOfPage ? PageStoreHooks.scorePageOfPage(index) : -1;
        if (AutoReadAlways() && scorePage >= 0) {
            // The reader takes positions counted from 1, as the menu commands pass them, so the page
            // lands where its old score page was.
            if (PageStoreHooks.readPageIntoScoreAt)
                PageStoreHooks.readPageIntoScoreAt(index, scorePage + 1, true);
        } else if (PageStoreHooks.showScannedImage) {
            PageStoreHooks.showScannedImage(true);
        }
    }
    return true;
}

void TakeInPageImage()
{
    BeginBusy();
    if (!ScanOrigin && !(PageStoreHooks.loadFirstQueuedImage && PageStoreHooks.loadFirstQueuedImage())) {
        EndBusy();
        return;
    }
    if (PageStoreHooks.scannerPreviewShown && PageStoreHooks.scannerPreviewShown()) {
        EndBusy();
        if (PageStoreHooks.showScannedImage)
            PageStoreHooks.showScannedImage(true);
        return;
    }
    if (RescanMode && RescanTargetPage != PageStore.CurrentPageIndex && RescanTargetPage >= 0 &&
        RescanTargetPage < PageStore.PageCount)
        PageStore.CurrentPageIndex = RescanTargetPage;
    bool stored = AddScannedPage(!RescanMode, ScanOrigin);
    int32_t current = PageStore.CurrentPageIndex;
    if (stored && current >= 0 && PageStoreHooks.markedAsHandwriting && PageStoreHooks.markedAsHandwriting()) {
        PageStore.records[current].flags |= kPageReadAsHandwriting;
        WritePageIndex();
    }
    if (stored && !RescanMode && current >= 0) {
        OutputPageData.staffTableCount = 0;
        WritePageData(false);
    }
    EndBusy();
}

namespace {

// The page whose stave search was put off while the scanned-page window's search had the engine;
// none when no search waits.
uint16_t PutOffSearchPageId = NoPageId;

// The record of the page the page store has current, the one the scanned-page window shows; none
// for none.
const CPageRecord* CurrentPageRecord()
{
    const int32_t current = PageStore.CurrentPageIndex;
    return current >= 0 && current < PageStore.PageCount ? &PageStore.records[current] : nullptr;
}

uint16_t CurrentPageId()
{
    const CPageRecord* shown = CurrentPageRecord();
    return shown ? shown->pageId : NoPageId;
}

}  // namespace

void FindStavesOnCurrentPage(bool reportBusy)
{
    if (!CurrentPageImage.load()) {
        OutputPageData.staffTableCount = 0;
        return;
    }
    if (ReadingActive) {
        OutputPageData.staffTableCount = 0;
        if (reportBusy)
            reportMessage(nullptr, "ER_nofindstavesinread");
        return;
    }
    // The engine's state is one for the program: while the scanned-page window's search has it
    // (another page shown from the page list meanwhile), this page keeps the table it has until
    // that search ends, and is searched then if it is still the page shown.
    if (StaveSearchRunning()) {
        PutOffSearchPageId = CurrentPageId();
        return;
    }
    ReadStopFlag = false;
    // The engine runs here on the main thread: its stops (a failed check, no memory) end this
    // search only, and the page keeps no staves.
    int32_t found = 0;
    if (PageStoreHooks.findPageStaves) {
        // Without the memory for the job the page keeps the staves it has.
        StaveSearchJob job;
        if (!TakeStaveSearchJob(job))
            return;
        found = quenz::GuardEngineEntry([&job] { return PageStoreHooks.findPageStaves(job); }, -1);
        if (found < 0) {
            reportMessage(nullptr, "ER_readerunstable");
            found = 0;
        }
        if (!PutStaveSearchJob(job, found))
            return;
    }
    OutputPageData.staffTableCount = std::clamp(found, 0, static_cast<int32_t>(PageStaffLimit));
    WritePageData(false);
}

bool TakePutOffStaveSearch()
{
    const uint16_t id = std::exchange(PutOffSearchPageId, NoPageId);
    return id != NoPageId && id == CurrentPageId();
}

StaveSearchJob::StaveSearchJob() = default;

StaveSearchJob::~StaveSearchJob() { Block_Free(image); }

bool TakeStaveSearchJob(StaveSearchJob& job)
{
    SpriteArea* shown = CurrentPageImage.load();
    const int32_t size = shown ? Block_Size(shown) : 0;
    if (size <= 0)
        return false;
    job.page.reset(new (std::nothrow) PageData);
    if (!job.page) {
        reportMessage(nullptr, "ER_memldim");
        return false;
    }
    void* copy = nullptr;
    if (!AllocOrReport(copy, size, "ER_memldim", 0)) {
        job.page.reset();
        return false;
    }
    std::memcpy(copy, shown, std::size_t(size));
    job.image = static_cast<SpriteArea*>(copy);
    job.page->resolution = OutputPageData.resolution;
    job.page->imageWidth = OutputPageData.imageWidth;
    job.page->imageHeight = OutputPageData.imageHeight;
    if (const CPageRecord* record = CurrentPageRecord()) {
        job.pageId = record->pageId;
        job.handwritten = (record->flags & kPageReadAsHandwriting) != 0;
    }
    return true;
}

bool PutStaveSearchJob(const StaveSearchJob& job, int32_t found)
{
    // Another page may have been shown since the search began (from the page list, or the output
    // score turned to another page's): the table and the current page's data file are that page's
    // now. The staves found are dropped then, and the page searched keeps what its file has. An
    // edit of the list that only moves the page keeps it the current one.
    if (!job.page || CurrentPageId() != job.pageId)
        return false;
    const PageData& from = *job.page;
    OutputPageData.imageWidth = from.imageWidth;
    OutputPageData.imageHeight = from.imageHeight;
    const int32_t n = std::clamp(found, 0, static_cast<int32_t>(PageStaffLimit));
    for (int32_t i = 0; i < n; ++i) {
        OutputPageData.staves[i] = from.staves[i];
        OutputPageData.shapesValid[i] = from.shapesValid[i];
        OutputPageData.shapesEdited[i] = from.shapesEdited[i];
        std::memcpy(OutputPageData.lineShapes[i], from.lineShapes[i], sizeof OutputPageData.lineShapes[i]);
    }
    return true;
}

namespace {

// A list of page-list indices after the page at index was deleted: it leaves, later ones move up.
int32_t DropPageIndex(int32_t* indices, int32_t count, int32_t index)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t entry = indices[i];
        if (entry != index)
            indices[kept++] = entry > index ? entry - 1 : entry;
    }
    return kept;
}

}  // namespace

void DeletePageRecord(int index, int ask)
{
    if (index < 0 || index >= PageStore.PageCount)
        return;
    if (ask != 0 && AskQuestionF("MGS_delspage", ask) != 1)
        return;
    uint16_t id = PageStore.records[index].pageId;
    // A page another program deleted left no files of its own: what lies under its id now is
    // another page's.
    if (!PageDeletedElsewhere(PageStore.records[index])) {
        DeleteWhenPresent(id, "Scan", "");
        DeleteWhenPresent(id, "Scan", ".tif");
        DeleteWhenPresent(id, "Data", "");
        DeleteWhenPresent(id, "Data", ".tif");
    }
    for (int32_t i = index; i + 1 < PageStore.PageCount; ++i)
        PageStore.records[i] = PageStore.records[i + 1];
    --PageStore.PageCount;

    PageListSelection.count = DropPageIndex(PageListSelection.indices, PageListSelection.count, index);
    PendingReportPages.count = DropPageIndex(PendingReportPages.indices, PendingReportPages.count, index);

    int32_t current = PageStore.CurrentPageIndex;
    if (current == index && PageStoreHooks.relayoutOutputView)
        PageStoreHooks.relayoutOutputView();
    if (current > index) {
        PageStore.CurrentPageIndex = current - 1;
        if (PageStoreHooks.retitleScannedWindow)
            PageStoreHooks.retitleScannedWindow();
    }
    if (current == index) {
        FreeWorkingImage();
        if (PageStoreHooks.closeScannedWindow)
            PageStoreHooks.closeScannedWindow();
        PageStore.CurrentPageIndex = -1;
    } else if (WorkingImagePage() == id) {
        // The id is free for a page added later: the image it left is no page's scan.
        SetWorkingImage(CurrentPageImage.load(), kNoWorkingImagePage);
    }
}

void RemoveStalePageSaves()
{
    TCHAR library[kFilePathUnits];
    GetLibraryPath(library, nullptr);
    if (!library[0])
        return;
    File_RemoveStaleSavesInFolder(library);
    const std::string root = File_PosixPathString(library);
    std::vector<std::u16string> folders;
    if (DIR* dir = ::opendir(root.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            const std::size_t digits = name.starts_with("TDir") ? 4 : name.starts_with("Dir") ? 3 : 0;
            if (!digits || name.size() != digits + 4 ||
                name.find_first_not_of("0123456789abcdef", digits) != std::string_view::npos)
                continue;
            folders.push_back(std::u16string(library) + u"/" + std::u16string(name.begin(), name.end()));
        }
        ::closedir(dir);
    }
    for (const std::u16string& folder : folders)
        File_RemoveStaleSavesInFolder(folder.c_str());
}

void ResetTempFolders()
{
    TCHAR path[kFilePathUnits];
    // A temporary that a killed save left would keep its page folder from being removed.
    RemoveStalePageSaves();
    GetLibraryPath(path, u"TDir");
    DeletePageFolders(path);
    GetLibraryPath(path, u"ScanData");
    RemoveLibraryFile(path);
    GetLibraryPath(path, u"Transfers");
    if (File_Exists(path))
        DeleteFolderContents(path);
    GetLibraryPath(path, u"TDir");
    if (File_Exists(path))
        RemoveFolder(path);
}

void ClearAutoReadMarks()
{
    if (AutoReadAlways()) {
        for (int32_t i = 0; i < PageStore.PageCount; ++i)
            PageStore.records[i].flags &= ~kPageAutoRead;
        WritePageIndex();
        if (PageStoreHooks.fillPageList)
            PageStoreHooks.fillPageList();
    }
    PageListSelection.count = 0;
}

void DeleteReadPageRecords()
{
    int32_t count = PageStoreHooks.scorePageCount ? PageStoreHooks.scorePageCount() : 0;
    for (int32_t page = 0; page < count && PageStoreHooks.scorePageKey; ++page) {
        int32_t key = PageStoreHooks.scorePageKey(page);
        for (int32_t i = 0; i < PageStore.PageCount; ++i)
            if (PageStore.records[i].pageKey == key) {
                DeletePageRecord(i, 0);
                break;
            }
    }
    if (PageStoreHooks.relayoutOutputView)
        PageStoreHooks.relayoutOutputView();
}

int PageStoreStartHook() { return 0; }
