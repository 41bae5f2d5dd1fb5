// Scripted presses on a laid-out test page: the bytes of the staff's stream after double-clicks,
// Option-clicks, Shift- and Command-clicks, area selections, drags, and splitting and joining
// chords; each press saves at most one undo step and marks the score modified.
#include "EditorFixture.h"
#include "FakeWindowSystem.h"

#include "ChordEditing.h"
#include "ItemDrags.h"
#include "OutputView.h"
#include "MouseEditing.h"
#include "UndoRing.h"
#include "Selection.h"
#include "platform/Keys.h"
#include "platform/MouseClicks.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "render/ScoreCoordinates.h"
#include "render/ScoreView.h"
#include "score/EditRecords.h"
#include "score/ItemTests.h"
#include "score/OutputWindowState.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"

#include <vector>
#include <gtest/gtest.h>

using namespace edit_test;

namespace {

class MouseEditingTest : public OutputEditingTest {
protected:
    static bool Press(int32_t code, int px, int py) { return PressAt(code, px, py); }
    void PointerAt(int px, int py) { StorePointerPosition(PointerPoint{int16_t(py + 1), int16_t(px - 1)}); }
    Bytes Staff() const { return Stream(1); }
};

TEST_F(MouseEditingTest, APlainClickOnAChordSelectsTheHeadUnderThePointer)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {14, 16}), Bar(), End()})});
    Press(kClickSingle, 85, AtPosition(16));
    EXPECT_EQ(EditItemIndex, Entry(1, 2));
    EXPECT_EQ(NoteSelectionFlags[0], 0);
    EXPECT_EQ(NoteSelectionFlags[1], 1);
    EXPECT_EQ(LastNotePosition, 16);
    EXPECT_EQ(Seen.undoSteps, 0);
}

// The insertion cursor is drawn at the caret, and a note placed from the keypad or copied goes in
// at the insertion point found from it: a plain click on an empty place of a staff moves both
// there, at any zoom. A click beside the staff, far from every staff or on an item leaves them.
TEST_F(MouseEditingTest, APlainClickOnAnEmptyPlaceOfAStaffPutsTheInsertionPointThere)
{
    struct Case {
        const char* name;
        double zoom;
        int x, y;
        bool moves;
    };
    const Case cases[] = {
        {"between two notes", 1.0, 95, Middle, true},
        {"between two notes at 100 %", 1.33, 95, AtPosition(20), true},
        {"between two notes at 200 %", 2.66, 95, Middle, true},
        {"right of the staff's end", 1.0, 610, Middle, false},
        {"far below every staff", 1.0, 95, Middle + 150, false},
        {"on a note", 1.0, 85, Middle, false},
    };
    for (const Case& c : cases) {
        SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {10}), Note(0, 4, {14}), Bar(), End()})});
        OutputZoom = c.zoom;
        OutputCaret.pageX = OutputCaret.viewLeft = OutputCaret.viewRight = 7;
        PressZoomed(kClickSingle, c.x, c.y);
        if (!c.moves) {
            EXPECT_EQ(OutputCaret.pageX, 7) << c.name;
            EXPECT_EQ(OutputCaret.viewLeft, 7) << c.name;
            continue;
        }
        EXPECT_NEAR(OutputCaret.pageX, c.x, 1) << c.name;
        EXPECT_NEAR(OutputCaret.pageY, c.y, 1) << c.name;
        EXPECT_NEAR(ViewToPageLength(OutputCaret.viewLeft), c.x, 1) << c.name;
        EXPECT_EQ(OutputCaret.viewRight, OutputCaret.viewLeft) << c.name;
        // What goes in next goes in behind the first note, where the cursor stands.
        PickedItemIndex = -1;
        ASSERT_TRUE(PrepareEditRecord(false)) << c.name;
        EXPECT_EQ(EditItemIndex, Entry(1, 2)) << c.name;
        EXPECT_FALSE(EditInsertBefore) << c.name;
    }
    OutputZoom = 1.0;
}

TEST_F(MouseEditingTest, ADoubleClickAddsAHeadAtThePointerClampedToTheStaff)
{
    struct Case {
        int pointerY;
        Bytes expected;
    };
    const Case cases[] = {
        {Middle - 50, Note(0, 4, {14, 16, 31})},   // above the staff's range
        {Middle + 50, Note(0, 4, {1, 14, 16})},    // below it
        {AtPosition(20), Note(0, 4, {14, 16, 20})},
    };
    for (const Case& c : cases) {
        SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {14, 16}), Bar(), End()})});
        Seen.undoSteps = 0;
        Press(kClickSingle, 85, AtPosition(16));
        Press(kClickDouble, 85, c.pointerY);
        EXPECT_EQ(Staff(), Cat({Clef(1), c.expected, Bar(), End()})) << c.pointerY;
        EXPECT_EQ(Seen.undoSteps, 1);
        EXPECT_TRUE(ScoreModified);
        ExpectInStep();
    }
}

