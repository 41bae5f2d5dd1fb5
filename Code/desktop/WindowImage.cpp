/*
 * Waits on a repeating timer owned by the window, then saves one grab of it and reports the
 * result.
 */
#include "desktop/WindowImage.h"

#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

void SaveWindowImageWhenSettled(QWidget* window, const QString& path, int idlePasses, std::function<void(bool)> done)
{
    auto* timer = new QTimer(window);
    timer->setInterval(200);
    QPointer<QWidget> target(window);
    auto remaining = std::make_shared<int>(idlePasses);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, target, path, remaining, done] {
        // With idlePasses 5 the fifth tick saves, about a second after the start; 0 or 1 saves at
        // the first.
        if (--*remaining > 0)
            return;
        timer->stop();
        timer->deleteLater();
        const bool saved = target && target->grab().save(path, "PNG");
        if (done)
            done(saved);
    });
    timer->start();
}
