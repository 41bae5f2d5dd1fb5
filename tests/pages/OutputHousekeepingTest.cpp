// Output score housekeeping: the time stamp, the title and page field texts, emptying the output
// score, the deferred refresh and the automatic backup.
#include "PagesTestSupport.h"

#include "pages/OutputHousekeeping.h"
#include "platform/TimeStamp.h"
#include "platform/Clocks.h"
#include "platform/IdleCallbacks.h"
#include "platform/Messages.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/PageData.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"

#include <string>

namespace {

std::u16string Text(const char* key)
{
    TCHAR text[64];
    getMessage(key, text, 63);
    return text;
}

std::u16string pageField, countField;

std::string BackupFile()
{
    TCHAR backup[kFilePathUnits];
    GetBackupFilePath(backup);
    return WideToUtf8(backup);
}

class OutputHousekeepingTest : public ScratchLibrary {
protected:
    void SetUp() override
    {
        ScratchLibrary::SetUp();
        ResetOutputHousekeeping();
        ResetScorePages();
        resetIdleCallbacks();
        HousekeepingHooks.setPageNumber = [](const TCHAR* page, const TCHAR* count) {
            pageField = page;
            countField = count;
        };
    }
    void TearDown() override
    {
        for (int s = 0; s < UsedStreamSlots; ++s) {
            FreeScoreStream(s);
            StaveStreamTable.lengths[s] = 0;
        }
        ScorePageCount = CurrentScorePage = 0;
        ResetScorePages();
        ResetOutputHousekeeping();
        resetIdleCallbacks();
        SetCentisecondClockForTests(nullptr);
        ScratchLibrary::TearDown();
    }
    // A score of one page on two staves.
    void OnePageScore()
    {
        for (int s = 0; s < UsedStreamSlots; ++s) {
            ASSERT_TRUE(GrowScoreStream(s, 8));
            StaveStreamTable.data[s][0] = 0x90;
            StaveStreamTable.lengths[s] = 1;
        }
        OutputPageData.staffCount = 2;
        ASSERT_TRUE(BuildPageIndex());
        ASSERT_EQ(ScorePageCount, 1);
        CurrentScorePage = 1;
    }
};

} // namespace

TEST(TimeStamp, SecondsShiftedWithSixtyFourthsBelow)
{
    EXPECT_EQ(TimeStampOf(1700000000.0, 0.5), 1425817632);
    EXPECT_EQ(TimeStampOf(1700000000.9, 1.0 + 63.0 / 64), 1425817600 | 63);
}

TEST_F(OutputHousekeepingTest, PageFieldAndTitle)
{
    UpdateOutputPageNumber();
    EXPECT_EQ(pageField, Text("MGS_blank"));
    EXPECT_EQ(countField, Text("MGS_zero"));
    ScorePageCount = 12;
    CurrentScorePage = 3;
    UpdateOutputPageNumber();
    EXPECT_EQ(pageField, u"3");
    EXPECT_EQ(countField, u"12");
    ScorePageCount = CurrentScorePage = 0;

    HousekeepingHooks.currentZoom = [] { return 1.33; };
    ScoreModified = true;
    SetOutputWindowTitle(u"/scores/Quartet.opt");
    const std::u16string tail = u"100%" + Text("MGS_spacestar");
    ASSERT_GE(LastOutputWindowTitle.size(), tail.size());
    EXPECT_EQ(LastOutputWindowTitle.substr(LastOutputWindowTitle.size() - tail.size()), tail);
    EXPECT_EQ(LastOutputWindowTitle.rfind(Text("MGS_tboutput"), 0), 0u);
    EXPECT_NE(LastOutputWindowTitle.find(u"Quartet.opt"), std::u16string::npos);
    EXPECT_EQ(LastOutputWindowTitle.find(u"/scores"), std::u16string::npos);
    SetScoreModified(true);   // saved: no star
    EXPECT_FALSE(ScoreModified);
    EXPECT_NE(LastOutputWindowTitle.back(), u'*');
}

TEST_F(OutputHousekeepingTest, ClearingLeavesNoStreamsAndNoPageKeys)
{
    OnePageScore();
    SavedPageKeys[0] = 42;
    ScoreModified = true;
    ClearOutputScore();
    for (int s = 0; s < UsedStreamSlots; ++s) {
        EXPECT_EQ(StaveStreamTable.data[s], nullptr) << s;
        EXPECT_EQ(StaveStreamTable.lengths[s], 0) << s;
    }
    for (int32_t key : SavedPageKeys)
        ASSERT_EQ(key, -1);
    EXPECT_EQ(ScorePageCount, 0);
    EXPECT_EQ(CurrentScorePage, 0);
    EXPECT_EQ(OutputPageData.staffCount, 0);
    EXPECT_FALSE(ScoreModified);
    EXPECT_TRUE(OutputView.rectanglesInvalid);
}

