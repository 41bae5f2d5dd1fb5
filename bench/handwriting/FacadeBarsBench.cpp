// The 400 generated bars of the end-to-end test (200 clean, 200 varied, every kind the generator
// draws) read through the engine's facade in the recognition worker's calling order, with every
// stage and the mark and tuplet searches on: the time per bar (counter seconds_per_bar).
#include "InkBarGenerator.h"

#include "engine/EngineFacade.h"
#include "engine/EngineState.h"
#include "engine/ResultRecords.h"

#include <benchmark/benchmark.h>

#include <iterator>
#include <memory>
#include <vector>

namespace {

// Reads one bar and fetches its chords, arcs, hairpins and tuplets; false when a call was refused.
bool ReadThroughFacade(const inkbars::Bar& bar)
{
    if (!HNPCreate()) return false;
    THNPParameterBlock block;
    block.options = kHNPInkInput | 0x110;
    bool ok = HNPSetup(nullptr, nullptr, inkbars::Bar::kWidth, inkbars::Bar::kHeight, block);
    for (const strokes::Stroke& s : bar.strokes)
    {
        TStrokeRecord r = s.record;
        r.mask = s.mask.data();
        ok = ok && HNPAddStroke(r);
    }
    ok = ok && HNPPrepareParse(&bar.stave, nullptr, 1) && HNPRunParse(nullptr, nullptr, nullptr, nullptr);
    auto chord = std::make_unique<THNPChord>();
    for (int16_t n = 0; ok && HNPGetResult(kHNPChords, 0, n, chord.get()); ++n) benchmark::DoNotOptimize(chord->headCount);
    THNPArc arc{};
    for (int16_t n = 0; ok && HNPGetResult(kHNPArcs, 0, n, &arc); ++n) benchmark::DoNotOptimize(arc.start[0]);
    THNPHairpin hairpin{};
    for (int16_t n = 0; ok && HNPGetResult(kHNPHairpins, 0, n, &hairpin); ++n) benchmark::DoNotOptimize(hairpin.opening);
    THNPTuplet tuplet{};
    for (int16_t n = 0; ok && HNPGetResult(kHNPTuplets, 0, n, &tuplet); ++n) benchmark::DoNotOptimize(tuplet.ratio[0]);
    HNPClear();
    HNPFree();
    return ok;
}

void BM_FacadeFourHundredBars(benchmark::State& state)
{
    std::vector<inkbars::Kind> kinds(std::begin(inkbars::kKinds), std::end(inkbars::kKinds));
    kinds.insert(kinds.end(), std::begin(inkbars::kSymbolKinds), std::end(inkbars::kSymbolKinds));
    std::vector<inkbars::Bar> bars;
    for (int n = 0; n < 400; ++n) bars.push_back(inkbars::MakeBar(kinds[size_t(n) % kinds.size()], uint64_t(1000 + n), n >= 200));
    HandwritingEngine.Reset();
    for (auto _ : state)
        for (const inkbars::Bar& bar : bars)
            if (!ReadThroughFacade(bar))
            {
                state.SkipWithError("the facade refused a call");
                return;
            }
    state.counters["seconds_per_bar"] =
        benchmark::Counter(double(bars.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    HandwritingEngine.Reset();
}
BENCHMARK(BM_FacadeFourHundredBars)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
