// The notehead stage on a drawn A4 page at 300 dpi: ten five-line staves of 20-pixel spaces, each
// with 36 black and white heads on and between the lines and on ledger lines, read with the engine
// giving no heads. Timed per stave and per page, with the head matcher's calls counted.
#include "NoteheadPage.h"

#include "reading/stages/NoteheadStage.h"
#include "reading/interpretation/ReadingOptions.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int32_t kStaves = 10;

NoteheadPage& A4Page()
{
    static std::unique_ptr<NoteheadPage> page = [] {
        auto p = std::make_unique<NoteheadPage>(2480, 3508, 20, 2);
        for (int32_t n = 0; n < kStaves; ++n) {
            p->addStave(150, 2330, 250 + n * 320);
            for (int32_t k = 0; k < 36; ++k)
                p->head(n, DrawnHead{250 + k * 57, 8 + (k * 7) % 17, k % 3 != 1});
        }
        return p;
    }();
    return *page;
}

void Prepare()
{
    NoteheadPage::LoadNotation();
    NoteheadEngine() = EngineRecordCalls();
    NoteheadEngine().addEngineNoteCandidates = nullptr;
    ReadOptions().readSmallNotes = true;
    PollReadCancel(0);
}

void Read(NoteheadPage& p, NoteheadRun& run, int32_t first, int32_t last)
{
    p.noteCount = 0;
    for (int32_t n = first; n <= last; ++n)
        FindNoteheads(run, p.page.bytes(), p.page.wordsLess1, p.page.height - 1, p.staves, &p.count, n, p.notes.data(),
                      &p.noteCount, 0, n);
}

void BM_NoteheadStagePerStave(benchmark::State& state)
{
    NoteheadPage& p = A4Page();
    Prepare();
    NoteheadRun run;
    for (auto _ : state) {
        Read(p, run, 4, 4);
        benchmark::DoNotOptimize(p.noteCount);
    }
    state.counters["matcherCalls"] = benchmark::Counter(double(run.matcherCalls), benchmark::Counter::kAvgIterations);
    state.counters["heads"] = double(p.noteCount);
}
BENCHMARK(BM_NoteheadStagePerStave)->Unit(benchmark::kMillisecond);

void BM_NoteheadStagePerPage(benchmark::State& state)
{
    NoteheadPage& p = A4Page();
    Prepare();
    NoteheadRun run;
    for (auto _ : state) {
        Read(p, run, 0, kStaves - 1);
        benchmark::DoNotOptimize(p.noteCount);
    }
    state.counters["matcherCalls"] = benchmark::Counter(double(run.matcherCalls), benchmark::Counter::kAvgIterations);
    state.counters["heads"] = double(p.noteCount);
}
BENCHMARK(BM_NoteheadStagePerPage)->Unit(benchmark::kMillisecond);

}  // namespace
