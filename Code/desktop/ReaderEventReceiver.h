// The main-thread receiver of the reading task's events: each posted 'ZRdr' event reaches
// handleReaderEvent on the main thread, in the order it was posted.
#pragma once

#include <QEvent>
#include <QObject>

#include <cstdint>

class ReaderEventReceiver : public QObject
{
public:
    static QEvent::Type EventType();
    explicit ReaderEventReceiver(QObject* parent = nullptr) : QObject(parent) {}
    // Posts from any thread.
    void Post(std::uint32_t eventClass, std::uint32_t kind);
    // Status of the last event handled (0 handled, -9874 not).
    std::int32_t lastStatus() const { return lastStatus_; }
    // From the shut-down on, events are dropped unhandled: the end of a read that arrives after the
    // close would otherwise build its windows over a core already shut down.
    void Close() { closed_ = true; }

protected:
    bool event(QEvent* event) override;

private:
    std::int32_t lastStatus_ = 0;
    bool closed_ = false;
};
