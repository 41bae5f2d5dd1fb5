// Times the learned references: loading both files at engine start, and classifying one symbol
// bitmap (a sharp-sized box and a clef-sized box) against every reference.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Quenz/Edgefeat.h"
#include "Quenz/Findstav.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/Muslref.h"
#include "Quenz/mclassif.h"

using namespace quenz;

namespace {

const std::string kLearned = std::string(VT_RESOURCE_DIR) + "/Quenz/Learned";

bool Load() {
  return LoadLearnedReferencesFrom((kLearned + "/fssOLD").c_str(), (kLearned + "/nhOLD").c_str()) == nullptr;
}

void BM_LoadLearnedReferences(benchmark::State& state) {
  HeapInit();
  for (auto _ : state) {
    if (!Load()) state.SkipWithError("the learned references are missing");
    benchmark::DoNotOptimize(GetMusicRefCount());
  }
  FreeLearnedReferences();
}
BENCHMARK(BM_LoadLearnedReferences)->Unit(benchmark::kMillisecond);

// A stroke pattern of the given size in interlines at an interline of 20 pixels.
void BM_ClassifyBitmap(benchmark::State& state) {
  HeapInit();
  BuildMathTables();
  BuildEdgeFeatureTables();
  if (!Load()) {
    state.SkipWithError("the learned references are missing");
    return;
  }
  StaveTable.count = 1;
  StaveTable.records[0].interline = 20 * 1024;
  const int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
  std::vector<uint8_t> bitmap(size_t(w) * size_t(h), 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) bitmap[size_t(y) * size_t(w) + size_t(x)] = (x % 7 < 2 || y % 9 < 3) ? 1 : 0;
  CandidateList out;
  for (auto _ : state) {
    ClassifyBitmap(bitmap.data(), w, h, 0, out);
    benchmark::DoNotOptimize(out.count);
  }
  StaveTable.count = 0;
  FreeLearnedReferences();
}
BENCHMARK(BM_ClassifyBitmap)->Args({20, 60})->Args({60, 150})->Unit(benchmark::kMicrosecond);

}  // namespace
