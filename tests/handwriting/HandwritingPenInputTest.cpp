// Pen input on an injected clock: what counts as a tap, a double tap and a flick, when writing at
// the right edge scrolls, how a press meets a pending delayed release, the pen track's limit, and
// a stroke written, tapped, dragged into another bar and flicked through the handlers.
#include "handwriting/HandwritingDeferredCalls.h"
#include "handwriting/HandwritingPartRows.h"
#include "handwriting/HandwritingPenInput.h"
#include "handwriting/HandwritingUndo.h"
#include "handwriting/input/InkInterpretation.h"
#include "handwriting/input/InkSelection.h"
#include "handwriting/input/InkStandardSymbols.h"
#include "handwriting/input/InkSymbolPresets.h"
#include "handwriting/input/InkSymbolTemplates.h"
#include "input/InkTestSupport.h"
#include "input/PenTestSupport.h"
#include "input/PresetTestSupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

uint32_t PenNow = 1000;
int32_t PenReleases = 0;

class PenInputTest : public InkTest
{
protected:
    void SetUp() override
    {
        InkTest::SetUp();
        resetPenInput();
        resetDeferredCalls();
        PenNow = 1000;
        ViewServices().nowMs = [] { return static_cast<int32_t>(PenNow); };
    }
    void TearDown() override
    {
        resetPenInput();
        resetDeferredCalls();
        InkTest::TearDown();
    }
};

TEST_F(PenInputTest, TapTracksByTimeExtentAndDirection)
{
    // The cases' points are in view units; the track holds row units.
    const double scale = staffRowScale(99999);
    struct Case {
        uint32_t msSincePress;
        std::vector<InkPoint> points;
        int32_t limit;
        bool tap;
    } cases[] = {
        {5000, {{40, 40}}, -1, true},                        // one point, however late
        {150, {{0, 0}, {4, 2}, {8, 0}}, -1, true},           // quick and within 8, though y turns back
        {150, {{0, 0}, {9, 0}}, -1, false},                  // 9 wide: beyond the tap distance
        {150, {{0, 0}, {9, 0}}, 9, true},                    // monotone within a wider limit
        {199, {{0, 0}, {5, 0}, {2, 0}}, -1, true},
        {200, {{0, 0}, {5, 0}, {2, 0}}, -1, false},          // slow and turning back on x
        {400, {{0, 0}, {3, 3}, {6, 6}}, -1, true},           // slow but monotone and small
        {400, {{0, 0}, {3, 3}, {6, 6}}, 4, false},
    };
    for (const Case& c : cases) {
        std::vector<InkPoint> track;
        for (InkPoint p : c.points)
            track.push_back({static_cast<int32_t>(std::lround(p.x / scale)), static_cast<int32_t>(std::lround(p.y / scale))});
        PenState().pressMs = 1000;
        PenNow = 1000 + c.msSincePress;
        EXPECT_EQ(isTapTrack(track.data(), static_cast<uint32_t>(track.size()), c.limit), c.tap)
            << c.msSincePress << " ms, " << c.points.size() << " points, limit " << c.limit;
    }
}

TEST_F(PenInputTest, DoubleTapsFlicksAndTheRightEdgeScroll)
{
    PenState().lastTapMs = 1000;
    PenState().lastTapViewX = 300;
    PenState().lastTapViewY = 200;
    struct Tap {
        uint32_t at;
        int32_t x, y;
        bool doubleTap;
    } taps[] = {{1699, 300, 200, true}, {1700, 300, 200, false}, {1100, 312, 188, true}, {1100, 313, 200, false},
                {1100, 300, 213, false}};
    for (const Tap& t : taps)
        EXPECT_EQ(isDoubleTap(t.at, t.x, t.y), t.doubleTap) << t.at << " " << t.x << "," << t.y;

    struct Flick {
        uint32_t releaseAt;
        int32_t dt, dy, endY;
        double speed;
    } flicks[] = {
        {1049, 10, 25, 117, 2.5},    // 2.5 units per ms, the last move 49 ms old, 17 from the press
        {1050, 10, 25, 117, 0},      // the last move too old
        {1010, 10, 25, 116, 0},      // ended only 16 from the press
        {1010, 0, 3, 200, 3},        // a step within the same millisecond counts as one ms
        {1010, 10, 0, 200, 0},       // no vertical step
    };
    for (const Flick& f : flicks) {
        PenState().pressViewY = 100;
        PenState().viewY = f.endY;
        PenState().lastMove.ms = 1000;
        PenState().lastMove.dt = f.dt;
        PenState().lastMove.dy = f.dy;
        EXPECT_DOUBLE_EQ(releaseFlickSpeed(f.releaseAt), f.speed) << f.releaseAt << " " << f.endY;
    }
    EXPECT_GE(2.5, kFlickSpeed);

    // In a 1,000-unit view the margin is 64: writing ending there scrolls, one unit further left not.
    EXPECT_EQ(writingEndScroll(1000, 936, false, 10), 64 + 936 + 60 - 1000);
    EXPECT_EQ(writingEndScroll(1000, 935, false, 10), 0);
    EXPECT_EQ(writingEndScroll(1000, 990, true, 10), 0);          // a tap never scrolls
    EXPECT_EQ(writingEndScroll(1000, 999, false, 400), 400);      // at most two fifths of the view
    EXPECT_EQ(writingEndScroll(400, 350, false, 0), 0);           // a narrow view: the margin is 50
    EXPECT_GT(writingEndScroll(400, 351, false, 0), 0);
}

