// The scan commands of the File menu start the scan run with the state their table gives.
#include "app/MenuCommands.h"
#include "app/ScanHookup.h"
#include "app/ToolbarActions.h"
#include "app/Settings.h"
#include "app/SettingsStore.h"
#include "pages/PageStore.h"
#include "pages/ScanBusy.h"
#include "pages/StandIns.h"
#include "pages/ScanRun.h"
#include "pages/ScannedWindow.h"
#include "pages/ScannerPlugin.h"
#include "platform/WindowClients.h"
#include "reading/task/PagePreparation.h"

#include <gtest/gtest.h>

namespace {

// Counts how often the scan dialog would have opened. It lives outside the fixture so that the
// captureless lambda put in showScanDialog can reach it.
int Dialogs = 0;

// The hooks and scan state used here are globals shared by the whole test program, so SetUp builds
// them afresh and TearDown clears them again for whatever test runs next.
class ScanHookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetPageStore();
        ResetMenuActions();
        MenuState() = {};
        ToolbarHooks() = {};
        InstallScanning();
        Dialogs = 0;
        // Set after InstallScanning, so that nothing installed there can replace the counter and a
        // command's dialog shows only as a higher count.
        ScanRunCalls.showScanDialog = [] { ++Dialogs; };
        ScanRun = ScanRunState{};
    }
    void TearDown() override
    {
        ScanRunCalls = ScanRunHooks{};
        ToolbarHooks() = {};
        ResetMenuActions();
        // The rescan test ends with this flag still true, so it has to be cleared here.
        RescanMode = false;
        EndScanBusy(false);
        MenuState() = {};
        CoreWindowClients().EndScanBusy = nullptr;
        PagePreparationHooks().scanning = nullptr;
        PageStoreHooks = PageStoreServices{};
        ScannerPluginHooks = ScannerPluginServices{};
    }
};

TEST_F(ScanHookupTest, FileMenuScanCommandsOpenTheDialogWithTheirState)
{
    const struct { const char* action; bool single; } table[] = {
        {"menuFileScanPages:", false},
        {"menuFileScanOnePage:", true},
    };
    for (const auto& row : table) {
        Dialogs = 0;
        // Both values start out opposite to what is expected below, so the checks pass only if the
        // command itself resets them: true must become false, and 5 must become 0.
        RescanMode = true;
        ScanRun.nextPageCounter = 5;
        const MenuCommand* command = FindMenuCommand(row.action);
        ASSERT_NE(command, nullptr) << row.action;
        EXPECT_TRUE(RunMenuCommand(*command)) << row.action;
        EXPECT_EQ(Dialogs, 1) << row.action;
        EXPECT_FALSE(RescanMode) << row.action;
        EXPECT_TRUE(ScanRun.askPageName) << row.action;
        EXPECT_EQ(ScanRun.singlePage, row.single) << row.action;
        EXPECT_EQ(ScanRun.nextPageCounter, 0) << row.action;
    }
}

TEST_F(ScanHookupTest, RescanTargetsTheShownPage)
{
    PageStore.PageCount = 3;
    // Indices count from 0, so 2 is the last of the three pages, and the rescan target must be
    // that same index.
    PageStore.CurrentPageIndex = 2;
    EXPECT_TRUE(RunToolbarAction("scannedEditRescan:"));
    EXPECT_EQ(Dialogs, 1);
    EXPECT_TRUE(RescanMode);
    EXPECT_EQ(RescanTargetPage, 2);
    EXPECT_TRUE(ScanRun.singlePage);
}

// While the scanner's preview is shown the scan commands are off and the program counts as busy
// (page preparation skips its clean-up); the window's close and the output window's click end it.
TEST_F(ScanHookupTest, ThePreviewTurnsTheScanCommandsOffUntilItEnds)
{
    const MenuCommand* pages = FindMenuCommand("menuFileScanPages:");
    const MenuCommand* one = FindMenuCommand("menuFileScanOnePage:");
    ASSERT_NE(pages, nullptr);
    ASSERT_NE(one, nullptr);
    // The preview has to end whichever argument the hook gets: the first pass hands it 0, the
    // second 1.
    for (const bool closeArgument : {false, true}) {
        BeginScanBusy(false);
        EXPECT_FALSE(RunMenuCommand(*pages));
        EXPECT_FALSE(RunMenuCommand(*one));
        EXPECT_EQ(Dialogs, 0);
        EXPECT_TRUE(MenuState().scanBusy());
        EXPECT_TRUE(PagePreparationHooks().scanning());
        EXPECT_TRUE(PageStoreHooks.scannerPreviewShown());
        CoreWindowClients().EndScanBusy(closeArgument ? 1 : 0);
        EXPECT_FALSE(ScanBusy);
        EXPECT_FALSE(ScannedViewState.ScannedPreviewMode);
        EXPECT_FALSE(MenuState().scanBusy());
        EXPECT_FALSE(PagePreparationHooks().scanning());
        EXPECT_TRUE(RunMenuCommand(*one));
        EXPECT_EQ(Dialogs, 1);
        // The command that just ran raised the count to 1; without this reset the next pass would
        // fail its check that blocked commands open no dialog.
        Dialogs = 0;
    }
}

TEST_F(ScanHookupTest, TheChosenScannerIsTheSettingCutToItsField)
{
    SetSettingsBackend(nullptr);   // the settings in memory
    const std::u16string longName(400, u'x');
    ScannerPluginHooks.setSelectedScanner(longName);
    // One unit of the field is kept for the closing zero, so a name that is too long keeps its
    // first kScannerNameUnits - 1 units.
    EXPECT_EQ(std::u16string(General.selectedScanner), longName.substr(0, kScannerNameUnits - 1));
    // A short name after the long one also shows that no x of the earlier name stays behind, in
    // the hook's answer or in the stored setting.
    ScannerPluginHooks.setSelectedScanner(u"test:1");
    EXPECT_EQ(ScannerPluginHooks.selectedScanner(), u"test:1");
    EXPECT_EQ(CurrentSettingsBackend().readText(u"Selected scanner.").value_or(u""), u"test:1");
    General.selectedScanner[0] = 0;
    SetSettingsBackend(nullptr);
}

} // namespace
