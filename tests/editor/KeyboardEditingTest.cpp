// Keys on a laid-out test page: digits adding intervals and typing frets (with a clock of the
// test's own), the pitch keys, select all, Escape, and stepping the selection with Tab and the
// arrows; the bytes of the staff's stream and the selection after each key.
#include "EditorFixture.h"

#include "ItemDrags.h"
#include "KeyboardEditing.h"
#include "RhythmErrorList.h"
#include "MouseEditing.h"
#include "Selection.h"
#include "UndoRing.h"
#include "platform/Keys.h"
#include "render/ScoreView.h"
#include "score/EditRecords.h"
#include "score/ItemTests.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace edit_test;

namespace {

int32_t TestClock = 0;

class KeyboardEditingTest : public OutputEditingTest {
protected:
    void SetUp() override
    {
        OutputEditingTest::SetUp();
        StaffIsTab[1] = 0;
        TestClock = 1000;
        FretDigitClock = [] { return TestClock; };
    }
    void TearDown() override
    {
        StaffIsTab[1] = 0;
        OutputEditingTest::TearDown();
    }
    // A staff of a clef, one chord and a bar line; the chord is current with the given heads selected.
    void ChordCurrent(std::initializer_list<int> positions, std::initializer_list<int> selected)
    {
        SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, positions), Bar(), End()})});
        Pick(1, 2);
        ClearChordNoteSelection();
        for (int s : selected)
            NoteSelectionFlags[s] = 1;
        Seen.undoSteps = 0;
    }
    Bytes Staff() const { return Stream(1); }
    Bytes WithChord(const Bytes& chord) const { return Cat({Clef(1), chord, Bar(), End()}); }
};

TEST_F(KeyboardEditingTest, DigitsAddAnIntervalAboveOrBelowTheSelectedHeadsWithinTheStaff)
{
    struct Case {
        std::initializer_list<int> heads, selected;
        uint32_t code;
        Bytes expected;   // empty: unchanged
        int selectedPosition;
    };
    const Case cases[] = {
        {{29}, {0}, '3', Note(0, 4, {29, 31}), 31},
        {{30}, {0}, '3', {}, 0},                       // 32 lies outside the staff
        {{10, 14}, {0}, '5', {}, 0},                   // 14 is taken already
        {{10, 14}, {0, 1}, '2', Note(0, 4, {10, 14, 15}), 15},
        {{10, 14}, {1}, 132 + '4', Note(0, 4, {10, 11, 14}), 11},   // Shift-4: below the lowest
        {{2}, {0}, 132 + '3', {}, 0},                  // position 0
        {{10}, {0}, '1', {}, 0},                       // 0 and 1 add nothing
        {{10}, {0}, '0', {}, 0},
    };
    for (const Case& c : cases) {
        ChordCurrent(c.heads, c.selected);
        const Bytes before = Staff();
        OutputWindowKeyEdit(c.code);
        if (c.expected.empty()) {
            EXPECT_EQ(Staff(), before) << c.code;
            EXPECT_EQ(Seen.undoSteps, 0) << c.code;
            continue;
        }
        EXPECT_EQ(Staff(), WithChord(c.expected)) << c.code;
        EXPECT_EQ(Seen.undoSteps, 1);
        for (int i = 0; i < ChordNoteCount(EditRecord); ++i)
            EXPECT_EQ(NoteSelectionFlags[i] != 0, (EditRecord[5 + i] & 31) == c.selectedPosition) << c.code << " " << i;
        ExpectInStep();
    }
}

TEST_F(KeyboardEditingTest, FretDigitsWithinASecondMakeOneNumberUpTo31)
{
    struct Typed {
        int digit;
        int32_t at;   // hundredths of a second
    };
    struct Case {
        std::vector<Typed> keys;
        int fret;
    };
    const Case cases[] = {
        {{{1, 1000}, {2, 1050}}, 12},
        {{{3, 1000}, {5, 1050}}, 5},    // 35 is above 31
        {{{1, 1000}, {2, 1100}}, 2},    // a second's pause starts a new number
        {{{2, 1000}, {9, 1099}}, 29},
        {{{1, 1000}, {2, 1050}, {7, 1090}}, 27},   // only the last digit is kept
        {{{0, 1000}}, 0},
    };
    for (const Case& c : cases) {
        StaffIsTab[1] = 1;
        StaffLineCount[1] = 6;
        SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {0}), Bar(), End()})});
        Pick(1, 2);
        EditRecord[5] = uint8_t((3 << 5) | 4);   // string 3, fret 4
        StoreEditRecord(true, 0, 0, 1, 0);
        Pick(1, 2);
        ClearChordNoteSelection();
        NoteSelectionFlags[0] = 1;
        ResetKeyboardEditing();
        FretDigitClock = [] { return TestClock; };
        for (const Typed& k : c.keys) {
            TestClock = k.at;
            OutputWindowKeyEdit(uint32_t('0' + k.digit));
        }
        const Bytes staff = Staff();
        EXPECT_EQ(staff[2 + 5], uint8_t((3 << 5) | c.fret)) << c.fret;
    }
}

