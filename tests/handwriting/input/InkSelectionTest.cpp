// Strokes picked by a tap, a lasso or a track across bars, on a part of five bars a thousand wide.
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/InkInterpretation.h"
#include "handwriting/input/InkSelection.h"

#include "InkTestSupport.h"

#include <cmath>
#include <vector>

namespace {

class Selection : public InkTest
{
protected:
    std::vector<CInkBar*> bars;
    int32_t margin = 0;

    void SetUp() override
    {
        InkTest::SetUp();
        SelectionHasFixedStroke = false;
        PenGestureState = 0;
        setBarRangeSelection(nullptr, nullptr);
        MakeParts(1, 5);
        for (CInkBar* b = TrackModel.tracks[0].firstBar; b; b = b->next) {
            b->width = 1000;
            bars.push_back(b);
        }
        margin = leftMarginInRowUnits();
    }
    void TearDown() override
    {
        setBarRangeSelection(nullptr, nullptr);
        SelectionHasFixedStroke = false;
        InkTest::TearDown();
    }
    int32_t Left(int32_t bar) const { return margin + 1000 * bar; }
    static CInkStroke* Line(CInkBar* bar, InkPoint a, InkPoint b, int32_t steps = 20)
    {
        if (!appendStroke(uint32_t(steps + 1), bar, true))
            return nullptr;
        CInkStroke* s = bar->lastStroke;
        for (int32_t i = 0; i <= steps; ++i)
            s->points[i] = {a.x + (b.x - a.x) * i / steps, a.y + (b.y - a.y) * i / steps};
        bar->EndStroke = s;
        return s;
    }
    static void Recognised(CInkStroke* s, uint8_t kind)
    {
        CInterpItem* item = newInterpItem();
        item->kind = kind;
        appendStrokeItem(s, item);
        s->flags |= StrokeRecognised;
    }
    static bool Selected(const CInkStroke* s) { return s->flags & StrokeSelected; }
};

} // namespace

TEST_F(Selection, RightAndBottomEdgesLieOutside)
{
    const InkRect r{10, 20, 30, 40};
    struct Case {
        int32_t x, y, margin;
        bool inside;
    } cases[] = {{20, 10, 0, true}, {39, 29, 0, true}, {40, 20, 0, false}, {30, 30, 0, false},
                 {19, 10, 0, false}, {40, 29, 1, true}, {41, 29, 1, false}, {15, 5, 5, true}};
    for (const Case& c : cases)
        EXPECT_EQ(pointInRectWithMargin(c.x, c.y, r, c.margin), c.inside) << c.x << "," << c.y;
}

TEST_F(Selection, PolygonContainmentComputesFarCoordinatesExactly)
{
    // Coordinates whose cross products overflow 32 bits.
    const InkPoint square[] = {{-100000, -100000}, {100000, -100000}, {100000, 100000}, {-100000, 100000}};
    EXPECT_TRUE(pointInPolygon({0, 0}, square, 4));
    EXPECT_TRUE(pointInPolygon({99999, -99999}, square, 4));
    EXPECT_FALSE(pointInPolygon({100001, 0}, square, 4));
    EXPECT_EQ(crossProduct({0, 0}, {100000, 0}, {0, 100000}), 10000000000LL);
}

TEST_F(Selection, ATapInsideTwoStrokesTakesTheRecognisedThenTheNearerCentre)
{
    CInkBar* bar = bars[1];
    // Both strokes pass through the tap at (500, 200) and their own bounds hold it.
    const InkPoint centred[2] = {{400, 100}, {600, 300}};   // box centre at the tap
    const InkPoint offCentre[2] = {{480, 200}, {800, 200}}; // box centre 140 to the right
    struct Case {
        uint8_t firstKind, secondKind;   // 0 unrecognised, else a recognised item of that kind
        int32_t winner;
    } cases[] = {{0, 1, 1}, {1, 0, 0}, {0, 0, 0}, {1, 1, 0}, {18, 1, 1}, {0, 18, 0}};
    for (const Case& c : cases) {
        clearBarStrokes(bar);
        CInkStroke* a = Line(bar, centred[0], centred[1]);
        CInkStroke* b = Line(bar, offCentre[0], offCentre[1]);
        if (c.firstKind)
            Recognised(a, c.firstKind);
        if (c.secondKind)
            Recognised(b, c.secondKind);
        InkPoint origin{};
        const CInkStroke* found = findStrokeAt(Left(1) + 500, 200, &origin, 0, false);
        EXPECT_EQ(found, c.winner == 0 ? a : b) << int(c.firstKind) << " " << int(c.secondKind);
        EXPECT_EQ(origin.x, Left(1));
    }
}

