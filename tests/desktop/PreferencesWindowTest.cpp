/*
 * Checks that the preferences dialog changes the options in memory as soon as a control changes,
 * that closing it writes them to the settings store, and that they are in force after a restart.
 * The first fixture installs just the dialog launchers and feigns which windows are visible; the
 * second starts the whole program on a settings file, quits it and starts it again. Both show the
 * dialog through ShowPreferencesDialog and then fetch it from its slot. The options, keypad state
 * and hooks are globals, so the first fixture resets them before and after each test.
 */
#include "DesktopTestSupport.h"
#include "ProgramStartTest.h"
#include "app/DialogLaunchers.h"
#include "app/MenuCommands.h"
#include "app/SubsystemHookup.h"
#include "app/Settings.h"
#include "app/SettingsStore.h"
#include "desktop/DialogLauncher.h"
#include "desktop/PreferencesDialogWindow.h"
#include "desktop/TextTypesDialog.h"
#include "editor/InstrumentSetup.h"
#include "editor/KeypadLayouts.h"
#include "export/Playback.h"
#include "pages/PageManagerLayout.h"
#include "reading/task/ReadingTask.h"
#include "platform/WindowHandles.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <fstream>
#include <set>
#include <sstream>

namespace {

// A handwriting engine for the time of a test: the setting is then live.
struct HandwritingEngineStandIn {
    // The engine reads nothing and returns 0, since the dialog only needs the hook to be set. The
    // destructor puts back null, which the test without an engine asserts at its start.
    HandwritingEngineStandIn() { ReadingStages().runHandwritingEngine = [](ReadingPageContext&) { return int32_t(0); }; }
    ~HandwritingEngineStandIn() { ReadingStages().runHandwritingEngine = nullptr; }
};

class PreferencesWindowTest : public DesktopTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        SetSettingsBackend(nullptr);
        General = GeneralOptions{};
        // The keypad radio buttons write these two globals as well as the option in General, so
        // their values are kept here and put back in TearDown.
        savedLayout = CurrentKeypadLayout;
        savedFamily = UseVantorelleKeypad;
        ResetDialogLaunchers();
        InstallDialogLauncher(main.get());
        InstallPreferencesDialog();
        // Visibility comes from the set alone: a test shows a window by inserting its handle, and
        // no real window is needed.
        MenuState().windowVisible = [this](window_handle h) { return visible.count(h) > 0; };
    }
    void TearDown() override
    {
        // The lambda set in SetUp holds this fixture, so it has to go before the fixture is
        // destroyed.
        MenuState().windowVisible = nullptr;
        // A test may have set an opener that refers to one of its local variables, which is gone
        // by now.
        PreferencesTextTypesOpener = nullptr;
        ResetDialogLauncher();
        ResetDialogLaunchers();
        SetSettingsBackend(nullptr);
        General = GeneralOptions{};
        CurrentKeypadLayout = savedLayout;
        UseVantorelleKeypad = savedFamily;
        DesktopTest::TearDown();
    }
    // Gives null when the slot is empty, holds another class or holds a dialog that is not
    // visible, so one ASSERT_NE in the caller covers all three.
    PreferencesDialogWindowController* open()
    {
        ShowPreferencesDialog();
        auto* dialog = dynamic_cast<PreferencesDialogWindowController*>(DialogInSlot(DialogId::Preferences));
        return dialog && dialog->isVisible() ? dialog : nullptr;
    }
    std::set<window_handle> visible;
    int32_t savedLayout = 0;
    uint8_t savedFamily = 0;
};

