// engineexport: reads a result file of the engine ("OstravelMusicOCROutputFile") and writes it in
// the engine's output formats through its own output chain.
// Usage: engineexport <result file> <output path> [<formats>]
// The formats are the engine's list ("MRO", "NIFF", "MXML", "MXML11", "MIDI", items apart;
// "MRO MIDI" when none is given). The first format goes to the output path, each later one beside
// it with its own extension. Exit status: 0 written, 1 an error key (printed), 2 bad usage.
#include <cstdio>

#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/Mscript.h"
#include "Quenz/Mscrptio.h"
#include "Quenz/config.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: engineexport <result file> <output path> [<formats>]\n");
    return 2;
  }
  quenz::EngineResetAll();
  if (!quenz::HeapInit() || quenz::BuildMathTables()) {
    std::fprintf(stderr, "engineexport: the engine could not start\n");
    return 1;
  }
  quenz::SetOutputFormats(argc == 4 ? argv[3] : "MRO MIDI");
  const char* key = nullptr;
  const int32_t stopped = quenz::GuardEngineEntry(
      [&]() -> int32_t {
        key = quenz::MscriptReadFile(quenz::ResultScore, argv[1]);
        if (!key) key = quenz::WriteEngineOutputs(argv[2]);
        return 0;
      },
      1);
  quenz::MscriptFree(quenz::ResultScore);
  if (stopped) {
    std::fprintf(stderr, "engineexport: the engine stopped on a broken check (%s)\n", argv[1]);
    return 1;
  }
  if (key) {
    std::fprintf(stderr, "engineexport: %s\n", key);
    return 1;
  }
  return 0;
}
