// The window system over Qt Widgets: a registry from window handles to their controllers and
// widgets, geometry and ordering on the widgets, and the hop to the main thread through queued
// calls and posted events.
#pragma once

#include "desktop/WindowController.h"
#include "platform/WindowSystem.h"

#include <map>
#include <memory>

class MainWindow;
class ReaderEventReceiver;

class QtWindowSystem final : public WindowSystem
{
public:
    // The document windows are made inside main (which the caller owns and keeps alive).
    explicit QtWindowSystem(MainWindow* main);
    ~QtWindowSystem() override;

    // Gives a controller a handle (11 or more) and keeps it; the handle of its widget from then on.
    window_handle Register(std::unique_ptr<WindowController> controller);
    WindowController* Controller(window_handle window) const;
    QWidget* Widget(window_handle window) const;
    window_handle HandleOf(const QWidget* widget) const;
    MainWindow* mainWindow() const { return main_; }
    ReaderEventReceiver* readerEvents() const { return receiver_; }

    bool IsMainThread() override;
    void RunOnMainThread(std::function<void()> call) override;
    bool ContentBoxOnScreen(window_handle window, WindowBox* box) override;
    WindowBox ScreenVisibleArea(window_handle forWindow) override;
    bool IsShown(window_handle window) override;
    void SetSize(window_handle window, int width, int height) override;
    void MoveTopLeft(window_handle window, int left, int top) override;
    void OrderFront(window_handle window) override;
    void OrderBack(window_handle window) override;
    void MakeKey(window_handle window) override;
    void Hide(window_handle window) override;
    void Close(window_handle window) override;
    void SetTitle(window_handle window, const TCHAR* title) override;
    void RequestRedraw(window_handle window) override;
    void RequestRedrawRect(window_handle window, int x, int y, int width, int height) override;
    QImage* GraphicsContext(window_handle window) override;
    void InstallMainMenu(window_handle window) override;
    void WindowDidBecomeKey(window_handle window) override;
    void ShowThroughController(window_handle window) override;
    bool SetDocumentMinimumSize(window_handle window, int width, int height) override;
    void SetScroller(window_handle window, ScrollAxis axis, const ScrollerSetting& setting) override;
    window_handle CreateDocumentWindow(DocumentWindowKind kind) override;
    bool IsApplicationActive() override;
    void PostReaderEvent(std::uint32_t eventClass, std::uint32_t kind) override;

private:
    void DockIfImageStrip(window_handle window);
    // Drops a closed window's controller and widget (with the windows inside it).
    void Release(window_handle window);

    MainWindow* main_;
    ReaderEventReceiver* receiver_;
    std::map<window_handle, std::unique_ptr<WindowController>> controllers_;
    window_handle next_ = 16;
};

// Makes the window system for main, installs it with the input filter, and answers it.
QtWindowSystem* InstallQtWindowSystem(MainWindow* main);
