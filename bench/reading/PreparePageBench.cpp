// Page preparation step by step on the build's A4 pages at 300 dpi: a grey page under uneven light
// and a 1-bit page turned 1.5 degrees (tools/testpages makes both into testdata/reading).
#include "pages/ImageFilePages.h"
#include "pages/PageStore.h"
#include "platform/MemoryBlocks.h"
#include "reading/task/GreyPagePreparation.h"
#include "reading/task/PageCleanUp.h"
#include "reading/task/PageOrientation.h"
#include "reading/task/PagePixels.h"
#include "reading/task/PagePreparation.h"
#include "score/PageData.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The page file as loaded, unprepared; null when the file was not made.
SpriteArea* LoadedPage(const char* leaf)
{
    const std::string path = std::string(VT_RESOURCE_DIR) + "/../testdata/reading/" + leaf;
    if (!std::filesystem::exists(path))
        return nullptr;
    // The hook reports success without doing anything, so the page stays as it was loaded.
    ImageFilePageHooks().preparePage = [](int32_t, bool) { return true; };
    PagePrepared = false;
    ImageNumberInFile = 0;
    const std::u16string p = std::filesystem::path(path).u16string();
    if (!LoadPageImage(p.c_str()))
        return nullptr;
    // Ownership moves to the caller. With SourceImage null, a later FreeImages cannot free the
    // page that GreyA4 or SkewedA4 keeps.
    SpriteArea* page = SourceImage;
    SourceImage = nullptr;
    OutputPageData.resolution = 300;
    return page;
}

// Copies the whole block, areaSize bytes from the area's start, into a new one that must go back
// through Block_Free. It aborts when memory runs out, since the callers use the result unchecked.
SpriteArea* Copy(SpriteArea* area)
{
    void* block = nullptr;
    if (!Block_Alloc(block, area->areaSize))
        std::abort();
    std::memcpy(block, area, size_t(area->areaSize));
    return static_cast<SpriteArea*>(block);
}

SpriteArea* GreyA4()
{
    // Loaded once and kept; a null from a missing file is kept too, so it is not tried again. The
    // steps only get copies of this page.
    static SpriteArea* page = LoadedPage("a4-grey.tif");
    return page;
}
SpriteArea* SkewedA4()
{
    static SpriteArea* page = LoadedPage("a4-skewed.tif");
    return page;
}

// Releases what a step may have left in the shared image pointers, passing over null ones.
// CurrentPageImage is swapped for null first, so a later load cannot return the freed block.
void FreeImages()
{
    for (SpriteArea** a : {&SourceImage, &GreyImage})
        if (*a)
            Block_Free(*a);
    if (SpriteArea* old = CurrentPageImage.exchange(nullptr))
        Block_Free(old);
}

// A fresh copy of the page as the loaded image.
void Setup(SpriteArea* page)
{
    // The old images go first, or the copy from the last pass would be lost when SourceImage is
    // overwritten.
    FreeImages();
    SourceImage = Copy(page);
    ReadPageImageInfo(SourceImage, OutputPageData);
    // Set after the image info is read, so 300 stands whatever that call stored.
    OutputPageData.resolution = 300;
}

// The same inside a timed loop, outside the timing.
void Reload(benchmark::State& state, SpriteArea* page)
{
    // The copying would otherwise count as part of the step being measured.
    state.PauseTiming();
    Setup(page);
    state.ResumeTiming();
}

// Returns from the function it is used in, so it belongs directly in a void benchmark whose
// parameter is called state.
#define REQUIRE_PAGE(page)                                                                     \
    if (!(page)) {                                                                             \
        state.SkipWithError("testdata/reading was not made (lilypond or ImageMagick missing)"); \
        return;                                                                                \
    }

