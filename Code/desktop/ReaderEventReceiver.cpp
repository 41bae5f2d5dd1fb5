/*
 * Carries a class and kind pair from whichever thread posts it to handleReaderEvent, by way of
 * Qt's event queue.
 */
#include "desktop/ReaderEventReceiver.h"

#include "platform/ReaderEvents.h"

#include <QCoreApplication>

namespace {

class ReaderQtEvent : public QEvent
{
public:
    ReaderQtEvent(std::uint32_t eventClass, std::uint32_t kind)
        : QEvent(ReaderEventReceiver::EventType()), record{eventClass, kind}
    {
    }
    ReaderEventRecord record;
};

}  // namespace

QEvent::Type ReaderEventReceiver::EventType()
{
    // C++ runs this initialiser once even when threads meet here, so Post and event() agree on one
    // number.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void ReaderEventReceiver::Post(std::uint32_t eventClass, std::uint32_t kind)
{
    // Events of one priority posted to one receiver are delivered in the order of posting.
    QCoreApplication::postEvent(this, new ReaderQtEvent(eventClass, kind), Qt::NormalEventPriority);
}

bool ReaderEventReceiver::event(QEvent* event)
{
    if (event->type() != EventType())
        return QObject::event(event);
    // A dropped event still counts as consumed; only lastStatus_ tells that nobody handled it.
    if (closed_) {
        lastStatus_ = kEventNotHandled;
        return true;
    }
    lastStatus_ = handleReaderEvent(nullptr, &static_cast<ReaderQtEvent*>(event)->record, nullptr);
    return true;
}
