// The coordinator's placements, the next page of a run, renumbering and pruning, and the
// main-thread side of a page's end, on a page list and a score of keys.
#include "reading/task/PageReadingCoordinator.h"

#include "pages/PageManagerLayout.h"
#include "pages/PageStore.h"
#include "pages/SmallHelpers.h"
#include "pages/StandIns.h"
#include "reading/task/ReadingEvents.h"
#include "reading/task/ReadingTask.h"
#include "platform/MemoryBlocks.h"
#include "platform/WindowHandles.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <string>
#include <vector>

namespace {

// The fakes below share their state through these variables, because the hook lambdas capture
// nothing. Keys are stored from index 0 while page numbers count from 1, so the key of score page
// 3 is gScoreKeys[2].
std::vector<int32_t> gScoreKeys;  // the score's page keys in order
// Counts from 1; 0 means that the score has no current page, which is what clearing the score
// sets.
int32_t gCurrentScorePage = 0;
// Page list indices handed to startReadingPage, in call order. The fake reads nothing, so a test
// sees which page would have been read and the record stays as the coordinator left it.
std::vector<int32_t> gStarted;
std::vector<std::string> gReports;
// The reply the replace question gets; gQuestions counts how often it was asked, so a test can
// also show that no question came up.
bool gAnswer = true;
int gQuestions = 0;

class CoordinatorTest : public ::testing::Test {
protected:
    PageStoreServices savedStore;
    // Tests with a table of cases call this again for each row, so it has to clear whatever a row
    // may leave behind. The page store is emptied here because MakeScore and AddUnreadPage append
    // at PageCount.
    void SetUp() override
    {
        savedStore = PageStoreHooks;
        ResetPageStore();
        gScoreKeys.clear();
        gCurrentScorePage = 0;
        gStarted.clear();
        gReports.clear();
        gAnswer = true;
        gQuestions = 0;
        ReadingActive = false;
        ReadStopFlag = false;
        PageStoreHooks.scorePageCount = [] { return int32_t(gScoreKeys.size()); };
        PageStoreHooks.scorePageKey = [](int32_t i) { return gScoreKeys[std::size_t(i)]; };
        CoordinatorServices& h = CoordinatorHooks();
        // Starting from a fresh set drops hooks that an earlier row replaced, such as a delete
        // that does nothing. It has to come before the assignments below, which it would otherwise
        // wipe out.
        h = CoordinatorServices();
        h.currentScorePage = [] { return gCurrentScorePage; };
        h.setCurrentScorePage = [](int32_t n) { gCurrentScorePage = n; };
        h.askReplace = [](int32_t) { ++gQuestions; return gAnswer; };
        // Removes the page that is current, so the coordinator must first make the unwanted page
        // current; the number has to lie between 1 and the page count. With page 3 current in a
        // score of five, index 2 goes, which is key 102. The current page number is left as it
        // was.
        h.deleteCurrentScorePage = [](int32_t*) {
            gScoreKeys.erase(gScoreKeys.begin() + (gCurrentScorePage - 1));
        };
        h.clearOutputScore = [] { gScoreKeys.clear(), gCurrentScorePage = 0; };
        h.showPage = [](int32_t n) { gCurrentScorePage = n; };
        h.startReadingPage = [](int32_t i) { gStarted.push_back(i); return true; };
        h.reportMessage = [](const char* key) { gReports.push_back(key); };
        // Closes the gap by moving later records down one place, so their order stays and each
        // index above i drops by one. The count is lowered after the loop because the loop bound
        // needs the old count.
        h.deletePageRecord = [](int32_t i) {
            for (int32_t j = i; j + 1 < PageStore.PageCount; ++j)
                PageStore.records[j] = PageStore.records[j + 1];
            --PageStore.PageCount;
        };
        // The main-thread hooks start out unset; the tests of a page's end install those they
        // watch after SetUp has run.
        ReadingMainThreadHooks() = ReadingMainThreadServices();
    }
    void TearDown() override
    {
        PageStoreHooks = savedStore;
        CoordinatorHooks() = CoordinatorServices();
        ReadingMainThreadHooks() = ReadingMainThreadServices();
        ReadingActive = false;
        ReadStopFlag = false;
    }
    // A score of n pages with keys 100, 101, ...; page records 0..n-1 are those pages, read.
    void MakeScore(int32_t n, int32_t current)
    {
        for (int32_t i = 0; i < n; ++i) {
            gScoreKeys.push_back(100 + i);
            CPageRecord& r = PageStore.records[PageStore.PageCount++];
            // Clears what an earlier use of this slot left, since deleting a record lowers the
            // count without wiping the last slot.
            r = CPageRecord();
            r.pageId = uint16_t(i + 1);
            r.pageKey = 100 + i;
            r.readState = 3;
            r.scorePageNumber = int16_t(i + 1);
        }
        gCurrentScorePage = current;
    }
    // Appends a record whose key is not added to the score and returns its index. Its id is 500
    // plus that index, which keeps it apart from the small ids that MakeScore gives out.
    int32_t AddUnreadPage(int32_t key)
    {
        CPageRecord& r = PageStore.records[PageStore.PageCount];
        r = CPageRecord();
        r.pageId = uint16_t(500 + PageStore.PageCount);
        r.pageKey = key;
        return PageStore.PageCount++;
    }
};

// A position one below the current page means before it, the same number means replacing it, one
// above means after it, and the page count plus one means the end. A page already in the score
// goes back to its own place instead: page 5 of 7 sent to the end is removed, leaving 6, and is
// placed at 5 again. The question is asked when the chosen position is not the one the page
// already has.
TEST_F(CoordinatorTest, Placements)
{
    const struct {
        const char* name;
        int32_t scorePages, current, position;  // position as the menu passes it
        bool alreadyRead;                         // the page is score page 5
        uint32_t storedPlacement;                 // 0: none
        int32_t placedAt, scorePagesAfter;
        int questions;
    } cases[] = {
        {"before page 3", 5, 3, 2, false, 0, 3, 5, 0},
        {"after page 3", 5, 3, 4, false, 0, 4, 5, 0},
        {"at the end", 5, 3, 6, false, 0, 6, 5, 0},
        {"at the end with an earlier stored placement", 5, 3, 6, false, 2, 2, 5, 0},
        {"at the end with a later stored placement", 5, 3, 6, false, 9, 6, 5, 0},
        {"replacing page 3", 5, 3, 3, false, 0, 3, 4, 0},
        {"replacing the only page", 1, 1, 1, false, 0, 1, 0, 0},
        {"page 5 of 7 again at the end", 7, 2, 8, true, 0, 5, 6, 1},
        {"page 5 of 7 replacing page 3", 7, 3, 3, true, 0, 5, 6, 1},
        {"page 5 of 7 replacing itself", 7, 5, 5, true, 0, 5, 6, 0},
        {"page 5 of 7 before page 6, where it is", 7, 6, 5, true, 0, 5, 6, 0},
        {"page 5 of 7 after page 4, where it is", 7, 4, 5, true, 0, 5, 6, 0},
        {"page 5 of 7 read again in its place from page 2", 7, 2, 5, true, 0, 5, 6, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        MakeScore(c.scorePages, c.current);
        // Index 4 is score page 5, key 104, in the score of seven.
        int32_t page = c.alreadyRead ? 4 : AddUnreadPage(999);
        // The placement sits in the upper 16 bits of the flags. At the end of a five-page score a
        // stored 2 is honoured, while a stored 9 lies past the end and becomes 6.
        if (c.storedPlacement)
            PageStore.records[page].flags = kPagePlacementStored | (c.storedPlacement << 16);
        // Added after the assignment above, which would overwrite them. They stand for flags that
        // a placement has no business changing.
        PageStore.records[page].flags |= 0x0004 | 0x0200;  // kept bits
        PageStore.CurrentPageIndex = page;
        // Noted before the call, because the record moves to the front and its old index then
        // belongs to another page.
        const uint16_t id = PageStore.records[page].pageId;
        ReadPageIntoScoreAt(c.position, false);
        const CPageRecord& r = PageStore.records[0];
        EXPECT_EQ(r.pageId, id);  // moved to the front
        EXPECT_EQ(PageStore.CurrentPageIndex, 0);
        EXPECT_EQ(int32_t(r.flags >> 16), c.placedAt);
        // The whole lower half is compared, so a lost bit and a stray one both fail: the expected
        // value is 0x0285.
        EXPECT_EQ(r.flags & 0xFFFF, 0x0081u | 0x0004u | 0x0200u);
        EXPECT_EQ(r.readState, 0);
        EXPECT_EQ(int32_t(gScoreKeys.size()), c.scorePagesAfter);
        EXPECT_EQ(gQuestions, c.questions);
        // A page read again leaves no earlier reading of itself in the score.
        EXPECT_EQ(std::count(gScoreKeys.begin(), gScoreKeys.end(), r.pageKey), 0);
        // An assertion rather than an expectation, so that an empty list ends the test before its
        // first element is read.
        ASSERT_EQ(gStarted.size(), 1u);
        EXPECT_EQ(gStarted[0], 0);
    }
}

// While a run reads another page the score keeps its page 1; the placement that needed it gone
// must not read the page in beside it.
TEST_F(CoordinatorTest, APageTheScoreKeepsIsNotReadInBesideIt)
{
    const struct {
        const char* name;
        bool alreadyRead;  // the page is score page 1
        int32_t position;
    } cases[] = {
        {"score page 1 again at the end", true, 4},
        {"an unread page replacing page 1", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        MakeScore(3, 1);
        // The page being read gets index 3, behind the three score pages; the unread page of the
        // second row follows at index 4.
        const int32_t reading = AddUnreadPage(998);
        const int32_t page = c.alreadyRead ? 0 : AddUnreadPage(999);
        ReadingActive = true;
        ReadingRun.ReadingPageIndex = reading;
        // Set after SetUp, which installs the working delete. The score keeps its three keys, and
        // the coordinator must notice that and give up the placement.
        CoordinatorHooks().deleteCurrentScorePage = [](int32_t*) {};  // refused
        PageStore.CurrentPageIndex = page;
        // A copy, not a reference, so that it still holds the old flags and read state after the
        // call.
        const CPageRecord before = PageStore.records[page];
        ReadPageIntoScoreAt(c.position, false);
        EXPECT_EQ(gScoreKeys.size(), 3u);
        EXPECT_EQ(gCurrentScorePage, 1);
        // Giving up must come before the record is moved: in the second row a move to the front
        // would turn index 4 into 0 and push the page being read from 3 to 4.
        EXPECT_EQ(PageStore.CurrentPageIndex, page);
        EXPECT_EQ(PageStore.records[page].flags, before.flags);
        EXPECT_EQ(PageStore.records[page].readState, before.readState);
        EXPECT_EQ(ReadingRun.ReadingPageIndex, reading);
        ReadingActive = false;
    }
}

// Record 4 is score page 5, so sending it to the end, position 8, raises the question. Finding key
// 104 still at index 4 shows that the record was not moved to the front either.
TEST_F(CoordinatorTest, AnsweringNoToTheReplaceQuestionChangesNothing)
{
    MakeScore(7, 2);
    PageStore.CurrentPageIndex = 4;
    gAnswer = false;
    ReadPageIntoScoreAt(8, false);
    EXPECT_EQ(gScoreKeys.size(), 7u);
    EXPECT_EQ(PageStore.records[4].pageKey, 104);
    EXPECT_EQ(PageStore.records[4].flags, 0u);
    EXPECT_TRUE(gStarted.empty());
}

// Moving index 3 to the front turns 900, 901, 902, 903, 904 into 903, 900, 901, 902, 904. The page
// being read, 901, slides from 1 to 2, and its index must follow or the run would go on with
// another page's record.
TEST_F(CoordinatorTest, AMovedRecordIsFollowedByTheReadingIndex)
{
    for (int i = 0; i < 5; ++i)
        AddUnreadPage(900 + i);
    ReadingActive = true;
    ReadingRun.ReadingPageIndex = 1;
    PageStore.CurrentPageIndex = 3;
    MovePageToFront(3);
    EXPECT_EQ(ReadingRun.ReadingPageIndex.load(), 2);
    EXPECT_EQ(PageStore.CurrentPageIndex, 0);
    EXPECT_EQ(PageStore.records[0].pageKey, 903);
    EXPECT_EQ(PageStore.records[2].pageKey, 901);
}

TEST_F(CoordinatorTest, APagePendingAReportIsSkippedPlacedAtTheEndAndDeselected)
{
    MakeScore(4, 1);
    const int32_t pending = AddUnreadPage(900);
    const int32_t next = AddUnreadPage(901);
    // The page is selected and also has an unshown report, with code 1 in the bits from 0x100 up;
    // 0x0002 is there to show that other flags survive.
    PageStore.records[pending].flags = kPageSelectedForReading | kPageReportPending | 0x100 | 0x0002;
    PageStore.records[next].flags = kPageSelectedForReading;
    ReadNextPage();
    // The report itself stays pending for the reading report.
    EXPECT_EQ(PageStore.records[pending].flags,
              kPagePlacementStored | (5u << 16) | kPageReportPending | 0x100 | 0x0002);
    ASSERT_EQ(gStarted.size(), 1u);
    EXPECT_EQ(gStarted[0], next);
}

TEST_F(CoordinatorTest, ASelectionChangeStopsThePageBeingRead)
{
    const int32_t a = AddUnreadPage(900), b = AddUnreadPage(901);
    ReadingActive = true;
    ReadingRun.ReadingPageIndex = b;
    PageStore.records[b].flags = 0;  // the user took the page out of the run
    ReadNextPage();
    EXPECT_TRUE(ReadStopFlag);
    // Cleared by hand so that the next check sees a stop raised by the second call and not the one
    // left from the first.
    ReadStopFlag = false;
    PageStore.records[b].flags = kPageSelectedForReading;
    // Page a has index 0 and page b index 1, so a now comes first in the run although b is still
    // selected.
    PageStore.records[a].flags = kPageSelectedForReading;  // an earlier page comes first
    ReadNextPage();
    EXPECT_TRUE(ReadStopFlag);
    PageStore.records[a].flags = 0;
    // The stop flag is still set from the previous call and the test does not clear it, so
    // ReadNextPage itself has to withdraw the stop.
    ReadNextPage();  // only the page being read is selected: it goes on
    EXPECT_FALSE(ReadStopFlag);
    // While a read is active ReadNextPage can ask it to stop but must not start another page.
    EXPECT_TRUE(gStarted.empty());
}

// The selection, the stored placement with its number 3 and the score manager flag all have to go.
// A page left selected would be picked again by the next call.
TEST_F(CoordinatorTest, AFailedStartDeselectsThePage)
{
    const int32_t a = AddUnreadPage(900);
    PageStore.records[a].flags = kPageSelectedForReading | kPagePlacementStored | kPageFromScoreManager | (3u << 16);
    CoordinatorHooks().startReadingPage = [](int32_t) { return false; };
    ReadNextPage();
    EXPECT_EQ(PageStore.records[a].flags, 0u);
}

// A read page takes its number from the position of its key in the score: key 104 is at index 4,
// so the number becomes 5. A negative number marks a removed page, and renumbering keeps the sign,
// so -3 becomes -5.
TEST_F(CoordinatorTest, RenumberingFollowsTheScoreKeys)
{
    MakeScore(5, 1);
    const int32_t removed = AddUnreadPage(104);
    PageStore.records[removed].readState = 3;
    PageStore.records[removed].scorePageNumber = -3;
    CoordinatorHooks().isPageInScore = [](int32_t i) { return PageStore.records[i].pageKey == 104; };
    PageStore.records[2].scorePageNumber = 3;
    // Gives record 2 the key of the last score page while its number still says 3, so that the
    // number has to change.
    PageStore.records[2].pageKey = 104;
    const int32_t unread = AddUnreadPage(101);
    RenumberReadPages();
    EXPECT_EQ(PageStore.records[removed].scorePageNumber, -5);
    EXPECT_EQ(PageStore.records[2].scorePageNumber, 5);
    EXPECT_EQ(PageStore.records[unread].scorePageNumber, 0);  // not read yet
    // This lookup counts from 0 and goes by the key, not by the stored number: the unread page has
    // number 0 but key 101 is found at index 1.
    EXPECT_EQ(GetScorePageOfPage(2), 4);
    EXPECT_EQ(GetScorePageOfPage(unread), 1);
    // PageCount is one past the last record, and an index outside the list gives -1.
    EXPECT_EQ(GetScorePageOfPage(PageStore.PageCount), -1);
}

// Removed pages go for two reasons. While the list is too long they go from the front whatever
// their age: 3073 loses two and 3072 loses one, both coming down to 3071. Those removed 8 days ago
// go by age in each row, so all three rows end at 3069. Pages still in a score stay.
TEST_F(CoordinatorTest, Pruning)
{
    const int64_t today = 20000;
    // The clock is in seconds and has to name the same day as today above, since the removal times
    // are reckoned from that.
    CoordinatorHooks().currentTimeSeconds = [] { return int64_t(20000) * 86400; };
    const struct {
        int32_t records;
        int32_t expectedRemaining;
    } cases[] = {
        // Records 0 and 1 are removed pages of today, 2 and 3 removed 8 days ago, the rest in a score.
        {3073, 3073 - 4},  // the first two go because the list is too long, the old ones by age
        {3072, 3072 - 3},
        {3071, 3071 - 2},  // only the old ones
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.records);
        // Only the store is reset between rows; a full SetUp would also drop the clock hook set
        // above.
        ResetPageStore();
        PageStore.PageCount = c.records;
        for (int32_t i = 0; i < c.records; ++i) {
            PageStore.records[i].pageKey = i;
            // A negative number makes the first four records removed pages; the others belong to a
            // score and must not be pruned.
            PageStore.records[i].scorePageNumber = i < 4 ? -1 : 1;
            PageStore.records[i].removedAt = (i < 2 ? today : today - 8) * 86400;
        }
        PruneExpiredPages();
        EXPECT_EQ(PageStore.PageCount, c.expectedRemaining);
        // In the 3071 row the added 2 turns a removed page's -1 into 1, which passes, and a score
        // page's 1 into 3, which fails. That row thus checks that today's removed page is still
        // first.
        EXPECT_LT(PageStore.records[0].scorePageNumber + (c.records == 3071 ? 2 : 0), 2);
    }
}

// The report code sits in the flags from bit 8 up, so code 4 is 0x400. Code 0 gives a different
// message when handwriting is being read. Showing the report clears the pending flag and the code
// and leaves 0x0001 alone.
TEST_F(CoordinatorTest, ReadReports)
{
    const struct {
        uint32_t code;
        bool handwriting;
        const char* report;
    } cases[] = {{0, false, "ER_nostaves"}, {0, true, "ER_nohnpstaves"}, {4, false, "ER_no5linestaves"}};
    for (const auto& c : cases) {
        gReports.clear();
        const int32_t p = AddUnreadPage(900);
        PageStore.records[p].flags = kPageReportPending | (c.code << 8) | 0x0001;
        // The plus turns the lambda into a plain function pointer, which gives both branches a
        // common type. An unset hook counts as not handwritten.
        CoordinatorHooks().readHandwritten = c.handwriting ? +[] { return true; } : nullptr;
        ShowPageReadReport(p);
        ASSERT_EQ(gReports.size(), 1u);
        EXPECT_EQ(gReports[0], c.report);
        EXPECT_EQ(PageStore.records[p].flags, 0x0001u);
    }
}

// ---- the main-thread side ----

TEST_F(CoordinatorTest, AFullScoreRefusesTheRead)
{
    // The refusal is reported through the main-thread hooks, not the coordinator's, and SetUp
    // leaves them unset.
    ReadingMainThreadHooks().reportMessage = [](const char* key) { gReports.push_back(key); };
    AddUnreadPage(900);
    ReadingMainThreadHooks().scorePageCount = [] { return int32_t(400); };
    EXPECT_FALSE(StartReadingPage(0, 1));
    ASSERT_EQ(gReports.size(), 1u);
    EXPECT_EQ(gReports[0], "ER_maxpges2");
    EXPECT_FALSE(ReadingActive);
}

// The share of faulty bars decides: 3 of 10 and 1 of 3 are marked, while 2 of 7, about 29 percent,
// is not. No bars at all must give no mark.
TEST_F(CoordinatorTest, LowAccuracyMark)
{
    const struct {
        int32_t bars, faulty;
        bool marked;
    } cases[] = {{10, 3, true}, {10, 2, false}, {0, 0, false}, {3, 1, true}, {7, 2, false}};
    for (const auto& c : cases)
        EXPECT_EQ(LowAccuracy(c.bars, c.faulty), c.marked) << c.bars << " " << c.faulty;
}

// Three faulty bars in ten are enough for the accuracy mark, so every row of the next test expects
// it.
int32_t gBars = 10, gFaulty = 3;

TEST_F(CoordinatorTest, TheEndOfAReadPageMovesTheCurrentPageAlongAndMarksTheAccuracy)
{
    // The last row: the user turned to the new last page before its read ended; the current page
    // stays on it rather than passing the end of the score.
    const struct {
        // The page count already includes the new page. One inserted at or before the current page
        // pushes it up by one, so inserting at 2 with page 2 current gives 3; inserting at 4
        // leaves 2 alone.
        int32_t pages, insertedAs, currentBefore, currentAfter;
    } cases[] = {{5, 2, 2, 3}, {5, 4, 2, 2}, {5, 1, 2, 3}, {2, 2, 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.insertedAs);
        SetUp();
        MakeScore(c.pages, c.currentBefore);
        ReadingMainThreadServices& m = ReadingMainThreadHooks();
        m.currentScorePage = [] { return gCurrentScorePage; };
        m.setCurrentScorePage = [](int32_t n) { gCurrentScorePage = n; };
        m.showAccuracyWarning = [] { return true; };
        m.findRhythmErrorBars = [](int32_t* bars, int32_t* faulty, bool* flag) {
            *bars = gBars, *faulty = gFaulty, *flag = true;
            return true;
        };
        ReadingRun.PageProduced = 1;
        ReadingRun.PagePartlyRead = 0;
        ReadingRun.ScorePagePosition = c.insertedAs;
        // Record 1 exists in every row, as the smallest score here has two pages.
        ReadingRun.ReadingPageIndex = 1;
        FinishReadingOnMainThread();
        EXPECT_EQ(gCurrentScorePage, c.currentAfter);
        EXPECT_EQ(PageStore.records[1].flags & kPageAccuracyWarning, kPageAccuracyWarning);
    }
    // SetUp does not reset the run's own state, so a later test would otherwise find a page marked
    // as produced.
    ReadingRun.PageProduced = 0;
}

// One shared log for both sets of hooks, so that the order between the coordinator's calls and the
// main thread's can be compared.
std::vector<std::string> gCalls;

// The upward calls of a page's end, in the order the windows see them.
TEST_F(CoordinatorTest, TheEndOfAPageReachesTheWindowsInOrder)
{
    const struct {
        int32_t scorePages;
        bool produced, stopped;
        std::vector<std::string> calls;
    } cases[] = {
        {1, true, false,
         {"zoom", "rhythm", "index", "first", "shown", "modified", "changed", "toolbar", "redraws", "next"}},
        {3, true, false, {"zoom", "rhythm", "index", "position", "modified", "changed", "toolbar", "redraws", "next"}},
        {3, true, true, {"zoom", "changed", "toolbar", "redraws", "next"}},
        {3, false, false, {"zoom", "changed", "toolbar", "redraws", "next"}},
    };
    for (const auto& c : cases) {
        // Gives each row its own number: three pages, produced and stopped is 33.
        SCOPED_TRACE(c.scorePages * 10 + c.produced * 2 + c.stopped);
        SetUp();
        MakeScore(c.scorePages, 1);
        gCalls.clear();
        ReadingMainThreadServices& m = ReadingMainThreadHooks();
        m.useOutputWindowZoom = [] { gCalls.push_back("zoom"); };
        m.showAccuracyWarning = [] { return true; };
        m.findRhythmErrorBars = [](int32_t* bars, int32_t* faulty, bool*) {
            gCalls.push_back("rhythm");
            *bars = 10, *faulty = 0;
            return true;
        };
        m.writePageIndex = [] { gCalls.push_back("index"); };
        m.firstPageRead = [] { gCalls.push_back("first"); };
        m.firstPageShown = [] { gCalls.push_back("shown"); };
        m.pagePositionChanged = [] { gCalls.push_back("position"); };
        m.setScoreModified = [](bool) { gCalls.push_back("modified"); };
        m.scoreChanged = [] { gCalls.push_back("changed"); };
        m.validateOutputToolbar = [] { gCalls.push_back("toolbar"); };
        m.afterReadingEnded = [] { gCalls.push_back("redraws"); };
        // This is a coordinator hook: the end of a page goes on to the next one through the
        // coordinator, and that must come last, after the redraws.
        CoordinatorHooks().startReadingPage = [](int32_t) {
            gCalls.push_back("next");
            return true;
        };
        // Without a selected page no next read would be started and the last entry would be
        // missing from each list.
        PageStore.records[0].flags |= kPageSelectedForReading;
        ReadingRun.PageProduced = c.produced;
        ReadingRun.PagePartlyRead = 0;
        ReadStopFlag = c.stopped;
        ReadingRun.ScorePagePosition = c.scorePages;
        ReadingRun.ReadingPageIndex = 0;
        FinishReadingOnMainThread();
        EXPECT_EQ(gCalls, c.calls);
    }
    ReadingRun.PageProduced = 0;
}

// Whatever became of the page (read, stopped, or no music on it), its row in the page list is
// drawn again at its end, also when the page list's window handle names no window: the row must
// not go on saying "Stop reading" after the run has ended.
TEST_F(CoordinatorTest, TheEndOfAPageRedrawsThePageListWithoutItsWindowHandle)
{
    // Static, so that the lambda can count in it without a capture.
    static int redrawn = 0;
    const struct {
        bool produced, stopped;
    } cases[] = {{true, false}, {true, true}, {false, false}, {false, true}};
    const window_handle savedHandle = ViewPagesWindow;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.produced * 2 + c.stopped);
        SetUp();
        MakeScore(2, 1);
        ViewPagesWindow = 0;
        redrawn = 0;
        PageManagerViewHooks().redraw = [] { ++redrawn; };
        ReadingActive = false;  // the task has ended the read before its end reaches the main thread
        ReadingRun.PageProduced = c.produced;
        ReadingRun.PagePartlyRead = 0;
        ReadStopFlag = c.stopped;
        ReadingRun.ScorePagePosition = 2;
        ReadingRun.ReadingPageIndex = 0;
        FinishReadingOnMainThread();
        // At least one redraw is required; further ones do no harm.
        EXPECT_GE(redrawn, 1);
    }
    // The fixture does not reset the view hooks or the window handle, so the test puts them back
    // itself.
    PageManagerViewHooks().redraw = nullptr;
    ViewPagesWindow = savedHandle;
    ReadingRun.PageProduced = 0;
}