// The whole pipeline on the page loaded with the levels.
void BM_Prepare(benchmark::State& state, SpriteArea* (*page)(), int32_t levels)
{
    // The page comes as a function pointer, so its file is loaded when the benchmark runs and not
    // when it is registered.
    REQUIRE_PAGE(page());
    for (auto _ : state) {
        Reload(state, page());
        benchmark::DoNotOptimize(PreparePageImage(levels, false));
    }
    FreeImages();
}
BENCHMARK_CAPTURE(BM_Prepare, GreyA4, GreyA4, 256)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Prepare, SkewedA4, SkewedA4, 2)->Unit(benchmark::kMillisecond);

// The grey steps: normalisation (stretch, quick grid, negative test, orientation), the refined grid,
// the thresholding into 1 bit.
void BM_GreyNormalise(benchmark::State& state)
{
    REQUIRE_PAGE(GreyA4());
    for (auto _ : state) {
        Reload(state, GreyA4());
        GreyPageImage grey;
        GetPageImageInfo(SourceImage, OutputPageData, &grey);
        ThresholdGrid grid;
        // When the page was turned, grey.pixels is a new malloc buffer that the caller frees;
        // otherwise the pixels still belong to SourceImage.
        const int32_t flags = NormaliseGreyPage(grey, grid);
        if (flags & GreyPageTurned)
            std::free(grey.pixels);
        benchmark::DoNotOptimize(flags);
    }
    FreeImages();
}
BENCHMARK(BM_GreyNormalise)->Unit(benchmark::kMillisecond);

// The normalisation of the grey page lying on its side (its staves down the page), which it turns
// upright.
void BM_GreyNormaliseOnItsSide(benchmark::State& state)
{
    REQUIRE_PAGE(GreyA4());
    Setup(GreyA4());
    GreyPageImage upright;
    GetPageImageInfo(SourceImage, OutputPageData, &upright);
    // Width and height change places for the page on its side.
    const int32_t w = upright.height, h = upright.width;
    std::vector<uint8_t> side(size_t(w) * size_t(h)), work(side.size());
    // Column x of the new page is row x of the upright one, read from its right edge. For a page
    // 2480 wide and 3508 high, the pixel at 0, 0 comes from row 0, column 2479. The source steps
    // by rowBytes, while the copy is packed at w bytes a row.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            side[size_t(y) * size_t(w) + size_t(x)] = upright.pixels[int64_t(upright.rowBytes) * x + (h - 1 - y)];
    for (auto _ : state) {
        state.PauseTiming();
        // Normalisation changes the pixels in place, so the sideways page is restored before each
        // pass.
        std::memcpy(work.data(), side.data(), side.size());
        state.ResumeTiming();
        GreyPageImage grey{w, h, w, 300, work.data(), w * h};
        ThresholdGrid grid;
        const int32_t flags = NormaliseGreyPage(grey, grid);
        // Leaves before the free below: without a turn, grey.pixels would still point into the
        // work vector, which std::free must not touch.
        if (!(flags & GreyPageTurned)) {
            state.SkipWithError("the page on its side was not turned");
            break;
        }
        std::free(grey.pixels);
    }
    FreeImages();
}
BENCHMARK(BM_GreyNormaliseOnItsSide)->Unit(benchmark::kMillisecond);

void BM_GreyThresholdGridRefined(benchmark::State& state)
{
    REQUIRE_PAGE(GreyA4());
    // One setup is enough, as the grid is rebuilt from the same pixels in each pass. No
    // normalisation comes first, so these are the pixels as loaded.
    Setup(GreyA4());
    GreyPageImage grey;
    GetPageImageInfo(SourceImage, OutputPageData, &grey);
    ThresholdGrid grid;
    for (auto _ : state) {
        BuildThresholdGrid(grey, grid, 1);
        benchmark::DoNotOptimize(grid.cells[0]);
    }
    FreeImages();
}
BENCHMARK(BM_GreyThresholdGridRefined)->Unit(benchmark::kMillisecond);

