// Recursive locks with a time-out in milliseconds, background tasks with a large stack and a start
// semaphore, the main-task test and a sleep.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// ---- Locks ----------------------------------------------------------------------------------------
// A MutexHandle holds a recursive lock or nothing; a thread that holds it may take it again and
// releases it as often. Creation is atomic: two threads that create the same lock end with one.
struct RecursiveLock;
struct MutexHandle {
    std::atomic<RecursiveLock*> lock{nullptr};
    explicit operator bool() const { return lock.load() != nullptr; }
};

constexpr int32_t kMutexWaitForever = 0x7FFFFFFF;
constexpr int32_t kMutexTimedOut = 258;

void Mutex_Create(MutexHandle* handle);    // keeps a lock the handle already holds
void Mutex_Destroy(MutexHandle* handle);   // the lock must not be held
// 0 when taken, 258 when the wait expired first (a wait of 0 makes one attempt). A null handle is
// created first.
int32_t Mutex_Lock(MutexHandle* handle, int32_t timeoutMs);
// False when the handle holds no lock or the caller does not hold it.
bool Mutex_Unlock(MutexHandle* handle);

// Holds a lock for one scope, taken with an unbounded wait, so that no early return leaves it held.
class MutexGuard {
public:
    explicit MutexGuard(MutexHandle& handle) : handle_(handle) { Mutex_Lock(&handle_, kMutexWaitForever); }
    ~MutexGuard() { Mutex_Unlock(&handle_); }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

private:
    MutexHandle& handle_;
};

// The five locks that the handwriting layer shares with its worker; created when that layer starts
// and destroyed when it shuts down.
extern MutexHandle HandScoreLock;
extern MutexHandle RecognitionRequestLock;
extern MutexHandle ProfileLock;
extern MutexHandle TrackModelLock;
extern MutexHandle PlaybackLock;
void CreateHandwritingLocks();
void DestroyHandwritingLocks();

// ---- Semaphores -----------------------------------------------------------------------------------
struct TaskSemaphore;
typedef TaskSemaphore* SemaphoreHandle;

SemaphoreHandle Semaphore_Create(int32_t maximum, int32_t initial);
void Semaphore_Delete(SemaphoreHandle semaphore);
bool Semaphore_Signal(SemaphoreHandle semaphore);   // false when the count is at its maximum
// True when signalled; false when the wait (milliseconds) expired.
bool Semaphore_Wait(SemaphoreHandle semaphore, int32_t timeoutMs = kMutexWaitForever);

// ---- Tasks ----------------------------------------------------------------------------------------
typedef int32_t (*TaskEntry)(void* argument);
constexpr std::size_t kTaskStackSize = 0x100000;

// One background task. Its owner deletes it after the task has ended; the destructor waits for a
// task that is still running.
class TaskObject {
public:
    TaskObject() = default;
    ~TaskObject();
    TaskObject(const TaskObject&) = delete;
    TaskObject& operator=(const TaskObject&) = delete;

    // Starts the task with a 1 MB stack. With a semaphore address whose handle is null, a start
    // semaphore (maximum 1, count 0) is made into it; unless startWaiting is set it is signalled at
    // once. False when the task could not be started.
    bool Start(TaskEntry entry, void* argument, SemaphoreHandle* semaphoreAddress, bool startWaiting,
               int32_t weight, std::size_t stackSize = kTaskStackSize);
    void SetWeight(int32_t weight);
    void Signal();
    void DeleteSemaphore();
    bool WaitOnSemaphore(int32_t timeoutMs = kMutexWaitForever);
    // Ends the calling task with status 0; refused (false) when called from another task.
    bool Terminate();
    // Waits for the task to end; false when there is none.
    bool Join();
    bool HasTask() const { return started_; }
    int32_t Weight() const { return weight_; }

private:
    unsigned long thread_ = 0;
    bool started_ = false;
    SemaphoreHandle* semaphore_ = nullptr;
    int32_t weight_ = 0;
    TaskEntry entry_ = nullptr;
    void* argument_ = nullptr;

    static void* Run(void* self);
};

// The main task is the thread that ran the program's start; start-up may record it again.
void SetMainTask();
bool IsMainTask();
bool CurrentTaskIsMain();

void DelayMilliseconds(int32_t ms);
