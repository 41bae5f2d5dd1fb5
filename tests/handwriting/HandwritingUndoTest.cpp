// Undo steps that no longer fit the score: a step whose bar or stroke is gone is applied not at
// all (what it had applied goes back) and the history that no longer describes the score goes;
// strokes whose neighbours are both gone go at the end of their bar; a clef or time signature
// undone or redone leaves the bars it holds for to be read again; a bar saved twice comes back
// once, and a signature moved across bars comes back in every part; undo and redo leave no
// selection and no pen track behind.
#include "input/InkTestSupport.h"

#include "handwriting/HandwritingUndo.h"
#include "handwriting/input/InkSelection.h"
#include "handwriting/input/PenTrack.h"

#include <string>
#include <vector>

namespace {

class UndoFitTest : public InkTest
{
protected:
    void SetUp() override
    {
        InkTest::SetUp();
        clearUndoHistory();
        UndoServices() = {};
    }
    void TearDown() override
    {
        clearUndoHistory();
        UndoServices() = {};
        InkTest::TearDown();
    }
    static std::vector<int32_t> BarIds(int32_t part)
    {
        std::vector<int32_t> v;
        for (CInkBar* b = TrackModel.tracks[part].firstBar; b; b = b->next)
            v.push_back(b->id);
        return v;
    }
    static void DropStroke(CInkBar* bar, CInkStroke* s)
    {
        CInkStroke* ref = s;
        removeStroke(bar, &ref, false, false, true);
    }
};

// Bars: one record of the step unlinks a bar that exists, the other names a bar that is gone;
// undo meets the missing one first or last.
TEST_F(UndoFitTest, AStepWithABarThatIsGoneChangesNothing)
{
    for (const bool missingFirst : {true, false}) {
        clearUndoHistory();
        resetInkParts();
        MakeParts(2, 3);
        CTrack& t = TrackModel.tracks[1];
        CInkBar* added = insertBar(t.lastBar, false, 1, false, false);
        UndoStep* step = nullptr;
        if (missingFirst)
            recordBarAdded(&step, 1, 987654);
        recordBarAdded(&step, 1, added->id);
        if (!missingFirst)
            recordBarAdded(&step, 1, 987654);
        const std::vector<int32_t> before = BarIds(1);
        TrackModel.currentTrack = 0;
        EXPECT_FALSE(undoOrRedo(true)) << missingFirst;
        EXPECT_EQ(BarIds(1), before) << missingFirst;
        EXPECT_EQ(TrackModel.currentTrack, 0) << missingFirst;
        // The history no longer describes the score: nothing is left to undo or redo.
        EXPECT_FALSE(canUndo()) << missingFirst;
        EXPECT_FALSE(canRedo()) << missingFirst;
        EXPECT_EQ(undoStepCount(), 0) << missingFirst;
    }
}

// Strokes: a bar edit whose moved stroke was taken away unrecorded; the stroke changed in the same
// edit is swapped first and must be swapped back.
TEST_F(UndoFitTest, ABarEditWithAStrokeThatIsGoneChangesNothing)
{
    MakeParts(1, 2);
    CInkBar* bar = TrackModel.tracks[0].lastBar;
    CInkStroke* a = AddStroke(bar, {{10, 10}, {20, 20}});
    AddStroke(bar, {{30, 30}, {40, 40}});
    CInkStroke* c = AddStroke(bar, {{50, 50}, {60, 50}});
    ASSERT_TRUE(a && c);
    const int32_t width = bar->width;
    pushUndoEntry(kCurrentPart, bar, true);
    offsetStroke(a, 5, -3);   // moved
    c->points[1].x = 65;      // changed
    bar->width = width + 40;
    UndoStep* step = nullptr;
    recordUndoEdit(&step);
    ASSERT_TRUE(step);
    DropStroke(bar, a);       // gone, with no record of it
    const std::string before = StrokeText(bar);
    EXPECT_FALSE(undoOrRedo(true));
    EXPECT_EQ(StrokeText(bar), before);
    EXPECT_EQ(bar->width, width + 40);
    EXPECT_FALSE(canUndo());
}

// A deleted stroke comes back after its earlier neighbour, else before its later one, else (both
// gone) at the end, keeping the rest of the bar.
TEST_F(UndoFitTest, DeletedStrokesComeBackByTheirNeighbours)
{
    struct Case {
        std::string gone;       // neighbours of M taken away, unrecorded, before the undo
        std::string expected;   // the bar's strokes after the undo
    } cases[] = {{"", "LMRO"}, {"L", "MRO"}, {"R", "LMO"}, {"LR", "OM"}};
    for (const Case& c : cases) {
        clearUndoHistory();
        resetInkParts();
        MakeParts(1, 2);
        CInkBar* bar = TrackModel.tracks[0].lastBar;
        std::string names = "LMRO";
        std::vector<CInkStroke*> strokes;
        for (int i = 0; i < 4; ++i)
            strokes.push_back(AddStroke(bar, {{10 * i, 10}, {10 * i + 2, 12}}));
        // By id: a dropped stroke is freed, the undo brings back a copy.
        std::vector<int32_t> ids;
        for (CInkStroke* s : strokes)
            ids.push_back(s->id);
        auto nameOf = [&](int32_t id) {
            for (size_t i = 0; i < ids.size(); ++i)
                if (ids[i] == id)
                    return names[i];
            return '?';
        };
        pushUndoEntry(kCurrentPart, bar, true);
        DropStroke(bar, strokes[1]);
        UndoStep* step = nullptr;
        recordUndoEdit(&step);
        ASSERT_TRUE(step) << c.gone;
        for (char g : c.gone)
            DropStroke(bar, strokes[names.find(g)]);
        ASSERT_TRUE(undoOrRedo(true)) << c.gone;
        std::string live;
        for (CInkStroke* t = bar->firstStroke; t; t = t->next)
            live += nameOf(t->id);
        EXPECT_EQ(live, c.expected) << c.gone;
    }
}

// A clef or time signature written into a bar, undone and redone: the bars after it that it holds
// for are read again each time, as writing or deleting it marks them; plain ink only its own bar.
// Before, only the bar of the step was read again, and the bars after it kept the notes of the
// clef or time signature the undo had taken away or brought back.
TEST_F(UndoFitTest, UndoingAClefOrTimeSignatureLeavesTheBarsItHoldsForToBeReadAgain)
{
    struct Case {
        const char* what;
        uint8_t type;   // 0: plain ink
        bool following;
    } cases[] = {{"a clef", InkSymbolClef, true}, {"a time signature", InkSymbolTimeSignature, true},
                 {"plain ink", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearUndoHistory();
        resetInkParts();
        MakeParts(1, 4);
        std::vector<CInkBar*> bars;
        for (CInkBar* b = TrackModel.tracks[0].firstBar; b; b = b->next)
            bars.push_back(b);
        TrackModel.tracks[0].currentBar = bars[1];
        pushUndoEntry(kCurrentPart, bars[1], true);
        CInkStroke* s = AddStroke(bars[1], {{50, 100}, {60, 300}});
        if (c.type == InkSymbolClef)
            AddSymbol<InkClefPayload>(s, c.type, false);
        else if (c.type == InkSymbolTimeSignature)
            AddSymbol<InkTimeSigPayload>(s, c.type, false);
        UndoStep* step = nullptr;
        recordUndoEdit(&step);
        ASSERT_TRUE(step);
        for (const bool undo : {true, false}) {
            for (CInkBar* b : bars)
                b->barFlags &= ~BarNeedsRecognition;
            ASSERT_TRUE(undoOrRedo(undo)) << undo;
            const bool marked[] = {false, true, c.following, c.following};
            for (size_t b = 0; b < bars.size(); ++b)
                EXPECT_EQ(bool(bars[b]->barFlags & BarNeedsRecognition), marked[b]) << "bar " << b << " undo " << undo;
        }
    }
}

// A bar saved twice before its edit is recorded (the press of the tap that selected a stroke, then
// the press that dragged or deleted it) gives one step that puts the bar back once. Before, each
// copy recorded the change: undo put a deleted stroke back twice, or moved a stroke back twice
// as far.
TEST_F(UndoFitTest, ABarSavedTwiceBeforeItsEditComesBackOnce)
{
    struct Case {
        const char* edit;
        bool remove;   // else moved
    } cases[] = {{"a stroke removed", true}, {"a stroke moved", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        clearUndoHistory();
        resetInkParts();
        MakeParts(1, 2);
        CInkBar* bar = TrackModel.tracks[0].lastBar;
        CInkStroke* s = AddStroke(bar, {{10, 10}, {12, 40}});
        const std::string before = StrokeText(bar);
        pushUndoEntry(kCurrentPart, bar, true);
        pushUndoEntry(kCurrentPart, bar, false);
        if (c.remove)
            DropStroke(bar, s);
        else
            offsetStroke(s, 30, 0);
        UndoStep* step = nullptr;
        recordUndoEdit(&step);
        ASSERT_TRUE(step);
        ASSERT_TRUE(undoOrRedo(true));
        EXPECT_EQ(StrokeText(bar), before);
    }
}

// A time signature moved from one bar into the next in a score of two parts moves in both parts;
// the undo step of the move (the two bars saved as the drag saves them) puts it back in both.
// Before, only the current part's bars were saved: undo left the other part's copy in the bar it
// had been moved to, and its own bar without it.
TEST_F(UndoFitTest, ASignatureMovedAcrossBarsComesBackInEveryPart)
{
    MakeParts(2, 4);
    std::vector<CInkBar*> bars[2];
    for (int32_t p = 0; p < 2; ++p)
        for (CInkBar* b = TrackModel.tracks[p].firstBar; b; b = b->next)
            bars[p].push_back(b);
    CInkStroke* mine = nullptr;
    for (int32_t p = 0; p < 2; ++p) {
        CInkStroke* s = AddStroke(bars[p][1], {{50, 100}, {60, 300}});
        AddSymbol<InkTimeSigPayload>(s, InkSymbolTimeSignature, false);
        if (p == 0)
            mine = s;
    }
    TrackModel.currentTrack = 0;
    TrackModel.tracks[0].currentBar = bars[0][1];
    const std::string before[2][2] = {{StrokeText(bars[0][1]), StrokeText(bars[0][2])},
                                      {StrokeText(bars[1][1]), StrokeText(bars[1][2])}};
    mine->flags |= StrokeSelected;
    pushUndoEntry(kCurrentPart, bars[0][1], true);
    pushUndoEntry(kCurrentPart, bars[0][2], false);
    ASSERT_TRUE(moveSelectionToBar(bars[0][2]));
    ASSERT_EQ(bars[1][1]->firstStroke, nullptr);   // the other part's copy went with it
    ASSERT_NE(bars[1][2]->firstStroke, nullptr);
    UndoStep* step = nullptr;
    recordUndoEdit(&step);
    ASSERT_TRUE(step);
    ASSERT_TRUE(undoOrRedo(true));
    for (int32_t p = 0; p < 2; ++p) {
        EXPECT_EQ(StrokeText(bars[p][1]), before[p][0]) << "part " << p;
        EXPECT_EQ(StrokeText(bars[p][2]), before[p][1]) << "part " << p;
    }
}

// Undo and redo put strokes back where they were: nothing stays selected (in any part) and the
// pen track is emptied. Before, both were kept: after redo the moved stroke still showed selected,
// and the next drag would have moved it again from where the step had put it.
TEST_F(UndoFitTest, UndoAndRedoLeaveNothingSelectedAndNoPenTrack)
{
    MakeParts(2, 2);
    CInkBar* bar = TrackModel.tracks[0].lastBar;
    CInkStroke* moved = AddStroke(bar, {{10, 10}, {12, 40}});
    CInkStroke* other = AddStroke(TrackModel.tracks[1].lastBar, {{20, 10}, {22, 40}});
    TrackModel.currentTrack = 0;
    TrackModel.tracks[0].currentBar = bar;
    pushUndoEntry(kCurrentPart, bar, true);
    offsetStroke(moved, 30, 0);
    UndoStep* step = nullptr;
    recordUndoEdit(&step);
    ASSERT_TRUE(step);
    for (const bool undo : {true, false}) {
        SCOPED_TRACE(undo ? "undo" : "redo");
        moved->flags |= StrokeSelected;
        other->flags |= StrokeSelected;
        appendPenTrackPoint(5, 5);
        appendPenTrackPoint(9, 7);
        ASSERT_TRUE(undoOrRedo(undo));
        EXPECT_FALSE(moved->flags & StrokeSelected);
        EXPECT_FALSE(other->flags & StrokeSelected);
        EXPECT_FALSE(hasSelectedStroke(false));
        EXPECT_EQ(PenTrackCount, 0u);
    }
}

} // namespace
