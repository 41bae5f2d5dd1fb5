// The page intake against the libraries' own work on the same file: the program's TIFF reader
// (a page into the sprite's rows) beside libtiff decoding every strip of the file into one buffer,
// and one pass over the grey bytes of the A4 grey page, the yardstick for its preparation
// (BM_Prepare/GreyA4). The pages are the build's A4 pages: 8-bit grey and 1-bit.
#include "platform/ImageReaders.h"
#include "platform/Sprite.h"

#include <benchmark/benchmark.h>

#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string MadePage(const char* leaf)
{
    return std::string(VT_RESOURCE_DIR) + "/../testdata/reading/" + leaf;
}

int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The open page file and a sprite area that holds its picture; no file when it was not made.
struct PageFile {
    std::FILE* in = nullptr;
    std::vector<uint8_t> area;
    SpriteArea* sprite = nullptr;
    explicit PageFile(const char* leaf) : in(std::fopen(MadePage(leaf).c_str(), "rb"))
    {
        if (!in)
            return;
        ImageFileInfo info;
        StreamImageSource probe(in);
        probeTiffImage(probe, 0, false, info);
        area.resize(std::size_t(info.rowBytes * info.height + SpriteAreaOverhead + 64));
        sprite = reinterpret_cast<SpriteArea*>(area.data());
        sprite->areaSize = int32_t(area.size());
    }
    ~PageFile()
    {
        if (in)
            std::fclose(in);
    }
};

void BM_TiffReader(benchmark::State& state, const char* leaf)
{
    PageFile page(leaf);
    if (!page.in) {
        state.SkipWithError("testdata/reading was not made");
        return;
    }
    std::FILE* in = page.in;
    SpriteArea* sprite = page.sprite;
    for (auto _ : state) {
        StreamImageSource source(in);
        LoadedImage image;
        if (readTiffImage(source, sprite, 0, image)) {
            state.SkipWithError("the page did not load");
            break;
        }
        benchmark::DoNotOptimize(sprite);
    }
}
BENCHMARK_CAPTURE(BM_TiffReader, GreyA4, "a4-grey.tif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TiffReader, BilevelA4, "a4-skewed.tif")->Unit(benchmark::kMillisecond);

// libtiff's decode of the same file: every strip into one buffer, nothing more.
void BM_LibtiffDecode(benchmark::State& state, const char* leaf)
{
    const std::string path = MadePage(leaf);
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("testdata/reading was not made");
        return;
    }
    for (auto _ : state) {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
        TIFF* tif = TIFFOpenExt(path.c_str(), "rm", options);
        TIFFOpenOptionsFree(options);
        if (!tif) {
            state.SkipWithError("libtiff did not open the page");
            break;
        }
        const tmsize_t stripBytes = TIFFStripSize(tif);
        const uint32_t strips = TIFFNumberOfStrips(tif);
        std::vector<uint8_t> image(std::size_t(stripBytes) * strips);
        for (uint32_t s = 0; s < strips; ++s)
            TIFFReadEncodedStrip(tif, s, image.data() + std::size_t(stripBytes) * s, stripBytes);
        benchmark::DoNotOptimize(image.data());
        TIFFClose(tif);
    }
}
BENCHMARK_CAPTURE(BM_LibtiffDecode, GreyA4, "a4-grey.tif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibtiffDecode, BilevelA4, "a4-skewed.tif")->Unit(benchmark::kMillisecond);

// One pass over the grey page's bytes: their sum.
void BM_GreyOnePass(benchmark::State& state)
{
    PageFile page("a4-grey.tif");
    if (!page.in) {
        state.SkipWithError("testdata/reading was not made");
        return;
    }
    StreamImageSource source(page.in);
    LoadedImage image;
    if (readTiffImage(source, page.sprite, 0, image)) {
        state.SkipWithError("the page did not load");
        return;
    }
    const uint8_t* grey = SpriteImage(page.sprite);
    const std::size_t bytes = std::size_t(SpriteRowBytes(image.bits, image.width) * image.height);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            sum += grey[i];
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_GreyOnePass)->Unit(benchmark::kMillisecond);

}  // namespace
