// Stave finding on drawn pages: the records, their systems and gaps, the page's read report and the
// capacity of the tables; the percussion spacing after recognition.
#include "reading/task/StaveFinding.h"

#include "reading/task/ReadingTask.h"
#include "DrawnPage.h"
#include "EngineForTests.h"

#include "reading/task/PagePixels.h"
#include "../../pages/HeldStaveSearch.h"
#include "../platform/ServicesTestSupport.h"

#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Findstav.h"
#include "pages/PageStore.h"
#include "pages/ScannedWindow.h"
#include "pages/SmallHelpers.h"
#include "pages/StandIns.h"
#include "pages/StaveEditing.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/MemoryBlocks.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

class StaveFinding : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartEngineForTests();
        PageStore.PageCount = 1;
        PageStore.records[0] = CPageRecord();
        PageStore.records[0].pageId = 7;
        PageStore.CurrentPageIndex = 0;
        PendingReportPages.reset();
        ReadingRun.UseHandwritingEngine = 0;
        ReadStopFlag = false;
        std::memset(OutputPageData.shapesValid, 0, sizeof OutputPageData.shapesValid);
        std::memset(static_cast<void*>(records), 0x5A, sizeof records);
    }
    void TearDown() override
    {
        quenz::EngineResetAll();
        quenz::InstallEngineHost(quenz::EngineHost{});
        PageStore.PageCount = 0;
        PageStore.CurrentPageIndex = -1;
        PendingReportPages.reset();
        ResultScoreHeads() = ResultScoreHeadBoxes();
    }
    bool Find(DrawnPage& page, int32_t dpi = 300)
    {
        OutputPageData.resolution = dpi;
        OutputPageData.imageWidth = page.width;
        OutputPageData.imageHeight = page.height;
        return FindPageStaves(page.words.data(), page.wordsLess1, page.height - 1, records, &count, &OutputPageData);
    }
    uint32_t Flags() const { return PageStore.records[0].flags; }

    TStaveRecord records[kStaveRecordSlots];
    int32_t count = -1;
};

TEST_F(StaveFinding, BlankPageStartsNoEngineAndLeavesTheFlags)
{
    DrawnPage page(800, 600);
    page.box(0, 10, 7, 600);  // ink only left of the first whole byte... and in it: not blank
    PageStore.records[0].flags = 0x520;
    DrawnPage blank(800, 600);
    EXPECT_FALSE(Find(blank));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(quenz::HeapHasPool());
    EXPECT_EQ(Flags(), 0x520u);
    EXPECT_EQ(PendingReportPages.count, 0);
    DrawnPage narrow(7, 600);
    narrow.box(0, 0, 7, 600);
    OutputPageData.imageWidth = 7;
    EXPECT_FALSE(Find(narrow));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Flags(), 0x520u);
}

TEST_F(StaveFinding, StavesOfAPageInOrderWithKindsAndShapes)
{
    DrawnPage page(1400, 900);
    const int32_t tops[] = {100, 300, 500, 700};
    const int32_t lines[] = {5, 6, 4, 5};
    for (int32_t i = 0; i < 4; ++i)
        page.stave(100, 1300, tops[i], 20, lines[i]);
    ASSERT_TRUE(Find(page));
    ASSERT_EQ(count, 4);
    const uint16_t kinds[] = {0, 1, 1, 0};
    for (int32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].lineCount, lines[i]);
        EXPECT_EQ(records[i].kind, kinds[i]);
        EXPECT_EQ(records[i].system, i);          // clean paper between them
        EXPECT_EQ(records[i].gapStart, -1);
        EXPECT_EQ(records[i].gapEnd, -1);
        EXPECT_EQ(records[i].skew, 0);
        EXPECT_NEAR(records[i].top, tops[i], 1);
        EXPECT_NEAR(records[i].bottom, tops[i] + 20 * (lines[i] - 1), 1);
        EXPECT_NEAR(records[i].left, 100, 3);
        EXPECT_NEAR(records[i].right, 1300, 3);
        EXPECT_EQ(records[i].midX, (records[i].left + records[i].right) / 2);
        EXPECT_EQ(records[i].midY, records[i].top);
        EXPECT_EQ(records[i].rightY, records[i].top);
        EXPECT_GE(records[i].thickness, 1);
        EXPECT_LE(records[i].thickness, 3);
        EXPECT_EQ(OutputPageData.shapesValid[i], 1);
        const int16_t* last = OutputPageData.lineShapes[i][lines[i] - 1];
        EXPECT_NEAR(last[0], 20 * (lines[i] - 1), 1);
        EXPECT_NEAR(last[1023], 20 * (lines[i] - 1), 1);
    }
    EXPECT_EQ(Flags() & 0xF20u, 0u);  // staves of a good size: no report
}

