// The handwriting layer's start and end: locks kept across a second start, the How to Use panel
// prepared once, the end's order (the profile saved before it is freed) and no crash marker after
// a clean end; the calendar helpers.
#include "input/InkTestSupport.h"
#include "LibraryTestSupport.h"

#include "handwriting/HandwritingSession.h"
#include "handwriting/QuiverelState.h"
#include "platform/Tasks.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The service hooks below append to this list as they are called, so its order is the order of the
// calls. At namespace scope, lambdas without captures can reach it.
std::vector<std::string> SessionTrace;

class HandwritingSessionTest : public InkTest
{
protected:
    TestLibrary library;
    TCHAR defaultName[kTrackNameUnits] = {};
    void SetUp() override
    {
        InkTest::SetUp();
        // The start names new parts "Piano": the whole buffer goes back as it was.
        std::copy(TrackModel.defaultTrackName, TrackModel.defaultTrackName + kTrackNameUnits, defaultName);
        library.Make("vt-session");
        resetQuiverelState();
        resetHandwritingSessionForTests();
        SessionTrace.clear();
        // Both service tables are emptied before the hooks go in, so nothing set by an earlier
        // test is still called.
        SessionServices() = {};
        StateServices() = {};
        SessionServices().openHowToUsePanel = [] { SessionTrace.push_back("panel"); };
        SessionServices().stopPlayback = [] { SessionTrace.push_back("stop playback"); };
        SessionServices().endRecognitionWorker = [] { SessionTrace.push_back("end worker"); };
        SessionServices().freeUserProfile = [] { SessionTrace.push_back("free profile"); };
        // This hook sits in the state's services, not the session's, yet it writes to the same
        // trace. That lets a test compare the order of calls across the two tables.
        StateServices().saveUserProfile = [] { SessionTrace.push_back("save profile"); };
    }
    void TearDown() override
    {
        // A test that stops early leaves the session running. It must end here, while the hooks
        // and the library folder still exist, because the end calls the services and works on the
        // state files.
        if (handwritingSessionRunning())
            endHandwritingSession();
        CreateHandwritingLocks();   // the other tests of the suite take them
        SessionServices() = {};
        StateServices() = {};
        resetQuiverelState();
        resetHandwritingSessionForTests();
        library.Remove();
        InkTest::TearDown();
        // The name was copied after the base set-up and goes back after the base tear-down, as the
        // last step.
        std::copy(defaultName, defaultName + kTrackNameUnits, TrackModel.defaultTrackName);
    }
    static bool Marker(const char16_t* extension)
    {
        // A marker counts as present when the state file with this extension exists on disk,
        // whatever it holds.
        return std::filesystem::exists(WideToUtf8(statePath(extension).c_str()));
    }
};

TEST_F(HandwritingSessionTest, ASecondStartKeepsTheLocksAndPreparesThePanelOnce)
{
    ASSERT_TRUE(startHandwritingSession());
    // The pointer is kept to compare after the second start. The null check matters: without it,
    // two missing locks would compare equal and pass.
    RecursiveLock* lock = HandScoreLock.lock.load();
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(Marker(u".crash"));
    EXPECT_FALSE(Marker(u".initcrash"));   // the start completed
    EXPECT_EQ(HandSettings().launchCounter, 1);
    ASSERT_TRUE(startHandwritingSession());
    EXPECT_EQ(HandScoreLock.lock.load(), lock);
    // Two starts have run, yet the trace holds a single "panel" and nothing else.
    EXPECT_EQ(SessionTrace, std::vector<std::string>{"panel"});
    EXPECT_EQ(HandSettings().launchCounter, 2);   // the settings written at each start
    EXPECT_EQ(PlaybackBuffers().buffers.size(), 65u);
    EXPECT_EQ(LiveNotesBuffers().buffers[0].size(), kLiveNotesBufferSize);
}

TEST_F(HandwritingSessionTest, ACleanEndSavesTheProfileBeforeFreeingItAndLeavesNoMarker)
{
    ASSERT_TRUE(startHandwritingSession());
    // Gives the end some parts to free; without them the count of 0 checked below would prove
    // nothing.
    MakeParts(1, 2);
    // Drops the "panel" entry left by the start, so the comparison below sees the calls of the end
    // alone.
    SessionTrace.clear();
    endHandwritingSession();
    EXPECT_EQ(SessionTrace, (std::vector<std::string>{"stop playback", "end worker", "save profile", "free profile"}));
    EXPECT_FALSE(Marker(u".crash"));
    EXPECT_FALSE(Marker(u".initcrash"));
    EXPECT_TRUE(Marker(u".ui"));
    EXPECT_EQ(inkPartCount(), 0);
    EXPECT_TRUE(PlaybackBuffers().buffers.empty());
    // The end gives up the score lock but keeps the recognition request lock.
    EXPECT_FALSE(HandScoreLock);
    EXPECT_TRUE(RecognitionRequestLock);
}

TEST(HandwritingCalendar, DaysMonthsAndLeapYears)
{
    struct Case {
        int32_t month, year, days;
    } months[] = {{2, 2000, 29}, {2, 1900, 28}, {2, 2024, 29}, {2, 2023, 28}, {4, 2023, 30},
                  {11, 2023, 30}, {12, 2023, 31}, {13, 2023, 31}};
    // 1900 divides by 100 but not by 400, so its February has 28 days; 2000 divides by 400 and has
    // 29. Month 13 does not fail but gives 31.
    for (const Case& c : months)
        EXPECT_EQ(daysInMonth(c.month, c.year), c.days) << c.month << "/" << c.year;
    EXPECT_EQ(daysSince1970(1, 1, 1970), 0);
    // Arguments run day, month, year. Two full years, then January and the leap February of 1972,
    // give 365 + 365 + 31 + 29 = 790.
    EXPECT_EQ(daysSince1970(1, 3, 1972), 365 + 365 + 31 + 29);
    EXPECT_EQ(daysSince1970(18, 12, 2026), 20805);
    EXPECT_EQ(std::u16string(monthName(1)), u"January");
    EXPECT_EQ(std::u16string(monthName(12)), u"December");
    // Months outside 1 to 12 give an empty string, not null; building a std::u16string from null
    // would be undefined.
    EXPECT_EQ(std::u16string(monthName(0)), u"");
    EXPECT_EQ(std::u16string(monthName(13)), u"");
}

}   // namespace
