// The big-symbol stage, the articulation stage and the stave-group pass's own steps on an A4 page
// at 300 dpi: twelve staves with stems, strokes and blobs, read with the classifier data the build
// renders (without it the window search is skipped and only the closing passes are timed), its
// "Notation" mark blocks and the move table "otable" the articulation stage traces its components
// with (without them no mark is compared).
#include "reading/stages/ArticulationStage.h"
#include "reading/stages/BigSymbolStage.h"
#include "reading/stages/ClassifierData.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/task/StaveGroupPass.h"
#include "reading/task/ReadingTask.h"
#include "score/PageData.h"
#include "text/OutlineTracer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "TwelveStavePage.h"

namespace {

struct BenchPage {
    std::vector<uint32_t> words = TwelveStavePage();
    TStaveRecord staves[12];
    BitImage image{reinterpret_cast<const uint8_t*>(words.data()), kWords - 1, kWidth, kHeight};
    std::vector<uint8_t> moves;
    BenchPage()
    {
        const std::string folder = VT_RESOURCE_DIR;
        if (std::filesystem::exists(folder + "/Xxxdata"))
            LoadClassifierDataFrom(std::u16string(folder.begin(), folder.end()).c_str());
        if (std::filesystem::exists(folder + "/Notation"))
            LoadNotationFile(std::u16string(folder.begin(), folder.end()).append(u"/Notation").c_str());
        std::ifstream table(folder + "/otable", std::ios::binary);
        moves.assign(std::istreambuf_iterator<char>(table), std::istreambuf_iterator<char>());
        if (moves.size() == size_t(kMoveTableBytes))
            SetTraceMoveTable(moves.data());
        ReadingPageData.resolution = 300;
        std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
        ReadingRun.ProgressSuppressed = 1;
        TwelveStaveRecords(staves);
    }
};

BenchPage& Page()
{
    static BenchPage page;
    return page;
}

// Heads along each stave: one at each stroke, alternately in a space and on a line.
int32_t FillNotes(TNoteCandidate* notes, int32_t first)
{
    int32_t count = 0;
    for (int32_t s = first; s < first + 2; ++s)
        for (int32_t x = 300; x < 2300 && count < kMaxNoteCandidates; x += 90) {
            TNoteCandidate& n = notes[count++];
            n = TNoteCandidate{};
            n.staffNumber = int16_t(s - first);
            n.left = int16_t(x - 26);
            n.right = int16_t(x);
            n.top = int16_t(250 + 260 * s + ((x / 90) % 4) * 10);
            n.bottom = int16_t(n.top + 21);
            n.position = int16_t(14 + (x / 90) % 4);
            n.headCode = 5;
            n.source = kSourceOwnScan;
            n.spaceHeight = 21;
            n.isHighest = n.isLowest = 1;
            n.stemLength[1] = 3;
        }
    return count;
}

void BM_FindBigSymbols(benchmark::State& state)
{
    BenchPage& p = Page();
    std::vector<TRecognisedSymbol> symbols(kSymbolRecordSlots);
    std::vector<TNoteCandidate> notes(kNoteCandidateSlots);
    for (auto _ : state) {
        int32_t count = 0, noteCount = 0;
        for (int32_t s = 0; s < 12; ++s) {
            FindBigSymbols(p.image, p.staves, 12, s, symbols.data(), &count, s % 2, notes.data(), &noteCount, s & ~1);
            if (s % 2)
                count = 0;
        }
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_FindBigSymbols)->Unit(benchmark::kMillisecond);

void BM_FindArticulation(benchmark::State& state)
{
    BenchPage& p = Page();
    std::vector<TRecognisedSymbol> symbols(kSymbolRecordSlots);
    std::vector<TNoteCandidate> notes(kNoteCandidateSlots);
    for (auto _ : state) {
        for (int32_t first = 0; first < 12; first += 2) {
            int32_t noteCount = FillNotes(notes.data(), first), symbolCount = 0;
            FindArticulation(p.image, p.staves, 12, notes.data(), &noteCount, symbols.data(), &symbolCount, first,
                             nullptr, 0, nullptr, 0, ArticulationSettings{});
        }
    }
}
BENCHMARK(BM_FindArticulation)->Unit(benchmark::kMillisecond);

// The pass's own steps (every other entry left empty) over the six systems.
void BM_StaveGroupOwnSteps(benchmark::State& state)
{
    BenchPage& p = Page();
    std::vector<TRecognisedSymbol> symbols(kSymbolRecordSlots);
    std::vector<TNoteCandidate> notes(kNoteCandidateSlots);
    std::vector<TTextItem> texts(1296);
    ResetStaveGroupSteps();
    StaveGroupSteps()[12].run = nullptr;   // the articulation stage is timed on its own
    for (auto _ : state) {
        for (int32_t first = 0; first < 12; first += 2) {
            int32_t staveCount = 12, noteCount = FillNotes(notes.data(), first), symbolCount = 0, zero = 0,
                    textCount = 0;
            for (int32_t x = 250; x < 2300 && symbolCount < 60; x += 180) {
                TRecognisedSymbol& s = symbols[size_t(symbolCount++)];
                s = TRecognisedSymbol{};
                s.code = uint16_t(x % 360 ? 48 : 66);
                s.staffNumber = int16_t(symbolCount % 2);
                s.xLeft = int16_t(x);
                s.xRight = int16_t(x + 12);
                s.topStep = 4;
                s.bottomStep = 12;
                s.gap = 21;
            }
            StaveGroup g;
            g.pageImage = g.workImage = p.image;
            g.staves = p.staves;
            g.staveCount = &staveCount;
            g.notes = notes.data();
            g.noteCount = &noteCount;
            g.symbols = symbols.data();
            g.symbolCount = &symbolCount;
            g.curveCount = g.lineCount = g.longTextCount = g.frameTextCount = &zero;
            g.texts = texts.data();
            g.textCount = &textCount;
            g.first = first;
            FinishStaveGroup(g);
        }
    }
    ResetStaveGroupSteps();
}
BENCHMARK(BM_StaveGroupOwnSteps)->Unit(benchmark::kMillisecond);

}  // namespace
