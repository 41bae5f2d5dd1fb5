#include "platform/WindowSystem.h"
#include "platform/Messages.h"
#include "platform/WindowClients.h"

#include <cstdio>
#include <string>

namespace {

class NoWindowSystem final : public WindowSystem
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

NoWindowSystem noWindows;
WindowSystem* installed = &noWindows;
std::string lastInternalError;
WindowClients clients;

void ShowMessageByKey(const char* key) { reportMessage(nullptr, key); }

WindowMessageReporter messageReporter = ShowMessageByKey;

}  // namespace

WindowSystem& Windows() { return *installed; }

void InstallWindowSystem(WindowSystem* system) { installed = system ? system : &noWindows; }

void ReportWindowInternalError(const char* text)
{
    lastInternalError = text;
    std::fprintf(stderr, "window layer: %s\n", text);
}

const char* LastWindowInternalError() { return lastInternalError.c_str(); }
void ClearWindowInternalError() { lastInternalError.clear(); }

WindowClients& CoreWindowClients() { return clients; }
void ResetWindowClients() { clients = WindowClients{}; }

void ReportWindowMessage(const char* key) { messageReporter(key); }

void SetWindowMessageReporter(WindowMessageReporter reporter)
{
    messageReporter = reporter ? reporter : ShowMessageByKey;
}
