#include "MainWindowEvents.h"

#include "AppDocuments.h"
#include "Settings.h"
#include "StartCore.h"
#include "pages/PageManagerLayout.h"
#include "pages/PageManagerModel.h"
#include "pages/PageManagerMouse.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "platform/WindowSystem.h"

MainWindowWidgets& MainWindowCalls()
{
    static MainWindowWidgets calls;
    return calls;
}

void ResetMainWindowCalls() { MainWindowCalls() = MainWindowWidgets{}; }

std::int32_t ToggledPaneWidth(std::int32_t width) { return width > 4 ? 4 : 260; }

void ResizeViewPagesPane(std::int32_t width)
{
    // The setting keeps the width and the main window's pane takes it.
    Global.viewPagesPaneSizeX = width;
    if (MainWindowCalls().toggleViewPagesPane)
        MainWindowCalls().toggleViewPagesPane();
}

void ToggleSidebar()
{
    // The page manager's own toggle decides the width.
    PageManager.width = Global.viewPagesPaneSizeX;
    PageManagerHooks().resizePageManagerWindow = ResizeViewPagesPane;
    TogglePageManager();
    const MainWindowWidgets& calls = MainWindowCalls();
    if (calls.layoutPageManager)
        calls.layoutPageManager();
}

void MainWindowDidDeminiaturize()
{
    for (window_handle w : {ScannedWindow, OutputWindow, HandwritingWindow}) {
        if (IsWindowHandle(w) && WindowIsVisible(w)) {
            Windows().MakeKey(w);
            Windows().WindowDidBecomeKey(w);
            return;
        }
    }
}

void MainWindowWillClose()
{
    // Each handle is read when its turn comes: closing the output window clears the output image
    // window's handle.
    for (window_handle* w : {&ViewPagesWindow, &OutputWindow, &OutputImageWindow, &ScannedWindow, &HandwritingWindow})
        if (IsWindowHandle(*w))
            CloseNSWindow(*w);
    RunShutDownSequence();
    const MainWindowWidgets& calls = MainWindowCalls();
    if (ApplicationShouldTerminate() && calls.terminate)
        calls.terminate();
}
