/*
 * Checks how the text edit dialog fills its widgets from a staff text record and how it inserts
 * note symbols. Each test builds the record's bytes in the fixture, points the global EditRecord
 * at them and only then constructs the dialog, whose widgets are read at once without showing it.
 */
#include "DesktopTestSupport.h"
#include "desktop/TextEditDialog.h"
#include "editor/MouseEditing.h"
#include "score/EditRecords.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <vector>

namespace {

// A staff text record of the kind with the text as 16-bit units after its two position bytes.
std::vector<uint8_t> TextRecord(int kind, const std::u16string& text)
{
    std::vector<uint8_t> payload{0, 0};
    for (char16_t c : text) {
        payload.push_back(uint8_t(c & 0xFF));
        payload.push_back(uint8_t(c >> 8));
    }
    // Three header bytes: the kind above three set low bits, then the payload's length, low byte
    // first. Kind 23 with seven units gives 191, 16, 0; a kind over 31 would not fit.
    std::vector<uint8_t> b{uint8_t(kind * 8 + 7), uint8_t(payload.size() & 0xFF), uint8_t(payload.size() >> 8)};
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

class TextEditDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        saved = EditRecord;
        PlacingSymbol = 0;
    }
    void TearDown() override
    {
        // The record's bytes die with the fixture, so the global must not keep pointing at them.
        EditRecord = saved;
        PlacingSymbol = 0;
    }
    void Open(int kind, const std::u16string& text)
    {
        record = TextRecord(kind, text);
        // EditRecord borrows the vector's storage: resizing record afterwards could leave it
        // dangling.
        EditRecord = record.data();
    }
    uint8_t* saved = nullptr;
    std::vector<uint8_t> record;
};

TEST_F(TextEditDialogTest, OpensWithTheFlagsAndTheStyleOfTheRecord)
{
    Open(23, std::u16string{126, 13, 17, 4, u'=', u'9', u'6'});
    TextEditDialogWindowController dialog;
    EXPECT_EQ(dialog.style->currentIndex(), 2); // Tempo
    EXPECT_TRUE(dialog.hide->isChecked());
    EXPECT_TRUE(dialog.bold->isChecked());
    EXPECT_TRUE(dialog.underline->isChecked());
    EXPECT_FALSE(dialog.italic->isChecked());
    EXPECT_TRUE(dialog.text->text().endsWith("=96"));
    EXPECT_FALSE(dialog.text->text().contains(QChar(4)));
    EXPECT_TRUE(dialog.effect->text().contains("96"));
    // The dialog is never shown, so isVisible() would be false here whatever the button's own
    // state.
    EXPECT_TRUE(dialog.cancel->isVisibleTo(&dialog));
}

TEST_F(TextEditDialogTest, AKindWithoutAnEntryOpensOnTheFirstStyleAndPlacingHidesCancel)
{
    Open(2, u"x");
    PlacingSymbol = 1;
    TextEditDialogWindowController dialog;
    EXPECT_EQ(dialog.style->currentIndex(), 0);
    EXPECT_FALSE(dialog.cancel->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.cancel->isEnabled());
}

TEST_F(TextEditDialogTest, NoteSymbolsAreInsertedAtTheCaret)
{
    Open(21, u"ab");
    TextEditDialogWindowController dialog;
    dialog.text->setCursorPosition(1);
    dialog.insertSymbol("<Half>");
    EXPECT_EQ(dialog.text->text(), "a<Half>b");
    // Set explicitly, so the check doesn't depend on where the first insertion left the caret.
    dialog.text->setCursorPosition(static_cast<int>(dialog.text->text().size()));
    dialog.insertSymbol("<Eighth>");
    EXPECT_EQ(dialog.text->text(), "a<Half>b<Eighth>");
}

} // namespace