TEST_F(PenInputTest, APressBouncingOffADelayedReleaseIsSwallowed)
{
    PenReleases = 0;
    PenInputHooks().overlayRelease = [] {
        ++PenReleases;
        return true;
    };
    HandwritingDeferredCalls().pendingReleaseMs = 1000;
    scheduleDeferredCall(kCallPenRelease, kPenReleaseDelayMs);
    PenNow = 1020;
    EXPECT_TRUE(onPenPress(500, 300, 1));
    EXPECT_EQ(PenReleases, 0);
    EXPECT_EQ(HandwritingDeferredCalls().pendingReleaseMs, 1000u);
    PenNow = 1021;
    onPenPress(500, 300, 0);
    EXPECT_EQ(PenReleases, 1);   // the release ran before the press
    EXPECT_EQ(HandwritingDeferredCalls().pendingReleaseMs, 0u);
    EXPECT_FALSE(isDeferredCallScheduled(kCallPenRelease));
    EXPECT_EQ(pendingReleaseAtPress(5000), 0);
}

TEST_F(PenInputTest, ThePenTrackOverwritesItsLastSlotWhenFull)
{
    clearPenTrack();
    for (uint32_t i = 0; i < kPenTrackCapacity + 2; ++i)
        appendPenTrackPoint(static_cast<int32_t>(i % 1000), static_cast<int32_t>(i / 1000));
    EXPECT_EQ(PenTrackCount, kPenTrackCapacity);
    const uint32_t lastWritten = kPenTrackCapacity + 1;
    EXPECT_EQ(PenTrack[kPenTrackCapacity - 1].x, static_cast<int32_t>(lastWritten % 1000));
    EXPECT_EQ(PenTrack[kPenTrackCapacity - 1].y, static_cast<int32_t>(lastWritten / 1000));
    EXPECT_EQ(PenTrack[kPenTrackCapacity - 2].x, static_cast<int32_t>((kPenTrackCapacity - 2) % 1000));
}

} // namespace