TEST_F(MouseEditingTest, ADoubleClickOnAHeadSelectsTheChordAndChangesNothing)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {14, 16}), Bar(), End()})});
    Press(kClickSingle, 85, AtPosition(16));
    const Bytes before = Staff();
    Press(kClickDouble, 85, AtPosition(14));
    EXPECT_EQ(Staff(), before);
    EXPECT_TRUE(AllChordNotesSelected(EditRecord));
    EXPECT_EQ(Seen.undoSteps, 0);
    EXPECT_FALSE(ScoreModified);
}

TEST_F(MouseEditingTest, AChordOf31HeadsTakesNoMore)
{
    std::initializer_list<int> heads = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                        17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 30};
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, heads), Bar(), End()})});
    Press(kClickSingle, 85, AtPosition(16));
    const Bytes before = Staff();
    Press(kClickDouble, 85, Middle - 50);   // position 31 holds no head yet
    EXPECT_EQ(Staff(), before);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(Seen.undoSteps, 0);
}

TEST_F(MouseEditingTest, AnOptionClickCopiesAOneHeadChordToThePointer)
{
    struct Case {
        bool command;
        Bytes copy;
    };
    // The copy takes the pointer's pitch and a stem by its voice; with Command it keeps its own.
    const Case cases[] = {{false, Note(0, 4, {19}, 0x20)}, {true, Note(0, 4, {18})}};
    for (const Case& c : cases) {
        SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {18}), Bar(), End()})});
        Seen.undoSteps = 0;
        Press(kClickSingle, 85, AtPosition(18));
        SetKeyDown(kKeyCommand, c.command);
        Press(kClickSingleOption, 115, AtPosition(19));
        SetKeyDown(kKeyCommand, false);
        EXPECT_EQ(Staff(), Cat({Clef(1), Note(0, 4, {18}), Bar(), c.copy, End()})) << c.command;
        EXPECT_EQ(Seen.undoSteps, 1);
        EXPECT_TRUE(ScoreModified);
        ExpectInStep();
    }
}

TEST_F(MouseEditingTest, AnOptionClickOntoAChordAddsTheCopiedHead)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {14, 16}), Note(0, 4, {18}), Bar(), End()})});
    Press(kClickSingle, 105, AtPosition(18));
    Press(kClickSingleOption, 85, AtPosition(17));
    EXPECT_EQ(Staff(), Cat({Clef(1), Note(0, 4, {14, 16, 17}), Note(0, 4, {18}), Bar(), End()}));
    EXPECT_EQ(Seen.undoSteps, 1);
}

TEST_F(MouseEditingTest, AnOptionClickWithAMultipleSelectionIsRefused)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {14}), Note(0, 4, {18}), Bar(), End()})});
    SelectedItemList[0] = 1;
    SelectedItemList[1] = 2;
    SelectedItemCount = 2;
    const Bytes before = Staff();
    const auto boxes = alerts.texts.size();
    Press(kClickSingleOption, 115, AtPosition(19));
    EXPECT_EQ(Staff(), before);
    EXPECT_EQ(alerts.texts.size(), boxes + 1);
}

TEST_F(MouseEditingTest, CommandAndShiftClicksChangeTheSelection)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {14}), Note(0, 4, {18}), Note(0, 4, {20}), Bar(), End()})});
    const int clef = Entry(1, 0), first = Entry(1, 2), second = Entry(1, 8), third = Entry(1, 14);
    Press(kClickSingle, 65, Middle);   // the clef
    EXPECT_EQ(EditItemIndex, clef);
    SetKeyDown(kKeyCommand, true);
    Press(kClickSingle, 85, AtPosition(14));
    EXPECT_EQ(SelectedItemCount, 2);
    EXPECT_EQ(EditItemIndex, -1);
    Press(kClickSingle, 85, AtPosition(14));   // off again: the clef alone is current
    EXPECT_EQ(SelectedItemCount, 0);
    EXPECT_EQ(EditItemIndex, clef);
    SetKeyDown(kKeyCommand, false);

    SetKeyDown(kKeyShift, true);
    Press(kClickSingle, 105, AtPosition(18));
    ASSERT_EQ(SelectedItemCount, 3);
    EXPECT_EQ(SelectedItemList[0], clef);
    EXPECT_EQ(SelectedItemList[1], first);
    EXPECT_EQ(SelectedItemList[2], second);
    Press(kClickSingle, 125, AtPosition(16));   // on from the highest
    ASSERT_EQ(SelectedItemCount, 4);
    EXPECT_EQ(SelectedItemList[3], third);
    SetKeyDown(kKeyShift, false);

    SetKeyDown(kKeyCommand, true);
    Press(kClickSingle, 145, Middle);   // a bar line does not join a selection
    EXPECT_EQ(SelectedItemCount, 4);
}

TEST_F(MouseEditingTest, AnAreaAroundOneItemMakesItCurrentWithAllItsHeads)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {14, 16}), Note(0, 4, {18}), Bar(), End()})});
    MouseEditingHooks.outputDragMode = [] { return int32_t(1); };
    Press(kClickDrag, 78, Middle - 20);   // empty paper above the first chord
    ASSERT_EQ(MarqueeActive, 1);
    PointerAt(95, Middle + 20);
    LockDragMutex();
    MarqueeDragEnd();
    UnlockDragMutex();
    EXPECT_EQ(EditItemIndex, Entry(1, 2));
    EXPECT_TRUE(AllChordNotesSelected(EditRecord));
    EXPECT_EQ(SelectedItemCount, 0);

    Press(kClickDrag, 10, 10);   // an area touching nothing
    PointerAt(20, 20);
    MarqueeDragEnd();
    EXPECT_EQ(EditItemIndex, -1);
}

