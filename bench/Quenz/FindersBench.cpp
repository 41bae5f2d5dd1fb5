// Times the symbol finders on a 300 dpi A4 page (2480 x 3508) laid out from four copies of the
// typeset heads test page: ledger lines, bar lines, note heads, beams, stems, slurs and ties, the
// components of the text finder, the erasing of every head found, the finders of the recognition
// pipeline one after the other, stave-line removal, the assembly of bars and chords into the
// result score, and the whole pipeline.
#include <benchmark/benchmark.h>

#include <QImage>

#include <string>
#include <vector>

#include "Quenz/Barcalcs.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Edgefeat.h"
#include "Quenz/Findbeam.h"
#include "Quenz/Findhead.h"
#include "Quenz/Findledg.h"
#include "Quenz/Findscal.h"
#include "Quenz/Findstav.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/Muslref.h"
#include "Quenz/Onebpp.h"
#include "Quenz/Pixerase.h"
#include "Quenz/StandIns.h"
#include "Quenz/concmpts.h"
#include "Quenz/findbarl.h"
#include "Quenz/findhpin.h"
#include "Quenz/findslur.h"
#include "Quenz/Findstem.h"
#include "Quenz/Fxdszsym.h"
#include "Quenz/Mscript.h"
#include "Quenz/Staveerase.h"
#include "Quenz/ambigres.h"
#include "Quenz/findtupb.h"
#include "Quenz/fssdoubt.h"
#include "Quenz/fssrecog.h"
#include "Quenz/makemocg.h"

using namespace quenz;

