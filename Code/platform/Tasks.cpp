// Locks, semaphores and tasks over the C++ threading library and POSIX threads.
#include "platform/Tasks.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Wraps standard timed mutexes, counting semaphores and POSIX threads behind plain functions and
// TaskObject. Locks are made on first use, and the owner and depth kept beside each mutex let
// Mutex_Unlock refuse a thread that does not hold it. TaskObject::Start prepares the start
// semaphore, creates the thread and then signals unless told to wait; Run carries the new thread
// into the caller's entry. Join must come before the object goes away, and the destructor sees to
// it.
struct RecursiveLock {
    std::recursive_timed_mutex mutex;
    std::atomic<std::thread::id> owner{};
    int depth = 0;   // touched only by the owner
};

namespace {

using Clock = std::chrono::steady_clock;

RecursiveLock* LockOf(MutexHandle* handle)
{
    if (!handle)
        return nullptr;
    RecursiveLock* lock = handle->lock.load(std::memory_order_acquire);
    if (!lock) {
        Mutex_Create(handle);
        lock = handle->lock.load(std::memory_order_acquire);
    }
    return lock;
}

void Taken(RecursiveLock* lock)
{
    // Call this only with the mutex held: that is what lets depth be a plain int.
    lock->owner.store(std::this_thread::get_id());
    ++lock->depth;
}

// Set during static initialisation, so IsMainTask has an answer before SetMainTask is called.
pthread_t mainTask = pthread_self();

} // namespace

void Mutex_Create(MutexHandle* handle)
{
    if (!handle || handle->lock.load(std::memory_order_acquire))
        return;
    auto* fresh = new RecursiveLock;
    RecursiveLock* expected = nullptr;
    // Of two threads creating at once, one exchange finds null and installs its lock; the other
    // fails and discards its own, so both go on to use the same one.
    if (!handle->lock.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel))
        delete fresh;   // another thread made it first
}

void Mutex_Destroy(MutexHandle* handle)
{
    // The exchange leaves the handle null, so a later Mutex_Lock makes a fresh lock.
    if (handle)
        delete handle->lock.exchange(nullptr);
}

int32_t Mutex_Lock(MutexHandle* handle, int32_t timeoutMs)
{
    RecursiveLock* lock = LockOf(handle);
    if (!lock)
        return kMutexTimedOut;
    if (timeoutMs == kMutexWaitForever) {
        lock->mutex.lock();
        Taken(lock);
        return 0;
    }
    const auto limit = std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    const auto start = Clock::now();
    bool taken = lock->mutex.try_lock();
    // A timed attempt may give up early; keep trying until the whole wait has passed.
    while (!taken) {
        auto elapsed = Clock::now() - start;
        // With a limit of 50 ms and 20 ms gone, the next attempt waits at most 30. A zero or
        // negative timeout ends here after the single try_lock.
        if (elapsed >= limit)
            return kMutexTimedOut;
        taken = lock->mutex.try_lock_for(limit - elapsed);
    }
    Taken(lock);
    return 0;
}

bool Mutex_Unlock(MutexHandle* handle)
{
    RecursiveLock* lock = handle ? handle->lock.load(std::memory_order_acquire) : nullptr;
    if (!lock || lock->owner.load() != std::this_thread::get_id())
        return false;
    // After two locks the depth is 2; the first unlock leaves 1 and keeps the owner, the second
    // clears it. Clearing must precede the mutex unlock, or it could wipe out the next holder's
    // id.
    if (--lock->depth == 0)
        lock->owner.store(std::thread::id());
    lock->mutex.unlock();
    return true;
}

MutexHandle HandScoreLock;
MutexHandle RecognitionRequestLock;
MutexHandle ProfileLock;
MutexHandle TrackModelLock;
MutexHandle PlaybackLock;

void CreateHandwritingLocks()
{
    for (MutexHandle* h : {&HandScoreLock, &RecognitionRequestLock, &ProfileLock, &TrackModelLock, &PlaybackLock})
        Mutex_Create(h);
}

void DestroyHandwritingLocks()
{
    for (MutexHandle* h : {&HandScoreLock, &RecognitionRequestLock, &ProfileLock, &TrackModelLock, &PlaybackLock})
        Mutex_Destroy(h);
}

// ---- Semaphores -----------------------------------------------------------------------------------

struct TaskSemaphore {
    std::mutex mutex;
    std::condition_variable signalled;
    int32_t count = 0;
    int32_t maximum = 1;
};

