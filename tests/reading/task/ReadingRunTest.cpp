// A whole reading run on the main thread's side: the coordinator starts the selected page, the
// task's events are handled as the event loop would, and a page that cannot be read ends the run
// after one start.
#include "reading/task/PageReadingCoordinator.h"
#include "reading/task/ReadingEvents.h"
#include "reading/task/ReadingTask.h"

#include "../platform/FakeWindowSystem.h"
#include "pages/PageStore.h"
#include "pages/SmallHelpers.h"
#include "platform/ReaderEvents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

// The scan stages raise this inside the reading task while the test body reads it, so it is
// atomic. It counts page starts, since a started page calls the scan loader.
std::atomic<int> gStarts{0};
std::vector<std::string> gShown;

bool CountedScan(uint16_t, ReadingPageImage* image, PageData*)
{
    ++gStarts;
    // The sizes have to agree with the buffer: 320 pixels at 32 per word make 10 words a row,
    // stored as 9, and 300 rows are stored as 299, which gives 10 * 300 words.
    image->wordsLess1 = 9, image->heightLess1 = 299, image->width = 320, image->height = 300;
    image->dpi = 300;
    image->words.assign(10 * 300, 0);
    return true;
}

bool OneStave(ReadingPageContext& page)
{
    TStaveRecord& s = page.staves[0];
    s.left = 10, s.right = 300, s.top = 40, s.bottom = 88;
    *page.staveCount = 1;
    return true;
}

class ReadingRunTest : public ::testing::Test {
protected:
    FakeWindowSystem windows;
    void SetUp() override
    {
        InstallWindowSystem(&windows);
        ResetPageStore();
        ResetReaderEventHandlers();
        // The store holds a single selected page, so a second start could only be the same page
        // being read again.
        PageStore.PageCount = 1;
        PageStore.records[0] = CPageRecord();
        PageStore.records[0].pageId = 3;
        PageStore.records[0].flags = kPageSelectedForReading;
        ReadingPageData.staffCount = 0;
        gStarts = 0;
        gShown.clear();
        InstallReadingTask();
        InstallReadingEvents();
        ReadingMainThreadHooks().reportMessage = [](const char* key) { gShown.push_back(key); };
        ReadingStages() = StandInReadingStages();
        ReadingStages().loadPageScan = CountedScan;
        ReadingStages().findPageStaves = OneStave;
    }
    void TearDown() override
    {
        // The task has to be over first: the lines below take away the stages, hooks and window
        // system it may still be using.
        JoinReadingTask();
        ReadingStages() = StandInReadingStages();
        ReadingMainThreadHooks() = ReadingMainThreadServices();
        ResetReaderEventHandlers();
        ReadingActive = false;
        ReadStopFlag = false;
        InstallWindowSystem(nullptr);
    }
    // The event loop: hand-overs and events until the run is over (a bounded number of rounds).
    void RunToEnd()
    {
        ReadNextPage();
        // The bound turns a run that keeps starting the same page into a failure instead of a
        // hang.
        for (int round = 0; round < 50; ++round) {
            // Waiting for the task before running its hand-overs means that everything it queued
            // is there to be run in this round.
            JoinReadingTask();
            windows.RunQueued();
            std::vector<std::pair<uint32_t, uint32_t>> events;
            // Handling an event may post new ones. The swap leaves an empty list for those and
            // keeps the loop below from walking a vector that changes under it.
            events.swap(windows.postedEvents);
            // Both conditions count: events still waiting must be handled even when the run is
            // inactive, and an active run without events gets another round.
            if (events.empty() && !ReadingActive)
                return;
            for (auto& [eventClass, kind] : events) {
                ReaderEventRecord record;
                record.eventClass = eventClass;
                record.kind = kind;
                handleReaderEvent(nullptr, &record, nullptr);
            }
        }
        ADD_FAILURE() << "the run did not end";
    }
};

TEST_F(ReadingRunTest, APageThatCannotBeReadEndsTheRunAfterOneStart)
{
    const struct {
        const char* name;
        void (*arrange)(ReadingStageHooks&);
        const char* shown;
    } cases[] = {
        {"read", [](ReadingStageHooks&) {}, nullptr},
        {"blank page", [](ReadingStageHooks& s) { s.findPageStaves = [](ReadingPageContext&) { return false; }; },
         nullptr},
        {"unreadable scan",
         [](ReadingStageHooks& s) {
             // This replaces CountedScan, so it has to count the start itself.
             s.loadPageScan = [](uint16_t, ReadingPageImage*, PageData*) {
                 ++gStarts;
                 return false;
             };
         },
         "ER_mempi"},
        {"failing stage",
         [](ReadingStageHooks& s) {
             s.findBigSymbols = [](ReadingPageContext&, int32_t, int32_t, int32_t) { return false; };
         },
         "ER_pagenotread"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Google Test has already run SetUp once for the whole test; repeating it here, with
        // TearDown at the end of the pass, gives each case fresh counters, hooks and page flags.
        SetUp();
        c.arrange(ReadingStages());
        // Without an interpretation a read page stays selected: the test plays the insertion.
        if (std::string(c.name) == "read")
            ReadingMainThreadHooks().insertReadPageIntoScore = [] {
                // The page leaves the selection before the end is posted, so that it is no longer
                // selected when that event is handled.
                PageStore.records[0].flags &= ~kPageSelectedForReading;
                PostReadingEnded();
            };
        RunToEnd();
        EXPECT_EQ(gStarts.load(), 1);
        EXPECT_FALSE(ReadingActive);
        EXPECT_EQ(PageStore.records[0].flags & kPageSelectedForReading, 0u);
        if (c.shown) {
            // An assertion that stops the test, because the next line reads the first element.
            ASSERT_EQ(gShown.size(), 1u);
            EXPECT_EQ(gShown[0], c.shown);
        } else {
            EXPECT_TRUE(gShown.empty());
        }
        TearDown();
    }
}

// A read that starts drops a pending preferences request; a refused one (a full score) does not.
TEST_F(ReadingRunTest, AStartedReadClearsThePreferencesRequest)
{
    // Static, so that the hooks' lambdas can reach both variables without capturing them.
    static int clears;
    static int32_t scorePages;
    // The values 399 and 400 lie on either side of the limit: with 399 pages the read starts and
    // clears the request once, with 400 it is refused and the count stays 0.
    for (const int32_t pages : {0, 399, 400}) {
        SCOPED_TRACE(pages);
        SetUp();
        clears = 0;
        scorePages = pages;
        ReadingMainThreadHooks().clearPreferencesRequest = [] { ++clears; };
        ReadingMainThreadHooks().scorePageCount = [] { return scorePages; };
        const bool started = StartReadingPage(0, 1);
        EXPECT_EQ(started, pages < 400);
        EXPECT_EQ(clears, started ? 1 : 0);
        // Joins the task that an accepted start has left running, before the next case sets
        // everything up again.
        TearDown();
    }
}

}  // namespace