namespace {

int32_t PenTranscribed = 0;

class PenWritingTest : public PenInputTest
{
protected:
    void SetUp() override
    {
        PenInputTest::SetUp();
        setHandwritingAreaMode(0);   // a strip along the top
        setHandwritingAreaHeight(300);
        MakeParts(1, 4);
        PenTranscribed = 0;
        InkServices().transcribeAllBars = [](int32_t) { ++PenTranscribed; };
    }
    // A stroke through view points, stepMs apart, let go, and a second later.
    void Draw(std::initializer_list<InkPoint> points, int32_t stepMs = 10)
    {
        PressAndDrag(points, PenNow, stepMs);
        onPenRelease();
        PenNow += 1000;
    }
    // A press at a view point and a drag by dx, dy in ten steps of 30 ms: a move, not a flick;
    // no release.
    static void DragSlowly(int32_t x, int32_t y, int32_t dx, int32_t dy)
    {
        onPenPress(x, y, 1);
        for (int32_t step = 1; step <= 10; ++step) {
            PenNow += 30;
            onPenDrag(x + dx * step / 10, y + dy * step / 10);
        }
    }
    static int32_t StrokesIn(const CInkBar* bar)
    {
        int32_t n = 0;
        for (const CInkStroke* s = bar ? bar->firstStroke : nullptr; s; s = s->next)
            ++n;
        return n;
    }
};

TEST_F(PenWritingTest, AStrokeIsWrittenIntoTheBarUnderThePenAndRecognised)
{
    const int32_t top = canvasButtonBarHeight();
    CInkBar* bar2 = barAtIndex(0, 2);
    const int32_t steps = undoStepCount();
    Draw({{500, top + 20}, {500, top + 40}, {501, top + 60}, {502, top + 80}});
    EXPECT_EQ(TrackModel.tracks[0].currentBar, bar2);
    EXPECT_EQ(StrokesIn(bar2), 1);
    EXPECT_EQ(StrokesIn(barAtIndex(0, 1)) + StrokesIn(barAtIndex(0, 3)), 0);
    EXPECT_EQ(PenTranscribed, 1);
    EXPECT_EQ(undoStepCount(), steps + 1);
    EXPECT_EQ(PenTrackCount, 0u);
    EXPECT_FALSE(PenState().penDown);

    // A tap on it selects it; a tap while it is selected only clears the selection.
    Draw({{500, top + 50}});
    EXPECT_TRUE(hasSelectedStroke(false));
    Draw({{700, top + 50}});
    EXPECT_FALSE(hasSelectedStroke(false));
    EXPECT_EQ(StrokesIn(bar2), 1);
    EXPECT_EQ(PenTranscribed, 1);
}

TEST_F(PenWritingTest, ALassoSelectsWithoutWritingAndADoubleTapOpensSpace)
{
    const int32_t top = canvasButtonBarHeight();
    CInkBar* bar2 = barAtIndex(0, 2);
    Draw({{500, top + 40}, {500, top + 60}, {501, top + 80}});
    ASSERT_EQ(StrokesIn(bar2), 1);
    const int32_t strokeX = bar2->firstStroke->points[0].x;
    // A loop round it, drawn slowly.
    Draw({{480, top + 30}, {500, top + 25}, {520, top + 30}, {525, top + 60}, {520, top + 90}, {500, top + 95},
          {480, top + 90}, {475, top + 60}, {480, top + 32}});
    EXPECT_TRUE(hasSelectedStroke(false));
    EXPECT_EQ(StrokesIn(bar2), 1);
    Draw({{700, top + 50}});   // a tap elsewhere clears it
    ASSERT_FALSE(hasSelectedStroke(false));

    // Two taps within 699 ms and 12 units, left of the stroke: room opens, the stroke moves right.
    onPenPress(470, top + 60, 1);
    onPenRelease();
    PenNow += 300;
    onPenPress(478, top + 66, 1);
    onPenRelease();
    EXPECT_EQ(StrokesIn(bar2), 1);
    EXPECT_GT(bar2->firstStroke->points[0].x, strokeX);
    EXPECT_EQ(PenState().lastTapMs, 0u);   // a third tap starts over
}

TEST_F(PenWritingTest, AFlickOverAnEmptyColumnDeletesItAndASlowStrokeWrites)
{
    const int32_t top = canvasButtonBarHeight();
    auto barsInPart = [] {
        int32_t n = 0;
        while (barAtIndex(0, n))
            ++n;
        return n;
    };
    const int32_t bars = barsInPart();
    // 30 units every 10 ms: 3 units per ms, ending 90 below the press.
    Draw({{500, top + 20}, {500, top + 50}, {500, top + 80}, {500, top + 110}});
    EXPECT_EQ(barsInPart(), bars - 1);
    EXPECT_EQ(PenTranscribed, 0);
    // The same track at 1 unit per ms is ink.
    const int32_t n = barsInPart();
    onPenPress(500, top + 20, 1);
    for (int32_t y : {50, 80, 110}) {
        PenNow += 30;
        onPenDrag(500, top + y);
    }
    onPenRelease();
    EXPECT_EQ(barsInPart(), n);
    EXPECT_EQ(StrokesIn(TrackModel.tracks[0].currentBar), 1);
}

// A selection dragged within its bar, along or across the staff, leaves that bar to be read again:
// its notation held the strokes where they stood, so a note moved up kept its old pitch. The other
// bars are not touched.
TEST_F(PenWritingTest, ASelectionMovedWithinItsBarLeavesTheBarToBeReadAgain)
{
    const int32_t top = canvasButtonBarHeight();
    CInkBar* bar2 = barAtIndex(0, 2);
    struct Case {
        const char* what;
        int32_t dx, dy;
    } cases[] = {{"along the staff", 40, 0}, {"across the staff", 0, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearBarStrokes(bar2);
        Draw({{500, top + 20}, {500, top + 40}, {501, top + 60}, {502, top + 80}});
        ASSERT_EQ(StrokesIn(bar2), 1);
        Draw({{500, top + 50}});   // a tap selects it
        ASSERT_TRUE(hasSelectedStroke(false));
        const int32_t x0 = bar2->firstStroke->points[0].x, y0 = bar2->firstStroke->points[0].y;
        for (int32_t i = 0; barAtIndex(0, i); ++i)
            barAtIndex(0, i)->barFlags &= ~BarNeedsRecognition;
        // Slowly, in ten steps: a move, not a flick.
        DragSlowly(500, top + 50, c.dx, c.dy);
        onPenRelease();
        PenNow += 1000;
        ASSERT_EQ(StrokesIn(bar2), 1);
        EXPECT_TRUE(bar2->firstStroke->points[0].x != x0 || bar2->firstStroke->points[0].y != y0);
        EXPECT_TRUE(bar2->barFlags & BarNeedsRecognition);
        for (int32_t i : {0, 1, 3})
            EXPECT_FALSE(barAtIndex(0, i)->barFlags & BarNeedsRecognition) << "bar " << i;
        clearStrokeSelection(false);
    }
}

// A selection dragged along the staff and let go over another bar goes into that bar, where it was
// let go, and that bar becomes current; let go over the header bar it goes into the part's second
// bar. Undo brings both bars back as they were, redo makes the move again. Before, the stroke
// stayed in its own bar, which widened to hold it, and was read there.
TEST_F(PenWritingTest, ASelectionLetGoOverAnotherBarGoesIntoIt)
{
    const int32_t top = canvasButtonBarHeight();
    const double scale = staffRowScale(99999);
    auto rowLeft = [](const CInkBar* bar) {
        InkPoint p;
        barLeftX(&p, kCurrentPart, bar);
        return p.x;
    };
    struct Case {
        const char* over;
        int32_t overBar, intoBar;
    } cases[] = {{"the next bar", 3, 3}, {"the bar before", 1, 1}, {"the header bar", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.over);
        for (int32_t i = 0; barAtIndex(0, i); ++i)
            clearBarStrokes(barAtIndex(0, i));
        clearUndoHistory();
        Draw({{500, top + 20}, {500, top + 40}, {501, top + 60}, {502, top + 80}});
        CInkBar* from = barAtIndex(0, 2);
        CInkBar* into = barAtIndex(0, c.intoBar);
        ASSERT_EQ(StrokesIn(from), 1);
        Draw({{500, top + 50}});   // a tap selects it
        ASSERT_TRUE(hasSelectedStroke(false));
        const std::string fromBefore = StrokeText(from), intoBefore = StrokeText(into);
        const int32_t fromWidth = from->width, intoWidth = into->width;
        for (int32_t i = 0; barAtIndex(0, i); ++i)
            barAtIndex(0, i)->barFlags &= ~BarNeedsRecognition;
        // The stroke's left edge taken slowly, in ten steps, to the middle of the bar it goes over.
        const CInkBar* over = barAtIndex(0, c.overBar);
        const int32_t strokeLeft = rowLeft(from) + from->firstStroke->points[0].x;
        const int32_t goal = rowLeft(over) + over->width / 2;
        const int32_t dx = static_cast<int32_t>((goal - strokeLeft) * scale);
        DragSlowly(500, top + 50, dx, 0);
        const int32_t rowX = rowLeft(from) + from->firstStroke->points[0].x;
        onPenRelease();
        PenNow += 1000;
        EXPECT_EQ(StrokesIn(from), 0);
        ASSERT_EQ(StrokesIn(into), 1);
        EXPECT_EQ(TrackModel.tracks[0].currentBar, into);
        EXPECT_TRUE(into->firstStroke->flags & StrokeSelected);
        EXPECT_TRUE(from->barFlags & BarNeedsRecognition);
        EXPECT_TRUE(into->barFlags & BarNeedsRecognition);
        if (c.overBar == c.intoBar) {
            // Where it was let go: inside the bar, at its place in that bar before the other shrank.
            const int32_t x = into->firstStroke->points[0].x;
            EXPECT_GE(x, 0);
            EXPECT_LT(x, into->width);
            if (c.intoBar < 2)
                EXPECT_EQ(rowLeft(into) + x, rowX);
        }
        const std::string fromAfter = StrokeText(from), intoAfter = StrokeText(into);

        ASSERT_TRUE(undoOrRedo(true));
        EXPECT_EQ(StrokeText(from), fromBefore);
        EXPECT_EQ(StrokeText(into), intoBefore);
        EXPECT_EQ(from->width, fromWidth);
        EXPECT_EQ(into->width, intoWidth);
        ASSERT_TRUE(undoOrRedo(false));
        EXPECT_EQ(StrokeText(from), fromAfter);
        EXPECT_EQ(StrokeText(into), intoAfter);
        clearStrokeSelection(false);
    }
}

// A clef or time signature dragged into the next bar leads from there: the bars after it are read
// again with it, as well as the bar it left.
TEST_F(PenWritingTest, AClefOrSignatureDraggedIntoTheNextBarLeavesTheBarsItLeadsToBeReadAgain)
{
    const int32_t top = canvasButtonBarHeight();
    const double scale = staffRowScale(99999);
    struct Case {
        const char* what;
        uint8_t type;
    } cases[] = {{"a clef", InkSymbolClef}, {"a time signature", InkSymbolTimeSignature}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int32_t i = 0; barAtIndex(0, i); ++i)
            clearBarStrokes(barAtIndex(0, i));
        CInkBar* from = barAtIndex(0, 1);
        CInkStroke* s = AddStroke(from, {{40, 60}, {45, 120}, {50, 180}});
        if (c.type == InkSymbolClef)
            AddSymbol<InkClefPayload>(s, c.type, false);
        else
            AddSymbol<InkTimeSigPayload>(s, c.type, false);
        TrackModel.tracks[0].currentBar = from;
        selectStroke(s);
        for (int32_t i = 0; barAtIndex(0, i); ++i)
            barAtIndex(0, i)->barFlags &= ~BarNeedsRecognition;
        InkPoint left;
        barLeftX(&left, kCurrentPart, from);
        const int32_t x = static_cast<int32_t>((left.x + 45) * scale), y = top + static_cast<int32_t>(120 * scale);
        const int32_t dx = static_cast<int32_t>((from->width + barAtIndex(0, 2)->width / 2) * scale);
        DragSlowly(x, y, dx, 0);
        onPenRelease();
        PenNow += 1000;
        EXPECT_EQ(StrokesIn(from), 0);
        EXPECT_EQ(StrokesIn(barAtIndex(0, 2)), 1);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(bool(barAtIndex(0, i)->barFlags & BarNeedsRecognition), i >= 1) << "bar " << i;
        clearStrokeSelection(false);
    }
}

// A note let go inside its bar after a move across the staff, or taken off the rows, is marked to
// sound once the bar has been read again: the notes of one stem (with the plain strokes selected
// with them), or the head whose accidental moved or went. Notes of two stems are no chord and mark
// nothing; nor does a move along the staff, which changes no pitch. Before, nothing was marked.
TEST_F(PenWritingTest, ANoteMovedOrAnAccidentalTakenAwayIsMarkedToSound)
{
    const int32_t top = canvasButtonBarHeight();
    const double scale = staffRowScale(99999);
    enum Move { Across, Along, OffTheRows };
    struct Case {
        const char* what;
        std::string selected, marked;   // strokes by letter: heads A and B on stem F, C on stem G,
        Move move;                      // D the accidental of C's head, E plain without items
    } cases[] = {
        {"a note moved across the staff", "A", "A", Across},
        {"two notes of one stem and a plain stroke", "ABE", "ABE", Across},
        {"notes of two stems", "AC", "", Across},
        {"an accidental moved", "D", "CD", Across},
        {"a note moved along the staff", "A", "", Along},
        {"an accidental taken off the rows", "D", "C", OffTheRows},
    };
    CInkBar* bar = barAtIndex(0, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearBarStrokes(bar);
        clearUndoHistory();
        const std::string names = "ABCDEFG";
        const int32_t xs[] = {40, 40, 120, 100, 160, 46, 126}, ys[] = {60, 110, 80, 80, 80, 20, 20};
        std::vector<CInkStroke*> strokes;
        for (int i = 0; i < 7; ++i)
            strokes.push_back(AddStroke(bar, {{xs[i], ys[i]}, {xs[i] + 2, ys[i] + (i < 5 ? 14 : 90)}}));
        AddItem(strokes[5], ItemStem, 7, 0, 45, 49);
        AddItem(strokes[6], ItemStem, 8, 0, 125, 129);
        AddItem(strokes[0], ItemHeadFilled, 11, 7, 38, 44);
        AddItem(strokes[1], ItemHeadFilled, 12, 7, 38, 44);
        AddItem(strokes[2], ItemHeadFilled, 13, 8, 118, 124);
        AddItem(strokes[3], ItemAccidental, 14, 13, 98, 104);
        TrackModel.tracks[0].currentBar = bar;
        for (char n : c.selected)
            selectStroke(strokes[names.find(n)]);
        const CInkStroke* first = strokes[names.find(c.selected[0])];
        InkPoint left;
        barLeftX(&left, kCurrentPart, bar);
        const int32_t x = static_cast<int32_t>((left.x + first->points[0].x + 1) * scale);
        const int32_t y = top + static_cast<int32_t>((first->points[0].y + 7) * scale);
        const int32_t dx = c.move == Along ? 30 : 0;
        const int32_t dy = c.move == Across ? 30 : c.move == OffTheRows ? handwritingAreaHeight() : 0;
        DragSlowly(x, y, dx, dy);
        // Whatever segmentation had marked has sounded by now.
        for (CInkStroke* s : strokes)
            s->flags &= ~StrokePlayLive;
        onPenRelease();
        PenNow += 1000;
        std::string marked;
        for (const CInkStroke* s = bar->firstStroke; s; s = s->next)
            for (size_t i = 0; i < strokes.size(); ++i)
                if (strokes[i] == s && (s->flags & StrokePlayLive))
                    marked += names[i];
        EXPECT_EQ(marked, c.marked);
        clearStrokeSelection(false);
    }
    freePredefinedSymbols();
    resetSymbolChoiceState();
}

// A barline dragged along the staff sets where its bar ends: the bar takes the barline's new place
// (never narrower than its ink), and a dot left alone in the column goes. Before, the bar was
// fitted back round its ink, so the barline went back where it had been.
TEST_F(PenWritingTest, ABarlineDraggedAlongTheStaffSetsItsBarsWidth)
{
    const int32_t top = canvasButtonBarHeight();
    const double scale = staffRowScale(99999);
    struct Case {
        const char* what;
        int32_t dx;   // in row units
    } cases[] = {{"to the right", 120}, {"to the left, past the dot", -300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetInkParts();   // a bar keeps its barline through clearBarStrokes
        MakeParts(1, 4);
        clearUndoHistory();
        CInkBar* bar = barAtIndex(0, 2);
        bar->width = 600;
        CInkStroke* note = AddStroke(bar, {{100, 60}, {102, 120}});
        CInkStroke* barline = AddStroke(bar, {{598, 40}, {598, 200}});
        AddSymbol<InkBarlinePayload>(barline, InkSymbolBarline, false);
        AddStroke(bar, {{400, 190}, {401, 191}});   // a dot far from the note
        const int32_t noteRight = note->points[1].x;
        TrackModel.tracks[0].currentBar = bar;
        selectStroke(barline);
        InkPoint left;
        barLeftX(&left, kCurrentPart, bar);
        const int32_t x = static_cast<int32_t>((left.x + 598) * scale), y = top + static_cast<int32_t>(120 * scale);
        const int32_t dx = static_cast<int32_t>(c.dx * scale);
        DragSlowly(x, y, dx, 0);
        onPenRelease();
        PenNow += 1000;
        EXPECT_EQ(StrokesIn(bar), 2);   // the note and the barline; the dot went
        if (c.dx > 0) {
            EXPECT_GE(bar->width, 600 + c.dx - 10);
        } else {
            EXPECT_LT(bar->width, 600);
            EXPECT_GT(bar->width, noteRight);
        }
        clearStrokeSelection(false);
    }
}

// A tap on a selected barline: above or below the staff it steps the barline's choice (up above,
// down below) and marks for reading the bars the change reaches; on the staff it opens a bar
// before the barline's bar. Before, the tap did nothing. A barline moved up or down marks the
// span it bounds too.
TEST_F(PenWritingTest, ATappedBarlineStepsItsChoiceOrOpensABar)
{
    const int32_t top = canvasButtonBarHeight();
    const double scale = staffRowScale(99999);
    const int32_t row = staffRowOfPart(kCurrentPart);
    struct Barline {
        int32_t bar;
        uint8_t kind, repeat, ending;
    };
    enum Where { Above, Below, OnTheStaff, MovedDown };
    struct Case {
        const char* what;
        int32_t bar;                  // whose barline is tapped
        std::vector<Barline> before;  // barlines set before the tap (others single)
        Where where;
        uint8_t kind, repeat;         // the tapped barline afterwards
        std::vector<int32_t> marked;  // bars marked for reading afterwards
    } cases[] = {
        {"a single stepped up to a double: no bar's music changes", 2, {}, Above, 2, 0, {}},
        {"a coda gap stepped up to a double: the bar and the next", 2, {{2, 5, 0, 0}}, Above, 2, 0, {2, 3}},
        {"a single stepped down to an ending mark: on from the bar after it", 2, {}, Below, 0, 0, {3}},
        {"a double stepped up to an end repeat: on through the ending after it", 2, {{2, 2, 0, 0}, {4, 0, 0, 2}},
         Above, 0, 1, {3, 5}},
        {"a change at the last bar: the bar itself", 5, {}, Above, 2, 0, {5}},
        {"on the staff: a new bar before the barline's bar", 2, {}, OnTheStaff, 0, 0, {}},
        {"an end repeat moved down: its bar and the span it bounds", 2, {{2, 0, 1, 0}, {4, 0, 0, 2}}, MovedDown, 0, 1,
         {2, 3, 5}},
    };
    auto barCount = [] {
        int32_t n = 0;
        for (CInkBar* b = TrackModel.tracks[0].firstBar; b; b = b->next)
            ++n;
        return n;
    };
    resetSymbolChoiceState();
    UseBuiltInTemplateList(kPresetTemplateCount);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetInkParts();
        MakeParts(1, 6, true);
        clearUndoHistory();
        for (const Barline& b : c.before) {
            InkBarlinePayload* p = findBarlineSymbol(barAtIndex(0, b.bar));
            ASSERT_NE(p, nullptr);
            p->kind = b.kind, p->repeat = b.repeat, p->ending = b.ending;
        }
        for (CInkBar* b = TrackModel.tracks[0].firstBar; b; b = b->next)
            b->barFlags &= ~BarNeedsRecognition;
        CInkBar* bar = barAtIndex(0, c.bar);
        CInkStroke* barline = findBarlineStroke(bar);
        ASSERT_NE(barline, nullptr);
        TrackModel.tracks[0].currentBar = bar;
        selectStroke(barline);
        InkRect box;
        getStrokeBounds(barline, InkPoint{}, &box, false, false);
        InkPoint left;
        barLeftX(&left, kCurrentPart, bar);
        const double spacing = staffLineSpacing(0, row);
        const int32_t rowY = c.where == Above   ? staffTopY(0, row) - static_cast<int32_t>(1.5 * spacing)
                             : c.where == Below ? staffBottomY(0, row) + static_cast<int32_t>(1.5 * spacing)
                                                : staffMidY(0, row);
        // Just left of the barline: a press past the part's last bar would open a bar there.
        const int32_t x = static_cast<int32_t>((left.x + box.left - 3) * scale);
        const int32_t y = top + static_cast<int32_t>(rowY * scale);
        const int32_t bars = barCount();
        if (c.where == MovedDown)
            DragSlowly(x, y, 0, 60);
        else
            onPenPress(x, y, 1);
        onPenRelease();
        PenNow += 1000;
        if (c.where == OnTheStaff) {
            EXPECT_EQ(barCount(), bars + 1);
            EXPECT_EQ(barIndexInPart(0, bar), c.bar + 1);
            continue;
        }
        EXPECT_EQ(barCount(), bars);
        const InkBarlinePayload* now = findBarlineSymbol(bar);
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->kind, c.kind);
        EXPECT_EQ(now->repeat, c.repeat);
        std::vector<int32_t> marked;
        int32_t i = 0;
        for (CInkBar* b = TrackModel.tracks[0].firstBar; b; b = b->next, ++i)
            if (b->barFlags & BarNeedsRecognition)
                marked.push_back(i);
        EXPECT_EQ(marked, c.marked);
        clearStrokeSelection(false);
    }
}

