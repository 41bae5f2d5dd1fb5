// The handwriting engine's intake of a scanned page: loading a 300 dpi A4 page into the label
// bitmap, labelling its connected components into regions, their holes and their traced lines.
#include <benchmark/benchmark.h>

#include "engine/ArticulatedLines.h"
#include "engine/EngineState.h"
#include "engine/LabelBitmap.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"
#include "ScannedPage.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Times the steps from page bits to regions, holes and lines, each with the steps before it kept
// out of the measurement. Loading and labelling run on a drawn page that is built once and shared;
// the hole and line benchmarks run on a scanned piano page that is labelled once before their
// loops. Apart from plain loading, each benchmark resets the global engine state first, then makes
// the region map, then a dispatcher on that map, and only then labels the components.
constexpr int32_t kWidth = 2480, kHeight = 3508, kGap = 24, kStaves = 12;

// A 1-bit A4 page: twelve staves with note heads and stems on them, and specks of dirt between.
const std::vector<uint8_t>& Page()
{
    static const std::vector<uint8_t> page = [] {
        const size_t rowBytes = OneBitRowBytes(kWidth);
        std::vector<uint8_t> bits(rowBytes * kHeight, 0);
        // The lowest bit of a byte is its leftmost pixel: x = 10 sets bit 2 of byte 1. Pixels off
        // the page are dropped, which lets specks run over the right and bottom edges.
        auto ink = [&](int32_t x, int32_t y) {
            if (x >= 0 && y >= 0 && x < kWidth && y < kHeight) bits[size_t(y) * rowBytes + size_t(x / 8)] |= uint8_t(1u << (x % 8));
        };
        // A fixed seed draws the same page in every run, so timings can be compared. The result
        // comes from the high bits because the low bits of such a generator repeat after short
        // periods.
        uint64_t state = 12345;
        auto next = [&](uint32_t n) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            return uint32_t(state >> 33) % n;
        };
        for (int32_t s = 0; s < kStaves; ++s)
        {
            const int32_t top = 200 + s * 270;
            for (int32_t line = 0; line < 5; ++line)
                for (int32_t t = 0; t < 3; ++t)
                    for (int32_t x = 100; x < kWidth - 100; ++x) ink(x, top + line * kGap + t);
            for (int32_t x = 200; x < kWidth - 200; x += 60)
            {
                // Nine steps of half a gap, 0 to 96 rows below the top line, put heads on the five
                // lines and the four spaces.
                const int32_t cy = top + int32_t(next(9)) * kGap / 2;
                // The test keeps an ellipse with half axes 14 and 10: dx = 14 passes only with dy
                // = 0, where both sides are 19600.
                for (int32_t dy = -10; dy <= 10; ++dy)
                    for (int32_t dx = -14; dx <= 14; ++dx)
                        if (dx * dx * 100 + dy * dy * 196 <= 14 * 14 * 100) ink(x + dx, cy + dy);
                for (int32_t y = cy - 80; y < cy; ++y)
                    for (int32_t t = 0; t < 3; ++t) ink(x + 12 + t, y);
            }
        }
        for (int k = 0; k < 20000; ++k)
        {
            const int32_t x = int32_t(next(kWidth)), y = int32_t(next(kHeight)), size = 1 + int32_t(next(4));
            for (int32_t dy = 0; dy < size; ++dy)
                for (int32_t dx = 0; dx < size; ++dx) ink(x + dx, y + dy);
        }
        return bits;
    }();
    return page;
}

void BM_LoadA4Page(benchmark::State& state)
{
    const std::vector<uint8_t>& page = Page();
    for (auto _ : state)
    {
        // Made afresh in each round, so its construction and destruction are timed along with the
        // load.
        TBitmap bitmap(kWidth, kHeight + 1, 32, 0, 300);
        benchmark::DoNotOptimize(bitmap.Load(page.data(), page.size()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LoadA4Page)->Unit(benchmark::kMillisecond);

void BM_LabelComponents(benchmark::State& state)
{
    const std::vector<uint8_t>& page = Page();
    int16_t regions = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        HandwritingEngine.Reset();
        auto* bitmap = new TBitmap(kWidth, kHeight + 1, 32, 0, 300);
        bitmap->Load(page.data(), page.size());
        auto map = std::make_unique<TRegionMap>(bitmap, 0, 0);
        // Its name is not used again, so it acts only through being constructed and destroyed; it
        // has to be alive while the components are labelled.
        TParseDispatcher dispatcher(map.get(), kGap, true);
        state.ResumeTiming();
        regions = map->LabelComponents();
        benchmark::DoNotOptimize(regions);
        state.PauseTiming();
        // Freeing the map is kept out of the timing.
        map.reset();
        state.ResumeTiming();
    }
    state.counters["regions"] = regions;
}
BENCHMARK(BM_LabelComponents)->Unit(benchmark::kMillisecond);

// The hole analysis of every region of the piano page (its systems, clefs and dots).
void BM_HoleAnalysisPiano(benchmark::State& state)
{
    static const scanned::PageRows page = scanned::ReadPage(scanned::kPages + "piano-300.png");
    HandwritingEngine.Reset();
    auto map = scanned::LoadPage(page);
    if (!map)
    {
        // The return matters: the code below uses the map without another null check.
        state.SkipWithError("the piano page did not load");
        return;
    }
    TParseDispatcher dispatcher(map.get(), scanned::StaveSizeOf("piano-300"), true);
    const int16_t regions = map->LabelComponents();
    int64_t holes = 0;
    for (auto _ : state)
    {
        // Zeroed in each round, so the counter reports the holes of one pass and not a sum that
        // grows with the number of iterations.
        holes = 0;
        for (TBitmapRegion* r : map->GetRegions())
        {
            // The cast is unchecked and relies on every region in this map being a
            // TContiguousRegion.
            auto* region = static_cast<TContiguousRegion*>(r);
            benchmark::DoNotOptimize(region->AnalyseClosures(nullptr));
            holes += int64_t(region->GetClosures().size());
        }
    }
    state.counters["regions"] = regions;
    state.counters["holes"] = double(holes);
}
BENCHMARK(BM_HoleAnalysisPiano)->Unit(benchmark::kMillisecond);

// The line finder over every region of the piano page: its grid built, traced in the three kinds,
// the lines merged and joined, the grid freed.
void BM_TraceRegionsPiano(benchmark::State& state)
{
    static const scanned::PageRows page = scanned::ReadPage(scanned::kPages + "piano-300.png");
    HandwritingEngine.Reset();
    auto map = scanned::LoadPage(page);
    if (!map)
    {
        state.SkipWithError("the piano page did not load");
        return;
    }
    TParseDispatcher dispatcher(map.get(), scanned::StaveSizeOf("piano-300"), true);
    const int16_t regions = map->LabelComponents();
    int64_t lines = 0;
    for (auto _ : state)
    {
        lines = 0;
        // Adds up what each region's refit returns, so the counter holds the total of the last
        // round.
        for (TBitmapRegion* r : map->GetRegions()) lines += static_cast<TContiguousRegion*>(r)->RefitLinePrimitives();
    }
    state.counters["regions"] = regions;
    state.counters["lines"] = double(lines);
}
BENCHMARK(BM_TraceRegionsPiano)->Unit(benchmark::kMillisecond);

} // namespace
