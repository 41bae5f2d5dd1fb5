// Feature grids, template comparisons and the outline tracer on a drawn A4 page at 300 dpi: rows of
// note-head-sized blobs, rings and strokes, with 8 x 16 grids taken over a sliding window and
// compared with a group of templates.
#include "reading/stages/ClassifierData.h"
#include "reading/stages/FeatureGrids.h"
#include "text/OutlineTracer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>


namespace {

// Times three parts of recognition: taking feature grids, comparing template groups and tracing
// outlines. DrawnPage builds one bitmap that the grid and tracing benchmarks share through a
// BitImage view, while the comparison runs on random bytes alone. The random generators have fixed
// seeds, so the input is the same on every run. Work counts are reported as counters, which shows
// whether two timings cover the same amount of work.
constexpr int32_t kWidth = 2480, kHeight = 3508, kRowInfo = (kWidth + 31) / 32 - 1;

struct Page {
    // kRowInfo is the number of 32-bit words in a row less one: 2480 pixels need 78 words, so it
    // is 77 and a row takes 312 bytes.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t(kRowInfo + 1) * 4 * kHeight, 0);
    // The lowest bit is the leftmost pixel: x = 10 sets bit 2 of byte 1. Points off the page are
    // ignored.
    void set(int32_t x, int32_t y)
    {
        if (x >= 0 && y >= 0 && x < kWidth && y < kHeight)
            bytes[size_t(kRowInfo + 1) * 4 * size_t(y) + size_t(x / 8)] |= uint8_t(1u << (x & 7));
    }
    // Only points at the bytes, so the Page must outlive the view.
    BitImage view() const { return {bytes.data(), kRowInfo, kWidth, kHeight}; }
};

const Page& DrawnPage()
{
    static Page page = [] {
        Page p;
        std::mt19937 random(11);
        for (int32_t y0 = 150; y0 < kHeight - 150; y0 += 120)
            for (int32_t x0 = 150; x0 < kWidth - 150; x0 += 40) {
                // 0 draws a filled blob, 1 a ring and 2 a diagonal crossed by a level stroke.
                // Shapes are at most 31 wide at a spacing of 40, so neighbours do not touch.
                const int kind = int(random() % 3);
                for (int32_t dy = -12; dy <= 12; ++dy)
                    for (int32_t dx = -15; dx <= 15; ++dx) {
                        // The 16/25 factor makes an ellipse of half-width 15 and half-height 12:
                        // 15 * 15 * 16 / 25 = 144 = 12 * 12. The ring leaves out values under 64.
                        const int32_t r2 = dx * dx * 16 / 25 + dy * dy;
                        if ((kind == 0 && r2 <= 144) || (kind == 1 && r2 <= 144 && r2 >= 64) ||
                            (kind == 2 && (dx == dy || dx == dy + 1 || dy == 0)))
                            p.set(x0 + dx, y0 + dy);
                    }
            }
        return p;
    }();
    return page;
}

// Two tables in one block: 256 rows of 64 entries fill the first 16384 bytes, and 256 rows of 32
// the other 8192. An entry scales its index by the size s, so for s = 128 index 10 gives 20 in the
// first and 40 in the second. The largest value is 251, which fits a byte.
std::vector<uint8_t> SamplingTable()
{
    std::vector<uint8_t> t(24576);
    for (int s = 0; s < 256; ++s) {
        for (int k = 0; k < 64; ++k)
            t[size_t(64 * s + k)] = uint8_t(k * s / 64);
        for (int k = 0; k < 32; ++k)
            t[size_t(16384 + 32 * s + k)] = uint8_t(k * s / 32);
    }
    return t;
}

void BM_Grid8x16OverThePage(benchmark::State& state)
{
    const std::vector<uint8_t> table = SamplingTable();
    GridContext ctx;
    ctx.sampling = table.data();
    const Page& page = DrawnPage();
    uint8_t grid[kGrid8x16Bytes];
    int64_t grids = 0;
    for (auto _ : state) {
        // The 50-pixel window moves 12 across and 60 down, giving 54 rows of 182, or 9828 grids a
        // pass. The 200-pixel margin keeps it on the page.
        for (int32_t y = 100; y < kHeight - 200; y += 60)
            for (int32_t x = 100; x < kWidth - 200; x += 12, ++grids)
                ExtractFeatureGrid(ctx, page.view(), x, y, 50, 50, 8, 16, 8, 4, 2, 1, grid);
        benchmark::DoNotOptimize(grid[10]);
    }
    state.counters["grids"] = benchmark::Counter(double(grids), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Grid8x16OverThePage)->Unit(benchmark::kMillisecond);

void BM_CompareTemplateGroups(benchmark::State& state)
{
    std::mt19937 random(5);
    // 400 groups of 8 templates of 72 bytes, so group g starts at g * 576.
    std::vector<uint8_t> groups(size_t(400) * 8 * 72);
    for (uint8_t& b : groups)
        b = uint8_t(random());
    for (size_t g = 0; g < 400; ++g)
        for (int v = 0; v < 8; ++v)
            groups[g * 576 + size_t(v) * 72 + 3] = 0, groups[g * 576 + size_t(v) * 72 + 6] = 0;
    uint8_t grid[kGrid8x16Bytes];
    for (uint8_t& b : grid)
        b = uint8_t(random());
    int64_t compared = 0;
    for (auto _ : state) {
        int32_t best = 0;
        for (size_t g = 0; g < 400; ++g, ++compared)
            best = std::max(best, CompareTemplateGroup(grid, &groups[g * 576], 96, 70));
        benchmark::DoNotOptimize(best);
    }
    state.counters["groups"] = benchmark::Counter(double(compared), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CompareTemplateGroups);

void BM_TraceThePage(benchmark::State& state)
{
    std::ifstream in(VT_RESOURCE_DIR "/otable", std::ios::binary);
    const std::vector<uint8_t> moves((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened leaves the vector empty, so this check covers a missing table
    // as well as one of the wrong size.
    if (moves.size() != size_t(kMoveTableBytes)) {
        state.SkipWithError("the move table \"otable\" was not made");
        return;
    }
    TraceDirectionTable directions{};
    InitTraceDirectionTable(directions);
    // The page has 27 rows of 55 shapes, 1485 in all, so there is room for about four boxes a
    // shape.
    std::vector<TraceBox> boxes(6000);
    const Page& page = DrawnPage();
    int32_t found = 0;
    for (auto _ : state) {
        // A new context each pass, so no count or state carries over from the last trace.
        TraceContext c;
        c.moveTable = moves.data();
        c.left = 1, c.top = 1, c.right = kWidth - 2, c.bottom = kHeight - 2;
        // The limits work out at 225 wide, 150 high and 900 steps, well above the 31 by 25 shapes.
        c.minWidth = 1, c.maxWidth = 3 * 300 / 4, c.maxHeight = 300 / 2, c.maxSteps = 6 * 150;
        c.maxBoxes = int32_t(boxes.size());
        c.boxes = boxes.data();
        c.dpi = 300;
        TracePixelOutline(c, directions, page.view());
        found = c.boxCount;
    }
    state.counters["boxes"] = found;
}
BENCHMARK(BM_TraceThePage)->Unit(benchmark::kMillisecond);

}  // namespace