TEST_F(StaveFinding, SystemsJoinedByInkAtTheMarginAndEndsAligned)
{
    DrawnPage page(1400, 1000);
    // A system of three staves joined by a bar at the left edge; the middle one starts 60 pixels
    // late (more than the 18-pixel margin), the last one 10 pixels late (within it).
    page.stave(100, 1300, 100, 20, 5);
    page.stave(160, 1300, 250, 20, 5);
    page.stave(110, 1300, 400, 20, 5);
    page.box(100, 100, 104, 482);
    page.stave(100, 1300, 700, 20, 5);  // alone below clean paper
    ASSERT_TRUE(Find(page));
    ASSERT_EQ(count, 4);
    EXPECT_EQ(records[0].system, 0);
    EXPECT_EQ(records[1].system, 0);
    EXPECT_EQ(records[2].system, 0);
    EXPECT_EQ(records[3].system, 1);
    EXPECT_EQ(records[1].left, records[0].left);      // moved to the system's left end
    EXPECT_EQ(OutputPageData.shapesValid[1], 0);       // its shapes are rebuilt from the curve
    EXPECT_NEAR(records[2].left, 110, 3);             // within the margin: its own end
    EXPECT_EQ(OutputPageData.shapesValid[2], 1);
}

// The engine's table with two pieces of one stave side by side: one record with its gap, read with
// the smaller line count (the engine stops the run on a line a piece does not have).
TEST_F(StaveFinding, PiecesSideBySideMakeOneStaveWithItsGap)
{
    struct Case {
        const char* name;
        int32_t firstLines, secondLines, expected;
    };
    const Case cases[] = {{"five and five", 5, 5, 5}, {"five and four", 5, 4, 4}, {"four and five", 4, 5, 4}};
    ASSERT_TRUE(quenz::HeapInit());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t width = 1400;
        const int32_t lines[] = {c.firstLines, c.secondLines, 5};
        const int32_t lefts[] = {100, 750, 100}, rights[] = {650, 1300, 1300}, tops[] = {200, 201, 400};
        quenz::StaveTable.count = 3;
        for (int32_t s = 0; s < 3; ++s) {
            quenz::StaveRecord& r = quenz::StaveTable.records[s];
            r = quenz::StaveRecord();
            quenz::AllocStaveArrays(r, width);
            r.lineCount = lines[s];
            r.left = lefts[s];
            r.right = rights[s];
            r.thickness = 2048;
            r.spread = 512;
            r.system = s == 2 ? 1 : 0;
            for (int32_t l = 0; l < lines[s]; ++l)
                for (int32_t x = 0; x < width; ++x)
                    r.lineRows[l][x] = (tops[s] + 20 * l) * 1024;
        }
        int32_t made = -1;
        StaveRecordsFromEngine(records, &made, OutputPageData);
        ASSERT_EQ(made, 2);
        EXPECT_EQ(records[0].lineCount, c.expected);
        EXPECT_EQ(records[0].left, 100);
        EXPECT_EQ(records[0].right, 1300);
        EXPECT_EQ(records[0].top, 200);
        EXPECT_EQ(records[0].bottom, 201 + 20 * (c.expected - 1));
        EXPECT_EQ(records[0].thickness, 3);
        EXPECT_EQ(records[0].gapStart, 650);
        EXPECT_EQ(records[0].gapEnd, 750);
        EXPECT_EQ(OutputPageData.lineShapes[0][1][100], 20);   // the first piece
        EXPECT_EQ(OutputPageData.lineShapes[0][1][1000], 21);  // the second piece
        EXPECT_EQ(OutputPageData.lineShapes[0][1][500], 20);   // in the gap: the first piece's end
        EXPECT_EQ(records[1].gapStart, -1);
        EXPECT_EQ(records[1].gapEnd, -1);
        EXPECT_EQ(records[1].systemIndex, 0);
        EXPECT_EQ(records[1].top, 400);
        for (int32_t s = 0; s < 3; ++s)
            quenz::FreeStaveArrays(quenz::StaveTable.records[s]);
        quenz::StaveTable.count = 0;
    }
}

// Through the engine: the finder joins pieces of a stave across gaps of up to 48 interlines, so a
// stave broken by a wider gap reaches the conversion as two pieces and becomes one record.
TEST_F(StaveFinding, AStaveBrokenByAWideGapIsOneRecordWithItsGap)
{
    DrawnPage page(2600, 600);
    page.stave(100, 800, 100, 20, 5);
    page.stave(1800, 2500, 100, 20, 5);
    page.stave(100, 2500, 350, 20, 5);
    ASSERT_TRUE(Find(page));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(records[0].lineCount, 5);
    EXPECT_NEAR(records[0].left, 100, 3);
    EXPECT_NEAR(records[0].right, 2500, 3);
    EXPECT_NEAR(records[0].gapStart, 800, 3);
    EXPECT_NEAR(records[0].gapEnd, 1800, 3);
    EXPECT_NEAR(OutputPageData.lineShapes[0][4][1000], 80, 1);   // the second piece's bottom line
    EXPECT_EQ(records[1].gapStart, -1);
    EXPECT_EQ(records[1].gapEnd, -1);
}

