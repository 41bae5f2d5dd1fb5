#include "desktop/QuiverelView.h"

#include "app/HandwritingInputView.h"
#include "desktop/FileDropEvents.h"
#include "desktop/KeyTable.h"
#include "handwriting/HandwritingDeferredCalls.h"
#include "handwriting/HandwritingPenInput.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "platform/Clocks.h"
#include "platform/DrawContext.h"
#include "platform/DrawPrimitives.h"
#include "platform/WindowHandles.h"
#include "render/WindowDrawing.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QShowEvent>
#include <QTimer>
#include <QWheelEvent>

#include <cstdint>

namespace {

struct ViewPoint {
    std::int16_t x, y;
};

ViewPoint PointAt(const QPointF& p)
{
    return ViewPoint{static_cast<std::int16_t>(static_cast<int>(p.x())), static_cast<std::int16_t>(static_cast<int>(p.y()))};
}

ViewPoint PointOf(const QSinglePointEvent* event)
{
    return PointAt(event->position());
}

// Qt's wheel reports eighths of a degree, 120 to a notch; the core counts a notch as 1.
constexpr double kEighthsPerNotch = 120;

} // namespace

QuiverelView::QuiverelView(QWidget* parent) : DocumentView(parent)
{
    // The whole bounds are drawn, whatever part of the view needs it.
    setAttribute(Qt::WA_AcceptTouchEvents);
    setRedrawHandler([this](QImage& image, const QRect&) {
        QPainter painter(&image);
        DrawContext* context = DrawContext_Create(&painter);
        IntRect bounds;
        bounds.top = 0;
        bounds.left = 0;
        bounds.bottom = height();
        bounds.right = width();
        DrawWindowContent(HandwritingWindow, 0, 0, context, bounds);
        DrawContext_Destroy(context);
    });
    setAcceptDrops(true);
    tick = new QTimer(this);
    tick->setInterval(kHandwritingTickMs);
    connect(tick, &QTimer::timeout, this, [] { handwritingTimerTick(); });
}

void QuiverelView::showEvent(QShowEvent* event)
{
    DocumentView::showEvent(event);
    // The score may have been opened before the view had its size, when the current part's row
    // had no extent yet: the view is laid out again now that it has one.
    viewSizeChanged();
    tick->start();
}

void QuiverelView::resizeEvent(QResizeEvent* event)
{
    DocumentView::resizeEvent(event);
    viewSizeChanged();
}

void QuiverelView::viewSizeChanged()
{
    if (IsRealWindowHandle(HandwritingWindow)) {
        handwritingViewResized();
        return;
    }
    // The window is shown and sized while it is being made, before its handle is stored: the
    // layer measures the view through that handle and would lay it out (its canvas bar too) for no
    // width at all. It is laid out once the making is over.
    QTimer::singleShot(0, this, [] {
        if (IsRealWindowHandle(HandwritingWindow))
            handwritingViewResized();
    });
}

void QuiverelView::hideEvent(QHideEvent* event)
{
    tick->stop();
    DocumentView::hideEvent(event);
}

void QuiverelView::dragEnterEvent(QDragEnterEvent* event) { AcceptFileDragEvent(event); }
void QuiverelView::dragMoveEvent(QDragMoveEvent* event) { AcceptFileDragEvent(event); }
void QuiverelView::dropEvent(QDropEvent* event) { OpenDroppedFilesEvent(event); }

void QuiverelView::press(QSinglePointEvent* event, int clickCount)
{
    const InputEventMoment moment(event->timestamp());
    const ViewPoint p = PointOf(event);
    const bool right = event->button() == Qt::RightButton;
    HandwritingViewPressed(p.x, p.y, right ? 1 : 0, clickCount);
    // No pen has a right button: it stands for holding the pen still where it pressed.
    if (right)
        onPenHold();
    update();
}

void QuiverelView::mousePressEvent(QMouseEvent* event) { press(event, 1); }
void QuiverelView::mouseDoubleClickEvent(QMouseEvent* event) { press(event, 2); }

