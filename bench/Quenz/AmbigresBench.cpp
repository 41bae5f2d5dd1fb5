// Times the resolution of the synthetic page's object graph (about 6,000 nodes, its symbols joined):
// the keep rules and the rounds of decisions, deciding on the graph alone so that every run starts
// from the same graph.
#include <benchmark/benchmark.h>

#include "SyntheticPage.h"
#include "Quenz/ambigres.h"
#include "Quenz/makemocg.h"

using namespace quenz;
using namespace graphbench;

namespace {

void BuildGraph() {
  MocgFree();
  FreeAmbiguityState();
  BuildObjectGraph();
  AddSymbolNodes();
  JoinFixedSizeSymbols();
}

void BM_ResolveAmbiguities(benchmark::State& state) {
  SetUpPage();
  int32_t nodes = 0, live = 0;
  for (auto _ : state) {
    state.PauseTiming();
    BuildGraph();
    nodes = MocgLiveNodeCount();
    state.ResumeTiming();
    ResolveAmbiguities(0);
    live = MocgLiveNodeCount();
  }
  state.counters["nodes"] = nodes;
  state.counters["kept"] = live;
  EngineResetAll();
}
BENCHMARK(BM_ResolveAmbiguities)->Unit(benchmark::kMillisecond);

}  // namespace