// The staves of the page the output page showed are kept moved by its page offset; clearing the
// score drops the offset and must put them back where the page's lines are on the scan.
TEST_F(OutputHousekeepingTest, ClearingTheScoreLeavesThePagesStavesOnTheScan)
{
    for (const int16_t offset : {int16_t(0), int16_t(78), int16_t(-30)}) {
        OnePageScore();
        OutputPageData.staffTableCount = 1;
        OutputPageData.staves[0] = StaffEntry{};
        OutputPageData.staves[0].left = int16_t(116 + offset);
        OutputPageData.staves[0].top = int16_t(217 + 2 * offset);
        OutputPageData.pageOffsetX = offset;
        OutputPageData.pageOffsetY = 2 * offset;
        ClearOutputScore();
        EXPECT_EQ(OutputPageData.staves[0].left - OutputPageData.pageOffsetX, 116) << offset;
        EXPECT_EQ(OutputPageData.staves[0].top - OutputPageData.pageOffsetY, 217) << offset;
    }
    OutputPageData.staffTableCount = 0;
}

TEST_F(OutputHousekeepingTest, QuickPageChangesCostOneDeferredRefresh)
{
    static int refreshes;
    refreshes = 0;
    HousekeepingHooks.relayoutScoreView = [](bool, bool) { ++refreshes; };
    RequestDeferredOutputRefresh();
    RequestDeferredOutputRefresh();
    EXPECT_EQ(IdleCallbacks.count, 1);
    EXPECT_TRUE(DeferredOutputRefresh());   // too soon after the last change: nothing yet
    EXPECT_EQ(refreshes, 0);
    OutputView.deferredRefreshTime = CentisecondClock() - 16;
    EXPECT_TRUE(DeferredOutputRefresh());
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(OutputView.deferredRefreshPending);
    EXPECT_EQ(IdleCallbacks.count, 0);
    EXPECT_EQ(OutputView.cachedFirstPageHeight, -1);
}

// The refresh waits 15 hundredths of a second after the last request, a wait across the clock's
// wrap (31 bits, some 248 days after the machine started) as long as any other.
TEST_F(OutputHousekeepingTest, TheDeferredRefreshsWaitRunsAcrossTheClocksWrap)
{
    static int refreshes;
    HousekeepingHooks.relayoutScoreView = [](bool, bool) { ++refreshes; };
    static int32_t now;
    SetCentisecondClockForTests([] { return now; });
    const struct Case {
        int32_t requested, now;
        bool refreshed;
    } cases[] = {
        {1000, 1015, false},
        {1000, 1016, true},
        {0x7FFFFFFF - 5, 9, false},   // 15 cs, the wrap between
        {0x7FFFFFFF - 5, 10, true},   // 16 cs
        {0x7FFFFFFF - 20, 0x7FFFFFFF - 5, false},
    };
    for (const Case& c : cases) {
        refreshes = 0;
        now = c.requested;
        RequestDeferredOutputRefresh();
        now = c.now;
        EXPECT_TRUE(DeferredOutputRefresh());
        EXPECT_EQ(refreshes, c.refreshed ? 1 : 0) << c.requested << " " << c.now;
        EXPECT_EQ(OutputView.deferredRefreshPending, !c.refreshed) << c.requested << " " << c.now;
        OutputView.deferredRefreshPending = false;
        resetIdleCallbacks();
    }
}

// The program's timer runs the idle entries of the current key only: the deferred refresh is done
// at the first tick after its delay.
TEST_F(OutputHousekeepingTest, TheDeferredRefreshRunsOnTheTimersTick)
{
    static int refreshes;
    refreshes = 0;
    HousekeepingHooks.relayoutScoreView = [](bool, bool) { ++refreshes; };
    RequestDeferredOutputRefresh();
    EXPECT_TRUE(runIdleCallbacks(CurrentIdleOwner, CurrentIdleKey));
    EXPECT_EQ(refreshes, 0);
    OutputView.deferredRefreshTime = CentisecondClock() - 16;
    EXPECT_TRUE(runIdleCallbacks(CurrentIdleOwner, CurrentIdleKey));
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(OutputView.deferredRefreshPending);
    EXPECT_EQ(IdleCallbacks.count, 0);
}

TEST_F(OutputHousekeepingTest, AutomaticBackupWaitsForItsPeriod)
{
    OnePageScore();
    static int32_t period;
    HousekeepingHooks.autoSavePeriod = [] { return period; };
    const std::string path = BackupFile();
    struct Case {
        int32_t minutes, agoCentiseconds;
        bool written;
    } cases[] = {{0, 5990, false}, {0, 6010, true}, {-3, 6010, true}, {2, 6010, false}, {2, 12010, true}};
    for (const Case& c : cases) {
        std::filesystem::remove(path);
        period = c.minutes;
        OutputView.lastAutoSave = CentisecondClock() - c.agoCentiseconds;
        AutoSaveScore(false, false);
        EXPECT_EQ(std::filesystem::exists(path), c.written) << c.minutes << " " << c.agoCentiseconds;
    }
    EXPECT_TRUE(alerts.alerts.empty());
    // Forced, it is written at once; playback or a held button only stop the unforced one.
    std::filesystem::remove(path);
    HousekeepingHooks.playbackActive = [] { return true; };
    OutputView.lastAutoSave = CentisecondClock() - 100000;
    AutoSaveScore(false, false);
    EXPECT_FALSE(std::filesystem::exists(path));
    AutoSaveScore(true, false);
    EXPECT_TRUE(std::filesystem::exists(path));
    const auto bytes = FileBytes(path);
    ASSERT_GT(bytes.size(), 7u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "Backup");
    DeleteBackupScore();
    EXPECT_FALSE(std::filesystem::exists(path));
    RestoreBackupScore();   // without a backup: nothing
    EXPECT_EQ(ScorePageCount, 1);
}

