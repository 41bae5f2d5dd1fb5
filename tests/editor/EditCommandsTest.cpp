// Command codes of the output window on a laid-out test page: a code applied to every item of a
// multiple selection under one undo step, the keys refused during a drag, and the Notes menu's
// invisibility and staff moves with the undo steps they save.
#include "EditorFixture.h"

#include "EditCommands.h"
#include "Clipboard.h"
#include "ItemDrags.h"
#include "KeypadLayouts.h"
#include "KeypadPresses.h"
#include "KeyboardEditing.h"
#include "MouseEditing.h"
#include "Selection.h"
#include "UndoRing.h"
#include "platform/Keys.h"
#include "render/ScoreView.h"
#include "score/EditRecords.h"
#include "score/ItemTests.h"
#include "score/OutputWindowState.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace edit_test;

namespace {

// Puts the view, the selection and the mouse, drag and keyboard state back around each test, as
// the commands read them from globals. Staff 1 gets five lines because the tests edit that staff.
class EditCommandsTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        ResetScoreView();
        StaffLineCount[1] = 5;
        ResetSelection();
        ResetMouseEditing();
        ResetItemDrags();
        ResetKeyboardEditing();
    }
    void TearDown() override
    {
        ResetKeyboardEditing();
        ResetItemDrags();
        ResetSelection();
        ResetScoreView();
        EditorTest::TearDown();
    }
    // Steps saved through the ring and through the stores.
    int StepsSaved() const { return UndoCount + Seen.undoSteps; }
    // Builds a multiple selection from stream offsets in staff 1. The offsets are turned into
    // entries of the laid-out page, so the score must be set first. The current item is cleared,
    // which makes the commands work on the list.
    void Select(std::initializer_list<int> offsets)
    {
        SelectedItemCount = 0;
        for (int o : offsets)
            SelectedItemList[SelectedItemCount++] = int16_t(Entry(1, o));
        EditItemIndex = -1;
    }
    // Gives a copy of a note with its byte 2 replaced. The tests use 0x18 of that byte for where
    // the note is drawn and the bits from 0x20 up for the articulation.
    static Bytes Drawn(Bytes note, uint8_t byte2)
    {
        note[2] = byte2;
        return note;
    }
};

TEST_F(EditCommandsTest, DeletingFiveSelectedItemsSavesOneStepAndLeavesNoSelection)
{
    // Clef 0, rests 2 4 6 8 10, bar 12, end 13.
    SetScore({Cat({End()}), Cat({Clef(1), Rest(0, 2), Rest(0, 3), Rest(0, 2), Rest(0, 3), Rest(0, 2), Bar(), End()})});
    Select({2, 4, 6, 8, 10});
    // Every deletion moves the items behind it two bytes forward, so the command must keep the
    // remaining selected entries in line with the stream. If it did not, a rest would survive or
    // the bar line would go.
    EXPECT_TRUE(OutputWindowKeyCommand(127));
    EXPECT_EQ(Stream(1), Cat({Clef(1), Bar(), End()}));
    EXPECT_EQ(StepsSaved(), 1);
    EXPECT_EQ(SelectedItemCount, 0);
    EXPECT_EQ(EditItemIndex, -1);
    EXPECT_TRUE(ScoreModified);
    ExpectInStep();
}

// A note here takes six bytes, hence offsets 2 and 8. Code 399 raises each selected note by one
// position, 10 to 11 and 12 to 13, and unlike deletion it leaves both selected.
TEST_F(EditCommandsTest, AKeyForEverySelectedChordMovesEachAndKeepsTheSelection)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {10}), Note(0, 4, {12}), Bar(), End()})});
    Select({2, 8});
    EXPECT_TRUE(OutputWindowKeyCommand(399));
    EXPECT_EQ(Stream(1), Cat({Clef(1), Note(0, 4, {11}), Note(0, 4, {13}), Bar(), End()}));
    EXPECT_EQ(StepsSaved(), 1);
    EXPECT_EQ(SelectedItemCount, 2);
}

