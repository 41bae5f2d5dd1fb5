/*
 * Checks the calls that read and write icon states in a dialog, then the standard fonts, menu
 * command numbers and arrow keys in lists. The fixture enters one window in both
 * CurrentDialogRecord and DialogHandleTable and installs an alert box that records messages.
 * Icon_Lookup turns an icon number into a group, a kind and an index; the state tests look at
 * state[group][index] directly to see whether a call stored anything.
 */
#include "platform/AlertBox.h"
#include "platform/DialogIcons.h"
#include "platform/Fonts.h"
#include "platform/Messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Answers OK at once, so a refused call returns and the test can count and read its messages.
class RecordingAlert : public AlertBoxImplementation {
public:
    int RunAlertBox(const TCHAR* message, const TCHAR*, int, const TCHAR*, const TCHAR*) override
    {
        shown.push_back(message);
        return AlertAnswerOK;
    }
    std::vector<std::u16string> shown;
};

constexpr window_handle kDialog = 5000;

class DialogIcons : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetCurrentDialogRecord();
        ResetWindowHandles();
        CurrentDialogRecord.window = kDialog;
        DialogHandleTable[3] = kDialog;
        previous = InstallAlertBox(&alert);
    }
    void TearDown() override
    {
        // The installed pointer refers to a member of this fixture, so the previous box must be
        // back before the fixture is destroyed.
        InstallAlertBox(previous);
        ResetCurrentDialogRecord();
        ResetWindowHandles();
    }
    RecordingAlert alert;
    AlertBoxImplementation* previous = nullptr;
};

TEST(IconMap, LooksUpTheTable)
{
    struct Case { int32_t icon, group, kind, index; } cases[] = {
        {1, 1, 0, 2}, {16, 0, 0, 2}, {37, 3, 3, 5}, {39, 0, 1, 11}, {40, 1, 4, 6}, {41, 1, 0, 12}, {48, 3, 0, 7},
        {0, -1, -1, -1}, {3, -1, -1, -1}, {49, -1, -1, -1}, {-5, -1, -1, -1}, {30000, -1, -1, -1},
    };
    for (const Case& c : cases) {
        // Both start at 99, so an unmapped icon has to write -1 and cannot pass by leaving them
        // alone.
        int32_t group = 99, kind = 99;
        EXPECT_EQ(Icon_Lookup(c.icon, &group, &kind), c.index) << c.icon;
        EXPECT_EQ(group, c.group) << c.icon;
        EXPECT_EQ(kind, c.kind) << c.icon;
    }
}

TEST_F(DialogIcons, TwoStateIconKeepsItsValueInTheStateTable)
{
    Icon_SetSelect(kDialog, 16, 1);
    // Icon 16 maps to group 0 and index 2, hence state[0][2]; icon 48 maps to group 3 and index 7.
    EXPECT_EQ(CurrentDialogRecord.state[0][2], 1);
    EXPECT_EQ(Icon_GetSelect(kDialog, 16), 1);
    Icon_Deselect(kDialog, 16);
    EXPECT_EQ(Icon_GetSelect(kDialog, 16), 0);
    Icon_Select(kDialog, 48);
    EXPECT_EQ(CurrentDialogRecord.state[3][7], 1);
    EXPECT_TRUE(alert.shown.empty());
}

TEST_F(DialogIcons, OnlyAProgramWindowTakesNewStates)
{
    CurrentDialogRecord.state[0][2] = 1;
    // The window is still the one in the record but no longer in the table: writing 0 is dropped,
    // while reading still gives the stored 1.
    DialogHandleTable[3] = 0;
    Icon_SetSelect(kDialog, 16, 0);
    EXPECT_EQ(CurrentDialogRecord.state[0][2], 1);
    EXPECT_EQ(Icon_GetSelect(kDialog, 16), 1);
}

TEST_F(DialogIcons, TextFieldIsRefusedAndIgnoredKindIsLeftAlone)
{
    Icon_SetSelect(kDialog, 37, 1);
    ASSERT_EQ(alert.shown.size(), 1u);
    TCHAR text[256];
    getMessage("ER_fieldnotnumber", text, 256);
    // Only the first line is compared. Without a line break find returns npos, and substr then
    // takes the whole text.
    EXPECT_EQ(alert.shown[0].substr(0, std::u16string(text).find(u'\n')),
              std::u16string(text).substr(0, std::u16string(text).find(u'\n')));
    EXPECT_EQ(CurrentDialogRecord.state[3][5], 0);
    EXPECT_EQ(Icon_GetSelect(kDialog, 37), 0);
    // Reading a text field as a state is refused like writing it, which makes the second alert.
    EXPECT_EQ(alert.shown.size(), 2u);

    // Icon 40 has kind 4: nothing is stored and, unlike the text field of kind 3, no alert
    // appears.
    Icon_SetSelect(kDialog, 40, 1);
    EXPECT_EQ(CurrentDialogRecord.state[1][6], 0);
    Icon_SetSelect(kDialog, 39, 1);  // a control icon: its control holds the value
    EXPECT_EQ(CurrentDialogRecord.state[0][11], 0);
    EXPECT_EQ(Icon_GetSelect(kDialog, 39), 0);
    EXPECT_EQ(alert.shown.size(), 2u);
}

