// A read page going into the score: where its streams land, what the page index becomes, and that
// a failure on the way leaves the score exactly as it was and the page unread.
#include "ReadPageInsertion.h"
#include "ReadingTask.h"
#include "StaveStreamItems.h"
#include "StaveStreamTable.h"
#include "pages/OutputHousekeeping.h"
#include "pages/PageStore.h"
#include "pages/SmallHelpers.h"
#include "platform/MemoryBlocks.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"
#include "score/StreamChecker.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

struct ScoreState {
    std::vector<std::vector<uint8_t>> streams;
    std::vector<std::array<int32_t, PageStartColumns>> starts;
    int32_t pages = 0;
    std::vector<int32_t> ids, savedKeys;
    bool operator==(const ScoreState&) const = default;
};

ScoreState Snapshot()
{
    ScoreState s;
    for (int j = 0; j < UsedStreamSlots; ++j) {
        const uint8_t* d = StaveStreamTable.data[j];
        s.streams.emplace_back(d, d + (d ? StaveStreamTable.lengths[j] : 0));
    }
    s.pages = ScorePageCount;
    for (int p = 0; p < ScorePageCount; ++p) {
        std::array<int32_t, PageStartColumns> row{};
        std::memcpy(row.data(), PageStartTable[p], sizeof row);
        s.starts.push_back(row);
        s.ids.push_back(ScorePageTable[p].id);
        s.savedKeys.push_back(SavedPageKeys[p]);
    }
    return s;
}

struct ReadPageInsertion : ::testing::Test {
    void SetUp() override
    {
        ResetStreamTable(ReadingStreamTable);
        ResetStreamTable(StaveStreamTable);
        ResetScoreStreamState();
        ResetScorePages();
        ResetFileFormatVersion();
        HandleGrowthsBeforeFailure = -1;
        PageStore.PageCount = 1;
        PageStore.records[0] = CPageRecord{};
        PageStore.records[0].pageId = 7;
        PageStore.records[0].readState = 1;
        ReadingRun.ReadingPageIndex = 0;
        ReadingRun.PageProduced = 1;
        ReadStopFlag = false;
    }
    void TearDown() override
    {
        HandleGrowthsBeforeFailure = -1;
        ResetStreamTable(ReadingStreamTable);
        ResetStreamTable(StaveStreamTable);
        ResetScoreStreamState();
        ResetScorePages();
        ReadStopFlag = false;
        ReadingRun.PageProduced = 0;
    }
    // A page of one system: a note in slot 1 (and in slot 2 when given); every slot gets the
    // system break, as the stave-group writer leaves it.
    static void ReadPage(uint8_t head, bool twoStaves = true)
    {
        const uint8_t note[] = {0x0C, 0x14, 0x00, 0x00, 0x00, head};
        ASSERT_TRUE(AppendToReadStream(1, note, sizeof note));
        if (twoStaves) {
            ASSERT_TRUE(AppendToReadStream(2, note, sizeof note));
        }
        for (int j = 0; j < UsedStreamSlots; ++j)
            ASSERT_TRUE(AppendToReadStream(j, &SystemBreakItem, 1));
    }
    static int32_t Count(int slot, uint8_t item)
    {
        int32_t n = 0;
        for (StreamWalk w(StaveStreamTable.data[slot], StaveStreamTable.lengths[slot]); w.More(); w.Next())
            n += w.First() == item;
        return n;
    }
};

// Appending, and inserting before the first page, as the page index sees them.
TEST_F(ReadPageInsertion, PagesGoWhereTheyAreAskedAndTheIndexFollows)
{
    ReadPage(6);
    ASSERT_TRUE(SpliceReadPageIntoScore(1, 1, 300, 11));
    ReadPage(8, false);
    ASSERT_TRUE(SpliceReadPageIntoScore(2, 2, 300, 12));
    const ScoreState two = Snapshot();
    ASSERT_EQ(two.pages, 2);
    // Appending left page 1 where it was.
    for (int j = 0; j < UsedStreamSlots; ++j)
        EXPECT_EQ(two.starts[0][size_t(j)], 0);
    EXPECT_EQ(two.starts[1][1], 8);  // 7 bytes of slot 1's first page and its page break
    EXPECT_EQ(two.starts[1][2], 8);
    EXPECT_EQ(two.starts[1][3], 2);  // a slot without staves gets its system and page breaks
    EXPECT_EQ(CheckScoreStreams(), "");

    // Inserting before page 1 moves every page's start by the new page's length in that slot.
    ReadPage(10, false);
    ASSERT_TRUE(SpliceReadPageIntoScore(1, 3, 300, 13));
    ASSERT_EQ(ScorePageCount, 3);
    for (int j = 0; j < UsedStreamSlots; ++j) {
        SCOPED_TRACE(j);
        const int32_t length = j == 1 ? 8 : 2;
        EXPECT_EQ(PageStartTable[0][j], 0);
        EXPECT_EQ(PageStartTable[1][j], two.starts[0][size_t(j)] + length);
        EXPECT_EQ(PageStartTable[2][j], two.starts[1][size_t(j)] + length);
        EXPECT_EQ(Count(j, PageBreakItem), 3);
        EXPECT_EQ(Count(j, EndOfStreamItem), 1);
        EXPECT_EQ(StaveStreamTable.data[j][StaveStreamTable.lengths[j] - 1], EndOfStreamItem);
        EXPECT_EQ(ReadingStreamTable.lengths[j], 0);
    }
    EXPECT_EQ(StaveStreamTable.data[1][5], 10);  // the new page's note comes first
    EXPECT_EQ(CheckScoreStreams(), "");
    EXPECT_EQ(ScorePageTable[0].id, 3);
    EXPECT_EQ(ScorePageTable[1].id, 1);
    EXPECT_EQ(ScorePageTable[2].id, 2);
    EXPECT_EQ(SavedPageKeys[0], -1);
    // The index the stream checker builds from the page breaks is the one the insertion kept.
    int32_t kept[3][PageStartColumns];
    std::memcpy(kept, PageStartTable, sizeof kept);
    ASSERT_TRUE(BuildPageIndex());
    EXPECT_EQ(std::memcmp(kept, PageStartTable, sizeof kept), 0);
}