// The smoothing of the refined grid of the grey page (each grid is smoothed once as it is built).
void BM_GreySmoothThresholdGrid(benchmark::State& state)
{
    REQUIRE_PAGE(GreyA4());
    Setup(GreyA4());
    GreyPageImage grey;
    GetPageImageInfo(SourceImage, OutputPageData, &grey);
    ThresholdGrid built;
    BuildThresholdGrid(grey, built, 1);
    for (auto _ : state) {
        // Smoothing works in place, so each pass takes its own copy; that copy is inside the
        // timing.
        ThresholdGrid grid = built;
        SmoothThresholdGrid(grid);
        benchmark::DoNotOptimize(grid.cells[0]);
    }
    FreeImages();
}
BENCHMARK(BM_GreySmoothThresholdGrid)->Unit(benchmark::kMicrosecond);

void BM_GreyBinarise(benchmark::State& state)
{
    REQUIRE_PAGE(GreyA4());
    Setup(GreyA4());
    GreyPageImage grey;
    GetPageImageInfo(SourceImage, OutputPageData, &grey);
    ThresholdGrid grid;
    for (auto _ : state) {
        // A new result each pass: its pixels are allocated by the call and freed here, which keeps
        // memory level over many iterations.
        GreyPageImage bits;
        benchmark::DoNotOptimize(BinariseGreyPage(grey, bits, grid, false));
        std::free(bits.pixels);
    }
    FreeImages();
}
BENCHMARK(BM_GreyBinarise)->Unit(benchmark::kMillisecond);

// The 1-bit steps on the skewed page.
void BM_SkewedHistogramAndInversion(benchmark::State& state)
{
    REQUIRE_PAGE(SkewedA4());
    Setup(SkewedA4());
    for (auto _ : state) {
        // One bin for each of the two levels of a 1-bit page.
        double histogram[2];
        BuildPageHistogram(histogram, 2);
        InvertPageImageIfNeeded(histogram, 2);
        benchmark::DoNotOptimize(histogram[0]);
    }
    FreeImages();
}
BENCHMARK(BM_SkewedHistogramAndInversion)->Unit(benchmark::kMillisecond);

void BM_SkewedMeasure(benchmark::State& state)
{
    REQUIRE_PAGE(SkewedA4());
    Setup(SkewedA4());
    for (auto _ : state)
        benchmark::DoNotOptimize(MeasurePageImageSkew(2, 1));
    FreeImages();
}
BENCHMARK(BM_SkewedMeasure)->Unit(benchmark::kMillisecond);

void BM_SkewedRotate(benchmark::State& state)
{
    REQUIRE_PAGE(SkewedA4());
    for (auto _ : state) {
        Reload(state, SkewedA4());
        // Receives a new block from the rotation, freed with the clock stopped. The angle is given
        // as a fixed 1.5, so no skew measurement enters the time.
        SpriteArea* straight = nullptr;
        benchmark::DoNotOptimize(RotatePageImageBySkew(SourceImage, straight, 1.5));
        state.PauseTiming();
        Block_Free(straight);
        state.ResumeTiming();
    }
    FreeImages();
}
BENCHMARK(BM_SkewedRotate)->Unit(benchmark::kMillisecond);

void BM_OnSideTest(benchmark::State& state)
{
    REQUIRE_PAGE(SkewedA4());
    Setup(SkewedA4());
    for (auto _ : state)
        benchmark::DoNotOptimize(IsPageOnSide(SourceImage, 2, 1));
    FreeImages();
}
BENCHMARK(BM_OnSideTest)->Unit(benchmark::kMillisecond);

// Clean-up and edge clearing of the working image.
void BM_CleanUpAndEdges(benchmark::State& state)
{
    REQUIRE_PAGE(SkewedA4());
    for (auto _ : state) {
        state.PauseTiming();
        FreeImages();
        // Places the copy straight in as the working image, since these two steps do not start
        // from SourceImage. FreeImages later releases it through CurrentPageImage.
        ReplaceWorkingImage(Copy(SkewedA4()));
        OutputPageData.resolution = 300;
        state.ResumeTiming();
        CleanUpPageImage();
        ClearPageImageEdges(CurrentPageImage.load());
    }
    FreeImages();
}
BENCHMARK(BM_CleanUpAndEdges)->Unit(benchmark::kMillisecond);

} // namespace
