#include "platform/Clocks.h"
#include "platform/Tasks.h"

#include "RecordingAlertBox.h"
#include "ServicesTestSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(Mutex, NullHandleIsCreatedAndTakenAndReentered)
{
    MutexHandle handle;
    EXPECT_FALSE(handle);
    EXPECT_FALSE(Mutex_Unlock(&handle));   // never created
    EXPECT_EQ(Mutex_Lock(&handle, kMutexWaitForever), 0);
    EXPECT_TRUE(handle);
    EXPECT_EQ(Mutex_Lock(&handle, 0), 0);   // the owner takes it again
    EXPECT_TRUE(Mutex_Unlock(&handle));

    // Still held once: another thread cannot have it yet.
    int32_t other = -1;
    std::thread([&] { other = Mutex_Lock(&handle, 0); }).join();
    EXPECT_EQ(other, kMutexTimedOut);
    EXPECT_TRUE(Mutex_Unlock(&handle));
    std::thread([&] {
        other = Mutex_Lock(&handle, 0);
        Mutex_Unlock(&handle);
    }).join();
    EXPECT_EQ(other, 0);
    Mutex_Destroy(&handle);
    EXPECT_FALSE(handle);
}

TEST(Mutex, WaitOnAHeldLockExpiresAfterItsTime)
{
    MutexHandle handle;
    Mutex_Create(&handle);
    ASSERT_EQ(Mutex_Lock(&handle, kMutexWaitForever), 0);
    int32_t result = -1;
    std::chrono::steady_clock::duration waited{};
    std::thread([&] {
        auto start = std::chrono::steady_clock::now();
        result = Mutex_Lock(&handle, 50);
        waited = std::chrono::steady_clock::now() - start;
    }).join();
    EXPECT_EQ(result, kMutexTimedOut);
    EXPECT_GE(waited, std::chrono::milliseconds(50));
    // Only the owner releases it.
    bool released = true;
    std::thread([&] { released = Mutex_Unlock(&handle); }).join();
    EXPECT_FALSE(released);
    EXPECT_TRUE(Mutex_Unlock(&handle));
    Mutex_Destroy(&handle);
}

TEST(Mutex, ConcurrentFirstUseMakesOneLock)
{
    for (int round = 0; round < 20; ++round) {
        MutexHandle handle;
        std::atomic<int> inside{0}, worst{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 50; ++i) {
                    Mutex_Lock(&handle, kMutexWaitForever);
                    int now = ++inside;
                    worst = std::max(worst.load(), now);
                    --inside;
                    Mutex_Unlock(&handle);
                }
            });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(worst.load(), 1);
        Mutex_Destroy(&handle);
    }
}

TEST(Mutex, HandwritingLocksAreMadeAndDestroyedTogether)
{
    CreateHandwritingLocks();
    for (MutexHandle* h : {&HandScoreLock, &RecognitionRequestLock, &ProfileLock, &TrackModelLock, &PlaybackLock})
        EXPECT_TRUE(*h);
    RecursiveLock* first = HandScoreLock.lock.load();
    CreateHandwritingLocks();   // never twice
    EXPECT_EQ(HandScoreLock.lock.load(), first);
    DestroyHandwritingLocks();
    for (MutexHandle* h : {&HandScoreLock, &RecognitionRequestLock, &ProfileLock, &TrackModelLock, &PlaybackLock})
        EXPECT_FALSE(*h);
}

namespace {
struct Probe {
    SemaphoreHandle* semaphore = nullptr;
    SemaphoreHandle arrived = Semaphore_Create(1, 0);
    std::atomic<bool> passed{false};
    size_t stackSize = 0;
    bool onMain = true;
    ~Probe() { Semaphore_Delete(arrived); }
};

int32_t ProbeBody(void* argument)
{
    auto* probe = static_cast<Probe*>(argument);
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &probe->stackSize);
        pthread_attr_destroy(&attributes);
    }
    probe->onMain = IsMainTask();
    Semaphore_Signal(probe->arrived);
    Semaphore_Wait(*probe->semaphore);
    probe->passed = true;
    return 0;
}
} // namespace

TEST(Task, StartsWithItsStackAndWaitsOnItsStartSemaphore)
{
    SemaphoreHandle start = nullptr;
    Probe probe;
    probe.semaphore = &start;
    TaskObject task;
    ASSERT_TRUE(task.Start(ProbeBody, &probe, &start, true, 100));
    EXPECT_TRUE(task.HasTask());
    ASSERT_NE(start, nullptr);
    ASSERT_TRUE(Semaphore_Wait(probe.arrived));
    EXPECT_FALSE(probe.passed);   // nobody signalled yet
    task.Signal();
    EXPECT_TRUE(task.Join());
    EXPECT_TRUE(probe.passed);
    EXPECT_GE(probe.stackSize, kTaskStackSize);
    EXPECT_LT(probe.stackSize, 2 * kTaskStackSize);
    EXPECT_FALSE(probe.onMain);
    EXPECT_TRUE(IsMainTask());
    EXPECT_EQ(task.Weight(), 100);
    task.DeleteSemaphore();
    EXPECT_EQ(start, nullptr);
}

