/*
 * Records the choice in the environment, which Qt reads as the application object is made; an
 * empty QT_QPA_PLATFORM counts as unset.
 */
#include "desktop/QtPlatformChoice.h"

#include <QByteArray>
#include <QtGlobal>

void ChooseWindowPlatform()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                         qgetenv("XDG_SESSION_TYPE") == "wayland";
    if (wayland)
        qputenv("QT_QPA_PLATFORM", "xcb");
}
