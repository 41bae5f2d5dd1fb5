// The scanned-page window: its view draws the page through the core at the core's scroll offsets
// and hands presses, motion, the wheel and keys to the core; the window takes the main window's
// scanned-page scroller pair. Also the detail window's view. Installed with
// InstallScannedWindowController.
#pragma once

#include "desktop/DocumentView.h"
#include "desktop/MainWindow.h"
#include "desktop/WindowController.h"

#include <QPointer>
#include <QToolBar>

class ScannedView : public DocumentView
{
public:
    explicit ScannedView(QWidget* viewport);

    // The document's size; the view itself stays its viewport's size, as the core draws at its
    // own scroll offsets.
    void setDocumentMinimumSize(QSize size) override;
    int minimumWidth() const { return documentMinimumSize().width(); }
    int minimumHeight() const { return documentMinimumSize().height(); }
    void fitToViewport();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void press(QMouseEvent* event, bool isDouble);
};

class ScannedWindowController : public WindowController
{
public:
    explicit ScannedWindowController(QWidget* parent);
    ~ScannedWindowController() override;

    ScannedView* scannedView() const { return view_; }
    QWidget* viewport() const { return viewport_; }
    MainWindow* mainWindow() const { return main_; }
    // The window's toolbar (page steps, zooms, turning the page, its staves): on the main window
    // while this window is shown.
    QToolBar* toolbar() const { return toolbar_; }
    void validateToolbar();

    void setHandle(window_handle handle) override;
    void windowDidBecomeKey() override;
    // A scroller's action in Qt's terms.
    void scrollerAction(bool vertical, int action);

    static ScannedWindowController* current();

private:
    bool filterWindowEvent(QEvent* event);

    QPointer<MainWindow> main_;
    QPointer<QWidget> viewport_;
    QPointer<ScannedView> view_;
    QPointer<QObject> filter_;
    QPointer<QToolBar> toolbar_;
};

// Sizes the knob of the window's vertical or horizontal scroller to a proportion of its track
// (0-1; not a number: unchanged).
void SetScannedKnobProportion(bool vertical, double proportion);

// The scanner-preview and stave overlays drawn with the page into a painter (view pixels).
void PaintScannedPage(QPainter* painter, const QRect& clip);

// Makes every scanned-page window from now on a ScannedWindowController, the detail window's view
// the detail drawing's, and installs the window's calls into the core.
void InstallScannedWindowController();
