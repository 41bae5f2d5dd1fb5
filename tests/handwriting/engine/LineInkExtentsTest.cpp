// The probes that judge a line by the ink around it, on small drawn pictures (stave size 8 unless
// a test says otherwise: half gap 4, quarter gap 2).
#include "InkPicture.h"

#include "engine/LineInkProbes.h"
#include "engine/LinePrimitives.h"

namespace {

constexpr int32_t kNone = 0x7fffffff;

// A flat run of ink on row 10 over the columns [from, to), with a gap at column `gap` (-1 none).
std::function<bool(int32_t, int32_t)> RowRun(int32_t from, int32_t to, int32_t gap = -1)
{
    return [=](int32_t x, int32_t y) { return y == 10 && x >= from && x < to && x != gap; };
}

// A stem three columns wide (9..11) over the rows [from, to).
std::function<bool(int32_t, int32_t)> StemRun(int32_t from, int32_t to)
{
    return [=](int32_t x, int32_t y) { return x >= 9 && x <= 11 && y >= from && y < to; };
}

} // namespace

using LineInkExtents = HandwritingEngineTest;

// Left from the crossing point (the ink centre without one) while the stroke goes on, to half a gap
// beyond the line's ends at most; a crossing more than a gap beyond an end measures nothing.
TEST_F(LineInkExtents, HorizontalInkRunsFromTheCrossing)
{
    struct Case
    {
        const char* name;
        int32_t from, to, gap, crossingX;  // crossingX -1: none
        int32_t left, right, length;
    } cases[] = {
        {"ink past both ends: half a gap out", 5, 45, -1, -1, 6, 44, 38},
        {"ink shorter than the line", 15, 35, -1, -1, 14, 35, 21},
        {"from the centre, up to a gap", 5, 45, 30, -1, 6, 30, 24},
        {"from the crossing, beyond the gap", 5, 45, 30, 35, 30, 44, 14},
        {"a crossing more than a gap left of the start", 5, 45, -1, 1, 77, 77, 0},
    };
    for (const Case& c : cases)
    {
        HandwritingEngine.Reset();
        InkPicture pic(60, 30, RowRun(c.from, c.to, c.gap));
        TLinePrimitive line(TSPoint{10, 10}, TSPoint{40, 10}, pic.Region(), nullptr);
        TLinePrimitive crossing(TSPoint{c.crossingX, 0}, TSPoint{c.crossingX, 29}, pic.Region(), nullptr);
        TSRect out{77, 0, 77, 0};
        EXPECT_EQ(TraceHorizontalInk(line, c.crossingX >= 0 ? &crossing : nullptr, out, 1), c.length) << c.name;
        EXPECT_EQ(out.left, c.left) << c.name;
        EXPECT_EQ(out.right, c.right) << c.name;
        EXPECT_EQ(out.top, 10) << c.name;
        EXPECT_EQ(out.bottom, 10) << c.name;
    }
}

TEST_F(LineInkExtents, VerticalInkRunsFromARow)
{
    struct Case
    {
        int32_t from, to, top, bottom;
    } cases[] = {
        {5, 45, 6, 44},    // half a gap past both ends
        {15, 35, 14, 35},  // the stroke's own ends
    };
    for (const Case& c : cases)
    {
        HandwritingEngine.Reset();
        InkPicture pic(30, 60, StemRun(c.from, c.to));
        TLinePrimitive line(TSPoint{10, 10}, TSPoint{10, 40}, pic.Region(), nullptr);
        TSRect out{};
        EXPECT_EQ(TraceVerticalInk(line, 25, out, 1), c.bottom - c.top) << c.from;
        EXPECT_EQ(out.top, c.top) << c.from;
        EXPECT_EQ(out.bottom, c.bottom) << c.from;
        EXPECT_EQ(out.left, 10);
    }
}

// The offset of a second flat line from the first: at the first's middle when the second spans it,
// else at the second's middle on the first; a short second line must show paper above and below.
TEST_F(LineInkExtents, ParallelOffsets)
{
    struct Case
    {
        const char* name;
        TSPoint s, e;
        bool blob;  // ink over rows 13..19 round the short line
        int32_t offset;
    } cases[] = {
        {"spanning the first's middle, above", {5, 16}, {35, 16}, false, 6},
        {"below", {5, 4}, {35, 4}, false, -6},
        {"at too steep an angle", {5, 16}, {35, 31}, false, kNone},
        {"beyond the first's end", {50, 16}, {70, 16}, false, kNone},
        {"short, on paper: at its own middle", {10, 16}, {20, 16}, false, 6},
        {"short, inside ink", {10, 16}, {20, 16}, true, kNone},
    };
    for (const Case& c : cases)
    {
        HandwritingEngine.Reset();
        const bool blob = c.blob;
        InkPicture pic(80, 40, [blob](int32_t x, int32_t y) { return blob && x < 40 && y >= 13 && y <= 19; });
        TLinePrimitive first(TSPoint{0, 10}, TSPoint{40, 10}, pic.Region(), nullptr);
        TLinePrimitive second(c.s, c.e, pic.Region(), nullptr);
        EXPECT_EQ(ParallelOffset(first, second, first.GetSlope()), c.offset) << c.name;
    }
}

