/*
 * Joins a window controller's viewport to a pair of scroll bars and converts between Qt's bar
 * values and the fractions and hit parts used elsewhere. The bars are placed once, then their user
 * actions flow out through one callback, while offsets and knob sizes flow back in through the two
 * show functions. A view's redraws can be routed to the window drawing, and a relay object passes
 * resizes and window events on to whoever supplied its callbacks.
 */
#include "desktop/ScrollerPair.h"

#include "desktop/DocumentView.h"
#include "desktop/MainWindow.h"
#include "desktop/WindowController.h"
#include "platform/DrawContext.h"
#include "platform/DrawPrimitives.h"
#include "render/WindowDrawing.h"

#include <QEvent>
#include <QGridLayout>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

QGridLayout* PlaceViewAndScrollers(WindowController* controller, QWidget* frame, QWidget* viewport, MainWindow* main,
                                   bool output, std::function<void(bool vertical, int action)> action)
{
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(viewport, 0, 0);
    // The window layer counts the scrollers' strips as part of the window.
    const auto [vertical, horizontal] = MainWindow::TakeScrollers(main, output, frame);
    vertical->setFixedWidth(ScrollerThickness);
    horizontal->setFixedHeight(ScrollerThickness);
    grid->addWidget(vertical, 0, 1);
    grid->addWidget(horizontal, 1, 0);
    // The strips stay the scrollers' while they are hidden.
    grid->setColumnMinimumWidth(1, ScrollerThickness);
    grid->setRowMinimumHeight(1, ScrollerThickness);
    controller->setVerticalScroller(vertical);
    controller->setHorizontalScroller(horizontal);
    QObject::connect(vertical, &QScrollBar::actionTriggered, [action](int a) { action(true, a); });
    QObject::connect(horizontal, &QScrollBar::actionTriggered, [action](int a) { action(false, a); });
    return grid;
}

// Everything that is neither a page step nor no action counts as 2, so single steps, knob drags
// and jumps to either end share that part.
int ScrollerHitPart(int qtAction)
{
    switch (qtAction) {
    case QAbstractSlider::SliderPageStepSub: return 1;
    case QAbstractSlider::SliderPageStepAdd: return 3;
    case QAbstractSlider::SliderNoAction: return 0;
    default: return 2;
    }
}

void ShowScrollerFraction(QScrollBar* bar, double fraction)
{
    if (!bar)
        return;
    // The earlier blocking state is put back afterwards, so a caller that had already blocked the
    // bar keeps it blocked.
    const bool blocked = bar->blockSignals(true);
    bar->setSliderPosition(static_cast<int>(std::lround(fraction * bar->maximum())));
    bar->blockSignals(blocked);
}

void ShowScrollerKnobProportion(QScrollBar* bar, double proportion)
{
    if (!bar || std::isnan(proportion))
        return;
    // Qt's knob covers pageStep / (range + pageStep) of the track.
    const int max = bar->maximum();
    // Solves page / (max + page) = proportion for page: with max 300 and proportion 0.25 the page
    // is 75 / 0.75 = 100, and 100 / 400 is 0.25 again. A proportion of 1 or more would make the
    // divisor zero or negative, so it takes the range itself.
    const int page = proportion >= 1 ? std::max(1, max)
                                     : static_cast<int>(std::lround(std::max(0.0, proportion) * max / (1 - proportion)));
    bar->setPageStep(std::max(1, page));
}

void DrawViewByWindowDrawing(DocumentView* view, const window_handle* window)
{
    if (!view || !window)
        return;
    // The lambda keeps the pointer, not the handle, so the variable pointed to must outlive the
    // handler.
    view->setRedrawHandler([window](QImage& image, const QRect& rect) {
        QPainter painter(&image);
        painter.setClipRect(rect);
        DrawContext* context = DrawContext_Create(&painter);
        IntRect r;
        r.top = rect.top();
        r.left = rect.left();
        // QRect's bottom and right are the last pixels inside, while these edges lie one past
        // them: a top of 10 and height of 5 give bottom() 14 and an edge of 15.
        r.bottom = rect.bottom() + 1;
        r.right = rect.right() + 1;
        DrawWindowContent(*window, 0, 0, context, r);
        DrawContext_Destroy(context);
    });
}

WindowEventRelay::WindowEventRelay(QWidget* window, QWidget* viewport, std::function<void()> viewportResized,
                                   std::function<bool(QEvent*)> windowEvent)
    : QObject(window), window_(window), viewport_(viewport), resized_(std::move(viewportResized)),
      windowEvent_(std::move(windowEvent))
{
    window->installEventFilter(this);
    viewport->installEventFilter(this);
}

bool WindowEventRelay::eventFilter(QObject* watched, QEvent* event)
{
    // Returning false lets the viewport handle its own resize as well. For the window, the
    // callback's result decides: true stops the event there.
    if (watched == viewport_ && event->type() == QEvent::Resize) {
        if (resized_)
            resized_();
        return false;
    }
    if (watched == window_ && windowEvent_)
        return windowEvent_(event);
    return false;
}
