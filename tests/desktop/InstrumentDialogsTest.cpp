// The instrument and instrument set-up dialogs offscreen, on the instrument tables the build
// generates and on small scores built stream by stream.
#include "DesktopTestSupport.h"
#include "app/DialogLaunchers.h"
#include "app/TextDefinitions.h"
#include "desktop/DialogLauncher.h"
#include "desktop/InstrumentDialogs.h"
#include "editor/InstrumentSetup.h"
#include "editor/Selection.h"
#include "platform/Messages.h"
#include "platform/TChar.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/PageData.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Looks up a message text, so that expectations compare with whatever wording the program holds
// under the key. fromUtf16 without a length reads up to the first zero, so the text and its end
// must fit in the 256 characters.
QString Message(const char* key)
{
    TCHAR buffer[256] = {};
    getMessage(key, buffer, 256);
    return QString::fromUtf16(buffer);
}

// The texts in display order, taken as a copy, so a list can be compared as a whole before and
// after a dialog rebuilds it.
QStringList Rows(const QListWidget* list)
{
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
    return rows;
}

// Fills the global definition tables from the resource files and puts the global page, stream and
// dialog state back afterwards. Tests share those globals, so what one leaves behind would change
// the rows and names the next one sees.
class InstrumentDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        for (int which = TextInstrumentTypes; which <= TextInstrumentsI; ++which) {
            std::ifstream in(std::string(VT_RESOURCE_DIR) + "/" + TextDefinitionFileNames[which], std::ios::binary);
            // Read as raw bytes through the stream buffer, so white space and line ends are kept.
            // A file that does not open gives an empty table.
            tables_[which].assign(std::istreambuf_iterator<char>(in), {});
            // The bytes are converted in place before the table is handed to the program.
            MapHighCharacters(tables_[which].data(), static_cast<int>(tables_[which].size()));
            // The entry gets the vector's own data pointer, so the vector must not grow or be
            // reassigned until TearDown has emptied the entry.
            TextDefinitionTables[which] = {tables_[which].data(), static_cast<int32_t>(tables_[which].size())};
        }
        InstrumentSection = 0;
        InstrumentLanguage = 0;
        SelectedStaffName = 0;
    }
    void TearDown() override
    {
        // Runs before the fixture's vectors are destroyed, so no entry is left pointing at freed
        // bytes.
        for (int which = TextInstrumentTypes; which <= TextInstrumentsI; ++which) TextDefinitionTables[which] = {};
        ResetStreamTable(StaveStreamTable);
        for (int s = 0; s < PageStaffEntries; ++s) std::fill_n(OutputPageData.staffNames[s], StaffNameLength, 0);
        OutputPageData.staffCount = 0;
        // The hooks installed below capture locals of the test body by reference. Those are gone
        // once the body returns, so no hook may reach the next test.
        ResetDialogLaunchers();
        InstrumentSection = InstrumentLanguage = InstrumentSetupRow = 0;
    }
    // Staves named A, B, C ... (empty names where the list has an empty string); the staff
    // `withNote` holds a note, the others only their end.
    static void Score(const std::vector<std::u16string>& names, int withNote = -1)
    {
        // Starts from an empty table, so Score can be called a second time in one test without
        // appending to the earlier streams.
        ResetStreamTable(StaveStreamTable);
        AttachPageStreamTables();
        const uint8_t end[] = {0x90};
        // Eight bytes of note followed by the same end byte, 0x90, that closes an empty staff.
        const uint8_t note[] = {0x09, 0x00, 0x0C, 0x14, 0x00, 0x00, 0x00, 0x0A, 0x90};
        ASSERT_TRUE(AppendToScoreStream(0, end, 1));
        for (size_t i = 0; i < names.size(); ++i) {
            // Stream 0 is written above with its end alone; the staves start at 1, so names[0]
            // belongs to stream 1.
            const int s = static_cast<int>(i + 1);
            if (s == withNote) ASSERT_TRUE(AppendToScoreStream(s, note, sizeof note));
            else ASSERT_TRUE(AppendToScoreStream(s, end, 1));
            // The copy below writes no terminator. Clearing the whole entry first ends the name
            // and removes the tail of a longer earlier one; names must stay shorter than
            // StaffNameLength.
            std::fill_n(OutputPageData.staffNames[s], StaffNameLength, 0);
            std::copy(names[i].begin(), names[i].end(), OutputPageData.staffNames[s]);
        }
        // Entry 0 is counted too: three names give 4. The tests therefore compare staffCount - 1
        // with the number of staves.
        OutputPageData.staffCount = static_cast<int32_t>(names.size() + 1);
    }
    std::vector<uint8_t> tables_[TextInstrumentsI + 1];
};

