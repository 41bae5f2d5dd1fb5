// The scan commands of the File menu start the scan run with the state their table gives.
#include "app/MenuCommands.h"
#include "app/ScanHookup.h"
#include "app/ToolbarActions.h"
#include "pages/PageStore.h"
#include "pages/ScanRun.h"

#include <gtest/gtest.h>

namespace {

int Dialogs = 0;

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
        ScanRunCalls.showScanDialog = [] { ++Dialogs; };
        ScanRun = ScanRunState{};
    }
    void TearDown() override
    {
        ScanRunCalls = ScanRunHooks{};
        ToolbarHooks() = {};
        ResetMenuActions();
        RescanMode = false;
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
    PageStore.CurrentPageIndex = 2;
    EXPECT_TRUE(RunToolbarAction("scannedEditRescan:"));
    EXPECT_EQ(Dialogs, 1);
    EXPECT_TRUE(RescanMode);
    EXPECT_EQ(RescanTargetPage, 2);
    EXPECT_TRUE(ScanRun.singlePage);
}

} // namespace
