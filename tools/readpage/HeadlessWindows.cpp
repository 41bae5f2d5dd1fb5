/*
 * Puts calls from other threads and reading events into one locked queue, which RunQueued empties
 * in order of arrival on the thread that calls it.
 */
#include "HeadlessWindows.h"

#include "platform/ReaderEvents.h"

#include <chrono>

void HeadlessWindows::Queue(std::function<void()> item)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(item));
    }
    ready_.notify_one();
}

void HeadlessWindows::RunOnMainThread(std::function<void()> call)
{
    if (IsMainThread())
        call();
    else
        Queue(std::move(call));
}

void HeadlessWindows::PostReaderEvent(std::uint32_t eventClass, std::uint32_t kind)
{
    Queue([eventClass, kind] {
        ReaderEventRecord record;
        record.eventClass = eventClass;
        record.kind = kind;
        handleReaderEvent(nullptr, &record, nullptr);
    });
}

bool HeadlessWindows::RunQueued(int waitMilliseconds)
{
    bool ran = false;
    for (;;) {
        std::function<void()> item;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Only the first item is waited for: once one has run, an empty queue ends the call at
            // once.
            if (queue_.empty() && !ran)
                ready_.wait_for(lock, std::chrono::milliseconds(waitMilliseconds),
                                [this] { return !queue_.empty(); });
            if (queue_.empty())
                return ran;
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        // Run with the lock released, because an item may queue another and Queue locks the same
        // mutex.
        item();
        ran = true;
    }
}
