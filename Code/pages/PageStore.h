// The page store: the program-wide list of page records, the page folders and files of the score
// library, and the operations that add, store and delete pages.
#pragma once

#include "platform/TChar.h"

#include <cstdint>
#include <memory>

constexpr int MaxPages = 4096;
constexpr int PageNameUnits = 256;
constexpr int ScorePathUnits = 1024;

// Page flags.
constexpr uint32_t kPageSelectedForReading = 0x0001;
constexpr uint32_t kPageStavesFixed = 0x0002;
constexpr uint32_t kPageManagerSelected = 0x0004;
constexpr uint32_t kPageReadAsHandwriting = 0x1000;
constexpr uint32_t kPageAutoRead = 0x2001;
constexpr uint32_t kPageHandwritten = 0x8000;

struct CPageRecord {
    uint16_t pageId = 0;   // names the page's folder and files
    TCHAR pageName[PageNameUnits] = {};
    int16_t dpi = 0;
    uint8_t readState = 0; // 0 unread, 1 reading, 2 partly read, 3 read, 4 output saved
    uint32_t flags = 0;
    int32_t pageKey = 0;
    uint64_t reserved[2] = {};
    int64_t removedAt = 0;
    TCHAR scorePath[ScorePathUnits] = {};
    int16_t scorePageNumber = 0;   // from 1; 0 in no score; negative when removed from its score
};

struct PageStoreState {
    CPageRecord records[MaxPages];
    int32_t PageCount = 0;
    int32_t CurrentPageIndex = -1;
    uint32_t IndexCarryWord = 0;
};
extern PageStoreState PageStore;

// The page-list box's selection of record indices.
struct PageListSelectionState {
    int32_t indices[MaxPages] = {};
    int32_t count = 0;
};
extern PageListSelectionState PageListSelection;

// "Dir"/"TDir" + id / 32 as "%04x"; the file "Data"/"Scan" + id, with an optional suffix (".tif").
void PageFolderPath(TCHAR* out, uint16_t pageId, bool temporary);
void PageFilePath(TCHAR* out, uint16_t pageId, const char* kind, const char* suffix, bool temporary = false);

// The first id at or above the start (one more than the output score's largest page id) that no
// record uses; false when the id space is used up.
bool NextFreePageId(uint16_t* idOut);
// Fills the page name from the current image path and the image number of a multi-image file.
void MakeNewPageName(TCHAR* out);
// Appends a record for the current image (add new) or stores the image of the current page again.
// False when nothing was added ("ER_maxpges" or no free id).
bool AddScannedPage(bool addNew, bool takeScanSettings);
void TakeInPageImage();
void FindStavesOnCurrentPage(bool reportBusy);
// Whether the page shown now is the one whose search FindStavesOnCurrentPage put off while the
// scanned-page window's search had the engine; the put-off search is forgotten either way.
bool TakePutOffStaveSearch();

struct SpriteArea;
struct PageData;
// A stave search of the shown page as the page stood when the search began: a copy of the working
// image, the page's size and resolution, its id and its handwriting mark. The search reads nothing
// else and writes only the job's page data, so it may run on a task of its own while the main
// thread goes on changing the page list, the page's record and the working image.
struct StaveSearchJob {
    SpriteArea* image = nullptr;    // the job's own
    std::unique_ptr<PageData> page; // size and resolution in; the staves found and their shapes out
    uint16_t pageId = 0xFFFF;       // none
    bool handwritten = false;
    StaveSearchJob();
    ~StaveSearchJob();
    StaveSearchJob(const StaveSearchJob&) = delete;
    StaveSearchJob& operator=(const StaveSearchJob&) = delete;
};
// Main thread: the job of the shown page. False without a working image, or without the memory
// for its copy (said).
bool TakeStaveSearchJob(StaveSearchJob& job);
// Main thread: the first `found` staves of the job, with their line shapes, and the image size the
// search settled, into the shown page's data. False, and nothing put, when the page searched is no
// longer the current one (another page was shown meanwhile).
bool PutStaveSearchJob(const StaveSearchJob& job, int32_t found);
void DeletePageRecord(int index, int ask);
// Removes what saves killed part way left beside the page index and in the page folders ("Dir",
// "TDir"): the page list's reading and the temporary folders' reset call it.
void RemoveStalePageSaves();
void ResetTempFolders();
void ClearAutoReadMarks();
void DeleteReadPageRecords();
int PageStoreStartHook();

// Removes a file only when it lies inside the score library (true when removed or absent).
bool RemoveLibraryFile(const TCHAR* path);
// Resets the list and every state of the page store (start-up and tests).
void ResetPageStore();

struct SpriteArea;
// The 8-bit companion of the working page image (CurrentPageImage), when the page has one.
extern SpriteArea* GreyImage;
// The sprite name of the current page image.
extern char CurrentImageName[12];

// The page image state of the store.
extern TCHAR CurrentImagePath[1024];
extern int32_t ImagesInFile;
extern int32_t ImageNumberInFile;
extern bool ScanOrigin;
extern bool RescanMode;
extern int32_t RescanTargetPage;
// A program-wide count that the page store, page deletion, the reading task's stave records and
// the keypad share; moving a page to another place in the list starts it again at 0.
extern int32_t PageListWorkCount;
extern TCHAR DefaultSaveNames[2][PageNameUnits];
