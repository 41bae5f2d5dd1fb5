/*
 * Drives the toolbar by item and action name and checks which items are enabled or shown, how a
 * fit zoom is limited, and what the scan and dialog actions leave behind. The fixture feeds the
 * rules through hooks: its busy and reading flags answer the menu's questions, and scans counts
 * the scans started. Tests change those flags, the page store or ScorePageCount, run an action and
 * then read ScanLoopSwitches or the list of dialogs shown.
 */
#include "app/DialogLaunchers.h"
#include "app/MenuCommands.h"
#include "app/ToolbarActions.h"
#include "pages/PageStore.h"
#include "render/ScoreZoom.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class ToolbarActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetPageStore();
        MenuState() = {};
        MenuState().scanBusy = [this] { return busy; };
        MenuState().readingTaskRunning = [this] { return reading; };
        // Hooks are cleared before one is set, so those a test doesn't install stay empty. The
        // lambdas hold this, which is why TearDown clears them too.
        ToolbarHooks() = {};
        ToolbarHooks().startScanning = [this] { ++scans; };
        ResetDialogLaunchers();
        ScanLoopSwitches = {};
    }
    void TearDown() override
    {
        ResetPageStore();
        MenuState() = {};
        ToolbarHooks() = {};
        ResetDialogLaunchers();
        ScanLoopSwitches = {};
        ScorePageCount = 0;
    }
    // Sets up only what the page rules look at. Records past the new count keep their old state,
    // so a shorter case relies on PageCount to hide them.
    void Pages(std::vector<uint8_t> states, int32_t current)
    {
        PageStore.PageCount = static_cast<int32_t>(states.size());
        for (std::size_t i = 0; i < states.size(); ++i)
            PageStore.records[i].readState = states[i];
        PageStore.CurrentPageIndex = current;
    }
    bool busy = false, reading = false;
    int scans = 0;
};

TEST_F(ToolbarActionsTest, PageStepItemsFollowThePagesAndTheScan)
{
    struct Case {
        std::vector<uint8_t> states;
        int32_t current;
        bool busy, prev, next;
    } const cases[] = {
        {{0}, 0, false, false, false},            // one page: index 0 is not below 1 - 1
        {{0, 3}, 0, false, false, false},         // page 2 already read
        {{0, 0}, 0, false, false, true},
        {{0, 1, 0}, 1, false, true, true},        // being read counts as unread
        {{0, 0, 0}, 1, true, false, false},       // a busy scan
        {{2, 0, 0}, 1, false, true, true},        // the previous page's state does not matter
        {{0, 2, 0}, 1, false, false, false},      // the current page partly read
        {{0, 0}, -1, false, false, true},         // no current page: the first page is looked at
        {{3, 0}, -1, false, false, false},
        {{}, -1, false, false, false},
    };
    for (const Case& c : cases) {
        Pages(c.states, c.current);
        // The hook reads the flag when it is called, so setting it here is enough to change the
        // next answer.
        busy = c.busy;
        EXPECT_EQ(ValidateToolbarItem("prevPageToolbarItem"), c.prev) << c.states.size() << "/" << c.current;
        EXPECT_EQ(ValidateToolbarItem("nextPageToolbarItem"), c.next) << c.states.size() << "/" << c.current;
    }
}

TEST_F(ToolbarActionsTest, ExportItemsNeedPagesAndTheSendItemANotationProgram)
{
    ScorePageCount = 0;
    EXPECT_FALSE(ValidateToolbarItem("saveMusicXML"));
    EXPECT_FALSE(ValidateToolbarItem("sendToSibelius"));
    EXPECT_TRUE(ValidateToolbarItem("zoomToFit"));
    EXPECT_TRUE(ValidateToolbarItem("saveScore"));
    ScorePageCount = 2;
    EXPECT_TRUE(ValidateToolbarItem("saveMusicXML"));
    EXPECT_TRUE(ValidateToolbarItem("sendToSibelius"));
    // Enabled and shown are separate questions: with two pages the send item is enabled, yet it
    // stays hidden until the hook reports a notation program.
    EXPECT_FALSE(ToolbarItemShown("sendToSibelius"));
    ToolbarHooks().notationProgramFound = [] { return true; };
    EXPECT_TRUE(ToolbarItemShown("sendToSibelius"));
    EXPECT_TRUE(ToolbarItemShown("saveMusicXML"));
}

TEST_F(ToolbarActionsTest, FitZoomStaysInItsRange)
{
    const struct { double computed, used; } cases[] = {{0.05, 0.1}, {9, 8.0}, {1.5, 1.5}, {0.1, 0.1}, {-3, 0.1}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ClampFitZoom(c.computed), c.used) << c.computed;
}

TEST_F(ToolbarActionsTest, RescanWhileBusyLeavesTheSwitchesAndStillScans)
{
    Pages({0, 0, 0}, 2);
    busy = true;
    // 7 is a marker that differs from the current page, 2, so a write during the busy scan would
    // show.
    ScanLoopSwitches.rescanPageIndex = 7;
    ASSERT_TRUE(RunToolbarAction("scannedEditRescan:"));
    EXPECT_FALSE(ScanLoopSwitches.rescanCurrentPage);
    EXPECT_EQ(ScanLoopSwitches.rescanPageIndex, 7);
    EXPECT_FALSE(ScanLoopSwitches.scanSinglePage);
    EXPECT_TRUE(ScanLoopSwitches.askScannedPageName);
    EXPECT_EQ(scans, 1);
    busy = false;
    RunToolbarAction("scannedEditRescan:");
    EXPECT_TRUE(ScanLoopSwitches.rescanCurrentPage);
    EXPECT_EQ(ScanLoopSwitches.rescanPageIndex, 2);
    EXPECT_TRUE(ScanLoopSwitches.scanSinglePage);
    // A plain scan must clear the switches that the rescan just set, or it would replace page 2
    // again.
    RunToolbarAction("scanPages:");
    EXPECT_FALSE(ScanLoopSwitches.rescanCurrentPage);
    EXPECT_FALSE(ScanLoopSwitches.scanSinglePage);
    EXPECT_EQ(scans, 3);
    EXPECT_FALSE(RunToolbarAction("noSuchAction:"));
}

TEST_F(ToolbarActionsTest, TransposeAndRescoreWaitForTheReading)
{
    std::vector<DialogId> shown;
    InstallDialogRunner([&shown](DialogId id) {
        shown.push_back(id);
        return 0;
    });
    // Captured by reference, so the later assignments change the hook's answer without installing
    // it again.
    bool empty = false;
    MenuState().outputPageEmpty = [&empty] { return empty; };
    reading = true;
    RunToolbarAction("outputTranspose:");
    RunToolbarAction("outputRescore:");
    EXPECT_TRUE(shown.empty());
    reading = false;
    // The list keeps growing through the test. An empty page holds back only Transpose, so Rescore
    // is the first entry; Transpose follows once the page has content.
    empty = true;
    RunToolbarAction("outputTranspose:");
    RunToolbarAction("outputRescore:");
    EXPECT_EQ(shown, std::vector<DialogId>{DialogId::Rescore});
    empty = false;
    RunToolbarAction("outputTranspose:");
    RunToolbarAction("filePreferences:");
    EXPECT_EQ(shown, (std::vector<DialogId>{DialogId::Rescore, DialogId::Transpose, DialogId::Preferences}));
}

} // namespace
