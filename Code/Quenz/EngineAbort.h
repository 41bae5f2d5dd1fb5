// The engine's fatal stop and the guard every engine entry runs under, with the hooks through
// which the program above the engine learns of a stopped run.
#pragma once
#include <cstdint>
#include <new>

namespace quenz {

// Thrown by EngineAbort; caught only by GuardEngineEntry (or a test).
struct EngineAbortError {
  const char* sourceFile;  // names the failed check; not used further
  int line;
  const char* key;  // engine error key for an allocation failure, null for a range check
};

// Ends the engine run in progress: never returns, never ends a thread or the process.
[[noreturn]] void EngineAbort(const char* sourceFile, int line);
// The same stop for an allocation that failed; the key ("Xheapmem", "Xsheapmem") travels along.
[[noreturn]] void EngineAbortWithKey(const char* sourceFile, int line, const char* key);
// The stop of every engine allocation that failed: reports the key, then stops the run as above.
// A run never goes on without a block it asked for.
[[noreturn]] void EngineMemoryAbort(const char* sourceFile, int line, const char* key);

// True from an abort until the next EngineInit has released what the stopped run left behind.
bool EngineAbortPending();
void ClearEngineAbortPending();

// What the engine needs of the reading task; installed by the layer above, stand-ins in tests.
struct EngineHost {
  // Clears the reading task's run flag and page-busy flag; answers whether a reading run was on.
  bool (*clearReadingFlags)() = nullptr;
  // Posts a reading-task event (ReaderEventKind) to the main thread; kind 5: the engine stopped.
  // Without it the platform's PostReaderEvent is used.
  void (*postReaderEvent)(int kind) = nullptr;
  // The program root as an 8-bit path ending with "/" (the folder that holds "Resources/").
  const char* (*programRoot)() = nullptr;
};
void InstallEngineHost(const EngineHost& host);
const EngineHost& GetEngineHost();

constexpr int kReaderEventEngineStopped = 5;

// Runs one engine entry (a reading task's page, a stave finding). When the engine stops on a
// failed check or a failed allocation (the engine's own or a std::bad_alloc of its work lists),
// the engine's state is released (EngineRelease(1)), the reading flags are cleared, kind 5 is
// posted when a reading run was going on, and failResult is answered.
template <class Fn>
int32_t GuardEngineEntry(Fn&& body, int32_t failResult);
void HandleEngineAbort();

}  // namespace quenz

#define QZ_CHECK(cond)                                    \
  do {                                                    \
    if (!(cond)) ::quenz::EngineAbort(__FILE__, __LINE__); \
  } while (0)

// An engine heap request (HeapAlloc and its kin) that must succeed; the named-block form reports
// the named-block layer's key.
#define QZ_ALLOC(request)                                                         \
  do {                                                                            \
    if (!(request)) ::quenz::EngineMemoryAbort(__FILE__, __LINE__, "Xheapmem");   \
  } while (0)
#define QZ_BLOCK_ALLOC(request)                                                   \
  do {                                                                            \
    if (!(request)) ::quenz::EngineMemoryAbort(__FILE__, __LINE__, "Xsheapmem");  \
  } while (0)

template <class Fn>
int32_t quenz::GuardEngineEntry(Fn&& body, int32_t failResult) {
  try {
    return body();
  } catch (const EngineAbortError&) {
    HandleEngineAbort();
    return failResult;
  } catch (const std::bad_alloc&) {
    HandleEngineAbort();
    return failResult;
  }
}