// A gap in a nearly level line far enough from its staff's middle (stave size 10; the staff's
// lines on map rows 39 to 79, its middle row 59).
TEST_F(LineInkExtents, InkGapsAlongALine)
{
    const OneStaff staff(120, 20, 10);
    struct Case
    {
        const char* name;
        TSPoint s, e;
        int32_t gapFrom, gapTo, n;
        bool reference;
        int32_t length;
    } cases[] = {
        {"a gap of 8 asked at least 8", {10, 20}, {90, 20}, 40, 48, 8, true, 8},
        {"asked at least 9", {10, 20}, {90, 20}, 40, 48, 9, true, 0},
        {"a gap that runs to the end", {10, 20}, {90, 20}, 80, 90, 4, true, 0},
        {"no reference point", {10, 20}, {90, 20}, 40, 48, 8, false, 0},
        {"not level enough", {10, 20}, {90, 30}, 40, 48, 8, true, 0},
        {"near the staff's middle", {10, 50}, {90, 50}, 40, 48, 8, true, 0},
    };
    for (const Case& c : cases)
    {
        HandwritingEngine.Reset();
        const TSPoint s = c.s, e = c.e;
        const int32_t from = c.gapFrom, to = c.gapTo;
        InkPicture pic(120, 100, [=](int32_t x, int32_t y) {
            const int32_t ly = s.y + (x - s.x) * (e.y - s.y) / (e.x - s.x);
            return x >= s.x && x < e.x && y == ly && !(x >= from && x < to);
        }, 10);
        staff.SetInto(pic.Dispatcher());
        TLinePrimitive line(s, e, pic.Region(), nullptr);
        const TSPoint ref{50, s.y};
        line.SetEnds(s, e, c.reference ? &ref : nullptr);
        EXPECT_EQ(FindInkGapAlong(line, c.n), c.length) << c.name;
    }
}

// The rows beyond a stem's ends where the ink or the labels stop, over columns about its x.
TEST_F(LineInkExtents, FreeRowsBeyondTheEnds)
{
    // The stem's ink over rows 4..49 and, off to its right, a mark at column 17 over rows 40..55.
    InkPicture pic(40, 60, [](int32_t x, int32_t y) { return (x >= 9 && x <= 11 && y >= 4 && y < 50) || (x == 17 && y >= 40 && y < 56); });
    TLinePrimitive stem(TSPoint{10, 10}, TSPoint{10, 40}, pic.Region(), nullptr);
    EXPECT_EQ(FindLabelFreeRowAfterEnd(stem, 8), 50);  // columns 8..11
    EXPECT_EQ(FindLabelFreeRowAfterEnd(stem, 3), 40);  // no columns: the end's row
    EXPECT_EQ(FindInkFreeRowBeforeStart(stem, 8), 3);
    int32_t top = 0, bottom = 0;
    EXPECT_EQ(GetVerticalInkSpan(stem, &top, &bottom, true, 8), 47);
    EXPECT_EQ(top, 3);
    EXPECT_EQ(bottom, 50);
    EXPECT_EQ(GetVerticalInkSpan(stem, &top, &bottom, false, 8), 60);  // the region's bounds
    EXPECT_EQ(top, 0);

    struct Case
    {
        int32_t a, b, after;
    } cases[] = {
        {0, 100, 56},  // columns 2..17 take in the mark
        {0, 15, 50},   // cut before it
        {0, 0, 56},    // an upper bound of 0 stands for x + G
        {20, 5, 40},   // no columns: the end's row at once
    };
    for (const Case& c : cases) EXPECT_EQ(FindLabelFreeRowAfterEndIn(stem, c.a, c.b), c.after) << c.a << " " << c.b;
    EXPECT_EQ(FindLabelFreeRowBeforeStartIn(stem, 0, 100), 3);

    // Ink down to row 0: the region's top row.
    for (int32_t y = 0; y < 4; ++y) pic.pic->Set(10, y, LabelledPicture::kLabel);
    EXPECT_EQ(FindInkFreeRowBeforeStart(stem, 8), 0);
    EXPECT_EQ(FindLabelFreeRowBeforeStartIn(stem, 0, 100), 0);

    // An end beyond the region's bottom: the bottom, no row walked.
    TLinePrimitive beyond(TSPoint{10, 10}, TSPoint{10, 70}, pic.Region(), nullptr);
    EXPECT_EQ(FindLabelFreeRowAfterEnd(beyond, 8), 60);
    EXPECT_EQ(FindLabelFreeRowAfterEndIn(beyond, 0, 100), 60);

    TLinePrimitive flat(TSPoint{0, 10}, TSPoint{30, 10}, pic.Region(), nullptr);
    EXPECT_EQ(GetVerticalInkSpan(flat, &top, &bottom, true, 8), kNone);
    EXPECT_EQ(FindLabelFreeRowAfterEndIn(flat, 0, 100), kNone);
    EXPECT_EQ(FindLabelFreeRowBeforeStartIn(flat, 0, 100), kNone);
}