TEST_F(InstrumentDialogsTest, ListsSectionsAndInstrumentsInThreeLanguagesKeepingTheSection)
{
    Score({u"Flute"});
    // Row 0 is the existing staff "Flute", so the dialog opens with its name and offers to rename
    // it.
    InstrumentSetupRow = 0;
    InstDialogWindowController dialog;
    EXPECT_EQ(dialog.sectionTableView->count(), 9);
    EXPECT_EQ(dialog.sectionTableView->item(0)->text(), "Woodwind");
    EXPECT_TRUE(Rows(dialog.instrumentTableView).contains("Flute"));
    EXPECT_EQ(dialog.name->text(), "Flute");
    EXPECT_EQ(dialog.accept->text(), Message("INST_RENAME"));
    EXPECT_TRUE(dialog.english->isChecked());

    dialog.selectSection(1);
    EXPECT_EQ(InstrumentSection, 1);
    EXPECT_TRUE(Rows(dialog.instrumentTableView).contains("Trumpet"));
    struct Language {
        QRadioButton* button;
        int code;
        const char* section;
        const char* trumpet;
        const char* flute;
    };
    // The codes are not consecutive (1, 4, 0). A null section leaves out the check of the first
    // heading, and English comes last to show that the way back works.
    for (const Language& l : {Language{dialog.german, 1, "Holzbl\u00e4ser", "Trompete", "Fl\u00f6te"},
                              Language{dialog.italian, 4, nullptr, "Tromba", "Flauto"},
                              Language{dialog.english, 0, "Woodwind", "Trumpet", "Flute"}}) {
        l.button->click();
        EXPECT_EQ(InstrumentLanguage, l.code);
        EXPECT_EQ(dialog.sectionTableView->count(), 9) << l.trumpet;
        if (l.section) {
            EXPECT_EQ(dialog.sectionTableView->item(0)->text(), QString::fromUtf8(l.section));
        }
        EXPECT_TRUE(Rows(dialog.instrumentTableView).contains(l.trumpet)) << l.trumpet;
        // The selected row and the section shown part here: row 0 is highlighted while the
        // instruments are still those of section 1, where the trumpet was found.
        EXPECT_EQ(dialog.sectionTableView->currentRow(), 0) << "the first section row stays selected";
        dialog.selectSection(0);
        EXPECT_TRUE(Rows(dialog.instrumentTableView).contains(QString::fromUtf8(l.flute))) << l.flute;
        // Back to section 1, because the next language's trumpet check expects that section to be
        // showing.
        dialog.selectSection(1);
    }
}

TEST_F(InstrumentDialogsTest, ANewStaffIsOfferedByNumberAndAcceptingAddsItCleaned)
{
    Score({u"A", u"B", u"C"});
    // Rows count from 0, so with three staves row 3 is one past the last. That makes the dialog
    // create a staff, offered under the number 3 + 1 = 4.
    InstrumentSetupRow = 3;
    InstDialogWindowController dialog;
    EXPECT_EQ(dialog.name->text(), Message("INST_STAVE") + " 4");
    EXPECT_EQ(dialog.accept->text(), Message("INST_CREATE"));
    EXPECT_FALSE(dialog.setAsDefault->isVisible());
    dialog.selectSection(2);
    dialog.selectInstrument(-1);   // a click below the last row
    EXPECT_EQ(dialog.name->text(), Message("INST_STAVE") + " 4");
    dialog.name->setText("Vio\tla");
    // The same handler serves both cases: with the row past the last staff it adds one, and the
    // tab inside the typed name is dropped.
    dialog.rename();
    EXPECT_EQ(dialog.result(), DialogCodeOK);
    EXPECT_EQ(OutputPageData.staffCount - 1, 4);
    EXPECT_EQ(std::u16string(OutputPageData.staffNames[4]), u"Viola");

    // Opening again: section row 0 is selected, the instruments are those of section 2.
    InstrumentSetupRow = 0;
    // The first dialog is still alive, so its instrument list serves as the expected one.
    // InstrumentSection outlives a dialog, which is why section 2 comes back.
    InstDialogWindowController again;
    EXPECT_EQ(again.sectionTableView->currentRow(), 0);
    EXPECT_EQ(Rows(again.instrumentTableView), Rows(dialog.instrumentTableView));
    again.cancel();
    EXPECT_EQ(again.result(), DialogCodeCancel);
    EXPECT_EQ(std::u16string(OutputPageData.staffNames[1]), u"A");
}