TEST_F(StaveFinding, SmallStavesMarkTheReportAndTheListStopsAt400)
{
    DrawnPage page(1400, 600);
    page.stave(100, 1300, 100, 4, 5, 1);   // 16 pixels high: small at 300 dpi
    page.stave(100, 1300, 300, 4, 5, 1);
    ASSERT_TRUE(Find(page));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(Flags() & 0xF20u, 0x520u);
    ASSERT_EQ(PendingReportPages.count, 1);
    EXPECT_EQ(PendingReportPages.indices[0], 0);

    PageStore.records[0].flags = 0;
    PendingReportPages.count = kPendingReportLimit;
    ASSERT_TRUE(Find(page));
    EXPECT_EQ(Flags() & 0xF20u, 0x520u);   // marked, not listed
    EXPECT_EQ(PendingReportPages.count, kPendingReportLimit);

    PageStore.records[0].flags = 0;
    PendingReportPages.reset();
    ASSERT_TRUE(Find(page, 400));           // nothing to recommend at 400 dpi
    EXPECT_EQ(Flags() & 0xF20u, 0u);
    EXPECT_EQ(PendingReportPages.count, 0);
}

TEST_F(StaveFinding, SeventyStavesGiveSixtyFourRecordsAndNothingPast)
{
    DrawnPage page(320, 70 * 48 + 60);
    for (int32_t i = 0; i < 70; ++i)
        page.stave(20, 300, 30 + 48 * i, 7, 5, 1);
    TStaveRecord canary;
    std::memset(static_cast<void*>(&canary), 0x5A, sizeof canary);
    ASSERT_TRUE(Find(page));
    EXPECT_EQ(count, kMaxPageStaves);
    EXPECT_EQ(std::memcmp(&records[kMaxPageStaves], &canary, sizeof canary), 0);
    EXPECT_NEAR(records[63].top, 30 + 48 * 63, 1);
}

TEST_F(StaveFinding, PercussionSpacingFromTheResolutionThenFromTheHeads)
{
    {
        // A five-line stave on the page: no stave gets a spacing.
        DrawnPage page(1400, 600);
        page.stave(100, 1300, 100, 20, 5);
        page.stave(100, 1300, 400, 20, 1);
        ASSERT_TRUE(Find(page));
        ASSERT_EQ(count, 2);
        EXPECT_DOUBLE_EQ(records[0].spacing + records[1].spacing, 0.0);
    }
    DrawnPage page(1400, 600);
    page.stave(100, 1300, 150, 20, 1);
    page.stave(100, 1300, 400, 20, 1);
    ASSERT_TRUE(Find(page));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(records[0].kind, 2);
    EXPECT_DOUBLE_EQ(records[0].spacing, 25.0);
    EXPECT_DOUBLE_EQ(records[1].spacing, 0.0);

    ReadingPageData.resolution = 300;
    records[0].thickness = 2;
    ResultScoreHeads().sumHeadHeights = [](int64_t* sum, int32_t* notes) {
        *sum = 12 * 9 + 4;   // nine heads of about 12 pixels
        *notes = 9;
    };
    SetPercussionSpacing(records, count);
    EXPECT_DOUBLE_EQ(records[0].spacing, 13.0);
    ResultScoreHeads() = ResultScoreHeadBoxes();
    SetPercussionSpacing(records, count);
    EXPECT_DOUBLE_EQ(records[0].spacing, 25.0);

    TStaveRecord mixed[2];
    mixed[0].lineCount = 5;
    mixed[1].lineCount = 1;
    SetPercussionSpacing(mixed, 2);
    EXPECT_DOUBLE_EQ(mixed[0].spacing, 0.0);
    EXPECT_DOUBLE_EQ(mixed[1].spacing, 0.0);
}

TEST_F(StaveFinding, HandwritingModeKeepsFiveLineStavesOnly)
{
    DrawnPage page(1400, 900);
    page.stave(100, 1300, 100, 20, 5);
    page.stave(100, 1300, 350, 20, 6);
    page.stave(100, 1300, 650, 20, 5);
    ReadingRun.UseHandwritingEngine = 1;
    ASSERT_TRUE(Find(page));
    ReadingRun.UseHandwritingEngine = 0;
    ASSERT_GE(count, 2);
    for (int32_t i = 0; i < count; ++i)
        EXPECT_EQ(records[i].lineCount, 5) << "stave " << i;  // a six-line stave is seen through five lines
}