// A page with no staves says so in a message; the list behind it no longer says "Stop reading".
TEST_F(CoordinatorTest, ThePageListIsRedrawnBeforeTheReportOfAPageWithoutStaves)
{
    // Starting at -1 tells the failures apart: -1 means no report came, 0 that it came before any
    // redraw.
    static int redrawn = 0, redrawnAtReport = -1;
    const window_handle savedHandle = ViewPagesWindow;
    MakeScore(1, 1);
    CPageRecord& page = PageStore.records[0];
    // Clearing the code bits selects the report for a page without staves, and clearing the
    // selection keeps the page from being started again.
    page.flags = (page.flags & ~(kPageSelectedForReading | 0xF00u)) | kPageReportPending;  // no staves
    ViewPagesWindow = 0;
    redrawn = 0;
    PageManagerViewHooks().redraw = [] { ++redrawn; };
    CoordinatorHooks().reportMessage = [](const char*) { redrawnAtReport = redrawn; };
    ReadingRun.PageProduced = 0;
    ReadStopFlag = false;
    ReadingRun.ReadingPageId = page.pageId;
    ReadingRun.ReadingPageIndex = 0;
    FinishReadingOnMainThread();
    EXPECT_GE(redrawnAtReport, 1);
    PageManagerViewHooks().redraw = nullptr;
    ViewPagesWindow = savedHandle;
}

