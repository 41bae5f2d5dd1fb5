#include "desktop/PerformanceViewWindow.h"

#include "app/MenuCommands.h"
#include "desktop/OutputWindowController.h"
#include "editor/KeypadPresses.h"
#include "editor/OutputView.h"
#include "editor/PerformanceView.h"
#include "platform/WindowHandles.h"
#include "score/StaveStreams.h"

#include <QGuiApplication>
#include <QPointer>

namespace {

// The window that went full screen and how it was shown before.
QPointer<QWidget> FullScreenWindow;
Qt::WindowStates StatesBefore;
bool PointerHidden = false;

QWidget* OutputTopLevel()
{
    OutputWindowController* c = OutputWindowController::current();
    if (!c || !c->viewport())
        return nullptr;
    return c->viewport()->window();
}

void EnterFullScreen()
{
    if (QWidget* w = OutputTopLevel()) {
        FullScreenWindow = w;
        StatesBefore = w->windowState();
        w->showFullScreen();
        w->raise();
        w->activateWindow();
    }
    if (!PointerHidden) {
        QGuiApplication::setOverrideCursor(Qt::BlankCursor);
        PointerHidden = true;
    }
}

void LeaveFullScreen()
{
    if (PointerHidden) {
        QGuiApplication::restoreOverrideCursor();
        PointerHidden = false;
    }
    if (FullScreenWindow) {
        // A window that was full screen before stays so.
        if (!(StatesBefore & Qt::WindowFullScreen)) {
            FullScreenWindow->setWindowState(StatesBefore & ~Qt::WindowFullScreen);
            FullScreenWindow->show();
        }
        FullScreenWindow = nullptr;
    }
}

void ContentSize(std::int32_t* width, std::int32_t* height)
{
    OutputWindowController* c = OutputWindowController::current();
    QWidget* v = c ? c->viewport() : nullptr;
    *width = v ? v->width() : 0;
    *height = v ? v->height() : 0;
}

} // namespace

void InstallPerformanceViewWindow()
{
    PerformanceViewCalls.enterFullScreen = EnterFullScreen;
    PerformanceViewCalls.leaveFullScreen = LeaveFullScreen;
    PerformanceViewCalls.contentSize = ContentSize;
    OutputViewHooks.performanceViewActive = PerformanceViewActive;
    OutputViewHooks.leavePerformanceView = LeavePerformanceView;
    KeypadHooks.performanceViewActive = PerformanceViewActive;
    MenuState().performanceViewActive = PerformanceViewActive;
    // The view needs a shown output window with a score; leaving is always possible.
    InstallMenuAction("menuViewPerformanceMode:", [](int32_t) { TogglePerformanceView(); }, [] {
        return PerformanceViewActive() ||
               (ScorePageCount > 0 && OutputWindowController::current() && MainWindowIsVisible(OutputWindow));
    });
}