TEST_F(PenWritingTest, AHeldPenOpensTheBarMenuOrTheSelectionMenu)
{
    static std::vector<std::string> Menus;
    Menus.clear();
    PenInputHooks().openBarMenu = [](int32_t, int32_t) { Menus.push_back("bar"); };
    PenInputHooks().openSelectionMenu = [](int32_t, int32_t) { Menus.push_back("selection"); };
    setDeferredCallHandler(kCallPenHold, onPenHold);
    const int32_t top = canvasButtonBarHeight();
    onPenPress(500, top + 50, 1);
    PenNow += kPenHoldDelayMs - 1;
    handwritingTimerTick();
    EXPECT_TRUE(Menus.empty());
    PenNow += 1;
    handwritingTimerTick();
    EXPECT_EQ(Menus, std::vector<std::string>{"bar"});
    EXPECT_FALSE(PenState().penDown);
    onPenRelease();
    EXPECT_EQ(StrokesIn(TrackModel.tracks[0].currentBar), 0);   // the hold wrote nothing

    PenNow += 1000;
    Draw({{500, top + 20}, {500, top + 40}, {501, top + 60}, {502, top + 80}});
    onPenPress(500, top + 50, 1);
    PenNow += kPenHoldDelayMs;
    handwritingTimerTick();
    EXPECT_EQ(Menus, (std::vector<std::string>{"bar", "selection"}));
    EXPECT_TRUE(hasSelectedStroke(false));
    onPenRelease();

    // A track that moved away before the hold is writing, not a hold.
    Menus.clear();
    PenNow += 1000;
    onPenPress(700, top + 20, 1);
    PenNow += 10;
    onPenDrag(700, top + 60);
    PenNow += kPenHoldDelayMs;
    handwritingTimerTick();
    EXPECT_TRUE(Menus.empty());
    onPenRelease();
}

} // namespace