// The first page of a score becomes the output page: staves and shapes go across, each record
// keeps its own stream tables, the output page its scan, and the reading record is emptied.
TEST(ReadPageHandOver, TheReadPageBecomesTheOutputPageAndTheReadingRecordIsEmptied)
{
    // The copies are kept on the heap because the record holds large shape tables, too big to put
    // on the stack without care.
    auto savedOutput = std::make_unique<PageData>(OutputPageData);
    auto savedReading = std::make_unique<PageData>(ReadingPageData);
    void* outputScan = nullptr;
    void* readingScan = nullptr;
    ASSERT_TRUE(Block_Alloc(outputScan, 64) && Block_Alloc(readingScan, 64));
    OutputPageData.imageBlocks[0] = outputScan;
    ReadingPageData.imageBlocks[0] = readingScan;
    ReadingPageData.staffTableCount = 2;
    // Index 1 is the second staff, so a hand-over that copied just the first entry would fail.
    ReadingPageData.staves[1].top = 345;
    ReadingPageData.lineShapes[1][4][1000] = 17;
    ReadingPageData.shapesValid[1] = 1;
    ReadingPageData.resolution = 300;
    // Noted beforehand so that the checks can tell whether the two records have come to share one
    // table, in which case work on one page would overwrite the other's streams.
    uint8_t** const outputStreams = OutputPageData.streamData;
    uint8_t** const readingStreams = ReadingPageData.streamData;
    ASSERT_NE(outputStreams, readingStreams);

    HandReadPageDataToOutput();

    EXPECT_EQ(OutputPageData.staffTableCount, 2);
    EXPECT_EQ(OutputPageData.staves[1].top, 345);
    EXPECT_EQ(OutputPageData.lineShapes[1][4][1000], 17);
    EXPECT_EQ(OutputPageData.shapesValid[1], 1);
    EXPECT_EQ(OutputPageData.resolution, 300);
    EXPECT_EQ(OutputPageData.streamData, outputStreams);
    EXPECT_EQ(OutputPageData.imageBlocks[0], outputScan);
    EXPECT_EQ(ReadingPageData.streamData, readingStreams);
    EXPECT_EQ(ReadingPageData.staffTableCount, 0);
    EXPECT_EQ(ReadingPageData.lineShapes[1][4][1000], 0);
    EXPECT_EQ(ReadingPageData.imageBlocks[0], nullptr);   // freed, not leaked

    // Freed before the saved record is put back, since that assignment overwrites the pointer to
    // this test's block.
    Block_Free(OutputPageData.imageBlocks[0]);
    OutputPageData = *savedOutput;
    ReadingPageData = *savedReading;
}

}  // namespace
