/*
 * Checks the zooms of the output and handwriting windows, their snapping, and what depends on
 * them: caret position, header margin, page fit and redraw areas. A fake window system takes the
 * place of the real one, and a test runs its queue before looking for the redraws it expects. A
 * switch decides which of the two windows the general zoom calls act on. The view sizes in the
 * expected numbers come from the output window made in the fixture.
 */
#include "FakeWindowSystem.h"
#include "render/PageDrawing.h"
#include "render/ScoreCoordinates.h"
#include "render/ScorePrimitives.h"
#include "render/ScoreView.h"
#include "render/ScoreZoom.h"
#include "platform/WindowHandles.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

namespace {
class ScoreZoom : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetScoreView();
        ResetScoreZoom();
        ResetScorePrimitives();
        ResetWindowHandles();
        InstallWindowSystem(&windows);
        // The box reads top, left, bottom, right: 200 high and 600 wide.
        OutputWindow = windows.Add(DocumentWindowKind::Output, WindowBox{0, 0, 200, 600});
        windows.W(OutputWindow).shown = true;
        ScorePageCount = 0;
    }
    void TearDown() override
    {
        // The fake is a member of the fixture, so it is uninstalled before it is destroyed.
        InstallWindowSystem(nullptr);
        ResetWindowHandles();
        ResetScoreView();
        ResetScoreZoom();
    }
    FakeWindowSystem windows;
};
}

TEST_F(ScoreZoom, OutputZoomSnapsNearOneOneThirtyThreeAndTwo)
{
    struct Case { double in, out; };
    // Values as far as 0.01 from a target snap to it; 2.995 stays because this window has no snap
    // at 3.
    for (const Case& c : {Case{1.005, 1}, Case{0.99, 1}, Case{1.335, 1.33}, Case{1.32, 1.33}, Case{2.009, 2},
                          Case{3.0, 3.0}, Case{2.995, 2.995}, Case{1.5, 1.5}}) {
        SetOutputWindowZoom(false, c.in);
        EXPECT_DOUBLE_EQ(OutputZoom, c.out) << c.in;
    }
}

TEST_F(ScoreZoom, HandwritingZoomSnapsNearThreeAndFourAndNeverRedraws)
{
    UseHandwritingWindowZoom();
    struct Case { double in, out; };
    for (const Case& c : {Case{2.995, 3}, Case{4.01, 4}, Case{1.33, 1.33}, Case{1.995, 2}}) {
        SetScoreZoom(true, c.in);
        EXPECT_DOUBLE_EQ(HandwritingZoom, c.out) << c.in;
        EXPECT_DOUBLE_EQ(GetCurrentZoom(), c.out);
    }
    EXPECT_DOUBLE_EQ(OutputZoom, 1.33);
    EXPECT_EQ(windows.W(OutputWindow).redraws, 0);
    UseOutputWindowZoom();
    // The value is a fraction of 100 %, which is zoom 1.33: 2 * 1.33 = 2.66.
    SetScoreZoomPercent(true, 2);
    EXPECT_DOUBLE_EQ(OutputZoom, 2.66);
    windows.RunQueued();
    EXPECT_GT(windows.W(OutputWindow).redraws, 0);
}

TEST_F(ScoreZoom, SwitchIsRestoredAfterAForcedWindowZoom)
{
    UseHandwritingWindowZoom();
    // The forced call writes the output zoom while handwriting is active, and must leave the
    // switch as it found it.
    SetOutputWindowZoom(false, 2.0);
    EXPECT_TRUE(HandwritingZoomActive);
    EXPECT_DOUBLE_EQ(OutputZoom, 2.0);
    UseOutputWindowZoom();
    SetHandwritingWindowZoom(false, 3.005);
    EXPECT_FALSE(HandwritingZoomActive);
    EXPECT_DOUBLE_EQ(HandwritingZoom, 3);
}

// The insertion cursor is drawn from the caret's view box, kept in view pixels from the page's
// edges. A new zoom of the output window scales it with the page, so that the cursor stays on
// the page point where the click put it; the zoom of a printed page and the handwriting window's
// zoom leave it.
TEST_F(ScoreZoom, TheCaretStaysOnItsPagePointWhenTheOutputWindowZooms)
{
    SetOutputWindowZoom(false, 1.33);
    OutputCaret.viewLeft = OutputCaret.viewRight = 126;   // page x 95 at 100 %
    OutputCaret.viewTop = 40, OutputCaret.viewBottom = 80;
    struct Case { const char* what; double zoom; bool print, handwriting; std::int32_t left, top, bottom; };
    const Case cases[] = {
        {"200 %", 2.66, false, false, 252, 80, 160},
        {"back to 100 %", 1.33, false, false, 126, 40, 80},
        {"75 %", 1.0, false, false, 95, 30, 60},
        {"a printed page", 2.0, true, false, 95, 30, 60},
        {"the handwriting window", 3.0, false, true, 95, 30, 60},
    };
    // The cases run in order, each from the caret the last one left: 126 * 2.66 / 1.33 = 252, back
    // to 126, then 126 / 1.33 = 94.7, rounded to 95. The last two must not change that.
    for (const Case& c : cases) {
        SetPrintPass(c.print);
        if (c.handwriting) UseHandwritingWindowZoom();
        SetScoreZoom(false, c.zoom);
        // The switch goes back here, or a later case would zoom the handwriting window.
        UseOutputWindowZoom();
        SetPrintPass(false);
        EXPECT_EQ(OutputCaret.viewLeft, c.left) << c.what;
        EXPECT_EQ(OutputCaret.viewRight, c.left) << c.what;
        EXPECT_EQ(OutputCaret.viewTop, c.top) << c.what;
        EXPECT_EQ(OutputCaret.viewBottom, c.bottom) << c.what;
    }
    OutputCaret = OutputCaretRecord{};
}