TEST_F(Selection, ATapOnAShapeStrokeSelectsItAlone)
{
    CInkBar* bar = TrackModel.tracks[0].currentBar;
    CInkStroke* other = Line(bar, {100, 100}, {300, 100});
    CInkStroke* shape = Line(bar, {200, 50}, {200, 150});
    shape->flags |= StrokeTapSelectable;
    other->flags |= StrokeSelected;
    InkPoint origin{};
    EXPECT_FALSE(selectAt(Left(4) + 200, 100, &origin, false));
    EXPECT_TRUE(Selected(shape));
    EXPECT_FALSE(Selected(other));
    EXPECT_TRUE(selectAt(Left(4) + 200, 100, &origin, false));   // already selected
}

TEST_F(Selection, ALassoTakesAStrokeWithAtMostFortyPercentOfItsPointsOutside)
{
    CInkBar* bar = TrackModel.tracks[0].currentBar;
    struct Case {
        int32_t lassoRight;   // the lasso spans x from 0 to here; the stroke runs 0 to 1000
        bool taken;
    } cases[] = {{1010, true}, {640, true}, {540, false}};
    for (const Case& c : cases) {
        clearBarStrokes(bar);
        CInkStroke* s = Line(bar, {5, 200}, {1000, 200}, 99);
        const int32_t l = Left(4);
        CInkStroke lasso;
        InkPoint corners[] = {{l - 20, 100}, {l + c.lassoRight, 100}, {l + c.lassoRight, 300}, {l - 20, 300}};
        lasso.points = corners;
        lasso.pointCount = 4;
        EXPECT_EQ(selectStrokesInLasso(&lasso, InkPoint{}, true), c.taken) << c.lassoRight;
        EXPECT_EQ(Selected(s), c.taken);
        lasso.points = nullptr;
    }
    // A small stroke has no allowance: one point outside keeps it out.
    clearBarStrokes(bar);
    CInkStroke* small = Line(bar, {100, 200}, {120, 200}, 10);
    const int32_t l = Left(4);
    CInkStroke lasso;
    InkPoint corners[] = {{l + 50, 100}, {l + 119, 100}, {l + 119, 300}, {l + 50, 300}};
    lasso.points = corners;
    lasso.pointCount = 4;
    EXPECT_FALSE(selectStrokesInLasso(&lasso, InkPoint{}, true));
    EXPECT_FALSE(Selected(small));
    lasso.points = nullptr;
}

TEST_F(Selection, ATrackAcrossBarsSelectsTheBarsItMostlyCovers)
{
    struct Case {
        int32_t fromBar, fromPercent, toBar, toPercent;
        int32_t first, last;   // -1: no range
    } cases[] = {
        {1, 30, 3, 70, 1, 3},   // the second to the fourth bar
        {1, 50, 3, 50, 2, 2},   // only the third
        {0, 50, 2, 70, 1, 2},   // from the header bar: from the second
        {1, 10, 1, 90, -1, -1}, // inside one bar: no range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fromBar * 100 + c.fromPercent);
        clearPenTrack();
        appendPenTrackPoint(Left(c.fromBar) + 10 * c.fromPercent, 200);
        appendPenTrackPoint(Left(c.toBar) + 10 * c.toPercent, 210);
        const bool range = selectWithPenTrack(true);
        CInkBar *first = nullptr, *last = nullptr;
        getBarRangeSelection(&first, &last);
        EXPECT_EQ(range, c.first >= 0);
        EXPECT_EQ(first, c.first >= 0 ? bars[size_t(c.first)] : nullptr);
        EXPECT_EQ(last, c.last >= 0 ? bars[size_t(c.last)] : nullptr);
    }
}

