// Rasterising a bar of 300 pen strokes into the engine's 1-bit plane, as the recognition worker
// does before each bar.
#include "handwriting/input/InkBitmaps.h"
#include "handwriting/input/InkRaster.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

struct BenchStroke {
    std::vector<InkPoint> points;
    CInkStroke record;
};

// 300 strokes of 2 to 12 points in a bar of 1,800 by 700 units: short heads, stems and dots.
std::vector<BenchStroke> BarOfStrokes()
{
    std::mt19937 random(300);
    std::uniform_int_distribution<int> x(40, 1760), y(40, 660), step(-30, 30), length(1, 12), pen(2, 8);
    std::vector<BenchStroke> strokes(300);
    for (BenchStroke& s : strokes) {
        InkPoint p{x(random), y(random)};
        for (int n = length(random); n > 0; --n) {
            s.points.push_back(p);
            p.x += step(random);
            p.y += step(random);
        }
        s.record.penWidth = static_cast<uint8_t>(pen(random));
    }
    for (BenchStroke& s : strokes) {
        s.record.points = s.points.data();
        s.record.pointCount = static_cast<uint32_t>(s.points.size());
    }
    return strokes;
}

void BM_RasteriseBarOf300Strokes(benchmark::State& state)
{
    std::vector<BenchStroke> strokes = BarOfStrokes();
    InkPlaneBuffer plane;
    for (auto _ : state) {
        adjustInkBitmap(&plane, 1800, 700, 2, nullptr);
        for (const BenchStroke& s : strokes)
            rasteriseStroke(&s.record, InkPoint{}, &plane, 1, false);
        benchmark::DoNotOptimize(plane.planes[0]);
    }
    for (BenchStroke& s : strokes)
        s.record.points = nullptr;
}
BENCHMARK(BM_RasteriseBarOf300Strokes)->Unit(benchmark::kMicrosecond);

} // namespace