// Probe columns a search range left and right of a stem's end, moved in by twos until nearly free
// of labels; a head wider than the range keeps them inked.
TEST_F(LineInkExtents, ClearBesideAStemsEnd)
{
    struct Case
    {
        const char* name;
        int32_t range, markColumn, secondMark;  // -1: none
        bool head;
        int side;
        bool clear;
    } cases[] = {
        {"a bare stem's start", 3, -1, -1, false, 4, true},
        {"a bare stem's end", 3, -1, -1, false, 8, true},
        {"the head's end", 3, -1, -1, true, 4, false},
        {"the free end beside a head", 3, -1, -1, true, 8, true},
        {"a mark on the first probe column, paper two further in", 4, 6, -1, false, 4, true},
        {"marks on both columns before the stem", 4, 6, 8, false, 4, false},
        {"no range", 0, -1, -1, false, 4, false},
    };
    for (const Case& c : cases)
    {
        HandwritingEngine.Reset();
        const Case k = c;
        InkPicture pic(30, 50, [k](int32_t x, int32_t y) {
            return (x >= 9 && x <= 11 && y >= 5 && y <= 40) || (k.head && x >= 4 && x <= 16 && y >= 5 && y <= 12) ||
                   ((x == k.markColumn || x == k.secondMark) && y < 50);
        });
        HandwritingEngine.metrics.endSearchRange = c.range;
        TLinePrimitive stem(TSPoint{10, 5}, TSPoint{10, 40}, pic.Region(), nullptr);
        EXPECT_EQ(IsClearBesideEnd(stem, c.side, 0), c.clear) << c.name;
    }
}

// A flat line's end moved out along its region's label (or the fill label).
TEST_F(LineInkExtents, EndsExtendedToTheLabelsEdge)
{
    struct Case
    {
        const char* name;
        TSPoint s, e;
        int type;
        int32_t limit;
        bool stepped, fillPixel, moved;
        TSPoint newStart, newEnd;
    } cases[] = {
        {"rightwards", {10, 10}, {20, 10}, 2, kNone, false, false, true, {10, 10}, {31, 10}},
        {"rightwards through the fill label", {10, 10}, {20, 10}, 2, kNone, false, true, true, {10, 10}, {32, 10}},
        {"rightwards short of the limit", {10, 10}, {20, 10}, 2, 35, false, false, false, {10, 10}, {20, 10}},
        {"rightwards past the limit", {10, 10}, {20, 10}, 2, 30, false, false, true, {10, 10}, {31, 10}},
        {"leftwards", {10, 10}, {20, 10}, 1, kNone, false, false, true, {5, 10}, {20, 10}},
        {"along a step", {10, 10}, {20, 10}, 2, kNone, true, false, true, {10, 10}, {31, 10}},
        {"along a step, short of the limit", {10, 10}, {20, 10}, 2, 40, true, false, false, {10, 10}, {20, 10}},
        {"the end already at the edge", {10, 10}, {31, 10}, 2, kNone, false, false, false, {10, 10}, {31, 10}},
        {"steeper than 3", {10, 10}, {11, 14}, 2, kNone, false, false, false, {10, 10}, {11, 14}},
        {"ends of equal x", {10, 10}, {10, 20}, 2, kNone, false, false, false, {10, 10}, {10, 20}},
        {"neither direction", {10, 10}, {20, 10}, 4, kNone, false, false, false, {10, 10}, {20, 10}},
    };
    const double step[2] = {1.0, 0.0};
    for (const Case& c : cases)
    {
        HandwritingEngine.Reset();
        InkPicture pic(60, 30, RowRun(5, 31));
        if (c.fillPixel) pic.pic->Set(31, 10, pic.Dispatcher().GetFillLabel());
        TLinePrimitive line(c.s, c.e, pic.Region(), nullptr);
        EXPECT_EQ(ExtendToLabelEdge(line, c.type, c.limit, c.stepped ? step : nullptr), c.moved) << c.name;
        EXPECT_EQ(*line.GetStartPoint(), c.newStart) << c.name;
        EXPECT_EQ(*line.GetEndPoint(), c.newEnd) << c.name;
    }
    // A step that does not move is refused, not walked on the end's own pixel for ever.
    HandwritingEngine.Reset();
    InkPicture pic(60, 30, RowRun(5, 31));
    TLinePrimitive line(TSPoint{10, 10}, TSPoint{20, 10}, pic.Region(), nullptr);
    const double still[2] = {0.0, 0.0};
    EXPECT_FALSE(ExtendToLabelEdge(line, 2, kNone, still));
    EXPECT_EQ(*line.GetEndPoint(), (TSPoint{20, 10}));
}

