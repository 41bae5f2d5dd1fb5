// Synthetic ink's shared pieces: the shape templates and their strokes, line strokes, the items the
// strokes carry, horizontal places of time positions and the palette icons.
#include "input/InkTestSupport.h"
#include "SynthesisTestSupport.h"

#include "handwriting/InkSynthesis.h"
#include "handwriting/input/InkInterpretation.h"
#include "../platform/Canvas.h"
#include "platform/Colours.h"
#include "platform/DrawPrimitives.h"
#include "platform/DrawingServices.h"

#include <cmath>

namespace {

class InkSynthesisTest : public SynthesisTest
{
};

struct Runs {
    int points = 0, runs = 0;
};
Runs CountRuns(InkTemplate t)
{
    Runs r;
    bool inRun = false;
    for (; t->x != TemplateEndMark; ++t) {
        if (t->x == TemplateLiftMark) {
            inRun = false;
            continue;
        }
        ++r.points;
        if (!inRun)
            ++r.runs, inRun = true;
    }
    return r;
}

TEST_F(InkSynthesisTest, TemplatesHaveTheirPointsRunsAndExtents)
{
    struct Case {
        int code;
        int points, runs;
        double left, right, top, bottom;
    };
    const Case cases[] = {
        {1, 33, 5, 0, 1.264, 0.10, 0.89},      // filled head: the oval and four hatchings
        {2, 25, 1, 0, 1.264, 0.10, 0.89},
        {27, 4, 2, 0, 1.12, 0.05, 0.95},
        {28, 15, 5, 0, 0.728, 0.27, 0.83},
        {32, 8, 4, 0.4, 1.3, -1.0, 2.0},
        {35, 10, 2, 0.4, 2.0, -1.4, 1.3},
        {45, 7, 2, 0.2, 2.5, -1.3, -0.2},
        {49, 1, 1, 0.1, 0.1, -0.5, -0.5},
        {51, 20, 5, 0, 2.88, 0.1, 5.9},        // the 128th rest's five hooks
        {54, 8, 2, 0, 1.47, 0.1, 2.9},
        {55, 4, 1, 0, 1.0, 0.1, 1.9},
        {56, 7, 1, 0, 0.8, 0, 2.8},
        {58, 6, 3, 0, 1.5, 0.1, 0.4},
        {72, 5, 1, 0, 4, 0, 0.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        InkTemplate t = paletteTemplate(c.code);
        ASSERT_NE(t, nullptr);
        const Runs r = CountRuns(t);
        EXPECT_EQ(r.points, c.points);
        EXPECT_EQ(r.runs, c.runs);
        TemplateBounds b;
        templateBounds(t, &b);
        EXPECT_NEAR(b.left, c.left, 1e-9);
        EXPECT_NEAR(b.right, c.right, 1e-9);
        EXPECT_NEAR(b.top, c.top, 1e-9);
        EXPECT_NEAR(b.bottom, c.bottom, 1e-9);
    }
    for (int code : {0, 3, 12, 36, 61, 70, 73})
        EXPECT_EQ(paletteTemplate(code), nullptr) << code;
    // Accidentals 6 and 7 draw as the sharp and the flat; 0 and 8 have none.
    EXPECT_EQ(CountRuns(accidentalTemplate(6)).runs, 4);
    EXPECT_EQ(CountRuns(accidentalTemplate(7)).points, 5);
    EXPECT_EQ(accidentalTemplate(0), nullptr);
    EXPECT_EQ(accidentalTemplate(8), nullptr);
    double w = -1, h = -1;
    templateExtent(paletteTemplate(49), &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_FALSE(paletteTemplateExtent(3, &w, &h));
}

TEST_F(InkSynthesisTest, ATemplateIsOneStrokeWithItsPenLiftsAtScaledPoints)
{
    CInkBar* bar = Bar();
    // The cross head: two runs, one stroke, one pen lift between them (s = 10).
    const int32_t right = appendTemplateStroke(&Writer, paletteTemplate(27), 0, 20, 100, false, 1, 1);
    EXPECT_EQ(right, 20 + 11);   // 1.12 spacings rounded
    ASSERT_EQ(StrokeCount(bar), 1);
    const CInkStroke* s = bar->lastStroke;
    EXPECT_EQ(bar->EndStroke, s);
    ASSERT_EQ(s->pointCount, 5u);
    EXPECT_EQ(s->points[0].x, 20);
    EXPECT_EQ(s->points[0].y, 101);   // 0.05 x 10 rounded
    EXPECT_EQ(s->points[1].x, 31);
    EXPECT_EQ(s->points[1].y, 110);
    EXPECT_EQ(s->points[2].x, PenLiftMarker);
    EXPECT_EQ(s->points[3].y, 110);
    EXPECT_EQ(s->strokeKind, 0);   // two runs make no straight line
    EXPECT_EQ(s->flags & 0xFF00, 0x8D00);
    // Scaled twice as wide; a preview stroke is not typeset ink.
    EXPECT_EQ(appendTemplateStroke(&Writer, paletteTemplate(40), 0, 0, 0, true, 2, 1), 24);
    EXPECT_EQ(bar->lastStroke->flags & 0xFF00, 0x0D00);
    // The staccato dot is one point.
    appendTemplateStroke(&Writer, paletteTemplate(49), 0, 0, 0, false, 1, 1);
    EXPECT_EQ(bar->lastStroke->pointCount, 1u);
    // A negative x writes 0 as its largest.
    EXPECT_EQ(appendTemplateStroke(&Writer, paletteTemplate(40), 0, -100, 0, false, 1, 1), 0);
}

TEST_F(InkSynthesisTest, WritersWithoutABarWriteNothing)
{
    Writer.targets[1].bar = nullptr;
    EXPECT_EQ(appendTemplateStroke(nullptr, paletteTemplate(1), 0, 0, 0, false, 1, 1), -1);
    EXPECT_EQ(appendTemplateStroke(&Writer, paletteTemplate(1), 1, 0, 0, false, 1, 1), -1);
    EXPECT_EQ(appendLineStroke(nullptr, {0, 0}, {5, 5}, 0, false), -1);
    EXPECT_EQ(appendStaffLineStroke(&Writer, {0, 0}, {5, 5}, 1, 0, false), -1);
    EXPECT_EQ(addInkItem(&Writer, 1, 0, 1, 0, 0, 0, 0, -1), nullptr);
    EXPECT_EQ(StrokeCount(Bar()), 0);
}

TEST_F(InkSynthesisTest, LineStrokesAreMovedAndAnswerTheirRightEnd)
{
    CInkBar* bar = Bar();
    EXPECT_EQ(appendLineStroke(bar, {30, 5}, {10, 8}, 7, false), 37);
    const CInkStroke* s = bar->lastStroke;
    ASSERT_EQ(s->pointCount, 2u);
    EXPECT_EQ(s->points[0].x, 37);
    EXPECT_EQ(s->points[1].x, 17);
    EXPECT_EQ(s->strokeKind, 1);   // classified as a near-horizontal line
    EXPECT_EQ(bar->EndStroke, s);
}

TEST_F(InkSynthesisTest, TimePositionsArePlacedAtThirtyTwoSpacingsABeat)
{
    struct Case {
        uint16_t denominator;
        int32_t position, x;
    };
    // Origin 100 and the margin of 15 (1.5 spacings of 10).
    const Case cases[] = {
        {4, 512, 100 + 15 + 640}, {4, 0, 115}, {8, 128, 115 + 320}, {2, 512, 115 + 320},
        {2048, 1, 115 + 320},     // a beat of no units counts as one unit
        {0, 1, 115 + 320},
    };
    Writer.firstNoteX = 100;
    for (const Case& c : cases) {
        Writer.denominator = c.denominator;
        EXPECT_EQ(timePositionX(&Writer, c.position), c.x) << c.denominator << " " << c.position;
    }
    Writer.denominator = 4;
    Writer.numerator = 3;
    EXPECT_EQ(barEndX(&Writer), 115 + 960);
    Writer.cursors[0][2] = 256;
    EXPECT_EQ(voicePositionX(&Writer, 0, 2), 115 + 320);
}

TEST_F(InkSynthesisTest, ItemsTakeTheNextIdAndPackTheirPositions)
{
    CInkBar* bar = Bar();
    Writer.nextItemId = 40;
    Writer.targets[0].staff = 1;
    appendTemplateStroke(&Writer, paletteTemplate(2), 0, 10, 10, false, 1, 1);
    CInterpItem* a = addInkItem(&Writer, 0, 2, 2, 300, 55, -17, 9, -1);
    CInterpItem* b = addInkItem(&Writer, 0, 1, 9, 512, 60, 4, 0, -1);
    CInterpItem* c = addInkItem(&Writer, 0, 0, 9, 0, 0, 0, 0, 7);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->id, 40);
    EXPECT_EQ(b->id, 41);
    EXPECT_EQ(c->id, 7);
    EXPECT_EQ(Writer.nextItemId, 42);
    EXPECT_EQ(a->parentId, 9);
    EXPECT_EQ(a->staff, 1);
    EXPECT_EQ(a->coverage, 25u);
    EXPECT_EQ(bar->lastStroke->inkTotal, 25u);
    EXPECT_EQ(bar->lastStroke->itemCount, 3);
    const InkItemPositions p = readInkItemPositions(a);
    EXPECT_EQ(p.position, 300);
    EXPECT_EQ(p.x, 55);
    EXPECT_EQ(p.voice, 2);
    EXPECT_EQ(p.xOffset, -17);
    EXPECT_EQ(static_cast<uint32_t>(a->label), 0x80110002u);
    // Bounds with the pen margin.
    InkRect plain = strokeBoundsOf(bar->lastStroke);
    EXPECT_LT(a->rect.left, plain.left);
    EXPECT_GT(a->rect.bottom, plain.bottom);
}

class PaletteIconTest : public InkSynthesisTest
{
protected:
    void SetUp() override
    {
        InkSynthesisTest::SetUp();
        ResetDrawingState();
        SetUpDrawing();
        ResetDrawPrimitives();
    }
    void TearDown() override
    {
        CurrentDrawContext = nullptr;
        TheDrawingServices = DrawingServices{};
        ResetDrawingState();
        InkSynthesisTest::TearDown();
    }
    // Ink drawn of a palette code into a 40 x 40 icon (the core's y upwards: its top is 40).
    static int InkOf(int code, bool* answer)
    {
        Canvas canvas(40, 40, 0, 40);
        Graphics g(canvas.context);
        *answer = drawPaletteSymbol(code, IconRect{0, 40, 40, 0}, true, 255, &g, 10);
        canvas.Finish();
        int ink = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                ink += canvas.Inked(x, y);
        return ink;
    }
};

TEST_F(PaletteIconTest, IconsDrawTheirTemplateAndOnePointAsADisc)
{
    bool answer = false;
    // The staccato dot is one point: a disc at the icon's centre.
    EXPECT_GT(InkOf(49, &answer), 4);
    EXPECT_TRUE(answer);
    EXPECT_GT(InkOf(40, &answer), 4);
    // Preset ink: nothing drawn here, and true.
    EXPECT_EQ(InkOf(61, &answer), 0);
    EXPECT_TRUE(answer);
    // No shape at all.
    EXPECT_EQ(InkOf(3, &answer), 0);
    EXPECT_FALSE(answer);
}

} // namespace