TEST_F(KeyboardEditingTest, PitchKeysMoveTheSelectedHeadsWithinTheStaff)
{
    struct Case {
        std::initializer_list<int> heads, selected;
        uint32_t code;
        Bytes expected;   // empty: unchanged
    };
    const Case cases[] = {
        {{1, 5}, {1}, 398, {}},                         // the lowest head is at 1 already
        {{5}, {0}, 430, Note(0, 4, {1})},               // Command-Down stops at 1
        {{20}, {0}, 430, Note(0, 4, {13})},
        {{31}, {0}, 399, {}},
        {{27}, {0}, 431, Note(0, 4, {31})},
        {{10, 12}, {0, 1}, 399, Note(0, 4, {11, 13})},
        {{10, 12}, {1}, 398, Note(0, 4, {10, 11})},
    };
    for (const Case& c : cases) {
        ChordCurrent(c.heads, c.selected);
        const Bytes before = Staff();
        EXPECT_TRUE(OutputWindowKeyEdit(c.code));
        EXPECT_EQ(Staff(), c.expected.empty() ? before : WithChord(c.expected)) << c.code;
        EXPECT_EQ(Seen.undoSteps, c.expected.empty() ? 0 : 1) << c.code;
    }
}

TEST_F(KeyboardEditingTest, OptionWithThePitchKeysMovesTheHeadSelectionAndWraps)
{
    struct Case {
        std::initializer_list<int> selected;
        uint32_t code;
        int expected;
    };
    const Case cases[] = {
        {{0}, 398, 2},       // from the lowest to the highest
        {{1}, 398, 0},
        {{2}, 399, 0},       // from the highest to the lowest
        {{0, 1, 2}, 398, 2}, // all: the highest
        {{0, 1, 2}, 399, 0},
        {{0}, 399, 1},
    };
    for (const Case& c : cases) {
        ChordCurrent({4, 8, 12}, c.selected);
        SetKeyDown(kKeyOption, true);
        const Bytes before = Staff();
        EXPECT_TRUE(OutputWindowKeyEdit(c.code));
        SetKeyDown(kKeyOption, false);
        EXPECT_EQ(Staff(), before);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(NoteSelectionFlags[i] != 0, i == c.expected) << c.code << " " << i;
    }
}

TEST_F(KeyboardEditingTest, ShiftPageUpArrivesAsAPageKeyAndLeavesTheNotesAlone)
{
    ChordCurrent({10}, {0});
    SetKeyDown(kKeyShift, true);
    const uint32_t up = TranslateKeyPress(116u << 8), down = TranslateKeyPress(121u << 8);
    SetKeyDown(kKeyShift, false);
    EXPECT_EQ(up, 415u);
    EXPECT_EQ(down, 414u);
    EXPECT_EQ(TranslateKeyPress(116u << 8), 415u);
    SetKeyDown(kKeyShift, true);
    EXPECT_EQ(TranslateKeyPress(126u << 8), 415u);   // Shift-Up stays the Page Up code
    SetKeyDown(kKeyShift, false);
    const Bytes before = Staff();
    OutputWindowKeyEdit(up);
    EXPECT_EQ(Staff(), before);
}

TEST_F(KeyboardEditingTest, SelectAllTakesAtMost1024ItemsAndLeavesOutBarLinesAndTimeSignatures)
{
    // Two staves of 1,000 rests each, a bar line and a time signature at their ends.
    Bytes staff;
    for (int i = 0; i < 1000; ++i)
        staff = Cat({staff, Rest(0, 2)});
    staff = Cat({staff, Bar(), Time(4, 2), End()});
    StaffLineCount[2] = 5;
    SetScore({Cat({End()}), staff, staff});
    ASSERT_EQ(DrawnItemCount(), 2004);
    OutputWindowKeyEdit(1);
    ASSERT_EQ(SelectedItemCount, 1024);
    EXPECT_EQ(EditItemIndex, -1);
    for (int i = 0; i < SelectedItemCount; ++i)
        EXPECT_EQ(DrawnItemRecord(SelectedItemList[i])[0] & 7, 5) << i;

    SetScore({Cat({End()}), Cat({Time(4, 2), Note(0, 4, {12}), Bar(), End()})});
    OutputWindowKeyEdit(1);
    EXPECT_EQ(SelectedItemCount, 0);
    EXPECT_EQ(EditItemIndex, Entry(1, 2));   // the one item taken becomes current
}

