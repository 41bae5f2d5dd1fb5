/*
 * Checks the transpose dialog against global state: the fixture fills the output page's staff
 * names and saves the remembered choices, the first test reads the controls a new dialog presets
 * from them, and the second opens the dialog through the launcher and looks it up in its slot.
 */
#include "DesktopTestSupport.h"
#include "desktop/DialogLauncher.h"
#include "desktop/TransposeDialog.h"
#include "editor/Transposition.h"
#include "platform/Messages.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>

#include <algorithm>

namespace {

// Fetches the text by key, so the expectations follow the message table rather than a fixed
// wording.
QString Message(const char* key)
{
    TCHAR buffer[256] = {};
    getMessage(key, buffer, 256);
    return QString::fromUtf16(buffer);
}

class TransposeDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        saved = TransposeChoice;
        // The count is one above the number of staves because staff indexes start at 1: 4 means
        // staves 1 to 3.
        OutputPageData.staffCount = 4; // three staves
        for (int s = 1; s <= 3; ++s) std::fill_n(OutputPageData.staffNames[s], StaffNameLength, 0);
        const char16_t flute[] = u"Flute";
        // Six units are the five letters and the terminating zero; staves 2 and 3 stay unnamed, so
        // stave 3 is listed by its number.
        std::copy_n(flute, 6, OutputPageData.staffNames[1]);
        PickedItemIndex = -1;
    }
    void TearDown() override
    {
        TransposeChoice = saved;
        OutputPageData.staffCount = 0;
        std::fill_n(OutputPageData.staffNames[1], StaffNameLength, 0);
    }
    TransposeChoices saved;
};

TEST_F(TransposeDialogTest, ListsTheStavesAndPresetsTheFirstAndTheRememberedChoices)
{
    // Set before the dialog is built, since its controls are expected to show these values from
    // the start.
    TransposeChoice = TransposeChoices{4, 2, true, 0};
    TransposeDialogWindowController dialog;
    // One entry for the whole score plus three staves, so an entry's index equals its staff
    // number.
    ASSERT_EQ(dialog.instrument->count(), 4);
    EXPECT_EQ(dialog.instrument->itemText(0), Message("MGS_wholescore"));
    EXPECT_EQ(dialog.instrument->itemText(1), "Flute");
    EXPECT_EQ(dialog.instrument->itemText(3), Message("INST_STAVE") + " 3");
    EXPECT_EQ(dialog.instrument->currentIndex(), 1);
    EXPECT_EQ(dialog.diatonic->currentIndex(), 4);
    EXPECT_EQ(dialog.chromatic->currentIndex(), 2);
    EXPECT_TRUE(dialog.down->isChecked());
    EXPECT_FALSE(dialog.keySigs->isChecked());
    dialog.reject();
    EXPECT_EQ(TransposeChoice.diatonicIndex, 4);
}

TEST_F(TransposeDialogTest, IsBoundToItsLauncher)
{
    InstallTextAndInstrumentDialogs();
    QWidget parent;
    InstallDialogLauncher(&parent);
    ShowTransposeDialog();
    EXPECT_NE(dynamic_cast<TransposeDialogWindowController*>(DialogInSlot(DialogId::Transpose)), nullptr);
    // Runs while the parent widget is still alive, as that is destroyed only when the test body
    // ends.
    ResetDialogLauncher();
}

} // namespace