namespace {

constexpr int32_t kWidth = 2480, kHeight = 3508, kWords = (kWidth + 31) / 32;

// Columns 60 ... 1299 of the test page (its staves with a margin), twice across and twice down.
const std::vector<uint32_t>& Page() {
  static std::vector<uint32_t> rows = [] {
    std::vector<uint32_t> bits(size_t(kWords) * kHeight, 0);
    QImage image(QString::fromStdString(std::string(VT_FIXTURES_DIR) + "/Quenz/pages/heads-300.png"));
    if (image.isNull()) return bits;
    image = image.convertToFormat(QImage::Format_Grayscale8);
    const int32_t cropLeft = 60, cropWidth = 1240;
    for (int32_t copy = 0; copy < 4; ++copy) {
      int32_t x0 = (copy % 2) * cropWidth, y0 = 100 + (copy / 2) * 1650;
      for (int32_t y = 0; y < image.height() && y0 + y < kHeight; ++y) {
        const uchar* line = image.constScanLine(y);
        for (int32_t x = 0; x < cropWidth && cropLeft + x < image.width(); ++x)
          if (line[cropLeft + x] < 128) {
            int32_t c = x0 + x;
            bits[size_t(y0 + y) * kWords + size_t(c / 32)] |= 1u << (c % 32);
          }
      }
    }
    return bits;
  }();
  return rows;
}

// The page with its staves found and the learned references loaded.
bool StartPage(benchmark::State& state) {
  EngineResetAll();
  HeapInit();
  BuildMathTables();
  BuildEdgeFeatureTables();
  const std::string learned = std::string(VT_RESOURCE_DIR) + "/Quenz/Learned";
  if (LoadLearnedReferencesFrom((learned + "/fssOLD").c_str(), (learned + "/nhOLD").c_str())) {
    state.SkipWithError("learned references missing");
    return false;
  }
  if (SetPageBitmap(Page().data(), kWidth, kHeight, 0) || FindStaves(nullptr, nullptr) != kStavesFound) {
    state.SkipWithError("no staves on the page");
    return false;
  }
  InitEndPoints();
  return true;
}

void BM_FindLedgerLines(benchmark::State& state) {
  if (!StartPage(state)) return;
  for (auto _ : state) {
    InitEndPoints();
    FindLedgerLines();
    benchmark::DoNotOptimize(GetLedgerCount());
  }
  state.counters["ledgers"] = GetLedgerCount();
  EngineResetAll();
}
BENCHMARK(BM_FindLedgerLines)->Unit(benchmark::kMillisecond);

void BM_FindNoteHeads(benchmark::State& state) {
  if (!StartPage(state)) return;
  FindLedgerLines();
  for (auto _ : state) {
    InitEndPoints();
    FindNoteHeads();
    benchmark::DoNotOptimize(GetHeadCount());
  }
  state.counters["heads"] = GetHeadCount();
  EngineResetAll();
}
BENCHMARK(BM_FindNoteHeads)->Unit(benchmark::kMillisecond);

void BM_PrepareTextComponents(benchmark::State& state) {
  if (!StartPage(state)) return;
  for (auto _ : state) {
    PrepareTextComponents();
    benchmark::DoNotOptimize(GetComponentCount());
    state.counters["components"] = GetComponentCount();
    ReleaseTextComponents();
  }
  EngineResetAll();
}
BENCHMARK(BM_PrepareTextComponents)->Unit(benchmark::kMillisecond);

// The labelling of the page after the objects are erased, with the pipeline's limits.
void BM_LabelComponents(benchmark::State& state) {
  if (!StartPage(state)) return;
  for (auto _ : state) {
    SavePageBitmap();
    InitComponents();
    LabelComponents(1000, 900, 1600);
    RestorePageBitmap();
    benchmark::DoNotOptimize(GetComponentCount());
    FreeComponents();
  }
  EngineResetAll();
}
BENCHMARK(BM_LabelComponents)->Unit(benchmark::kMillisecond);

void BM_EraseHeads(benchmark::State& state) {
  if (!StartPage(state)) return;
  FindLedgerLines();
  FindNoteHeads();
  for (auto _ : state) {
    SavePageBitmap();
    for (int32_t i = 0; i < GetHeadCount(); ++i) EraseObject(MakeMocgKey(i, kKindHead));
    for (int32_t i = 0; i < GetLedgerCount(); ++i) EraseLedgerLine(i);
    RestorePageBitmap();
  }
  state.counters["heads"] = GetHeadCount();
  EngineResetAll();
}
BENCHMARK(BM_EraseHeads)->Unit(benchmark::kMillisecond);

void BM_FindBarlines(benchmark::State& state) {
  if (!StartPage(state)) return;
  for (auto _ : state) {
    InitEndPoints();
    FindBarlines();
    benchmark::DoNotOptimize(GetBarlineCount());
  }
  state.counters["barlines"] = GetBarlineCount();
  EngineResetAll();
}
BENCHMARK(BM_FindBarlines)->Unit(benchmark::kMillisecond);

// The finders before the beams, once, so that the heads' end points are there for the stems.
void FindUpToBeams() {
  FindLedgerLines();
  FindBarlines();
  FindNoteHeads();
}

void BM_FindBeams(benchmark::State& state) {
  if (!StartPage(state)) return;
  FindUpToBeams();
  for (auto _ : state) {
    FindBeams();
    benchmark::DoNotOptimize(GetBeamCount());
  }
  state.counters["beams"] = GetBeamCount();
  EngineResetAll();
}
BENCHMARK(BM_FindBeams)->Unit(benchmark::kMillisecond);

void BM_FindStems(benchmark::State& state) {
  if (!StartPage(state)) return;
  FindUpToBeams();
  FindBeams();
  for (auto _ : state) {
    FindStems();
    benchmark::DoNotOptimize(GetStemCount());
  }
  state.counters["stems"] = GetStemCount();
  EngineResetAll();
}
BENCHMARK(BM_FindStems)->Unit(benchmark::kMillisecond);

void BM_FindSlurs(benchmark::State& state) {
  if (!StartPage(state)) return;
  for (auto _ : state) {
    ReleaseSlurs();  // the finder adds to its table
    FindSlurs();
    benchmark::DoNotOptimize(GetSlurCount());
  }
  state.counters["slurs"] = GetSlurCount();
  EngineResetAll();
}
BENCHMARK(BM_FindSlurs)->Unit(benchmark::kMillisecond);

// Every finder step of the recognition pipeline, in its order.
void BM_AllFinders(benchmark::State& state) {
  if (!StartPage(state)) return;
  for (auto _ : state) {
    InitEndPoints();
    FindLedgerLines();
    FindBarlines();
    FindNoteHeads();
    PrepareTextComponents();
    FindHairpins();
    ReleaseTextComponents();
    FindBeams();
    FindStems();
    ReleaseSlurs();
    FindSlurs();
    benchmark::DoNotOptimize(GetStemCount());
  }
  EngineResetAll();
}
BENCHMARK(BM_AllFinders)->Unit(benchmark::kMillisecond);

// Stave-line removal on the page as the pipeline hands it over (its objects found); the page is
// put back outside the timing.
void BM_EraseStaveLines(benchmark::State& state) {
  if (!StartPage(state)) return;
  FindLedgerLines();
  FindBarlines();
  FindNoteHeads();
  FindBeams();
  FindStems();
  for (auto _ : state) {
    state.PauseTiming();
    SavePageBitmap();
    state.ResumeTiming();
    EraseStaveLines();
    state.PauseTiming();
    RestorePageBitmap();
    state.ResumeTiming();
  }
  EngineResetAll();
}
BENCHMARK(BM_EraseStaveLines)->Unit(benchmark::kMillisecond)->Iterations(10);

// The pipeline's steps before the result score, as it runs them.
void RunUpToTheResultScore() {
  MeasurePageSkew();
  MeasureKeystone();
  InitEndPoints();
  FindLedgerLines();
  FindBarlines();
  FindNoteHeads();
  PrepareTextComponents();
  AddWordNodes();
  FindHairpins();
  ReleaseTextComponents();
  FindBeams();
  FindStems();
  FindSlurs();
  BuildObjectGraph();
  ResolvePass(1);
  SavePageBitmap();
  EraseStaveLines();
  SeparateDoubtfulObjects();
  InitComponents();
  LabelComponents(1000, 900, 1600);
  RestorePageBitmap();
  FindBrackets();
  RecogniseSeparateSymbols();
  JoinFixedSizeSymbols();
  MergeKeySignatures();
  ResolveAmbiguities(1);
  DropUnlikelyObjects();
  RestructureStems();
}

// The bars and chords of every system into the result score; the finders run again outside the
// timing (the assembly marks the heads it takes), so the runs are counted.
void BM_BuildBarsAndChords(benchmark::State& state) {
  int32_t bars = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bool ready = StartPage(state);
    if (ready) RunUpToTheResultScore();
    state.ResumeTiming();
    if (!ready) return;
    MscriptInit("bench");
    MscriptAddPage("page");
    BuildBarsAndChords();
    bars = 0;
    for (int32_t s = 0; s < ResultScore.pages[0].systemCount; ++s)
      for (int32_t k = 0; k < ResultScore.pages[0].systems[s].staveCount; ++k)
        bars += ResultScore.pages[0].systems[s].staves[k].barCount;
  }
  state.counters["bars"] = bars;
  EngineResetAll();
}
BENCHMARK(BM_BuildBarsAndChords)->Unit(benchmark::kMillisecond)->Iterations(5);

// The whole recognition pipeline; the page and its staves are set up again outside the timing.
void BM_RecognisePage(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    bool ready = StartPage(state);
    state.ResumeTiming();
    if (!ready) return;
    benchmark::DoNotOptimize(RecognisePage(nullptr, nullptr, 1.0f));
  }
  EngineResetAll();
}
BENCHMARK(BM_RecognisePage)->Unit(benchmark::kMillisecond);

}  // namespace
