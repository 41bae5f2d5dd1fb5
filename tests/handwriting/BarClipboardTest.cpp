// The bar clipboard on a small score: strokes copied from a lower staff land on the staff the paste
// point names, a clipboard led by a time signature always goes to the upper staff, bars pasted
// onto an empty bar take its place, cutting bars leaves the other parts as they were, a pasted
// clef leaves the bars it leads to be read again, and undoing a pasted time signature takes it
// from every part.
#include "handwriting/BarClipboard.h"
#include "handwriting/HandwritingUndo.h"
#include "handwriting/input/InkInterpretation.h"
#include "handwriting/input/InkSelection.h"
#include "input/InkTestSupport.h"

#include <string>
#include <vector>

namespace {

class BarClipboardTest : public InkTest
{
protected:
    void SetUp() override
    {
        InkTest::SetUp();
        resetBarClipboard();
    }
    void TearDown() override
    {
        resetBarClipboard();
        InkTest::TearDown();
    }
    static int32_t BarCount(int32_t part)
    {
        int32_t n = 0;
        while (barAtIndex(part, n))
            ++n;
        return n;
    }
    static void MakeTwoStaves()
    {
        for (int32_t i = 0; CInkBar* b = barAtIndex(0, i); ++i)
            b->staffCount = 2;
    }
    static int32_t TopOf(const CInkStroke* s)
    {
        InkRect r;
        getStrokeBounds(s, InkPoint{}, &r, false, false);
        return r.top;
    }
    static int32_t RowX(CInkBar* bar, int32_t dx)
    {
        InkPoint p;
        barLeftX(&p, 0, bar);
        return p.x + dx;
    }
};

TEST_F(BarClipboardTest, StrokesKeepTheirPlaceOnTheStaffThePastePointNames)
{
    MakeParts(1, 4);
    MakeTwoStaves();
    const int32_t upper = staffTopY(0, 2), lower = staffTopY(1, 2);
    const int32_t middle = (staffBottomY(0, 2) + lower) / 2;
    CInkBar* source = barAtIndex(0, 1);
    CInkBar* target = barAtIndex(0, 2);
    selectStroke(AddStroke(source, {{40, lower + 10}, {44, lower + 30}}));
    TrackModel.tracks[0].currentBar = source;
    copyToClipboard();
    ASSERT_FALSE(isClipboardEmpty());
    EXPECT_EQ(clipboardBars()->staffCount, 1u);   // taken from the lower staff

    struct Case {
        int32_t pasteY, expectedTop;
    } cases[] = {
        {upper + 5, upper + 10},    // the upper half of a two-staff bar: the upper staff
        {middle - 1, upper + 10},
        {middle, lower + 10},       // from the middle down: the lower staff
    };
    for (const Case& c : cases) {
        clearStrokeSelection(false);
        TrackModel.tracks[0].currentBar = target;
        const int32_t before = StrokeCount(target);
        pasteFromClipboard(RowX(target, 100), c.pasteY);
        ASSERT_EQ(StrokeCount(target), before + 1) << c.pasteY;
        EXPECT_EQ(TopOf(target->lastStroke), c.expectedTop) << c.pasteY;
    }
    EXPECT_EQ(StrokeCount(source), 1);   // copying took nothing away
}

TEST_F(BarClipboardTest, AClipboardLedByATimeSignatureGoesToTheUpperStaff)
{
    MakeParts(1, 4);
    MakeTwoStaves();
    const int32_t upper = staffTopY(0, 2), lower = staffTopY(1, 2);
    CInkBar* source = barAtIndex(0, 1);
    CInkStroke* sig = AddStroke(source, {{20, upper + 4}, {30, upper + 24}});
    AddSymbol<InkTimeSigPayload>(sig, InkSymbolTimeSignature, false);
    selectStroke(sig);
    TrackModel.tracks[0].currentBar = source;
    copyToClipboard();
    CInkBar* target = barAtIndex(0, 3);
    TrackModel.tracks[0].currentBar = target;
    pasteFromClipboard(RowX(target, 80), lower + 20);   // a point on the lower staff
    ASSERT_GE(StrokeCount(target), 1);
    EXPECT_LT(TopOf(target->firstStroke), (staffBottomY(0, 2) + lower) / 2);
}

TEST_F(BarClipboardTest, BarsPastedOntoAnEmptyBarTakeItsPlaceAndCutsStayInTheirPart)
{
    MakeParts(2, 5);
    CInkBar* inked = barAtIndex(0, 1);
    AddStroke(inked, {{30, 40}, {34, 90}});
    setBarRangeSelection(inked, inked);
    copyToClipboard();
    clearBarRangeSelection();
    EXPECT_EQ(ClipboardMode, -1);

    // Onto the empty last-but-one bar: it is replaced, so no part grows.
    CInkBar* empty = barAtIndex(0, 3);
    TrackModel.tracks[0].currentBar = empty;
    pasteFromClipboard(RowX(empty, 5), 40);
    EXPECT_EQ(BarCount(0), 5);
    EXPECT_EQ(BarCount(1), 5);
    EXPECT_EQ(StrokeCount(barAtIndex(0, 3)), 1);

    // Onto the right half of a bar with ink: added after it, an empty bar beside it in part 1.
    TrackModel.tracks[0].currentBar = inked;
    pasteFromClipboard(RowX(inked, inked->width - 2), 40);
    EXPECT_EQ(BarCount(0), 6);
    EXPECT_EQ(BarCount(1), 6);
    EXPECT_EQ(StrokeCount(barAtIndex(0, 1)), 1);
    EXPECT_EQ(StrokeCount(barAtIndex(0, 2)), 1);
    EXPECT_TRUE(isBarEmpty(barAtIndex(1, 2), true, false));
    EXPECT_FALSE(isClipboardEmpty());   // a paste keeps the clipboard

    // Cutting two bars of part 0 leaves part 1 alone.
    setBarRangeSelection(barAtIndex(0, 1), barAtIndex(0, 2));
    cutToClipboard();
    EXPECT_EQ(BarCount(0), 4);
    EXPECT_EQ(BarCount(1), 6);
    int32_t held = 0;
    for (const CInkBar* b = clipboardBars(); b; b = b->next)
        ++held;
    EXPECT_EQ(held, 2);
}

// A pasted clef, as strokes or in a pasted bar, placed or read from the ink, leaves the bars it
// now leads up to the next clef to be read again. Before, only the bar it went into was marked,
// and the bars after it kept the notes the clef before it gave them.
TEST_F(BarClipboardTest, APastedClefLeavesTheBarsItLeadsToBeReadAgain)
{
    struct Case {
        const char* what;
        bool wholeBar, symbol;
        std::vector<bool> marked;   // by index after the paste
    } cases[] = {{"strokes, a placed clef", false, true, {false, true, true, false, false}},
                 {"strokes, ink read as a clef", false, false, {false, true, true, false, false}},
                 // Pasted after bar 1 as a new bar 2: the old bars 2 on move up one.
                 {"a whole bar", true, true, {false, false, true, true, false, false}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetBarClipboard();
        resetInkParts();
        MakeParts(1, 5);
        CInkBar* target = barAtIndex(0, 1);
        CInkBar* source = barAtIndex(0, 4);
        AddStroke(target, {{30, 40}, {34, 90}});   // ink, so a bar pasted in its right half goes after it
        CInkStroke* nextClef = AddStroke(barAtIndex(0, 3), {{20, 20}, {30, 120}});
        AddSymbol<InkClefPayload>(nextClef, InkSymbolClef, false);
        CInkStroke* clef = AddStroke(source, {{20, 20}, {30, 120}});
        if (c.symbol)
            AddSymbol<InkClefPayload>(clef, InkSymbolClef, false);
        else
            AddItem(clef, ItemClef, 1, 0, 20, 30);
        TrackModel.tracks[0].currentBar = source;
        if (c.wholeBar) {
            setBarRangeSelection(source, source);
            copyToClipboard();
            clearBarRangeSelection();
        } else {
            selectStroke(clef);
            copyToClipboard();
            clearStrokeSelection(false);
        }
        for (int32_t i = 0; CInkBar* b = barAtIndex(0, i); ++i)
            b->barFlags &= ~BarNeedsRecognition;
        TrackModel.tracks[0].currentBar = target;
        pasteFromClipboard(RowX(target, c.wholeBar ? target->width - 2 : 100), 40);
        ASSERT_EQ(BarCount(0), int32_t(c.marked.size()));
        for (size_t i = 0; i < c.marked.size(); ++i)
            EXPECT_EQ(bool(barAtIndex(0, int32_t(i))->barFlags & BarNeedsRecognition), c.marked[i]) << "bar " << i;
    }
}

// A time signature pasted as strokes into one part of a score of two parts is written into the
// other part's bar too; undoing the paste takes it away there as well. Before, only the bar pasted
// into was saved for undo, and the other part kept the signature.
TEST_F(BarClipboardTest, UndoingAPastedTimeSignatureTakesItFromEveryPart)
{
    clearUndoHistory();
    setBarRangeSelection(nullptr, nullptr);
    MakeParts(2, 4);
    CInkBar* source = barAtIndex(0, 3);
    CInkBar* target = barAtIndex(0, 1);
    CInkBar* twin = barAtIndex(1, 1);
    CInkStroke* time = AddStroke(source, {{20, 20}, {30, 120}});
    AddSymbol<InkTimeSigPayload>(time, InkSymbolTimeSignature, false);
    TrackModel.tracks[0].currentBar = source;
    selectStroke(time);
    copyToClipboard();
    clearStrokeSelection(false);
    const std::string before = StrokeText(twin);
    TrackModel.tracks[0].currentBar = target;
    pasteFromClipboard(RowX(target, 100), 40);
    ASSERT_NE(target->firstStroke, nullptr);
    ASSERT_NE(StrokeText(twin), before);   // the other part took it too
    ASSERT_TRUE(undoOrRedo(true));
    EXPECT_EQ(target->firstStroke, nullptr);
    EXPECT_EQ(StrokeText(twin), before);
    clearUndoHistory();
}

} // namespace
