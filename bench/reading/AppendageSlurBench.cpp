// The appendage stage (accidentals and dots) and the slur, tie and hairpin stage on an A4 page at
// 300 dpi: twelve staves in six two-stave systems with stems and slanted strokes, a head before
// every stem, read with the classifier data the build renders (without it the accidental scan
// finds no templates and only the dot pass and clean-ups are timed).
#include "reading/stages/Accidentals.h"
#include "reading/stages/ClassifierData.h"
#include "reading/task/ReadingTask.h"
#include "reading/stages/SlurStage.h"
#include "score/PageData.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TwelveStavePage.h"

namespace {

struct Page300 {
    std::vector<uint32_t> words = TwelveStavePage();
    TStaveRecord staves[12];
    BitImage image{reinterpret_cast<const uint8_t*>(words.data()), kWords - 1, kWidth, kHeight};
    Page300()
    {
        const std::string folder = VT_RESOURCE_DIR;
        if (std::filesystem::exists(folder + "/Xxxdata"))
            LoadClassifierDataFrom(std::u16string(folder.begin(), folder.end()).c_str());
        std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
        ReadingPageData.imageWidth = kWidth;
        ReadingPageData.imageHeight = kHeight;
        ReadingRun.ProgressSuppressed = 1;
        TwelveStaveRecords(staves);
    }
};

Page300& ThePage()
{
    static Page300 page;
    return page;
}

// A head to the right of every stem of the two staves of the system starting at first.
int32_t HeadsOfSystem(TNoteCandidate* notes, int32_t first)
{
    int32_t count = 0;
    for (int32_t staff = 0; staff < 2; ++staff)
        for (int32_t x = 303; x < 2300; x += 90) {
            TNoteCandidate& n = notes[count++];
            n = TNoteCandidate{};
            n.staffNumber = int16_t(staff);
            n.left = int16_t(x);
            n.right = int16_t(x + 26);
            n.position = int16_t(14 + (x / 90) % 5);
            n.top = int16_t(250 + 260 * (first + staff) + (20 - n.position) * 10 - 10);
            n.bottom = int16_t(n.top + 21);
            n.headCode = kHeadBlack;
            n.headWidth = 26;
            n.confidence = 50;
            n.source = kSourceOwnScan;
            n.spaceHeight = 21;
            n.stemLength[0] = 3;
        }
    return count;
}

void BM_FindAppenditures(benchmark::State& state)
{
    Page300& p = ThePage();
    std::vector<TRecognisedSymbol> symbols(kSymbolRecordSlots);
    std::vector<TNoteCandidate> notes(kNoteCandidateSlots);
    for (auto _ : state)
        for (int32_t first = 0; first < 12; first += 2) {
            int32_t noteCount = HeadsOfSystem(notes.data(), first), symbolCount = 0;
            FindAppenditures(p.image, p.staves, 12, notes.data(), &noteCount, symbols.data(), &symbolCount, first);
            benchmark::DoNotOptimize(noteCount);
        }
}
BENCHMARK(BM_FindAppenditures)->Unit(benchmark::kMillisecond);

void BM_FindSlursTiesHairpins(benchmark::State& state)
{
    Page300& p = ThePage();
    std::vector<TRecognisedSymbol> symbols(kSymbolRecordSlots);
    std::vector<TNoteCandidate> notes(kNoteCandidateSlots);
    std::vector<TCurveCandidate> curves(kCurveCandidateSlots);
    std::vector<TLineCandidate> lines(kLineCandidateSlots);
    int32_t staveCount = 12, noteCount = 0, symbolCount = 0, curveCount = 0, lineCount = 0;
    StaveGroup g;
    g.workImage = g.pageImage = p.image;
    g.staves = p.staves;
    g.staveCount = &staveCount;
    g.notes = notes.data();
    g.noteCount = &noteCount;
    g.symbols = symbols.data();
    g.symbolCount = &symbolCount;
    g.curves = curves.data();
    g.curveCount = &curveCount;
    g.lines = lines.data();
    g.lineCount = &lineCount;
    int64_t seeds = 0, probes = 0;
    for (auto _ : state)
        for (int32_t first = 0; first < 12; first += 2) {
            noteCount = HeadsOfSystem(notes.data(), first);
            lineCount = 0;
            g.first = first;
            FindSlursTiesHairpins(g, SlurStageSettings{});
            seeds += LastSlurTraceCounts().seeds;
            probes += LastSlurTraceCounts().probes;
        }
    state.counters["seeds per page"] = benchmark::Counter(double(seeds) / double(state.iterations()));
    // Against the time, what the slow-seed limit of probed pixels stands for on this machine.
    state.counters["probes per page"] = benchmark::Counter(double(probes) / double(state.iterations()));
}
BENCHMARK(BM_FindSlursTiesHairpins)->Unit(benchmark::kMillisecond);

}  // namespace