namespace {

// Writing in a part's header bar leaves no stroke and no pen track behind (the track stayed and
// was drawn from the next bar's left edge, right of where the pen had been).
TEST_F(PenWritingTest, WritingInTheHeaderBarLeavesNothing)
{
    const int32_t top = canvasButtonBarHeight();
    const int32_t x = partNameMargin() + 40;
    Draw({{x, top + 20}, {x, top + 40}, {x + 1, top + 60}, {x + 2, top + 80}});
    ASSERT_EQ(TrackModel.tracks[0].currentBar, TrackModel.tracks[0].firstBar);
    for (int32_t b = 0; b < 4; ++b)
        EXPECT_EQ(StrokesIn(barAtIndex(0, b)), 0) << b;
    EXPECT_EQ(PenTrackCount, 0u);
    EXPECT_FALSE(PenState().penDown);
}

} // namespace

namespace {

// In the Top mode the rows start under the button bar and reach the area's foot: writing low on
// them, below the staff, is ink, and a track on the button bar beside its buttons is none. Before,
// the rows' lowest strip, as high as the bar, counted as off the area: a stroke ending there was
// dropped (in an empty bar it deleted the bar's column) and one begun there picked a part instead;
// a track on the bar was written at the rows' top.
TEST_F(PenWritingTest, InTheTopModeTheRowsReachTheAreasFootAndTheButtonBarTakesNoInk)
{
    ASSERT_EQ(handwritingAreaHeight(), 300);
    const int32_t bar = canvasButtonBarHeight();
    ASSERT_GT(bar, 0);
    struct Case {
        const char* where;
        int32_t fromY, toY;
        bool written;
    } cases[] = {
        {"from the staff down to the rows' foot", 150, 295, true},
        {"begun and ended in the rows' lowest strip", 300 - bar + 5, 295, true},
        {"on the button bar", 10, bar - 10, false},
    };
    int32_t x = 480;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const int32_t before = StrokesIn(barAtIndex(0, 2));
        // Slowly, no flick.
        const int32_t dy = c.toY - c.fromY;
        Draw({{x, c.fromY}, {x + 1, c.fromY + dy / 4}, {x + 2, c.fromY + dy / 2}, {x + 3, c.fromY + 3 * dy / 4},
              {x + 4, c.toY}},
             50);
        // Bar 2 stays, with the stroke: a track ending off the rows deleted its empty column.
        ASSERT_NE(barAtIndex(0, 3), nullptr) << "a bar column went";
        EXPECT_EQ(StrokesIn(barAtIndex(0, 2)), before + (c.written ? 1 : 0));
        EXPECT_EQ(StrokesIn(barAtIndex(0, 1)) + StrokesIn(barAtIndex(0, 3)), 0);
        EXPECT_EQ(PenTrackCount, 0u);
        x += 20;
    }
}

