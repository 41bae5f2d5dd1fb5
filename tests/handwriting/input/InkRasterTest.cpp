// Rasterising ink into the engine's 1-bit bitmaps: golden dumps of dots, segments, white pen and
// cut runs; which bars give a bitmap; seeded strokes against an independent fill of the pixels
// whose centre lies within half the pen width of the path; two threads rasterising at once.
#include "input/InkTestSupport.h"

#include "StrokeRasteriser.h"
#include "handwriting/input/InkRaster.h"
#include "platform/DrawPrimitives.h"
#include "platform/DrawingServices.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

bool rasterPixel(const InkPlaneBuffer& b, int32_t plane, int32_t x, int32_t y)
{
    const uint8_t* bits = b.planes[plane > 0 ? plane - 1 : 0];
    return (bits[size_t(y) * inkRowBytes(b.planeWidth) + x / 8] >> (x % 8)) & 1;
}

std::vector<std::string> rasterDump(const InkPlaneBuffer& b, int32_t plane = 1)
{
    std::vector<std::string> rows;
    for (int32_t y = 0; y < b.planeHeight; ++y) {
        std::string row;
        for (int32_t x = 0; x < b.planeWidth; ++x)
            row += rasterPixel(b, plane, x, y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

std::string rasterJoined(const std::vector<std::string>& rows)
{
    std::string s;
    for (const auto& r : rows)
        s += r + "\n";
    return s;
}

struct RasterStrokeFixture {
    std::vector<InkPoint> points;
    CInkStroke stroke;
    RasterStrokeFixture(std::vector<InkPoint> p, uint8_t width, uint16_t flags = 0) : points(std::move(p))
    {
        stroke.points = points.data();
        stroke.pointCount = static_cast<uint32_t>(points.size());
        stroke.penWidth = width;
        stroke.flags = flags;
    }
    ~RasterStrokeFixture() { stroke.points = nullptr; }
};

class InkRasterTest : public InkTest
{
protected:
    InkPlaneBuffer plane_;
    void Blank(int32_t w, int32_t h) { ASSERT_TRUE(adjustInkBitmap(&plane_, w, h, 2, nullptr)); }
    void Draw(std::vector<InkPoint> points, uint8_t width, uint16_t flags = 0, InkPoint origin = {})
    {
        RasterStrokeFixture f(std::move(points), width, flags);
        rasteriseStroke(&f.stroke, origin, &plane_, 1, false);
    }
};

TEST_F(InkRasterTest, DotsAreDiscsOfTheDotSizeOrThePenWidth)
{
    struct Case {
        uint8_t penWidth;
        std::vector<std::string> golden;
    } cases[] = {
        {14, {"................",
              "................",
              "....########....",
              "...##########...",
              "..############..",
              "..############..",
              ".##############.",
              ".##############.",
              ".##############.",
              ".##############.",
              ".##############.",
              "..############..",
              "..############..",
              "...##########...",
              "....########....",
              "................"}},
        {2, {"................",
             "................",
             "................",
             "................",
             ".....######.....",
             "....########....",
             "...##########...",
             "...##########...",
             "...##########...",
             "...##########...",
             "...##########...",
             "....########....",
             ".....######.....",
             "................",
             "................",
             "................"}},
    };
    for (const Case& c : cases) {
        Blank(16, 16);
        Draw({{8, 8}}, c.penWidth);
        EXPECT_EQ(rasterJoined(rasterDump(plane_)), rasterJoined(c.golden)) << "pen width " << int(c.penWidth);
    }
}

TEST_F(InkRasterTest, SegmentsWhitePenAndRunsCutAtThePlane)
{
    // A horizontal hairline: one row, no caps.
    Blank(12, 5);
    Draw({{2, 2}, {9, 2}}, 1);
    EXPECT_EQ(rasterJoined(rasterDump(plane_)), rasterJoined({"............",
                                            "............",
                                            "..#######...",
                                            "............",
                                            "............"}));
    // A thick line across the whole plane: cut at 0 on the left, at width - 2 on the right.
    Blank(12, 5);
    Draw({{-20, 2}, {40, 2}}, 3);
    EXPECT_EQ(rasterJoined(rasterDump(plane_)), rasterJoined({"............",
                                            "###########.",
                                            "###########.",
                                            "###########.",
                                            "............"}));
    // A white-pen stroke across earlier ink clears the crossing pixels and nothing else.
    Blank(12, 7);
    Draw({{1, 1}, {1, 5}}, 1);
    Draw({{5, 1}, {5, 5}}, 1);
    Draw({{0, 3}, {11, 3}}, 1, StrokeWhitePen);
    EXPECT_EQ(rasterJoined(rasterDump(plane_)), rasterJoined({"............",
                                            ".#...#......",
                                            ".#...#......",
                                            "............",
                                            ".#...#......",
                                            ".#...#......",
                                            "............"}));
    // Red and template pens draw nothing; a pen lift splits a stroke into a segment and a dot.
    Blank(24, 16);
    Draw({{2, 2}, {20, 12}}, 4, StrokeRedPen);
    Draw({{2, 2}, {20, 12}}, 4, StrokeTemplatePen);
    EXPECT_EQ(rasterJoined(rasterDump(plane_)), rasterJoined(std::vector<std::string>(16, std::string(24, '.'))));
    Draw({{2, 2}, {6, 2}, {PenLiftMarker, 0}, {16, 8}}, 1);
    EXPECT_TRUE(rasterPixel(plane_, 1, 3, 2));
    EXPECT_TRUE(rasterPixel(plane_, 1, 16, 8) && rasterPixel(plane_, 1, 12, 8) && rasterPixel(plane_, 1, 19, 8));
    EXPECT_FALSE(rasterPixel(plane_, 1, 10, 5));
}

TEST_F(InkRasterTest, RunsAndBitWords)
{
    struct Case {
        int32_t first, count;
        std::vector<uint32_t> words;
    } cases[] = {
        {0, 0, {0, 0, 0}},
        {3, 5, {0xF8, 0, 0}},
        {30, 4, {0xC0000000u, 0x3, 0}},
        {0, 32, {0xFFFFFFFFu, 0, 0}},
        {16, 64, {0xFFFF0000u, 0xFFFFFFFFu, 0xFFFF}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> w(3, 0);
        setBits(w.data(), c.first, c.count);
        EXPECT_EQ(w, c.words) << c.first << "+" << c.count;
        std::vector<uint32_t> full(3, 0xFFFFFFFFu);
        clearBits(full.data(), c.first, c.count);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(full[i], ~c.words[i]) << c.first << "+" << c.count;
    }
    Blank(40, 3);
    setBitmapRun(&plane_, 1, true, 1, -5, 3);     // from 0
    setBitmapRun(&plane_, 1, true, 2, 36, 99);    // to width - 2
    setBitmapRun(&plane_, 1, true, 3, 0, 10);     // no such row
    setBitmapRun(&plane_, 1, true, 0, 40, 50);    // starts beyond the width
    setBitmapRun(&plane_, 3, true, 0, 0, 10);     // no such plane
    EXPECT_EQ(rasterJoined(rasterDump(plane_)), rasterJoined({"........................................",
                                            "###.....................................",
                                            "....................................###."}));
    EXPECT_DOUBLE_EQ(intersectWithRow({0, 2}, {10, 2}, 2), 0);   // parallel edge
    EXPECT_DOUBLE_EQ(intersectWithRow({0, 0}, {10, 10}, 4), 4);
}

TEST_F(InkRasterTest, OnlyBarsWithInkTheEngineSeesGiveABitmap)
{
    MakeParts(1, 2);
    CInkBar* bar = TrackModel.tracks[0].firstBar->next;
    InkBitmap bitmap;
    bitmap.staffCount = 1;
    EXPECT_FALSE(prepareBarBitmap(&bitmap, nullptr, 600));
    EXPECT_FALSE(prepareBarBitmap(&bitmap, bar, 600));   // empty
    struct Case {
        uint16_t flags;
        bool symbol, ink;
    } cases[] = {
        {StrokeRedPen, false, false},
        {StrokeTemplatePen, false, false},
        {StrokeWhitePen, false, false},
        {StrokeHiddenMark, false, false},
        {0, true, false},
        {StrokeHiddenMark | StrokeHiddenMarkShown, false, true},
        {0, false, true},
    };
    for (const Case& c : cases) {
        CInkStroke* s = AddStroke(bar, {{100, 100}, {200, 300}});
        ASSERT_TRUE(s);
        s->flags = c.flags;
        if (c.symbol)
            AddSymbol<InkClefPayload>(s, InkSymbolClef, false);
        EXPECT_EQ(barHasInk(bar), c.ink) << c.flags;
        EXPECT_EQ(prepareBarBitmap(&bitmap, bar, 600), c.ink) << c.flags;
        if (!c.ink)
            clearBarStrokes(bar);
    }
    // Widened round the strokes by a sixth (x) and a tenth (y) of the base unit.
    EXPECT_EQ(bitmap.originX, -BaseUnit / 6);
    EXPECT_EQ(bitmap.originY, -BaseUnit / 10);
    EXPECT_EQ(bitmap.planeWidth, 200 + 2 * (BaseUnit / 6));
    EXPECT_EQ(bitmap.planeHeight, 600 + 2 * (BaseUnit / 10));
    EXPECT_EQ(bitmap.staffBoxes[0].left, BaseUnit / 6);
    EXPECT_EQ(bitmap.staffBoxes[0].right, bitmap.planeWidth - 1);
}

TEST_F(InkRasterTest, WholeBarsSkipRedAndSymbolStrokesAndClearTheBorder)
{
    MakeParts(1, 2);
    CInkBar* bar = TrackModel.tracks[0].firstBar;
    bar->width = 0;   // the second bar starts at x 0 as well
    CInkStroke* plain = AddStroke(bar, {{-5, 2}, {20, 2}});
    CInkStroke* red = AddStroke(bar, {{4, 5}, {4, 5}});
    CInkStroke* symbol = AddStroke(bar->next, {{8, 0}, {8, 7}});
    ASSERT_TRUE(plain && red && symbol);
    plain->penWidth = 3;
    red->flags = StrokeRedPen;
    AddSymbol<InkClefPayload>(symbol, InkSymbolClef, false);
    Blank(12, 8);
    rasteriseBarInk(&plane_, bar, 100, 1);   // a plane: symbol strokes left out
    EXPECT_EQ(rasterJoined(rasterDump(plane_)), rasterJoined({"............",
                                                              ".##########.",
                                                              ".##########.",
                                                              ".##########.",
                                                              "............",
                                                              "............",
                                                              "............",
                                                              "............"}));
    Blank(12, 8);
    rasteriseBarInk(&plane_, bar, 100, 0);   // every stroke
    EXPECT_TRUE(rasterPixel(plane_, 1, 8, 5));
    EXPECT_FALSE(rasterPixel(plane_, 1, 8, 7));   // the last row is border
    EXPECT_FALSE(rasterPixel(plane_, 1, 4, 5));   // red pen
}

// Distance from a point to the segment a-b.
double rasterSegmentDistance(double px, double py, InkPoint a, InkPoint b)
{
    const double dx = b.x - a.x, dy = b.y - a.y, len = dx * dx + dy * dy;
    const double t = len > 0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / len, 0.0, 1.0) : 0;
    return std::hypot(a.x + t * dx - px, a.y + t * dy - py);
}

TEST_F(InkRasterTest, SeededStrokesMatchAFillOfTheirPathButAtEdgePixels)
{
    strokes::Jitter jitter(20261217);
    int64_t pixelsSet = 0, edgeDifferences = 0;
    for (int n = 0; n < 200; ++n) {
        const int32_t w = 96, h = 96;
        Blank(w, h);
        std::vector<InkPoint> path;
        const int count = 2 + int(std::fabs(jitter.Next(5.0)));
        for (int i = 0; i < count; ++i)
            path.push_back(InkPoint{48 + int32_t(jitter.Next(30)), 48 + int32_t(jitter.Next(30))});
        const uint8_t width = static_cast<uint8_t>(2 + int(std::fabs(jitter.Next(8.0))));
        Draw(path, width);
        const double half = width / 2.0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                double d = 1e9;
                for (size_t k = 0; k + 1 < path.size(); ++k)
                    d = std::min(d, rasterSegmentDistance(x, y, path[k], path[k + 1]));
                const bool inside = d <= half;
                const bool set = rasterPixel(plane_, 1, x, y);
                pixelsSet += set;
                if (inside != set) {
                    ++edgeDifferences;
                    // Every difference lies on the outline: within three quarters of a rasterPixel of the pen's edge.
                    ASSERT_LE(std::fabs(d - half), 0.75) << "stroke " << n << " at " << x << "," << y;
                }
            }
    }
    RecordProperty("edgeDifferences", std::to_string(edgeDifferences));
    std::printf("seeded strokes: %lld pixels set, %lld edge pixels differ\n", (long long)pixelsSet,
                (long long)edgeDifferences);
    // Runs stop before their last rasterPixel, so the right-hand outline of every row differs: about one
    // rasterPixel in nine, never more than one in six.
    EXPECT_LT(edgeDifferences * 6, pixelsSet);
}

TEST_F(InkRasterTest, AWorkerRasterisesWhileTheMainThreadDraws)
{
    // Both threads start with the shared tables possibly unbuilt and draw discs and segments.
    InkPlaneBuffer workerPlane, mainPlane;
    ASSERT_TRUE(adjustInkBitmap(&workerPlane, 200, 200, 2, nullptr));
    ASSERT_TRUE(adjustInkBitmap(&mainPlane, 200, 200, 2, nullptr));
    std::vector<InkPoint> points{{10, 10}, {180, 40}, {60, 170}, {PenLiftMarker, 0}, {100, 100}};
    auto draw = [&points](InkPlaneBuffer* target) {
        RasterStrokeFixture f(points, 7);
        for (int i = 0; i < 50; ++i)
            rasteriseStroke(&f.stroke, InkPoint{}, target, 1, false);
    };
    std::thread worker(draw, &workerPlane);
    draw(&mainPlane);
    worker.join();
    EXPECT_EQ(rasterDump(workerPlane), rasterDump(mainPlane));
}

// The main thread meets the circle tables through the drawing layer (a disc drawn while drawing
// is suspended builds them when its flag says they are not built) while the worker rasterises
// with them; run under the thread sanitiser, the two must not race.
TEST_F(InkRasterTest, AWorkerRasterisesWhileTheMainThreadDrawsDiscs)
{
    InkPlaneBuffer workerPlane, alonePlane;
    ASSERT_TRUE(adjustInkBitmap(&workerPlane, 200, 200, 2, nullptr));
    ASSERT_TRUE(adjustInkBitmap(&alonePlane, 200, 200, 2, nullptr));
    const std::vector<InkPoint> points{{10, 10}, {PenLiftMarker, 0}, {100, 100}, {PenLiftMarker, 0}, {150, 40}};
    auto draw = [&points](InkPlaneBuffer* target) {
        RasterStrokeFixture f(points, 15);
        for (int i = 0; i < 50; ++i)
            rasteriseStroke(&f.stroke, InkPoint{}, target, 1, false);
    };
    draw(&alonePlane);
    TheDrawingServices.isDrawingSuspended = [] { return true; };
    ResetDrawPrimitives();   // the flags as at start-up
    std::thread worker(draw, &workerPlane);
    for (int i = 0; i < 50; ++i)
        Draw_Disc(50, 50, 20, 1);
    worker.join();
    TheDrawingServices.isDrawingSuspended = nullptr;
    EXPECT_EQ(rasterDump(workerPlane), rasterDump(alonePlane));
}

} // namespace
