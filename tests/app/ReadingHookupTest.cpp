// The start-up wiring of the reading side: every upward call of a page's end and of the
// coordinator reaches the program's windows, score and dialogs; the Read menu places the current
// page; the page manager's ticks stop a running read.
#include "StartUpFixture.h"
#include "app/MenuCommands.h"
#include "app/SubsystemHookup.h"
#include "pages/PageDataStore.h"
#include "pages/PageManagerModel.h"
#include "pages/PageManagerMouse.h"
#include "pages/PageStore.h"
#include "pages/SmallHelpers.h"
#include "pages/StandIns.h"
#include "platform/FileLayer.h"
#include "platform/TChar.h"
#include "score/StaveStreams.h"
#include "reading/task/PageReadingCoordinator.h"
#include "reading/task/ReadingEvents.h"
#include "reading/task/ReadingTask.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"
#include "platform/WindowHandles.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

TEST(ReadingHookup, EveryUpwardCallOfTheReadingSideIsInstalled)
{
    InstallSubsystemHooks();
    const ReadingMainThreadServices& m = ReadingMainThreadHooks();
    // The toolbar belongs to the output window's widgets, which install their call themselves.
    for (const void* hook : {(const void*)m.writePageIndex, (const void*)m.firstPageRead,
                             (const void*)m.firstPageShown, (const void*)m.pagePositionChanged,
                             (const void*)m.setScoreModified, (const void*)m.scoreChanged,
                             (const void*)m.afterReadingEnded, (const void*)m.findRhythmErrorBars,
                             (const void*)m.useOutputWindowZoom, (const void*)m.pageInserted,
                             (const void*)InstalledScoreServices.readingTargetPage})
        EXPECT_NE(hook, nullptr);
    const CoordinatorServices& c = CoordinatorHooks();
    for (const void* hook : {(const void*)c.isPageInScore, (const void*)c.clearOutputScore,
                             (const void*)c.deleteCurrentScorePage, (const void*)c.showPage,
                             (const void*)c.writePageIndex, (const void*)c.writePageData,
                             (const void*)c.closeScannedWindow, (const void*)c.updatePageManagerEntry,
                             (const void*)c.refreshOutputAfterPlacement, (const void*)c.syncScorePages,
                             (const void*)c.showBadStavesDialog, (const void*)c.showAccuracyDialog,
                             (const void*)c.redrawPageList, (const void*)c.staveReport})
        EXPECT_NE(hook, nullptr);
}

// The program's hooks with a score of page keys in place of the output score, so that a
// placement shows in the page record and the score's pages alone.
std::vector<int32_t> gScoreKeys;
std::vector<int32_t> gStarted;