TEST(Task, StartNotWaitingRunsAtOnce)
{
    SemaphoreHandle start = nullptr;
    Probe probe;
    probe.semaphore = &start;
    TaskObject task;
    ASSERT_TRUE(task.Start(ProbeBody, &probe, &start, false, 100));
    task.Join();
    EXPECT_TRUE(probe.passed);
    Semaphore_Delete(start);
}

TEST(Task, AFailedStartIsReported)
{
    TaskObject task;
    // No stack of this size can be had.
    EXPECT_FALSE(task.Start([](void*) { return 0; }, nullptr, nullptr, false, 100, size_t(1) << 46));
    EXPECT_FALSE(task.HasTask());
    EXPECT_FALSE(task.Join());
    EXPECT_FALSE(task.Start(nullptr, nullptr, nullptr, false, 100));
}

TEST(Semaphore, CountStaysWithinItsMaximum)
{
    SemaphoreHandle s = Semaphore_Create(1, 0);
    EXPECT_FALSE(Semaphore_Wait(s, 0));
    EXPECT_TRUE(Semaphore_Signal(s));
    EXPECT_FALSE(Semaphore_Signal(s));
    EXPECT_TRUE(Semaphore_Wait(s, 0));
    EXPECT_FALSE(Semaphore_Wait(s, 0));
    Semaphore_Delete(s);
}

TEST(Clocks, CentisecondsAreMillisecondsOverTen)
{
    // Read at (nearly) the same moment; a tick may fall between the two reads.
    int32_t ms = MillisecondClock();
    int32_t cs = CentisecondClock();
    EXPECT_GE(cs, ms / 10);
    EXPECT_LE(cs, ms / 10 + 1);
    EXPECT_GT(CurrentTimeSeconds(), 1700000000);
}

// A pointer's events handed over late and in a burst keep the spacing the user gave them: a flick's
// last move and its release 20 ms apart stay 20 ms apart though both arrive at the same moment.
TEST(Clocks, InputEventsKeepTheirOwnSpacing)
{
    struct Step {
        int64_t stamp, now, moment;
    };
    const Step steps[] = {
        {1000, 501000, 501000},   // the first event sets the lag
        {1100, 501180, 501100},   // handed over 80 ms late: its own moment
        {1120, 501180, 501120},   // the same burst
        {1200, 501150, 501150},   // sooner than any before: the lag shrinks, never a moment ahead
        {1300, 501250, 501250},
        {40000, 570000, 570000},  // more than 10 s behind the lag: another clock, the present
        {40010, 570015, 570010},
    };
    InputClockLag clock;
    for (const Step& s : steps)
        EXPECT_EQ(CarryInputEventTime(clock, s.stamp, s.now), s.moment) << s.stamp;
    // Outside an event the clock is the plain one; an event without a stamp is timed by it too.
    const int32_t before = MillisecondClock();
    {
        const InputEventMoment moment(0);
        EXPECT_GE(InputEventOrMillisecondClock(), before);
    }
    EXPECT_GE(InputEventOrMillisecondClock(), before);
}

TEST(Clocks, MachineFigures)
{
    CpuInfo info;
    EXPECT_EQ(GetCpuInfo(&info), info.physical);
    EXPECT_GE(info.physical, 1);
    EXPECT_GE(info.logical, info.physical);
    EXPECT_GT(info.mhz, 0);
    EXPECT_GT(GetMemorySizeMB(), 0);
}

TEST(MacTimer, RefusalsAndUnknownIds)
{
    RecordingAlertBox box;
    EXPECT_EQ(MacTimer::SetTimer(0, 0, 10, nullptr), 0u);
    EXPECT_EQ(box.alerts.back().message, u"MacTimer::SetTimer -- Calling SetTimer with null ID is not supported");
    EXPECT_EQ(MacTimer::SetTimer(12345, 7, 10, nullptr), 0u);
    EXPECT_EQ(box.alerts.back().message, u"MacTimer::SetTimer -- Window parameter not supported");
    EXPECT_FALSE(MacTimer::KillTimer(0, 99));
    EXPECT_EQ(MacTimer::SetTimer(0, 7, 1000, nullptr), 7u);
    EXPECT_TRUE(MacTimer::KillTimer(0, 7));
    EXPECT_FALSE(MacTimer::KillTimer(0, 7));
}