TEST_F(InstrumentDialogsTest, SetUpMovesNamesAndGreysWhatCannotBeDone)
{
    // The fourth staff has an empty name, so the list shows the stave word and its number in its
    // place.
    Score({u"A", u"B", u"C", u""});
    InstSetupDialogWindowController dialog;
    EXPECT_EQ(Rows(dialog.tableView), (QStringList{"A", "B", "C", Message("INST_STAVE") + " 4"}));
    EXPECT_EQ(dialog.tableView->currentRow(), 0);
    EXPECT_FALSE(dialog.up->isEnabled()) << "nothing above the first row";
    EXPECT_TRUE(dialog.down->isEnabled());
    dialog.tableView->setCurrentRow(1);
    // B changes places with C, and the selection follows the moved name to row 2, so a further
    // click would go on moving B.
    dialog.down->click();
    EXPECT_EQ(Rows(dialog.tableView).mid(0, 3), (QStringList{"A", "C", "B"}));
    EXPECT_EQ(dialog.tableView->currentRow(), 2);
    // Unlike a swap, this takes B from row 2 to row 0 and shifts the others down: A, C, B becomes
    // B, A, C.
    dialog.top->click();
    EXPECT_EQ(Rows(dialog.tableView).mid(0, 3), (QStringList{"B", "A", "C"}));
    EXPECT_EQ(dialog.tableView->currentRow(), 0);
    dialog.tableView->setCurrentRow(3);
    EXPECT_FALSE(dialog.down->isEnabled()) << "nothing below the last row";
    EXPECT_FALSE(dialog.bottom->isEnabled());
}

TEST_F(InstrumentDialogsTest, OnlyAnEmptyStaffIsRemovedAndSixtyFourStavesTakeNoMore)
{
    Score({u"A", u"B", u"C", u"D", u"E"}, 1);
    InstSetupDialogWindowController dialog;
    EXPECT_FALSE(dialog.deleteInstrumentButton->isEnabled()) << "staff 1 holds a note";
    // Row 2 is staff 3, which holds nothing but its end byte.
    dialog.tableView->setCurrentRow(2);
    ASSERT_TRUE(dialog.deleteInstrumentButton->isEnabled());
    dialog.deleteInstrumentButton->click();
    EXPECT_EQ(Rows(dialog.tableView), (QStringList{"A", "B", "D", "E"}));
    EXPECT_EQ(OutputPageData.staffCount - 1, 4);

    std::vector<std::u16string> many(64, u"x");
    Score(many);
    InstSetupDialogWindowController full;
    EXPECT_FALSE(full.newInstrumentButton->isEnabled());
    int asked = 0;
    InstallDialogHook(DialogId::Inst, [&asked] { ++asked; return DialogCodeOK; });
    // Called directly, since a disabled button emits no click. The handler itself has to refuse
    // before it launches the instrument dialog, which the hook would count.
    full.newInstrument();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(OutputPageData.staffCount - 1, 64);
}

TEST_F(InstrumentDialogsTest, RenameAndNewGoThroughTheInstrumentDialog)
{
    Score({u"A", u"B"});
    std::vector<int32_t> rows;
    // Stands in for the instrument dialog: it notes the row it was opened for and applies a name
    // as an accepted dialog would.
    InstallDialogHook(DialogId::Inst, [&rows] {
        rows.push_back(InstrumentSetupRow);
        ApplyInstrumentName(u"Oboe");
        return DialogCodeOK;
    });
    InstSetupDialogWindowController dialog;
    dialog.tableView->setCurrentRow(1);
    dialog.renameButton->click();
    dialog.newInstrumentButton->click();
    // Rename passes the selected row, 1. New passes 2, one past the two existing staves, so
    // applying the name adds a third.
    EXPECT_EQ(rows, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(Rows(dialog.tableView), (QStringList{"A", "Oboe", "Oboe"}));
}

} // namespace
