// The page pass over a page of 12 two-staff systems of four 4/4 bars each, read without time
// signatures, with "Advanced Correction" on: survey, placing of the signatures, fitting of every bar
// and the slur pass.
#include "reading/interpretation/PageFinish.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// Builds the item streams of an upper and a lower staff and times the page pass over them. AddNote
// appends a six-byte note item with the code from bit 2 and the dots from bit 6 of its second
// byte: code 5 with one dot gives 20 + 64 = 84. The pass works on the shared stream table, so the
// table is refilled before each run.
void AddNote(std::vector<uint8_t>& s, int code, int dots, uint8_t beam, uint8_t head)
{
    s.insert(s.end(), {0x0C, uint8_t((code << 2) | (dots << 6)), 0, 0, beam, head});
}

// With code 5 as one beat and each code up twice as long, both staves fill four beats: 1 + 1/2 +
// 1/2 + 1 1/2 + 1/2 above, 2 + 1 1/2 + 1/2 below.
std::vector<uint8_t> Staff(bool lower)
{
    std::vector<uint8_t> s;
    for (int system = 0; system < 12; ++system) {
        for (int bar = 0; bar < 4; ++bar) {
            s.insert(s.end(), {BarStartPlaceholder0, BarStartPlaceholder1});
            if (lower) {
                AddNote(s, 6, 0, 0, 4);
                AddNote(s, 5, 1, 0, 6);
                AddNote(s, 4, 0, 0, 5);
            } else {
                AddNote(s, 5, 0, 0, 8);
                AddNote(s, 4, 0, 0xC0, 9);
                AddNote(s, 4, 0, 0x40, 10);
                AddNote(s, 5, 1, 0, 11);
                AddNote(s, 4, 0, 0, 9);
            }
            s.push_back(bar == 3 ? SystemBreakItem : BarLineStandard);
        }
    }
    return s;
}

void BM_FinishPageStreams_TwelveTwoStaffSystems(benchmark::State& state)
{
    const std::vector<uint8_t> upper = Staff(false), lower = Staff(true);
    PageFinishSettings settings;
    settings.slotCount = 3;
    for (auto _ : state) {
        // Untimed refill; without the reset the streams would be appended to what the last pass
        // left.
        state.PauseTiming();
        ResetStreamTable(ReadingStreamTable);
        AppendToReadStream(1, upper.data(), int32_t(upper.size()));
        AppendToReadStream(2, lower.data(), int32_t(lower.size()));
        state.ResumeTiming();
        benchmark::DoNotOptimize(FinishPageStreams(settings));
    }
    ResetStreamTable(ReadingStreamTable);
}
BENCHMARK(BM_FinishPageStreams_TwelveTwoStaffSystems)->Unit(benchmark::kMillisecond);

} // namespace
