#include "desktop/PerformanceViewWindow.h"

#include "app/MenuCommands.h"
#include "desktop/OutputWindowController.h"
#include "editor/KeypadPresses.h"
#include "editor/OutputView.h"
#include "editor/PerformanceView.h"
#include "platform/WindowHandles.h"
#include "score/StaveStreams.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QPointer>
#include <QToolBar>

namespace {

// The window that went full screen and how it was shown before: its state, the pages pane's
// width and the bars hidden while the score fills the screen.
QPointer<QWidget> FullScreenWindow;
Qt::WindowStates StatesBefore;
int PaneWidthBefore = 0;
QList<QPointer<QWidget>> HiddenBars;
bool PointerHidden = false;

// The main window shows the score alone: no menu bar, toolbars, pages pane or scrollers.
void ShowScoreAlone(MainWindow* main)
{
    PaneWidthBefore = main->viewPagesPaneWidth();
    HiddenBars.clear();
    QList<QWidget*> bars;
    bars.append(main->menuBar());
    for (QToolBar* bar : main->findChildren<QToolBar*>())
        bars.append(bar);
    // A bar nobody hid on purpose would be shown again with the window: it is hidden explicitly.
    for (QWidget* bar : bars)
        if (bar && !(bar->isHidden() && bar->testAttribute(Qt::WA_WState_ExplicitShowHide))) {
            HiddenBars.append(bar);
            bar->hide();
        }
    main->showScrollbarsForWindowController(nullptr);
    main->setViewPagesPaneWidth(0);
}

void ShowMainWindowAgain(MainWindow* main)
{
    for (const QPointer<QWidget>& bar : HiddenBars)
        if (bar)
            bar->show();
    HiddenBars.clear();
    main->setViewPagesPaneWidth(PaneWidthBefore);
    main->showScrollbarsForWindowController(OutputWindowController::current());
}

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
        if (auto* main = dynamic_cast<MainWindow*>(w))
            ShowScoreAlone(main);
        w->showFullScreen();
        w->raise();
        w->activateWindow();
    }
    // The paging keys go to the view, wherever the focus was when the menu was chosen.
    if (OutputWindowController* c = OutputWindowController::current(); c && c->outputView())
        c->outputView()->setFocus(Qt::OtherFocusReason);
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
        if (auto* main = dynamic_cast<MainWindow*>(FullScreenWindow.data()))
            ShowMainWindowAgain(main);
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
