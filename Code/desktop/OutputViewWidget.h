// The output window's view: its backing image is drawn by the page drawing at the program's own
// scroll offsets, and its presses, motion, wheel and keys go to the output view's core. It is as
// large as its viewport: its minimum size is the document's extent, which the scrollers cover.
// (Named apart from the output housekeeping's record OutputView, which shares the program's names.)
#pragma once

#include "desktop/DocumentView.h"

#include <QPointer>

class OutputViewWidget : public DocumentView
{
public:
    explicit OutputViewWidget(QWidget* viewport);

    void setDocumentMinimumSize(QSize size) override;
    // Sizes the view to its viewport.
    void fitToViewport();
    // The overlay whose area pointer motion over the view leaves alone.
    void setToolbarView(QWidget* toolbar) { toolbar_ = toolbar; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // Tab and Shift-Tab are the score's keys (they step through its items): the focus stays.
    bool focusNextPrevChild(bool next) override;

private:
    void press(QMouseEvent* event, int clickCount);
    QPointer<QWidget> toolbar_;
};
