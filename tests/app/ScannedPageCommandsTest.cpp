// The scanned-page window's own commands from its toolbar and the menus: page steps by command
// id, the zooms, and turning the page, which leaves it without the staves of its old orientation
// in memory and in its data file.
#include "../pages/PagesTestSupport.h"
#include "app/MenuCommands.h"
#include "app/ScannedPageCommands.h"
#include "app/ScannedWindowHookup.h"
#include "app/ToolbarActions.h"
#include "pages/PageDataStore.h"
#include "pages/PageStore.h"
#include "pages/ScannedWindow.h"
#include "pages/StandIns.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/MemoryBlocks.h"
#include "platform/Sprite.h"
#include "platform/WindowClients.h"
#include "platform/WindowHandles.h"
#include "score/PageData.h"
#include "score/PageDataFile.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

class ScannedPageCommandsTest : public ScratchLibrary {
protected:
    void SetUp() override
    {
        ScratchLibrary::SetUp();
        ResetWindowClients();
        ResetScannedWindow();
        ScannedWindowHooks = ScannedWindowServices{};
        MenuState() = {};
        ToolbarHooks() = {};
        InstallScannedWindowCore();
        ScannedWindowHooks.message = [](const char*) {};
        ToolbarHooks().runPageCommand = [this](int32_t id) {
            commands.push_back(id);
            return true;
        };
        const char16_t name[] = u"/music/etude.tif";
        std::fill(std::begin(CurrentImagePath), std::end(CurrentImagePath), TCHAR(0));
        std::copy(std::begin(name), std::end(name), CurrentImagePath);
    }
    void TearDown() override
    {
        if (SpriteArea* image = CurrentPageImage.exchange(nullptr))
            Block_Free(image);
        OutputPageData.staffTableCount = 0;
        OutputPageData.imageWidth = OutputPageData.imageHeight = 0;
        ResetScannedWindow();
        ScannedWindowHooks = ScannedWindowServices{};
        ResetWindowClients();
        MenuState() = {};
        ToolbarHooks() = {};
        ScannedWindow = 0;
        ScratchLibrary::TearDown();
    }
    // A stored 1-bit page of 64 by 16, current, with two staves in memory and in its data file.
    void PageWithStaves()
    {
        const int32_t width = 64;
        if (SpriteArea* old = CurrentPageImage.exchange(nullptr))
            Block_Free(old);
        StoreSmallTestPage();
        OutputPageData.imageWidth = width;
        OutputPageData.imageHeight = 16;
        PageStore.CurrentPageIndex = 0;
        OutputPageData.staffTableCount = 2;
        for (int i = 0; i < 2; ++i) {
            OutputPageData.staves[i] = StaffEntry{};
            OutputPageData.staves[i].left = 4;
            OutputPageData.staves[i].right = int16_t(width - 4);
            OutputPageData.staves[i].top = int16_t(1 + 7 * i);
            OutputPageData.staves[i].bottom = int16_t(6 + 7 * i);
            OutputPageData.staves[i].system = int16_t(i);
        }
        ASSERT_TRUE(WritePageData(false));
        ASSERT_EQ(StavesInDataFile(), 2);
    }
    static int32_t StavesInDataFile()
    {
        std::unique_ptr<PageData> read(new PageData);
        const int32_t index = 0;
        ReadPageDataFile(read.get(), &index);
        return read->staffTableCount;
    }
    static void ImageSize(int32_t* width, int32_t* height)
    {
        SpriteArea* area = CurrentPageImage.load();
        ASSERT_NE(area, nullptr);
        char name[16] = {};
        Sprite_GetName(area, name, 1);
        SpriteInfo info{};
        ASSERT_FALSE(Sprite_ReadInfo(area, name, &info));
        *width = info.width;
        *height = info.height;
    }
    std::vector<int32_t> commands;
};

TEST_F(ScannedPageCommandsTest, EveryToolbarItemHasItsActionAndThePageStepsSendTheirIds)
{
    std::size_t count = 0;
    const ToolbarItem* items = ScannedToolbarItems(&count);
    for (std::size_t i = 0; i < count; ++i) {
        if (std::string(items[i].identifier).rfind("vl", 0) != 0) {
            EXPECT_EQ(FindToolbarItem(items[i].identifier), &items[i]) << items[i].identifier;
        }
    }
    for (const char* action : {"scannedPrevPage:", "scannedNextPage:", "outputPrevPage:", "outputNextPage:"})
        ASSERT_TRUE(RunToolbarAction(action)) << action;
    EXPECT_EQ(commands, (std::vector<int32_t>{10, 11, 19, 20}));
}

TEST_F(ScannedPageCommandsTest, ZoomsFromTheToolbarAndTheViewMenu)
{
    ScannedWindow = kFirstRealWindowHandle + 3;
    MenuState().windowVisible = [](window_handle h) { return h == ScannedWindow; };
    struct Case {
        const char* action;
        bool toolbar;
        int32_t percent;   // 0: the fitted zoom
    };
    const Case cases[] = {
        {"scannedZoom50:", true, 50},       {"scannedZoom100:", true, 100},   {"scannedZoomToFit:", true, 0},
        {"menuViewZoomTo200:", false, 200}, {"menuViewZoomTo50:", false, 50}, {"menuViewZoomToFit:", false, 0},
    };
    for (const Case& c : cases) {
        ScannedViewState.ScannedZoomPercent = 77;
        ScannedViewState.ScannedZoomToFit = c.percent != 0;
        if (c.toolbar) {
            ASSERT_TRUE(RunToolbarAction(c.action)) << c.action;
        } else {
            const MenuCommand* command = FindMenuCommand(c.action);
            ASSERT_NE(command, nullptr) << c.action;
            ASSERT_TRUE(RunMenuCommand(*command)) << c.action;
        }
        EXPECT_EQ(ScannedViewState.ScannedZoomPercent, c.percent ? c.percent : FitScannedZoomPercent()) << c.action;
        EXPECT_EQ(ScannedViewState.ScannedZoomToFit, c.percent == 0) << c.action;
    }
}

