// The handwriting window's view and controller: the view draws the handwriting window over its
// whole bounds and hands pointer, tablet, touch, wheel and key events to the core's handwriting
// view, in the window's own coordinates (y downwards); a tablet's pen arrives as the mouse, the
// fingers of a touch screen by their own ids, the right button holding. While shown it runs the
// window's 0.1 s tick and takes dropped files.
#pragma once

#include "desktop/DocumentView.h"
#include "desktop/WindowController.h"

class QSinglePointEvent;
class QTabletEvent;
class QTimer;

class QuiverelView : public DocumentView
{
public:
    explicit QuiverelView(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;
    bool event(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // Qt offers a key to the menus' shortcuts before the view: what reaches here no menu took.
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // The writing area follows the rows, which follow the view's size.
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void press(QSinglePointEvent* event, int clickCount);
    // The handwriting layer told of the view's size, once the window's handle names it.
    void viewSizeChanged();
    QTimer* tick = nullptr;
};

// The tick's interval; a deferred call asked for sooner runs at the next tick.
constexpr int kHandwritingTickMs = 100;

class HandwritingWindowController : public WindowController
{
public:
    explicit HandwritingWindowController(QWidget* parent);
};

// The handwriting window is made with this view; its presentation (the window that holds it over
// the whole screen, and back) is installed into the handwriting view.
void InstallHandwritingWindowController();