// A press on the Top mode's button bar beside its buttons lies over no part's row: the current
// part stays. Measured as a press off the rows, it picked the part whose row lies at its height in
// the rows below.
TEST_F(PenWritingTest, APressOnTheButtonBarPicksNoPart)
{
    XHAddTrack(TrackModel, 1, 1, false, false, -1, false);
    for (int32_t b = 0; b < 4; ++b)
        insertBar(nullptr, false, 1, false, false);
    TrackModel.currentTrack = 1;
    TrackModel.tracks[1].currentBar = barAtIndex(1, 2);
    ASSERT_EQ(partAtY(10 + getScrollY(), false), 0) << "the first part's row lies at the bar's height";
    Draw({{500, 10}, {501, 20}, {502, 30}}, 50);
    EXPECT_EQ(TrackModel.currentTrack, 1);
    for (int32_t p = 0; p < 2; ++p)
        for (int32_t b = 0; b < 4; ++b)
            EXPECT_EQ(StrokesIn(barAtIndex(p, b)), 0) << p << " " << b;
}

} // namespace

namespace {

// A stroke selected and dragged off the area, or flicked, is deleted and its bar is read again,
// so that its note leaves the score. Before, the bar kept the notation read with the stroke: the
// deleted note went on being typeset, played and exported.
TEST_F(PenWritingTest, AStrokeDraggedOffOrFlickedAwayLeavesItsBarToBeReadAgain)
{
    const int32_t top = canvasButtonBarHeight();
    struct Case {
        const char* how;
        int32_t stepMs;   // between the drag's points, 50 units apart
    } cases[] = {{"dragged off the area", 60}, {"flicked", 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Draw({{500, top + 20}, {500, top + 40}, {501, top + 60}, {502, top + 80}}, 60);
        CInkBar* bar2 = barAtIndex(0, 2);
        ASSERT_EQ(StrokesIn(bar2), 1);
        bar2->barFlags &= ~BarNeedsRecognition;   // read
        Draw({{500, top + 50}}, 60);
        ASSERT_TRUE(hasSelectedStroke(false));
        const int32_t end = c.stepMs > 20 ? 360 : top + 240;   // a flick ends on the rows
        Draw({{500, top + 50}, {500, top + 100}, {500, top + 150}, {500, top + 200}, {500, end}}, c.stepMs);
        ASSERT_EQ(barAtIndex(0, 2), bar2);
        EXPECT_EQ(StrokesIn(bar2), 0);
        EXPECT_TRUE(bar2->barFlags & BarNeedsRecognition);
    }
}

} // namespace
