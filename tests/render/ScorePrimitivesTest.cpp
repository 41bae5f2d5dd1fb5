/*
 * Draws boxes, lines, discs and bar line strokes through a recording layer and compares the
 * recorded calls with whole device numbers. Zoom, print pass, visible bounds and highlighted row
 * are globals, so the fixture resets state around each test. Recorded calls pile up until cleared,
 * so a test that draws twice clears the list in between. Several cases run for the screen and
 * again for paper, where clipping and the one-pixel minimum no longer apply.
 */
#include "RecordingLayer.h"
#include "render/ScoreCoordinates.h"
#include "render/ScorePrimitives.h"
#include "render/ScoreView.h"
#include "score/OutputWindowState.h"

#include <gtest/gtest.h>

namespace {
class ScorePrimitives : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetScorePrimitives();
        ResetScoreView();
        OutputZoom = 1.0;   // one page unit per pixel
        InstallRecordingLayer();
    }
    void TearDown() override
    {
        ResetScoreDrawingLayer();
        ResetScorePrimitives();
        ResetScoreView();
        CurrentStaffRow = -1;
    }
    // Returns the first call of that name, so a second draw needs a cleared list. A miss is
    // recorded as a failure and gives back an empty record.
    static const RecordedCall& only(const char* name)
    {
        static RecordedCall none;
        for (const RecordedCall& c : RecordedCalls())
            if (c.name == name) return c;
        ADD_FAILURE() << "no " << name;
        return none;
    }
};
}

TEST_F(ScorePrimitives, ZeroWidthBoxIsOnePixelOnScreenAndNothingOnPaper)
{
    OutputZoom = 2.0;
    double w = 0;
    EnsureVisibleLength(w);
    // 0.505 page units at zoom 2 are 1.01 pixels, which still leaves one whole pixel when cut to
    // an integer.
    EXPECT_DOUBLE_EQ(w, 0.505);
    double negative = -0.1;
    EnsureVisibleLength(negative);
    EXPECT_DOUBLE_EQ(negative, -0.505);
    FillScoreBox(10, -10, 0, -5);
    EXPECT_EQ(only("FilledRect").args, (std::vector<int>{20, -20, 1, -10}));
    RecordedCalls().clear();
    PrintPass = true;
    FillScoreBox(10, -10, 0, -5);
    // Paper uses 16 times the screen scale: 10 * 2 * 16 = 320. The zero width stays zero.
    EXPECT_EQ(only("FilledRect").args, (std::vector<int>{320, -320, 0, -160}));
}

TEST_F(ScorePrimitives, BoxesAreClippedOnScreenOnly)
{
    VisibleBounds = {0, 0, 100, -200};
    FillScoreBox(90, -10, 30, -20);
    // The box would reach x 120; the bound at 100 leaves a width of 10.
    EXPECT_EQ(only("FilledRect").args, (std::vector<int>{90, -10, 10, -20}));
    RecordedCalls().clear();
    PrintPass = true;
    FillScoreBox(90, -10, 30, -20);
    EXPECT_EQ(only("FilledRect").args, (std::vector<int>{1440, -160, 480, -320}));
}

TEST_F(ScorePrimitives, SelectionColoursPrintBlack)
{
    struct Case { bool print; int index; int drawn; };
    for (const Case& c : {Case{false, 56, 56}, Case{true, 56, 7}, Case{true, 57, 7}, Case{true, 58, 58},
                          Case{false, 3, 3}}) {
        PrintPass = c.print;
        RecordedCalls().clear();
        SetDrawColourIndex(c.index);
        EXPECT_EQ(only("Colour").args[0], c.drawn) << c.index;
    }
}

TEST_F(ScorePrimitives, SmallStaffAndCueScaling)
{
    EXPECT_EQ(ScaleIntForSmallStaff(7), 7);
    SmallStaffFlags[2] = 1;
    SetCurrentStaff(0, 2);
    EXPECT_TRUE(IsSmallStaff(2));
    EXPECT_FALSE(IsSmallStaff(SmallStaffFlagCount));   // out of the table: a normal staff
    // Two thirds of 7 is 4.67, cut towards zero for both signs.
    EXPECT_EQ(ScaleIntForSmallStaff(-7), -4);
    EXPECT_EQ(ScaleIntForSmallStaff(7), 4);
    EXPECT_EQ(GetStaffHalfSpace(2), 4);
    EXPECT_EQ(GetStaffHalfSpace(1), 6);
    EXPECT_DOUBLE_EQ(GetStrokeThickness(), 4.0 / 3);
    SetCueSize(true);
    // Both reductions multiply: 9 * 2/3 * 2/3 = 4.
    EXPECT_DOUBLE_EQ(ScaleForStaffAndCue(9.0), 4.0);
    EXPECT_EQ(ScaleIntForStaffAndCue(9), 4);
}