TEST_F(MouseEditingTest, TheDragModeAndCommandChooseTheDrag)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {14}), Bar(), End()})});
    static int32_t mode = 0;
    MouseEditingHooks.outputDragMode = [] { return mode; };
    struct Case {
        int32_t mode;
        bool command;
        bool onItem;
        uint8_t ItemDrag, PageDrag, Marquee;
    };
    const Case cases[] = {{0, false, false, 0, 1, 0}, {0, true, false, 0, 0, 1}, {1, false, false, 0, 0, 1},
                          {1, true, true, 0, 1, 0},   {0, false, true, 1, 0, 0}, {1, false, true, 1, 0, 0}};
    for (const Case& c : cases) {
        ResetItemDrags();
        mode = c.mode;
        Press(kClickSingle, 85, AtPosition(14));
        SetKeyDown(kKeyCommand, c.command);
        Press(kClickDrag, c.onItem ? 85 : 200, c.onItem ? AtPosition(14) : Middle + 40);
        SetKeyDown(kKeyCommand, false);
        EXPECT_EQ(ItemDragActive, c.ItemDrag) << c.mode << c.command << c.onItem;
        EXPECT_EQ(PageDragActive, c.PageDrag) << c.mode << c.command << c.onItem;
        EXPECT_EQ(MarqueeActive, c.Marquee) << c.mode << c.command << c.onItem;
        ItemDragEnd();
    }
}

TEST_F(MouseEditingTest, ANoteDragMovesTheSelectedHeadsButNotOntoTwoHeads)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {14, 16, 16}), Bar(), End()})});
    Press(kClickSingle, 85, AtPosition(14));
    ASSERT_EQ(NoteSelectionFlags[0], 1);
    Press(kClickDrag, 85, AtPosition(14));
    ASSERT_EQ(ItemDragActive, 1);
    EXPECT_EQ(Seen.undoSteps, 0);   // the ring itself is the item drag's: tested by the program
    PointerAt(85, AtPosition(16));  // held by two heads
    ItemDragStep();
    EXPECT_EQ(Staff(), Cat({Clef(1), Note(0, 4, {14, 16, 16}), Bar(), End()}));
    PointerAt(85, AtPosition(15));
    ItemDragStep();
    EXPECT_EQ(Staff(), Cat({Clef(1), Note(0, 4, {15, 16, 16}), Bar(), End()}));
    ItemDragEnd();
    EXPECT_EQ(ItemDragActive, 0);
    EXPECT_EQ(UndoStepSaved, 0);
    ExpectInStep();
}

TEST_F(MouseEditingTest, SelectedHeadsMoveTogetherAndStayOnTheStaff)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {20, 28, 30}), Bar(), End()})});
    Press(kClickSingle, 85, AtPosition(16));
    SelectAllChordNotes();
    Press(kClickDrag, 85, AtPosition(16));
    PointerAt(85, AtPosition(21));
    ItemDragStep();
    EXPECT_EQ(Staff(), Cat({Clef(1), Note(0, 4, {21, 29, 31}), Bar(), End()}));
    ItemDragEnd();
}

TEST_F(MouseEditingTest, ATextFollowsThePointerFrom17Pixels)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {14}), Text(9, 0, 0, u"p"), Bar(), End()})});
    const int text = Entry(1, 8);
    PickedItemIndex = text;
    PrepareEditRecord(false);
    const DrawnItemEntry e = *DrawnItemAt(text);
    BeginItemDrag(e.left, -e.top);
    PointerAt(e.left + 1 + 16, e.top - 1);
    ItemDragStep();
    EXPECT_EQ(Stream(1)[8 + 3], 0);
    PointerAt(e.left + 1 + 17, e.top - 1);
    ItemDragStep();
    // 17 pixels at 100 percent are 17 page units, 2 units of 50.8 over 300 dots per inch.
    EXPECT_EQ(Stream(1)[8 + 3], 2);
    ItemDragEnd();
}

