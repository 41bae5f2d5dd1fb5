// One bar of pen ink read by the engine into its notation, as the recognition worker does, and 200
// generated bars read at once by the scheduler with the share of notes and bars that come back as
// they were drawn (counters notes_right and bars_right, in per cent; per kind on standard error),
// read with 60 bars of rests beside them (counters rests_right and rest_bars_right).
#include "InkBarWriter.h"

#include "handwriting/HandwritingScoreFile.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/RecognitionWorker.h"
#include "handwriting/engine/EngineState.h"
#include "handwriting/input/BarRecognition.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "handwriting/input/InkTally.h"
#include "handwriting/input/PenTrack.h"
#include "handwriting/input/UserProfile.h"
#include "tracks/HandwritingHooks.h"
#include "tracks/TrackModel.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

namespace {

// One part of `bars` barred bars, the last one current, the engine and the reading hooks fresh.
std::vector<CInkBar*> FreshPart(int32_t bars)
{
    installHandwritingTrackHooks();
    resetInkParts();
    resetInkDocument();
    resetHandwritingView();
    clearPenTrack();
    ViewServices().viewFrame = [](int32_t* w, int32_t* h) { *w = 1000, *h = 600; };
    HandwritingEngine.Reset();
    resetRecognitionWorker();
    freeUserProfile();
    installHandwritingTallyHooks();
    installBarTranscriber();
    XHAddTrack(TrackModel, 0, 1, false, false, -1, false);
    TrackModel.currentTrack = 0;
    for (int32_t b = 0; b < bars; ++b) insertBar(nullptr, false, 0, false, true);
    TrackModel.tracks[0].currentBar = TrackModel.tracks[0].lastBar;
    std::vector<CInkBar*> all;
    for (CInkBar* b = TrackModel.tracks[0].firstBar; b; b = b->next) all.push_back(b);
    return all;
}

void BM_RecogniseOneBar(benchmark::State& state)
{
    const std::vector<CInkBar*> bars = FreshPart(1);
    CInkBar* bar = bars.back();
    const inkbars::Bar source = inkbars::MakeBar(inkbars::Kind::Quarter, 1, false);
    for (auto _ : state)
    {
        state.PauseTiming();
        clearBarStrokes(bar);
        inkbars::WriteBarAsInk(source, bar);
        setRecognitionCurrentBar(bar);
        state.ResumeTiming();
        benchmark::DoNotOptimize(transcribeRecognitionBar());
    }
    resetInkParts();
}
BENCHMARK(BM_RecogniseOneBar)->Unit(benchmark::kMillisecond);

// The rests of staff 0's records in time order, each as its nominal length (the rest construct's
// duration code: 128 a whole, 32 a quarter, 2 a sixty-fourth) and its dots. A voice's rests are
// the events of a record without a pitch; an event of exponent 0 carries only the bar's header.
std::vector<std::pair<int, int>> RestsOfBar(const CInkBar* bar)
{
    std::vector<std::pair<int, int>> out;
    const CInkStaffNotes& staff = bar->staffNotes[0];
    for (uint32_t i = 0; staff.notes && i < staff.count; ++i)
    {
        const CTrackNote& n = staff.notes[i];
        if (n.pitchEntryCount) continue;
        std::vector<const CTrackEvent*> events;
        if (n.mainEventCount == 1) events.push_back(&n.mainEvents);
        for (int32_t k = 0; k < n.extraEventCount && k < int32_t(kMaxExtraEvents); ++k)
            events.push_back(&n.extraEvents[k]);
        for (const CTrackEvent* e : events)
            if (e->durationExponent >= 1) out.emplace_back(1 << e->durationExponent, e->dots);
    }
    return out;
}

// Ten kinds of notes in clean bars, twenty seeds each; and three kinds of rests, twenty seeds each.
void BM_TwoHundredBarsShares(benchmark::State& state)
{
    using inkbars::Kind;
    static const Kind kinds[] = {Kind::Quarter,      Kind::DottedQuarter, Kind::Half,      Kind::Whole,
                                 Kind::Eighth,       Kind::Sixteenth,     Kind::LedgerHeads, Kind::Beamed8,
                                 Kind::Beamed16,     Kind::Accidentals,   Kind::QuarterRests, Kind::TailedRests,
                                 Kind::BlockRests};
    constexpr size_t kNoteBars = 200, kBars = 20 * std::size(kinds);
    for (auto _ : state)
    {
        // The part's first bar holds its header (clef, key and time); the music follows it.
        std::vector<CInkBar*> bars = FreshPart(int32_t(kBars) + 1);
        bars.erase(bars.begin());
        std::vector<std::pair<Kind, inkbars::Bar>> sources;
        for (size_t i = 0; i < bars.size() && sources.size() < kBars; ++i)
        {
            const Kind kind = kinds[sources.size() / 20];
            sources.emplace_back(kind, inkbars::MakeBar(kind, sources.size() % 20 + 1, false));
            inkbars::WriteBarAsInk(sources.back().second, bars[i]);
            bars[i]->barFlags |= BarNeedsRecognition;
        }
        transcribeAllBars(false, true, false);
        int notes = 0, right = 0, whole = 0, rests = 0, restsRight = 0, restBars = 0;
        std::map<int, std::pair<int, int>> perKind;
        for (size_t i = kNoteBars; i < sources.size(); ++i)
        {
            const std::vector<inkbars::RestTruth>& truth = sources[i].second.rests;
            const std::vector<std::pair<int, int>> heard = RestsOfBar(bars[i]);
            int good = 0;
            for (size_t k = 0; k < truth.size(); ++k)
                good += k < heard.size() && heard[k] == std::make_pair(truth[k].duration, truth[k].dots);
            rests += int(truth.size()), restsRight += good;
            restBars += good == int(truth.size()) && heard.size() == truth.size();
            perKind[int(sources[i].first)].first += good;
            perKind[int(sources[i].first)].second += int(truth.size());
        }
        for (size_t i = 0; i < kNoteBars && i < sources.size(); ++i)
        {
            const inkbars::BarScore s = inkbars::ScoreBar(sources[i].second, bars[i]);
            notes += s.notes, right += s.right, whole += s.whole ? 1 : 0;
            perKind[int(sources[i].first)].first += s.right;
            perKind[int(sources[i].first)].second += s.notes;
        }
        for (const auto& [kind, share] : perKind)
            std::fprintf(stderr, "%-20s %3d of %3d %s\n", inkbars::Name(Kind(kind)), share.first, share.second,
                         kind >= int(Kind::QuarterRests) ? "rests" : "notes");
        state.counters["notes_right"] = notes ? 100.0 * right / notes : 0;
        state.counters["bars_right"] = 100.0 * whole / double(kNoteBars);
        state.counters["rests_right"] = rests ? 100.0 * restsRight / rests : 0;
        state.counters["rest_bars_right"] = 100.0 * restBars / double(kBars - kNoteBars);
        resetInkParts();
    }
}
BENCHMARK(BM_TwoHundredBarsShares)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
