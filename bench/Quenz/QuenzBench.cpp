// Times the engine's page intake on a 300 dpi A4 page (2480 x 3508): loading the page bitmap
// (from rows and from a BMP file), the vertical-run pass beside a plain pass over the page's
// bytes, the page scale and skew, and the whole stave finding of the page and of a page of noise.
#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Quenz/Findscal.h"
#include "Quenz/Findstav.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Onebpp.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/vertsegs.h"

using namespace quenz;

namespace {

constexpr int32_t kWidth = 2480, kHeight = 3508, kWords = (kWidth + 31) / 32;
constexpr int32_t kStaves = 12, kInterline = 25, kLine = 3;

int32_t StaveTop(int32_t s) { return 250 + s * 270; }

// A page of printed music in outline: twelve 5-line staves, stems, note heads and some noise.
const std::vector<uint32_t>& Page() {
  static std::vector<uint32_t> rows = [] {
    std::vector<uint32_t> bits(size_t(kWords) * kHeight, 0);
    auto set = [&](int32_t r, int32_t x) {
      if (r >= 0 && r < kHeight && x >= 0 && x < kWidth) bits[size_t(r) * kWords + size_t(x / 32)] |= 1u << (x % 32);
    };
    std::mt19937 random(12345);
    for (int32_t s = 0; s < kStaves; ++s) {
      int32_t top = StaveTop(s);
      for (int32_t l = 0; l < 5; ++l)
        for (int32_t t = 0; t < kLine; ++t)
          for (int32_t x = 150; x < 2330; ++x) set(top + l * kInterline + t + (x / 600), x);
      for (int32_t n = 0; n < 60; ++n) {
        int32_t x = 200 + int32_t(random() % 2080), y = top + int32_t(random() % 100);
        for (int32_t dy = -8; dy <= 8; ++dy)
          for (int32_t dx = -11; dx <= 11; ++dx)
            if (dx * dx * 64 + dy * dy * 121 <= 64 * 121) set(y + dy, x + dx);
        for (int32_t dy = 0; dy < 80; ++dy) set(y - dy, x + 10), set(y - dy, x + 11), set(y - dy, x + 12);
      }
    }
    for (int32_t i = 0; i < 20000; ++i) set(int32_t(random() % kHeight), int32_t(random() % kWidth));
    return bits;
  }();
  return rows;
}

std::string BmpPath() {
  static std::string path = [] {
    auto p = (std::filesystem::temp_directory_path() / "quenz_bench_a4.bmp").string();
    FILE* f = std::fopen(p.c_str(), "wb");
    auto put = [&](uint32_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) std::fputc(int((v >> (8 * i)) & 0xFF), f);
    };
    uint32_t rowBytes = uint32_t(kWords) * 4;
    std::fputc('B', f), std::fputc('M', f);
    put(62 + rowBytes * kHeight, 4), put(0, 2), put(0, 2), put(62, 4);
    put(40, 4), put(kWidth, 4), put(kHeight, 4), put(1, 2), put(1, 2), put(0, 4);
    put(rowBytes * kHeight, 4), put(11811, 4), put(11811, 4), put(2, 4), put(0, 4);
    put(0x00FFFFFF, 4), put(0, 4);  // white, black
    const auto& rows = Page();
    std::vector<uint8_t> line(rowBytes);
    for (int32_t r = kHeight - 1; r >= 0; --r) {
      for (uint32_t b = 0; b < rowBytes; ++b) {
        uint8_t v = uint8_t(rows[size_t(r) * kWords + b / 4] >> (8 * (b % 4)));
        uint8_t reversed = 0;
        for (int i = 0; i < 8; ++i) reversed |= uint8_t(((v >> i) & 1) << (7 - i));
        line[b] = reversed;
      }
      std::fwrite(line.data(), 1, rowBytes, f);
    }
    std::fclose(f);
    return p;
  }();
  return path;
}

void StartEngine() {
  EngineResetAll();
  HeapInit();
}

void BM_SetPageBitmap(benchmark::State& state) {
  StartEngine();
  for (auto _ : state) {
    SetPageBitmap(Page().data(), kWidth, kHeight, 0);  // includes the vertical-run pass
    benchmark::DoNotOptimize(VerticalRunCount);
  }
  EngineResetAll();
}
BENCHMARK(BM_SetPageBitmap)->Unit(benchmark::kMillisecond);

void BM_LoadPageBitmapFromBmp(benchmark::State& state) {
  StartEngine();
  std::string path = BmpPath();
  for (auto _ : state) {
    if (LoadPageBitmap(path.c_str())) state.SkipWithError("BMP did not load");
    benchmark::DoNotOptimize(PageBitmapPixels);
  }
  EngineResetAll();
}
BENCHMARK(BM_LoadPageBitmapFromBmp)->Unit(benchmark::kMillisecond);