// The page has no boxes for the breaks that the drawn items count: a rest behind a system break
// moves from its own box, and only its box moves.
TEST_F(MouseEditingTest, ARestOnTheSecondSystemMovesFromItsOwnBox)
{
    Layout.drawBreaks = true;
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {14}), Bar(), Sys(), Clef(1), Note(0, 4, {14}), Rest(0, 4),
                                 Bar(), End()})});
    const int rest = Entry(1, 18);
    std::vector<std::vector<int32_t>> boxes;
    for (int i = 0; i < Layout.count; ++i) {
        const int32_t* r = edit_test::RectangleOfEntry(i);
        boxes.push_back(r ? std::vector<int32_t>{r[0], r[1], r[2], r[3]} : std::vector<int32_t>{});
    }
    PickedItemIndex = rest;
    PrepareEditRecord(false);
    const DrawnItemEntry e = *DrawnItemAt(rest);
    BeginItemDrag(e.left + 2, -(e.top + 2));
    PointerAt(e.left + 2 - 30, e.top + 2);   // it stops at the note before it
    ItemDragStep();
    ItemDragEnd();
    ExpectInStep();
    ASSERT_FALSE(boxes[size_t(rest)].empty());
    boxes[size_t(rest)][0] -= 10;
    boxes[size_t(rest)][1] -= 10;
    for (int i = 0; i < Layout.count; ++i) {
        const int32_t* r = edit_test::RectangleOfEntry(i);
        const std::vector<int32_t> box = r ? std::vector<int32_t>{r[0], r[1], r[2], r[3]} : std::vector<int32_t>{};
        EXPECT_EQ(box, boxes[size_t(i)]) << "entry " << i;
    }
}

TEST_F(MouseEditingTest, DragUnitsTake300DpiWhenThePageHasNoResolution)
{
    OutputPageData.resolution = 0;
    EXPECT_DOUBLE_EQ(DragUnitScale(254), 254.0 / 300);
    OutputPageData.resolution = -5;
    EXPECT_DOUBLE_EQ(DragUnitScale(50.8), 50.8 / 300);
    OutputPageData.resolution = 600;
    EXPECT_DOUBLE_EQ(DragUnitScale(127), 127.0 / 600);
}

Bytes Joined(Bytes note)
{
    note[1] |= 1;
    return note;
}

TEST_F(MouseEditingTest, SplittingTakesTheSelectedHeadsIntoAChordOfTheirOwn)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {10, 12, 14, 16}), Bar(), End()})});
    Pick(1, 2);
    ClearChordNoteSelection();
    NoteSelectionFlags[2] = NoteSelectionFlags[3] = 1;
    EditUndoDue = 1;
    SplitChordSelection();
    EXPECT_EQ(Bytes(EditRecord, EditRecord + 7), Note(0, 4, {14, 16}));
    EXPECT_EQ(Seen.undoSteps, 1);
    StoreEditRecord(true, 0, EditUndoDue, 1, 0);
    EXPECT_EQ(Staff(), Cat({Clef(1), Note(0, 4, {14, 16}), Joined(Note(0, 4, {10, 12})), Bar(), End()}));
    EXPECT_EQ(Seen.undoSteps, 1);
    ExpectInStep();
}

TEST_F(MouseEditingTest, SplittingAFullySelectedChordDoesNothing)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {10, 12}), Bar(), End()})});
    Pick(1, 2);
    SelectAllChordNotes();
    const Bytes before = Staff();
    SplitChordSelection();
    EXPECT_EQ(Staff(), before);
    EXPECT_EQ(ChordNoteCount(EditRecord), 2);
}

TEST_F(MouseEditingTest, JoiningMergesMatchingChordsThatSoundTogether)
{
    struct Case {
        const char* name;
        Bytes staff, expected;
    };
    const Case cases[] = {
        {"two crotchets", Cat({Clef(1), Note(0, 4, {18}), Joined(Note(0, 4, {14})), Bar(), End()}),
         Cat({Clef(1), Note(0, 4, {14, 18}), Bar(), End()})},
        {"a crotchet and a quaver", Cat({Clef(1), Note(0, 4, {18}), Joined(Note(0, 3, {14})), Bar(), End()}),
         Cat({Clef(1), Note(0, 4, {18}), Joined(Note(0, 3, {14})), Bar(), End()})},
        {"other voices", Cat({Clef(1), Note(0, 4, {18}), Joined(Note(1, 4, {14})), Bar(), End()}),
         Cat({Clef(1), Note(0, 4, {18}), Joined(Note(1, 4, {14})), Bar(), End()})},
        {"a bar line between", Cat({Clef(1), Note(0, 4, {18}), Bar(), Joined(Note(0, 4, {14})), End()}),
         Cat({Clef(1), Note(0, 4, {18}), Bar(), Joined(Note(0, 4, {14})), End()})},
    };
    for (const Case& c : cases) {
        SetScore({Cat({End()}), c.staff});
        Pick(1, 2);
        JoinSimultaneousChords();
        EXPECT_EQ(Staff(), c.expected) << c.name;
        EXPECT_EQ(EditItemIndex, Entry(1, 2)) << c.name;
        ExpectInStep();
    }
}

TEST_F(MouseEditingTest, AJoinKeepsAtMost31Heads)
{
    SetScore({Cat({End()}), Cat({Clef(1),
                                 Note(0, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}),
                                 Joined(Note(0, 4, {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 31})), Bar(), End()})});
    Pick(1, 2);
    JoinSimultaneousChords();
    EXPECT_EQ(Staff(), Cat({Clef(1),
                            Note(0, 4, {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                        17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}),
                            Bar(), End()}));
    ExpectInStep();
}


// The anchors of a drawn item: its rectangle in the page's placement table.
std::vector<int32_t> Anchors(int entry)
{
    const int32_t* r = OutputPageData.rectangles[entry];
    return {r[0], r[1], r[2], r[3]};
}