TEST_F(KeyboardEditingTest, EscapeDuringADragPutsTheItemBackAndEndsTheDrag)
{
    ChordCurrent({10}, {0});
    const Bytes before = Staff();
    ASSERT_TRUE(SaveUndoStep());
    EditRecord[5] = 14;
    StoreEditRecord(true, 0, 0, 1, 0);
    ASSERT_NE(Staff(), before);
    ItemDragActive = 1;
    EXPECT_FALSE(OutputWindowKeyEdit('3'));   // every other key is refused meanwhile
    EXPECT_TRUE(OutputWindowKeyEdit(27));
    EXPECT_EQ(ItemDragActive, 0);
    EXPECT_EQ(Staff(), before);
}

TEST_F(KeyboardEditingTest, EscapeClearsTheSelectionButNotWhileARecordWaitsToBePlaced)
{
    ChordCurrent({10}, {0});
    PlacingSymbol = 1;
    EXPECT_FALSE(OutputWindowKeyEdit(27));
    EXPECT_GE(EditItemIndex, 0);
    PlacingSymbol = 0;
    EXPECT_TRUE(OutputWindowKeyEdit(27));
    EXPECT_EQ(EditItemIndex, -1);
    EXPECT_EQ(SelectedItemCount, 0);
}

TEST_F(KeyboardEditingTest, EscapeUnhighlightsARhythmErrorBarBeforeItClearsTheSelection)
{
    ChordCurrent({10}, {0});
    RhythmErrorList.highlighted = 2;
    EXPECT_TRUE(OutputWindowKeyEdit(27));
    EXPECT_EQ(RhythmErrorList.highlighted, -1);
    EXPECT_GE(EditItemIndex, 0);
    EXPECT_TRUE(OutputWindowKeyEdit(27));
    EXPECT_EQ(EditItemIndex, -1);
}

TEST_F(KeyboardEditingTest, InThePerformanceViewTheArrowsTurnPagesAndEditNothing)
{
    ChordCurrent({10}, {0});
    const Bytes before = Staff();
    OutputViewState.performanceView = true;
    for (uint32_t code : {398u, 399u, 430u, 431u, 394u, 396u})
        OutputWindowKeyEdit(code);
    OutputViewState.performanceView = false;
    EXPECT_EQ(Staff(), before);
    EXPECT_EQ(EditItemIndex, Entry(1, 2));
    EXPECT_EQ(Seen.undoSteps, 0);
}

TEST_F(KeyboardEditingTest, DuringAReadingRunTheKeysEditNothing)
{
    ChordCurrent({10}, {0});
    const Bytes before = Staff();
    ScoreServices services = InstalledScoreServices;
    services.readingInProgress = [] { return true; };
    InstallScoreServices(services);
    for (uint32_t code : {398u, 399u, 430u, uint32_t('3'), 88u, 127u})
        OutputWindowKeyEdit(code);
    services.readingInProgress = nullptr;
    InstallScoreServices(services);
    EXPECT_EQ(Staff(), before);
    EXPECT_EQ(Seen.undoSteps, 0);
}

class SteppingTest : public KeyboardEditingTest {
protected:
    // Clef 0, note 2, bar 9, note 10, time 16, rest 18, end.
    void SetUp() override
    {
        KeyboardEditingTest::SetUp();
        SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {8, 12}), Bar(), Note(1, 4, {10}), Time(3, 2), Rest(0, 2),
                                     End()})});
    }
    std::vector<int> Selection() const
    {
        std::vector<int> s(SelectedItemList, SelectedItemList + std::max<int16_t>(SelectedItemCount, 0));
        return s;
    }
};

