// The handwriting window painted whole into an offscreen picture: four parts of 32 bars, each bar
// four pen notes, the view in top mode and overlaid, as a redraw paints it.
#include <benchmark/benchmark.h>

#include "handwriting/HandwritingPainting.h"
#include "handwriting/HandwritingScoreFile.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "platform/DrawContext.h"
#include "platform/Tasks.h"
#include "render/HandwritingView.h"
#include "tracks/HandwritingHooks.h"

#include "PaintedView.h"

#include <QGuiApplication>

#include <cmath>

namespace {

// A score of pen-drawn notes is built in the global track model, the painting hooks are installed,
// and the whole view is painted again and again into one reused image. Tracks must exist before
// bars, and bars before strokes; the scroll limits are updated once all are in. Hooks, parts and
// view are reset at the end, while the application object still exists.
constexpr int32_t kPaintParts = 4, kPaintBars = 32;
constexpr int kViewWidth = 1024, kViewHeight = 700;

// Draws a note in one stroke: 13 points round an ellipse, then one far above for the stem. If the
// stroke cannot be appended the bar is left as it is.
void AddPaintedStroke(CInkBar* bar, int32_t x, int32_t y)
{
    constexpr uint32_t kPoints = 14;
    if (!appendStroke(kPoints, bar, true))
        return;
    CInkStroke* s = bar->lastStroke;
    for (uint32_t i = 0; i + 1 < kPoints; ++i) {
        // Steps of 30 degrees; point 12 is back at the start, (x + 18, y), from where the last
        // point runs almost straight up.
        const double a = i * 3.14159265358979 / 6;
        s->points[i] = InkPoint{x + static_cast<int32_t>(18 * std::cos(a)), y + static_cast<int32_t>(12 * std::sin(a))};
    }
    s->points[kPoints - 1] = InkPoint{x + 17, y - 120};
    s->penWidth = 14;
    bar->EndStroke = s;
}

void MakePaintedScore()
{
    CreateHandwritingLocks();
    installHandwritingTrackHooks();
    resetInkParts();
    resetInkDocument();
    resetHandwritingView();
    ViewServices().viewFrame = [](int32_t* w, int32_t* h) {
        *w = kViewWidth;
        *h = kViewHeight;
    };
    for (int32_t p = 0; p < kPaintParts; ++p)
        XHAddTrack(TrackModel, static_cast<uint32_t>(p), 1, false, false, -1, false);
    TrackModel.currentTrack = 0;
    for (int32_t p = 0; p < kPaintParts; ++p)
        for (int32_t b = 0; b < kPaintBars; ++b) {
            CInkBar* bar = insertBar(nullptr, false, p, false, false);
            if (!bar)
                continue;
            bar->width = 900;
            // The notes start from x = 150, 330, 510 and 690, all within the bar's width of 900,
            // at heights 260, 279, 298 and again 260.
            for (int n = 0; n < 4; ++n)
                AddPaintedStroke(bar, 150 + 180 * n, 260 + 19 * (n % 3));
        }
    TrackModel.tracks[0].currentBar = TrackModel.tracks[0].firstBar;
    updateScrollLimits();
    installHandwritingPainting();
}

void PaintHandwritingView(benchmark::State& state)
{
    // Qt keeps a reference to argc and uses argv for as long as the application lives, so both are
    // declared before it.
    int argc = 1;
    char name[] = "bench";
    char* argv[] = {name, nullptr};
    // Must be set before the application is constructed, which is when Qt picks its platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    MakePaintedScore();
    setHandwritingAreaMode(static_cast<uint8_t>(state.range(0)));
    QImage image(kViewWidth, kViewHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        PaintHandwritingViewInto(image);
        benchmark::DoNotOptimize(image.constBits());
    }
    HandwritingViewHooks = HandwritingViewClients{};
    resetInkParts();
    resetHandwritingView();
}
BENCHMARK(PaintHandwritingView)->Arg(0)->Arg(2)->ArgName("mode")->Unit(benchmark::kMillisecond);

} // namespace
