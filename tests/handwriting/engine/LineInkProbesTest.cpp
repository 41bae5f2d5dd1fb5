// The ink probes of line primitives on small drawn pictures: the ink centre, the refit to the ink
// beside a line, and the width of a stem's ends.
#include "InkPicture.h"

#include "engine/LinePrimitives.h"

namespace {

constexpr uint32_t kBackground = 0xffff;

} // namespace

class LineInkProbes : public HandwritingEngineTest
{
};

TEST_F(LineInkProbes, InkCentreCountsLongThickLinesAndIsCached)
{
    // 40,000 ink pixels: more than a 16-bit count holds.
    InkPicture thick(420, 110, [](int32_t x, int32_t y) { return x < 400 && y < 100; });
    TLinePrimitive bar(TSPoint{0, 0}, TSPoint{400, 100}, thick.Region(), nullptr);
    const TSPoint c = bar.GetInkCentre();
    EXPECT_EQ(c.x, 199);
    EXPECT_EQ(c.y, 49);

    InkPicture blank(30, 10, [](int32_t, int32_t) { return false; });
    TLinePrimitive line(TSPoint{0, 0}, TSPoint{20, 5}, blank.Region(), nullptr);
    const TSPoint anchor = *line.TPrimitive::GetAnchorPoint();
    EXPECT_EQ(line.GetInkCentre().x, anchor.x);
    EXPECT_TRUE(line.GetStateFlags() & kPrimitiveInkCentreCached);
    for (int32_t x = 0; x < 5; ++x) blank.pic->Set(x, 1, LabelledPicture::kLabel);
    EXPECT_EQ(line.GetInkCentre().x, anchor.x);  // not scanned again
    EXPECT_EQ(line.GetInkCentre().y, anchor.y);
}

// Ink on the line's row only at the columns the step visits, three rows off everywhere else: a
// sample taken at any other column would pull the fit off the row.
struct FitStepCase
{
    int32_t extent, step;
};

class FitSteps : public LineInkProbes, public ::testing::WithParamInterface<FitStepCase>
{
};

