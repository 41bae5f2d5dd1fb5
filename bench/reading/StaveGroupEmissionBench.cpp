// Writing one two-staff system of four 4/4 bars into the reading streams: per staff a clef, the
// common-time sign, bar lines and eight quarter and eighth chords of two heads a bar, with the
// rhythm grid run at every bar line and "Advanced Correction" on.
#include "reading/interpretation/ReadingOptions.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/StaveGroupEmission.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "reading/stages/SymbolCodes.h"

#include "score/PageData.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// The constructor lays out the note and symbol records of both staves on a fixed grid, and the
// benchmark keeps one such set as its source. Each iteration copies that set, empties the stream
// table and the rectangle count, points a StaveGroupRecords at the copy and times the emission.
// The copy has to outlive the call, since the group holds only pointers into it.
struct SystemRecords {
    std::vector<TNoteCandidate> notes = std::vector<TNoteCandidate>(kNoteCandidateSlots);
    std::vector<TRecognisedSymbol> symbols = std::vector<TRecognisedSymbol>(kSymbolRecordSlots);
    int32_t noteCount = 0, symbolCount = 0;
    TStaveRecord staves[2] = {};

    // Takes the next free slot and clears it before filling it, so fields not named here hold
    // their defaults. The vertical steps are the same for every symbol.
    void Symbol(uint16_t code, int16_t staff, int16_t x)
    {
        TRecognisedSymbol& s = symbols[size_t(symbolCount++)];
        s = TRecognisedSymbol{};
        s.code = code, s.staffNumber = staff, s.xLeft = x, s.xRight = int16_t(x + 20), s.topStep = 4, s.bottomStep = 12;
    }
    SystemRecords()
    {
        for (int16_t k = 0; k < 2; ++k) {
            TStaveRecord& r = staves[k];
            // The staves span 300 to 380 and 600 to 680, and both belong to system 0, numbered 1
            // and 2 within it.
            r.left = 100, r.right = 2400, r.top = int16_t(300 + 300 * k), r.bottom = int16_t(r.top + 80);
            r.system = 0, r.systemIndex = int16_t(k + 1);
            Symbol(k == 0 ? SymbolCode::ClefTreble : SymbolCode::ClefBass, k, 110);
            Symbol(SymbolCode::CommonTime, k, 160);
            for (int bar = 0; bar < 4; ++bar) {
                for (int beat = 0; beat < 8; ++beat) {
                    // Bar 1, beat 2 lands at 240 + 540 + 120 = 900. The last bar line, at 2360,
                    // still lies inside the staff's right edge of 2400.
                    const int16_t x = int16_t(240 + bar * 540 + beat * 60);
                    for (int16_t head = 0; head < 2; ++head) {
                        TNoteCandidate& n = notes[size_t(noteCount++)];
                        n = TNoteCandidate{};
                        n.left = x, n.right = int16_t(x + 20), n.top = int16_t(r.top + 20 * head), n.bottom = int16_t(n.top + 20);
                        n.position = int16_t(14 + 2 * head), n.headCode = beat < 4 ? 4 : 5, n.staffNumber = k;
                        // Both heads of a chord share one group number, which is what makes them a
                        // chord. Numbers run from 1 to 32 on each staff (bar 2, beat 3 gives 20)
                        // and repeat on the second staff, where staffNumber tells them apart.
                        n.stemGroup = int16_t(1 + bar * 8 + beat), n.headWidth = 20, n.confidence = 90;
                        n.valueByBeams = beat < 4, n.valueBySecondCount = beat % 2 == 0 && beat < 4;
                    }
                }
                Symbol(SymbolCode::BarSingle, k, int16_t(240 + bar * 540 + 500));
            }
        }
    }
};

void BM_EmitStaveGroupStreams_TwoStaffSystem(benchmark::State& state)
{
    const SystemRecords source;
    ReadingPageData.resolution = 300;
    ReadingPageData.staffCount = 2;
    ReadOptions().advancedCorrection = true;
    for (auto _ : state) {
        state.PauseTiming();
        SystemRecords r = source;
        ResetStreamTable(ReadingStreamTable);
        ReadingPageData.rectangleCount = 0;
        StaveGroupRecords g;
        g.notes = r.notes.data(), g.noteCount = r.noteCount;
        g.symbols = r.symbols.data(), g.symbolCount = r.symbolCount;
        g.staves = r.staves, g.staveCount = 2;
        state.ResumeTiming();
        benchmark::DoNotOptimize(EmitStaveGroupStreams(g));
    }
    // Leaves the shared table and counts empty for whatever benchmark runs next in the same
    // process.
    ResetStreamTable(ReadingStreamTable);
    ReadingPageData.rectangleCount = 0;
    ReadingPageData.staffCount = 0;
}
BENCHMARK(BM_EmitStaveGroupStreams_TwoStaffSystem)->Unit(benchmark::kMicrosecond);

} // namespace