class ReadCommands : public StartUpFixture
{
protected:
    ReadCommands() : StartUpFixture("read-commands") {}
    void SetUp() override
    {
        StartUpFixture::SetUp();
        // The ticks write the page index into the score library.
        SetUpFolders();
        TCHAR library[kFilePathUnits];
        GetLibraryPath(library, u"");
        std::filesystem::create_directories(WideToUtf8(library));
        savedStore = PageStoreHooks;
        savedManager = PageManagerHooks();
        ResetMenuActions();
        MenuState() = {};
        InstallSubsystemHooks();
        ResetWindowHandles();
        ResetPageStore();
        gScoreKeys.clear();
        gStarted.clear();
        ReadingActive = false;
        ReadStopFlag = false;
        PageStoreHooks.scorePageCount = [] { return int32_t(gScoreKeys.size()); };
        PageStoreHooks.scorePageKey = [](int32_t i) { return gScoreKeys[std::size_t(i)]; };
        CoordinatorServices& c = CoordinatorHooks();
        c = CoordinatorServices();
        c.currentScorePage = [] { return CurrentScorePage; };
        c.setCurrentScorePage = [](int32_t n) { CurrentScorePage = n; };
        c.deleteCurrentScorePage = [](int32_t*) {
            gScoreKeys.erase(gScoreKeys.begin() + (CurrentScorePage - 1));
            ScorePageCount = int32_t(gScoreKeys.size());
        };
        c.startReadingPage = [](int32_t i) { gStarted.push_back(i); return true; };
    }
    void TearDown() override
    {
        ResetMenuActions();
        MenuState() = {};
        CoordinatorHooks() = CoordinatorServices();
        PageStoreHooks = savedStore;
        PageManagerHooks() = savedManager;
        ResetPageStore();
        ScorePageCount = 0;
        CurrentScorePage = 0;
        ReadingActive = false;
        ReadStopFlag = false;
        StartUpFixture::TearDown();
    }
    // A score of n read pages (records 0 .. n-1, keys 100 ...) and one unread page, the current one.
    void MakeScoreAndPage(int32_t n, int32_t current)
    {
        for (int32_t i = 0; i < n; ++i) {
            gScoreKeys.push_back(100 + i);
            CPageRecord& r = PageStore.records[PageStore.PageCount++];
            r = CPageRecord();
            r.pageId = uint16_t(i + 1);
            r.pageKey = 100 + i;
            r.readState = 3;
            r.scorePageNumber = int16_t(i + 1);
        }
        CPageRecord& page = PageStore.records[PageStore.PageCount];
        page = CPageRecord();
        page.pageId = 77;
        page.pageKey = 999;
        PageStore.CurrentPageIndex = PageStore.PageCount++;
        ScorePageCount = n;
        CurrentScorePage = current;
    }
    static bool Run(const char* action) { return RunMenuCommand(*FindMenuCommand(action)); }
    static bool Enabled(const char* action) { return ValidateMenuCommand(*FindMenuCommand(action), nullptr); }

    PageStoreServices savedStore;
    PageManagerServices savedManager;
};

TEST_F(ReadCommands, EachReadItemPlacesTheCurrentPageAndStartsIt)
{
    const struct {
        const char* action;
        int32_t placedAt, scorePagesAfter;
    } cases[] = {
        {"menuReadPlaceAtEndOfScore:", 6, 5},
        {"menuReadPlaceBeforeCurrentPage:", 3, 5},   // before page 3: the new page 3
        {"menuReadPlaceAfterCurrentPage:", 4, 5},
        {"menuReadReplaceCurrentPage:", 3, 4},       // page 3 goes first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        ResetPageStore();
        gScoreKeys.clear();
        gStarted.clear();
        MakeScoreAndPage(5, 3);
        ASSERT_TRUE(Enabled(c.action));
        ASSERT_TRUE(Run(c.action));
        const CPageRecord& r = PageStore.records[0];
        EXPECT_EQ(r.pageId, 77);
        EXPECT_TRUE(r.flags & kPageSelectedForReading);
        EXPECT_EQ(int32_t(r.flags >> 16), c.placedAt);
        EXPECT_EQ(int32_t(gScoreKeys.size()), c.scorePagesAfter);
        EXPECT_EQ(gStarted, std::vector<int32_t>{0});
    }
}

TEST_F(ReadCommands, AvailabilityFollowsTheScannedPageAndTheScore)
{
    ScannedWindow = 21;
    MenuState().windowVisible = [](window_handle h) { return h == ScannedWindow; };
    // No page at all: nothing to read.
    for (const char* a : {"menuReadPlaceAtEndOfScore:", "menuReadReplaceCurrentPage:"}) {
        EXPECT_FALSE(Enabled(a)) << a;
        EXPECT_FALSE(Run(a)) << a;
    }
    EXPECT_TRUE(gStarted.empty());
    // An unread page and an empty score: only the end of the score is a place for it.
    MakeScoreAndPage(0, 0);
    EXPECT_TRUE(Enabled("menuReadPlaceAtEndOfScore:"));
    EXPECT_FALSE(Enabled("menuReadPlaceBeforeCurrentPage:"));
    EXPECT_FALSE(Enabled("menuReadReplaceCurrentPage:"));
    // The page already read as score page 1: it can only replace the current page.
    gScoreKeys.push_back(999);
    ScorePageCount = 1;
    CurrentScorePage = 1;
    EXPECT_FALSE(Enabled("menuReadPlaceAtEndOfScore:"));
    EXPECT_FALSE(Enabled("menuReadPlaceAfterCurrentPage:"));
    EXPECT_TRUE(Enabled("menuReadReplaceCurrentPage:"));
}