TEST_F(MouseEditingTest, ANoteDraggedSidewaysStaysBetweenItsNeighbours)
{
    struct Case {
        int nextVoice;
        int pointerX;
        int32_t left;   // of the note's anchors after the step
        bool sharesColumn;   // the next note now sounds with it
    };
    // The press lies 5 units right of the note's start (80); the clef ends at 70. The next note
    // (at 100, 10 wide) of the same voice stops the note's start at 90, one of another voice at 100.
    const Case cases[] = {{0, 85 + 16, 80, false}, {0, 85 + 17, 90, false}, {0, 85 - 10, 70, false},
                          {0, 85 - 30, 70, false}, {1, 85 + 40, 100, true}};
    for (const Case& c : cases) {
        SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {14}), Note(c.nextVoice, 4, {18}), Bar(), End()})});
        const int note = Entry(1, 2);
        Press(kClickSingle, 85, AtPosition(14));
        Press(kClickDrag, 85, AtPosition(14));
        ASSERT_EQ(ItemDragActive, 1);
        Bytes expected = Staff();
        if (c.sharesColumn)
            expected[8 + 1] |= 1;
        if (c.pointerX < 85) {   // the sideways movement begins first
            PointerAt(85 + 20, AtPosition(14));
            ItemDragStep();
        }
        PointerAt(c.pointerX, AtPosition(14));
        ItemDragStep();
        EXPECT_EQ(Anchors(note), (std::vector<int32_t>{c.left, c.left + 10, 92, 108})) << c.pointerX;
        EXPECT_EQ(Staff(), expected) << c.pointerX;   // the stream holds no position of a note
        ItemDragEnd();
        ExpectInStep();
    }
}

TEST_F(MouseEditingTest, APlacedTextTakesThePointersPositionInFifthsOfAMillimetre)
{
    SetScore({Cat({PageText(5, 300, 200, u"Title"), End()}), Cat({Clef(1), Note(0, 4, {14}), Bar(), End()})});
    const int text = Entry(0, 0);
    PickedItemIndex = text;
    PrepareEditRecord(false);
    BeginItemDrag(300 - 1, -(200 + 1));   // the text's corner
    PointerAt(340, 170);
    ItemDragStep();
    // 340 and 170 page units at 300 dots per inch: 340 x 127 / 300 = 143, 170 x 127 / 300 = 71.
    EXPECT_EQ(Stream(0), Cat({PageText(5, 143, 71, u"Title"), End()}));
    EXPECT_EQ(Anchors(EditItemIndex)[0], 340);
    EXPECT_EQ(Anchors(EditItemIndex)[2], 170);
    // The area redrawn covers where the text was and where it went, 64 units around.
    EXPECT_EQ(std::vector<int32_t>(CurrentItemBox, CurrentItemBox + 4), (std::vector<int32_t>{236, 434, 106, 274}));
    ItemDragEnd();
}

Bytes Hairpin(int dx, int start, int length, int end)
{
    const uint16_t w = EncodeSignedWord(dx);
    return {uint8_t(18 * 8 + 7), 7, 0, uint8_t(w), uint8_t(w >> 8), EncodeSignedByte(start),
            uint8_t(length), uint8_t(length >> 8), EncodeSignedByte(end), 1};
}

