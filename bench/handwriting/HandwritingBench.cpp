// Segmentation of long pen tracks and the alignment of many bar columns.
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/BarWidths.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/HandwritingScoreFile.h"
#include "handwriting/input/InkParts.h"
#include "handwriting/input/PenTrack.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Both benchmarks work on the global TrackModel behind a fixed 1000 by 600 frame: they install the
// hooks, reset parts and view, add tracks, then insert bars. One fills the pen track with a
// scribble and times its cutting into a linked list of strokes; the other times the alignment of
// bar columns over many parts. Each pass restores its input with the timer paused, so the work of
// one pass does not become the input of the next, and each benchmark ends by resetting the parts.
void Frame(int32_t* w, int32_t* h)
{
    *w = 1000;
    *h = 600;
}

// A scribble of loops and turns with a little tremor, the way a hand writes.
std::vector<InkPoint> Scribble(int64_t count)
{
    // The fixed seed gives the same tremor in every run with one standard library, so times can be
    // compared.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> tremor(-1, 1);
    std::vector<InkPoint> points;
    points.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        // One unit of t is 40 points, so x swings back after about 251 points and y after about
        // 148. The integer i / 128 adds a slow drift to the right, 511 units by the end of the
        // longest track.
        double t = static_cast<double>(i) / 40;
        int32_t x = 1000 + static_cast<int32_t>(i / 128 + 60 * std::cos(t)) + tremor(random);
        int32_t y = 300 + static_cast<int32_t>(120 * std::sin(1.7 * t)) + tremor(random);
        points.push_back({x, y});
    }
    return points;
}

void BM_SegmentPenTrack(benchmark::State& state)
{
    installHandwritingTrackHooks();
    resetInkParts();
    resetHandwritingView();
    ViewServices().viewFrame = Frame;
    XHAddTrack(TrackModel, 0, 1, false, false, -1, false);
    TrackModel.currentTrack = 0;
    insertBar(nullptr, false, 0, false, false);
    TrackModel.tracks[0].currentBar = insertBar(nullptr, false, 0, false, false);
    std::vector<InkPoint> track = Scribble(state.range(0));
    size_t strokes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        clearPenTrack();
        for (const InkPoint& p : track)
            appendPenTrackPoint(p.x, p.y);
        truncateStrokesAfter(nullptr, nullptr, false);
        // Set again in each pass, so that segmentation starts from a bar 450 wide whatever the
        // pass before left there.
        TrackModel.tracks[0].currentBar->width = 450;
        state.ResumeTiming();
        CInkStroke *first = nullptr, *last = nullptr;
        benchmark::DoNotOptimize(segmentPenTrack(&first, &last));
        // Counted afresh in each pass, so the counter reports one segmentation and not a sum. The
        // walk along the list is inside the timed part.
        strokes = 0;
        for (CInkStroke* s = first; s; s = s->next)
            ++strokes;
    }
    state.counters["strokes"] = static_cast<double>(strokes);
    resetInkParts();
}
BENCHMARK(BM_SegmentPenTrack)->Arg(1000)->Arg(4096)->Arg(16384)->Arg(65536)->Unit(benchmark::kMillisecond);

void BM_AlignBarColumns(benchmark::State& state)
{
    installHandwritingTrackHooks();
    resetInkParts();
    resetHandwritingView();
    ViewServices().viewFrame = Frame;
    for (uint32_t p = 0; p < 64; ++p)
        XHAddTrack(TrackModel, p, 1, false, false, -1, false);
    TrackModel.currentTrack = 0;
    for (int32_t p = 0; p < inkPartCount(); ++p)
        for (int32_t b = 0; b < 200; ++b)
            insertBar(nullptr, false, p, false, true);
    TrackModel.tracks[0].currentBar = TrackModel.tracks[0].lastBar;
    for (auto _ : state) {
        state.PauseTiming();
        int32_t w = 450;
        for (int32_t p = 0; p < inkPartCount(); ++p)
            for (CInkBar* b = TrackModel.tracks[p].firstBar; b; b = b->next)
                b->width = (w = w * 7 % 1000 + 300);
        state.ResumeTiming();
        alignBarColumns(false, kCurrentPart, nullptr, -1, false);
    }
    resetInkParts();
}
BENCHMARK(BM_AlignBarColumns)->Unit(benchmark::kMillisecond);

} // namespace