SemaphoreHandle Semaphore_Create(int32_t maximum, int32_t initial)
{
    auto* s = new TaskSemaphore;
    s->maximum = maximum > 0 ? maximum : 1;
    // The count starts within 0 to maximum: a maximum of 3 with an initial 5 gives 3.
    s->count = initial < 0 ? 0 : (initial > s->maximum ? s->maximum : initial);
    return s;
}

void Semaphore_Delete(SemaphoreHandle semaphore)
{
    delete semaphore;
}

bool Semaphore_Signal(SemaphoreHandle semaphore)
{
    if (!semaphore)
        return false;
    {
        std::lock_guard<std::mutex> lock(semaphore->mutex);
        if (semaphore->count >= semaphore->maximum)
            return false;
        ++semaphore->count;
    }
    // Notified after the mutex is released, so the woken waiter need not block on it.
    semaphore->signalled.notify_one();
    return true;
}

bool Semaphore_Wait(SemaphoreHandle semaphore, int32_t timeoutMs)
{
    if (!semaphore)
        return false;
    std::unique_lock<std::mutex> lock(semaphore->mutex);
    // Testing the count covers spurious wake-ups and signals sent before the wait began.
    auto ready = [semaphore] { return semaphore->count > 0; };
    if (timeoutMs == kMutexWaitForever)
        semaphore->signalled.wait(lock, ready);
    else if (!semaphore->signalled.wait_for(lock, std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0), ready))
        return false;
    // The mutex is held again here, so each successful wait uses up exactly one signal.
    --semaphore->count;
    return true;
}

// ---- Tasks ----------------------------------------------------------------------------------------

TaskObject::~TaskObject()
{
    Join();
}

void* TaskObject::Run(void* self)
{
    auto* task = static_cast<TaskObject*>(self);
    task->entry_(task->argument_);
    return nullptr;
}

bool TaskObject::Start(TaskEntry entry, void* argument, SemaphoreHandle* semaphoreAddress, bool startWaiting,
                       int32_t weight, std::size_t stackSize)
{
    if (started_ || !entry)
        return false;
    semaphore_ = semaphoreAddress;
    // Made before the thread exists, so the entry can wait on it at once. A semaphore already in
    // the handle is reused.
    if (semaphore_ && !*semaphore_)
        *semaphore_ = Semaphore_Create(1, 0);
    entry_ = entry;
    argument_ = argument;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_t thread;
    // The thread receives this object's address, so the object must outlive it.
    bool ok = pthread_attr_setstacksize(&attributes, stackSize) == 0 &&
              pthread_create(&thread, &attributes, &TaskObject::Run, this) == 0;
    pthread_attr_destroy(&attributes);
    if (!ok)
        return false;
    thread_ = thread;
    // Must precede SetWeight and Signal, which do nothing until it is set.
    started_ = true;
    SetWeight(weight);
    if (!startWaiting)
        Signal();
    return true;
}

void TaskObject::SetWeight(int32_t weight)
{
    // Ordinary threads here have no weights; the value is kept for whoever asks.
    if (started_)
        weight_ = weight;
}

void TaskObject::Signal()
{
    if (started_ && semaphore_ && *semaphore_)
        Semaphore_Signal(*semaphore_);
}

void TaskObject::DeleteSemaphore()
{
    // Nulls the caller's variable too, so no stale handle remains there.
    if (semaphore_ && *semaphore_) {
        Semaphore_Delete(*semaphore_);
        *semaphore_ = nullptr;
    }
    semaphore_ = nullptr;
}

bool TaskObject::WaitOnSemaphore(int32_t timeoutMs)
{
    return semaphore_ && *semaphore_ && Semaphore_Wait(*semaphore_, timeoutMs);
}

bool TaskObject::Terminate()
{
    if (!started_ || !pthread_equal(static_cast<pthread_t>(thread_), pthread_self()))
        return false;
    pthread_exit(nullptr);
}

bool TaskObject::Join()
{
    if (!started_)
        return false;
    // A thread cannot wait for its own end.
    if (pthread_equal(static_cast<pthread_t>(thread_), pthread_self()))
        return false;
    pthread_join(static_cast<pthread_t>(thread_), nullptr);
    // Allows another Start and makes a second Join return false.
    started_ = false;
    return true;
}

void SetMainTask()
{
    mainTask = pthread_self();
}

bool IsMainTask()
{
    return pthread_equal(mainTask, pthread_self()) != 0;
}

bool CurrentTaskIsMain()
{
    return IsMainTask();
}

void DelayMilliseconds(int32_t ms)
{
    if (ms > 0)
        std::this_thread::sleep_until(Clock::now() + std::chrono::milliseconds(ms));
}