// A read page keeps its items' boxes in the scan's pixels and draws them at its layout scale (page
// units per pixel); the pointer moves in page units. A dragged item follows the pointer as drawn:
// moved by the page units unscaled, it fell behind the pointer (or ran ahead of it).
TEST_F(MouseEditingTest, AnItemDraggedOnAReadPageFollowsThePointerAtAnyLayoutScale)
{
    struct Case {
        double scale;
        int32_t left;     // a note's or rest's anchor after 18 page units right: 80 + 18 / scale
        int textOffset;   // a dynamic's offset after 30 units up: 30 / scale x 50.8 / 300, truncated
    };
    const Case cases[] = {{1.0, 98, 5}, {0.5, 116, 10}, {1.5, 92, 3}};
    // The note or rest stands at 80 (10 wide); the next note, of another voice, is moved on to 140,
    // where it would stop the note's start at 140.
    const Bytes sideways[] = {Cat({Clef(1), Note(0, 4, {14}), Note(1, 4, {18}), Bar(), End()}),
                              Cat({Clef(1), Rest(0, 4), Note(1, 4, {18}), Bar(), End()})};
    const Bytes dynamic = Cat({Clef(1), Note(0, 4, {14}), Text(9, 0, 0, u"p"), Bar(), End()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        for (const Bytes& staff : sideways) {
            SetScore({Cat({End()}), staff});
            DrawTestPageAtLayoutScale(c.scale);
            const int item = Entry(1, 2);
            for (int next = item + 1; next < Layout.count; ++next) {
                OutputPageData.rectangles[next][0] += 40;
                OutputPageData.rectangles[next][1] += 40;
                Layout.items[next].left = int16_t(Layout.items[next].left + 40 * c.scale);
                Layout.items[next].right = int16_t(Layout.items[next].right + 40 * c.scale);
            }
            PickedItemIndex = item;
            PrepareEditRecord(false);
            const DrawnItemEntry e = *DrawnItemAt(item);
            const int x = e.left + 2, y = AtPosition(14);
            BeginItemDrag(x - 1, -(y + 1));
            PointerAt(x + 18, y);   // past the start distance
            ItemDragStep();
            EXPECT_NEAR(Anchors(item)[0], c.left, 1) << (staff[2] & 7);
            ItemDragEnd();
            ExpectInStep();
        }
        SetScore({Cat({End()}), dynamic});
        DrawTestPageAtLayoutScale(c.scale);
        const int text = Entry(1, 8);
        PickedItemIndex = text;
        PrepareEditRecord(false);
        const DrawnItemEntry e = *DrawnItemAt(text);
        BeginItemDrag(e.left + 1, -(e.top + 1));
        PointerAt(e.left + 2, e.top - 30);
        ItemDragStep();
        EXPECT_EQ(SignedByteValue(Stream(1)[8 + 4]), c.textOffset);
        ItemDragEnd();
    }
}

// A page text placed by a click on a read page has no entry in the page's placement table: its
// anchors come from its drawn box, in page units, which a drag takes to the scan's pixels. Taken
// as pixels, the first drag put the text at the scale's fraction of its place.
TEST_F(MouseEditingTest, APageTextWithoutAPlacementEntryFollowsThePointerAtAnyLayoutScale)
{
    for (const double scale : {1.0, 0.5, 1.5}) {
        SCOPED_TRACE(scale);
        SetScore({Cat({PageText(5, 300, 200, u"Title"), End()}), Cat({Clef(1), Note(0, 4, {14}), Bar(), End()})});
        DrawTestPageAtLayoutScale(scale);
        const int text = Entry(0, 0);
        ASSERT_EQ(text, Layout.count - 1);   // the page's texts are drawn last
        OutputPageData.rectangleCount = int16_t(OutputPageData.rectangleCount - 1);
        ASSERT_EQ(RectangleOfEntry(text), nullptr);
        PickedItemIndex = text;
        PrepareEditRecord(false);
        const DrawnItemEntry e = *DrawnItemAt(text);
        BeginItemDrag(e.left - 1, -(e.top + 1));
        PointerAt(e.left + 40, e.top);
        ItemDragStep();
        ItemDragEnd();
        // Drawn where the pointer went: its stored x (1/127 inch) at 300 dpi times the scale.
        const Bytes page = Stream(0);
        const double unit = 300 * scale / 127;
        EXPECT_NEAR((page[3] | page[4] << 8) * unit, e.left + 40, unit);
    }
}

TEST_F(MouseEditingTest, AHairpinIsDraggedByTheEndUnderThePress)
{
    struct Case {
        const char* name;
        int pressX;   // the hairpin's box runs from 84 to 94
        int dx, dy;
        Bytes expected;
    };
    // Lengths in halves of a millimetre: (pixels + the width 10) x 50.8 / 300, truncated, at least 1.
    const Case cases[] = {
        {"end to the right", 93, 20, 0, Hairpin(0, 2, 5, 2)},
        {"start to the left", 85, -30, 0, Hairpin(0, 2, 6, 2)},
        {"start to the right", 85, 20, 0, Hairpin(0, 2, 1, 2)},
        {"both sideways", 89, 40, 0, Hairpin(0, 2, 12, 2)},
        // Up 30 pixels: the start offset drops by 30 x 50.8 / 300 = 5, the end follows it.
        {"both up", 89, 0, 30, Hairpin(0, -3, 12, -3)},
        {"start up", 85, 0, 30, Hairpin(0, -3, 12, 2)},
    };
    for (const Case& c : cases) {
        SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {14}), Hairpin(0, 2, 12, 2), Bar(), End()})});
        const int hairpin = Entry(1, 8);
        PickedItemIndex = hairpin;
        PrepareEditRecord(false);
        BeginItemDrag(c.pressX - 1, -(79 + 1));
        PointerAt(c.pressX + c.dx, 79 - c.dy);
        ItemDragStep();
        EXPECT_EQ(Staff(), Cat({Clef(1), Note(0, 4, {14}), c.expected, Bar(), End()})) << c.name;
        ItemDragEnd();
        ExpectInStep();
    }
}

TEST_F(MouseEditingTest, AnEndingDraggedByItsRightHalfChangesItsLength)
{
    struct Case {
        int pressX;   // the ending's box runs from 84 to 94
        int dx;
        Bytes expected;
    };
    // The right half sets the length byte to the pixels over 64 (at least 1); the left half moves
    // the ending by 20 x 50.8 / 300 = 3 halves of a millimetre.
    Bytes longer = Text(12, 0, 0, u"1.");
    longer[5] = 3;
    const Case cases[] = {{90, 200, longer}, {90, 20, Text(12, 0, 0, u"1.")}, {85, 20, Text(12, 3, 0, u"1.")}};
    for (const Case& c : cases) {
        SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {14}), Text(12, 0, 0, u"1."), Bar(), End()})});
        PickedItemIndex = Entry(1, 8);
        PrepareEditRecord(false);
        BeginItemDrag(c.pressX - 1, -(79 + 1));
        PointerAt(c.pressX + c.dx, 79);
        ItemDragStep();
        EXPECT_EQ(Staff(), Cat({Clef(1), Note(0, 4, {14}), c.expected, Bar(), End()})) << c.pressX << " " << c.dx;
        ItemDragEnd();
    }
}

