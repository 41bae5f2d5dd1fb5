// Tracing the staff lines and cutting the stave strips of an A4 page at 300 dpi holding 12 staves.
#include "reading/interpretation/PageStaffMetrics.h"
#include "reading/interpretation/StaffLineShapes.h"
#include "reading/task/StaveFinding.h"

#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "pages/SmallHelpers.h"
#include "platform/MemoryBlocks.h"
#include "score/PageData.h"

#include "TwelveStavePage.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// Both benchmarks start from a FoundPage, which draws the page, finds its staves and fills the
// global reading state that line tracing is then run against. The first times the tracing of every
// found stave. The second traces them once before the timing starts, then times only the strip
// cutting. Each reports how many staves were found, so a run that found none shows up.
const char* BuildRoot() { return VT_RESOURCE_DIR "/../"; }

// The page's staves as the finder leaves them: records and their engine-sampled lines.
struct FoundPage {
    std::vector<uint32_t> words = TwelveStavePage();
    TStaveRecord records[kStaveRecordSlots];
    int32_t count = 0;
    // The member initialisers have already drawn the page when this body runs. Resolution and
    // image size are set before FindPageStaves because it is handed ReadingPageData.
    FoundPage()
    {
        quenz::EngineHost host;
        host.programRoot = BuildRoot;
        quenz::InstallEngineHost(host);
        ReadingPageData.resolution = 300;
        ReadingPageData.imageWidth = kWidth;
        ReadingPageData.imageHeight = kHeight;
        FindPageStaves(words.data(), kWords - 1, kHeight - 1, records, &count, &ReadingPageData);
        // The row stride is in bytes: 2480 pixels round up to 78 words, so 312 bytes, the stride
        // the page was drawn with.
        Interpretation().readImage = BitImageView{reinterpret_cast<const uint8_t*>(words.data()), int64_t(kWords) * 4,
                                                  kWidth, kHeight};
        ReadingActive = true;
    }
    ~FoundPage() { ReadingActive = false; }
};

void BuildStaffLineShapesOnA4(benchmark::State& state)
{
    FoundPage page;
    for (auto _ : state) {
        for (int32_t i = 0; i < page.count; ++i)
            BuildStaffLineShapes(page.records[i], i, &ReadingPageData, true);
        benchmark::DoNotOptimize(ReadingPageData.lineShapes[0][0][0]);
    }
    state.counters["staves"] = page.count;
}
BENCHMARK(BuildStaffLineShapesOnA4)->Unit(benchmark::kMillisecond);

void CopyStaveStripOnA4(benchmark::State& state)
{
    FoundPage page;
    for (int32_t i = 0; i < page.count; ++i)
        BuildStaffLineShapes(page.records[i], i, &ReadingPageData, true);
    // The same pointer goes into every call, across staves and iterations, and what it holds at
    // the end is freed once after the loop. It stays null when no stave was found.
    uint32_t* strip = nullptr;
    for (auto _ : state) {
        for (int32_t i = 0; i < page.count; ++i) {
            int32_t rows = 0;
            CopyStaveStrip(page.words.data(), nullptr, nullptr, kWords - 1, -1, &strip, page.records, page.count, i, &rows);
        }
        benchmark::DoNotOptimize(strip);
    }
    if (strip)
        Block_Free(strip);
    state.counters["staves"] = page.count;
}
BENCHMARK(CopyStaveStripOnA4)->Unit(benchmark::kMillisecond);

}  // namespace