// With pen input a line's stroke may run on past its ends on the region's label.
TEST_F(LineInkExtents, StrokesRunningOnPastALine)
{
    PenEpisodes pen;
    TEpisodeRegion* a = pen.Add(TSRect{20, 50, 41, 51});
    for (int32_t x = 20; x <= 40; ++x) *pen.map->GetPixelAddress(x, 50) = 0x48 | a->GetBitMask();
    TLinePrimitive line(TSPoint{25, 50}, TSPoint{35, 50}, &pen.region, a);
    struct Case
    {
        int32_t n;
        bool forwards, continues;
    } cases[] = {
        {6, true, true},    // columns 35..40
        {7, true, false},
        {5, false, true},   // columns 24..20
        {6, false, false},
    };
    for (const Case& c : cases) EXPECT_EQ(EpisodeContinues(line, c.n, c.forwards), c.continues) << c.n << c.forwards;
    // The region's label without the stroke's bit stops it.
    *pen.map->GetPixelAddress(38, 50) = 0x48;
    EXPECT_FALSE(EpisodeContinues(line, 4, true));
    EXPECT_TRUE(EpisodeContinues(line, 3, true));
    TLinePrimitive bare(TSPoint{25, 50}, TSPoint{35, 50}, &pen.region, nullptr);
    EXPECT_FALSE(EpisodeContinues(bare, 1, false));
    HandwritingEngine.metrics.scannedInput = true;
    EXPECT_FALSE(EpisodeContinues(line, 1, false));
}

// A line through an enclosed hole of 30 pixels (columns 4..9, rows 4..8); never a pen type 5 stroke.
TEST_F(LineInkExtents, LinesThroughAHole)
{
    InkPicture pic(20, 16, [](int32_t x, int32_t y) {
        return x >= 2 && x < 12 && y >= 2 && y < 11 && !(x >= 4 && x < 10 && y >= 4 && y < 9);
    });
    TLinePrimitive through(TSPoint{0, 6}, TSPoint{14, 6}, pic.Region(), nullptr);
    TLinePrimitive above(TSPoint{0, 13}, TSPoint{14, 13}, pic.Region(), nullptr);
    EXPECT_TRUE(CrossesClosure(through));
    EXPECT_FALSE(CrossesClosure(above));

    PenEpisodes pen;
    for (const auto& [penType, crosses] : {std::pair{8, true}, std::pair{5, false}, std::pair{4, true}})
    {
        TStrokeRecord s;
        s.penType = penType;
        s.rect[0] = 10, s.rect[1] = 10, s.rect[2] = 20, s.rect[3] = 20;
        TEpisodeRegion* e = pen.map->GetEpisodeList()->AddEpisode(s);
        TLinePrimitive line(TSPoint{0, 6}, TSPoint{14, 6}, pic.Region(), e);
        EXPECT_EQ(CrossesClosure(line), crosses) << penType;
    }
}

// The refitted end nearer to another primitive's anchor; the line's own ends when the refit fails.
TEST_F(LineInkExtents, FittedEndNearAnother)
{
    InkPicture pic(60, 70, StemRun(0, 64));
    pic.Dispatcher().GridStepFromPenWidths(3, 3);
    TLinePrimitive beside(TSPoint{12, 0}, TSPoint{12, 60}, pic.Region(), nullptr);
    TLinePrimitive slanted(TSPoint{30, 0}, TSPoint{34, 60}, pic.Region(), nullptr);  // on paper
    TLinePrimitive nearTop(TSPoint{40, 55}, TSPoint{50, 55}, pic.Region(), nullptr);
    TLinePrimitive nearBottom(TSPoint{40, 3}, TSPoint{50, 3}, pic.Region(), nullptr);
    EXPECT_EQ(FittedEndXNear(beside, nearTop), 10);  // the stem's middle column
    EXPECT_EQ(FittedEndXNear(slanted, nearTop), 34);
    EXPECT_EQ(FittedEndXNear(slanted, nearBottom), 30);
    EXPECT_EQ(FittedEndXNear(nearTop, slanted), 0);  // a horizontal line
}
