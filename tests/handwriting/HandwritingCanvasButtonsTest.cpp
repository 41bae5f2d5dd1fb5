// The canvas buttons on an injected clock and window size: the tool palette of a small and a large
// window, the holds of the coloured pen and of play, the table's limit, a press that slides off,
// and the pause after a drag in which a tap does nothing.
#include "handwriting/HandwritingCanvasButtons.h"
#include "handwriting/HandwritingDeferredCalls.h"
#include "handwriting/HandwritingPalette.h"
#include "handwriting/HandwritingPartRows.h"
#include "handwriting/HandwritingParts.h"
#include "handwriting/HandwritingPenInput.h"
#include "handwriting/QuiverelState.h"
#include "input/InkTestSupport.h"

#include <vector>

namespace {

uint32_t ButtonNow = 1000;
int32_t WindowWidth = 1000, WindowHeight = 600;
int32_t TipsShown = 0, PreviewsPlayed = 0;

class CanvasButtonsTest : public InkTest
{
protected:
    void SetUp() override
    {
        InkTest::SetUp();
        resetCanvasButtons();
        resetDeferredCalls();
        resetQuiverelState();
        ButtonNow = 1000;
        WindowWidth = 1000;
        WindowHeight = 600;
        TipsShown = PreviewsPlayed = 0;
        ViewServices().nowMs = [] { return static_cast<int32_t>(ButtonNow); };
        ViewServices().viewFrame = [](int32_t* w, int32_t* h) {
            *w = WindowWidth;
            *h = WindowHeight;
        };
        CanvasButtonHooks().showTip = [](const char16_t*) { ++TipsShown; };
        CanvasButtonHooks().playPreview = [] { ++PreviewsPlayed; };
    }
    void TearDown() override
    {
        resetCanvasButtons();
        resetDeferredCalls();
        resetQuiverelState();
        InkTest::TearDown();
    }
    static std::vector<int32_t> VisibleTools()
    {
        std::vector<int32_t> tools;
        for (int32_t id = kToolPen; id <= kToolThickPen; ++id)
            if (isCanvasButtonVisible(kTopBar, static_cast<uint8_t>(id)))
                tools.push_back(id);
        return tools;
    }
    static void Centre(uint8_t bar, uint8_t id, int32_t* x, int32_t* y)
    {
        const CanvasButton* b = findCanvasButton(bar, id);
        ASSERT_NE(b, nullptr) << int(id);
        *x = (b->rect.left + b->rect.right) / 2;
        *y = (b->rect.top + b->rect.bottom) / 2;
    }
    static void Tap(uint8_t bar, uint8_t id)
    {
        int32_t x = 0, y = 0;
        Centre(bar, id, &x, &y);
        EXPECT_TRUE(onCanvasPress(x, y, false)) << int(id);
        EXPECT_TRUE(onCanvasRelease(1)) << int(id);
    }
    static void Hold(uint8_t id)
    {
        int32_t x = 0, y = 0;
        Centre(kTopBar, id, &x, &y);
        EXPECT_TRUE(onCanvasPress(x, y, false));
        EXPECT_TRUE(onCanvasPress(x, y, true));
        onCanvasRelease(1);
    }
};

TEST_F(CanvasButtonsTest, ASmallWindowOffersTheToolsBehindButtonEight)
{
    buildCanvasButtons();   // 1000 x 600: 40% of 600 is no room for 350
    EXPECT_FALSE(toolPaletteFits());
    EXPECT_TRUE(isCanvasButtonVisible(kTopBar, kButtonCurrentTool));
    EXPECT_TRUE(VisibleTools().empty());
    Tap(kTopBar, kButtonCurrentTool);
    EXPECT_EQ(VisibleTools(), (std::vector<int32_t>{25, 26, 27, 28, 30}));
    EXPECT_FALSE(isCanvasButtonVisible(kTopBar, kButtonCurrentTool));
    Tap(kTopBar, kToolText);
    EXPECT_EQ(currentTool(), kToolText);
    EXPECT_TRUE(VisibleTools().empty());   // the choice made, the palette folds back

    resetCanvasButtons();
    WindowWidth = 2000;
    WindowHeight = 1200;
    buildCanvasButtons();
    EXPECT_TRUE(toolPaletteFits());
    EXPECT_EQ(findCanvasButton(kTopBar, kButtonCurrentTool), nullptr);
    EXPECT_EQ(VisibleTools(), (std::vector<int32_t>{25, 26, 27, 28, 30}));
    // The tools read left to right from 25, 29 in the slot of 28.
    EXPECT_LT(findCanvasButton(kTopBar, kToolPen)->rect.right, findCanvasButton(kTopBar, kToolPalette)->rect.left);
    EXPECT_EQ(findCanvasButton(kTopBar, kToolRedPen)->rect.left, findCanvasButton(kTopBar, kToolGreenPen)->rect.left);
}

TEST_F(CanvasButtonsTest, HoldingTheColouredPenSwitchesItAndHoldingPlaySwitchesTheParts)
{
    MakeParts(2, 3);
    WindowWidth = 2000;
    WindowHeight = 1200;
    buildCanvasButtons();
    Hold(kToolRedPen);
    EXPECT_EQ(colouredPenTool(), kToolGreenPen);
    EXPECT_EQ(currentTool(), kToolGreenPen);
    EXPECT_EQ(VisibleTools(), (std::vector<int32_t>{25, 26, 27, 29, 30}));
    Hold(kToolGreenPen);
    EXPECT_EQ(colouredPenTool(), kToolRedPen);
    EXPECT_EQ(PreviewsPlayed, 0);   // a hold runs no tap action

    const bool all = HandSettings().playAllParts;
    Hold(kButtonPlay);
    EXPECT_EQ(HandSettings().playAllParts, !all);
    Hold(kButtonPlay);
    EXPECT_EQ(HandSettings().playAllParts, all);
    EXPECT_EQ(PreviewsPlayed, 0);
    Tap(kTopBar, kButtonPlay);
    Tap(kTopBar, kButtonPlay);
    EXPECT_EQ(PreviewsPlayed, 2);
    EXPECT_EQ(TipsShown, 1);   // the tip only on the first play
}

TEST_F(CanvasButtonsTest, TheTableStopsAtThirtySevenAndASlideOffRunsNothing)
{
    for (int32_t i = 0; i < kMaxCanvasButtons; ++i)
        EXPECT_NE(addCanvasButton(kTopBar, 40, nullptr, nullptr, kLayoutPopup), nullptr);
    EXPECT_EQ(addCanvasButton(kTopBar, 41, nullptr, nullptr, kLayoutPopup), nullptr);
    EXPECT_EQ(CanvasButtonCount, kMaxCanvasButtons);
    EXPECT_EQ(findCanvasButton(kTopBar, 41), nullptr);

    WindowWidth = 2000;
    WindowHeight = 1200;
    buildCanvasButtons();
    int32_t x = 0, y = 0;
    Centre(kTopBar, kToolText, &x, &y);
    EXPECT_TRUE(onCanvasPress(x, y, false));
    EXPECT_TRUE(onCanvasDrag(x, y + 3 * kButtonSize));   // off the button
    EXPECT_FALSE(onCanvasRelease(1));
    EXPECT_EQ(currentTool(), kToolPen);
    // A disabled button is hit but does nothing.
    setCanvasButtonEnabled(kTopBar, kToolText, false, nullptr);
    EXPECT_EQ(hitCanvasButton(kTopBar, x, y, 4), &DisabledCanvasButton);
    Tap(kTopBar, kToolPalette);
    EXPECT_EQ(currentTool(), kToolPalette);
}

TEST_F(CanvasButtonsTest, ATapWithinTwoHundredMillisecondsOfADragDoesNothing)
{
    buildCanvasButtons();
    struct Case {
        uint32_t releaseAfterDrag, tapAfterThat;
        bool allowed;
    } cases[] = {{0, 0, false}, {0, 200, false}, {0, 201, true}, {500, 100, false}};
    for (const Case& c : cases) {
        TapBlockTime = static_cast<int32_t>(ButtonNow);   // a drag of the rows began
        ButtonNow += c.releaseAfterDrag;
        onCanvasRelease(1);   // the release that ends it starts the pause
        EXPECT_FALSE(tapAllowed());
        ButtonNow += c.tapAfterThat;
        expirePartButtons();
        EXPECT_EQ(tapAllowed(), c.allowed) << c.releaseAfterDrag << " " << c.tapAfterThat;
        ButtonNow += 1000;
        expirePartButtons();
        EXPECT_TRUE(tapAllowed());
    }
}

} // namespace

