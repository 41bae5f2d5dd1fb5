// Stave finding and handwriting-mode line removal on an A4 page at 300 dpi holding 12 staves with
// stems and slanted strokes across them, drawn here.
#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "reading/StaveFinding.h"
#include "reading/StaveStrips.h"
#include "score/PageData.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int32_t kWidth = 2480, kHeight = 3508, kWords = (kWidth + 31) / 32;

const char* Root() { return VT_RESOURCE_DIR "/../"; }

std::vector<uint32_t> TwelveStavePage()
{
    std::vector<uint32_t> words(size_t(kWords) * kHeight, 0);
    auto set = [&](int32_t x, int32_t y) {
        if (x >= 0 && y >= 0 && x < kWidth && y < kHeight)
            reinterpret_cast<uint8_t*>(words.data())[int64_t(kWords) * 4 * y + x / 8] |= uint8_t(1u << (x & 7));
    };
    for (int32_t s = 0; s < 12; ++s) {
        const int32_t top = 250 + 260 * s;
        for (int32_t line = 0; line < 5; ++line)
            for (int32_t x = 150; x < 2330; ++x)
                for (int32_t k = 0; k < 3; ++k)
                    set(x, top + 21 * line + k);
        for (int32_t x = 300; x < 2300; x += 90) {
            for (int32_t y = top - 40; y < top + 60; ++y)
                for (int32_t k = 0; k < 3; ++k)
                    set(x + k, y);
            for (int32_t t = 0; t < 50; ++t)
                for (int32_t k = 0; k < 3; ++k)
                    set(x + 30 + t / 2 + k, top + 70 - t);
        }
    }
    return words;
}

void Prepare()
{
    quenz::EngineHost host;
    host.programRoot = Root;
    quenz::InstallEngineHost(host);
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
