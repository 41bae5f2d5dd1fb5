// Keypad presses and keys: which keys go up and down, which lit flags change, and what the keys
// of the keyboard press; and the keys following the selection of a laid-out test page.
#include "EditorFixture.h"

#include "KeypadLayouts.h"
#include "KeypadPresses.h"
#include "ItemDrags.h"
#include "MouseEditing.h"
#include "Selection.h"
#include "platform/Keys.h"
#include "platform/MouseClicks.h"
#include "platform/WindowHandles.h"
#include "score/EditRecords.h"
#include "score/ItemTests.h"
#include "score/OutputWindowState.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace edit_test;

namespace {

std::vector<std::pair<int, int>> Applied;

// Shared by both fixtures. The pause does nothing and playback counts as stopped, so a click runs
// through at once. Applied is emptied after InstallKeypad, and starting from the extended layout
// makes the last call a change of family, which builds the tab's buttons.
void SetUpKeypad()
{
    CreateDragMutex();
    ResetKeypad();
    ResetKeypadPresses();
    ClearKeyState();
    KeypadWindow = 40;
    KeypadHooks.applyKeypadButton = [](int32_t layout, int32_t index) { Applied.emplace_back(layout, index); };
    KeypadHooks.flashPause = [] {};
    KeypadHooks.playbackActive = [] { return false; };
    InstallKeypad();
    Applied.clear();
    CurrentKeypadLayout = KeypadExtendedLayout;
    SelectKeypadLayout(0);
}

void TearDownKeypad()
{
    ResetKeypadPresses();
    ResetKeypad();
    ClearKeyState();
    KeypadWindow = 0;
    PlacingSymbol = 0;
}

int16_t State(int index)
{
    int32_t count = 0;
    return CurrentKeypadButtons(&count)[index].state;
}

// A click on a button of the window, as the window's buttons send it.
void Click(int index)
{
    int32_t count = 0;
    const KeypadButton& b = CurrentKeypadButtons(&count)[index];
    KeypadTrackPress(KeypadWindow, b.left + 1, b.top + 1, KeypadKindPress);
}

bool IsDown(int index) { return State(index) == KeypadDown; }

class KeypadPressesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetEditState();
        ResetOutputWindowState();
        SetUpKeypad();
    }
    void TearDown() override
    {
        TearDownKeypad();
        ResetOutputWindowState();
        ResetEditState();
    }
    // Lights codes and shows the layout, as the selection would.
    static void Show(int layout, std::initializer_list<int> codes)
    {
        for (int c : codes)
            KeypadLitFlags[c] = 1;
        // The flags go first: the selection reads them to decide which keys are down.
        SelectKeypadLayout(layout);
    }
};

TEST_F(KeypadPressesTest, TheQuarterKeyPopsALitHalfNote)
{
    Show(0, {3});
    ASSERT_TRUE(IsDown(19));
    // Keys start at button 10, so 18 is key 8, the quarter (code 0), and 19 is the half note (code
    // 3). Note values exclude each other, so pressing one puts out the other.
    Click(18);
    EXPECT_TRUE(IsDown(18));
    EXPECT_FALSE(IsDown(19));
    EXPECT_EQ(KeypadLitFlags[3], 0);
    EXPECT_EQ(KeypadLitFlags[0], 1);
    // Lifting the half note is a side effect and is not applied as a press of its own.
    ASSERT_EQ(Applied.size(), 1u);
    EXPECT_EQ(Applied[0], std::make_pair(0, 18));
}

TEST_F(KeypadPressesTest, StaccatoPopsTheNoArticulationKeyButNotTheAccent)
{
    // Code 131 is button 26, code 6 the accent on button 11 and code 8 the staccato on button 12.
    // The accent stays down because articulations can be combined; only the key for none
    // contradicts the staccato.
    Show(3, {131, 6});
    ASSERT_TRUE(IsDown(26));
    Click(12);
    EXPECT_TRUE(IsDown(12));
    EXPECT_FALSE(IsDown(26));
    EXPECT_TRUE(IsDown(11));
    EXPECT_EQ(KeypadLitFlags[131], 0);
    EXPECT_EQ(KeypadLitFlags[8], 1);
}

