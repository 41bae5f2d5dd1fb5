// A window system without windows for the page reader: calls handed to the main thread and the
// reading task's events wait, in the order they came, in one queue that the tool's loop runs.
#pragma once

#include "platform/WindowSystem.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class HeadlessWindows final : public NoWindowSystem
{
public:
    HeadlessWindows() : main_(std::this_thread::get_id()) {}

    // Runs what is queued, waiting up to the given time for the first item; false when nothing came.
    bool RunQueued(int waitMilliseconds);

    bool IsMainThread() override { return std::this_thread::get_id() == main_; }
    void RunOnMainThread(std::function<void()> call) override;
    void PostReaderEvent(std::uint32_t eventClass, std::uint32_t kind) override;

private:
    void Queue(std::function<void()> item);

    std::thread::id main_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
};