void QuiverelView::mouseMoveEvent(QMouseEvent* event)
{
    const InputEventMoment moment(event->timestamp());
    const ViewPoint p = PointOf(event);
    HandwritingViewPointerMoved(p.x, p.y);
    update();
}

void QuiverelView::mouseReleaseEvent(QMouseEvent* event)
{
    const InputEventMoment moment(event->timestamp());
    const ViewPoint p = PointOf(event);
    HandwritingViewReleased(p.x, p.y);
    update();
}

void QuiverelView::tabletEvent(QTabletEvent* event)
{
    // Taken here, so that Qt makes no mouse events of the pen as well.
    event->accept();
    const InputEventMoment moment(event->timestamp());
    const ViewPoint p = PointOf(event);
    switch (event->type()) {
    case QEvent::TabletPress:
        press(event, 1);
        return;
    case QEvent::TabletMove:
        HandwritingViewPointerMoved(p.x, p.y);
        break;
    case QEvent::TabletRelease:
        HandwritingViewReleased(p.x, p.y);
        break;
    default:
        return;
    }
    update();
}

bool QuiverelView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        auto* touch = static_cast<QTouchEvent*>(event);
        const InputEventMoment moment(touch->timestamp());
        for (const QEventPoint& point : touch->points()) {
            const ViewPoint p = PointAt(point.position());
            const int phase = point.state() == QEventPoint::Pressed    ? 0
                              : point.state() == QEventPoint::Released ? 2
                              : point.state() == QEventPoint::Updated  ? 1
                                                                       : -1;
            if (phase >= 0)
                HandwritingViewTouched(point.id(), phase, p.x, p.y);
        }
        event->accept();
        update();
        return true;
    }
    case QEvent::TouchCancel:
        HandwritingViewTouchesCancelled();
        event->accept();
        return true;
    default:
        return DocumentView::event(event);
    }
}

void QuiverelView::wheelEvent(QWheelEvent* event)
{
    const QPoint eighths = event->angleDelta();
    HandwritingViewWheel(eighths.x() / kEighthsPerNotch, eighths.y() / kEighthsPerNotch,
                         (event->modifiers() & Qt::AltModifier) != 0);
    event->accept();
}

void QuiverelView::keyPressEvent(QKeyEvent* event) { HandwritingViewKey(KeyWordFromEvent(event)); }

HandwritingWindowController::HandwritingWindowController(QWidget* parent)
    : WindowController(DocumentWindowKind::Handwriting, new QWidget(parent), nullptr)
{
    window()->setObjectName(QStringLiteral("window"));
    auto* view = new QuiverelView(window());
    auto* grid = new QGridLayout(window());
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(view, 0, 0);
    setView(view);
}

namespace {

// The handwriting window's top level during presentation, and its state before.
QPointer<QWidget> HandwritingWindowWidget;
QPointer<QWidget> PresentedWindow;
Qt::WindowStates StatesBeforePresentation;

void EnterPresentation()
{
    QWidget* w = HandwritingWindowWidget ? HandwritingWindowWidget->window() : nullptr;
    if (!w)
        return;
    PresentedWindow = w;
    StatesBeforePresentation = w->windowState();
    w->showFullScreen();
    w->raise();
    w->activateWindow();
}

void LeavePresentation()
{
    if (!PresentedWindow)
        return;
    // A window that was full screen before stays so.
    if (!(StatesBeforePresentation & Qt::WindowFullScreen)) {
        PresentedWindow->setWindowState(StatesBeforePresentation & ~Qt::WindowFullScreen);
        PresentedWindow->show();
    }
    PresentedWindow = nullptr;
}

} // namespace

void InstallHandwritingWindowController()
{
    SetWindowControllerFactory(DocumentWindowKind::Handwriting, [](DocumentWindowKind, QWidget* parent) {
        auto* controller = new HandwritingWindowController(parent);
        HandwritingWindowWidget = controller->window();
        return std::unique_ptr<WindowController>(controller);
    });
    ViewServices().enterPresentation = EnterPresentation;
    ViewServices().leavePresentation = LeavePresentation;
}
