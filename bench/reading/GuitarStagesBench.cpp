// The guitar stages on the build's typeset guitar page at 300 dpi (tools/testpages: a five-line
// staff with chord diagrams over a six-line TAB staff, then a staff over a four-line TAB staff): the
// TAB reader, the frame reader and the TAB rhythm, each timed on its own. The staves and the heads
// of the five-line staves are taken from the page's truth file, as the page tests take them.
#include "pages/ImageFilePages.h"
#include "pages/PageStore.h"
#include "pages/SmallHelpers.h"
#include "reading/stages/DigitTemplatesFile.h"
#include "reading/stages/GuitarChordFrames.h"
#include "reading/task/PagePixels.h"
#include "reading/task/PagePreparation.h"
#include "reading/task/ReadingTask.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/stages/TabFretNumbers.h"
#include "reading/stages/TabRhythm.h"
#include "score/PageData.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Builds the shared input of the three benchmarks: the page image goes through the program's own
// loader, while staves and heads come from the truth file, so each stage is timed without the
// stages before it. The constructor returns early when the picture or the truth file is missing or
// the load fails, which leaves loaded false.
struct GuitarPage {
    bool loaded = false;
    // Owns the table bytes; the frame benchmark hands a pointer into them to its trace context, so
    // they have to outlive the run.
    std::vector<uint8_t> moves;
    BitImage image;
    std::vector<TStaveRecord> staves;
    std::vector<TNoteCandidate> heads;   // of the five-line staves, each with its staff number
    GuitarPage()
    {
        const std::string made = std::string(VT_RESOURCE_DIR) + "/../testdata/reading/guitar-300.tif";
        std::ifstream truth(std::string(VT_FIXTURES_DIR) + "/reading/truth/guitar-300.truth");
        if (!std::filesystem::exists(made) || !truth)
            return;
        ImageFilePageHooks().preparePage = PreparePageImage;
        // Fresh services come first, then the two callbacks: assigned the other way round, this
        // line would wipe them. Both answer false, so neither the warning nor the rotation is
        // asked for. All of it is set before LoadPageImage.
        PagePreparationHooks() = PagePreparationServices();
        PagePreparationHooks().showBWWarning = [] { return false; };
        PagePreparationHooks().autoRotate = [] { return false; };
        OutputPageData.resolution = 300;
        PagePrepared = false;
        ImageNumberInFile = 0;
        const std::u16string path = std::filesystem::path(made).u16string();
        if (!LoadPageImage(path.c_str()) || !CurrentPageImage.load())
            return;
        const PagePixels px = PixelsOf(CurrentPageImage.load());
        // The second argument is the row length in 32-bit words less one: a row of 312 bytes has
        // 78 words and gives 77.
        image = BitImage{px.data, int32_t(px.rowBytes / 4) - 1, px.width, px.height};
        ReadingPageData.resolution = 300;
        // Staves as laid evenly from the truth's top and bottom lines; the systems alternate a
        // five-line staff and a TAB staff.
        for (std::string line; std::getline(truth, line);) {
            std::istringstream w(line);
            std::string key;
            w >> key;
            if (key == "staff") {
                int32_t index, system, left, right, top, bottom, lines;
                w >> index >> system >> left >> right >> top >> bottom >> lines;
                TStaveRecord r{};
                // A staff of n lines has n - 1 gaps: five lines from 100 to 184 give 84 / 4 = 21.
                const int32_t gap = (bottom - top) / (lines - 1);
                r.left = int16_t(left), r.right = int16_t(right);
                r.top = r.midY = r.rightY = int16_t(top);
                // The bottom lies one gap below the last line: with top 100 and gap 21, five lines
                // end at 205, not 184.
                r.bottom = int16_t(top + lines * gap);
                // Any line count but five gives kind 1, so the six-line and the four-line TAB
                // staff are treated alike.
                r.lineCount = int16_t(lines), r.kind = lines == 5 ? 0 : 1, r.thickness = 2;
                r.system = int16_t(system), r.systemIndex = int16_t(lines == 5 ? 1 : 2);
                staves.push_back(r);
            } else if (key == "head") {
                int32_t staff;
                TNoteCandidate c{};
                w >> staff >> c.left >> c.top >> c.right >> c.bottom;
                c.headCode = 5, c.confidence = 100, c.headWidth = int16_t(c.right - c.left);
                c.staffNumber = 0;
                heads.push_back(c);
            }
        }
        // A missing table simply leaves moves empty, and the size test below then keeps loaded
        // false.
        std::ifstream in(std::string(VT_RESOURCE_DIR) + "/otable", std::ios::binary);
        moves.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const std::string narrow = std::string(VT_RESOURCE_DIR) + "/TextChrs";
        const std::u16string chrs(narrow.begin(), narrow.end());
        // The benchmarks rely on four staves in alternating order: five-line staves at 0 and 2,
        // TAB staves at 1 and 3.
        loaded = staves.size() == 4 && LoadTextChrsFrom(chrs.c_str()) && moves.size() == size_t(kMoveTableBytes);
        ReadingRun.ProgressSuppressed = 1;
        PollReadCancel(0);
    }
};

