// The reading task: one page of the page list read on its own 1 MB-stack task, reporting to the
// main thread only by reader events and by calls handed to the main thread. The stages it runs are
// hooks (ReadingStageHooks) so that each can be installed by its own subsystem.
#pragma once

#include "reading/task/StaveRecord.h"

#include "platform/TChar.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct PageData;
struct CPageRecord;

// The run's program-wide state. ReadingRunActive and ReadingStopped are the page store's
// ReadingActive and ReadStopFlag. Every field the main thread reads while the task runs is atomic.
struct ReadingRunState {
    std::atomic<int32_t> ReadingPageIndex{-1};
    std::atomic<uint16_t> ReadingPageId{0};  // the task names its page by id
    std::atomic<int32_t> ReadingTaskBusy{0};
    std::atomic<uint8_t> StavesFoundThisRun{0};
    std::atomic<uint8_t> PageProduced{0};
    std::atomic<uint8_t> PagePartlyRead{0};   // the page failed after groups were emitted
    std::atomic<uint8_t> InkMusicFound{0};    // a group's staves held a note or a rest of their own ink
    std::atomic<uint8_t> UseHandwritingEngine{0};
    std::atomic<uint8_t> HandwrittenPage{0};
    std::atomic<int32_t> ScorePagePosition{0};
    std::atomic<int32_t> ProgressTotal{1};
    std::atomic<int32_t> ProgressCount{0};
    std::atomic<uint8_t> ProgressSuppressed{0};
    int32_t StripProgressBase = 33;
    int32_t StripProgressSpan = 33;
    std::atomic<int32_t> ReadingStartTime{0};
};
extern ReadingRunState ReadingRun;

// What the main thread hands the task when it starts a page; the task reads nothing else of the
// page list.
struct ReadingPageRequest {
    uint16_t pageId = 0;
    uint8_t readState = 0;           // given back when the engine stops the page
    uint32_t flags = 0;
    int16_t dpi = 0;
    int32_t scorePages = 0;
    bool readHandwritten = false;    // "Read handwritten music"
    int32_t languageCode = 0;        // "Instrument language"
    bool readText = true, readSlurs = true, readArticulation = true;
    uint8_t itemVersion = 0;         // the score's item format when the task starts (set by the start)
};

// The stored scan of the page as the task reads it: a 1-bit image (a set bit is ink, rows padded
// to whole words) and, when stored, its 8-bit companion.
struct ReadingPageImage {
    std::vector<uint32_t> words;
    int32_t wordsLess1 = -1, heightLess1 = -1;
    int32_t width = 0, height = 0;
    int32_t dpi = 0;
    std::vector<uint8_t> grey;
    int32_t greyWordsLess1 = -1;
    bool hasSprite = true;
};

// The arrays one page's stages share; their capacities are fixed, the counts belong to the task.
struct ReadingWorkArrays {
    int32_t symbolCount = 0, noteCount = 0, curveCount = 0, lineCount = 0;
    int32_t textCount = 0, longTextCount = 0, frameTextCount = 0;
    std::vector<uint8_t> symbols, notes, curves, lines, texts, longTexts, frameTexts;
    bool Allocate();
};

// One page in the stages' hands.
struct ReadingPageContext {
    const ReadingPageRequest* request = nullptr;
    ReadingPageImage* image = nullptr;
    std::vector<uint32_t>* workImage = nullptr;
    std::vector<uint8_t>* greyWorkImage = nullptr;
    TStaveRecord* staves = nullptr;
    int32_t* staveCount = nullptr;
    ReadingWorkArrays* arrays = nullptr;
    PageData* pageData = nullptr;
};

