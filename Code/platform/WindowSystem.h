// The platform side of windows as the window layer needs it: geometry, visibility, ordering,
// redraw requests, titles and the hop to the main thread. The desktop layer installs the real one;
// tests install stand-ins. With none installed every call answers "no window".
#pragma once

#include "platform/TChar.h"
#include "platform/WindowHandles.h"

#include <cstdint>
#include <functional>

class QImage;

// Four signed 32-bit sides, top, left, bottom, right; screen boxes are measured from the top of the
// screen downwards.
struct WindowBox
{
    std::int32_t top = 0, left = 0, bottom = 0, right = 0;
    std::int32_t Width() const { return right - left; }
    std::int32_t Height() const { return bottom - top; }
};

// The windows that the document window creators make.
enum class DocumentWindowKind
{
    Scanned,
    Output,
    OutputImage,
    RhythmError,
    Detail,
    Keypad,
    Handwriting,
};

enum class ScrollAxis
{
    Vertical,
    Horizontal,
};

// A scroll bar's setting: its value (offset / maximum, set only when the maximum is not 0) and knob
// proportion (visible / (visible + maximum)), with the pixel figures they come from.
struct ScrollerSetting
{
    bool setValue = false;
    double value = 0;
    float proportion = 1;
    std::int32_t offset = 0, maximum = 0, visible = 0;
};

class WindowSystem
{
public:
    virtual ~WindowSystem() = default;

    // Threads: whether the caller runs the event loop's thread, and a call handed to that thread
    // (asynchronously; safe from any thread).
    virtual bool IsMainThread() = 0;
    virtual void RunOnMainThread(std::function<void()> call) = 0;

    // Geometry. The content box of a window on its screen (false for an unknown window) and the
    // visible area of a window's screen (the main screen for a handle below 11).
    virtual bool ContentBoxOnScreen(window_handle window, WindowBox* box) = 0;
    virtual WindowBox ScreenVisibleArea(window_handle forWindow) = 0;

    virtual bool IsShown(window_handle window) = 0;
    // Size of the frame (content size here), and the frame's top-left corner in screen pixels
    // measured from the top of the screen.
    virtual void SetSize(window_handle window, int width, int height) = 0;
    virtual void MoveTopLeft(window_handle window, int left, int top) = 0;
    virtual void OrderFront(window_handle window) = 0;  // shows without making it key
    virtual void OrderBack(window_handle window) = 0;
    virtual void MakeKey(window_handle window) = 0;  // shows, brings to the front, gives it the keys
    virtual void Hide(window_handle window) = 0;
    virtual void Close(window_handle window) = 0;
    virtual void SetTitle(window_handle window, const TCHAR* title) = 0;

    // Redraws are requested, never done here; a rectangle is in the view's downward coordinates.
    virtual void RequestRedraw(window_handle window) = 0;
    virtual void RequestRedrawRect(window_handle window, int x, int y, int width, int height) = 0;
    // The view's backing image that the core draws into outside a redraw; none for some windows.
    virtual QImage* GraphicsContext(window_handle window) = 0;

    // Controllers: the window's main menu becomes the application's, the controller hears that its
    // window became key, and shows its window.
    virtual void InstallMainMenu(window_handle window) = 0;
    virtual void WindowDidBecomeKey(window_handle window) = 0;
    virtual void ShowThroughController(window_handle window) = 0;

    // Scroll views of the output and scanned-page windows: the document's minimum size (false when
    // the window has no such document view) and a scroll bar's setting.
    virtual bool SetDocumentMinimumSize(window_handle window, int width, int height) = 0;
    virtual void SetScroller(window_handle window, ScrollAxis axis, const ScrollerSetting& setting) = 0;

    // Makes a document window and its controller; answers its handle (0 when it cannot be made).
    virtual window_handle CreateDocumentWindow(DocumentWindowKind kind) = 0;

    // Whether the program is the active application.
    virtual bool IsApplicationActive() = 0;

    // Posts an event of the reading task to the main thread; from any thread, delivered in order.
    virtual void PostReaderEvent(std::uint32_t eventClass, std::uint32_t kind) = 0;
};

// A window system without windows: every call does nothing and answers "none", and calls for
// the main thread run at once. It stands in until the desktop installs its own; headless tools
// derive from it.
class NoWindowSystem : public WindowSystem
{
public:
    bool IsMainThread() override { return true; }
    void RunOnMainThread(std::function<void()> call) override { call(); }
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
    void PostReaderEvent(std::uint32_t, std::uint32_t) override {}
};

// The installed window system (a do-nothing one until something is installed; it runs main-thread
// calls at once and counts every thread as the main one).
WindowSystem& Windows();
// Installs a window system (none restores the do-nothing one); the caller keeps ownership.
void InstallWindowSystem(WindowSystem* system);

// Internal errors of the window layer (a call used against its contract): reported on the error
// stream and kept for tests.
void ReportWindowInternalError(const char* text);
const char* LastWindowInternalError();
void ClearWindowInternalError();

// A message box by key from the window layer (the table-full and engine-stop reports). Goes to the
// message boxes; tests may catch the keys instead.
void ReportWindowMessage(const char* key);
typedef void (*WindowMessageReporter)(const char* key);
void SetWindowMessageReporter(WindowMessageReporter reporter);  // none restores the message boxes