// The clock counts hundredths of a second in 31 bits and wraps some 248 days after the
// machine started: a period that spans the wrap is as long as any other, and the backups go on.
TEST_F(OutputHousekeepingTest, TheAutomaticBackupsPeriodRunsAcrossTheClocksWrap)
{
    OnePageScore();
    HousekeepingHooks.autoSavePeriod = [] { return int32_t(1); };
    static int32_t now;
    SetCentisecondClockForTests([] { return now; });
    const std::string path = BackupFile();
    const struct Case {
        int32_t last, now;
        bool written;
    } cases[] = {
        {0x7FFFFFFF - 3000, 2990, false},   // 59.9 s, the wrap between
        {0x7FFFFFFF - 3000, 3010, true},    // 60.1 s
        {0x7FFFFFFF - 3000, 0x7FFFFFFF - 10, false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(path);
        OutputView.lastAutoSave = c.last;
        now = c.now;
        AutoSaveScore(false, false);
        EXPECT_EQ(std::filesystem::exists(path), c.written) << c.last << " " << c.now;
    }
}

// A backup the writer refuses (here a staff's stream has lost its end item) is said once, and
// tried again only a period later: the pointer moves over the output view go on meanwhile.
TEST_F(OutputHousekeepingTest, AFailedAutomaticBackupIsNotTriedAtEveryPointerMove)
{
    OnePageScore();
    HousekeepingHooks.autoSavePeriod = [] { return int32_t(1); };
    StaveStreamTable.data[1][0] = 0x00;   // a bar line where the end item was
    OutputView.lastAutoSave = CentisecondClock() - 6010;
    for (int move = 0; move < 3; ++move)
        AutoSaveScore(false, false);
    EXPECT_EQ(alerts.alerts.size(), 1u);
    OutputView.lastAutoSave = CentisecondClock() - 6010;
    AutoSaveScore(false, false);
    EXPECT_EQ(alerts.alerts.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(BackupFile()));
}

// The page size is kept in tenths of a millimetre; the view scrolls over the page in its pixels
// (times the zoom), whatever the page's resolution.
TEST_F(OutputHousekeepingTest, ScrollExtentIsThePageInItsPixels)
{
    struct Case {
        int dpi, width, height, pixelsWide, pixelsHigh;
    };
    OutputWindow = kFirstRealWindowHandle;
    static int32_t told = -1;
    HousekeepingHooks.pageWidthInView = [](int32_t width) { told = width; };
    for (const Case& c : {Case{300, 2159, 2794, 2550, 3300}, Case{600, 2159, 2794, 5100, 6600},
                          Case{0, 2550, 3300, 2550, 3300}}) {
        OutputPageData.resolution = c.dpi;
        OutputPageData.pageWidth = c.width;
        OutputPageData.pageHeight = c.height;
        OutputView.cachedFirstPageHeight = -1;
        ComputeOutputPageMetrics(false, true);
        EXPECT_EQ(OutputView.pageWidth, int32_t(1.33 * c.pixelsWide)) << c.dpi;
        EXPECT_EQ(OutputView.pageHeight, int32_t(1.33 * c.pixelsHigh)) << c.dpi;
        EXPECT_EQ(told, OutputView.pageWidth) << c.dpi;   // the renderer's copy
    }
    HousekeepingHooks.pageWidthInView = nullptr;
    OutputWindow = 0;
    OutputPageData.resolution = OutputPageData.pageWidth = OutputPageData.pageHeight = 0;
}

// A read page is drawn at its layout scale (a staff space of six page units): the view scrolls
// over the page as drawn, not over the scan's pixels.
TEST_F(OutputHousekeepingTest, ScrollExtentOfAReadPageIsThePageAsDrawn)
{
    OutputWindow = kFirstRealWindowHandle;
    OutputPageData.resolution = 300;
    OutputPageData.pageWidth = 2159;    // 2550 x 3300 pixels
    OutputPageData.pageHeight = 2794;
    OutputPageData.rectangleCount = 1;
    OutputPageData.staffTableCount = 1;
    OutputPageData.staves[0] = StaffEntry{};
    OutputPageData.staves[0].lineSpacing = 25;   // 6 / 25 page units a pixel
    OutputView.cachedFirstPageHeight = -1;
    ComputeOutputPageMetrics(false, true);
    EXPECT_EQ(OutputView.pageWidth, int32_t(1.33 * 612));
    EXPECT_EQ(OutputView.pageHeight, int32_t(1.33 * 792));
    OutputWindow = 0;
    OutputPageData.rectangleCount = OutputPageData.staffTableCount = 0;
    OutputPageData.resolution = OutputPageData.pageWidth = OutputPageData.pageHeight = 0;
}