TEST_F(EditCommandsTest, AMultipleSelectionEditRefitsTheSlursOfItsRows)
{
    // A slur over three notes whose notes are gone: after the edit it spans none.
    SetScore({Cat({End()}), Cat({Clef(1), Slur(0, 3), Rest(0, 2), Rest(0, 3), Bar(), End()})});
    // The slur takes five bytes after the clef, which puts the rests at 7 and 9. Code 88 leaves
    // the rests themselves unchanged, so the slur's count going from 3 to 0 comes from the refit
    // alone.
    Select({7, 9});
    EXPECT_TRUE(OutputWindowKeyCommand(88));
    EXPECT_EQ(Stream(1), Cat({Clef(1), Slur(0, 0), Rest(0, 2), Rest(0, 3), Bar(), End()}));
    ExpectInStep();
}

// The two refusals differ in their result: in the performance view the delete key counts as
// handled and returns true, while during a drag each code returns false. Neither may save an undo
// step.
TEST_F(EditCommandsTest, DeleteInThePerformanceViewAndKeysDuringADragChangeNothing)
{
    SetScore({Cat({End()}), Cat({Clef(1), Rest(0, 2), Rest(0, 3), Bar(), End()})});
    const Bytes before = Stream(1);
    Select({2, 4});
    OutputViewState.performanceView = true;
    EXPECT_TRUE(OutputWindowKeyCommand(127));
    OutputViewState.performanceView = false;
    EXPECT_EQ(Stream(1), before);
    ItemDragActive = 1;
    for (uint32_t code : {127u, 8u, 24u, 398u, 1u})
        EXPECT_FALSE(OutputWindowKeyCommand(code)) << code;
    ItemDragActive = 0;
    EXPECT_EQ(Stream(1), before);
    EXPECT_EQ(StepsSaved(), 0);
}

// The two bits of 0x18 hold one choice: 0 for the note's own staff, 0x08 for the staff above, 0x10
// for the one below and both for invisible. Toggling an invisible note brings it back to its own
// staff, so 0x1A becomes 0x02 and the unrelated 0x02 is kept.
TEST_F(EditCommandsTest, ToggleInvisibilityOfNotesAndSingleRests)
{
    struct Case {
        Bytes item, toggled;   // toggled empty: unchanged
    };
    const Case cases[] = {
        {Drawn(Note(0, 4, {10}), 0x1A), Drawn(Note(0, 4, {10}), 0x02)},
        {Drawn(Note(0, 4, {10}), 0x02), Drawn(Note(0, 4, {10}), 0x1A)},
        {Drawn(Note(0, 4, {10}), 0x0A), Drawn(Note(0, 4, {10}), 0x1A)},   // drawn above: invisible
        {Rest(1, 2), Bytes{0x25, 0x60}},
        {MultiRest(4), {}},
    };
    for (const Case& c : cases) {
        SetScore({Cat({End()}), Cat({Clef(1), c.item, Bar(), End()})});
        // Each case expects its own count of steps, so the ring must be empty before the toggle.
        ResetUndoRing();
        Pick(1, 2);
        ToggleSelectionInvisibility();
        EXPECT_EQ(Stream(1), Cat({Clef(1), c.toggled.empty() ? c.item : c.toggled, Bar(), End()}));
        EXPECT_EQ(StepsSaved(), c.toggled.empty() ? 0 : 1);
    }
}

