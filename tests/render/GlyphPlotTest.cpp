// Plotting named glyphs through the recording drawing layer: the low-zoom dot square, size
// indexes, the visibility test on screen and while printing, and measuring passes.
#include "RenderTestState.h"
#include "render/GlyphTable.h"
#include "render/ScoreCoordinates.h"
#include "render/ScorePrimitives.h"
#include "render/ScoreView.h"
#include "platform/Fonts.h"

#include <gtest/gtest.h>

namespace {

// Checks how a glyph name turns into a drawing call. The tests set the global zoom, print and
// measuring flags, staff and cue size, plot a glyph, and read the recorded calls: Text for a
// character, FilledRect for the square that replaces a dot. Calls pile up in one list, so a test
// that plots again clears it before counting.
class GlyphPlot : public render_test::RecordingTest {
protected:
    static int Count(const char* name)
    {
        int n = 0;
        for (const RecordedCall& c : RecordedCalls()) n += c.name == name;
        return n;
    }
};

TEST_F(GlyphPlot, DotIsASquareOnScreenAtLowZoomOnly)
{
    struct Case {
        const char* name;
        double zoom;
        bool print;
        bool square;
    };
    // The limit of 1.5 is inclusive, and printing turns the square off at any zoom tried here. The
    // name decides, not the character: rdot and staccato plot the same character 46 as dot but
    // never become squares.
    for (const Case& c : {Case{"dot", 1.5, false, true}, Case{"dot", 1.0, false, true}, Case{"dot", 1.51, false, false},
                          Case{"dot", 1.0, true, false}, Case{"rdot", 1.0, false, false},
                          Case{"staccato", 1.5, false, false}}) {
        OutputZoom = c.zoom;
        PrintPass = c.print;
        RecordedCalls().clear();
        PlotNamedGlyph(c.name, 0, 0, 100, -50);
        EXPECT_EQ(Count("FilledRect"), c.square ? 1 : 0) << c.name << " " << c.zoom;
        EXPECT_EQ(Count("Text"), c.square ? 0 : 1) << c.name << " " << c.zoom;
        if (!c.square && Count("Text") == 1) {
            EXPECT_EQ(RecordedCalls().back().args[2], 46);
        }
    }
    PrintPass = false;
    OutputZoom = 1.5;
    RecordedCalls().clear();
    PlotNamedGlyph("dot", 0, 0, 100, -50);
    const RecordedCall& box = RecordedCalls().back();
    EXPECT_EQ(box.args[0], ScoreToDeviceX(99));    // origin one unit left and down
    // The side is divided by the zoom, 2.5 / 1.5 or about 1.67 score units, before it is converted
    // to device length.
    EXPECT_EQ(box.args[2], ScoreLengthToDevice(2.5 / 1.5));
}

TEST_F(GlyphPlot, CharacterLandsOnTheDevicePointWithItsOffset)
{
    OutputZoom = 2;
    PlotNamedGlyph("chead", 1, 0, 30, -70);
    ASSERT_EQ(Count("Text"), 1);
    const RecordedCall& t = RecordedCalls().back();
    // At zoom 2, x 30 becomes 60 and y -70 becomes 140 with its sign turned.
    EXPECT_EQ(t.args[0], 60);
    EXPECT_EQ(t.args[1], 140);   // the text layer's y runs downwards
    EXPECT_EQ(t.args[2], 66);
    RecordedCalls().clear();
    // An unknown name draws nothing.
    PlotNamedGlyph("nosuchglyph", 0, 0, 30, -70);
    EXPECT_TRUE(RecordedCalls().empty());
}

TEST_F(GlyphPlot, SizeIndexesFromStaffAndCue)
{
    OutputZoom = 2;
    EXPECT_EQ(GetGlyphSizeIndex(), 0);
    SmallStaffFlags[3] = 1;
    SetCurrentStaff(0, 3);
    EXPECT_EQ(GetGlyphSizeIndex(), 1);
    // Cue size adds one step to that of the small staff.
    SetCueSize(true);
    EXPECT_EQ(GetGlyphSizeIndex(), 2);
    // Size -1 takes the index from the current staff and cue, here 2, which gives size 32.
    PlotNamedGlyph("sharp", 0, -1, 10, -10);
    EXPECT_EQ(Font_CurrentPixelSize(), ScoreFontPixelSize(32));
    SetCueSize(false);
    SetCurrentStaff(0, 0);
    // Staff and cue now give index 0, so the small size can only come from the 5, cut down to the
    // last index.
    PlotNamedGlyph("sharp", 0, 5, 10, -10);   // limited to the smallest
    EXPECT_EQ(Font_CurrentPixelSize(), ScoreFontPixelSize(32));
    PlotNamedGlyph("sharp", 0, -1, 10, -10);
    EXPECT_EQ(Font_CurrentPixelSize(), ScoreFontPixelSize(72));
}

TEST_F(GlyphPlot, VisibilityTestOnScreenNotWhilePrinting)
{
    OutputZoom = 2;
    VisibleBounds = {0, 0, 100, -100};   // xmin, ymax, xmax, ymin
    PlotGlyphIfVisible("sharp", 0, 0, 50, -50);
    PlotGlyphIfVisible("sharp", 0, 0, 100, -50);   // on the edge
    PlotGlyphIfVisible("sharp", 0, 0, 50, 0);
    // Only the first point is inside; a point on the right or top edge counts as outside. Printing
    // skips the test, so the edge point is drawn below.
    EXPECT_EQ(Count("Text"), 1);
    PrintPass = true;
    RecordedCalls().clear();
    PlotGlyphIfVisible("sharp", 0, 0, 100, -50);
    EXPECT_EQ(Count("Text"), 1);
}

TEST_F(GlyphPlot, MeasuringPassDrawsNoGlyphsDotsOrRepeatDots)
{
    OutputZoom = 1;
    MeasuringPass = true;
    PlotNamedGlyph("sharp", 0, 0, 10, -10);
    PlotGlyphIfVisible("dot", 0, 0, 10, -10);
    DrawDotSquare(10, 10);
    // The returned x, 10 + 5, is the same as when drawing, so measuring and drawing passes agree
    // on the layout.
    EXPECT_DOUBLE_EQ(DrawRepeatDots(10, 40, 6), 15);
    EXPECT_TRUE(RecordedCalls().empty());
}

TEST_F(GlyphPlot, RepeatDotsStandOneAndAHalfAndTwoAndAHalfSpacesFromTheTop)
{
    OutputZoom = 2;
    EXPECT_DOUBLE_EQ(DrawRepeatDots(10, 40, 6), 15);
    ASSERT_EQ(Count("Text"), 2);
    // Above zoom 1.5 the repeat dots are characters, not squares.
    EXPECT_EQ(RecordedCalls()[RecordedCalls().size() - 1].name, "Text");
}

} // namespace