#include "handwriting/BarClipboard.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/InkSelection.h"

namespace {

// The paste pop-up opens half a button beside the held point and the pen lifts on the pop-up: the
// paste goes where the pen was held, not where the pop-up lies (here on the other staff).
TEST_F(CanvasButtonsTest, ThePasteGoesWhereThePenWasHeldNotOntoItsPopUp)
{
    MakeParts(1, 4);
    for (int32_t i = 0; CInkBar* b = barAtIndex(0, i); ++i)
        b->staffCount = 2;
    const int32_t lower = staffTopY(1, 2), middle = (staffBottomY(0, 2) + lower) / 2;
    CInkBar* source = barAtIndex(0, 1);
    CInkBar* target = barAtIndex(0, 2);
    selectStroke(AddStroke(source, {{40, lower + 2}, {44, lower + 22}}));
    TrackModel.tracks[0].currentBar = source;
    copyToClipboard();
    clearStrokeSelection(false);
    TrackModel.tracks[0].currentBar = target;
    buildCanvasButtons();

    // The hold: on the lower staff, just under its top line.
    const double s = staffRowScale(99999);
    InkPoint left{};
    barLeftX(&left, 0, target);
    PenState().viewX = static_cast<int32_t>((left.x + 100) * s) + 1;
    PenState().viewY = static_cast<int32_t>((lower + 4) * s) + canvasButtonBarHeight();
    ASSERT_TRUE(showPasteButton(PenState().viewX - getScrollX(), PenState().viewY));
    int32_t x = 0, y = 0;
    Centre(kTopBar, kButtonPaste, &x, &y);
    // The pen lifts on the pop-up, which lies above the middle between the staves.
    PenState().viewX = x + getScrollX();
    PenState().viewY = y;
    int32_t rowX = 0, rowY = 0;
    penRowPosition(&rowX, &rowY);
    ASSERT_LT(rowY, middle) << "the pop-up must lie on the other staff for the test to tell";
    const int32_t before = StrokeCount(target);
    EXPECT_TRUE(onCanvasPress(x, y, false));
    EXPECT_TRUE(onCanvasRelease(1));
    ASSERT_EQ(StrokeCount(target), before + 1);
    InkRect r;
    getStrokeBounds(target->lastStroke, InkPoint{}, &r, false, false);
    EXPECT_GT(r.top, middle) << "pasted onto the lower staff, where the pen was held";
    resetBarClipboard();
}

} // namespace

