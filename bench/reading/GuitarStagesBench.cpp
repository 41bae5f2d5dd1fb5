// The guitar stages on a 300 dpi page of three systems, each a five-line stave with chord frames
// over it and a six-line TAB stave of fret numbers under it: the TAB reader, the frame reader and
// the TAB rhythm, each timed on its own.
#include "reading/DigitTemplatesFile.h"
#include "reading/GuitarChordFrames.h"
#include "reading/StaffGeometry.h"
#include "reading/TabFretNumbers.h"
#include "reading/TabRhythm.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kWidth = 2480, kHeight = 1500, kGap = 20;

struct GuitarPage {
    std::vector<uint8_t> bytes, moves;
    BitImage image;
    std::vector<TStaveRecord> staves;
    GuitarPage()
    {
        image.rowInfo = (kWidth + 31) / 32 - 1;
        image.width = kWidth, image.height = kHeight;
        bytes.assign(size_t(image.rowBytes() * kHeight), 0);
        image.bits = bytes.data();
        for (int32_t s = 0; s < 3; ++s) {
            const int32_t top = 250 + s * 450;
            TStaveRecord five, tab;
            five.left = tab.left = 150, five.right = tab.right = 2330;
            five.top = int16_t(top), five.bottom = int16_t(top + 5 * kGap);
            five.lineCount = 5, five.thickness = 2, five.system = int16_t(s), five.systemIndex = 1;
            five.midY = five.rightY = five.top;
            tab = five;
            tab.top = int16_t(top + 180), tab.bottom = int16_t(top + 180 + 6 * kGap);
            tab.lineCount = 6, tab.kind = 1, tab.systemIndex = 2;
            tab.midY = tab.rightY = tab.top;
            staves.push_back(five);
            staves.push_back(tab);
        }
        for (int32_t n = 0; n < int32_t(staves.size()); ++n) {
            const TStaveRecord& st = staves[size_t(n)];
            for (int32_t l = 0; l < st.lineCount; ++l)
                Fill(st.left, LineY(n, l), st.right - st.left, 2);
            if (st.kind == 1) {
                // A fret number every 60 columns, on changing strings.
                for (int32_t x = st.left + 40, k = 0; x < st.right - 40; x += 60, ++k)
                    Fill(x, LineY(n, k % 6) - 7, k % 3 == 0 ? 3 : 9, 14);
            } else {
                // A chord frame every 400 columns above the stave.
                for (int32_t x = st.left + 60; x < st.right - 200; x += 400) {
                    const int32_t y0 = st.top - 150;
                    for (int32_t j = 0; j < 5; ++j)
                        Fill(x, y0 + j * 20, 101, 2);
                    for (int32_t k = 0; k < 6; ++k)
                        Fill(x + k * 20, y0, 2, 81);
                    Fill(x + 16, y0 + 25, 9, 9);
                    Fill(x + 56, y0 + 45, 9, 9);
                }
            }
        }
        std::ifstream in(std::string(VT_RESOURCE_DIR) + "/otable", std::ios::binary);
        moves.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const std::string narrow = std::string(VT_RESOURCE_DIR) + "/TextChrs";
        const std::u16string path(narrow.begin(), narrow.end());
        LoadTextChrsFrom(path.c_str());
    }
    int32_t LineY(int32_t n, int32_t l) const { return GetStaffLineYRounded(staves.data(), n, l, 150) + staves[size_t(n)].top; }
    void Fill(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        for (int32_t j = 0; j < h; ++j)
            for (int32_t i = 0; i < w; ++i)
                if (x + i >= 0 && y + j >= 0 && x + i < kWidth && y + j < kHeight)
                    bytes[size_t(image.rowBytes() * (y + j) + (x + i) / 8)] |= uint8_t(1 << ((x + i) & 7));
    }
};

GuitarPage& Page()
{
    static GuitarPage page;
    return page;
}

void BM_ReadTabNumbers(benchmark::State& state)
{
    GuitarPage& p = Page();
    std::unique_ptr<TNoteCandidate[]> notes(new TNoteCandidate[kNoteCandidateSlots]);
    for (auto _ : state) {
        int32_t count = 0;
        for (int32_t n = 1; n < int32_t(p.staves.size()); n += 2)
            ReadTabNumbers(p.image, p.staves.data(), int32_t(p.staves.size()), n, notes.get(), &count, 1);
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_ReadTabNumbers)->Unit(benchmark::kMillisecond);

void BM_ReadGuitarFrames(benchmark::State& state)
{
    GuitarPage& p = Page();
    if (p.moves.size() != size_t(kMoveTableBytes)) {
        state.SkipWithError("the move table \"otable\" was not made");
        return;
    }
    StageContext run;
    run.trace.moveTable = p.moves.data();
    run.dpi = 300;
    SetStaffScaleMetrics(p.staves.data(), 0);
    std::unique_ptr<TNoteCandidate[]> notes(new TNoteCandidate[kNoteCandidateSlots]);
    std::unique_ptr<TChordDiagram[]> diagrams(new TChordDiagram[kMaxChordDiagrams]);
    for (auto _ : state) {
        int32_t frames = 0, noteCount = 0, zero = 0;
        GuitarFrameLists l{notes.get(), &noteCount, nullptr, &zero, nullptr, &zero, nullptr, &zero,
                           nullptr, &zero, nullptr, &zero, diagrams.get(), &frames};
        for (int32_t n = 0; n < int32_t(p.staves.size()); n += 2)
            ReadGuitarFrames(run, p.image, p.staves.data(), int32_t(p.staves.size()), l, n, true, 2);
        benchmark::DoNotOptimize(frames);
    }
}
BENCHMARK(BM_ReadGuitarFrames)->Unit(benchmark::kMillisecond);

void BM_TabRhythm(benchmark::State& state)
{
    GuitarPage& p = Page();
    std::unique_ptr<TNoteCandidate[]> notes(new TNoteCandidate[kNoteCandidateSlots]);
    std::unique_ptr<TRecognisedSymbol[]> symbols(new TRecognisedSymbol[kMaxSymbolRecords]);
    for (auto _ : state) {
        state.PauseTiming();
        // Per system 36 notes above and 36 fret numbers under them.
        int32_t count = 0, symbolCount = 0;
        for (int32_t k = 0; k < 36; ++k) {
            for (int32_t s = 0; s < 2; ++s) {
                TNoteCandidate& n = notes[count++];
                std::memset(&n, 0, sizeof n);
                n.staffNumber = int16_t(s);
                n.left = int16_t(190 + 60 * k), n.right = int16_t(n.left + 14);
                n.headCode = s ? kHeadFretNumber : 3;
            }
        }
        state.ResumeTiming();
        CopyTabRhythm(p.staves.data(), int32_t(p.staves.size()), notes.get(), count, 0);
        AddTabRests(p.staves.data(), int32_t(p.staves.size()), notes.get(), count, symbols.get(), &symbolCount, 0);
        benchmark::DoNotOptimize(symbolCount);
    }
}
BENCHMARK(BM_TabRhythm)->Unit(benchmark::kMicrosecond);

}  // namespace
