// The recognition worker: requests run one recognition each, in turn; the idle wait; quitting
// while a recognition runs.
#include "handwriting/RecognitionWorker.h"

#include "platform/Tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <unistd.h>

namespace {

std::atomic<int> gRuns{0};
std::atomic<bool> gHold{false};

// One recognition: counted, then the result handled (the busy flag cleared).
void CountingRecogniser()
{
    while (gHold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++gRuns;
    setRecognitionBusy(false);
}

class RecognitionWorkerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetRecognitionWorker();
        gRuns = 0;
        gHold = false;
        setBarRecogniser(CountingRecogniser);
    }
    void TearDown() override
    {
        gHold = false;
        resetRecognitionWorker();
    }
};

}  // namespace

TEST_F(RecognitionWorkerTest, RequestsRunOneRecognitionEachInTurn)
{
    ASSERT_TRUE(startRecognitionWorker());
    EXPECT_FALSE(startRecognitionWorker());  // one worker
    for (int bar = 1; bar <= 2; ++bar)
    {
        setRecognitionBusy(true);
        requestBarRecognition();
        ASSERT_TRUE(waitForRecognitionIdle(10000)) << bar;
        EXPECT_EQ(gRuns, bar);
    }
    EXPECT_FALSE(isRecognitionBusy());
    EXPECT_EQ(recognitionCurrentBar(), nullptr);
}

TEST_F(RecognitionWorkerTest, TheIdleWaitAsksOnlyWithZeroAndEndsWhenTheWorkerDoes)
{
    EXPECT_TRUE(waitForRecognitionIdle(0));
    setRecognitionBusy(true);
    EXPECT_FALSE(waitForRecognitionIdle(0));
    EXPECT_TRUE(isRecognitionBusy());
    auto* bar = reinterpret_cast<CInkBar*>(&gRuns);
    setRecognitionCurrentBar(bar);
    setRecognitionBusy(false);  // the busy flag cleared forgets the bar
    EXPECT_EQ(recognitionCurrentBar(), nullptr);
    EXPECT_TRUE(waitForRecognitionIdle(0));

    // Quitting while a recognition runs: the end waits for it, and every wait then returns.
    ASSERT_TRUE(startRecognitionWorker());
    gHold = true;
    setRecognitionBusy(true);
    requestBarRecognition();
    std::thread release([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gHold = false;
    });
    endRecognitionWorker();
    release.join();
    EXPECT_TRUE(recognitionWorkerEnded());
    EXPECT_LE(gRuns, 1);
    EXPECT_TRUE(waitForRecognitionIdle(0));
    EXPECT_FALSE(startRecognitionWorker());  // never again in this run
    endRecognitionWorker();                  // a second end finds nothing to free
}

// A recognition that leaves its hand-over to the main thread, as a bar's reading does (the busy
// flag is cleared by the event it posts).
void HandOverLeftToTheMainThread() { ++gRuns; }

TEST_F(RecognitionWorkerTest, TheIdleWaitDoesTheHandOverThatWaitsForItsOwnThread)
{
    setBarRecogniser(HandOverLeftToTheMainThread);
    ASSERT_TRUE(startRecognitionWorker());
    setRecognitionBusy(true);
    requestBarRecognition();
    // The thread that would handle the posted hand-over is the one waiting: the wait does it.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitForRecognitionIdle(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(gRuns, 1);
    EXPECT_FALSE(isRecognitionBusy());
    // The posted hand-over arriving later finds nothing left to do.
    onBarRecognised(false);
    EXPECT_FALSE(isRecognitionBusy());
    endRecognitionWorker();
}

TEST_F(RecognitionWorkerTest, AProgramMayExitWithTheWorkerStillWaiting)
{
    // A headless tool starts the layer and leaves without ending it; the alarm turns a hung exit
    // into a failure.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(10);
            if (!startRecognitionWorker()) std::_Exit(3);
            // Long enough for the worker to be waiting.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
