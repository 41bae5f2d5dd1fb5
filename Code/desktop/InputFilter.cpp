/*
 * Watches input events passing through the application and mirrors them into the core's key state:
 * key events set single keys and modifiers, mouse and wheel events refresh the modifiers, and
 * losing the front clears held keys. It swallows nothing, since eventFilter ends in the base
 * class, which answers false.
 */
#include "desktop/InputFilter.h"

#include "desktop/KeyTable.h"
#include "platform/Keys.h"

#include <QApplication>
#include <QInputEvent>
#include <QKeyEvent>

void InputFilter::Install()
{
    static InputFilter* filter = nullptr;
    // Without an application the pointer stays null, so a later call can still install the filter.
    if (filter || !qApp)
        return;
    filter = new InputFilter(qApp);
    qApp->installEventFilter(filter);
    SetApplicationFrontState(QGuiApplication::applicationState() == Qt::ApplicationActive ? 1 : 0);
}

bool InputFilter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Auto-repeat sends release and press pairs while the key stays down.
        if (!key->isAutoRepeat()) {
            const std::uint32_t vk = VirtualKeyFromQt(key->key(), key->modifiers(), X11KeyCodeOf(key));
            SetKeyDown(vk, event->type() == QEvent::KeyPress);
        }
        // Comes after SetKeyDown, so the event's modifiers have the last word on modifier keys.
        StoreModifierKeys(key->modifiers());
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        StoreModifierKeys(static_cast<QInputEvent*>(event)->modifiers());
        break;
    case QEvent::ApplicationStateChange: {
        const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive;
        SetApplicationFrontState(active ? 1 : 0);
        // Keys released while another program had the keyboard would otherwise stay down.
        if (!active)
            ClearKeyState();
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