// A bar range outlives none of the bars it ends: freed with the score or deleted, they take the
// range with them. Before, it went on naming the freed bars; bars made later at the same addresses
// became a range nobody had selected, and a copy took them whole (the canvas paste test failed
// after the clipboard tests in one process). A bar freed inside the range leaves it.
TEST_F(Selection, ABarRangeGoesWithTheBarsThatEndIt)
{
    struct Case {
        const char* what;
        int32_t deleted;   // the bar deleted, -1: the score emptied
        bool kept;
    } cases[] = {{"the score emptied", -1, false}, {"its first bar deleted", 1, false},
                 {"its last bar deleted", 3, false}, {"a bar inside it deleted", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetInkParts();
        MakeParts(1, 5);
        CInkBar* first = barAtIndex(0, 1);
        CInkBar* last = barAtIndex(0, 3);
        setBarRangeSelection(first, last);
        if (c.deleted < 0)
            resetInkParts();
        else
            ASSERT_TRUE(deleteBar(0, barAtIndex(0, c.deleted), false, false, false));
        EXPECT_EQ(hasBarRangeSelection(), c.kept);
    }
}

TEST_F(Selection, DeletingKeepsBarlinesAndTheHeaderSymbols)
{
    CInkBar* header = bars[0];
    TrackModel.tracks[0].currentBar = header;
    CInkStroke* clef = AddStroke(header, {{100, 100}, {140, 300}});
    AddSymbol<InkClefPayload>(clef, InkSymbolClef, true);
    CInkStroke* barline = AddStroke(header, {{990, 100}, {990, 300}});
    AddSymbol<InkBarlinePayload>(barline, InkSymbolBarline, false);
    CInkStroke* plain = AddStroke(header, {{400, 100}, {450, 150}});
    for (CInkStroke* s : {clef, barline, plain})
        selectStroke(s);
    EXPECT_TRUE(SelectionHasFixedStroke);
    deleteSelectedStrokes(false);
    std::vector<CInkStroke*> left;
    for (CInkStroke* s = header->firstStroke; s; s = s->next)
        left.push_back(s);
    EXPECT_EQ(left, (std::vector<CInkStroke*>{clef, barline}));
}

// Deleting selected strokes leaves each bar they were taken from to be read again, in every part,
// and no other. Before, no bar was marked: their notation kept the deleted notes.
TEST_F(Selection, DeletingLeavesTheBarsItTookStrokesFromToBeReadAgain)
{
    XHAddTrack(TrackModel, 1, 1, false, false, -1, false);
    for (int32_t b = 0; b < 5; ++b)
        insertBar(nullptr, false, 1, false, false);
    struct Case {
        const char* what;
        bool inFirstPart, inSecondPart;
    } cases[] = {{"a stroke of the current part", true, false},
                 {"a stroke of the other part's bar at its index", false, true},
                 {"one of each", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CInkBar* first = bars[2];
        CInkBar* second = barAtIndex(1, 2);
        CInkBar* untouched = bars[3];
        ASSERT_NE(second, nullptr);
        TrackModel.tracks[0].currentBar = first;
        CInkStroke* a = Line(first, {Left(2) + 100, 200}, {Left(2) + 100, 400});
        CInkStroke* b = Line(second, {Left(2) + 300, 200}, {Left(2) + 300, 400});
        Line(untouched, {Left(3) + 100, 200}, {Left(3) + 100, 400});
        for (CInkBar* bar : {first, second, untouched})
            bar->barFlags &= ~BarNeedsRecognition;
        if (c.inFirstPart)
            selectStroke(a);
        if (c.inSecondPart)
            selectStroke(b);
        deleteSelectedStrokes(false);
        EXPECT_EQ(bool(first->barFlags & BarNeedsRecognition), c.inFirstPart);
        EXPECT_EQ(bool(second->barFlags & BarNeedsRecognition), c.inSecondPart);
        EXPECT_FALSE(untouched->barFlags & BarNeedsRecognition);
        clearStrokeSelection(false);
    }
}

// A clef deleted, placed as a symbol or read from the ink, leaves its bar and the bars after it
// up to the next clef to be read again, as a dropped clef does: they were read with it. Before,
// only its own bar was read again, and the bars after it kept the notes the gone clef gave them.
TEST_F(Selection, DeletingAClefLeavesTheBarsItHeldForToBeReadAgain)
{
    struct Case {
        const char* what;
        bool symbol;
    } cases[] = {{"a clef placed as a symbol", true}, {"ink read as a clef", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (CInkBar* b : bars)
            clearBarStrokes(b);
        CInkStroke* clef = Line(bars[1], {Left(1) + 50, 150}, {Left(1) + 80, 450});
        if (c.symbol)
            AddSymbol<InkClefPayload>(clef, InkSymbolClef, false)->kind = 7;
        else
            Recognised(clef, ItemClef);
        CInkStroke* next = Line(bars[3], {Left(3) + 50, 150}, {Left(3) + 80, 450});
        AddSymbol<InkClefPayload>(next, InkSymbolClef, false);
        for (CInkBar* b : bars)
            b->barFlags &= ~BarNeedsRecognition;
        TrackModel.tracks[0].currentBar = bars[1];
        selectStroke(clef);
        deleteSelectedStrokes(false);
        ASSERT_EQ(bars[1]->firstStroke, nullptr);
        const bool marked[] = {false, true, true, false, false};
        for (size_t b = 0; b < bars.size(); ++b)
            EXPECT_EQ(bool(bars[b]->barFlags & BarNeedsRecognition), marked[b]) << "bar " << b;
    }
}

// A clef or time signature moved to another bar, either way, leaves every bar whose reading it
// changed to be read again: the bar it left, the bar it reached and those after it up to the next
// of its kind. Before, a moved clef marked only the bar it left up to its new bar, and a signature
// moved on stopped short of its new bar, so the bars it now leads kept their old notes.
TEST_F(Selection, AClefOrSignatureMovedToAnotherBarLeavesTheBarsItLeadsToBeReadAgain)
{
    struct Case {
        const char* what;
        uint8_t type;
        int32_t from, to;
    } cases[] = {{"a clef moved on", InkSymbolClef, 1, 2},
                 {"a clef moved back", InkSymbolClef, 3, 1},
                 {"a time signature moved on", InkSymbolTimeSignature, 1, 2},
                 {"a time signature moved back", InkSymbolTimeSignature, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (CInkBar* b : bars)
            clearBarStrokes(b);
        CInkStroke* moved = Line(bars[c.from], {Left(c.from) + 50, 150}, {Left(c.from) + 80, 450});
        CInkStroke* next = Line(bars[4], {Left(4) + 50, 150}, {Left(4) + 80, 450});
        for (CInkStroke* s : {moved, next})
            if (c.type == InkSymbolClef)
                AddSymbol<InkClefPayload>(s, InkSymbolClef, false);
            else
                AddSymbol<InkTimeSigPayload>(s, InkSymbolTimeSignature, false);
        for (CInkBar* b : bars)
            b->barFlags &= ~BarNeedsRecognition;
        TrackModel.tracks[0].currentBar = bars[c.from];
        selectStroke(moved);
        moveSelectionToBar(bars[c.to]);
        ASSERT_EQ(bars[c.from]->firstStroke, nullptr);
        ASSERT_NE(bars[c.to]->firstStroke, nullptr);
        for (size_t b = 0; b < bars.size(); ++b)
            EXPECT_EQ(bool(bars[b]->barFlags & BarNeedsRecognition), b >= 1 && b <= 3) << "bar " << b;
        clearStrokeSelection(false);
    }
}

TEST_F(Selection, MovingTheSelectionKeepsItsPlaceInTheRowAndItsItems)
{
    CInkBar* from = bars[2];
    CInkBar* to = bars[3];
    TrackModel.tracks[0].currentBar = from;
    CInkStroke* head = Line(from, {600, 200}, {620, 210}, 2);
    CInkStroke* dot = Line(from, {640, 205}, {644, 209}, 2);
    CInkStroke* barline = AddStroke(from, {{990, 100}, {990, 300}});
    AddSymbol<InkBarlinePayload>(barline, InkSymbolBarline, false);
    CInterpItem* h = newInterpItem();
    h->kind = ItemHeadFilled, h->id = 3, h->rect = InkRect{200, 600, 210, 620};
    appendStrokeItem(head, h);
    CInterpItem* d = newInterpItem();
    d->kind = ItemDot, d->id = 4, d->parentId = 3, d->rect = InkRect{205, 640, 209, 644};
    appendStrokeItem(dot, d);
    for (CInkStroke* s : {head, dot, barline})
        s->flags |= StrokeSelected;
    moveSelectionToBar(to);
    // The barline stays; the two strokes moved 1000 left in their new bar, the same place in the row.
    EXPECT_EQ(from->firstStroke, barline);
    EXPECT_EQ(barline->next, nullptr);
    ASSERT_NE(to->firstStroke, nullptr);
    const CInkStroke* movedHead = to->firstStroke;
    const CInkStroke* movedDot = movedHead->next;
    ASSERT_NE(movedDot, nullptr);
    EXPECT_EQ(movedHead->points[0].x, 600 - 1000);
    EXPECT_EQ(movedHead->items[0]->rect.left, 600 - 1000);
    EXPECT_EQ(movedDot->items[0]->parentId, movedHead->items[0]->id);
    EXPECT_EQ(to->EndStroke, movedDot);
}