// Turning the page: the image turns and the page keeps no staves, neither in memory nor in its
// data file; the Edit menu's commands need the window shown.
TEST_F(ScannedPageCommandsTest, TurningThePageDropsItsStavesEverywhere)
{
    struct Case {
        const char* action;
        bool toolbar;
        bool quarterTurn;
    };
    const Case cases[] = {
        {"scannedEditOnSideCW:", true, true},  {"scannedEditOnSide:", true, true},
        {"scannedEditUpsideDown:", true, false}, {"menuEditOnSideCW:", false, true},
        {"menuEditUpsideDown:", false, false},
    };
    ScannedWindow = kFirstRealWindowHandle + 3;
    bool shown = true;
    MenuState().windowVisible = [&shown](window_handle h) { return shown && h == ScannedWindow; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        ResetPageStore();
        PageWithStaves();
        if (c.toolbar)
            ASSERT_TRUE(RunToolbarAction(c.action));
        else
            ASSERT_TRUE(RunMenuCommand(*FindMenuCommand(c.action)));
        int32_t width = 0, height = 0;
        ImageSize(&width, &height);
        EXPECT_EQ(width, c.quarterTurn ? 16 : 64);
        EXPECT_EQ(height, c.quarterTurn ? 64 : 16);
        EXPECT_EQ(OutputPageData.staffTableCount, 0);
        EXPECT_EQ(StavesInDataFile(), 0);
    }
    shown = false;
    EXPECT_FALSE(ValidateMenuCommand(*FindMenuCommand("menuEditOnSide:"), nullptr));
    EXPECT_FALSE(ValidateMenuCommand(*FindMenuCommand("menuViewZoomTo100:"), nullptr));
}

// A page read into the output score, which shows it: the score keeps the page's staves in its own
// table and in its working copy of the page's data, which the page's loads, a read of the page and
// the score's saving all take before the page list's file. The turn must empty them all, or the
// page comes back with the staves of its old orientation across the turned music.
TEST_F(ScannedPageCommandsTest, TurningAPageReadIntoTheScoreDropsItsStavesFromTheScoresCopyToo)
{
    const ScoreServices kept = InstalledScoreServices;
    InstalledScoreServices.libraryPath = GetLibraryPath;
    ScannedWindow = kFirstRealWindowHandle + 3;
    MenuState().windowVisible = [](window_handle h) { return h == ScannedWindow; };
    for (const char* action : {"scannedEditUpsideDown:", "scannedEditOnSide:", "menuEditOnSideCW:"}) {
        SCOPED_TRACE(action);
        ResetPageStore();
        PageWithStaves();
        ResetScorePages();
        ScorePageCount = CurrentScorePage = 1;
        const uint16_t id = PageStore.records[0].pageId;
        ScorePageTable[0] = ScorePageEntry{id, 300, 500};
        SavedPageKeys[0] = 500;
        LayoutStamp[0] = 77;
        PageStore.records[0].pageKey = 500;
        // The score's working copy, with a box and an offset, as the read left it.
        OutputPageData.rectangleCount = 1;
        for (int k = 0; k < 4; ++k)
            OutputPageData.rectangles[0][k] = int16_t(2 + k);
        TCHAR path[kFilePathUnits];
        ASSERT_TRUE(PageDataFilePath(path, id, true, true));
        ASSERT_TRUE(WriteWorkingFile(path, EncodePageDataFile(OutputPageData, OutputPageData.staves, 2, 77, 5, -3),
                                     kFileTypeData));
        LoadPageData(false, false, nullptr);
        ASSERT_EQ(OutputPageData.staffTableCount, 2);
        ASSERT_EQ(CurrentPageStaffCount, 2);

        const MenuCommand* command = FindMenuCommand(action);
        ASSERT_TRUE(command ? RunMenuCommand(*command) : RunToolbarAction(action));
        EXPECT_EQ(OutputPageData.staffTableCount, 0);
        EXPECT_EQ(StavesInDataFile(), 0) << "the page is shown or read again with its old staves";
        EXPECT_EQ(CurrentPageStaffCount, 0) << "the score writes its old staves back";
        LoadPageData(false, false, nullptr);
        EXPECT_EQ(OutputPageData.staffTableCount, 0) << "the output page loads its old staves";
        // The working copy keeps what is not the staves'.
        EXPECT_EQ(OutputPageData.pageOffsetX, 5);
        EXPECT_EQ(OutputPageData.pageOffsetY, -3);
        // The score is emptied as the program empties it: its working copy of the page goes too,
        // or the next case's page would be read from it.
        ResetScorePages();
        RemoveLibraryFile(path);
        OutputPageData.rectangleCount = 0;
        OutputPageData.pageOffsetX = OutputPageData.pageOffsetY = 0;
    }
    InstalledScoreServices = kept;
}

} // namespace
