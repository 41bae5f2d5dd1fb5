// The main window without its widgets: the pages pane opening and closing, which work window comes
// back when the window is restored, and the close sequence (windows closed, then the shut-down,
// then the end of the application).
#include "FakeWindowSystem.h"
#include "RecordingAlertBox.h"

#include "app/AppDocuments.h"
#include "app/MainWindowEvents.h"
#include "app/Settings.h"
#include "app/SettingsStore.h"
#include "app/StartCore.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "score/ScorePages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives each test placeholder handles, an empty set of main window calls and a fake window system.
// The pane width is a program-wide setting that toggling overwrites, so it is kept and put back.
class MainWindowEvents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetWindowHandles();
        ResetMainWindowCalls();
        InstallWindowSystem(&fake);
        savedWidth = Global.viewPagesPaneSizeX;
    }
    void TearDown() override
    {
        // The fake dies with the fixture, so the program must let go of it first.
        InstallWindowSystem(nullptr);
        ResetMainWindowCalls();
        ResetWindowHandles();
        Global.viewPagesPaneSizeX = savedWidth;
    }
    // Registers a window with the fake only; the test still has to store the handle in the global
    // that the code under test reads.
    window_handle Add(DocumentWindowKind kind, bool shown)
    {
        const window_handle h = fake.Add(kind, WindowBox{});
        fake.W(h).shown = shown;
        return h;
    }
    FakeWindowSystem fake;
    std::int32_t savedWidth = 320;
};

TEST_F(MainWindowEvents, TheSidebarClosesToAStripAndOpensTo260)
{
    // Any width above 4 closes to 4, even 5, while 4 or less opens to 260. The width before
    // closing is not remembered, so a pane of 320 comes back as 260.
    EXPECT_EQ(ToggledPaneWidth(320), 4);
    EXPECT_EQ(ToggledPaneWidth(5), 4);
    EXPECT_EQ(ToggledPaneWidth(4), 260);
    EXPECT_EQ(ToggledPaneWidth(0), 260);

    OutputWindow = Add(DocumentWindowKind::Output, true);
    std::vector<std::int32_t> widths;
    int laidOut = 0;
    // The width is read inside the call, so the list also proves that the setting is changed
    // before the pane is told.
    MainWindowCalls().toggleViewPagesPane = [&widths] { widths.push_back(Global.viewPagesPaneSizeX); };
    MainWindowCalls().layoutPageManager = [&laidOut] { ++laidOut; };
    Global.viewPagesPaneSizeX = 320;
    ToggleSidebar();
    ToggleSidebar();
    ToggleSidebar();
    EXPECT_EQ(widths, (std::vector<std::int32_t>{4, 260, 4}));
    EXPECT_EQ(laidOut, 3);
    // Redraws are queued, not done at once; running the queue turns the three toggles into three
    // redraws.
    fake.RunQueued();
    EXPECT_EQ(fake.W(OutputWindow).redraws, 3);
}

TEST_F(MainWindowEvents, RestoringTheWindowMakesTheFirstVisibleWorkWindowKey)
{
    struct Case {
        bool scanned, output, handwriting;
        int key;   // 0 scanned, 1 output, 2 handwriting, -1 none
    } cases[] = {
        {true, true, false, 0},   // scanned-page window before the output window
        {false, true, true, 1},
        {false, false, true, 2},
        {false, false, false, -1},
    };
    for (const Case& c : cases) {
        // Drops the windows of the previous case, so that the key flags and counts start afresh.
        fake.windows.clear();
        ScannedWindow = Add(DocumentWindowKind::Scanned, c.scanned);
        OutputWindow = Add(DocumentWindowKind::Output, c.output);
        HandwritingWindow = Add(DocumentWindowKind::Handwriting, c.handwriting);
        MainWindowDidDeminiaturize();
        const window_handle windows[3] = {ScannedWindow, OutputWindow, HandwritingWindow};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(fake.W(windows[i]).key, i == c.key) << "case " << c.key << " window " << i;
            // Counting catches a window that was made key for a moment and then replaced; with a
            // key of -1 no index matches, so all three must stay at 0.
            EXPECT_EQ(fake.W(windows[i]).becameKey, i == c.key ? 1 : 0);
        }
    }
    // Placeholders are no windows.
    fake.windows.clear();
    // The handles are placeholders again and the fake has no windows left, so the call only has to
    // return without looking one up.
    ResetWindowHandles();
    MainWindowDidDeminiaturize();
}

