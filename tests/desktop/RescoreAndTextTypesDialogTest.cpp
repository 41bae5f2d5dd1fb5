// The rescore and text types dialogs driven through their widgets, offscreen.
#include "DesktopTestSupport.h"
#include "desktop/DialogLauncher.h"
#include "desktop/RescoreDialog.h"
#include "desktop/TextTypesDialog.h"

#include "app/Settings.h"
#include "score/StaveStreams.h"
#include "platform/WindowHandles.h"
#include "app/DialogLaunchers.h"
#include "app/MenuCommands.h"
#include "editor/RescoreDialog.h"
#include "pages/ScanRun.h"
#include "platform/ShellBridges.h"
#include "reading/task/PagePreparation.h"
#include "score/PageData.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <fstream>
#include <vector>

namespace {

// Fills the rows as the stave namer would: staves 1.. with the given available voices.
std::vector<std::uint8_t> Staves;
// A voice set is a bit mask with voice 1 in the lowest bit, so 0b0111 means voices 1 to 3. Every
// available voice starts out chosen, and the rows are named A, B, C and so on, which lets a test
// follow a stave by its letter after a move.
void NameStaves()
{
    RescoreRowCount = static_cast<std::int32_t>(Staves.size());
    for (std::size_t r = 0; r < Staves.size(); ++r) {
        RescoreRows[r] = RescoreRow{};
        RescoreRows[r].stave = static_cast<std::int32_t>(r + 1);
        RescoreRows[r].chosenVoices = RescoreRows[r].availableVoices = Staves[r];
        RescoreRows[r].name[0] = static_cast<TCHAR>(u'A' + r);
    }
}

// Runs the dialog over made-up staves, with the naming and the rescoring hooks replaced, so no
// score is needed. The rows, the hooks and the remembered paper are globals shared with the
// dialog.
class RescoreDialogQtTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApplication();
        Staves = {1, 1, 1, 1, 1};
        RescoreHooks().nameStaves = NameStaves;
        calls = 0;
        RecordRescores();
    }
    // The rescoring replaced by a recorder of its calls.
    void RecordRescores()
    {
        // Keeps the arguments of the last call and answers true, which lets the dialog close. Of
        // the rows only the first stave is kept, enough to show that a move reached the rescoring.
        RescoreHooks().rescore = [this](RescoreRow* rows, std::int32_t count, float w, float h, bool portrait) {
            ++calls;
            lastCount = count;
            lastWidth = w;
            lastHeight = h;
            lastPortrait = portrait;
            lastFirstStave = rows[0].stave;
            return true;
        };
    }
    void TearDown() override
    {
        // The recorder holds a pointer to this fixture, so it must not stay installed after the
        // test.
        RescoreHooks() = RescoreServices{};
        RescoreRowCount = 0;
        RescoreLandscape = false;
        RescorePaperIndex = 0;
    }
    // A plain click's selection: this row alone (selectRow would follow the modifier keys held).
    static void SelectOnly(QTableWidget* table, int row)
    {
        table->selectionModel()->select(table->model()->index(row, 0),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    static std::vector<int> SelectedRows(QTableWidget* table)
    {
        std::vector<int> rows;
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->selectionModel()->isRowSelected(r, {}))
                rows.push_back(r);
        return rows;
    }
    int calls = 0, lastCount = 0, lastFirstStave = 0;
    float lastWidth = 0, lastHeight = 0;
    bool lastPortrait = true;
};

