/*
 * The tests cover the table of idle callbacks and the reader events that are posted to the window
 * system and dispatched by kind. Callbacks are plain functions, so they report through globals:
 * each appends a number to a log, and the tests compare the log with the expected order. A run
 * walks the table from the front and calls the entries whose owner and key match, so registration
 * order is visible in the log. The window system is a fake that records posted events, redraws and
 * queued work.
 */
#include "WindowTestSupport.h"

#include <thread>
#include <vector>

namespace {

std::vector<int> ran;

// Each N gives a function with its own address, which lets the table tell the callbacks apart.
template <int N>
bool Note(IdleEventRecord*, std::uint64_t)
{
    ran.push_back(N);
    return true;
}

bool RemovesItself(IdleEventRecord*, std::uint64_t)
{
    ran.push_back(0);
    // The entry is taken out while runIdleCallbacks is still walking the table.
    removeIdleCallback(0, 0, CurrentIdleKey, RemovesItself);
    return true;
}

std::uint64_t lastSerial = 0;
bool KeepSerial(IdleEventRecord*, std::uint64_t serial)
{
    lastSerial = serial;
    return true;
}

class Idle : public WindowLayerTest
{
protected:
    void SetUp() override
    {
        // The override replaces the base method, so the base set-up has to be called by hand. The
        // log is global and would otherwise carry over from the test before.
        WindowLayerTest::SetUp();
        ran.clear();
    }
};

TEST_F(Idle, TheTableHoldsAtMost128Entries)
{
    // The key differs each time because registering the same callback under the same key would
    // replace the entry instead of filling the table.
    for (std::uint32_t k = 0; k < 128; ++k)
        ASSERT_TRUE(registerIdleCallback(0, 0, k, Note<1>));
    EXPECT_FALSE(registerIdleCallback(0, 0, 500, Note<1>));
    EXPECT_EQ(ReportedKeys(), std::vector<std::string>{"ER_maxevents"});
    EXPECT_EQ(IdleCallbacks.count, 128);
    EXPECT_TRUE(removeIdleCallback(0, 0, 7, Note<1>));
    EXPECT_TRUE(registerIdleCallback(0, 0, 500, Note<1>));
    EXPECT_FALSE(removeIdleCallback(0, 0, 7, Note<1>));
}

TEST_F(Idle, ReRegistrationMovesTheEntryToTheEndWithANewSerial)
{
    registerIdleCallback(0, 0, CurrentIdleKey, Note<1>);
    registerIdleCallback(0, 0, CurrentIdleKey, Note<2>);
    // The first entry is taken out and added again behind Note<2>, so the count stays at 2 and the
    // serial is the third one given out.
    registerIdleCallback(0, 0, CurrentIdleKey, Note<1>);
    ASSERT_EQ(IdleCallbacks.count, 2);
    EXPECT_EQ(IdleCallbacks.entries[1].callback, &Note<1>);
    EXPECT_EQ(IdleCallbacks.entries[1].serial, 3u);
    runIdleCallbacks(CurrentIdleOwner, CurrentIdleKey);
    EXPECT_EQ(ran, (std::vector<int>{2, 1}));
}

TEST_F(Idle, SerialsWrapAfter65536)
{
    // Each round replaces the single entry, so it stays at index 0 while the serial climbs from 1
    // to 65536.
    for (int i = 0; i < 65536; ++i) {
        registerIdleCallback(0, 0, CurrentIdleKey, KeepSerial);
        ASSERT_EQ(IdleCallbacks.entries[0].serial, static_cast<std::uint64_t>(i + 1));
    }
    registerIdleCallback(0, 0, CurrentIdleKey, KeepSerial);
    runIdleCallbacks(CurrentIdleOwner, CurrentIdleKey);
    // After 65536 the numbering goes on at 1, not 0.
    EXPECT_EQ(lastSerial, 1u);
}

TEST_F(Idle, ACallbackThatRemovesItselfLeavesItsSuccessorForTheNextTick)
{
    registerIdleCallback(0, 0, CurrentIdleKey, RemovesItself);
    registerIdleCallback(0, 0, CurrentIdleKey, Note<1>);
    registerIdleCallback(0, 0, CurrentIdleKey, Note<2>);
    EXPECT_TRUE(runIdleCallbacks(CurrentIdleOwner, CurrentIdleKey));
    // Removing entry 0 moves Note<1> into its place, but the walk goes on with index 1, which is
    // now Note<2>. Note<1> gets its turn in the next run.
    EXPECT_EQ(ran, (std::vector<int>{0, 2}));
    ran.clear();
    runIdleCallbacks(CurrentIdleOwner, CurrentIdleKey);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST_F(Idle, RunsOnlyWhatIsDue)
{
    EXPECT_FALSE(runIdleCallbacks(CurrentIdleOwner, CurrentIdleKey));
    registerIdleCallback(0, 0, CurrentIdleKey, RemovesItself);
    EXPECT_TRUE(runIdleCallbacks(CurrentIdleOwner, CurrentIdleKey));
    EXPECT_EQ(IdleCallbacks.count, 0);

    // The first argument differs from that of the current owner, so the entry is not run, and it
    // can only be removed with the same value.
    registerIdleCallback(1, 0, CurrentIdleKey, Note<1>);
    EXPECT_FALSE(runIdleCallbacks(CurrentIdleOwner, CurrentIdleKey));
    EXPECT_FALSE(removeIdleCallback(0, 0, CurrentIdleKey, Note<1>));
    EXPECT_TRUE(removeIdleCallback(1, 0, CurrentIdleKey, Note<1>));

    // Another key runs when asked for by key, or not at all.
    registerIdleCallback(0, 0, 5, Note<3>);
    EXPECT_FALSE(runIdleCallbacks(CurrentIdleOwner, 6));
    EXPECT_TRUE(runIdleCallbacks(CurrentIdleOwner, 5));
    // The 0 comes from RemovesItself above; Note<1> left no entry because it never ran.
    EXPECT_EQ(ran, (std::vector<int>{0, 3}));
}

TEST_F(Idle, CallbacksSeeTheLastPointerWindow)
{
    // A static can be used without being captured, and only a lambda without captures converts to
    // a plain function pointer.
    static window_handle seen;
    LastPointerEventWindow = 321;
    registerIdleCallback(0, 0, CurrentIdleKey, [](IdleEventRecord* e, std::uint64_t) {
        seen = e->window;
        return true;
    });
    runIdleCallbacks(CurrentIdleOwner, CurrentIdleKey);
    EXPECT_EQ(seen, 321u);
}

std::vector<int> handled;

TEST_F(Idle, ReaderEventsByKind)
{
    handled.clear();
    ReaderEventHandlers& h = CoreReaderEventHandlers();
    h.FinishReadingOnMainThread = [] { handled.push_back(1); };
    h.InsertReadPageIntoScore = [] { handled.push_back(2); };
    h.ReadNextPage = [] { handled.push_back(4); };
    // Adding the flag to 60 puts its value into the log, so the 60 expected below means that the
    // flag was 0.
    h.ApplyRecognitionResults = [](std::uint8_t flag) { handled.push_back(60 + flag); };
    ViewPagesWindow = fake.Add(DocumentWindowKind::Output, WindowBox{});

    for (std::uint32_t kind : {1u, 2u, 3u, 4u, 5u, 6u})
        {
        const ReaderEventRecord event{kReaderEventClass, kind};
        EXPECT_EQ(handleReaderEvent(nullptr, &event, nullptr), 0);
    }
    EXPECT_EQ(handled, (std::vector<int>{1, 2, 4, 60}));
    // Queued work must run before the redraw of the output window can be counted.
    fake.RunQueued();
    EXPECT_EQ(fake.W(ViewPagesWindow).redraws, 1);
    EXPECT_EQ(ReportedKeys(), std::vector<std::string>{"ER_readerunstable"});

    const ReaderEventRecord unhandled{kReaderEventClass, 101};
    // Kind 1 is handled under the reader class, so a refusal here shows that the class is checked
    // too.
    const ReaderEventRecord otherClass{0x61657674, 1};
    EXPECT_EQ(handleReaderEvent(nullptr, &unhandled, nullptr), kEventNotHandled);
    EXPECT_EQ(handleReaderEvent(nullptr, &otherClass, nullptr), kEventNotHandled);
}

TEST_F(Idle, ReaderEventsArePostedThroughTheWindowSystem)
{
    std::thread worker([] {
        PostReaderEvent(kReaderProgress);
        PostReaderEvent(kReaderPageRead);
    });
    // The join comes before the list is read, so both posts are finished and nothing is read while
    // the worker writes.
    worker.join();
    ASSERT_EQ(fake.postedEvents.size(), 2u);
    EXPECT_EQ(fake.postedEvents[0].first, kReaderEventClass);
    EXPECT_EQ(fake.postedEvents[0].second, 3u);
    EXPECT_EQ(fake.postedEvents[1].second, 1u);
}

}  // namespace