// Each growth that fails in turn leaves the score byte for byte as it was and the page unread.
TEST_F(ReadPageInsertion, AFailedGrowthChangesNothingInTheScore)
{
    ReadPage(6);
    ASSERT_TRUE(SpliceReadPageIntoScore(1, 1, 300, 11));
    const ScoreState before = Snapshot();
    int failures = 0;
    for (int32_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        ReadPage(8);
        PageStore.records[0].readState = 1;
        PageStore.records[0].flags = 0x2005;
        ReadingRun.PageProduced = 1;
        HandleGrowthsBeforeFailure = n;
        InsertReadPageIntoScore();
        HandleGrowthsBeforeFailure = -1;
        if (ScorePageCount == 2)
            break;  // the n-th growth was never needed
        ++failures;
        EXPECT_TRUE(Snapshot() == before);
        EXPECT_EQ(PageStore.records[0].readState, 0);
        EXPECT_EQ(PageStore.records[0].flags, 0x0004u);
        ASSERT_LT(n, 400);
    }
    // Every reading stream and every score stream needed room: many growths were tried.
    EXPECT_GT(failures, 60);
    EXPECT_EQ(PageStore.records[0].readState, 3);
    EXPECT_EQ(CheckScoreStreams(), "");
}

// A stopped read, a page without content and a damaged reading stream: nothing goes in.
TEST_F(ReadPageInsertion, APageThatIsNotInsertedIsMarkedUnread)
{
    const struct {
        const char* name;
        bool stopped, produced, damaged;
        uint32_t flagsAfter;
    } cases[] = {
        {"stopped by the user", true, true, false, 0x0004},
        {"no stave group finished", false, false, false, 0x0000},
        {"a damaged reading stream", false, true, true, 0x0004},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ReadPage(6);
        ASSERT_TRUE(SpliceReadPageIntoScore(1, 1, 300, 11));
        const ScoreState before = Snapshot();
        ReadPage(8);
        if (c.damaged) {
            const uint8_t chord[] = {0x3C, 0x14};  // seven heads announced, none there
            ASSERT_TRUE(AppendToReadStream(2, chord, sizeof chord));
        }
        ReadStopFlag = c.stopped;
        ReadingRun.PageProduced = c.produced;
        PageStore.records[0].readState = 1;
        PageStore.records[0].flags = 0x2005 | 0x0100;
        InsertReadPageIntoScore();
        EXPECT_TRUE(Snapshot() == before);
        EXPECT_EQ(PageStore.records[0].readState, 0);
        EXPECT_EQ(PageStore.records[0].flags, c.flagsAfter | 0x0100);
        EXPECT_EQ(ReadingStreamTable.lengths[1], 0);
    }
}

// The undo steps are whole scores: a step saved before a page went in would, undone, take the
// page out again with the edit. The page going in empties the history; a page that does not go in
// leaves it.
TEST_F(ReadPageInsertion, APageThatGoesInEmptiesTheUndoHistory)
{
    static int cleared;
    const auto kept = HousekeepingHooks.clearUndoHistory;
    HousekeepingHooks.clearUndoHistory = [] { ++cleared; };
    const struct {
        const char* name;
        bool stopped, produced;
        int clearings;
    } cases[] = {
        {"read onto the end", false, true, 1},
        {"stopped by the user", true, true, 0},
        {"no stave group finished", false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ReadPage(6);
        ASSERT_TRUE(SpliceReadPageIntoScore(1, 1, 300, 11));
        ReadPage(8);
        ReadStopFlag = c.stopped;
        ReadingRun.PageProduced = c.produced;
        cleared = 0;
        InsertReadPageIntoScore();
        EXPECT_EQ(ScorePageCount, c.clearings ? 2 : 1);
        EXPECT_EQ(cleared, c.clearings);
    }
    HousekeepingHooks.clearUndoHistory = kept;
}

// A page read into the score: its record says so.
TEST_F(ReadPageInsertion, AnInsertedPageIsMarkedRead)
{
    ReadPage(6);
    PageStore.records[0].flags = 0x2000 | 0x0080 | 0x0004 | 0x0008;
    InsertReadPageIntoScore();
    EXPECT_EQ(ScorePageCount, 1);
    EXPECT_EQ(PageStore.records[0].readState, 3);
    EXPECT_EQ(PageStore.records[0].flags, 0x4000u | 0x0008 | 0x0040);
    EXPECT_EQ(ScorePageTable[0].id, 7);
}

} // namespace
