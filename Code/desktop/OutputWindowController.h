// The output window: the output view in a viewport with the main window's two output scrollers
// beside and below it, and its toolbar (page-step buttons and the page number) shown in the main window while the output window
// is. Installed as the controller of the output window with InstallOutputWindowController.
#pragma once

#include "desktop/MainWindow.h"
#include "desktop/OutputViewWidget.h"
#include "desktop/XHWVToolbarView.h"
#include "desktop/WindowController.h"

#include <QLabel>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>

class OutputWindowController : public WindowController
{
public:
    explicit OutputWindowController(QWidget* parent);
    ~OutputWindowController() override;

    OutputViewWidget* outputView() const { return view_; }
    QWidget* viewport() const { return viewport_; }
    QToolBar* toolbar() const { return toolbar_; }
    QToolButton* prevOutputPageToolbarItem() const { return prev_; }
    QToolButton* nextOutputPageToolbarItem() const { return next_; }
    QLabel* currentPage() const { return currentPage_; }
    QLabel* numberPages() const { return numberPages_; }
    // The main window the output window lies in (none for a window made elsewhere).
    MainWindow* mainWindow() const { return main_; }
    // The play and stop overlay over the view's top-left corner.
    XHWVToolbarView* xhwvToolbarView() const { return toolbarView_; }
    // Its two actions: playback starts, pauses or resumes; playback stops.
    void playButton();
    void stopButton();

    void setHandle(window_handle handle) override;
    void windowDidBecomeKey() override;
    void setPageNumber(const QString& page, const QString& count);
    // Enables the page-step buttons by the current page and the page count.
    void validateToolbar();

    // The controller of the output window now shown (none while there is no output window).
    static OutputWindowController* current();

private:
    bool filterWindowEvent(QEvent* event);
    void scrollerAction(bool vertical, int action);

    QPointer<MainWindow> main_;
    QPointer<XHWVToolbarView> toolbarView_;
    QPointer<QWidget> viewport_;
    QPointer<OutputViewWidget> view_;
    QPointer<QToolBar> toolbar_;
    QPointer<QToolButton> prev_, next_;
    QPointer<QLabel> currentPage_, numberPages_;
    QPointer<QObject> filter_;   // a child of the window, which may go first
};

// Makes every output window from now on an OutputWindowController and installs the output view's
// conversions and the scrollers' calls into the core.
void InstallOutputWindowController();