TEST_F(ReadCommands, UntickingThePageBeingReadStopsTheRead)
{
    MakeScoreAndPage(0, 0);
    ASSERT_TRUE(Run("menuReadPlaceAtEndOfScore:"));
    ASSERT_EQ(gStarted, std::vector<int32_t>{0});
    // The task has taken the page.
    ReadingActive = true;
    ReadingRun.ReadingPageIndex = 0;
    PageStore.records[0].readState = 1;
    ToggleEntryCheckBox(0);
    EXPECT_FALSE(PageStore.records[0].flags & kPageSelectedForReading);
    EXPECT_TRUE(ReadStopFlag);
    EXPECT_EQ(gStarted.size(), 1u);   // nothing else started while the task still runs
}

TEST_F(ReadCommands, TickingAPageAheadOfTheOneBeingReadStopsTheRead)
{
    MakeScoreAndPage(0, 0);
    // Two unread pages; the second is being read, the first is ticked while it runs.
    CPageRecord& other = PageStore.records[PageStore.PageCount++];
    other = CPageRecord();
    other.pageId = 78;
    other.pageKey = 998;
    other.flags = kPageSelectedForReading;
    other.readState = 1;
    ReadingActive = true;
    ReadingRun.ReadingPageIndex = 1;
    ToggleEntryCheckBox(0);
    EXPECT_TRUE(PageStore.records[0].flags & kPageSelectedForReading);
    EXPECT_TRUE(ReadStopFlag);
    EXPECT_TRUE(gStarted.empty());
}

// Before a read the coordinator stores the current page's staves; when the output window holds
// a score page read from another page (scanned window closed), those staves are that page's and
// the current page's file keeps its own.
TEST_F(ReadCommands, APagesStavesGoIntoItsFileOnlyWhenTheOutputHoldsThem)
{
    InstallSubsystemHooks();
    void (*writePageData)() = CoordinatorHooks().writePageData;
    ASSERT_NE(writePageData, nullptr);
    const struct {
        int32_t currentScorePage;   // 0: none; 6 is the score page read from the current page
        bool scannedWindowOpen;
        bool written;
    } cases[] = {
        {0, false, true},
        {3, true, true},
        {6, false, true},
        {3, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "score page " << c.currentScorePage << " scanned " << c.scannedWindowOpen);
        ResetPageStore();
        gScoreKeys.clear();
        MakeScoreAndPage(5, 0);
        gScoreKeys.push_back(999);
        ScorePageCount = 6;
        for (int32_t i = 0; i < ScorePageCount; ++i)
            ScorePageTable[i].key = gScoreKeys[std::size_t(i)];
        CurrentScorePage = c.currentScorePage;
        ScannedWindow = c.scannedWindowOpen ? kFirstRealWindowHandle : 0;
        OutputPageData.pageOffsetX = OutputPageData.pageOffsetY = 0;
        OutputPageData.staffTableCount = 0;
        OutputPageData.stavesPageId = 77;   // the current page's own table
        TCHAR path[kFilePathUnits];
        PageFolderPath(path, 77, false);
        std::filesystem::create_directories(WideToUtf8(path));
        PageFilePath(path, 77, "Data", "", false);
        File_Delete(path);
        writePageData();
        EXPECT_EQ(File_Exists(path), c.written);
    }
    ScannedWindow = 0;
    ResetScorePages();
}

