#include "desktop/IdleTimer.h"

#include "platform/IdleCallbacks.h"

#include <QApplication>

IdleTimer::IdleTimer(QObject* parent) : QTimer(parent)
{
    setInterval(200);
    setTimerType(Qt::CoarseTimer);
    QObject::connect(this, &QTimer::timeout, [] { Tick(); });
}

bool IdleTimer::Tick()
{
    // Idle work waits while a modal dialog runs or a menu is open.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return false;
    return runIdleCallbacks(CurrentIdleOwner, CurrentIdleKey);
}
