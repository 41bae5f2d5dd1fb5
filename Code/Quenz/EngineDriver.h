// The engine's driver: starting and releasing the engine for one run, the stave-finding and
// page-recognition pipelines with their progress and cancel callbacks, and cost-to-confidence.
#pragma once
#include <cstddef>
#include <cstdint>

namespace quenz {

// Takes the percentage of the run done.
using EngineProgress = void (*)(int32_t percent);
// Asked after every step with 1; zero stops the run.
using EngineCancel = int32_t (*)(int32_t);

constexpr int32_t kStavesFound = 0;
constexpr int32_t kStavesStopped = 1;
constexpr int32_t kStavesFailed = 9999;

int32_t EngineInit();
const char* LoadEngineTables();
int32_t FindStaves(EngineProgress progress, EngineCancel cancel);
int32_t FindStavesQuick(int32_t withSixLines, EngineProgress progress, EngineCancel cancel);
// Whether the stave searches end by marking the runs on their staves' lines, as the recognition
// reads them (they do unless told otherwise). A search whose page is then freed, or kept aside
// (which clears the marks), may go without: the marks would never be read.
void SetStaveSearchMarksRuns(bool marks);
int32_t RecognisePage(EngineProgress progress, EngineCancel cancel, float scale);
int32_t EngineRelease(int32_t full);
void EngineFreeAll(bool full);
// A stave search whose page the engine is given next (the reading's stave finding before its
// recognition): everything is released as EngineRelease(1) does except the page bitmap, its
// vertical runs (their line marks cleared, as found) and the line measure taken from them, which
// are kept aside, the engine holding no page.
void EngineReleaseKeepingPage();
// Whether the page kept aside is this one (same size, same pixels once the bits past the width are
// cleared, as SetPageBitmap with no widening makes it): then it becomes the engine's page, with its
// runs and line measure, as SetPageBitmap and the first line measure would leave it. Otherwise what
// was kept is freed and false returned.
bool TakeKeptPage(const uint32_t* rows, int32_t width, int32_t height);
// Frees a page kept aside; EngineInit's failure and EngineFreeAll do it too.
void DropKeptPage();
bool EngineKeepsPage();
void EngineExitHook();
void EngineYield();
void ReportEngineError(const char* key);
void ReportHeapFailure();
void ReportBlockFailure();
void NotifyEngineFailure();
void EngineFailureHook();
void WriteEngineErrorFile(const char* path);
[[noreturn]] void EngineFatalExit();

int32_t CostToPercent(int32_t cost);
int32_t RaisePercent(int32_t p);
int32_t CostToConfidence(int32_t cost);

// The program root (at most 1,023 characters) followed by "Resources/Quenz".
constexpr size_t kEngineRootBytes = 1040;
void GetEngineDataRoot(char* buffer, size_t size);
bool InstallEngineDataRoot(const char* path);

// Releases everything and puts every engine-wide value back to its start (the tests' reset).
void EngineResetAll();

}  // namespace quenz