TEST_F(SteppingTest, TabAndTheArrowsStepToTheNextItemAndStopAtTheEnds)
{
    struct Case {
        int fromOffset;   // -1: nothing selected
        uint32_t code;
        int toOffset;
    };
    const Case cases[] = {
        {0, 394, 2},     // Tab
        {2, 394, 9},     // a bar line is a step of its own
        {9, 394, 10},
        {10, 394, 16},   // and so is a time signature
        {18, 394, 18},   // the last item: unchanged
        {18, 397, 18},   // Right at the last item
        {0, 410, 0},     // Shift-Tab at the first
        {10, 396, 9},    // Left
        {-1, 394, 2},    // nothing selected: Tab reaches index 1
        {-1, 410, 18},   // Shift-Tab the last item
    };
    for (const Case& c : cases) {
        ResetSelection();
        if (c.fromOffset >= 0)
            Pick(1, c.fromOffset);
        EXPECT_TRUE(OutputWindowKeyEdit(c.code));
        EXPECT_EQ(EditItemIndex, Entry(1, c.toOffset)) << c.fromOffset << " " << c.code;
        EXPECT_EQ(SelectedItemCount, 0);
    }
    Pick(1, 0);
    OutputWindowKeyEdit(394);
    EXPECT_TRUE(NoteSelectionFlags[1] && !NoteSelectionFlags[0]);   // the chord's highest head
    EXPECT_EQ(LastNotePosition, 12);
}

TEST_F(SteppingTest, ShiftRightExtendsTheSelectionAndNeverTakesABarLine)
{
    Pick(1, 2);
    EXPECT_TRUE(OutputWindowKeyEdit(413));
    EXPECT_EQ(Selection(), (std::vector<int>{Entry(1, 2), Entry(1, 10)}));
    EXPECT_TRUE(OutputWindowKeyEdit(413));
    EXPECT_EQ(Selection(), (std::vector<int>{Entry(1, 2), Entry(1, 10), Entry(1, 18)}));
    EXPECT_TRUE(OutputWindowKeyEdit(413));   // at the end the range stays
    EXPECT_EQ(Selection(), (std::vector<int>{Entry(1, 2), Entry(1, 10), Entry(1, 18)}));
    EXPECT_TRUE(OutputWindowKeyEdit(412));   // Shift-Left moves the lower end
    EXPECT_EQ(Selection(), (std::vector<int>{Entry(1, 0), Entry(1, 2), Entry(1, 10), Entry(1, 18)}));
}

TEST_F(SteppingTest, SteppingOntoTheNextStaffMovesTheCaretOntoItsMiddle)
{
    SetScore({Cat({End()}), Cat({Clef(1), Rest(0, 2), Bar(), End()}), Cat({Clef(1), Rest(0, 3), Bar(), End()})});
    Pick(1, 4);
    CurrentStaffRow = DrawnItemAt(EditItemIndex)->row;
    OutputCaret.pageY = 0;
    EXPECT_TRUE(OutputWindowKeyEdit(394));
    ASSERT_EQ(EditItemIndex, Entry(2, 0));
    const int32_t row = DrawnItemAt(Entry(2, 0))->row;
    EXPECT_EQ(CurrentStaffRow, row);
    EXPECT_EQ(OutputCaret.pageY, StaffRowReferenceY(row));
    EXPECT_NE(OutputCaret.pageY, 0);
}

TEST_F(SteppingTest, CommandArrowsMoveByBars)
{
    Pick(1, 0);
    EXPECT_TRUE(OutputWindowKeyEdit(429));   // Command-Right: the first item after the bar line
    EXPECT_EQ(EditItemIndex, Entry(1, 10));
    EXPECT_TRUE(OutputWindowKeyEdit(428));   // Command-Left from a bar's first item: the bar before
    EXPECT_EQ(EditItemIndex, Entry(1, 0));
}

TEST_F(SteppingTest, TheItemSteppedToIsTheOneDrawnSelectedAndTheOneTheNextKeyEdits)
{
    // The page drawing shows the picked item in the selection colour.
    struct Case {
        int fromOffset;
        uint32_t code;
        int toOffset;
    };
    const Case cases[] = {
        {9, 394, 10},    // Tab
        {9, 397, 10},    // Right
        {16, 396, 10},   // Left
        {16, 410, 10},   // Shift-Tab
        {0, 429, 10},    // Command-Right
        {18, 428, 10},   // Command-Left
    };
    const Bytes moved = Cat({Clef(1), Note(0, 4, {8, 12}), Bar(), Note(1, 4, {11}), Time(3, 2), Rest(0, 2), End()});
    for (const Case& c : cases) {
        SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {8, 12}), Bar(), Note(1, 4, {10}), Time(3, 2), Rest(0, 2),
                                     End()})});
        ResetSelection();
        Pick(1, c.fromOffset);
        EXPECT_TRUE(OutputWindowKeyEdit(c.code));
        ASSERT_EQ(EditItemIndex, Entry(1, c.toOffset)) << c.fromOffset << " " << c.code;
        EXPECT_EQ(PickedItemIndex, EditItemIndex) << c.fromOffset << " " << c.code;
        OutputWindowKeyEdit(399);   // Up
        EXPECT_EQ(Stream(1), moved) << c.fromOffset << " " << c.code;
    }
}

} // namespace
