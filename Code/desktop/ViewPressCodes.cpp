/*
 * Turns button presses on a document view into click blocks before the view handles them. The
 * constructor makes the object an event filter on the view; a press then gets its code from the
 * rule and is dispatched from inside the filter.
 */
#include "desktop/ViewPressCodes.h"
#include "desktop/DocumentView.h"
#include "platform/MouseClicks.h"

#include <QMouseEvent>

ViewPressCodes::ViewPressCodes(DocumentView* view, PressCodeRule rule, bool noDragWithControl)
    : QObject(view), view_(view), rule_(std::move(rule)), noDragWithControl_(noDragWithControl)
{
    view->installEventFilter(this);
}

bool ViewPressCodes::eventFilter(QObject*, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint p = mouse->position().toPoint();
    if (type == QEvent::MouseMove) {
        if (!noDragWithControl_ || !(mouse->modifiers() & Qt::ControlModifier))
            return false;
        // PointerPoint takes the vertical coordinate first: a pointer at x 30, y 12 is stored as
        // {12, 30}.
        const PointerPoint point{static_cast<std::int16_t>(p.y()), static_cast<std::int16_t>(p.x())};
        PointerWindow = LastPointerEventWindow = view_->windowHandle();
        LastPointerEventPosition = point;
        StorePointerPosition(point);
        return true;
    }
    const std::int32_t code =
        rule_(type == QEvent::MouseButtonDblClick, (mouse->modifiers() & Qt::AltModifier) != 0);
    // Returning true ends Qt's delivery, so a press refused by the rule doesn't reach the view
    // either.
    if (code < 0)
        return true;
    MouseClickBlock click;
    click.mouse.x = p.x();
    // The click's y axis points up: 12 pixels below the top becomes -12.
    click.mouse.y = -p.y();
    click.mouse.buttons = code;
    click.mouse.window = view_->windowHandle();
    click.mouse.icon = 0;
    dispatchMouseClick(&click, 0);
    return true;
}

std::int32_t OutputImagePressCode(bool isDouble, bool option)
{
    if (isDouble)
        return option ? kClickDoubleOption : kClickDouble;
    return option ? kClickSingleOption : kClickSingle;
}
