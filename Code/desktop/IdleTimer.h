// The repeating 0.2 s timer that runs the idle-callback table on the main thread; it leaves the
// table alone while a modal dialog runs its own loop or a menu is open.
#pragma once

#include <QTimer>

class IdleTimer : public QTimer
{
public:
    explicit IdleTimer(QObject* parent = nullptr);
    // One tick: runs the table unless a modal dialog or a menu is open; true when a callback ran.
    static bool Tick();
};