TEST_F(KeypadPressesTest, TheNoArticulationKeyPopsEveryOtherKey)
{
    Show(3, {6, 8, 7, 32, 39});
    Click(26);
    for (int i = 11; i < 28; ++i)
        if (i != 26) {
            EXPECT_FALSE(IsDown(i)) << i;
        }
    EXPECT_TRUE(IsDown(26));
    for (int c : {6, 8, 7, 32, 39})
        EXPECT_EQ(KeypadLitFlags[c], 0) << c;
}

TEST_F(KeypadPressesTest, TheBarRestKeyClearsNoteValuesAndTheRest)
{
    Show(1, {0, 57, 128, 5});
    Click(26);
    for (int c : {0, 1, 2, 3, 4, 54, 56, 57, 74, 128})
        EXPECT_EQ(KeypadLitFlags[c], 0) << c;
    EXPECT_EQ(KeypadLitFlags[134], 1);
    EXPECT_EQ(KeypadLitFlags[5], 1);   // dots are another kind
}

TEST_F(KeypadPressesTest, ClickingADownKeyLiftsItAndTabsSwitchLayouts)
{
    Show(0, {1});
    Click(24);
    EXPECT_EQ(State(24), KeypadHighlighted);
    EXPECT_EQ(KeypadLitFlags[1], 0);
    Click(3);
    EXPECT_EQ(CurrentKeypadLayout, 3);
    EXPECT_TRUE(IsDown(3));
    Click(21);   // "+": next tab
    EXPECT_EQ(CurrentKeypadLayout, 4);
    // From the last tab (4) the step wraps to 0; it does not go on to the extended layout, 5.
    Click(21);
    EXPECT_EQ(CurrentKeypadLayout, 0);
    EXPECT_FALSE(IsDown(21));
    Click(12);   // tab 1 staccato
    Click(17);   // "-": first tab
    EXPECT_EQ(CurrentKeypadLayout, 0);
    EXPECT_FALSE(IsDown(17));
    Click(1);
    Applied.clear();
    Click(13);   // a disabled key of tab 2 is never pressed
    EXPECT_EQ(State(13), KeypadDisabled);
    EXPECT_TRUE(Applied.empty());
}

TEST_F(KeypadPressesTest, TheClearingKeyWithNothingSelectedClearsTheKeypad)
{
    Show(0, {0, 6, 54});   // the breve is on another tab: its key does not go up
    PlacingSymbol = 1;
    SelectedStaffName = 5;
    // The key clears in stages: while a code is lit, even one of another tab, it puts out the
    // codes and ends the placing but keeps the selected staff name; a click with nothing lit drops
    // that too.
    Click(10);
    EXPECT_EQ(State(10), KeypadUp);
    EXPECT_EQ(PlacingSymbol, 0);
    EXPECT_EQ(KeypadLitFlags[0], 0);
    EXPECT_EQ(KeypadLitFlags[54], 0);
    EXPECT_EQ(SelectedStaffName, 5);   // something was still lit
    Click(10);
    EXPECT_EQ(SelectedStaffName, 0);
}

TEST_F(KeypadPressesTest, VoiceButtonsAndTheLayoutSwitch)
{
    EXPECT_TRUE(IsDown(5));
    Click(7);
    EXPECT_EQ(CurrentKeypadVoice, 2);
    EXPECT_FALSE(IsDown(5));
    EXPECT_TRUE(IsDown(7));
    EXPECT_EQ(Applied.back(), std::make_pair(0, 7));
    UseVantorelleKeypad = 0;
    Click(KeypadLayoutSwitch);
    EXPECT_EQ(UseVantorelleKeypad, 1);
    EXPECT_EQ(CurrentKeypadLayout, KeypadExtendedLayout);
    Click(KeypadLayoutSwitch);
    EXPECT_EQ(CurrentKeypadLayout, 0);
}

