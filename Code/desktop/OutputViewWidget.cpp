/*
 * Translates Qt's paint, mouse, wheel and key input into calls on the output view's core and keeps
 * no scroll offset of its own. Pointer positions pass through ViewX and ViewY, so the core gets
 * whole pixels with y counted from below the header band. Drawing goes the other way: the redraw
 * handler lends the core a painter on the backing image.
 */
#include "desktop/OutputViewWidget.h"

#include "desktop/KeyTable.h"
#include "editor/OutputScrolling.h"
#include "editor/OutputView.h"
#include "platform/DrawContext.h"
#include "render/ScoreZoom.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace {
// The view's y with the header band above the page removed.
std::int32_t ViewY(const QPointF& p)
{
    // With a band of 40, y 100 becomes 60, and y 30, inside the band, becomes -10.
    return static_cast<std::int32_t>(std::trunc(p.y() - GetScoreViewHeaderOffset()));
}
std::int32_t ViewX(const QPointF& p) { return static_cast<std::int32_t>(std::trunc(p.x())); }
}

OutputViewWidget::OutputViewWidget(QWidget* viewport) : DocumentView(viewport)
{
    setObjectName(QStringLiteral("outputView"));
    setRedrawHandler([this](QImage& image, const QRect& rect) {
        QPainter painter(&image);
        painter.setClipRect(rect);
        DrawContext* context = DrawContext_Create(&painter);
        // QRect's right and bottom are the last pixels inside, while the call gets the edges one
        // past them: left 10 and width 20 pass 10 and 30.
        const bool drawn = DrawOutputViewRect(context, rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1);
        DrawContext_Destroy(context);
        if (!drawn)
            painter.fillRect(rect, palette().window());
    });
    setKeyHandler([](std::uint32_t keyWord) { OutputViewKeyDown(keyWord); });
}

void OutputViewWidget::setDocumentMinimumSize(QSize size)
{
    // The base class takes the document's extent first; the widget's real size still follows the
    // viewport.
    DocumentView::setDocumentMinimumSize(size);
    fitToViewport();
}

void OutputViewWidget::fitToViewport()
{
    const QWidget* viewport = parentWidget();
    const OutputFrameSize size = OutputViewFrameSize(viewport ? viewport->width() : 0, viewport ? viewport->height() : 0);
    setGeometry(0, 0, size.width, size.height);
}

void OutputViewWidget::paintEvent(QPaintEvent* event) { DocumentView::paintEvent(event); }

void OutputViewWidget::press(QMouseEvent* event, int clickCount)
{
    // Other buttons give -1 and leave before the modifiers are stored.
    const int button = event->button() == Qt::RightButton ? 1 : event->button() == Qt::LeftButton ? 0 : -1;
    if (button < 0)
        return;
    const Qt::KeyboardModifiers m = event->modifiers();
    StoreModifierKeys(m);
    OutputViewMouseDown(ViewX(event->position()), ViewY(event->position()), button, clickCount,
                        m & Qt::AltModifier, m & Qt::MetaModifier);
}

void OutputViewWidget::mousePressEvent(QMouseEvent* event) { press(event, 1); }
// Qt sends a double click as press, release, double click, release, so the core sees count 1 and
// then 2.
void OutputViewWidget::mouseDoubleClickEvent(QMouseEvent* event) { press(event, 2); }

void OutputViewWidget::mouseMoveEvent(QMouseEvent* event)
{
    // Motion over the play and stop overlay (a drag that began in the view reaches the view
    // there too) is the overlay's.
    if (toolbar_ && toolbar_->isVisible() &&
        toolbar_->rect().contains(toolbar_->mapFromGlobal(event->globalPosition()).toPoint()))
        return;
    OutputViewPointerMoved(ViewX(event->position()), ViewY(event->position()), event->buttons() != Qt::NoButton);
}

void OutputViewWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return;
    OutputViewMouseUp(event->modifiers() & Qt::AltModifier);
}

void OutputViewWidget::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    OutputViewPointerEntered(ViewX(event->position()), ViewY(event->position()));
}

void OutputViewWidget::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    OutputViewPointerExited();
}

void OutputViewWidget::wheelEvent(QWheelEvent* event)
{
    // The core counts 16 pixels per unit of wheel motion: a touchpad's pixels count one for one, a
    // wheel's notch as the system's lines per notch.
    double dx = 0, dy = 0;
    if (!event->pixelDelta().isNull()) {
        // A touchpad move of 40 pixels gives 2.5 units.
        dx = event->pixelDelta().x() / 16.0;
        dy = event->pixelDelta().y() / 16.0;
    } else {
        const double lines = QApplication::wheelScrollLines();
        // One notch is 120 in angleDelta, so at 3 lines per notch it gives 3 units, or 48 pixels.
        dx = event->angleDelta().x() / 120.0 * lines;
        dy = event->angleDelta().y() / 120.0 * lines;
    }
    if (ScrollOutputByWheel(dx, dy, event->modifiers() & Qt::ShiftModifier))
        update();
    // Accepted even when nothing scrolled, which keeps the event from going on to the parent
    // widget.
    event->accept();
}

// On false, Qt hands Tab to the key press handler like an ordinary key.
bool OutputViewWidget::focusNextPrevChild(bool) { return false; }