TEST_F(MainWindowEvents, ClosingWithAnUnsavedScoreAsksAndCancelKeepsTheWindow)
{
    OutputWindow = Add(DocumentWindowKind::Output, true);
    RecordingAlertBox box;
    struct Case {
        int answer;
        bool closes;
    } cases[] = {{AlertAnswerCancel, false}, {AlertAnswerNo, true}};
    for (const Case& c : cases) {
        // Set anew for each case, because the answer No clears the modified mark.
        ScorePageCount = 1;
        ScoreModified = true;
        box.answer = c.answer;
        box.alerts.clear();
        // Cancel refuses the end and leaves the score modified; No allows it and drops the mark,
        // so the score is not asked about twice.
        EXPECT_EQ(ApplicationShouldTerminate(), c.closes) << c.answer;
        EXPECT_EQ(box.alerts.size(), 1u);
        EXPECT_EQ(ScoreModified, !c.closes);
    }
    // Without an output window nothing is asked.
    ResetWindowHandles();
    // The same unsaved score as above, so that the missing window is the only difference.
    ScorePageCount = 1;
    ScoreModified = true;
    box.alerts.clear();
    EXPECT_TRUE(ApplicationShouldTerminate());
    EXPECT_TRUE(box.alerts.empty());
    // The fixture does not reset these two, and a modified score left behind would make a later
    // test ask.
    ScorePageCount = 0;
    ScoreModified = false;
}

TEST_F(MainWindowEvents, ClosingClosesTheWindowsThenShutsDownThenEnds)
{
    const fs::path root = fs::temp_directory_path() / ("vt-mainwindow-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left.
    fs::remove_all(root);
    fs::create_directories(root / "data");
    // Redirected before the shut-down runs, so that files meant for the data home land in the
    // folder removed at the end.
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    SetProgramFoldersForTests((root.string() + "/").c_str(), VT_RESOURCE_DIR);
    SetMessageTableFolder(std::string(VT_RESOURCE_DIR) + "/Messages");
    SetSettingsBackend(nullptr);

    ViewPagesWindow = Add(DocumentWindowKind::Output, true);
    OutputWindow = Add(DocumentWindowKind::Output, true);
    OutputImageWindow = Add(DocumentWindowKind::OutputImage, true);
    // Hidden, yet it must be closed like the visible ones; it is one of the four counted below.
    HandwritingWindow = Add(DocumentWindowKind::Handwriting, false);
    // ScannedWindow stays its placeholder: nothing to close.
    std::vector<std::string> events;
    const window_handle closing[] = {ViewPagesWindow, OutputWindow, OutputImageWindow, HandwritingWindow};
    // Uses a step of the shut-down as a probe: when it runs, it counts the windows whose last
    // recorded call is "close". A shut-down that came too early would report fewer than 4.
    ShutDownCoreHooks().freeRegionTextures = [&] {
        int closed = 0;
        for (window_handle h : closing)
            closed += !fake.W(h).calls.empty() && fake.W(h).calls.back() == "close";
        events.push_back("shut down after " + std::to_string(closed) + " closed");
    };
    MainWindowCalls().terminate = [&events] { events.push_back("terminate"); };
    // The output window is still there in this fake (its own close would clear the handle), so the
    // question of the application's end is asked of an empty score: it answers yes.
    MainWindowWillClose();
    EXPECT_EQ(events, (std::vector<std::string>{"shut down after 4 closed", "terminate"}));

    // The hook refers to local variables of this test, so it has to go before they do.
    ShutDownCoreHooks() = ShutDownCoreSteps{};
    SetProgramFoldersForTests(nullptr, nullptr);
    SetMessageTableFolder("");
    fs::remove_all(root);
}

}  // namespace
