// A window system without windows for the window layer's tests: windows are records with a screen
// box, calls handed to the main thread wait in a queue until the test runs it.
#pragma once

#include "platform/WindowSystem.h"

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One record for a window. The tests read the fields directly, and the counters and lists only
// grow as calls come in.
struct FakeWindow
{
    DocumentWindowKind kind = DocumentWindowKind::Output;
    // The order is top, left, bottom, right, so this content is 800 wide and 500 high.
    WindowBox box{100, 50, 600, 850};  // content on the screen
    bool shown = false;
    bool key = false;
    std::u16string title;
    int redraws = 0;
    // The size asked for is therefore in right and bottom themselves, not in their distance from
    // left and top.
    std::vector<WindowBox> redrawRects;  // x, y, width, height kept as left, top, right, bottom
    // Stays -1 until SetDocumentMinimumSize succeeds.
    int minWidth = -1, minHeight = -1;
    // In these three arrays index 0 is the vertical scroller and 1 the horizontal one.
    bool scrollerValueSet[2] = {};
    double scrollerValue[2] = {};
    float scrollerProportion[2] = {};
    int becameKey = 0, menuInstalled = 0;
    // A test sets this to false to make SetDocumentMinimumSize fail for a window that exists.
    bool hasDocumentView = true;
    std::vector<std::string> calls;  // ordering calls, in order
};

// Calls that look up a handle test it first, because windows[h] would add a record for an unknown
// one. The mutex covers the queue and the posted events, not the window records.
class FakeWindowSystem final : public WindowSystem
{
public:
    // The thread that constructs the object counts as the main thread from then on.
    FakeWindowSystem() : mainThread_(std::this_thread::get_id()) {}

    std::map<window_handle, FakeWindow> windows;
    WindowBox screen{25, 0, 1000, 1600};  // visible area of the screen
    bool active = true;
    window_handle nextHandle = 100;
    int created = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> postedEvents;