void BM_VerticalRuns(benchmark::State& state) {
  StartEngine();
  SetPageBitmap(Page().data(), kWidth, kHeight, 0);
  for (auto _ : state) {
    FreeVerticalRuns();
    FindVerticalRuns(nullptr);
    benchmark::DoNotOptimize(VerticalRunCount);
  }
  state.counters["runs"] = VerticalRunCount;
  EngineResetAll();
}
BENCHMARK(BM_VerticalRuns)->Unit(benchmark::kMillisecond);

// The floor the vertical-run pass is measured against: one plain pass over the page's bytes that
// counts its black pixels byte by byte.
void BM_PagePlainPass(benchmark::State& state) {
  StartEngine();
  SetPageBitmap(Page().data(), kWidth, kHeight, 0);
  static const auto kBits = [] {
    std::array<uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) t[size_t(v)] = uint8_t(std::popcount(unsigned(v)));
    return t;
  }();
  const auto* bytes = reinterpret_cast<const uint8_t*>(PageBitmapPixels);
  size_t n = size_t(PageBitmapRowWords) * 4 * size_t(PageBitmapHeight);
  for (auto _ : state) {
    int64_t black = 0;
    for (size_t i = 0; i < n; ++i) black += kBits[bytes[i]];
    benchmark::DoNotOptimize(black);
  }
  EngineResetAll();
}
BENCHMARK(BM_PagePlainPass)->Unit(benchmark::kMillisecond);

// The page's scale and skew once the staves are known: the interline conversions every finder
// uses over a stave's columns, the column counts that sample on large interlines, the page skew
// and the keystone measure.
void BM_PageScaleAndSkew(benchmark::State& state) {
  StartEngine();
  SetPageBitmap(Page().data(), kWidth, kHeight, 0);
  for (int32_t s = 0; s < kStaves; ++s) {
    StaveRecord& r = StaveTable.records[s];
    r.lineCount = 5;
    r.left = 150;
    r.right = 2330;
    r.interline = kInterline * 1024;
    r.skew = 2;
    r.system = s;
    AllocStaveArrays(r, kWidth);
    for (int32_t l = 0; l < 5; ++l)
      for (int32_t x = 0; x < kWidth; ++x) r.lineRows[l][x] = (StaveTop(s) + l * kInterline + 1) * 1024;
    StaveTable.count = s + 1;
  }
  SetPageInterline(kInterline * 1024);
  for (auto _ : state) {
    MeasurePageSkew();
    MeasureKeystone();
    int64_t total = 0;
    for (int32_t s = 0; s < kStaves; ++s)
      for (int32_t x = GetStaveLeft(s); x < GetStaveRight(s); ++x)
        total += CountColumnPixels(x, GetStaveTopLineY(s, x) - StaveHundredthsToPixels(s, 100),
                                   GetStaveBottomLineY(s, x) + StaveHundredthsToPixels(s, 100));
    benchmark::DoNotOptimize(total);
  }
  EngineResetAll();
}
BENCHMARK(BM_PageScaleAndSkew)->Unit(benchmark::kMillisecond);

// The whole stave finding of the page: vertical runs, line thickness and skew, the six line-count
// passes, the selection, ends and systems. Every round starts from a page without staves or runs.
void BM_FindStaves(benchmark::State& state) {
  StartEngine();
  SetPageBitmap(Page().data(), kWidth, kHeight, 0);
  int32_t found = 0;
  for (auto _ : state) {
    FreeStaves();
    FreeVerticalRuns();
    if (FindStaves(nullptr, nullptr) != kStavesFound) state.SkipWithError("no staves found");
    found = GetStaveCount();
  }
  state.counters["staves"] = found;
  EngineResetAll();
}
BENCHMARK(BM_FindStaves)->Unit(benchmark::kMillisecond);

// The same on a page of white noise, half of it black, which has no staves: it is refused once its
// vertical runs (two million of them) are found, before they are chained, so that the pass over
// them is nearly all it takes.
void BM_FindStavesOnNoise(benchmark::State& state) {
  StartEngine();
  std::vector<uint32_t> noise(size_t(kWords) * kHeight);
  std::mt19937 random(54321);
  for (uint32_t& word : noise) word = uint32_t(random());
  SetPageBitmap(noise.data(), kWidth, kHeight, 0);
  for (auto _ : state) {
    FreeStaves();
    FreeVerticalRuns();
    if (FindStaves(nullptr, nullptr) != kStavesFailed) state.SkipWithError("the noise was taken for staves");
  }
  EngineResetAll();
}
BENCHMARK(BM_FindStavesOnNoise)->Unit(benchmark::kMillisecond);

}  // namespace
