// Times the learned references: loading both files at engine start, and classifying one symbol
// bitmap (a sharp-sized box and a clef-sized box) against every reference; and the edge features of
// head-sized boxes.
#include <benchmark/benchmark.h>

#include <random>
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

// The edge features of head-sized boxes (the head finder's boxes are 15 to 40 pixels a side): a
// tilted ellipse of ink, filled or hollow, with some noise, each box cut once and measured in turn.
void BM_EdgeFeaturesWide(benchmark::State& state) {
  BuildEdgeFeatureTables();
  struct Box {
    int32_t width, height;
    std::vector<uint8_t> bytes;
  };
  std::vector<Box> boxes;
  std::mt19937 random(4242);
  for (int32_t k = 0; k < 64; ++k) {
    Box b;
    b.width = 18 + int32_t(random() % 22), b.height = 14 + int32_t(random() % 16);
    b.bytes.assign(size_t(b.width) * size_t(b.height), 0);
    const bool hollow = k % 2 == 1;
    const double cx = b.width / 2.0, cy = b.height / 2.0, rx = b.width * 0.38, ry = b.height * 0.34;
    for (int32_t y = 0; y < b.height; ++y)
      for (int32_t x = 0; x < b.width; ++x) {
        const double u = (x - cx) * 0.94 + (y - cy) * 0.34, v = -(x - cx) * 0.34 + (y - cy) * 0.94;
        const double d = u * u / (rx * rx) + v * v / (ry * ry);
        bool ink = hollow ? d <= 1 && d >= 0.45 : d <= 1;
        if (random() % 29 == 0) ink = !ink;
        b.bytes[size_t(y) * size_t(b.width) + size_t(x)] = ink ? 1 : 0;
      }
    boxes.push_back(std::move(b));
  }
  uint8_t out[90];
  for (auto _ : state)
    for (const Box& b : boxes) {
      ComputeEdgeFeaturesWide(out, b.bytes.data(), b.width, b.height);
      benchmark::DoNotOptimize(out);
    }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(boxes.size()));
}
BENCHMARK(BM_EdgeFeaturesWide)->Unit(benchmark::kMicrosecond);
