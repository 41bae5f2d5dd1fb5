// The find and replace dialog offscreen: its style menus, what it remembers from one showing to
// the next, and the search position it resets.
#include "DesktopTestSupport.h"
#include "desktop/FindReplaceDialog.h"
#include "editor/FindReplace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The settings and the search position are program-wide, so they are put back around the tests;
// otherwise one dialog's texts would show up in the next test.
class FindReplaceDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        FindReplaceSettings = FindReplaceSettingsRecord{};
    }
    void TearDown() override
    {
        FindReplaceSettings = FindReplaceSettingsRecord{};
        ResetFindReplacePosition();
    }
};

// QComboBox marks the rows made by insertSeparator with this value in the accessible description
// role.
bool IsSeparator(const QComboBox* menu, int i)
{
    return menu->itemData(i, Qt::AccessibleDescriptionRole).toString() == "separator";
}

TEST_F(FindReplaceDialogTest, MenusKeepTheStyleIndexesWithTwoSeparators)
{
    FindReplaceDialogWindowController dialog;
    for (const QComboBox* menu : {dialog.findStyle, dialog.replaceStyle}) {
        ASSERT_EQ(menu->count(), 18);
        for (int i = 0; i < 18; ++i) {
            // Separators occupy indexes too: with rows 1 and 11 taken, the 18 rows hold 16 styles,
            // and "Expression" is at 2, not 1.
            EXPECT_EQ(IsSeparator(menu, i), i == 1 || i == 11) << i;
            EXPECT_FALSE(menu->itemText(i).startsWith("---")) << i;
        }
        EXPECT_EQ(menu->itemText(2), "Expression");
        EXPECT_EQ(menu->itemText(12), "Title");
        EXPECT_EQ(menu->itemText(17), "Miscellaneous (Page)");
    }
    EXPECT_NE(dialog.findStyle->itemText(0), dialog.replaceStyle->itemText(0));
    EXPECT_FALSE(dialog.replace->isEnabled()) << "Replace waits for a match";
}

TEST_F(FindReplaceDialogTest, ReopeningShowsTheLastTextsSwitchesAndStyles)
{
    {
        // The inner block destroys this dialog before the next is built, so what reappears can
        // only come from the stored settings.
        FindReplaceDialogWindowController dialog;
        dialog.findText->setText("50% off");
        dialog.replaceText->setText("half");
        dialog.matchCase->setChecked(true);
        dialog.findStyle->setCurrentIndex(12);
        dialog.replaceStyle->setCurrentIndex(5);
        // Values set from code emit no clicked or activated signals, so the update is called
        // directly.
        dialog.updateOptions();
        // A position other than -1, so that the reset by cancel can be seen.
        FindReplacePosition.item = 3;
        dialog.cancel();
        EXPECT_EQ(FindReplacePosition.item, -1) << "Cancel ends the search";
    }
    FindReplaceDialogWindowController again;
    EXPECT_EQ(again.findText->text(), "50% off");
    // The whole text comes up selected, so typing replaces it.
    EXPECT_EQ(again.findText->selectedText(), "50% off");
    EXPECT_EQ(again.replaceText->text(), "half");
    EXPECT_TRUE(again.matchCase->isChecked());
    EXPECT_FALSE(again.wholeWords->isChecked());
    EXPECT_EQ(again.findStyle->currentIndex(), 12);
    EXPECT_EQ(again.replaceStyle->currentIndex(), 5);
    EXPECT_EQ(FindReplaceSettings.findText, u"50% off");
}

TEST_F(FindReplaceDialogTest, TheCoreEnablesReplaceAndMovesTheShownDialog)
{
    FindReplaceDialogWindowController dialog;
    // The core reaches the dialog through these callbacks, which must be set once a dialog exists;
    // calling an empty one would fail.
    ASSERT_TRUE(FindReplaceDialog.setReplaceEnabled);
    FindReplaceDialog.setReplaceEnabled(true);
    EXPECT_TRUE(dialog.replace->isEnabled());
    WindowBox frame, screen;
    EXPECT_FALSE(FindReplaceDialog.dialogFrame(&frame, &screen)) << "not shown yet";
    dialog.show();
    ASSERT_TRUE(FindReplaceDialog.dialogFrame(&frame, &screen));
    // The two offsets differ, so swapped axes would be noticed.
    FindReplaceDialog.moveDialog(frame.left + 10, frame.top + 20);
    WindowBox moved, same;
    ASSERT_TRUE(FindReplaceDialog.dialogFrame(&moved, &same));
    EXPECT_EQ(moved.left, frame.left + 10);
    EXPECT_EQ(moved.top, frame.top + 20);
    dialog.close();
}

} // namespace
