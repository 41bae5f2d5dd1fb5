#include "Quenz/EngineAbort.h"

#include <atomic>

#include "Quenz/EngineDriver.h"
#include "platform/ReaderEvents.h"

static_assert(quenz::kReaderEventEngineStopped == kReaderEngineStopped);

namespace quenz {
namespace {
EngineHost gHost;
// Set on the run's thread, read by the next EngineInit, which may run on another.
std::atomic<bool> gAbortPending{false};
}  // namespace

void EngineAbort(const char* sourceFile, int line) { EngineAbortWithKey(sourceFile, line, nullptr); }

void EngineAbortWithKey(const char* sourceFile, int line, const char* key) {
  // The tables and page results stay as they are: the guard (or the next EngineInit) frees them.
  gAbortPending = true;
  throw EngineAbortError{sourceFile, line, key};
}

void EngineMemoryAbort(const char* sourceFile, int line, const char* key) {
  ReportEngineError(key);
  EngineAbortWithKey(sourceFile, line, key);
}

bool EngineAbortPending() { return gAbortPending; }
void ClearEngineAbortPending() { gAbortPending = false; }

void InstallEngineHost(const EngineHost& host) { gHost = host; }
const EngineHost& GetEngineHost() { return gHost; }

void HandleEngineAbort() {
  EngineRelease(1);
  gAbortPending = false;
  bool reading = gHost.clearReadingFlags ? gHost.clearReadingFlags() : false;
  if (!reading) return;
  // The main thread's handler of kind 5 shows "ER_readerunstable".
  if (gHost.postReaderEvent) gHost.postReaderEvent(kReaderEventEngineStopped);
  else PostReaderEvent(kReaderEngineStopped);
}

}  // namespace quenz
