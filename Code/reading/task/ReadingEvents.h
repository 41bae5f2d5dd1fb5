// The main-thread side of the reading task: starting a page, what follows its end, the low-accuracy
// mark, and the reader event handlers that the platform's event dispatch calls.
#pragma once

#include <cstdint>

struct ReadingPageRequest;

// Upward calls of the main-thread side; installed at start-up, left null they do nothing.
struct ReadingMainThreadServices {
    int32_t (*scorePageCount)() = nullptr;   // default: the page store's hook
    int32_t (*currentScorePage)() = nullptr;
    void (*setCurrentScorePage)(int32_t page) = nullptr;
    void (*reportMessage)(const char* key) = nullptr;
    // The settings that the task reads: "Read handwritten music", "Instrument language", ...
    void (*fillSettings)(ReadingPageRequest& request) = nullptr;
    void (*copyAutomaticMargins)() = nullptr;
    void (*useOutputWindowZoom)() = nullptr;
    void (*writePageIndex)() = nullptr;
    // The first page of a score: the page list's current page becomes the page read, its data goes
    // to the output page, and the output window is refreshed and laid out anew with zoom fitting.
    void (*firstPageRead)() = nullptr;
    // After the first page's read report: the note groups are re-fitted at the next drawing.
    void (*firstPageShown)() = nullptr;
    void (*pagePositionChanged)() = nullptr;      // the output window hears the page position
    void (*setScoreModified)(bool modified) = nullptr;
    void (*scoreChanged)() = nullptr;
    void (*validateOutputToolbar)() = nullptr;
    void (*afterReadingEnded)() = nullptr;        // page-list and rhythm-window redraws
    bool (*showAccuracyWarning)() = nullptr;      // "Show AccuracyWarning dialog"
    bool (*advancedCorrection)() = nullptr;       // "Advanced Correction"
    bool (*findRhythmErrorBars)(int32_t* bars, int32_t* faultyBars, bool* flag) = nullptr;
    void (*insertReadPageIntoScore)() = nullptr;  // replaces the kind-2 step (tests)
    // After a page went into the score: the prevailing time signature, the page size, the page's
    // data saved, the pages renumbered and sorted, the score auto-saved.
    void (*pageInserted)() = nullptr;
    void (*clearPreferencesRequest)() = nullptr;  // a started read drops a pending preferences request
};
ReadingMainThreadServices& ReadingMainThreadHooks();

constexpr int32_t kHandScoreWaitMs = 3000;

// Starts the task on the page; false when the score is full, the handwriting score stays locked
// or the task cannot be started.
bool StartReadingPage(int32_t index, int32_t flag);
void FinishReadingOnMainThread();
void ContinueReadingRun();
bool MarkLowAccuracyPage();
// The 30 % rule of the mark.
bool LowAccuracy(int32_t bars, int32_t faultyBars);
// Main thread, first page of a score: the page read becomes the output page. Each page record keeps
// its own stream tables and OutputPageData its scan images; ReadingPageData is emptied.
void HandReadPageDataToOutput();
// Fills the reader event handlers and the task's report route.
void InstallReadingEvents();
