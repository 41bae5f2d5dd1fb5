/*
 * Counts each requested alert, and sounds it only while a QApplication exists.
 */
#include "desktop/DesktopBeep.h"

#include <QApplication>

namespace {
int beeps = 0;
}

int DesktopBeepCount() { return beeps; }

void DesktopSystemBeep()
{
    ++beeps;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
}
