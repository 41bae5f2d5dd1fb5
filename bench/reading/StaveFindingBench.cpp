// Stave finding and handwriting-mode line removal on an A4 page at 300 dpi holding 12 staves with
// stems and slanted strokes across them.
#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "reading/task/StaveFinding.h"
#include "reading/task/StaveStrips.h"
#include "score/PageData.h"

#include "TwelveStavePage.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// Prepare installs the host and sets the page sizes before either benchmark calls the finder. One
// benchmark then times the finder over an unchanged page. The other finds the staves once,
// untimed, and times line removal stave by stave on a fresh copy of the page in each iteration.
const char* Root() { return VT_RESOURCE_DIR "/../"; }

void Prepare()
{
    quenz::EngineHost host;
    host.programRoot = Root;
    quenz::InstallEngineHost(host);
    // Both page records get the same values because the finding benchmark passes OutputPageData
    // and the removal benchmark passes ReadingPageData.
    OutputPageData.resolution = ReadingPageData.resolution = 300;
    OutputPageData.imageWidth = ReadingPageData.imageWidth = kWidth;
    OutputPageData.imageHeight = ReadingPageData.imageHeight = kHeight;
}

void FindPageStavesOnA4(benchmark::State& state)
{
    Prepare();
    const std::vector<uint32_t> page = TwelveStavePage();
    TStaveRecord records[kStaveRecordSlots];
    int32_t count = 0;
    for (auto _ : state) {
        FindPageStaves(page.data(), kWords - 1, kHeight - 1, records, &count, &OutputPageData);
        benchmark::DoNotOptimize(count);
    }
    state.counters["staves"] = count;
}
BENCHMARK(FindPageStavesOnA4)->Unit(benchmark::kMillisecond);

void RemoveStaveLinesOnA4(benchmark::State& state)
{
    Prepare();
    const std::vector<uint32_t> page = TwelveStavePage();
    TStaveRecord records[kStaveRecordSlots];
    int32_t count = 0;
    FindPageStaves(page.data(), kWords - 1, kHeight - 1, records, &count, &ReadingPageData);
    std::vector<uint32_t> work;
    for (auto _ : state) {
        // Removal works on the bitmap it is given, so each iteration needs the lines back. The
        // copy is about 1.1 MB (78 words by 3508 rows) and is kept out of the timing.
        state.PauseTiming();
        work = page;
        state.ResumeTiming();
        for (int32_t i = 0; i < count; ++i) {
            int32_t rows = 0;
            RemoveStaveLines(work.data(), kWords - 1, records, count, i, &rows);
        }
        benchmark::DoNotOptimize(work.data());
    }
    state.counters["staves"] = count;
}
BENCHMARK(RemoveStaveLinesOnA4)->Unit(benchmark::kMillisecond);

}  // namespace