TEST_F(DialogIcons, UnmappedIconsAndForeignWindowsAnswerZero)
{
    // The 7 sits at the place of icon 16, so a zero answer below comes from refusing the window
    // and not from an empty state.
    CurrentDialogRecord.state[0][2] = 7;
    for (int32_t icon : {3, 0, 49})
        EXPECT_EQ(Icon_GetSelect(kDialog, icon), 0) << icon;
    EXPECT_EQ(Icon_GetSelect(kDialog + 1, 16), 0);
    for (window_handle small : {0, 1, 9}) {
        // The record names the small handle itself, so the refusal cannot be put down to a
        // mismatch with the current window. Even icon 37, a text field, gives no alert here.
        CurrentDialogRecord.window = small;
        EXPECT_EQ(Icon_GetSelect(small, 16), 0);
        Icon_SetSelect(small, 16, 3);
        Icon_SetSelect(small, 37, 3);
        EXPECT_EQ(Icon_SetFocus(small, 1), 0);
        EXPECT_EQ(Icon_GetNumber(small, 1), 0);
    }
    EXPECT_EQ(CurrentDialogRecord.state[0][2], 7);
    EXPECT_TRUE(alert.shown.empty());
}

TEST_F(DialogIcons, ControlCallsHaveNothingBehindThem)
{
    // The buffer starts with text, so the empty string must have been written by the call.
    TCHAR buffer[8] = u"junk";
    Icon_SetText(kDialog, 3, u"12");
    Icon_GetText(kDialog, 3, buffer, 8);
    EXPECT_EQ(buffer[0], 0);
    Icon_SetNumber(kDialog, 3, 42);
    EXPECT_EQ(Icon_GetNumber(kDialog, 3), 0);
    EXPECT_EQ(Icon_GetReal(kDialog, 3), 0.0);
    EXPECT_FALSE(Icon_Exists(kDialog, 3));
    EXPECT_EQ(Icon_GetControl(kDialog, 3), nullptr);
    int32_t box[4] = {1, 2, 3, 4};
    EXPECT_FALSE(Icon_GetBox(kDialog, 3, box));
    // The entry was 3 before the call, so the box is cleared even though the answer is false.
    EXPECT_EQ(box[2], 0);
    EXPECT_EQ(Dialog_ItemCount(kDialog), 0);
    EXPECT_STREQ(Icon_TextForControl(u"Tempo"), "Tempo");
}

TEST(StandardFonts, KindsGiveFaceSizeAndStyle)
{
    struct Case { int32_t kind; const char16_t* face; int32_t size; uint8_t style; } cases[] = {
        {0, u"Lucida Grande", 13, 0}, {1, u"Lucida Grande", 13, 1}, {2, u"Lucida Grande", 11, 0},
        {3, u"Lucida Grande", 10, 0}, {4, u"Geneva", 10, 2}, {16, u"Times", 15, 0}, {17, u"Times", 15, 1},
    };
    for (const Case& c : cases) {
        StandardFont font;
        ASSERT_TRUE(StandardFontForKind(c.kind, &font)) << c.kind;
        EXPECT_EQ(std::u16string(font.face), c.face);
        EXPECT_EQ(font.size, c.size);
        EXPECT_EQ(font.style, c.style);
    }
    // The font pointer is null, so an unknown kind must be refused without writing through it.
    for (int32_t kind : {5, 15, 18, -1})
        EXPECT_FALSE(StandardFontForKind(kind, nullptr)) << kind;
}

TEST(StandardFonts, SettingAKindSelectsItsFont)
{
    Font_SetStandardFont(3);
    // The key is the face name followed directly by the size. The style is not part of it and is
    // checked separately.
    EXPECT_EQ(Font_CurrentKey(), u"Lucida Grande10");
    EXPECT_EQ(Font_CurrentStyle(), 0);
    Font_SetStandardFont(4);
    EXPECT_EQ(Font_CurrentKey(), u"Geneva10");
    EXPECT_EQ(Font_CurrentStyle(), 2);
    Font_SetStandardFont(7);  // no font: the current one stays
    EXPECT_EQ(Font_CurrentKey(), u"Geneva10");
}

TEST(MenuCalls, CommandNumbersNameMenuAndItem)
{
    // A number that names an item is the menu times 100 plus the item: 215 * 100 + 11 is 21511.
    // The split starts at 12800, menu 128 with item 0; 12799 and 217 give item -1.
    MenuCommandTarget item = DecodeMenuCommand(21511);
    EXPECT_EQ(item.menu, 215);
    EXPECT_EQ(item.item, 11);
    MenuCommandTarget menu = DecodeMenuCommand(217);
    EXPECT_EQ(menu.menu, 217);
    EXPECT_EQ(menu.item, -1);
    MenuCommandTarget edge = DecodeMenuCommand(12800);
    EXPECT_EQ(edge.menu, 128);
    EXPECT_EQ(edge.item, 0);
    EXPECT_EQ(DecodeMenuCommand(12799).item, -1);
}

TEST(ListKeys, ArrowsMoveWithinTheRows)
{
    // Key 125 moves one row down and 126 one row up. At the end of the list, without a selection
    // (-1) or with another key such as 36, the key is reported as not used and the selection
    // stays.
    struct Case { int32_t rows, selected, key; bool used; int32_t after; } cases[] = {
        {3, 0, 125, true, 1}, {3, 2, 125, false, 2}, {3, 2, 126, true, 1}, {3, 0, 126, false, 0},
        {3, -1, 125, false, -1}, {3, 1, 36, false, 1},
    };
    for (const Case& c : cases) {
        ListSelection list{c.rows, c.selected};
        EXPECT_EQ(List_HandleArrowKey(&list, c.key, 3), c.used);
        EXPECT_EQ(list.selected, c.after);
    }
}

} // namespace
