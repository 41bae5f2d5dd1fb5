// Times building the object graph and joining the fixed-size symbols on the synthetic page.
#include <benchmark/benchmark.h>

#include "SyntheticPage.h"
#include "Quenz/makemocg.h"

using namespace quenz;
using namespace graphbench;

namespace {

void BM_BuildObjectGraph(benchmark::State& state) {
  SetUpPage();
  for (auto _ : state) {
    // Freeing the previous run's graph stays off the clock, so only the building is timed.
    state.PauseTiming();
    MocgFree();
    state.ResumeTiming();
    BuildObjectGraph();
  }
  state.counters["nodes"] = MocgLiveNodeCount();
  EngineResetAll();
}
BENCHMARK(BM_BuildObjectGraph)->Unit(benchmark::kMillisecond);

void BM_JoinFixedSizeSymbols(benchmark::State& state) {
  SetUpPage();
  // The join works in place on the shared graph, so each run first gets a fresh one, symbol nodes
  // included, outside the timing.
  for (auto _ : state) {
    state.PauseTiming();
    MocgFree();
    BuildObjectGraph();
    AddSymbolNodes();
    state.ResumeTiming();
    JoinFixedSizeSymbols();
  }
  // Live nodes left after the last run's join, not the number it started from.
  state.counters["nodes"] = MocgLiveNodeCount();
  EngineResetAll();
}
BENCHMARK(BM_JoinFixedSizeSymbols)->Unit(benchmark::kMillisecond);

}  // namespace
