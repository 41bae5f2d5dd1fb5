// The page-reading coordinator on the main thread: where a page read into the score goes, which
// selected page is read next, the page list's score page numbers, the read reports of pages and
// the pruning of old page records.
#pragma once

#include <cstdint>

// Page flags of the coordinator.
constexpr uint32_t kPageAccuracyWarning = 0x0010;
constexpr uint32_t kPageReportPending = 0x0020;
constexpr uint32_t kPagePlacementStored = 0x0080;
constexpr uint32_t kPageFromScoreManager = 0x2000;
constexpr int32_t kPruneRecordLimit = 3071;

// What the coordinator asks of the score, the windows and the dialogs; installed at start-up. The
// score's page count and keys come from the page store's hooks.
struct CoordinatorServices {
    int32_t (*currentScorePage)() = nullptr;  // from 1, 0 for an empty score
    void (*setCurrentScorePage)(int32_t page) = nullptr;
    bool (*isPageInScore)(int32_t index) = nullptr;
    bool (*isHandwrittenPage)(int32_t index) = nullptr;
    bool (*askReplace)(int32_t scorePage) = nullptr;  // replace the earlier reading? true for yes
    void (*clearOutputScore)() = nullptr;              // a one-page score is discarded
    void (*deleteCurrentScorePage)(int32_t* pageIndex) = nullptr;
    void (*showPage)(int32_t page) = nullptr;
    void (*writePageIndex)() = nullptr;
    void (*writePageData)() = nullptr;
    void (*closeScannedWindow)() = nullptr;
    void (*updatePageManagerEntry)(int32_t index) = nullptr;
    void (*refreshOutputAfterPlacement)() = nullptr;
    void (*syncScorePages)(int32_t index) = nullptr;  // a page from the score's page manager
    bool (*startReadingPage)(int32_t index) = nullptr;  // default StartReadingPage
    void (*reportMessage)(const char* key) = nullptr;
    bool (*readHandwritten)() = nullptr;                // "Read handwritten music"
    bool (*staveReport)(char* text, int32_t room) = nullptr;  // false when it wrote a report
    void (*reportErrorText)(const char* text) = nullptr;
    void (*showBadStavesDialog)() = nullptr;
    void (*showAccuracyDialog)() = nullptr;
    bool (*showAccuracyWarning)() = nullptr;            // "Show AccuracyWarning dialog"
    void (*redrawPageList)() = nullptr;
    int64_t (*currentTimeSeconds)() = nullptr;
    void (*deletePageRecord)(int32_t index) = nullptr;  // without a question
    void (*beginReadingRun)() = nullptr;                // a read starts with no page being read
};
CoordinatorServices& CoordinatorHooks();

// A record counts as part of the current score when its score page number is not negative or the
// score finds it.
bool PageBelongsToScore(int32_t index);
int32_t GetScorePageOfPage(int32_t index);  // -1: the current page
bool AnyPageSelectedForReading();
void RenumberReadPages();
void ReadPageIntoScoreAt(int32_t position, bool silent);
void ReadNextPage();
void ShowPageReadReport(int32_t index);
void ShowScorePageReadReport(int32_t scorePage);
void PruneExpiredPages();
// Moves the record to the front of the page list; the current and reading indices follow.
void MovePageToFront(int32_t index);
// Fills the page store's hooks for placing, the page being read and pruning.
void InstallPageReadingCoordinator();