TEST_F(PreferencesWindowTest, OpensOnTheTabOfTheVisibleWindow)
{
    // The numbers only have to differ, as they are looked up in the visible set and nowhere else
    // in this test.
    OutputWindow = 20;
    ScannedWindow = 21;
    struct Row {
        bool scanned, output;
        int tab;
    };
    // The scanned window wins when both are visible, and tab 1 is also the choice when neither is.
    // The output-only row comes second so that the next one has to bring the dialog back from tab
    // 2.
    for (const Row& row : {Row{true, true, 1}, Row{false, true, 2}, Row{true, false, 1}, Row{false, false, 1}}) {
        visible.clear();
        if (row.scanned) visible.insert(ScannedWindow);
        if (row.output) visible.insert(OutputWindow);
        PreferencesDialogWindowController* dialog = open();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->tabView->currentIndex(), row.tab) << row.scanned << row.output;
        dialog->close();
        EXPECT_FALSE(dialog->isVisible());
    }
    // Made once and shown again, from the menu command too.
    PreferencesDialogWindowController* first = open();
    // Closing only hides the dialog; the pointer stays good and is compared with the slot after
    // the menu command has run.
    first->close();
    InstallDialogMenuActions();
    const MenuCommand* command = FindMenuCommand("menuAppPreferences:");
    ASSERT_NE(command, nullptr);
    EXPECT_TRUE(RunMenuCommand(*command));
    EXPECT_EQ(DialogInSlot(DialogId::Preferences), first);
    EXPECT_TRUE(first->isVisible());
    first->close();
    // TearDown does not undo the menu actions installed above, so the test does.
    ResetMenuActions();
}

TEST_F(PreferencesWindowTest, EachBoxWritesItsOptionAtOnce)
{
    // Without an engine the handwriting box is disabled, and click() on a disabled button does
    // nothing, so the last row would fail.
    HandwritingEngineStandIn engine;
    PreferencesDialogWindowController* d = open();
    ASSERT_NE(d, nullptr);
    struct Row {
        QCheckBox* box;
        bool* option;
    };
    const Row rows[] = {
        {d->makeScansLevel, &General.autoRotate},
        {d->readAfterScanning, &General.autoReadAlways},
        {d->tiesSlursHairpins, &General.readSlursHairpinsTies},
        {d->articulationMarks, &General.readArticulation},
        {d->appoggiaturas, &General.readSmallNotes},
        {d->guitarChordDiagrams, &General.readGuitarFrames},
        {d->text, &General.readText},
        {d->tuplets, &General.advancedCorrection},
        {d->transposingScores, &General.transposingStaves},
        {d->autoPageMargins, &General.automaticPageMargins},
        {d->attachedScannedPanel, &General.moveOutputScan},
        {d->ignoreRepeats, &General.playbackIgnoresRepeats},
        {d->playWholeSystem, &General.playbackSystems},
        {d->readAsHandwritten, &General.readHandwrittenMusic},
    };
    for (const Row& row : rows) {
        // The defaults are not all alike, so each row is checked against its own starting value.
        const bool before = *row.option;
        EXPECT_EQ(row.box->isChecked(), before) << row.box->text().toStdString();
        row.box->click();
        EXPECT_EQ(*row.option, !before) << row.box->text().toStdString();
        // The second click puts the option back before the next row. Left switched, "Read text" or
        // the handwriting box would disable controls that other rows rely on.
        row.box->click();
        EXPECT_EQ(*row.option, before) << row.box->text().toStdString();
    }
}

TEST_F(PreferencesWindowTest, HandwrittenMusicDisablesTheTextControls)
{
    HandwritingEngineStandIn engine;
    PreferencesDialogWindowController* d = open();
    ASSERT_NE(d, nullptr);
    // The text types button is left out of this list because it also depends on the "Read text"
    // box, which the end of the test switches by itself.
    const auto details = [d] {
        return std::vector<bool>{d->articulationMarks->isEnabled(), d->appoggiaturas->isEnabled(),
                                 d->guitarChordDiagrams->isEnabled(), d->text->isEnabled()};
    };
    EXPECT_EQ(details(), std::vector<bool>(4, true));
    EXPECT_TRUE(d->textAdvanced->isEnabled());
    // The page list, which shows how its pages will be read, is drawn again.
    static int redrawn;
    // The counter is static so that a lambda without captures can reach it, and is zeroed because
    // a static keeps its value if the test is repeated in one process.
    redrawn = 0;
    PageManagerViewHooks().redraw = [] { ++redrawn; };
    d->readAsHandwritten->click();
    EXPECT_EQ(redrawn, 1);
    // Cleared before the box is clicked back, so only the first click is counted.
    PageManagerViewHooks().redraw = nullptr;
    EXPECT_EQ(details(), std::vector<bool>(4, false));
    EXPECT_FALSE(d->textAdvanced->isEnabled());
    d->readAsHandwritten->click();
    EXPECT_EQ(details(), std::vector<bool>(4, true));
    EXPECT_TRUE(d->textAdvanced->isEnabled());
    // The text types button follows "Read text" too.
    d->text->click();
    EXPECT_FALSE(General.readText);
    EXPECT_FALSE(d->textAdvanced->isEnabled());
    EXPECT_TRUE(d->articulationMarks->isEnabled());
    d->text->click();
    EXPECT_TRUE(d->textAdvanced->isEnabled());
    int opened = 0;
    PreferencesTextTypesOpener = [&opened] { ++opened; };
    d->textAdvanced->click();
    EXPECT_EQ(opened, 1);
}

