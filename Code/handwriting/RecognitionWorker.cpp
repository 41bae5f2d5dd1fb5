// The worker sleeps on a condition variable until a bar is requested or it is told to quit, so a
// request is taken at once and quitting never waits for a poll. Its task record is taken in one
// step by whoever ends it, and ending joins the task, so nothing the worker uses is freed under it.
#include "handwriting/RecognitionWorker.h"

#include "handwriting/HandwritingPartRows.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "platform/Tasks.h"

#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

struct WorkerState
{
    std::atomic<TaskObject*> task{nullptr};
    std::atomic<bool> requested{false};
    std::atomic<bool> quit{false};
    std::atomic<bool> busy{false};
    std::atomic<BarRecogniser> recogniser{nullptr};
    CInkBar* currentBar = nullptr;  // under HandScoreLock
    std::mutex wakeMutex;
    std::condition_variable wake;   // a request or quitting
    std::condition_variable idle;   // the busy flag cleared
};

WorkerState& Worker()
{
    static WorkerState state;
    return state;
}

int32_t RecognitionWorkerMain(void*)
{
    WorkerState& w = Worker();
    for (;;)
    {
        {
            std::unique_lock lock(w.wakeMutex);
            w.wake.wait(lock, [&] { return w.requested.load() || w.quit.load(); });
            if (w.quit) break;
            w.requested = false;
        }
        if (BarRecogniser run = w.recogniser.load()) run();
        if (w.quit) break;
    }
    w.quit = true;
    return 0;
}

}  // namespace

void setBarRecogniser(BarRecogniser run) { Worker().recogniser = run; }

bool startRecognitionWorker()
{
    WorkerState& w = Worker();
    if (w.quit || w.task.load()) return false;
    auto task = std::make_unique<TaskObject>();
    if (!task->Start(RecognitionWorkerMain, nullptr, nullptr, false, 100)) return false;
    w.task = task.release();
    return true;
}

void endRecognitionWorker()
{
    WorkerState& w = Worker();
    {
        std::lock_guard lock(w.wakeMutex);
        w.quit = true;
    }
    w.wake.notify_all();
    w.idle.notify_all();
    if (TaskObject* task = w.task.exchange(nullptr))
    {
        task->Join();
        delete task;
    }
}

bool recognitionWorkerEnded() { return Worker().quit; }

bool isRecognitionBusy()
{
    MutexGuard lock(RecognitionRequestLock);
    return Worker().busy;
}

void setRecognitionBusy(bool busy)
{
    WorkerState& w = Worker();
    {
        // The score lock before the request lock, as everywhere.
        MutexGuard score(HandScoreLock);
        MutexGuard lock(RecognitionRequestLock);
        if (!busy) w.currentBar = nullptr;
        std::lock_guard wake(w.wakeMutex);
        w.busy = busy;
    }
    if (!busy) w.idle.notify_all();
}

bool waitForRecognitionIdle(int32_t timeoutMs)
{
    WorkerState& w = Worker();
    if (w.quit || !w.busy) return true;
    if (timeoutMs <= 0) return false;
    std::unique_lock lock(w.wakeMutex);
    return w.idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return w.quit.load() || !w.busy.load(); });
}

void requestBarRecognition()
{
    WorkerState& w = Worker();
    {
        MutexGuard lock(RecognitionRequestLock);
        std::lock_guard wake(w.wakeMutex);
        w.requested = true;
    }
    w.wake.notify_all();
}

CInkBar* recognitionCurrentBar()
{
    MutexGuard score(HandScoreLock);
    return Worker().currentBar;
}

void setRecognitionCurrentBar(CInkBar* bar)
{
    MutexGuard score(HandScoreLock);
    Worker().currentBar = bar;
}

void resetRecognitionWorker()
{
    endRecognitionWorker();
    WorkerState& w = Worker();
    w.requested = false, w.busy = false, w.quit = false;
    w.recogniser = nullptr;
    setRecognitionCurrentBar(nullptr);
}

CInkBar* chooseNextMarkedBar()
{
    MutexGuard score(HandScoreLock);
    const auto marked = [](const CInkBar* b) { return b && (b->barFlags & BarNeedsRecognition); };
    const int32_t parts = inkPartCount();
    const int32_t currentPart = resolvePart(kCurrentPart);
    CTrack* part = currentPart >= 0 && currentPart < parts ? partAt(currentPart) : nullptr;
    if (part && marked(part->currentBar)) return part->currentBar;

    CInkBar* best = nullptr;
    int32_t index = 0;
    if (part)
    {
        index = std::max(0, barIndexInPart(currentPart, part->currentBar));
        int32_t bestPart = -1;
        for (int32_t p = 0; p < parts; ++p)
        {
            if (p == currentPart || !isPartRowVisible(p, false)) continue;
            CInkBar* b = barAtIndex(p, index);
            if (marked(b) && (!best || std::abs(p - currentPart) < std::abs(bestPart - currentPart)))
                best = b, bestPart = p;
        }
    }
    if (best) return best;
    int64_t bestDistance = 0;
    for (int32_t p = 0; p < parts; ++p)
    {
        int32_t i = 0;
        for (CInkBar* b = partAt(p) ? partAt(p)->firstBar : nullptr; b; b = b->next, ++i)
        {
            if (!marked(b)) continue;
            const int64_t dp = p - currentPart, di = i - index;
            if (!best || dp * dp + di * di < bestDistance) best = b, bestDistance = dp * dp + di * di;
        }
    }
    return best;
}
