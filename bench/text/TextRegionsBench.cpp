// The engine's text regions on a 300 dpi A4 page of ten staves, each with a row of chord-sized
// words above it and a row of syllables below it, read by the engine's own line reader with its
// letter references and the English spelling data.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Quenz/Edgefeat.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Findscal.h"
#include "Quenz/Findstav.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/Onebpp.h"
#include "Quenz/concmpts.h"
#include "Quenz/config.h"
#include "text/LineReader.h"
#include "text/TextRegions.h"
#include "text/Userdict.h"

namespace {

// Times FindTextRegions alone on a synthetic page. Page draws only letter rings into a bitmap; the
// staves are never drawn but written straight into StaveTable by AddStave. Each iteration rebuilds
// the engine's global state with the clock stopped, in the order reset, tables, reader, bitmap,
// components, staves, and then frees the text data again.
constexpr int32_t kWidth = 2480, kHeight = 3508, kInterline = 22;

struct Page {
  int32_t words = (kWidth + 31) / 32;
  std::vector<uint32_t> bits = std::vector<uint32_t>(size_t(words) * kHeight, 0);
  void Fill(int32_t left, int32_t top, int32_t w, int32_t h) {
    for (int32_t y = top; y < top + h; ++y)
      for (int32_t x = left; x < left + w; ++x) bits[size_t(y) * size_t(words) + size_t(x / 32)] |= 1u << (x % 32);
  }
  // A letter-like ring of the given size.
  void Letter(int32_t left, int32_t baseline, int32_t w, int32_t h) {
    Fill(left, baseline - h, w, 4), Fill(left, baseline - 4, w, 4);
    Fill(left, baseline - h, 4, h), Fill(left + w - 4, baseline - h, 4, h);
  }
  // Letters are 20 wide at a pitch of 24, so 4 blank columns keep them apart. Heights cycle
  // through 26, 32 and 38 by word and letter. A word starts only if 200 columns remain before
  // right: from 300 to 2200 a gap of 260 gives 7 words, the last at 1860.
  void Words(int32_t left, int32_t right, int32_t baseline, int32_t letters, int32_t gap) {
    for (int32_t x = left, i = 0; x + 200 < right; x += gap, ++i)
      for (int32_t k = 0; k < letters; ++k) Letter(x + k * 24, baseline, 20, 26 + (i + k) % 3 * 6);
  }
};

// Appends one stave with level lines. The record is cleared before its arrays are allocated, so
// what the allocation sets in it survives, and the count goes up only once the record is filled.
void AddStave(int32_t top) {
  auto& table = quenz::StaveTable;
  quenz::StaveRecord& s = table.records[table.count];
  s = quenz::StaveRecord{};
  s.lineCount = 5, s.left = 200, s.right = 2300, s.interline = kInterline * 1024;
  quenz::AllocStaveArrays(s, kWidth);
  // Rows are in 1/1024 pixel and are given for every column of the page, also outside left and
  // right: the fifth line of a stave at 250 is (250 + 88) * 1024 = 346112.
  for (int32_t k = 0; k < 5; ++k)
    for (int32_t x = 0; x < kWidth; ++x) s.lineRows[k][x] = (top + k * kInterline) * 1024;
  table.count += 1;
}

void BM_FindTextRegions(benchmark::State& state) {
  Page page;
  for (int32_t i = 0; i < 10; ++i) {
    const int32_t top = 250 + 320 * i;
    page.Words(300, 2200, top - 40, 2, 260);                // chord row
    page.Words(300, 2200, top + 4 * kInterline + 90, 3, 180);  // syllables
  }
  for (auto _ : state) {
    state.PauseTiming();
    quenz::EngineResetAll();
    quenz::HeapInit();
    quenz::BuildMathTables();
    quenz::BuildEdgeFeatureTables();
    quenz::SetEngineDataRoot(VT_RESOURCE_DIR "/Quenz");
    if (enginetext::InitTextReader("English") != nullptr) {
      state.SkipWithError("the letter references or the English spelling data were not made");
      return;
    }
    quenz::SetPageBitmap(page.bits.data(), kWidth, kHeight, 0);
    quenz::SetPageInterline(kInterline * 1024);
    quenz::InitComponents();
    quenz::LabelComponents(400, 400, 2000);
    // These tops must match the ones the words were placed around. Staves are appended, so the
    // count has to start from zero in each iteration.
    for (int32_t i = 0; i < 10; ++i) AddStave(250 + 320 * i);
    state.ResumeTiming();
    enginetext::FindTextRegions(true, true);
    benchmark::DoNotOptimize(enginetext::GetTextLineCount());
    state.PauseTiming();
    // The counts are read before the regions they describe are freed.
    state.counters["components"] = quenz::GetComponentCount();
    state.counters["textLines"] = enginetext::GetTextLineCount();
    enginetext::FreeTextRegions();
    enginetext::FreeTextReader();
    FreeUserDict();
    // The clock must be running when the iteration ends, because the next one begins by pausing
    // it.
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FindTextRegions)->Unit(benchmark::kMillisecond);

}  // namespace