TEST_F(MouseEditingTest, ASlurDraggedByOneEndMovesThatEnd)
{
    struct Case {
        const char* name;
        int pressX;   // the slur's box runs from 84 to 94, 84 to 88 down
        std::vector<int32_t> anchors;
        uint8_t byte4;
    };
    // Up 20 pixels from a press 2 units below the slur's top: that end's anchor goes to 64 (the
    // lower one keeps the height of 4); by both ends its offset byte takes the movement, halved.
    const Case cases[] = {
        {"start", 85, {84, 94, 64, 88}, 0},
        {"end", 93, {84, 94, 84, 68}, 0},
        {"both", 89, {84, 94, 84, 88}, 0x8A},
    };
    for (const Case& c : cases) {
        SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {14}), Slur(0), Bar(), End()})});
        const int slur = Entry(1, 8);
        PickedItemIndex = slur;
        PrepareEditRecord(false);
        BeginItemDrag(c.pressX - 1, -(86 + 1));
        PointerAt(c.pressX, 66);
        ItemDragStep();
        EXPECT_EQ(Anchors(slur), c.anchors) << c.name;
        EXPECT_EQ(Stream(1)[8 + 4], c.byte4) << c.name;
        ItemDragEnd();
    }
}

TEST_F(MouseEditingTest, AFreeTextDraggedPastTheNextStaffGoesToItsFirstNote)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {14}), Text(9, 0, 0, u"p"), Bar(), End()}),
              Cat({Clef(1), Note(0, 4, {18}), Bar(), End()})});
    Press(kClickSingle, 89, 79);   // the text, above the first staff's note
    ASSERT_EQ(EditItemIndex, Entry(1, 8));
    Press(kClickDrag, 89, 79);
    ASSERT_EQ(ItemDragActive, 1);
    PointerAt(89, 175);   // below the middle (160) of the second staff
    ItemDragStep();
    // The pointer lies 36 units below the text's place relative to the new staff: 36 x 50.8 / 300.
    EXPECT_EQ(Stream(1), Cat({Clef(1), Note(0, 4, {14}), Bar(), End()}));
    EXPECT_EQ(Stream(2), Cat({Clef(1), Note(0, 4, {18}), Text(9, 0, -6, u"p"), Bar(), End()}));
    EXPECT_EQ(EditItemIndex, Entry(2, 8));
    EXPECT_EQ(CurrentItemStaff, 1);
    EXPECT_EQ(CurrentStaffRow, 1);
    ItemDragEnd();
    ExpectInStep();
}

// The output window as a window of a window system without windows: 800 by 600 pixels of content.
class OutputWindowEditingTest : public MouseEditingTest {
protected:
    void SetUp() override
    {
        MouseEditingTest::SetUp();
        InstallWindowSystem(&system);
        OutputWindow = system.CreateDocumentWindow(DocumentWindowKind::Output);
        system.W(OutputWindow).box = WindowBox{100, 50, 700, 850};
        OutputScrollLimitX = 2000;
        OutputScrollLimitY = 1000;
    }
    void TearDown() override
    {
        InstallWindowSystem(nullptr);
        ResetWindowHandles();
        ResetPointerState();
        MouseEditingTest::TearDown();
    }
    FakeWindowSystem system;
};

TEST_F(OutputWindowEditingTest, AnAreaSelectionHeldNearAnEdgeKeepsScrolling)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {14}), Bar(), End()})});
    MouseEditingHooks.outputDragMode = [] { return int32_t(1); };
    Press(kClickDrag, 200, 300);
    ASSERT_EQ(MarqueeActive, 1);
    struct Step {
        int viewX, viewY;
        int32_t scrollX, scrollY;
    };
    // Each step near an edge moves the view by 64 pixels; away from the edges it stays.
    const Step steps[] = {{400, 598, 0, 64}, {400, 598, 0, 128}, {400, 300, 0, 128}, {798, 300, 64, 128},
                          {400, 2, 64, 64}};
    for (const Step& s : steps) {
        system.W(OutputWindow).redrawRects.clear();
        StorePointerPosition(PointerPoint{int16_t(s.viewY), int16_t(s.viewX)});
        MarqueeDragStep();
        system.RunQueued();
        EXPECT_FALSE(system.W(OutputWindow).redrawRects.empty()) << "the band between the corners";
        EXPECT_EQ(OutputScrollX, s.scrollX) << s.viewX << " " << s.viewY;
        EXPECT_EQ(OutputScrollY, s.scrollY) << s.viewX << " " << s.viewY;
    }
}