TEST_F(RescoreDialogQtTest, OpensWithEveryStaveChosenAndTheRememberedPaper)
{
    // Set before the dialog is made, because the constructor reads the remembered paper and
    // orientation.
    RescoreLandscape = true;
    RescorePaperIndex = 4;
    RescoreDialogWindowController d;
    ASSERT_EQ(d.tableView->rowCount(), 5);
    EXPECT_EQ(d.tableView->item(2, 0)->text(), "C");
    // Column 0 holds the name and column v holds voice v, showing its number when chosen and
    // nothing otherwise. These staves have voice 1 only.
    EXPECT_EQ(d.tableView->item(2, 1)->text(), "1");
    EXPECT_EQ(d.tableView->item(2, 2)->text(), "");
    EXPECT_EQ(SelectedRows(d.tableView), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(d.pageSize->count(), RescorePaperCount);
    EXPECT_EQ(d.pageSize->itemText(0), "Letter");
    EXPECT_EQ(d.pageSize->currentIndex(), 4);
    EXPECT_TRUE(d.landscape->isChecked());
    for (QPushButton* b : {d.top, d.upMore, d.up, d.down, d.downMore, d.bottom})
        EXPECT_FALSE(b->isEnabled()) << "five staves chosen: nothing to move";
}

TEST_F(RescoreDialogQtTest, OneStaveDisablesEveryMove)
{
    // Replaces the fixture's five staves before the dialog is made, since the rows are filled on
    // opening. With one row, no move has anywhere to go.
    Staves = {1};
    RescoreDialogWindowController d;
    EXPECT_EQ(SelectedRows(d.tableView), (std::vector<int>{0}));
    for (QPushButton* b : {d.top, d.upMore, d.up, d.down, d.downMore, d.bottom})
        EXPECT_FALSE(b->isEnabled());
}

TEST_F(RescoreDialogQtTest, ClickingAStaveAloneLeavesTheOthersOutAndBottomSwaps)
{
    RescoreDialogWindowController d;
    // The table's selection is set first and the click handler called after it, as a real click
    // would do; the handler takes the chosen rows from the selection.
    SelectOnly(d.tableView, 0);
    d.select(0, 0);
    EXPECT_EQ(SelectedRows(d.tableView), (std::vector<int>{0}));
    EXPECT_FALSE(d.up->isEnabled());
    EXPECT_TRUE(d.bottom->isEnabled());
    d.bottom->click();
    // After the swap the order is 5, 2, 3, 4, 1. A rotation would have given 2, 3, 4, 5, 1.
    EXPECT_EQ(RescoreRows[0].stave, 5) << "a swap with the fifth, not a rotation";
    EXPECT_EQ(RescoreRows[1].stave, 2);
    EXPECT_EQ(RescoreRows[4].stave, 1);
    EXPECT_EQ(d.tableView->item(4, 0)->text(), "A");
    EXPECT_EQ(SelectedRows(d.tableView), (std::vector<int>{4})) << "the selection follows the stave";
    EXPECT_TRUE(d.up->isEnabled());
    EXPECT_FALSE(d.down->isEnabled());
    // From the fifth row this step reaches the first, which puts the original order back.
    d.upMore->click();
    EXPECT_EQ(RescoreRows[0].stave, 1);
    EXPECT_EQ(SelectedRows(d.tableView), (std::vector<int>{0}));
}

TEST_F(RescoreDialogQtTest, AVoiceCellTogglesOnlyAnAvailableVoice)
{
    Staves = {1, 0b0111};
    RescoreDialogWindowController d;
    d.select(0, 2);   // voice 2 of a stave with voice 1 only
    EXPECT_EQ(RescoreRows[0].chosenVoices, 1);
    EXPECT_EQ(d.tableView->item(0, 2)->text(), "");
    d.select(1, 2);
    // Taking voice 2, bit 0b0010, out of 0b0111 leaves 0b0101, so voices 1 and 3 stay chosen.
    EXPECT_EQ(RescoreRows[1].chosenVoices, 0b0101);
    EXPECT_EQ(d.tableView->item(1, 2)->text(), "");
    EXPECT_EQ(d.tableView->item(1, 3)->text(), "3");
    // A second click on the same cell brings the voice back.
    d.select(1, 2);
    EXPECT_EQ(d.tableView->item(1, 2)->text(), "2");
}

TEST_F(RescoreDialogQtTest, OKRescoresOnTheChosenPaperAndNothingChosenKeepsItOpen)
{
    {
        // The inner block destroys the first dialog before the second is opened, so the second has
        // to fill its rows anew.
        RescoreDialogWindowController d;
        d.pageSize->setCurrentIndex(2);   // A5
        d.landscape->setChecked(true);
        SelectOnly(d.tableView, 1);
        d.select(1, 0);
        // Moves stave 2 to the first row, where the recorder picks it up as the first stave.
        d.move(RescoreStepTop);
        d.ok();
        EXPECT_EQ(d.result(), 1);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(lastCount, 5);
        // The paper's size is passed on as listed, 5.83 by 8.27, even for landscape; only the flag
        // tells the orientation, and the sides are not swapped.
        EXPECT_FLOAT_EQ(lastWidth, 5.83f);
        EXPECT_FLOAT_EQ(lastHeight, 8.27f);
        EXPECT_FALSE(lastPortrait);
        EXPECT_EQ(lastFirstStave, 2);
        EXPECT_TRUE(RescoreLandscape);
        EXPECT_EQ(RescorePaperIndex, 2);
    }
    RescoreDialogWindowController d;
    EXPECT_EQ(RescoreRows[0].stave, 1) << "each opening starts from the score's order";
    for (int r = 0; r < 5; ++r)
        RescoreRows[r].chosenVoices = 0;
    // Shows the rows as they now stand. With no voice chosen in any of them, no row is selected.
    d.makeRescoreDlg(false);
    EXPECT_TRUE(SelectedRows(d.tableView).empty());
    // Closing with OK gives 1 and cancelling gives 0, so a result still at -1 shows that the
    // dialog was not closed.
    d.setResult(-1);
    d.ok();
    EXPECT_EQ(d.result(), -1) << "the sheet stays open";
    EXPECT_EQ(calls, 1) << "the rescoring is not started";
    // This replacement refuses and counts nothing, so the check that follows is on the result
    // alone.
    RescoreHooks().rescore = [](RescoreRow*, std::int32_t, float, float, bool) { return false; };
    d.makeRescoreDlg(true);
    d.ok();
    EXPECT_EQ(d.result(), -1) << "a refused rescoring keeps it open too";
}

TEST_F(RescoreDialogQtTest, CancelRescoresNothingAndTheLauncherOpensIt)
{
    InstallRescoreAndMessageDialogs();
    QWidget parent;
    InstallDialogLauncher(&parent);
    ShowRescoreDialog();
    auto* d = dynamic_cast<RescoreDialogWindowController*>(AttachedSheet());
    ASSERT_NE(d, nullptr);
    d->reject();
    EXPECT_EQ(d->result(), 0);
    EXPECT_EQ(calls, 0);
    // The launcher was given a local widget, so it is reset before that widget goes. The lines
    // after it clear the other hooks that installing the dialogs has set.
    ResetDialogLauncher();
    ScanRunCalls.askScanNextPage = nullptr;
    PagePreparationHooks().showBlackWhiteScanAdvice = nullptr;
    ShowScanSettingsTipHook = nullptr;
    InstallTextPromptHook(nullptr);
}

TEST_F(RescoreDialogQtTest, TheProgramsNamerFillsTheRowsFromTheScore)
{
    InstallRescoreAndMessageDialogs();
    // The count and the first three name slots belong to the program's page data; they are saved
    // here and put back at the end.
    const std::int32_t savedCount = OutputPageData.staffCount;
    TCHAR savedNames[3][StaffNameLength];
    std::copy(&OutputPageData.staffNames[0][0], &OutputPageData.staffNames[0][0] + 3 * StaffNameLength, &savedNames[0][0]);
    // The count is one more than the number of staves, and the names start at slot 1, so the first
    // row takes its name from slot 1.
    OutputPageData.staffCount = 3;   // two staves
    const std::u16string cello = u"Cello";
    // Clearing the slots first ends the copied name with a zero and leaves the second stave
    // without one, which is why it is listed as "Staff 2".
    std::fill(&OutputPageData.staffNames[0][0], &OutputPageData.staffNames[0][0] + 3 * StaffNameLength, u'\0');
    std::copy(cello.begin(), cello.end(), OutputPageData.staffNames[1]);
    QWidget parent;
    InstallDialogLauncher(&parent);
    ShowRescoreDialog();
    auto* d = dynamic_cast<RescoreDialogWindowController*>(AttachedSheet());
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->tableView->rowCount(), 2);
    EXPECT_EQ(d->tableView->item(0, 0)->text(), QStringLiteral("Cello"));
    EXPECT_EQ(d->tableView->item(1, 0)->text(), QStringLiteral("Staff 2"));
    EXPECT_EQ(d->tableView->item(0, 1)->text(), QStringLiteral("1")) << "voice 1 is always there";
    d->reject();
    ResetDialogLauncher();
    ScanRunCalls.askScanNextPage = nullptr;
    PagePreparationHooks().showBlackWhiteScanAdvice = nullptr;
    ShowScanSettingsTipHook = nullptr;
    InstallTextPromptHook(nullptr);
    OutputPageData.staffCount = savedCount;
    std::copy(&savedNames[0][0], &savedNames[0][0] + 3 * StaffNameLength, &OutputPageData.staffNames[0][0]);
}

