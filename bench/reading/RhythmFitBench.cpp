// Fitting one bar to its time signature and writing it back: an ordinary 4/4 bar that already adds
// up, and a bar of 48 dotted notes whose correction search runs to its call limit.
#include "reading/interpretation/RhythmCorrection.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// A one-head note item: value code, dots, beam bits of byte 4 (0x40 beamed, 0x80 a beam start).
void AddNote(std::vector<uint8_t>& bar, int code, int dots, uint8_t beam = 0)
{
    bar.insert(bar.end(), {0x0C, uint8_t((code << 2) | (dots << 6)), 0, 0, beam, 6});
}

std::vector<uint8_t> OrdinaryBar()
{
    std::vector<uint8_t> bar;
    AddNote(bar, 5, 0);
    AddNote(bar, 4, 0, 0xC0);
    AddNote(bar, 4, 0, 0x40);
    AddNote(bar, 5, 1);
    AddNote(bar, 4, 0);
    return bar;
}

std::vector<uint8_t> CallLimitBar()
{
    std::vector<uint8_t> bar;
    for (int i = 0; i < 48; ++i)
        AddNote(bar, 2, 1);
    return bar;
}

void Fit(benchmark::State& state, const std::vector<uint8_t>& bar)
{
    BarRhythmSearch search;
    for (auto _ : state) {
        std::vector<uint8_t> work = bar;
        benchmark::DoNotOptimize(FitAndRewriteBar(search, work, 0, int32_t(work.size()), -1, 4, 5, 1));
    }
    state.counters["calls"] = search.Counts().calls;
}

void BM_FitAndRewriteBar_Ordinary(benchmark::State& state) { Fit(state, OrdinaryBar()); }
void BM_FitAndRewriteBar_CallLimit(benchmark::State& state) { Fit(state, CallLimitBar()); }

} // namespace

BENCHMARK(BM_FitAndRewriteBar_Ordinary)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FitAndRewriteBar_CallLimit)->Unit(benchmark::kMillisecond);
