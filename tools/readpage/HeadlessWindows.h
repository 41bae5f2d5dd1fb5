// A window system without windows for the page reader: calls handed to the main thread and the
// reading task's events wait, in the order they came, in one queue that the tool's loop runs.
#pragma once

#include "platform/WindowSystem.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class HeadlessWindows final : public WindowSystem
{
public:
    HeadlessWindows() : main_(std::this_thread::get_id()) {}

    // Runs what is queued, waiting up to the given time for the first item; false when nothing came.
    bool RunQueued(int waitMilliseconds);

    bool IsMainThread() override { return std::this_thread::get_id() == main_; }
    void RunOnMainThread(std::function<void()> call) override;
    void PostReaderEvent(std::uint32_t eventClass, std::uint32_t kind) override;

    bool ContentBoxOnScreen(window_handle, WindowBox*) override { return false; }
    WindowBox ScreenVisibleArea(window_handle) override { return {}; }
    bool IsShown(window_handle) override { return false; }
    void SetSize(window_handle, int, int) override {}
    void MoveTopLeft(window_handle, int, int) override {}
    void OrderFront(window_handle) override {}
    void OrderBack(window_handle) override {}
    void MakeKey(window_handle) override {}
    void Hide(window_handle) override {}
    void Close(window_handle) override {}
    void SetTitle(window_handle, const TCHAR*) override {}
    void RequestRedraw(window_handle) override {}
    void RequestRedrawRect(window_handle, int, int, int, int) override {}
    QImage* GraphicsContext(window_handle) override { return nullptr; }
    void InstallMainMenu(window_handle) override {}
    void WindowDidBecomeKey(window_handle) override {}
    void ShowThroughController(window_handle) override {}
    bool SetDocumentMinimumSize(window_handle, int, int) override { return false; }
    void SetScroller(window_handle, ScrollAxis, const ScrollerSetting&) override {}
    window_handle CreateDocumentWindow(DocumentWindowKind) override { return 0; }
    bool IsApplicationActive() override { return false; }

private:
    void Queue(std::function<void()> item);

    std::thread::id main_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
};
