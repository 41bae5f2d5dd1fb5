// The toolbar's page commands: which page becomes current, and one refresh for a quick series.
#include "PageCommands.h"

#include "pages/OutputHousekeeping.h"
#include "pages/PageStore.h"
#include "platform/IdleCallbacks.h"
#include "platform/Keys.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Feeds command ids to RunPageCommand and checks two kinds of outcome: output commands move
// CurrentScorePage and queue a refresh, scanned commands pass an index to the showScannedPage
// hook. The hooks record into Shown and WaitImages, which sit at file level because captureless
// lambdas cannot reach fixture members. Page store, selection, keys and idle callbacks are global,
// so the fixture sets them before each test and clears them after. The scanned cases form a table
// run through one parameterised body.
std::vector<int> Shown;
int WaitImages = 0;

class PageCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetIdleCallbackState();
        resetIdleCallbacks();
        ClearKeyState();
        Shown.clear();
        WaitImages = 0;
        PageCommandHooks.showScannedPage = [](int32_t index) { Shown.push_back(index); };
        PageCommandHooks.showWaitImage = [] { ++WaitImages; };
        // The score page globals are put back to their earlier values, not to fixed ones, since
        // each test overwrites them.
        savedPages = ScorePageCount;
        savedPage = CurrentScorePage;
        PageStore.PageCount = 5;
        // Page 2 of 0-4 has neighbours on both sides, so previous can give 1 and next 3.
        PageStore.CurrentPageIndex = 2;
        for (int i = 0; i < 5; ++i)
            PageStore.records[i].readState = 0;
        PageListSelection.count = 0;
        OutputView.deferredRefreshPending = false;
    }
    void TearDown() override
    {
        PageCommandHooks = PageCommandServices{};
        ScorePageCount = savedPages;
        CurrentScorePage = savedPage;
        PageStore.PageCount = 0;
        PageStore.CurrentPageIndex = -1;
        PageListSelection.count = 0;
        OutputView.deferredRefreshPending = false;
        resetIdleCallbacks();
        ClearKeyState();
    }
    int32_t savedPages = 0, savedPage = 0;
};

TEST_F(PageCommandsTest, OutputPagesStopAtTheEndsAndStillTakeTheId)
{
    ScorePageCount = 3;
    CurrentScorePage = 1;
    // Output pages count from 1, unlike the zero-based scanned indices, so 1 and 3 are the ends of
    // three pages. A stopped command still returns true, but shows no wait image and queues
    // nothing.
    EXPECT_TRUE(RunPageCommand(PageCommandPreviousOutput));
    EXPECT_EQ(CurrentScorePage, 1);
    CurrentScorePage = 3;
    EXPECT_TRUE(RunPageCommand(PageCommandNextOutput));
    EXPECT_EQ(CurrentScorePage, 3);
    EXPECT_EQ(WaitImages, 0);
    EXPECT_EQ(IdleCallbacks.count, 0);
    EXPECT_TRUE(RunPageCommand(PageCommandNone));
    EXPECT_FALSE(RunPageCommand(PageCommandScannerChoice));
    EXPECT_FALSE(RunPageCommand(48));
}

TEST_F(PageCommandsTest, FiveQuickNextPagesMoveFivePagesAndRefreshOnce)
{
    ScorePageCount = 9;
    CurrentScorePage = 2;
    // 2 + 5 = 7 stays below the last page, 9, so no step is lost at the end.
    for (int i = 0; i < 5; ++i)
        RunPageCommand(PageCommandNextOutput);
    EXPECT_EQ(CurrentScorePage, 7);
    EXPECT_EQ(WaitImages, 5);
    EXPECT_EQ(IdleCallbacks.count, 1);
    EXPECT_TRUE(OutputView.deferredRefreshPending);
}

// An empty shown list means that the command must not turn the page; selection matters for the
// cases that hold the command key.
struct ScannedCase {
    const char* name;
    int id;
    bool command;
    std::vector<int> selection;
    std::vector<int> readStates;   // of pages 0-4
    std::vector<int> shown;
};

class ScannedPageTest : public PageCommandsTest, public ::testing::WithParamInterface<ScannedCase> {};

TEST_P(ScannedPageTest, ThePageShown)
{
    const ScannedCase& c = GetParam();
    for (size_t i = 0; i < c.readStates.size(); ++i)
        PageStore.records[i].readState = uint8_t(c.readStates[i]);
    PageListSelection.count = 0;
    for (int p : c.selection)
        PageListSelection.indices[PageListSelection.count++] = p;
    if (c.command)
        SetKeyDown(kKeyCommand, true);
    EXPECT_TRUE(RunPageCommand(c.id));
    EXPECT_EQ(Shown, c.shown) << c.name;
}

// All cases start from page 2. A read state of 3 or 4 there, or 2 on the target, blocks the turn.
// Selected entries outside 0-4, such as -1, 7 and 9, are passed over. The nearest page does not
// always win: with 0, 4, 3 selected, next gives 4.
INSTANTIATE_TEST_SUITE_P(
    Pages, ScannedPageTest,
    ::testing::Values(ScannedCase{"previous", 10, false, {}, {0, 0, 0, 0, 0}, {1}},
                      ScannedCase{"next", 11, false, {}, {0, 0, 0, 0, 0}, {3}},
                      ScannedCase{"next after a read page", 11, false, {}, {0, 0, 3, 0, 0}, {}},
                      ScannedCase{"next onto a part-read page", 11, false, {}, {0, 0, 0, 2, 0}, {}},
                      ScannedCase{"previous from a read page", 10, false, {}, {0, 0, 4, 0, 0}, {}},
                      ScannedCase{"previous selected", 10, true, {0, 1, 3, -1, 9}, {0, 0, 0, 0, 0}, {1}},
                      ScannedCase{"next selected", 11, true, {0, 4, 3}, {0, 0, 0, 0, 0}, {4}},
                      ScannedCase{"no selected page after", 11, true, {0, 1, 2, 7}, {0, 0, 0, 0, 0}, {}}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "next selected" becomes
        // next_selected; names must also stay distinct after this.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST_F(PageCommandsTest, TheFirstAndLastScannedPagesStay)
{
    PageStore.CurrentPageIndex = 0;
    RunPageCommand(PageCommandPreviousScanned);
    PageStore.CurrentPageIndex = 4;
    RunPageCommand(PageCommandNextScanned);
    EXPECT_TRUE(Shown.empty());
}

} // namespace