TEST_F(PreferencesWindowTest, WithoutAHandwritingEngineTheSwitchIsOffAndSaysWhy)
{
    // A hook left behind by another test would make the switch live and defeat this one.
    ASSERT_EQ(ReadingStages().runHandwritingEngine, nullptr);
    General.readHandwrittenMusic = true;   // kept from a setting written earlier
    PreferencesDialogWindowController* d = open();
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->readAsHandwritten->isEnabled());
    ASSERT_NE(d->handwritingReason, nullptr);
    EXPECT_TRUE(d->handwritingReason->isVisible());
    EXPECT_TRUE(d->handwritingReason->text().contains("handwritten"));
    // Pages are read as printed music, so what that reading offers stays open.
    EXPECT_TRUE(d->articulationMarks->isEnabled());
    EXPECT_TRUE(d->textAdvanced->isEnabled());
    // The stored wish and what is in force differ here: without an engine pages are not read as
    // handwriting, yet opening the dialog must not erase the setting.
    EXPECT_FALSE(ReadHandwrittenMusicNow());
    EXPECT_TRUE(General.readHandwrittenMusic);
}

TEST_F(PreferencesWindowTest, TextTypesButtonOpensTheTextTypesWindow)
{
    PreferencesDialogWindowController* d = open();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->textAdvanced->isEnabled());
    // No opener is set in this test, so the button takes its ordinary road to the real text types
    // window.
    d->textAdvanced->click();
    TextTypesDialogWindowController* types = TextTypesDialog();
    ASSERT_NE(types, nullptr);
    EXPECT_TRUE(types->isVisible());
    types->close();
    d->textAdvanced->click();
    EXPECT_EQ(TextTypesDialog(), types) << "made once";
    EXPECT_TRUE(types->isVisible());
    types->close();
}

TEST_F(PreferencesWindowTest, AutoSaveFieldAndClosingWritesTheStore)
{
    General.autoSavePeriod = 9;
    PreferencesDialogWindowController* d = open();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->autoSavePeriod->text(), QStringLiteral("9"));
    struct Row {
        const char* typed;
        int32_t period;
    };
    // Each row starts from the period the one before left. Empty text changes nothing, so it gives
    // 9 at first and 0 after "abc"; "3x" counts its leading digits and gives 3.
    for (const Row& row : {Row{"", 9}, Row{"12", 12}, Row{"3x", 3}, Row{"abc", 0}, Row{"", 0}, Row{"7", 7}}) {
        d->autoSavePeriod->setText(QString::fromUtf8(row.typed));
        EXPECT_EQ(General.autoSavePeriod, row.period) << row.typed;
    }
    // Typing has changed General only; the store has no such entry until the dialog closes.
    EXPECT_FALSE(CurrentSettingsBackend().readInt(u"Auto save period.").has_value());
    d->close();
    EXPECT_EQ(CurrentSettingsBackend().readInt(u"Auto save period.").value_or(-1), 7);
}

TEST_F(PreferencesWindowTest, RadioPairsWriteTheirSettings)
{
    // Both pairs start on the side that is not clicked first, since clicking a radio button that
    // is already checked changes nothing.
    General.outputDragMode = 1;
    General.useVantorelleKeypad = true;
    PreferencesDialogWindowController* d = open();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->dragPaperCmdDragging->isChecked());
    EXPECT_TRUE(d->keypadVantorelle->isChecked());
    d->dragPaperDragging->click();
    EXPECT_EQ(General.outputDragMode, 0);
    d->dragPaperCmdDragging->click();
    EXPECT_EQ(General.outputDragMode, 1);
    d->keypadSibelius->click();
    EXPECT_FALSE(General.useVantorelleKeypad);
    // The choice of keypad also sets the layout in use, 0 here and 5 for the other button, so the
    // keypad changes without a restart.
    EXPECT_EQ(CurrentKeypadLayout, 0);
    EXPECT_EQ(UseVantorelleKeypad, 0);
    d->keypadVantorelle->click();
    EXPECT_TRUE(General.useVantorelleKeypad);
    EXPECT_EQ(CurrentKeypadLayout, 5);
    EXPECT_EQ(UseVantorelleKeypad, 1);
}