// The stages the task runs, each answering true to go on. Left null, a stage is skipped (and
// answers true); start-up installs the real ones, tests their own.
struct ReadingStageHooks {
    // A checked load of the page's stored scan (a bad file changes nothing and answers false).
    bool (*loadPageScan)(uint16_t pageId, ReadingPageImage* image, PageData* pageData) = nullptr;
    bool (*findPageStaves)(ReadingPageContext& page) = nullptr;
    void (*buildStaffLineShapes)(ReadingPageContext& page, int32_t stave) = nullptr;
    // The mean height of the five-line staves, tenths of a millimetre at the given resolution,
    // at most 255; 0 without five-line staves.
    int32_t (*meanStaveHeight)(const TStaveRecord* staves, int32_t count, int32_t dpi) = nullptr;
    void (*setReadingLanguage)(const char* name, const char* characters) = nullptr;
    bool (*engineInit)() = nullptr;
    bool (*setPageBitmap)(ReadingPageContext& page) = nullptr;     // false: the engine has no page
    void (*findStavesInRegion)(ReadingPageContext& page) = nullptr;
    int32_t (*copyStaveStrip)(ReadingPageContext& page, int32_t stave) = nullptr;  // 0x10000 ends
    int32_t (*recognisePage)(ReadingPageContext& page) = nullptr;                  // 0 to go on
    void (*setPercussionSpacing)(ReadingPageContext& page) = nullptr;
    // The handwriting engine's four calls; answers 0 or the number (1-4) of the call that failed.
    int32_t (*runHandwritingEngine)(ReadingPageContext& page) = nullptr;
    void (*freeHandwritingEngine)() = nullptr;
    bool (*readPageText)(ReadingPageContext& page) = nullptr;
    void (*setUpBaseStaves)(ReadingPageContext& page) = nullptr;
    bool (*findNoteheads)(ReadingPageContext& page, int32_t stave, int32_t staff, int32_t first) = nullptr;
    bool (*readTabNumbers)(ReadingPageContext& page, int32_t stave, int32_t staff) = nullptr;
    bool (*findBigSymbols)(ReadingPageContext& page, int32_t stave, int32_t staff, int32_t first) = nullptr;
    bool (*finishStaveGroup)(ReadingPageContext& page, int32_t first, int32_t last) = nullptr;
    void (*finishPageStreams)() = nullptr;
    void (*freePageBitmap)() = nullptr;
    void (*engineRelease)() = nullptr;
};
ReadingStageHooks& ReadingStages();
// The stand-in stages (every stage of a page without a recogniser installed).
ReadingStageHooks StandInReadingStages();

// What the task hands to the main thread about its page: a message to show and the page's record
// changes. Installed by the coordinator; tests may catch them.
struct ReadingTaskReports {
    void (*showMessage)(const char* key) = nullptr;  // a message key
    void (*showText)(const char* text) = nullptr;    // a ready text
};
ReadingTaskReports& ReadingReports();

// The name of a new score from a page's file name: "MGS_SCORE_" and the digits after it when the
// name begins with that text, else the name cleaned of its page numbering; the name itself when
// nothing is left.
std::u16string ScoreNameFromPage(const TCHAR* leaf);

// Main thread: the page record of the id, none when the page has left the list.
CPageRecord* PageRecordById(uint16_t id);

// Where the task's stage timings go (nowhere unless installed): at the end of a page, one call per
// stage in the order the stages first ran, with the stage's wall time summed over the page and the
// percentages the stage posted. Called on the task's thread.
struct ReadingStageTrace {
    void (*stageEnded)(const char* stage, double milliseconds, const int32_t* progress, int32_t steps) = nullptr;
};
ReadingStageTrace& ReadingTrace();

// Pure rules of the run.
const char* ReadingLanguageName(int32_t code);
// Stored system numbers renumbered 0, 1, 2, ... in their order of change.
void RenumberStoredSystems(StaffEntry* entries, int32_t count);
// The resolution a page stored at a low resolution is read at: the stored one above 197 dpi;
// otherwise the one at which the mean five-line stave is 6 mm high, kept within 100-1,200, and the
// stored one (300 when it is out of range) without five-line staves.
// meanTenthsAt300 is the mean five-line stave height measured at an assumed 300 dpi (0: none).
int32_t ReadingResolution(int32_t storedDpi, int32_t meanTenthsAt300);
struct ReadingProgressFigures { int32_t total; int32_t count; };
ReadingProgressFigures ReadingProgressFor(int32_t lastSystem, int32_t staves, bool text, bool slurs,
                                          bool articulation);
// The 1-based place of the page in the score: its stored placement (flag 0x80) within 1 and
// score pages + 1, else the end.
int32_t ScorePositionOfPage(uint32_t flags, int32_t scorePages);

// Progress from any thread: -1 adds one, any other percentage sets the count.
void PostReadProgress(int32_t percent);
void PostHandwritingProgress(int32_t percent);
// Clears the run's flags and posts kind 1.
void PostReadingEnded();

// Main thread: starts the task on the request (the run flag is set first). False when the task
// could not be started; then the flags are cleared again and kind 1 is posted.
bool BeginMultitasking(const ReadingPageRequest& request);
// Waits until the last task has ended (shut-down and tests).
void JoinReadingTask();
// Installs the engine host's reading flags and the reader event route of the task.
void InstallReadingTask();