    // Throws std::out_of_range for an unknown handle instead of adding a record.
    FakeWindow& W(window_handle h) { return windows.at(h); }
    int QueuedCalls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(queue_.size());
    }
    // Runs the calls handed to the main thread (including those they hand on).
    void RunQueued()
    {
        for (;;) {
            std::vector<std::function<void()>> calls;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // The queue is swapped out so that the calls run without the lock: a call that
                // hands on another one takes mutex_ again, and std::mutex is not recursive. The
                // outer loop picks up such new calls and ends at the first pass that finds the
                // queue empty.
                calls.swap(queue_);
            }
            if (calls.empty())
                return;
            for (auto& call : calls)
                call();
        }
    }
    // Adds a hidden window without raising created, which counts CreateDocumentWindow alone.
    // Handles count up and are not reused.
    window_handle Add(DocumentWindowKind kind, WindowBox box)
    {
        const window_handle h = nextHandle++;
        windows[h].kind = kind;
        windows[h].box = box;
        return h;
    }
    // Looks at shown and not at the kind, so the caller chooses which handles matter. Unknown
    // handles are passed over.
    int ShownMainWindows(std::initializer_list<window_handle> handles)
    {
        int n = 0;
        for (window_handle h : handles)
            if (windows.count(h) && windows[h].shown)
                ++n;
        return n;
    }

    bool IsMainThread() override { return std::this_thread::get_id() == mainThread_; }
    // Queues the call even if it comes from the main thread; nothing runs before RunQueued.
    void RunOnMainThread(std::function<void()> call) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(call));
    }
    // On false the caller's box is left as it was.
    bool ContentBoxOnScreen(window_handle h, WindowBox* box) override
    {
        if (!windows.count(h))
            return false;
        *box = windows[h].box;
        return true;
    }
    WindowBox ScreenVisibleArea(window_handle) override { return screen; }
    bool IsShown(window_handle h) override { return windows.count(h) && windows[h].shown; }
    void SetSize(window_handle h, int width, int height) override
    {
        if (!windows.count(h))
            return;
        WindowBox& b = windows[h].box;
        b.right = b.left + width;
        b.bottom = b.top + height;
        windows[h].calls.push_back("size");
    }
    void MoveTopLeft(window_handle h, int left, int top) override
    {
        if (!windows.count(h))
            return;
        WindowBox& b = windows[h].box;
        // The new box is built in full before the assignment, so Height() and Width() still give
        // the old size.
        b = WindowBox{top, left, top + b.Height(), left + b.Width()};
        windows[h].calls.push_back("move");
    }
    void OrderFront(window_handle h) override { Order(h, "front", true); }
    void OrderBack(window_handle h) override { Order(h, "back", true); }
    // Keeps at most one window key by clearing the flag on all records first. An unknown handle
    // returns before that, so the present key window keeps its flag. A window made key is also
    // shown.
    void MakeKey(window_handle h) override
    {
        if (!windows.count(h))
            return;
        for (auto& [other, w] : windows)
            w.key = false;
        windows[h].key = true;
        Order(h, "key", true);
    }
    void Hide(window_handle h) override
    {
        if (windows.count(h)) {
            windows[h].key = false;
            Order(h, "hide", false);
        }
    }
    // The record stays in the map, so a test can still read it; only the "close" entry tells it
    // from a hidden window.
    void Close(window_handle h) override
    {
        if (windows.count(h)) {
            windows[h].key = false;
            Order(h, "close", false);
        }
    }
    void SetTitle(window_handle h, const TCHAR* title) override
    {
        if (windows.count(h))
            windows[h].title = title;
    }
    void RequestRedraw(window_handle h) override
    {
        if (windows.count(h))
            ++windows[h].redraws;
    }
    void RequestRedrawRect(window_handle h, int x, int y, int width, int height) override
    {
        if (windows.count(h))
            windows[h].redrawRects.push_back(WindowBox{y, x, height, width});
    }
    QImage* GraphicsContext(window_handle) override { return nullptr; }
    void InstallMainMenu(window_handle h) override
    {
        if (windows.count(h))
            ++windows[h].menuInstalled;
    }
    // Counts the notice only; the key flag is set by MakeKey.
    void WindowDidBecomeKey(window_handle h) override
    {
        if (windows.count(h))
            ++windows[h].becameKey;
    }
    void ShowThroughController(window_handle h) override { Order(h, "show", true); }
    bool SetDocumentMinimumSize(window_handle h, int width, int height) override
    {
        if (!windows.count(h) || !windows[h].hasDocumentView)
            return false;
        windows[h].minWidth = width;
        windows[h].minHeight = height;
        return true;
    }
    void SetScroller(window_handle h, ScrollAxis axis, const ScrollerSetting& s) override
    {
        if (!windows.count(h))
            return;
        const int i = axis == ScrollAxis::Vertical ? 0 : 1;
        windows[h].scrollerValueSet[i] = s.setValue;
        // Without setValue the earlier value stays, while the proportion is replaced either way.
        if (s.setValue)
            windows[h].scrollerValue[i] = s.value;
        windows[h].scrollerProportion[i] = s.proportion;
    }
    window_handle CreateDocumentWindow(DocumentWindowKind kind) override
    {
        ++created;
        const window_handle h = Add(kind, WindowBox{100, 50, 600, 850});
        const bool mainWindow = kind == DocumentWindowKind::Output ||
                                kind == DocumentWindowKind::Scanned ||
                                kind == DocumentWindowKind::Handwriting;
        // The main kinds and OutputImage come up shown at 800 by 500. Other kinds start hidden
        // with a box of 100 by 100.
        if (mainWindow || kind == DocumentWindowKind::OutputImage)
            windows[h].shown = true;
        else
            windows[h].box = WindowBox{0, 0, 100, 100};
        return h;
    }
    bool IsApplicationActive() override { return active; }
    // Takes the lock because events may come from other threads. A test that reads postedEvents
    // directly must do so when no thread is still posting.
    void PostReaderEvent(std::uint32_t eventClass, std::uint32_t kind) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        postedEvents.emplace_back(eventClass, kind);
    }

private:
    // Common end of the ordering calls, so that the shown flag and the log cannot get out of step.
    void Order(window_handle h, const char* what, bool shown)
    {
        if (!windows.count(h))
            return;
        windows[h].shown = shown;
        windows[h].calls.push_back(what);
    }

    std::thread::id mainThread_;
    std::mutex mutex_;
    std::vector<std::function<void()>> queue_;
};
