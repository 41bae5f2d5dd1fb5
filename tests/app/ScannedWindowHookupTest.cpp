// The scanned-page window's start-up wiring: the window clients and the Edit menu reach the core,
// and the window's stave search runs on a task of its own with the window busy, its end handed to
// the main thread, an engine stop ending that search only.
#include "RecordingAlertBox.h"
#include "ServicesTestSupport.h"
#include "app/MenuCommands.h"
#include "app/ScannedWindowHookup.h"
#include "pages/PageStore.h"
#include "pages/ScannedWindow.h"
#include "pages/SmallHelpers.h"
#include "pages/StandIns.h"
#include "pages/StaveEditing.h"
#include "platform/Folders.h"
#include "platform/IdleCallbacks.h"
#include "platform/MemoryBlocks.h"
#include "platform/Sprite.h"
#include "platform/Tasks.h"
#include "platform/WindowClients.h"
#include "Quenz/EngineAbort.h"
#include "reading/task/PageReadingCoordinator.h"
#include "reading/task/ReadingEvents.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::atomic<bool> SearchOnMain{true};
std::atomic<bool> ReleaseSearch{false};
std::atomic<int> SearchResult{0};
std::atomic<int> SearchCalls{0};
std::vector<std::string> ReadingMessages;

int32_t FindStaves(StaveSearchJob&)
{
    ++SearchCalls;
    SearchOnMain = CurrentTaskIsMain();
    while (!ReleaseSearch.load())
        DelayMilliseconds(1);
    if (SearchResult < 0)
        quenz::EngineAbort(__FILE__, __LINE__);
    return SearchResult;
}

// An editor that, like the output editor, keeps the clear installed before it.
void (*EditorPrevious)() = nullptr;
int EditorClears = 0;
void EditorClear()
{
    ++EditorClears;
    if (EditorPrevious)
        EditorPrevious();
}

// Runs the idle table until the search has handed back (a bounded number of rounds).
void RunIdleUntilDone()
{
    for (int i = 0; i < 5000 && ScannedWorkPending(); ++i) {
        runIdleCallbacks(0, 0);
        DelayMilliseconds(1);
    }
}

class ScannedWindowHookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The search's end writes the page's data file: into a scratch library.
        setenv("XDG_DATA_HOME", scratch.path().c_str(), 1);
        SetUpFolders();
        SetMainTask();
        ResetWindowClients();
        MenuState() = {};
        ResetIdleCallbackState();
        ResetScannedWindow();
        ScannedWindowHooks = ScannedWindowServices{};
        PageStoreHooks = PageStoreServices{};
        PageStoreHooks.findPageStaves = FindStaves;
        ReleaseSearch = false;
        SearchResult = 0;
        InstallScannedWindowCore();
        ScannedWindowHooks.message = [](const char*) {};
        SpriteArea* area = nullptr;
        ASSERT_TRUE(Block_Alloc(area, 4096));
        area->areaSize = 4096;
        ASSERT_EQ(Sprite_Create(area, "scanned", 64, 64, SpriteMode1Bit), nullptr);
        CurrentPageImage = area;
        OutputPageData.staffTableCount = 0;
    }
    void TearDown() override
    {
        ReleaseSearch = true;
        RunIdleUntilDone();
        if (SpriteArea* image = CurrentPageImage.exchange(nullptr))
            Block_Free(image);
        ResetScannedWindow();
        ScannedWindowHooks = ScannedWindowServices{};
        PageStoreHooks = PageStoreServices{};
        ResetWindowClients();
        MenuState() = {};
        ResetIdleCallbackState();
        unsetenv("XDG_DATA_HOME");
    }
    ScratchFolder scratch;
    RecordingAlertBox alerts;
};