GuitarPage& Page()
{
    // Built on the first call and kept to the end of the program; each benchmark calls this ahead
    // of its timing loop, so loading is not timed.
    static GuitarPage page;
    return page;
}

// Expands to a return from the calling function and uses its variable state, so it fits only a
// void benchmark whose parameter has that name.
#define REQUIRE_PAGE(p)                                                                               \
    if (!(p).loaded) {                                                                                \
        state.SkipWithError("testdata/reading/guitar-300.tif, TextChrs or otable was not made"); \
        return;                                                                                       \
    }

void BM_ReadTabNumbers(benchmark::State& state)
{
    GuitarPage& p = Page();
    REQUIRE_PAGE(p);
    std::unique_ptr<TNoteCandidate[]> notes(new TNoteCandidate[kNoteCandidateSlots]);
    for (auto _ : state) {
        int32_t count = 0;
        // Visits the TAB staves 1 and 3. The count runs on from one to the other, so the counter
        // shows the numbers of the whole page.
        for (int32_t n = 1; n < int32_t(p.staves.size()); n += 2)
            ReadTabNumbers(p.image, p.staves.data(), int32_t(p.staves.size()), n, notes.get(), &count, 1);
        benchmark::DoNotOptimize(count);
        state.counters["numbers"] = double(count);
    }
}
BENCHMARK(BM_ReadTabNumbers)->Unit(benchmark::kMillisecond);

void BM_ReadGuitarFrames(benchmark::State& state)
{
    GuitarPage& p = Page();
    REQUIRE_PAGE(p);
    StageContext run;
    run.trace.moveTable = p.moves.data();
    run.dpi = 300;
    // Set once from the first staff, before the loop, and so kept for both five-line staves.
    SetStaffScaleMetrics(p.staves.data(), 0);
    std::unique_ptr<TNoteCandidate[]> notes(new TNoteCandidate[kNoteCandidateSlots]);
    std::unique_ptr<TChordDiagram[]> diagrams(new TChordDiagram[kMaxChordDiagrams]);
    for (auto _ : state) {
        state.PauseTiming();
        // The heads are copied afresh with the clock stopped, so an iteration never starts from a
        // list the previous one may have changed.
        std::copy(p.heads.begin(), p.heads.end(), notes.get());
        int32_t frames = 0, noteCount = int32_t(p.heads.size()), zero = 0;
        state.ResumeTiming();
        // The five lists this benchmark does not supply are null and share one zero count, which
        // is set anew in each iteration.
        GuitarFrameLists l{notes.get(), &noteCount, nullptr, &zero, nullptr, &zero, nullptr, &zero,
                           nullptr, &zero, nullptr, &zero, diagrams.get(), &frames};
        for (int32_t n = 0; n < int32_t(p.staves.size()); n += 2)
            ReadGuitarFrames(run, p.image, p.staves.data(), int32_t(p.staves.size()), l, n, true, 2);
        benchmark::DoNotOptimize(frames);
        state.counters["frames"] = double(frames);
    }
}
BENCHMARK(BM_ReadGuitarFrames)->Unit(benchmark::kMillisecond);

// Times the rhythm steps on the first system alone, so its figure is not for a whole page as in
// the other two benchmarks.
void BM_TabRhythm(benchmark::State& state)
{
    GuitarPage& p = Page();
    REQUIRE_PAGE(p);
    // The first system's input, made once: its staff's heads and the fret numbers read under them.
    std::unique_ptr<TNoteCandidate[]> input(new TNoteCandidate[kNoteCandidateSlots]);
    int32_t inputCount = 0;
    for (const TNoteCandidate& h : p.heads)
        if (h.top < p.staves[1].top)
            input[inputCount++] = h;
    // Kept before the reader appends to the same list, so that the difference gives the numbers:
    // 12 heads and a final count of 32 mean 20 numbers.
    const int32_t heads = inputCount;
    ReadTabNumbers(p.image, p.staves.data(), int32_t(p.staves.size()), 1, input.get(), &inputCount, 1);
    std::unique_ptr<TNoteCandidate[]> notes(new TNoteCandidate[kNoteCandidateSlots]);
    std::unique_ptr<TRecognisedSymbol[]> symbols(new TRecognisedSymbol[kMaxSymbolRecords]);
    int32_t symbolCount = 0;
    for (auto _ : state) {
        // Both steps change the candidates they are given: each iteration starts from the copy.
        state.PauseTiming();
        std::copy(input.get(), input.get() + inputCount, notes.get());
        // Back to zero each time, or the rests would pile up over the iterations; after the loop
        // it holds the rests of the last one.
        symbolCount = 0;
        state.ResumeTiming();
        // Runs before AddTabRests, which works on the same candidates as this step leaves them.
        CopyTabRhythm(p.staves.data(), int32_t(p.staves.size()), notes.get(), inputCount, 0);
        AddTabRests(p.staves.data(), int32_t(p.staves.size()), notes.get(), inputCount, symbols.get(), &symbolCount, 0);
        benchmark::DoNotOptimize(symbolCount);
    }
    state.counters["numbers"] = double(inputCount - heads);
    state.counters["rests"] = double(symbolCount);
}
BENCHMARK(BM_TabRhythm)->Unit(benchmark::kMicrosecond);

}  // namespace