TEST_P(FitSteps, SamplesEveryStepFromTwoPixelsIn)
{
    // Named copies: a lambda may not capture a structured binding in clang before 16.
    const int32_t extent = GetParam().extent, step = GetParam().step;
    InkPicture pic(extent + 10, 30,
                   [&](int32_t x, int32_t y) { return (x >= 2 && (x - 2) % step == 0) ? y == 10 : y == 13; }, 16);
    ASSERT_EQ(HandwritingEngine.metrics.quarterStave, 4);
    TLinePrimitive line(TSPoint{0, 10}, TSPoint{extent, 10}, pic.Region(), nullptr);
    TSRect out{};
    double slope = 1;
    ASSERT_TRUE(line.FitToInk(&out, &slope));
    EXPECT_EQ(out.left, 0);
    EXPECT_EQ(out.right, extent);
    EXPECT_EQ(out.top, 10);
    EXPECT_EQ(out.bottom, 10);
    EXPECT_EQ(slope, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Extents, FitSteps, ::testing::Values(FitStepCase{60, 5}, FitStepCase{30, 3}));

TEST_F(LineInkProbes, FitBringsALineOntoTheMiddleOfItsInk)
{
    // A bar three rows thick (9..11); the line lies on its edge row.
    InkPicture pic(70, 30, [](int32_t x, int32_t y) { return x < 64 && y >= 9 && y <= 11; });
    pic.Dispatcher().GridStepFromPenWidths(3, 3);
    TLinePrimitive line(TSPoint{0, 9}, TSPoint{60, 9}, pic.Region(), nullptr);
    TSRect out{};
    ASSERT_TRUE(line.FitToInk(&out, nullptr));
    EXPECT_EQ(out.top, 10);
    EXPECT_EQ(out.bottom, 10);

    // A vertical line one column beside a stem three columns wide.
    InkPicture stem(30, 70, [](int32_t x, int32_t y) { return x >= 9 && x <= 11 && y < 64; });
    stem.Dispatcher().GridStepFromPenWidths(3, 3);
    TLinePrimitive v(TSPoint{12, 0}, TSPoint{12, 60}, stem.Region(), nullptr);
    ASSERT_TRUE(v.FitToInk(&out, nullptr));
    EXPECT_EQ(out.left, 10);  // the middle column
    EXPECT_EQ(out.right, 10);
}

TEST_F(LineInkProbes, FitRefusesLinesBeyondTheRegionOrWithoutInk)
{
    InkPicture pic(70, 30, [](int32_t, int32_t) { return false; });
    TLinePrimitive line(TSPoint{0, 10}, TSPoint{60, 10}, pic.Region(), nullptr);
    TSRect out{1, 2, 3, 4};
    EXPECT_FALSE(line.FitToInk(&out, nullptr));
    EXPECT_EQ(out.left, 1);
    TLinePrimitive beyond(TSPoint{0, 10}, TSPoint{90, 10}, pic.Region(), nullptr);
    EXPECT_FALSE(beyond.FitToInk(&out, nullptr));
}

// A stem three columns wide (9..11) over rows 5..40, with a head blob (columns 4..16, rows 5..12)
// at its start.
struct StemWithHead : InkPicture
{
    StemWithHead()
        : InkPicture(30, 50, [](int32_t x, int32_t y) {
              return (x >= 9 && x <= 11 && y >= 5 && y <= 40) || (x >= 4 && x <= 16 && y >= 5 && y <= 12);
          })
    {
    }
};

TEST_F(LineInkProbes, EndWidthsOfAStem)
{
    StemWithHead pic;
    TLinePrimitive stem(TSPoint{10, 5}, TSPoint{10, 40}, pic.Region(), nullptr);
    struct Case
    {
        int side;
        int32_t reach, depth, width;
    };
    const Case cases[] = {
        {8, 3, 10, 2},           // the free end: the probes close in from both sides
        {4, 8, 10, 14},          // the head end: both probes move out past the head
        {4, 3, 10, 0x40000000},  // the head is wider than the reach
        {4, 0, 10, 0x40000000},  // no reach: no clear column
        {8, 3, 0, 0x40000000},   // no depth
    };
    for (const Case& c : cases)
        EXPECT_EQ(stem.MeasureEndWidth(c.side, c.reach, c.depth, 0), c.width) << c.side << " " << c.reach;
}

TEST_F(LineInkProbes, IsWideEndMeasuresEachEndOnce)
{
    StemWithHead pic;
    TLinePrimitive stem(TSPoint{10, 5}, TSPoint{10, 40}, pic.Region(), nullptr);
    EXPECT_TRUE(stem.IsWideEnd(0, 0x7fffffff));
    EXPECT_FALSE(stem.IsWideEnd(1, 0x7fffffff));
    EXPECT_EQ(stem.GetEndClass(0), 64);
    EXPECT_EQ(stem.GetEndClass(1), 128);
    for (int32_t y = 5; y <= 12; ++y)
        for (int32_t x = 4; x <= 16; ++x)
            if (x < 9 || x > 11) pic.pic->Set(x, y, kBackground);
    EXPECT_TRUE(stem.IsWideEnd(0, 0x7fffffff));  // the class kept, not measured again
    TLinePrimitive again(TSPoint{10, 5}, TSPoint{10, 40}, pic.Region(), nullptr);
    EXPECT_FALSE(again.IsWideEnd(0, 0x7fffffff));
}

TEST_F(LineInkProbes, TraceSegmentWalksTheLine)
{
    StemWithHead pic;
    TLinePrimitive stem(TSPoint{10, 5}, TSPoint{10, 40}, pic.Region(), nullptr);
    EXPECT_EQ(stem.TraceSegment(), 0);
    TLinePrimitive beside(TSPoint{20, 5}, TSPoint{20, 40}, pic.Region(), nullptr);
    EXPECT_EQ(beside.TraceSegment(), 100);
}