// The program as the user runs it: what the window sets is written when the program quits and is
// there again, and in force, after a restart.
class PreferencesAcrossRestarts : public ProgramStartTest
{
protected:
    // Nothing is installed by hand here: the program's own start-up has to have made the dialog
    // available.
    PreferencesDialogWindowController* openPreferences()
    {
        ShowPreferencesDialog();
        auto* dialog = dynamic_cast<PreferencesDialogWindowController*>(DialogInSlot(DialogId::Preferences));
        return dialog && dialog->isVisible() ? dialog : nullptr;
    }
};

TEST_F(PreferencesAcrossRestarts, WhatTheWindowSetsIsInForceAfterAQuitAndARestart)
{
    namespace fs = std::filesystem;
    // Settings left by an earlier run, with German chosen for the texts.
    StartProgram("prefs-restart", [](const fs::path& config) {
        // The callback runs before the program reads its settings. In the file's keys a space is
        // written as %20.
        fs::create_directories(config / "Tolvereth");
        std::ofstream(config / "Tolvereth" / "vantorelle.ini") << "[General]\nInstrument%20language.=1\n";
    });
    EXPECT_EQ(General.instrumentLanguage, 1);
    EXPECT_EQ(InstrumentLanguage, 1) << "the instrument dialogs open in the stored language";
    PreferencesDialogWindowController* d = openPreferences();
    ASSERT_NE(d, nullptr);
    // These boxes must be checked beforehand, or the clicks below would turn them on and the file
    // would not say False.
    ASSERT_TRUE(d->articulationMarks->isChecked());
    ASSERT_TRUE(d->playWholeSystem->isChecked());
    d->articulationMarks->click();
    d->appoggiaturas->click();
    d->playWholeSystem->click();
    d->dragPaperDragging->click();
    d->autoSavePeriod->setText("12");
    d->close();
    // In force where it is read: playing a selection plays only its staves.
    ASSERT_NE(InstalledPlaybackHooks().playbackSystems, nullptr);
    EXPECT_FALSE(InstalledPlaybackHooks().playbackSystems());
    // Closing the main window is the quit, after which the settings file is read from disk.
    delegate->mainWindow()->close();
    QCoreApplication::processEvents();

    // What a new process reads.
    std::ifstream in(home / "config" / "Tolvereth" / "vantorelle.ini");
    ASSERT_TRUE(in.good());
    std::stringstream written;
    written << in.rdbuf();
    // The last two entries were not touched in the window: the language has to survive from the
    // first file, and an untouched option is written as well.
    for (const char* line : {"Read%20articulation.=False", "Read%20small%20notes.=False", "Playback%20systems.=False",
                             "Output%20Drag%20Mode.=0", "Auto%20save%20period.=12", "Instrument%20language.=1",
                             "Read%20slurs%2C%20hairpins%20and%20ties.=True"})
        EXPECT_NE(written.str().find(line), std::string::npos) << line;

    // The first program goes before the globals are reset, so what the second start shows can only
    // come from the file's text.
    delegate.reset();
    General = GeneralOptions{};
    InstrumentLanguage = 0;
    const std::string kept = written.str();
    StartProgram("prefs-restart", [&kept](const fs::path& config) {
        fs::create_directories(config / "Tolvereth");
        std::ofstream(config / "Tolvereth" / "vantorelle.ini") << kept;
    });
    d = openPreferences();
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->articulationMarks->isChecked());
    EXPECT_FALSE(d->appoggiaturas->isChecked());
    EXPECT_TRUE(d->tiesSlursHairpins->isChecked());
    EXPECT_FALSE(d->playWholeSystem->isChecked());
    EXPECT_TRUE(d->dragPaperDragging->isChecked());
    EXPECT_EQ(d->autoSavePeriod->text(), QStringLiteral("12"));
    d->close();
    EXPECT_FALSE(InstalledPlaybackHooks().playbackSystems());
    EXPECT_EQ(InstrumentLanguage, 1);
    // The language is a global that would otherwise stay at 1 for later tests.
    InstrumentLanguage = 0;
}

} // namespace