// One key press: the layout shown before, the key and a held modifier, then whether
// HandleKeypadKey took the key and the layout and voice that follow, both counted from 0.
struct KeyCase {
    int layout;
    uint32_t code;
    uint32_t modifier;   // 0 none
    bool used;
    int layoutAfter;
    int voiceAfter;
};

class KeypadKeysTest : public KeypadPressesTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeypadKeysTest, KeysPressTheirButtons)
{
    const KeyCase& k = GetParam();
    SelectKeypadLayout(k.layout);
    // A held modifier is let go by ClearKeyState in TearDownKeypad, so it does not reach the next
    // case.
    if (k.modifier)
        SetKeyDown(k.modifier, true);
    EXPECT_EQ(HandleKeypadKey(k.code), k.used);
    EXPECT_EQ(CurrentKeypadLayout, k.layoutAfter);
    EXPECT_EQ(CurrentKeypadVoice, k.voiceAfter);
}

// Option with the digit 3 gives voice index 3 - 1 = 2. The refused rows must also leave layout and
// voice as they were.
INSTANTIATE_TEST_SUITE_P(Keys, KeypadKeysTest,
                         ::testing::Values(KeyCase{2, 87, 0, false, 2, 0},         // keypad "5": a disabled key
                                           KeyCase{0, 103, 0, true, 4, 0},         // F11
                                           KeyCase{1, 111, 0, true, 4, 0},         // F12
                                           KeyCase{0, 98, 0, true, 0, 0},          // F7
                                           KeyCase{1, 69, 0, true, 2, 0},          // "=" and keypad "+"
                                           KeyCase{1, 69, kKeyShift, false, 1, 0}, // not with a modifier
                                           KeyCase{0, 50, 0, false, 0, 0},         // number-row "2"
                                           KeyCase{0, 51, kKeyOption, true, 0, 2}, // Option-3: voice 3
                                           KeyCase{5, 91, 0, false, 5, 0},         // extended: keypad unused
                                           KeyCase{5, 52, kKeyOption, true, 5, 3}, // but the voices work
                                           KeyCase{0, 'x', 0, false, 0, 0}));

TEST_F(KeypadPressesTest, KeypadKeysPressKeysAndRefuseWhileDragging)
{
    EXPECT_TRUE(HandleKeypadKey(88));   // keypad "6": the whole note
    EXPECT_EQ(KeypadLitFlags[4], 1);
    EXPECT_TRUE(HandleKeypadKey(88));
    EXPECT_EQ(KeypadLitFlags[4], 0);
    ItemDragActive = 1;
    EXPECT_FALSE(HandleKeypadKey(88));
    EXPECT_FALSE(HandleKeypadKey(27));
    ItemDragActive = 0;
    // During playback a keypad key is reported as used but changes nothing, while Escape is
    // reported as unused; during a drag both are refused.
    KeypadHooks.playbackActive = [] { return true; };
    EXPECT_TRUE(HandleKeypadKey(88));
    EXPECT_EQ(KeypadLitFlags[4], 0);
    EXPECT_FALSE(HandleKeypadKey(27));
}

// ---- Following the selection of a laid-out page.

class KeypadFollowingTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        StaffLineCount[1] = 5;
        ResetSelection();
        SetUpKeypad();
    }
    void TearDown() override
    {
        TearDownKeypad();
        ResetSelection();
        EditorTest::TearDown();
    }
    // The top two bits of a note's byte 1 count its dots: 2 becomes 2 << 6 = 0x80. The bits are
    // only added, so the note must come without dots, and more than 3 do not fit.
    static Bytes Dotted(Bytes note, int dots)
    {
        note[1] |= uint8_t(dots << 6);
        return note;
    }
    // Offsets are byte positions in staff 1's stream, turned into drawn entries by Entry. This
    // fills only the multiple selection; the current item stays as Pick left it.
    void Select(std::initializer_list<int> offsets)
    {
        SelectedItemCount = 0;
        for (int o : offsets)
            SelectedItemList[SelectedItemCount++] = int16_t(Entry(1, o));
    }
    // Goes through the flags upwards, so expected lists must be in ascending order.
    static std::vector<int> LitCodes()
    {
        std::vector<int> codes;
        for (int c = 0; c < 256; ++c)
            if (KeypadLitFlags[c])
                codes.push_back(c);
        return codes;
    }
};

