// Deferred calls on an injected clock: rescheduling replaces the due time, entries run once in id
// order when due, a handler can schedule itself again, and due times survive the clock's wrap.
#include "handwriting/HandwritingDeferredCalls.h"
#include "handwriting/HandwritingViewGeometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

uint32_t DeferredNow = 1000;
std::vector<int32_t> DeferredRan;

class DeferredCallsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetHandwritingView();
        resetDeferredCalls();
        DeferredNow = 1000;
        DeferredRan.clear();
        ViewServices().nowMs = [] { return static_cast<int32_t>(DeferredNow); };
        for (int32_t id : {kCallScrollStep, kCallFlingStep, kCallPenRelease, kCallPlaybackUpdate})
            setDeferredCallHandler(id, nullptr);
        setDeferredCallHandler(kCallScrollStep, [] { DeferredRan.push_back(kCallScrollStep); });
        setDeferredCallHandler(kCallFlingStep, [] { DeferredRan.push_back(kCallFlingStep); });
        setDeferredCallHandler(kCallPenRelease, [] { DeferredRan.push_back(kCallPenRelease); });
    }
    void TearDown() override
    {
        resetDeferredCalls();
        resetHandwritingView();
    }
    static std::vector<int32_t> TickAt(uint32_t t)
    {
        DeferredNow = t;
        DeferredRan.clear();
        handwritingTimerTick();
        return DeferredRan;
    }
};

TEST_F(DeferredCallsTest, SchedulingTwiceRunsOnceAtTheLaterTime)
{
    scheduleDeferredCall(kCallScrollStep, 10);
    DeferredNow = 1005;
    scheduleDeferredCall(kCallScrollStep, 10);   // now due at 1015
    EXPECT_TRUE(TickAt(1010).empty());
    EXPECT_EQ(TickAt(1015), std::vector<int32_t>{kCallScrollStep});
    EXPECT_TRUE(TickAt(1100).empty());
    EXPECT_FALSE(isDeferredCallScheduled(kCallScrollStep));
}

TEST_F(DeferredCallsTest, DueEntriesRunInIdOrderAndMayRescheduleThemselves)
{
    setDeferredCallHandler(kCallFlingStep, [] {
        DeferredRan.push_back(kCallFlingStep);
        scheduleDeferredCall(kCallFlingStep, kAnimationStepMs);
    });
    scheduleDeferredCall(kCallFlingStep, 10);
    scheduleDeferredCall(kCallPenRelease, kPenReleaseDelayMs);
    scheduleDeferredCall(kCallScrollStep, 10);
    EXPECT_EQ(TickAt(1100), (std::vector<int32_t>{kCallScrollStep, kCallFlingStep}));
    EXPECT_EQ(TickAt(1200), std::vector<int32_t>{kCallFlingStep});   // rescheduled itself
    EXPECT_EQ(TickAt(1300), (std::vector<int32_t>{kCallPenRelease, kCallFlingStep}));
    cancelDeferredCall(kCallFlingStep);
    EXPECT_TRUE(TickAt(1400).empty());
}

TEST_F(DeferredCallsTest, TimesAcrossTheClocksWrapAndIdsOutsideTheTable)
{
    struct Case {
        uint32_t scheduledAt, delay, tickAt;
        bool runs;
    } cases[] = {
        {0xFFFFFFF0u, 0x20, 0xFFFFFFFFu, false},   // due past the wrap: not yet
        {0xFFFFFFF0u, 0x20, 0x10u, true},          // reached after the wrap
        {0xFFFFFFF0u, 0x10, 0x0u, false},          // due on 0, which means unscheduled: a ms later
        {0xFFFFFFF0u, 0x10, 0x1u, true},
        {100, 0, 100, true},
        {100, 5, 104, false},
    };
    for (const Case& c : cases) {
        resetDeferredCalls();
        setDeferredCallHandler(kCallScrollStep, [] { DeferredRan.push_back(kCallScrollStep); });
        DeferredNow = c.scheduledAt;
        scheduleDeferredCall(kCallScrollStep, static_cast<int32_t>(c.delay));
        EXPECT_EQ(TickAt(c.tickAt).size(), c.runs ? 1u : 0u) << c.scheduledAt << " +" << c.delay;
    }
    for (int32_t id : {9999, 10129, -1}) {
        scheduleDeferredCall(id, 0);   // ignored, no write outside the table
        EXPECT_FALSE(isDeferredCallScheduled(id));
    }
    scheduleDeferredCall(10128, 0);   // the table's last id
    EXPECT_TRUE(isDeferredCallScheduled(10128));
}

TEST_F(DeferredCallsTest, DueExactlyNowRunsAZeroEntryNeverAndASelfReArmWaitsForTheNextTick)
{
    // Re-armed for "now": the tick that ran it must not run it again, or the tick would never end.
    setDeferredCallHandler(kCallFlingStep, [] {
        DeferredRan.push_back(kCallFlingStep);
        scheduleDeferredCall(kCallFlingStep, 0);
    });
    scheduleDeferredCall(kCallFlingStep, 0);
    EXPECT_EQ(TickAt(1000), std::vector<int32_t>{kCallFlingStep});
    EXPECT_EQ(TickAt(1000), std::vector<int32_t>{kCallFlingStep});
    cancelDeferredCall(kCallFlingStep);
    // An entry of 0 is idle, whatever the clock says.
    HandwritingDeferredCalls().due[kCallScrollStep - kFirstDeferredCall] = 0;
    for (uint32_t t : {0u, 1u, 0x80000000u, 0xFFFFFFFFu})
        EXPECT_TRUE(TickAt(t).empty()) << t;
    EXPECT_FALSE(anyDeferredCallScheduled());
}

TEST_F(DeferredCallsTest, ATickForOneIdRunsOnlyThatEntry)
{
    scheduleDeferredCall(kCallScrollStep, 0);
    scheduleDeferredCall(kCallPenRelease, 0);
    DeferredRan.clear();
    handwritingTimerTick(kCallPenRelease);
    EXPECT_EQ(DeferredRan, std::vector<int32_t>{kCallPenRelease});
    EXPECT_TRUE(isDeferredCallScheduled(kCallScrollStep));
    handwritingTimerTick(10200);   // outside the table: nothing
    EXPECT_EQ(DeferredRan, std::vector<int32_t>{kCallPenRelease});
    // The layer's start empties the table but keeps what start-up installed.
    clearDeferredCalls();
    EXPECT_FALSE(anyDeferredCallScheduled());
    scheduleDeferredCall(kCallScrollStep, 0);
    EXPECT_EQ(TickAt(1000), std::vector<int32_t>{kCallScrollStep});
}

} // namespace
