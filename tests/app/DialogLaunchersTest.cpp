/*
 * Drives the dialog launchers without a user interface: hooks or a runner stand in for the dialogs
 * and return the code a user's choice would give. The tests check how that code becomes the
 * launcher's answer, how preference requests are held pending and refused, and when menu commands
 * may reach a launcher at all. Hooks, menu state and settings are global, so each test starts from
 * a reset and puts back what it changed.
 */
#include "app/DialogLaunchers.h"
#include "app/FilePanels.h"
#include "app/MenuCommands.h"
#include "platform/WindowHandles.h"
#include "score/StaveStreams.h"
#include "app/OldDialogCalls.h"
#include "app/Settings.h"
#include "app/SubsystemHookup.h"
#include "reading/task/ReadingEvents.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

class DialogLaunchersTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetDialogLaunchers(); }
    void TearDown() override
    {
        // The hooks capture test locals by reference, so they must be gone before another test can
        // launch a dialog.
        ResetDialogLaunchers();
        General.quickPrefs = true;
        Global.showScanTips = true;
        PendingPreferencesRequest = 0;
    }
};

TEST_F(DialogLaunchersTest, AnsweringLaunchersAreTrueOnlyForCodeOne)
{
    struct Case {
        DialogId id;
        bool (*launch)();
    } const cases[] = {
        {DialogId::Inst, RunInstDialog},
        {DialogId::BTMessage, ShowBTMessageDialog},
        {DialogId::PDFPassword, ShowPDFPasswordDialog},
        {DialogId::PDFPageRange, ShowPDFPageRangeDialog},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(DialogLauncherInfo(c.id).answers);
        EXPECT_EQ(DialogLauncherInfo(c.id).kind, DialogLaunchKind::Modal);
        // Checked before the first hook is installed: with nothing to show, the launcher answers
        // false instead of failing.
        EXPECT_FALSE(c.launch()) << DialogLauncherInfo(c.id).nib << ": no dialog and no hook";
        for (int code : {0, 1, 2, -1}) {
            // Each round replaces the hook of the one before. The code is captured by value, and
            // only 1 may turn into true; 2 and -1 are nonzero but must still give false.
            InstallDialogHook(c.id, [code] { return code; });
            EXPECT_EQ(c.launch(), code == 1) << DialogLauncherInfo(c.id).nib << " code " << code;
        }
    }
}

TEST_F(DialogLaunchersTest, TheRunnerIsAskedWithTheLaunchersDialog)
{
    std::vector<DialogId> asked;
    // No per-dialog hook is installed here, so every launch falls through to the runner, whose 1
    // also makes the answering launcher below return true.
    InstallDialogRunner([&asked](DialogId id) {
        asked.push_back(id);
        return 1;
    });
    ShowKeySigDialog();
    ShowInstSetupDialog();
    EXPECT_TRUE(RunInstDialog());
    EXPECT_EQ(asked, (std::vector<DialogId>{DialogId::KeySig, DialogId::InstSetup, DialogId::Inst}));
    EXPECT_EQ(DialogLauncherInfo(DialogId::Preferences).kind, DialogLaunchKind::CreatedOnce);
    EXPECT_EQ(DialogLauncherInfo(DialogId::FindReplace).kind, DialogLaunchKind::DelegateOwned);
    EXPECT_STREQ(DialogLauncherInfo(DialogId::Scan).nib, "ScanDialog");
}

TEST_F(DialogLaunchersTest, TheScanTipFollowsTheScanDialogOnlyWhileItsSettingIsOn)
{
    std::vector<const char*> shown;
    InstallDialogHook(DialogId::Scan, [&shown] {
        shown.push_back("scan");
        return 0;
    });
    ShowScanSettingsTipHook = [&shown] { shown.push_back("tip"); };
    // The setting is tried off first. The recorded list is not cleared between the launches, so
    // the second expectation holds both: one scan, then scan followed by tip. The hook returns 0,
    // so the tip does not depend on an accepting code.
    Global.showScanTips = false;
    ShowScanDialog();
    EXPECT_EQ(shown, (std::vector<const char*>{"scan"}));
    Global.showScanTips = true;
    ShowScanDialog();
    EXPECT_EQ(shown, (std::vector<const char*>{"scan", "scan", "tip"}));
}

TEST_F(DialogLaunchersTest, PreferencesRequests)
{
    int shown = 0;
    bool consume = false;
    bool nested = true;
    // The hook sees the loop's variables by reference, so each case can change what the dialog
    // does without installing it again. It also checks that the request is already pending while
    // the dialog shows.
    InstallDialogHook(DialogId::Preferences, [&] {
        ++shown;
        EXPECT_NE(PendingPreferencesRequest, 0);
        // Made from inside the dialog. If it were not refused it would show the dialog again,
        // which would make another request, and so on without end.
        nested = OpenPreferencesAt(20, 0);   // a second request while one is handled
        if (consume)
            PendingPreferencesRequest = 0;
        return 0;
    });
    // The answer is true only in the last case, where the hook clears the pending request itself;
    // merely showing the dialog gives false. With the quick setting off, codes 5 and 9 show
    // nothing while 10 and 20 do, which puts the border between 9 and 10.
    struct Case {
        int32_t code;
        bool quickPrefs, consume;
        int shows;
        bool answer;
    } const cases[] = {
        {20, true, false, 1, false},
        {20, false, false, 1, false},   // only the low codes wait for "Quick Prefs"
        {5, false, false, 0, false},
        {5, true, false, 1, false},
        {9, false, false, 0, false},
        {10, false, false, 1, false},
        {20, true, true, 1, true},      // something took the request while the dialog showed
    };
    for (const Case& c : cases) {
        shown = 0;
        // Preset to true so that the check below can only pass if the hook ran and its inner
        // request was refused.
        nested = true;
        General.quickPrefs = c.quickPrefs;
        consume = c.consume;
        EXPECT_EQ(OpenPreferencesAt(c.code, 0), c.answer) << c.code;
        EXPECT_EQ(shown, c.shows) << c.code;
        if (c.shows) {
            EXPECT_FALSE(nested) << "a pending request refuses the next";
        }
        // Nothing may stay pending after the call, whether the request was taken, shown without
        // being taken, or not shown. A leftover value would make the next case's request be
        // refused.
        EXPECT_EQ(PendingPreferencesRequest, 0);
    }
}

