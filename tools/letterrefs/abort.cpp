// The engine's fatal stop and yield hook, for the engine code the tool runs outside the engine.
#include <cstdio>
#include <cstdlib>

#include "Quenz/EngineAbort.h"

namespace quenz {
void EngineAbort(const char* sourceFile, int line) { EngineAbortWithKey(sourceFile, line, nullptr); }
void EngineAbortWithKey(const char* sourceFile, int line, const char*) {
  std::fprintf(stderr, "letterrefs: engine check failed at %s:%d\n", sourceFile, line);
  std::exit(1);
}
void EngineMemoryAbort(const char* sourceFile, int line, const char* key) {
  EngineAbortWithKey(sourceFile, line, key);
}
}  // namespace quenz
