// The page manager's model: its entries are the page store's records in the store's order. Entry
// accessors, the score-membership and working-document tests, the name comparisons, the sort, the
// stamping and synchronising with the output score, and opening an entry's score or page.
#pragma once

#include "pages/PageStore.h"
#include "platform/TChar.h"

#include <cstdint>

// Flag bits the page manager reads and writes (the others are in PageStore.h).
constexpr uint32_t kPageCollapsed = 0x0008;
constexpr uint32_t kPageProblemMarks = 0x0030;
constexpr uint32_t kPageFreshRead = 0x0040;
constexpr uint32_t kPageReadPosition = 0x0080;
constexpr uint32_t kPageReportCode = 0x0f00;
constexpr uint32_t kPageWorkingDocument = 0x4000;
constexpr uint32_t kPageScorePositionBits = 0xFFFF0000u;

// What the page manager asks of the layers above it; an entry left empty does nothing (or answers
// "none" / false).
struct PageManagerServices {
    // The reading run: the index of the page being read (-1 none) and moving it when records move.
    int32_t (*readingPageIndex)() = nullptr;
    void (*setReadingPageIndex)(int32_t index) = nullptr;
    bool (*readingHandwriting)() = nullptr;          // the active run reads handwriting
    bool (*readingPastPreparation)() = nullptr;      // the reading task has prepared its page
    int32_t (*readingProgress)() = nullptr;          // percentage of the page being read
    void (*readNextPage)() = nullptr;                // starts or stops reading as the ticks say
    // The scanned-page window: shows an entry's page; brings itself up to date; its link flag and
    // the pending deferred image load.
    void (*showScannedPage)(int32_t entry) = nullptr;
    void (*updateScannedWindow)() = nullptr;
    void (*clearScannedLinked)() = nullptr;
    void (*cancelDeferredPageLoad)() = nullptr;
    void (*dismissScannedAndOutput)() = nullptr;
    void (*trackOutputPointer)() = nullptr;          // forced, with load
    bool (*playbackActive)() = nullptr;              // playing or paused
    // Handwriting documents: ending the handwriting score (false: refused), loading the current
    // page's handwriting score, selecting the page among the documents.
    bool (*closeHandwritingScore)() = nullptr;
    void (*loadCurrentPageHandwritingScore)() = nullptr;
    void (*selectHandwritingPage)(int32_t entry) = nullptr;
    // The general setting "Read handwritten music" and writing the general settings.
    bool (*readHandwrittenMusic)() = nullptr;
    void (*setReadHandwrittenMusic)(bool on) = nullptr;
    // A window of the page manager's own neighbours is open (scanned-page, output, handwriting).
    bool (*workWindowOpen)() = nullptr;
    // The page manager window is resized to a new width.
    void (*resizePageManagerWindow)(int32_t width) = nullptr;
    // The preview of an entry: loads its saved scan and stave heights into PageManager's preview
    // fields (false, leaving them empty, when it cannot).
    bool (*loadPreview)(int32_t entry) = nullptr;
};
PageManagerServices& PageManagerHooks();

// Entry accessors (indices 0 .. count - 1; none checks the range unless said).
int32_t PageEntryCount();
CPageRecord& GetPageEntry(int32_t index);
CPageRecord* CopyPageEntry(CPageRecord* destination, int32_t index);
int GetEntryState(int32_t index);
uint32_t GetEntryFlags(int32_t index);
const TCHAR* GetEntryName(int32_t index);
const TCHAR* GetEntryScorePath(int32_t index);
int16_t GetEntryScorePageNumber(int32_t index);
int32_t GetEntryPageKey(int32_t index);
bool IsEntrySelected(int32_t index);   // false for a negative index
void SelectEntry(int32_t index);       // nothing for a negative index
void DeselectEntry(int32_t index);
void CollapseEntry(int32_t index);
void ExpandEntry(int32_t index);
bool IsCurrentPageEntry(int32_t index);

// Queries.
bool IsPageInScore(int32_t index);      // its key is in the output score's page-key list
bool IsEntryShown(int32_t index);       // not removed, or removed from the current score
bool IsEntryRead(int32_t index);        // state 2 or more
bool IsEntryBeingRead(int32_t index);   // the reading run's page
int32_t FirstReadEntryIndex();
bool HasOtherSelectedEntries(int32_t index);
// Whether the path (none: the current score) lies in the library's "Working Documents".
bool IsWorkingDocumentScore(const TCHAR* path);
bool FindCurrentScorePath(TCHAR* out);   // out holds ScorePathUnits
CPageRecord* FindFirstScoreEntry();
int CompareNaturalNames(const TCHAR* a, const TCHAR* b);
int CompareBaseNames(const TCHAR* a, const TCHAR* b);

// Changes.
// An entry goes back to the pages not yet read: no state, no page number, and none of the marks
// of a read page (its group's fold, the problem marks and report).
void ReturnEntryToUnread(int32_t index);
int32_t SortPageEntries(bool checkScores, int32_t keepVisible);
void StampScoreEntries(const TCHAR* scorePath, bool expand);
void SyncScorePages(bool discard, bool deleteEntries);
void ClearPageEntryMark(int32_t scorePageNumber);
void OpenEntryScore(int32_t index, bool goToPage);
void ShowEntryPage(int32_t index);

// Deletes a score file only when, with both paths made canonical and compared component by
// component (case matters), it is a regular file inside the library's "Working Documents". True
// when it was deleted.
bool DeleteWorkingDocumentFile(const TCHAR* path);

// Moves index `from` to `to` by exchanging neighbours; the current, reading and given indices follow.
void MovePageEntry(int32_t from, int32_t to);

// Installs the page manager's hooks into the score model and the page store.
void InstallPageManagerHooks();
// The page manager's refresh after a sort: the posted block's work (tests run it directly).
void RefreshAfterSort(int32_t keepVisible);
void ResetPageManagerHooks();   // tests