TEST_F(ScannedWindowHookupTest, TheWindowClientsAndTheEditMenuReachTheCore)
{
    WindowClients& c = CoreWindowClients();
    ASSERT_TRUE(c.SetScannedZoomPercent && c.GetScannedZoomPercent && c.ScannedWindowClick && c.UpdateScannedView);
    c.SetScannedZoomPercent(200);
    EXPECT_EQ(c.GetScannedZoomPercent(), 200);
    EXPECT_FALSE(ScannedViewState.ScannedZoomToFit);
    EXPECT_FALSE(MenuState().scannedCanUndo());
    ScannedViewState.SelectedStave = 3;
    EXPECT_EQ(MenuState().scannedSelection(), 3);
    // The output editor installed after this window, then both again (a second start in one
    // process): the chain leads back to this window's clear, and ends there.
    EditorPrevious = c.ClearEditorDragModes;
    c.ClearEditorDragModes = EditorClear;
    InstallScannedWindowCore();
    ScannedViewState.StaveDragType = 2;
    EditorClears = 0;
    c.ClearEditorDragModes();
    EXPECT_EQ(ScannedViewState.StaveDragType, -1);
    EXPECT_EQ(EditorClears, 1);
    EditorPrevious = nullptr;
}

TEST_F(ScannedWindowHookupTest, TheStaveSearchRunsOffTheMainThreadWithTheWindowBusy)
{
    SearchResult = 0;
    StartBackgroundStaveSearch();
    EXPECT_TRUE(ScannedViewState.busy);
    EXPECT_TRUE(MenuState().scanBusy());
    // Meanwhile the window takes no clicks and no keys.
    ScannedWindowClickAt(10, 10, 64);
    EXPECT_EQ(ScannedViewState.StaveDragType, -1);
    ReleaseSearch = true;
    RunIdleUntilDone();
    EXPECT_FALSE(SearchOnMain.load());
    EXPECT_FALSE(ScannedViewState.busy);
    EXPECT_FALSE(ScannedWorkPending());
}

TEST_F(ScannedWindowHookupTest, AnEngineStopEndsThatSearchOnly)
{
    SearchResult = -1;
    ReleaseSearch = true;
    OutputPageData.staffTableCount = 3;
    StartBackgroundStaveSearch();
    RunIdleUntilDone();
    EXPECT_FALSE(ScannedViewState.busy);
    EXPECT_EQ(OutputPageData.staffTableCount, 0);
    EXPECT_EQ(alerts.alerts.size(), 1u);   // told on the main thread
    // The next search runs as usual.
    SearchResult = 2;
    StartBackgroundStaveSearch();
    RunIdleUntilDone();
    EXPECT_EQ(OutputPageData.staffTableCount, 2);
}

TEST_F(ScannedWindowHookupTest, AReadAndTheStaveSearchNeverShareTheEngine)
{
    ResetPageStore();
    PageStore.PageCount = 1;
    PageStore.records[0] = CPageRecord();
    PageStore.records[0].pageId = 4;
    PageStore.CurrentPageIndex = 0;
    ReadingMessages.clear();
    ReadingMainThreadHooks().reportMessage = [](const char* key) { ReadingMessages.push_back(key); };
    CoordinatorHooks().reportMessage = ReadingMainThreadHooks().reportMessage;
    SearchCalls = 0;

    // While the search runs, a Read is refused before anything of the page changes.
    StartBackgroundStaveSearch();
    ASSERT_TRUE(StaveSearchRunning());
    EXPECT_FALSE(StartReadingPage(0, 1));
    ReadPageIntoScoreAt(1, true);
    EXPECT_FALSE(ReadingActive);
    EXPECT_EQ(PageStore.records[0].flags, 0u);
    EXPECT_EQ(ReadingMessages, std::vector<std::string>(2, "ER_noreadinfindstaves"));
    ReleaseSearch = true;
    RunIdleUntilDone();
    EXPECT_FALSE(StaveSearchRunning());

    // While a page is read, the search does not reach the engine at all.
    ReadingActive = true;
    OutputPageData.staffTableCount = 2;
    StartBackgroundStaveSearch();
    EXPECT_FALSE(StaveSearchRunning());
    EXPECT_FALSE(ScannedViewState.busy);
    EXPECT_EQ(SearchCalls.load(), 1);
    EXPECT_EQ(OutputPageData.staffTableCount, 0);
    ReadingActive = false;

    ReadingMainThreadHooks() = ReadingMainThreadServices();
    CoordinatorHooks() = CoordinatorServices();
    ResetPageStore();
}

}  // namespace