TEST_F(ScoreZoom, HeaderMarginFromTheGapsBetweenStaves)
{
    // A gap g between staves of one system gives 2g - 32, kept between 60 and 120: 70 gives 108,
    // 30 would give 28 and becomes 60, 80 gives 128 and becomes 120. The step from one system to
    // the next does not count, unless every system has a single staff.
    struct Case { std::vector<std::int32_t> y, system; std::int32_t margin; const char* what; };
    const Case cases[] = {
        {{100, 170, 400, 470}, {0, 0, 1, 1}, 108, "two staves per system 70 apart"},
        {{100, 130}, {0, 0}, 60, "a close pair stays at 60"},
        {{100, 140, 400, 480}, {0, 0, 1, 1}, 120, "a gap giving 128 is cut to 120"},
        {{100, 150, 200}, {0, 1, 2}, 68, "one staff per system: all neighbours"},
        {{100}, {0}, 120, "a single staff"},
        {{}, {}, 120, "no staff"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HeaderMarginFromStaves(c.y.data(), c.system.data(), static_cast<int>(c.y.size())), c.margin) << c.what;
}

TEST_F(ScoreZoom, HeaderOffsetIsTheSmallerOfMarginAndHalfTheView)
{
    EXPECT_EQ(GetScoreViewHeaderOffset(), 0);
    HeaderMargin = 120;
    OutputZoom = 2;
    EXPECT_EQ(GetScoreViewHeaderOffset(), 92);   // min(240, (200 - 15) / 2)
    OutputZoom = 0.5;
    // The margin wins here: 120 * 0.5 = 60 is below 92. The next figure, 120 + 200, ignores the
    // zoom.
    EXPECT_EQ(GetScoreViewHeaderOffset(), 60);
    EXPECT_DOUBLE_EQ(GetHeaderMarginPlus200(), 320);
    ResetHeaderMargin();
    EXPECT_EQ(GetScoreViewHeaderOffset(), 0);
}

TEST_F(ScoreZoom, FitPageZoomNeverExceedsEight)
{
    OutputPageData.pageWidth = 2;
    OutputPageData.pageHeight = 2;
    // A page of 2 by 2 would fit at 185 / 3, about 61, so the upper limit decides.
    EXPECT_DOUBLE_EQ(ComputeFitPageZoom(), 8);
    OutputPageData.pageWidth = 495;
    OutputPageData.pageHeight = 700;
    // min((600 - 104) / 496, 185 / 701) - 0.001
    EXPECT_NEAR(ComputeFitPageZoom(), 185.0 / 701 - 0.001, 1e-12);
    EXPECT_DOUBLE_EQ(ClampFitZoom(0.01), 0.1);
    OutputPageData.pageWidth = OutputPageData.pageHeight = 0;
}

TEST_F(ScoreZoom, RelayoutOfAnEmptyScoreUnsetsTheMargin)
{
    // SetUp leaves no pages, so this old margin must be dropped; a redraw is still requested.
    HeaderMargin = 90;
    EXPECT_EQ(RelayoutScoreView(false), HeaderMarginUnset);
    EXPECT_EQ(HeaderMargin, HeaderMarginUnset);
    windows.RunQueued();
    EXPECT_EQ(windows.W(OutputWindow).redraws, 1);
}

TEST_F(ScoreZoom, StaffRowRedrawCoversTheRowWidenedBy64)
{
    OutputZoom = 1;
    StaffRowTop[2] = 300;
    StaffRowBottom[2] = 380;
    OutputViewState.pageWidthView = 500;
    ScrollStaffRowIntoView(2);
    windows.RunQueued();
    ASSERT_EQ(windows.W(OutputWindow).redrawRects.size(), 1u);
    const WindowBox r = windows.W(OutputWindow).redrawRects[0];   // top = y, left = x, bottom = h, right = w
    // h = trunc(-1 / 1) = -1: from -1 + 64 - 300 = -237 down to -1 - 64 - 380 - 1 = -446.
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 500);
    EXPECT_EQ(r.top, 237);
    // The bottom field carries the height: 446 - 237 = 209.
    EXPECT_EQ(r.bottom, 209);
    ScrollStaffRowIntoView(99);   // outside the row tables: nothing
    windows.RunQueued();
    EXPECT_EQ(windows.W(OutputWindow).redrawRects.size(), 1u);
}
