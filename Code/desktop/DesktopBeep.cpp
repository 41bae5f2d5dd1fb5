#include "desktop/DesktopBeep.h"

#include <QApplication>

void DesktopSystemBeep()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
}
