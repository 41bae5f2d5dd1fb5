/*
 * Shows a backing image on screen and passes input on to the core. A paint first lets the redraw
 * handler update the dirty rectangle of the image, then copies that rectangle to the widget.
 * Presses become click blocks, moves update the shared pointer state, and keys go to the installed
 * handler.
 */
#include "desktop/DocumentView.h"

#include "desktop/KeyTable.h"
#include "platform/MouseClicks.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

DocumentView::DocumentView(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background, so paintEvent must cover the whole dirty rectangle
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void DocumentView::paintEvent(QPaintEvent* event)
{
    if (image_.size() != size())
        image_ = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    if (redraw_)
        redraw_(image_, event->rect());
    QPainter painter(this);
    painter.drawImage(event->rect(), image_, event->rect());
}

void DocumentView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The old content stays in the corner it was drawn in until the next redraw.
    QImage resized(size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so the area uncovered by growing is whitened first.
    resized.fill(Qt::white);
    if (!image_.isNull()) {
        QPainter painter(&resized);
        painter.drawImage(0, 0, image_);
    }
    // Stored before the handler runs, so that drawing from there lands in the new image.
    image_ = resized;
    if (resized_)
        resized_();
}

// The order of tests sets the priority: Option wins over Control, and a double click ignores
// Control.
std::int32_t ClickButtonCode(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, bool isDouble)
{
    if (button == Qt::RightButton)
        return kClickSecondary;
    if (button != Qt::LeftButton)
        return kClickOther;
    const bool option = modifiers & Qt::AltModifier;
    if (isDouble)
        return option ? kClickDoubleOption : kClickDouble;
    if (option)
        return kClickSingleOption;
    if (modifiers & Qt::MetaModifier)
        return kClickSingleControl;
    return kClickSingle;
}

void DocumentView::press(QMouseEvent* event, bool isDouble)
{
    const QPoint p = event->position().toPoint();
    MouseClickBlock click;
    click.mouse.x = p.x();
    // The click block takes y negated, while the tracker below gets it as it is: a press at y 30
    // gives -30 here and 30 there.
    click.mouse.y = -p.y();
    click.mouse.buttons = ClickButtonCode(event->button(), event->modifiers(), isDouble);
    click.mouse.window = window_;
    click.mouse.icon = -1;
    if (click.mouse.buttons == kClickSingle)
        TrackMouseDown(window_, static_cast<std::int16_t>(p.x()), static_cast<std::int16_t>(p.y()),
                       kPressCodeSingle);
    // A nonzero answer ends the press at once, so later moves are not tracked as its drag.
    if (dispatchMouseClick(&click, 0))
        MouseTracker.pressed = false;
}

void DocumentView::mousePressEvent(QMouseEvent* event) { press(event, false); }
void DocumentView::mouseDoubleClickEvent(QMouseEvent* event) { press(event, true); }

void DocumentView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    // The vertical coordinate comes first: x 120, y 45 is stored as {45, 120}.
    const PointerPoint point{static_cast<std::int16_t>(p.y()), static_cast<std::int16_t>(p.x())};
    PointerWindow = window_;
    LastPointerEventWindow = window_;
    LastPointerEventPosition = point;
    StorePointerPosition(point);
    TrackMouseDragged(window_, p.x(), p.y(), dragIcon_);
}

void DocumentView::mouseReleaseEvent(QMouseEvent*) { TrackMouseUp(window_); }

void DocumentView::enterEvent(QEnterEvent* event)
{
    PointerWindow = window_;
    QWidget::enterEvent(event);
}

void DocumentView::keyPressEvent(QKeyEvent* event)
{
    // Without a handler the base class ignores the key, which lets it travel on to the parent
    // widget.
    if (!key_) {
        QWidget::keyPressEvent(event);
        return;
    }
    key_(KeyWordFromEvent(event));
}
