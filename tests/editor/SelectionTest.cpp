// Stave positions under a pointer height, the chord note under the pointer, the note flags and
// the sign-magnitude offsets.
#include "EditorFixture.h"

#include "Selection.h"
#include "render/ScorePrimitives.h"
#include "render/ScoreView.h"
#include "score/EditRecords.h"
#include "score/ItemTests.h"
#include "score/OutputWindowState.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

using namespace edit_test;

namespace {

class SelectionTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {14, 16, 18}), Bar(), End()})});
        ResetScoreView();
        OutputZoom = 1.0;
        ViewOriginX = ViewOriginY = 0;
        StaffLineCount[1] = 5;
        StaffIsTab[1] = 0;
        CurrentStaffRow = 0;
        M = StaffRowReferenceY(0);
        ResetSelection();
    }
    void TearDown() override
    {
        StaffIsTab[1] = 0;
        ResetSelection();
        ResetScoreView();
        EditorTest::TearDown();
    }
    // A pointer this many page units above the middle line (pointer y is negative downwards).
    double Above(int units) const { return -M + units; }
    int32_t M = 0;
};

TEST_F(SelectionTest, StavePositionsOfAFiveLineStaff)
{
    struct Case {
        int above;
        int32_t position;
    };
    // Half-space 6: a position step of 3 units; the band of position 1 begins 16 below the middle.
    const Case cases[] = {{0, 16}, {3, 17}, {-3, 15}, {1, 16}, {2, 17}, {45, 31}, {47, 31}, {48, 32}, {100, 32},
                          {-45, 1}, {-46, 0}, {-80, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(StavePositionAt(Above(c.above), 1, 0), c.position) << c.above << " units above";
}

TEST_F(SelectionTest, APointerHalfwayBetweenTwoPositionsTakesTheLower)
{
    SmallStaffFlags[1] = 1;   // half-space 4: positions 2 units apart
    EXPECT_EQ(StavePositionAt(Above(1), 1, 0), 16);
    EXPECT_EQ(StavePositionAt(Above(2), 1, 0), 17);
    SmallStaffFlags[1] = 0;
}

TEST_F(SelectionTest, StringsOfASixStringTabStaff)
{
    StaffIsTab[1] = 1;
    StaffLineCount[1] = 6;
    // String spacing 9; the lowest string 22 units below the middle, the highest 23 above.
    struct Case {
        int above;
        int32_t string;
    };
    const Case cases[] = {{26, 6}, {60, 6}, {-28, -1}, {-60, -1}, {-23, 0}, {-14, 1}, {22, 5}, {25, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(StavePositionAt(Above(c.above), 1, 0), c.string) << c.above << " units above";
}

TEST_F(SelectionTest, TheChordNoteUnderThePointer)
{
    const uint8_t* chord = StaveStreamTable.data[1] + 2;
    // Note 1 sits at position 16, the middle line; note 2 at 18, 6 units higher.
    EXPECT_EQ(NoteAtPointerPosition(Above(0), 1, 0, chord), 1);
    EXPECT_EQ(NoteAtPointerPosition(Above(6), 1, 0, chord), 2);
    EXPECT_EQ(NoteAtPointerPosition(Above(3), 1, 0, chord), -1);
    // The pointer's hot spot lies a pixel and a bit above what it points at.
    EXPECT_EQ(NoteUnderPointer(Above(2), 1, 0, chord), 1);
    EXPECT_EQ(NoteUnderPointer(Above(-30), 1, 0, chord), -1);
}

TEST_F(SelectionTest, TogglingTheLastSelectedNoteOffDropsTheCurrentChord)
{
    Pick(1, 2);
    EXPECT_EQ(EditItemIndex, PickedItemIndex);
    SelectOnlyChordNote(1);
    EXPECT_EQ(FirstSelectedNote(EditRecord), 1);
    ToggleNoteSelection(0, EditRecord);   // on: two notes selected
    EXPECT_GE(EditItemIndex, 0);
    ToggleNoteSelection(0, EditRecord);
    ToggleNoteSelection(1, EditRecord);   // the last one off
    EXPECT_EQ(EditItemIndex, -1);
}

TEST_F(SelectionTest, TogglingOffInAMultipleSelectionRemovesThePickedItem)
{
    Pick(1, 2);
    SelectedItemList[0] = 0;
    SelectedItemList[1] = int16_t(PickedItemIndex);
    SelectedItemList[2] = 3;
    SelectedItemCount = 3;
    ClearChordNoteSelection();
    ToggleNoteSelection(-1, EditRecord);
    ASSERT_EQ(SelectedItemCount, 2);
    EXPECT_EQ(SelectedItemList[1], 3);
}

TEST_F(SelectionTest, SignMagnitudeOffsets)
{
    EXPECT_EQ(SignedByteValue(0x85), -5);
    EXPECT_EQ(SignedByteValue(0x05), 5);
    EXPECT_EQ(SignedByteValue(0x80), 0);
    EXPECT_EQ(SignedByteValue(0xFF), -127);
    EXPECT_EQ(SignedWordValue(0x8003), -3);
    EXPECT_EQ(SignedWordValue(0x7FFF), 32767);
}

} // namespace
