/*
 * Draws the playback icons and runs the small toolbar that carries the Play and Stop buttons.
 * Clicks go straight to the two callbacks given at construction, while the Play icon follows
 * updatePlayButton, which turns a state into an image name and applies it later from the event
 * loop. The view places itself in its parent at construction and again at each paint, so it picks
 * up a changed header height or view mode when it is next drawn.
 */
#include "desktop/XHWVToolbarView.h"

#include "platform/Cursors.h"
#include "platform/FloatingWindows.h"
#include "render/ScoreView.h"
#include "render/ScoreZoom.h"

#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>

#include <algorithm>

QIcon ToolbarButtonImage(const QString& name, int size)
{
    const bool play = name == QLatin1String("tb_play"), pause = name == QLatin1String("tb_pause");
    const bool both = name == QLatin1String("tb_playpause"), stop = name == QLatin1String("tb_stop");
    if (!play && !pause && !both && !stop)
        return QIcon();
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Light with a dark edge: seen on the dark ground and on a button's white hover ground.
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(QColor(240, 240, 240));
    // The margin is a quarter of the size: at 22 pixels it is 5.5, so the play triangle runs from
    // 5.5 to 16.5 with its tip at height 11.
    const double s = size, m = s * 0.25;
    const auto triangle = [&p](double left, double top, double right, double bottom) {
        QPainterPath path;
        path.moveTo(left, top);
        path.lineTo(right, (top + bottom) / 2);
        path.lineTo(left, bottom);
        path.closeSubpath();
        p.drawPath(path);
    };
    const auto bars = [&p](double left, double top, double right, double bottom) {
        // Each bar takes a third of the width, which leaves the middle third as the gap.
        const double w = (right - left) / 3;
        p.drawRect(QRectF(left, top, w, bottom - top));
        p.drawRect(QRectF(right - w, top, w, bottom - top));
    };
    if (play)
        triangle(m, m, s - m, s - m);
    else if (pause)
        bars(m, m, s - m, s - m);
    else if (both) {
        triangle(s * 0.15, m, s * 0.55, s - m);
        bars(s * 0.6, m, s * 0.85, s - m);
    } else
        p.drawRect(QRectF(m, m, s - 2 * m, s - 2 * m));
    return QIcon(pixmap);
}

XHWVToolbarView::XHWVToolbarView(QWidget* parent, std::function<void()> play, std::function<void()> stop,
                                 bool inOutputWindow)
    : QWidget(parent), inOutputWindow_(inOutputWindow)
{
    setObjectName(QStringLiteral("xhwvToolbarView"));
    const int m = ToolbarUnit;
    // With a unit of 24 the view is 12 + 48 = 60 wide and 24 high. The buttons are 22 pixels
    // square at x 1 and 25, so Stop ends at 47 and the rest is left for the slanted edge.
    resize(m / 2 + 2 * m, m);
    const auto button = [this](int x, const QString& image, std::function<void()> action) {
        auto* b = new QToolButton(this);
        b->setGeometry(x, 1, m - 2, m - 2);
        b->setAutoRaise(true);   // borderless
        b->setCheckable(true);   // a toggle button
        b->setIconSize(QSize(m - 2, m - 2));
        b->setIcon(ToolbarButtonImage(image, m - 2));
        b->setAttribute(Qt::WA_Hover);
        b->installEventFilter(this);
        QObject::connect(b, &QToolButton::clicked, [action = std::move(action)] {
            // A missing action leaves the button without effect; calling an empty std::function
            // would throw.
            if (action)
                action();
        });
        return b;
    };
    play_ = button(1, QStringLiteral("tb_play"), std::move(play));
    play_->setObjectName(QStringLiteral("playButton"));
    stop_ = button(m + 1, QStringLiteral("tb_stop"), std::move(stop));
    stop_->setObjectName(QStringLiteral("stopButton"));
    playImage_ = QStringLiteral("tb_play");
    updatePosition();
}

void XHWVToolbarView::updatePlayButton(unsigned state)
{
    QString name;
    if (state == 2)
        name = QStringLiteral("tb_pause");
    else if (state == 1)
        name = QStringLiteral("tb_playpause");
    else if (state == 0)
        name = QStringLiteral("tb_play");
    // The queued call runs after this method has returned, so it carries the name by value and
    // checks that the view still exists.
    QPointer<XHWVToolbarView> self(this);
    QMetaObject::invokeMethod(
        this, [self, name] {
            if (self)
                self->setPlayImage(name);
        },
        Qt::QueuedConnection);
}

void XHWVToolbarView::setPlayImage(const QString& name)
{
    // Recorded together with the icon, so playImage() names the image in use and not one still
    // waiting in the queue.
    playImage_ = name;
    if (play_)
        play_->setIcon(ToolbarButtonImage(name, ToolbarUnit - 2));
}

void XHWVToolbarView::updatePosition()
{
    // Qt's widgets count y downwards from the top, like a flipped view.
    const int header = inOutputWindow_ ? GetScoreViewHeaderOffset() : 0;
    // The performance view writes its page number and page map into the top left corner, where
    // the buttons would hide them: there the buttons keep to the top right corner.
    if (QWidget* parent = parentWidget(); inOutputWindow_ && OutputViewState.performanceView && parent) {
        // The parent's right edge serves until a child named outputView is found; then that view's
        // top right corner, in the parent's coordinates, takes over.
        QPoint corner(parent->width(), 0);
        if (auto* view = parent->findChild<QWidget*>(QStringLiteral("outputView")))
            corner = view->mapTo(parent, QPoint(view->width(), 0));
        // With the corner at 800 and a width of 60 the view goes to x 739, one pixel short of the
        // edge; in a parent too narrow for that it stops at 0.
        move(std::max(0, corner.x() - width() - 1), corner.y());
        return;
    }
    move(inOutputWindow_ ? 1 : 0, header);
}

void XHWVToolbarView::paintEvent(QPaintEvent*)
{
    // Moving to the place the view already has changes nothing, so painting doesn't keep setting
    // off further moves.
    updatePosition();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double alpha = FloatingSettings.translucentWindows ? 0.75 : 0.99609375;
    QColor ground(0, 0, 0);
    ground.setAlphaF(alpha);
    // The ground runs the view's full width along its top and slants in to twice its height at
    // the bottom.
    const double w = width(), h = height();
    QPainterPath shape;
    shape.moveTo(0, h);
    shape.lineTo(0, 0);
    shape.lineTo(w, 0);
    // At a height of 24 the bottom edge ends at 48, just past the Stop button's right side at 47,
    // while the top runs on to 60.
    shape.lineTo(2 * h, h);
    shape.closeSubpath();
    p.fillPath(shape, ground);
}

bool XHWVToolbarView::eventFilter(QObject* watched, QEvent* event)
{
    auto* b = qobject_cast<QToolButton*>(watched);
    if (b && (b == play_ || b == stop_)) {
        if (event->type() == QEvent::Enter) {
            b->setStyleSheet(QStringLiteral("background: white;"));
            SetArrowCursor();
        } else if (event->type() == QEvent::Leave) {
            b->setStyleSheet(QString());
        }
    }
    // Hovering is only observed: the base call returns false, so the button still gets its own
    // Enter and Leave events.
    return QWidget::eventFilter(watched, event);
}