// The reading task's page is searched as the task's request has it, read as handwriting or not:
// the page list's record is the main thread's and may have changed since the page was handed over
// (marked since, or moved or gone in a list edit). A handwriting page's bitmap is widened for the
// engine, and so is not kept for the recognition that follows.
TEST_F(StaveFinding, TheReadingPageIsSearchedAsItsRequestSaysWhateverItsRecordSaysMeanwhile)
{
    DrawnPage page(1400, 600);
    page.stave(100, 1300, 150, 20, 5);
    page.stave(100, 1300, 400, 20, 5);
    const struct {
        const char* name;
        uint8_t handwrittenRequest;
        bool listed;
        uint32_t recordFlags;
        bool kept;
    } cases[] = {
        {"marked as handwriting since", 0, true, kPageReadAsHandwriting, true},
        {"its mark taken off since", 1, true, 0, false},
        {"gone from the list", 1, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadingRun.ReadingPageId = 7;
        ReadingRun.HandwrittenPage = c.handwrittenRequest;
        PageStore.PageCount = c.listed ? 1 : 0;
        PageStore.records[0].flags = c.recordFlags;
        ReadingPageData.resolution = 300;
        ReadingPageData.imageWidth = page.width;
        ReadingPageData.imageHeight = page.height;
        ASSERT_TRUE(FindPageStaves(page.words.data(), page.wordsLess1, page.height - 1, records, &count,
                                   &ReadingPageData));
        EXPECT_EQ(count, 2);
        EXPECT_EQ(quenz::EngineKeepsPage(), c.kept);
        quenz::DropKeptPage();
    }
    ReadingRun.HandwrittenPage = 0;
}

SpriteArea* AreaOf(DrawnPage& page)
{
    SpriteArea* area = NewPageArea(page.width, page.height, 1, "scanned", nullptr);
    const PagePixels p = PixelsOf(area);
    for (int32_t y = 0; p.data && y < p.height; ++y)
        std::memcpy(p.row(y), page.bytes() + page.rowBytes() * y, size_t(std::min(p.rowBytes, page.rowBytes())));
    return area;
}

void ShowImage(SpriteArea* area)
{
    SpriteArea* old = CurrentPageImage.exchange(area);
    Block_Free(old);
}

// The Command-double-click search runs on a task of its own while the main thread goes on: it
// searches the page as it stood when the search started, whatever the main thread changes before
// the task runs. Its staves and its report are that page's: with another page current by its end,
// the table is not the page's, and the staves are dropped.
TEST_F(StaveFinding, TheBackgroundSearchSearchesThePageAsItWasWhenItStarted)
{
    ScratchFolder library;
    setenv("XDG_DATA_HOME", library.path().c_str(), 1);
    SetUpFolders();
    struct Restored {
        ~Restored()
        {
            ScannedWindowHooks.runInBackground = nullptr;
            PageStoreHooks = PageStoreServices{};
            ShowImage(nullptr);
            unsetenv("XDG_DATA_HOME");
        }
    } restored;
    TCHAR folder[kFilePathUnits];
    PageFolderPath(folder, 7, false);
    std::filesystem::create_directories(WideToUtf8(folder));   // the search's end stores the staves there
    DrawnPage page(1400, 600);
    page.stave(100, 1300, 100, 4, 5, 1);   // small at 300 dpi: the page gets a report
    page.stave(100, 1300, 300, 4, 5, 1);
    const struct {
        const char* name;
        void (*meanwhile)();
        int32_t staves;   // in the table at the end
    } cases[] = {
        {"another page made the list's current one", [] { PageStore.CurrentPageIndex = 1; }, 0},
        {"the working image made anew", [] { ShowImage(NewPageArea(1400, 600, 1, "scanned", nullptr)); }, 2},
    };
    InstallStaveFinding();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PageStore.PageCount = 2;
        PageStore.records[0].flags = 0;
        PageStore.records[1] = CPageRecord();
        PageStore.records[1].pageId = 8;
        PageStore.CurrentPageIndex = 0;
        PendingReportPages.reset();
        ShowImage(AreaOf(page));
        OutputPageData.resolution = 300;
        OutputPageData.imageWidth = page.width;
        OutputPageData.imageHeight = page.height;
        OutputPageData.staffTableCount = 0;
        RunStaveSearchHeldBack(c.meanwhile);
        EXPECT_EQ(OutputPageData.staffTableCount, c.staves);
        EXPECT_EQ(PageStore.records[0].flags & 0xF20u, 0x520u);
        EXPECT_EQ(PageStore.records[1].flags & 0xF20u, 0u);
    }
}

}  // namespace
