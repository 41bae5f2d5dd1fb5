// The application-wide event filter that keeps the core's key state (held keys and modifiers, and
// whether the program is in front) up to date on the main thread, for the views and the reading
// task's Escape polling.
#pragma once

#include <QObject>

class InputFilter : public QObject
{
public:
    explicit InputFilter(QObject* parent = nullptr) : QObject(parent) {}
    // Installs one filter on the application (once).
    static void Install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
