// The bar-line and key-signature readers and the system reconciliation over every stave of an A4
// page at 300 dpi: twelve drawn staves with stems and strokes, each with a clef record at its start
// for the key reader to search after (with the classifier data the build renders, when there).
#include "reading/interpretation/BarlineReader.h"
#include "reading/stages/ClassifierData.h"
#include "reading/interpretation/KeySignatureReader.h"
#include "reading/task/ReadingTask.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/SystemReconciliation.h"
#include "score/PageData.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "TwelveStavePage.h"

namespace {

// Times the readers on one drawn page that Page() builds once, together with its stave records and
// the global page settings they run under. A benchmark allocates its symbol array before the timed
// loop and begins a stave or system by setting the count back to 0, so older records are simply
// overwritten. AddClef appends through that same count and has to run before the reader that
// follows it. A stave is passed both by its number on the page and by its place in the two-stave
// system, 0 or 1.
struct ReaderPage {
    std::vector<uint32_t> words = TwelveStavePage();
    TStaveRecord staves[12];
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(words.data()); }
    ReaderPage()
    {
        const std::string folder = VT_RESOURCE_DIR;
        // The path is widened one char to one UTF-16 unit, which holds for an ASCII resource
        // folder.
        if (std::filesystem::exists(folder + "/Xxxdata"))
            LoadClassifierDataFrom(std::u16string(folder.begin(), folder.end()).c_str());
        // Cleared after the optional load, so these flags start at zero whether or not the
        // classifier data was found.
        std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
        ReadingPageData.imageWidth = kWidth;
        ReadingPageData.imageHeight = kHeight;
        ReadingPageData.resolution = 300;
        ReadingPageData.staffCount = 3;
        ReadingRun.ProgressSuppressed = 1;
        TwelveStaveRecords(staves);
    }
};

ReaderPage& Page()
{
    // Built on the first call, which the benchmarks make before their loops, so the drawing and
    // loading are not timed.
    static ReaderPage page;
    return page;
}

// Writes at the current count and then raises it, with no bounds check, so the caller must have a
// free slot.
void AddClef(TRecognisedSymbol* symbols, int32_t* count, int32_t staff)
{
    TRecognisedSymbol& c = symbols[(*count)++];
    // The slot may still hold a record from the pass before, so it is reset before the fields are
    // set.
    c = TRecognisedSymbol{};
    c.code = staff % 2 ? 8 : 2;
    c.xLeft = 160;
    c.xRight = 200;
    c.staffNumber = int16_t(staff);
    c.topStep = 4;
    c.bottomStep = 12;
    c.doubt = -10;
    c.gap = 21;
}

void BM_FindStaffBarlines(benchmark::State& state)
{
    ReaderPage& p = Page();
    std::vector<TRecognisedSymbol> symbols(kSymbolRecordSlots);
    for (auto _ : state) {
        for (int32_t s = 0; s < 12; ++s) {
            int32_t count = 0;
            FindStaffBarlines(p.bytes(), kWords * 4, p.staves, 12, s, symbols.data(), &count, s % 2, false);
            benchmark::DoNotOptimize(count);
        }
    }
}
BENCHMARK(BM_FindStaffBarlines)->Unit(benchmark::kMillisecond);

void BM_ReadKeySignature(benchmark::State& state)
{
    ReaderPage& p = Page();
    std::vector<TRecognisedSymbol> symbols(kSymbolRecordSlots);
    for (auto _ : state) {
        for (int32_t s = 0; s < 12; ++s) {
            int32_t count = 0;
            AddClef(symbols.data(), &count, s % 2);
            // The clef is in slot 0 and count is 1 by now; the reader gets the array, the stave's
            // page number and its place in the system.
            ReadKeySignature(p.bytes(), kWords * 4, p.staves, 12, symbols.data(), s, s % 2, symbols.data(), 0, &count);
            benchmark::DoNotOptimize(count);
        }
    }
}
BENCHMARK(BM_ReadKeySignature)->Unit(benchmark::kMillisecond);

// Both readers on each system, then the reconciliation of its records.
void BM_ReconcileSystemSymbols(benchmark::State& state)
{
    ReaderPage& p = Page();
    std::vector<TRecognisedSymbol> symbols(kSymbolRecordSlots);
    std::vector<TNoteCandidate> notes(8);
    for (auto _ : state) {
        // Steps by two staves, so first runs 0, 2 up to 10 and one iteration covers six systems.
        for (int32_t first = 0; first < 12; first += 2) {
            // Set outside the stave loop, so the records of both staves gather in one list for the
            // reconciliation.
            int32_t count = 0, noteCount = 0;
            for (int32_t s = first; s < first + 2; ++s) {
                AddClef(symbols.data(), &count, s - first);
                FindStaffBarlines(p.bytes(), kWords * 4, p.staves, 12, s, symbols.data(), &count, s - first, false);
            }
            ReconcileSystemSymbols(p.bytes(), kWords * 4, symbols.data(), &count, p.staves, first, 12, notes.data(),
                                   &noteCount);
            benchmark::DoNotOptimize(count);
        }
    }
}
BENCHMARK(BM_ReconcileSystemSymbols)->Unit(benchmark::kMillisecond);

}  // namespace