TEST_F(ScorePrimitives, WidthsChangeOnPaper)
{
    EXPECT_DOUBLE_EQ(BaseStrokeThickness(), 2.0);
    EXPECT_DOUBLE_EQ(GetThickBarlineWidth(), 4.0);
    PrintPass = true;
    // Paper widths are figures of their own, not a common factor: the stroke grows from 2 to 2.38
    // while the thick bar line shrinks from 4 to 3.5.
    EXPECT_DOUBLE_EQ(BaseStrokeThickness(), 2.38);
    EXPECT_DOUBLE_EQ(BaseStrokeSpacing(), 3.53);
    EXPECT_DOUBLE_EQ(GetThinBarlineWidth(), 0.71);
    EXPECT_DOUBLE_EQ(GetThickBarlineWidth(), 3.5);
}

TEST_F(ScorePrimitives, BarlinePointsStopCountingAtTheirEnd)
{
    for (int i = 0; i < 200; ++i) SaveBarlinePoint(i, -i);
    // The 200th point is still stored although the count stays at 199, and the read below returns
    // it.
    EXPECT_EQ(SavedBarlinePointCount(), 199);
    double x = 0, y = 0;
    GetSavedBarlinePoint(x, y);
    EXPECT_EQ(x, 199);
    EXPECT_EQ(y, -199);
    ResetBarlinePoints();
    SaveBarlinePoint(5, 6);
    ResetBarlinePoints();
    GetSavedBarlinePoint(x, y);   // the previous staff's first bar line
    EXPECT_EQ(x, 5);
}

TEST_F(ScorePrimitives, BarlineStrokeWithoutShadedPartDrawsOneBox)
{
    const double next = DrawBarlineStroke(7, 0, 10, 20, 0, 20, 24, 1);
    EXPECT_DOUBLE_EQ(next, 14);
    ASSERT_EQ(RecordedCalls().size(), 1u);
    EXPECT_EQ(RecordedCalls()[0].name, "FilledRect");
    RecordedCalls().clear();
    ShadeUnhighlightedMusic = true;
    CurrentStaffRow = 0;   // a row is highlighted, so the rest is shaded
    DrawBarlineStroke(7, 0, 10, 20, 6, 26, 18, 1);
    ASSERT_EQ(RecordedCalls().size(), 4u);
    // The shade colour comes first, then the stroke's own colour 7.
    EXPECT_EQ(RecordedCalls()[0].args[0], 3);
    EXPECT_EQ(RecordedCalls()[2].args[0], 7);
}

TEST_F(ScorePrimitives, ShadeIsGreyOnlyWhileARowIsHighlighted)
{
    ShadeUnhighlightedMusic = true;
    // Grey 3 needs the switch on, a row of 0 or more and no performance; otherwise the colour is
    // 7.
    struct Case {
        int row, performance, colour;
    } cases[] = {{-1, 0, 7}, {-2, 0, 7}, {0, 0, 3}, {3, 0, 3}, {0, 1, 7}};
    for (const Case& c : cases) {
        CurrentStaffRow = c.row;
        EXPECT_EQ(ShadeColourIndex(c.performance), c.colour) << "row " << c.row << " performance " << c.performance;
    }
    ShadeUnhighlightedMusic = false;
    CurrentStaffRow = 0;
    EXPECT_EQ(ShadeColourIndex(0), 7);
}

TEST_F(ScorePrimitives, MeasuringPassReachesNoDrawingCall)
{
    MeasuringPass = true;
    FillScoreBox(0, 0, 10, -10);
    FrameScoreBox(0, 0, 10, -10);
    ScoreMoveTo(0, 0);
    ScoreLineTo(0, 5, 5, 1);
    DrawScoreDisc(0, 0, 3);
    DrawScoreCurvedBand(0, 0, 5, 5, 10, 0, 1);
    EXPECT_EQ(DrawBarlineStroke(7, 0, 1, 2, 3, 4, 5, 6), 0);
    EXPECT_TRUE(RecordedCalls().empty());
}

TEST_F(ScorePrimitives, ClipBoundsFromAViewRectangle)
{
    OutputZoom = 2.0;
    // The rectangle reads top, left, bottom, right: 600 / 2 + 20 = 320 on the right and -(400 / 2)
    // - 42 = -242 at the bottom.
    SetScoreClipBounds({0, 0, 400, 600});
    EXPECT_DOUBLE_EQ(VisibleBounds.xmin, -25);
    EXPECT_DOUBLE_EQ(VisibleBounds.xmax, 320);
    EXPECT_DOUBLE_EQ(VisibleBounds.ymax, 17);
    // Page y runs negative downwards: the view's bottom edge lies 200 units down the page.
    EXPECT_DOUBLE_EQ(VisibleBounds.ymin, -242);
    // A point exactly on the left limit counts as outside.
    EXPECT_FALSE(IsPointInClipBounds(-25, 0));
}
