// The handwriting score made into the main score: sixteen parts of two hundred bars, each bar a
// quarter note and a voice left short that the conversion fills up, copied into the track staves
// alone and then laid out into pages.
#include <benchmark/benchmark.h>

#include "handwriting/HandwritingConversion.h"
#include "handwriting/HandwritingScoreFile.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "platform/Tasks.h"
#include "score/ScorePages.h"
#include "tracks/HandwritingHooks.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kParts = 16, kBars = 200;

void QuarterNote(CTrackNote& n, uint8_t voice, const uint8_t* items, uint32_t length)
{
    n.voice = voice;
    n.extraEventCount = 1;
    CTrackEvent& e = n.extraEvents[0];
    e.durationExponent = 5;
    e.tupletNormal = e.tupletActual = 1;
    e.items = static_cast<uint8_t*>(std::malloc(length));
    std::memcpy(e.items, items, length);
    e.itemsLength = length;
    e.boxes = static_cast<CTrackBox*>(std::calloc(length, sizeof(CTrackBox)));
    e.boxCount = length;
}

void MakeScore()
{
    CreateHandwritingLocks();
    installHandwritingTrackHooks();
    resetInkParts();
    resetInkDocument();
    // Voice 1 stands at a quarter of the bar: the rest of it is filled.
    const uint8_t quarterFilled[] = {1 * 8 + 3, 0xC5};
    for (int32_t p = 0; p < kParts; ++p)
        XHAddTrack(TrackModel, static_cast<uint32_t>(p), 1, false, false, -1, false);
    TrackModel.currentTrack = 0;
    for (int32_t p = 0; p < kParts; ++p)
        for (int32_t b = 0; b < kBars; ++b) {
            CInkBar* bar = insertBar(nullptr, false, p, false, true);
            bar->width = 600;
            CInkStaffNotes& notes = bar->staffNotes[0];
            notes.notes = static_cast<CTrackNote*>(std::calloc(2, sizeof(CTrackNote)));
            notes.count = 2;
            QuarterNote(notes.notes[0], 0, quarterFilled, 2);
            QuarterNote(notes.notes[1], 1, quarterFilled, 2);
        }
}

void BM_FillTracksFromHandwriting(benchmark::State& state)
{
    MakeScore();
    for (auto _ : state) {
        HandwritingConversionWork work;
        benchmark::DoNotOptimize(fillTracksFromHandwriting(work));
    }
    resetInkParts();
}
BENCHMARK(BM_FillTracksFromHandwriting)->Unit(benchmark::kMillisecond);

void BM_ConvertToMainScore(benchmark::State& state)
{
    MakeScore();
    for (auto _ : state) {
        ResetScorePages();
        benchmark::DoNotOptimize(convertToMainScore());
    }
    state.counters["pages"] = ScorePageCount;
    ResetScorePages();
    resetInkParts();
}
BENCHMARK(BM_ConvertToMainScore)->Unit(benchmark::kMillisecond)->Iterations(2);

}   // namespace