TEST_F(RescoreDialogQtTest, TheMenuCommandOpensItAndOkRescoresTheChosenStaves)
{
    InstallRescoreAndMessageDialogs();
    EXPECT_TRUE(RescoreHooks().rescore) << "the program's start-up installs the rescoring";
    // Installing the dialogs has put the program's own hooks in place, so the recorder and the
    // made-up staves must be set after it, not before.
    RecordRescores();
    RescoreHooks().nameStaves = NameStaves;   // the score's staves as this fixture gives them
    QWidget parent;
    InstallDialogLauncher(&parent);
    ResetMenuActions();
    MenuState() = {};
    // Gives the menu the state of an open score: a visible output window, no reading under way and
    // page 1 of 1 shown.
    OutputWindow = 20;
    MenuState().windowVisible = [](window_handle h) { return h == OutputWindow; };
    MenuState().readingTaskRunning = [] { return false; };
    MenuState().outputPageEmpty = [] { return false; };
    ScorePageCount = 1;
    CurrentScorePage = 1;
    InstallDialogMenuActions();
    const MenuCommand* command = FindMenuCommand("menuNotesRescore:");
    ASSERT_NE(command, nullptr);
    // Goes through the command table and not the launcher directly, so the link from the menu
    // entry to the dialog is tested too.
    RunMenuCommand(*command);
    auto* d = dynamic_cast<RescoreDialogWindowController*>(AttachedSheet());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->tableView->rowCount(), 5);
    d->landscape->setChecked(true);
    d->ok();
    EXPECT_EQ(d->result(), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(lastCount, 5);
    EXPECT_FALSE(lastPortrait);
    EXPECT_TRUE(RescoreLandscape);

    ResetMenuActions();
    MenuState() = {};
    OutputWindow = 0;
    ScorePageCount = 0;
    CurrentScorePage = 0;
    ResetDialogLauncher();
    ScanRunCalls.askScanNextPage = nullptr;
    PagePreparationHooks().showBlackWhiteScanAdvice = nullptr;
    ShowScanSettingsTipHook = nullptr;
    InstallTextPromptHook(nullptr);
}