TEST_F(OutputWindowEditingTest, ScrollingToAnItemCentresItWhenItIsOutOfSightOrForced)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {14}), Bar(), End()})});
    const int note = Entry(1, 2);   // 80 to 90 across, 92 to 108 down
    ScrollToItem(note, false, nullptr);
    EXPECT_EQ(OutputScrollX, 0);   // in sight
    EXPECT_EQ(OutputScrollY, 0);
    ScrollToItem(note, true, nullptr);
    EXPECT_EQ(OutputScrollX, 0);   // centred would be before the page's start
    OutputZoom = 10.0;             // 800 to 900 across, 920 to 1080 down
    int32_t box[4];
    ScrollToItem(note, false, box);
    EXPECT_EQ(OutputScrollX, 850 - 400);
    EXPECT_EQ(OutputScrollY, 1000 - 300);
    // On the screen: the content's frame (left 50, top 100) less the offsets.
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{400, 500, 320, 480}));
    ScrollToItem(DrawnItemCount(), true, nullptr);   // no such item: nothing moves
    EXPECT_EQ(OutputScrollX, 450);
}

// The cursor stands across its row: a click that moves it redraws the row, from the old place to
// the new; a click on a note leaves it, and the row is not redrawn for it.
TEST_F(OutputWindowEditingTest, AClickThatMovesTheCursorRedrawsItsRow)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {10}), Note(0, 4, {14}), Bar(), End()})});
    OutputViewState.pageWidthView = 600;
    StaffRowTop[0] = Middle - 40;   // the row's band as the page drawing leaves it
    StaffRowBottom[0] = Middle + 40;
    struct Case { const char* name; int x; bool redraws; };
    const Case cases[] = {{"an empty place", 95, true}, {"a note", 85, false}};
    for (const Case& c : cases) {
        PutCaretAtPagePoint(7, Middle);
        system.W(OutputWindow).redrawRects.clear();
        Press(kClickSingle, c.x, Middle);
        system.RunQueued();
        bool covered = false;
        for (const WindowBox& r : system.W(OutputWindow).redrawRects) {
            // Kept as x, y, width, height in left, top, right, bottom.
            const bool across = r.left <= 7 && r.left + r.right >= c.x;
            const bool down = r.top <= Middle && r.top + r.bottom >= Middle;
            covered = covered || (across && down);
        }
        EXPECT_EQ(covered, c.redraws) << c.name;
    }
    StaffRowTop[0] = StaffRowBottom[0] = 0;
    OutputViewState.pageWidthView = 0;
}

TEST_F(OutputWindowEditingTest, TheCursorStaysOnItsRowAndAClickOnAnotherRowTakesItFromThere)
{
    const Bytes staff = Cat({Clef(1), Note(0, 4, {10}), Note(0, 4, {14}), Bar(), End()});
    SetScore({Cat({End()}), staff, staff});
    OutputViewState.pageWidthView = 600;
    const int rowMiddle[2] = {Middle, Middle + 60};
    // The rows' bands as the page drawing leaves them, the second one far down, so that the
    // redraw of one band does not reach the other.
    const int bandMiddle[2] = {Middle, Middle + 400};
    for (int r = 0; r < 2; ++r) {
        StaffRowTop[r] = bandMiddle[r] - 25;
        StaffRowBottom[r] = bandMiddle[r] + 25;
    }
    const auto redrawnAcross = [&](int y) {
        for (const WindowBox& r : system.W(OutputWindow).redrawRects)   // x, y, width, height
            if (r.left <= 95 && r.left + r.right >= 95 && r.top <= y && r.top + r.bottom >= y)
                return true;
        return false;
    };
    Press(kClickSingle, 95, rowMiddle[0]);   // an empty place of the first row
    system.RunQueued();
    ASSERT_EQ(OutputCaret.row, 0);
    // The pointer wandering over the second row leaves the caret where it was put.
    OutputViewPointerMoved(95, rowMiddle[1] + 1, false);
    ASSERT_EQ(CurrentStaffRow, 1);
    EXPECT_EQ(OutputCaret.row, 0);
    system.W(OutputWindow).redrawRects.clear();
    Press(kClickSingle, 95, rowMiddle[1]);
    system.RunQueued();
    EXPECT_EQ(OutputCaret.row, 1);
    EXPECT_TRUE(redrawnAcross(bandMiddle[1])) << "the row the cursor comes to";
    EXPECT_TRUE(redrawnAcross(bandMiddle[0])) << "the row the cursor leaves";
    for (int r = 0; r < 2; ++r)
        StaffRowTop[r] = StaffRowBottom[r] = 0;
    OutputViewState.pageWidthView = 0;
}

TEST_F(OutputWindowEditingTest, ThePointerMovingWithNoButtonKeepsTheStaffUnderIt)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {14}), Bar(), End()}), Cat({Clef(1), Note(0, 4, {18}), Bar(), End()})});
    OutputViewPointerMoved(84, 160 + 1, false);
    EXPECT_EQ(CurrentStaffRow, 1);
    OutputViewPointerMoved(84, 100 + 1, true);   // a drag leaves it to the drag
    EXPECT_EQ(CurrentStaffRow, 1);
    OutputViewPointerMoved(84, 100 + 1, false);
    EXPECT_EQ(CurrentStaffRow, 0);
    EXPECT_EQ(PickedItemIndex, -1);   // the picked item is the last press's
}

} // namespace