namespace {

bool Overlap(const InkRect& a, const InkRect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Without parts the plus waits at the top left for the first instrument; with a part it moves to
// the part's name, at the foot of its row, with the three dots above it, clear of play, undo and
// redo (they lay on top of them before).
TEST_F(CanvasButtonsTest, ThePartButtonsStandByThePartsRowClearOfTheTopBar)
{
    buildCanvasButtons();
    const CanvasButton* add = findCanvasButton(kPartBar, kButtonAddPart);
    const CanvasButton* more = findCanvasButton(kPartBar, kButtonPartMore);
    ASSERT_TRUE(add && more);
    EXPECT_EQ(add->rect.top, kButtonTopMargin);
    EXPECT_EQ(add->rect.right, kButtonTopMargin + kButtonSize);
    EXPECT_FALSE(more->visible);

    // The window's own zoom at start: a row of 288 view units.
    ViewServices().currentZoom = [] { return 3.0; };
    MakeParts(1, 3);
    computePartNameMargin();
    layoutCanvasButtons();
    EXPECT_TRUE(more->visible);
    EXPECT_EQ(add->rect.right, partNameMargin() - getScrollX() - kButtonTopMargin / 2);
    EXPECT_EQ(more->rect.bottom, add->rect.top - kButtonGap / 2);
    EXPECT_EQ(more->rect.bottom - more->rect.top, kSmallButtonSize);
    int32_t top = 0, bottom = 0;
    partRowSpan(0, &top, &bottom, false);
    EXPECT_GT(add->rect.top, top);
    EXPECT_LE(add->rect.bottom, bottom);
    for (uint8_t id : {kButtonPlay, kButtonUndo, kButtonRedo}) {
        const CanvasButton* b = findCanvasButton(kTopBar, id);
        ASSERT_NE(b, nullptr);
        EXPECT_FALSE(Overlap(b->rect, add->rect)) << int(id);
        EXPECT_FALSE(Overlap(b->rect, more->rect)) << int(id);
    }
    EXPECT_FALSE(Overlap(add->rect, more->rect));

    // A row taller than the view: the buttons stay in sight at its foot.
    WindowHeight = 300;
    layoutCanvasButtons();
    EXPECT_LE(add->rect.bottom, WindowHeight);
    EXPECT_GE(more->rect.top, 0);
}

// The three dots by a part's row bring up its pop-ups there: the cross deletes the part, the arrows
// move it, each only where it can go, and come up again beside the part's new row (the dots did
// nothing before, so no part could be deleted or moved from the canvas).
TEST_F(CanvasButtonsTest, TheThreeDotsOfferToMoveAndDeleteTheCurrentPart)
{
    CanvasButtonHooks().moveCurrentPart = [](int32_t direction) { moveHandwritingPart(kCurrentPart, direction); };
    CanvasButtonHooks().deleteCurrentPart = [] { deleteHandwritingPart(kCurrentPart); };
    ViewServices().currentZoom = [] { return 3.0; };
    WindowHeight = 1000;   // the three rows of 288 units in view
    MakeParts(3, 2);
    computePartNameMargin();
    layoutCanvasButtons();
    const uint8_t popUps[] = {kButtonDeletePart, kButtonPartUp, kButtonPartDown};
    for (uint8_t id : popUps)
        EXPECT_FALSE(isCanvasButtonVisible(kPartBar, id)) << int(id);

    // Each step: the button tapped, the current part after it, and which arrows can be taken.
    CInkBar* const first = TrackModel.tracks[0].firstBar;
    const struct Step {
        uint8_t tap;
        int32_t current;
        bool up, down;
    } steps[] = {
        {kButtonPartMore, 0, false, true},
        {kButtonPartDown, 1, true, true},
        {kButtonPartDown, 2, true, false},
        {kButtonPartUp, 1, true, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(int(step.tap));
        Tap(kPartBar, step.tap);
        ASSERT_EQ(TrackModel.currentTrack, step.current);
        EXPECT_EQ(TrackModel.tracks[step.current].firstBar, first);
        EXPECT_EQ(isCanvasButtonActive(kPartBar, kButtonPartUp), step.up);
        EXPECT_EQ(isCanvasButtonActive(kPartBar, kButtonPartDown), step.down);
        int32_t top = 0, bottom = 0;
        partRowSpan(step.current, &top, &bottom, false);
        for (uint8_t id : popUps) {
            const CanvasButton* b = findCanvasButton(kPartBar, id);
            ASSERT_TRUE(b && b->visible) << int(id);
            EXPECT_GE(b->rect.top, top - getScrollY()) << int(id);
            EXPECT_LE(b->rect.bottom, bottom - getScrollY()) << int(id);
            EXPECT_GE(b->rect.left, 0) << int(id);
            EXPECT_LE(b->rect.right, WindowWidth) << int(id);
        }
    }
    Tap(kPartBar, kButtonDeletePart);
    ASSERT_EQ(inkPartCount(), 2);
    for (int32_t p = 0; p < inkPartCount(); ++p)
        EXPECT_NE(TrackModel.tracks[p].firstBar, first) << p;
    for (uint8_t id : popUps)
        EXPECT_FALSE(isCanvasButtonVisible(kPartBar, id)) << int(id);
}

// The symbol palette as the program starts it: no entry is laid out until the bars are. Built
// with them, both strips hold their entries side by side, each with a width and enabled (before,
// nothing laid the palette out at all and the object tool showed two empty strips).
TEST_F(CanvasButtonsTest, TheSymbolPaletteIsLaidOutWithTheBars)
{
    for (PaletteEntry& e : SymbolPaletteTable)
        e = PaletteEntry{};
    PaletteStripState(0) = PaletteStrip{};
    PaletteStripState(1) = PaletteStrip{};
    MakeParts(1, 2);
    buildCanvasButtons();
    int32_t entries[2] = {0, 0};
    int32_t end[2] = {0, 0};
    for (const PaletteEntry* e = SymbolPaletteTable; e->code; ++e) {
        ASSERT_TRUE(e->strip == 1 || e->strip == 2) << int(e->code);
        const int strip = e->strip - 1;
        ++entries[strip];
        EXPECT_GT(e->right, e->left) << int(e->code);
        EXPECT_GE(e->left, end[strip]) << int(e->code);
        end[strip] = e->right;
        EXPECT_NE(e->flags & kPaletteEnabled, 0) << int(e->code);
    }
    for (int strip = 0; strip < 2; ++strip) {
        EXPECT_GT(entries[strip], 0) << strip;
        EXPECT_EQ(PaletteStripState(strip).extent, end[strip]) << strip;
    }
    resetSymbolPalette();
}

} // namespace