// Points the search for text recognition data at a temporary folder, so the languages listed are
// those a test puts there and not those of the machine.
class TextTypesDialogQtTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApplication();
        // Saved before the folder check, because TearDown runs even when SetUp fails there and
        // would otherwise write blank options over the program's.
        saved = General;
        ASSERT_TRUE(folder.isValid());
        qputenv("TESSDATA_PREFIX", folder.path().toUtf8());
    }
    void TearDown() override
    {
        qunsetenv("TESSDATA_PREFIX");
        General = saved;
    }
    void Install(std::initializer_list<const char*> codes)
    {
        // The content is a single letter: the list is made from the file names, and the files need
        // not be usable.
        for (const char* code : codes)
            std::ofstream(folder.filePath(QString(code) + ".traineddata").toStdString()) << "x";
    }
    GeneralOptions saved;
    QTemporaryDir folder;
};

TEST_F(TextTypesDialogQtTest, ListsTheInstalledLanguagesByNameAndChoosesOne)
{
    Install({"eng", "deu", "fra"});
    General.instrumentLanguage = 1;
    TextTypesDialogWindowController d;
    d.showWindow();
    ASSERT_EQ(d.languages->count(), 3);
    EXPECT_EQ(d.languages->itemText(0), "English");
    EXPECT_EQ(d.languages->itemText(1), "French");
    EXPECT_EQ(d.languages->itemText(2), "German");
    // The stored number is not the place in the list: 1 is German, third by name, and choosing the
    // second entry, French, stores 2.
    EXPECT_EQ(d.languages->currentIndex(), 2);
    d.Language(1);
    EXPECT_EQ(General.instrumentLanguage, 2);
    d.close();
}

TEST_F(TextTypesDialogQtTest, ALanguageNotInstalledIsLeftAsItWas)
{
    Install({"eng"});
    General.instrumentLanguage = 3;   // Spanish
    TextTypesDialogWindowController d;
    d.showWindow();
    // No entry is selected for a language that is not in the list, and showing the window does not
    // change the stored choice.
    EXPECT_EQ(d.languages->currentIndex(), -1);
    EXPECT_EQ(General.instrumentLanguage, 3);
    d.close();
    QTemporaryDir empty;
    qputenv("TESSDATA_PREFIX", empty.path().toUtf8());
    // The same dialog shown again reads the folder anew, and choosing from the now empty list
    // changes nothing.
    d.showWindow();
    EXPECT_EQ(d.languages->count(), 0);
    d.Language(0);
    EXPECT_EQ(General.instrumentLanguage, 3);
    d.close();
}

TEST_F(TextTypesDialogQtTest, BoxesShowAndSetTheirOwnSwitchesOnly)
{
    for (bool& on : General.readTextType)
        on = true;
    // Only type 9 is off. Box 9 must still be ticked because it stands for type 12, while box 8
    // stands for type 9; a box tied to its own index would fail here.
    General.readTextType[9] = false;
    ShowTextTypesDialog(nullptr);
    TextTypesDialogWindowController* d = TextTypesDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->boxes[9]->isChecked());   // lyrics, type 12
    EXPECT_FALSE(d->boxes[8]->isChecked());  // chord symbols, type 9
    d->boxes[9]->click();
    EXPECT_FALSE(General.readTextType[12]);
    EXPECT_TRUE(General.readTextType[4]);
    EXPECT_TRUE(General.readTextType[14]);
    d->boxes[8]->click();
    EXPECT_TRUE(General.readTextType[9]);
    ShowTextTypesDialog(nullptr);
    EXPECT_EQ(TextTypesDialog(), d) << "made once";
    // The dialog is kept between calls, so it is deleted here to keep it from outliving the test.
    delete d;
}

} // namespace