TEST(OldDialogCalls, ADialogAndItsWindowAreOneHandle)
{
    // Covers zero, small values on both sides of 10, and the largest handle, so that any offset or
    // narrowing in either conversion would show up. Both directions are checked because each must
    // undo the other.
    for (window_handle h : {window_handle(0), window_handle(1), window_handle(9), window_handle(10), window_handle(11),
                            window_handle(0x7fffffffffffULL), std::numeric_limits<window_handle>::max()}) {
        EXPECT_EQ(DialogToWindow(WindowToDialog(h)), h);
        EXPECT_EQ(WindowToDialog(DialogToWindow(h)), h);
    }
    int rect[4] = {1, 2, 3, 4};
    GetControlBounds(12, rect);
    EXPECT_EQ(rect[3], 4);   // left as it was
}

// The reading side cannot see the preferences request; the start-up wiring lets a started read
// clear it.
TEST_F(DialogLaunchersTest, TheReadingStartHookClearsThePendingRequest)
{
    // The wiring also installs the program's export writers, which later tests of this program
    // expect as the program starts: they are put back.
    const ExportWriterTable writers = ExportWriters();
    // Wires the real hooks, so the test exercises the actual link between a started read and the
    // pending request rather than one of its own.
    InstallSubsystemHooks();
    ExportWriters() = writers;
    // Stops the test here if the hook is missing, since the next step calls it.
    ASSERT_NE(ReadingMainThreadHooks().clearPreferencesRequest, nullptr);
    PendingPreferencesRequest = 20;
    ReadingMainThreadHooks().clearPreferencesRequest();
    EXPECT_EQ(PendingPreferencesRequest, 0);
}

} // namespace

namespace {

// Each dialog command of the menus opens its dialog, except where a reading run or an empty page
// forbids it.
TEST_F(DialogLaunchersTest, MenuCommandsOpenTheirDialogsUnlessForbidden)
{
    // The two flags tell when a command must be refused. Finding and creating a tuplet are refused
    // only while reading, transposing and rescoring on an empty page as well, and the rest are
    // never refused.
    struct Case {
        const char* action;
        DialogId id;
        bool refusedWhileReading, refusedOnEmptyPage;
    } const cases[] = {
        {"menuEditFindAndReplace:", DialogId::FindReplace, true, false},
        {"menuNotesTranspose:", DialogId::Transpose, true, true},
        {"menuNotesRescore:", DialogId::Rescore, true, true},
        {"menuCreateTuplet:", DialogId::Tuplet, true, false},
        {"menuCreateClef:", DialogId::Clef, false, false},
        {"menuCreateSymbol:", DialogId::Symbol, false, false},
        {"menuCreateBarRestMultiple:", DialogId::BarRest, false, false},
        {"menuPlayReverb:", DialogId::Reverb, false, false},
        {"menuAppAbout:", DialogId::About, false, false},
    };
    ResetMenuActions();
    MenuState() = {};
    OutputWindow = 20;
    // Only the output window counts as visible, and together with one score page set as current
    // this gives the commands a score to work on.
    MenuState().windowVisible = [](window_handle h) { return h == OutputWindow; };
    ScorePageCount = 1;
    CurrentScorePage = 1;
    InstallDialogMenuActions();
    bool reading = false, empty = false;
    // These two callbacks refer to locals, so flipping a flag in the loop changes the state the
    // commands see at once. The menu state must therefore be cleared before the test returns.
    MenuState().readingTaskRunning = [&reading] { return reading; };
    MenuState().outputPageEmpty = [&empty] { return empty; };
    for (const Case& c : cases) {
        int opened = 0;
        InstallDialogHook(c.id, [&opened] { ++opened; return DialogCodeOK; });
        const MenuCommand* command = FindMenuCommand(c.action);
        ASSERT_NE(command, nullptr) << c.action;
        RunMenuCommand(*command);
        EXPECT_EQ(opened, 1) << c.action;
        reading = true;
        RunMenuCommand(*command);
        // The count runs on from the first launch: it stays at 1 when the command is refused and
        // reaches 2 when it is not.
        EXPECT_EQ(opened, c.refusedWhileReading ? 1 : 2) << c.action << " while reading";
        reading = false;
        empty = true;
        // The count is 1 or 2 by now, depending on the case, so the empty-page check compares the
        // difference instead of a total.
        const int before = opened;
        RunMenuCommand(*command);
        EXPECT_EQ(opened - before, c.refusedOnEmptyPage ? 0 : 1) << c.action << " on an empty page";
        empty = false;
    }
    ResetMenuActions();
    MenuState() = {};
    ResetWindowHandles();
    ScorePageCount = CurrentScorePage = 0;
}

} // namespace