TEST_F(KeypadFollowingTest, ADottedAndAPlainQuarterShareOnlyTheQuarter)
{
    SetScore({Cat({End()}), Cat({Clef(1), Dotted(Note(0, 5, {16}), 1), Note(0, 5, {16}), Bar(), End()})});
    Pick(1, 2);
    // The clef takes 2 bytes and a note with one head 6, so the notes start at 2 and 8. A code
    // stays lit only if both have it, so the first note's dot (5) is left out.
    Select({2, 8});
    FollowSelectionOnKeypad();
    EXPECT_EQ(LitCodes(), std::vector<int>({0}));
    for (int i = 11; i < 28; ++i)
        EXPECT_EQ(IsDown(i), i == 18) << i;
}

TEST_F(KeypadFollowingTest, NoNoteOrRestSelectedLeavesEveryKeyUp)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 5, {16}), Bar(), End()})});
    KeypadLitFlags[0] = 1;
    SelectKeypadLayout(0);
    Select({0, 8});   // the clef and the bar line
    FollowSelectionOnKeypad();
    EXPECT_TRUE(LitCodes().empty());
    for (int i = 10; i < 28; ++i)
        EXPECT_FALSE(IsDown(i)) << i;
}

TEST_F(KeypadFollowingTest, OneNoteLightsItsValueAccidentalsArticulationsAndTie)
{
    Bytes note = Dotted(Note(2, 4, {16, 18}, 0x40 | 0x80), 2);
    note[2] = 5 << 5;   // staccato
    note[3] = 0x01 | 0x80;   // accent, small
    // The heads follow 5 bytes, so byte 6 is the second head. Its low five bits already hold
    // position 18, so the accidental is added to them and not assigned.
    note[6] |= 3 << 5;   // a flat on the upper head
    SetScore({Cat({End()}), Cat({Clef(1), Note(2, 4, {16}), Tie(2), note, Bar(), End()})});
    // Clef 2, note 6 and tie 5 bytes bring the chord to offset 13.
    Pick(1, 13);
    SelectAllChordNotes();
    FollowSelectionOnKeypad();
    EXPECT_EQ(LitCodes(), std::vector<int>({1, 6, 8, 12, 29, 59, 61, 73}));
    EXPECT_EQ(CurrentKeypadVoice, 2);
    EXPECT_TRUE(IsDown(7));
}

TEST_F(KeypadFollowingTest, ARestAndABarRest)
{
    Bytes rest = Rest(1, 6);
    // A rest counts its dots in the low bits of byte 1, not in the top two as Dotted does for a
    // note; bit 2 is the pause.
    rest[1] |= 1 | (1 << 2);   // dotted, with a pause
    SetScore({Cat({End()}), Cat({Clef(1), rest, Bar(), MultiRest(1), Bar(), End()})});
    Pick(1, 2);
    FollowSelectionOnKeypad();
    EXPECT_EQ(LitCodes(), std::vector<int>({3, 5, 9, 128}));
    EXPECT_EQ(CurrentKeypadVoice, 1);
    Pick(1, 5);
    FollowSelectionOnKeypad();
    EXPECT_EQ(LitCodes(), std::vector<int>({128, 134}));
}

TEST_F(KeypadFollowingTest, EscapeCancelsPlacingFirstThenTheSelection)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 5, {16}), Bar(), End()})});
    Pick(1, 2);
    PlacingSymbol = 1;
    // Escape undoes one thing at a time: the first press only ends the placing, keeping the note
    // current and its quarter lit; the second drops the selection and the lit codes.
    EXPECT_TRUE(HandleKeypadKey(27));
    EXPECT_EQ(PlacingSymbol, 0);
    EXPECT_GE(EditItemIndex, 0);
    EXPECT_EQ(KeypadLitFlags[0], 1);
    EXPECT_TRUE(HandleKeypadKey(27));
    EXPECT_EQ(EditItemIndex, -1);
    EXPECT_TRUE(LitCodes().empty());
}

} // namespace