// A note can go one staff up or down from its own. Moving up from 0x08 is already at the limit and
// must not save an empty undo step; the two moves down pass through 0 to 0x10 and save one step
// each.
TEST_F(EditCommandsTest, MovingANoteToTheStaffAboveTwiceChangesNothingTheSecondTime)
{
    SetScore({Cat({End()}), Cat({Clef(1), Drawn(Note(0, 4, {10}), 0x08), Bar(), End()})});   // drawn above
    const Bytes before = Stream(1);
    Pick(1, 2);
    MoveSelectionToStaff(-1);
    EXPECT_EQ(Stream(1), before);
    EXPECT_EQ(StepsSaved(), 0);
    MoveSelectionToStaff(+1);
    EXPECT_EQ(Stream(1), Cat({Clef(1), Note(0, 4, {10}), Bar(), End()}));
    EXPECT_EQ(StepsSaved(), 1);
    MoveSelectionToStaff(+1);
    EXPECT_EQ(Stream(1), Cat({Clef(1), Drawn(Note(0, 4, {10}), 0x10), Bar(), End()}));
    EXPECT_EQ(StepsSaved(), 2);
}

TEST_F(EditCommandsTest, KeypadButtonsBelowFiveAndTheClearingKeyDoNothing)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {10}), Bar(), End()})});
    const Bytes before = Stream(1);
    for (int button : {0, 4, KeypadFirstKey}) {
        EXPECT_FALSE(ApplyKeypadButton(0, button));
        EXPECT_EQ(Stream(1), before);
        EXPECT_EQ(PlacingSymbol, 0);
        EXPECT_EQ(KeypadInsertPending, 0);
    }
}

// The button returns false although it has an effect: the insertion is armed, and the layout
// number 2 is kept for the click that completes it.
TEST_F(EditCommandsTest, AKeypadVoiceButtonWithNothingSelectedArmsTheInsertionForTheNextClick)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {10}), Bar(), End()})});
    ResetSelection();
    EXPECT_FALSE(ApplyKeypadButton(2, 7));
    EXPECT_EQ(PlacingSymbol, 1);
    EXPECT_EQ(KeypadInsertPending, 1);
    EXPECT_EQ(KeypadPendingLayout, 2);
    EXPECT_EQ(KeypadInsertNew, 0);
    // The flags are cleared by hand, so that the next test does not start with an insertion
    // waiting.
    KeypadInsertPending = 0;
    PlacingSymbol = 0;
}

TEST_F(EditCommandsTest, AKeypadKeyReachesEverySelectedChordUnderOneStep)
{
    // Tab 1, key 2: staccato (articulation code 5 in byte 2).
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {10}), Note(0, 4, {12}), Bar(), End()})});
    // The lit flag decides the direction of the press: with 1 the articulation is put on the
    // selected chords, with 0 it is taken off. Code 5 in the top three bits gives 5 * 32 = 0xA0.
    KeypadLitFlags[8] = 1;
    Select({2, 8});
    EXPECT_FALSE(ApplyKeypadButton(0, KeypadFirstKey + 2));
    EXPECT_EQ(Stream(1), Cat({Clef(1), Drawn(Note(0, 4, {10}), 0xA0), Drawn(Note(0, 4, {12}), 0xA0), Bar(), End()}));
    EXPECT_EQ(StepsSaved(), 1);
    EXPECT_EQ(SelectedItemCount, 2);
    EXPECT_EQ(EditItemIndex, -1);
    EXPECT_TRUE(ScoreModified);
    // Pressed again with one chord selected, the key goes off that chord, which becomes current.
    KeypadLitFlags[8] = 0;
    Select({8});
    ApplyKeypadButton(0, KeypadFirstKey + 2);
    EXPECT_EQ(Stream(1), Cat({Clef(1), Drawn(Note(0, 4, {10}), 0xA0), Note(0, 4, {12}), Bar(), End()}));
    // A selection of one is turned into the current item, so the list ends empty and the index
    // points at the chord. The selection of two above stayed a list.
    EXPECT_EQ(SelectedItemCount, 0);
    EXPECT_EQ(EditItemIndex, Entry(1, 8));
    ExpectInStep();
    std::memset(KeypadLitFlags, 0, sizeof KeypadLitFlags);
}

} // namespace