// The Read command stores the output page's staves into the current page's file first. With the
// score emptied, the output page may still hold another page's staves: they must not become the
// current page's, or its next read takes them up as its own. The scanned-page window changes
// nothing of that: once made it keeps its handle when it is closed, and it shares the record.
TEST_F(ReadCommands, ReadingAPageStoresOnlyItsOwnStavesFromTheOutputPage)
{
    const CoordinatorServices fixture = CoordinatorHooks();
    const PageStoreServices fixtureStore = PageStoreHooks;
    InstallSubsystemHooks();
    void (*writePageData)() = CoordinatorHooks().writePageData;
    CoordinatorHooks() = fixture;
    CoordinatorHooks().writePageData = writePageData;
    PageStoreHooks = fixtureStore;
    enum Source { PageListOfA, ScorePageOfA, PageListOfB, EditedB };
    const struct {
        Source source;
        bool scannedWindow;
        int32_t stavesInB;   // in B's file after the Read: its own, never A's three
    } cases[] = {
        {PageListOfA, false, 1},
        {ScorePageOfA, false, 1},   // the score read from A, then closed
        {PageListOfB, false, 1},
        {PageListOfA, true, 1},
        {ScorePageOfA, true, 1},
        {EditedB, true, 2},   // B's own table, a stave added in the window: stored
    };
    auto stavesInFile = [](uint16_t id) {
        auto data = std::make_unique<PageData>();
        ReadPageDataFileOfPage(*data, id);
        return data->staffTableCount;
    };
    // Page A (id 1) has three staves, page B (id 77) one, both on file.
    auto writeStaves = [](int32_t index, int32_t count) {
        PageStore.CurrentPageIndex = index;
        TCHAR path[kFilePathUnits];
        PageFolderPath(path, PageStore.records[index].pageId, false);
        std::filesystem::create_directories(WideToUtf8(path));
        OutputPageData.pageOffsetX = OutputPageData.pageOffsetY = 0;
        OutputPageData.staffTableCount = count;
        for (int32_t s = 0; s < count; ++s) {
            OutputPageData.staves[s] = StaffEntry();
            OutputPageData.staves[s].top = 100 + 200 * s;
            OutputPageData.staves[s].bottom = 160 + 200 * s;
            OutputPageData.staves[s].right = 1800;
            OutputPageData.shapesValid[s] = 0;
        }
        ASSERT_TRUE(WritePageData(false));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "source " << int(c.source) << " scanned " << c.scannedWindow);
        ResetPageStore();
        gScoreKeys.clear();
        gStarted.clear();
        MakeScoreAndPage(1, 0);   // record 0: A, read as the score's page 1; record 1: B, current
        ScorePageCount = 0;
        writeStaves(0, 3);
        writeStaves(1, 1);
        ASSERT_EQ(stavesInFile(1), 3);
        int32_t a = 0, b = 1;
        if (c.source == ScorePageOfA) {
            ScorePageCount = 1;
            CurrentScorePage = 1;
            ScorePageTable[0] = ScorePageEntry{1, 300, 100};
            LoadPageData(false, false, nullptr);
            ASSERT_EQ(OutputPageData.staffTableCount, 3);
            ASSERT_TRUE(DiscardScore(nullptr, true, false));
            gScoreKeys.clear();
        } else {
            ReadPageDataFile(&OutputPageData, c.source == PageListOfA ? &a : &b);
        }
        if (c.source == EditedB) {
            OutputPageData.staves[1] = OutputPageData.staves[0];
            OutputPageData.staves[1].top += 400;
            OutputPageData.staves[1].bottom += 400;
            OutputPageData.staffTableCount = 2;
        }
        ASSERT_EQ(ScorePageCount, 0);
        ScannedWindow = c.scannedWindow ? kFirstRealWindowHandle : 0;
        PageStore.CurrentPageIndex = b;
        ASSERT_TRUE(Run("menuReadPlaceAtEndOfScore:"));
        ASSERT_EQ(gStarted.size(), 1u);
        EXPECT_EQ(PageStore.records[0].pageId, 77);   // B, at the front, is read
        EXPECT_EQ(stavesInFile(77), c.stavesInB);
        EXPECT_EQ(stavesInFile(1), 3);
    }
    ScannedWindow = 0;
    ResetScorePages();
}

}  // namespace
