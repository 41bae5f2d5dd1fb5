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
    void (*firstPageRead)() = nullptr;            // the output window takes the first page
    void (*pagePositionChanged)() = nullptr;      // the output window hears the page position
    void (*setScoreModified)(bool modified) = nullptr;
    void (*afterReadingEnded)() = nullptr;        // toolbar, page-list and rhythm-window redraws
    bool (*showAccuracyWarning)() = nullptr;      // "Show AccuracyWarning dialog"
    bool (*advancedCorrection)() = nullptr;       // "Advanced Correction"
    bool (*findRhythmErrorBars)(int32_t* bars, int32_t* faultyBars, bool* flag) = nullptr;
    void (*insertReadPageIntoScore)() = nullptr;  // the interpretation's kind-2 step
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
// Fills the reader event handlers and the task's report route.
void InstallReadingEvents();
