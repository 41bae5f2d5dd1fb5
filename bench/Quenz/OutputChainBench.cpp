// Times the output chain's bar timing (bars, voices and the solver) on a result score of 20 pages,
// each page appended from the piano fixture's result file, the preparation after it, and the MIDI
// MusicXML and NIFF writers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "Quenz/Attach.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Mscript.h"
#include "Quenz/Timevoic.h"
#include "Quenz/exptmidi.h"
#include "Quenz/exptmxml.h"
#include "Quenz/exptmxml11.h"
#include "Quenz/exptniff.h"
#include "Quenz/exptutil.h"
#include "Quenz/mscrnorm.h"
#include "Quenz/mscrutil.h"

using namespace quenz;

namespace {

constexpr int32_t kPages = 20;

// The 20-page score, built once in the engine heap.
MscriptScore& TwentyPages() {
  static MscriptScore score = [] {
    EngineResetAll();
    HeapInit();
    MscriptScore s;
    ResetScore(s);
    const std::string path = std::string(VT_FIXTURES_DIR) + "/Quenz/results/piano-300.mro";
    for (int32_t i = 0; i < kPages; ++i)
      if (MscriptAppendFile(s, path.c_str(), nullptr)) std::abort();
    return s;
  }();
  return score;
}

void BM_BarTimesOfTwentyPages(benchmark::State& state) {
  MscriptScore& score = TwentyPages();
  for (auto _ : state) {
    AssignBarTimesAndVoices(score, 1);
    benchmark::DoNotOptimize(score.pages[kPages - 1].systems[0].staves[0].bars[0].complete);
  }
  state.counters["pages"] = kPages;
}
BENCHMARK(BM_BarTimesOfTwentyPages)->Unit(benchmark::kMicrosecond);

void BM_TimingAttachingAndSpellingOfTwentyPages(benchmark::State& state) {
  MscriptScore& score = TwentyPages();
  for (auto _ : state) {
    AssignBarTimesAndVoices(score, 1);
    AttachSymbolsToChords(score);
    benchmark::DoNotOptimize(PrepareExportTimes(score));
  }
}
BENCHMARK(BM_TimingAttachingAndSpellingOfTwentyPages)->Unit(benchmark::kMicrosecond);

// The MIDI writer on the prepared 20 pages (the normalisation run once before).
void BM_MidiOfTwentyPages(benchmark::State& state) {
  MscriptScore& score = TwentyPages();
  if (RunEngineOutputPreparationOn(score)) std::abort();
  const std::string path = "/tmp/bench-engine-" + std::to_string(::getpid()) + ".mid";
  for (auto _ : state)
    if (WriteEngineMidiFile(score, path.c_str(), false, nullptr)) std::abort();
  std::remove(path.c_str());
}
BENCHMARK(BM_MidiOfTwentyPages)->Unit(benchmark::kMicrosecond);

// The MusicXML writers on the same prepared pages: 1.0, then 1.1 with its layout.
template <const char* (*Writer)(MscriptScore&, const char*)>
void BM_MusicXmlOfTwentyPages(benchmark::State& state) {
  MscriptScore& score = TwentyPages();
  if (RunEngineOutputPreparationOn(score)) std::abort();
  const std::string path = "/tmp/bench-engine-" + std::to_string(::getpid()) + ".xml";
  for (auto _ : state)
    if (Writer(score, path.c_str())) std::abort();
  std::remove(path.c_str());
}
BENCHMARK(BM_MusicXmlOfTwentyPages<WriteEngineMusicXML>)->Name("BM_MusicXml10OfTwentyPages")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MusicXmlOfTwentyPages<WriteEngineMusicXML11>)->Name("BM_MusicXml11OfTwentyPages")->Unit(benchmark::kMicrosecond);

// The NIFF writer on the same prepared pages.
void BM_NiffOfTwentyPages(benchmark::State& state) {
  MscriptScore& score = TwentyPages();
  if (RunEngineOutputPreparationOn(score)) std::abort();
  const std::string path = "/tmp/bench-engine-" + std::to_string(::getpid()) + ".nif";
  for (auto _ : state)
    if (WriteEngineNiffFile(score, path.c_str())) std::abort();
  std::remove(path.c_str());
}
BENCHMARK(BM_NiffOfTwentyPages)->Unit(benchmark::kMicrosecond);

}  // namespace
