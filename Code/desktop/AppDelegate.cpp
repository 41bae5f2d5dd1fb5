#include "desktop/AppDelegate.h"

#include "app/Settings.h"
#include "app/SettingsStore.h"
#include "app/StartCore.h"
#include "desktop/AppMenus.h"
#include "desktop/IdleTimer.h"
#include "desktop/MainWindow.h"
#include "desktop/QtAlertBox.h"
#include "desktop/QtSettingsBackend.h"
#include "desktop/QtWindowSystem.h"
#include "platform/IdleCallbacks.h"

#include <QApplication>
#include <QCloseEvent>

namespace {
QtSettingsBackend* settingsBackend = nullptr;
}

AppDelegate::AppDelegate()
{
    if (!settingsBackend)
        settingsBackend = new QtSettingsBackend;
    SetSettingsBackend(settingsBackend);
}

AppDelegate::~AppDelegate()
{
    shutDown();
    delete main_;
}

bool AppDelegate::applicationDidFinishLaunching()
{
    resetIdleCallbacks();
    main_ = new MainWindow;
    main_->setWindowTitle("Vantorelle");
    main_->setAttribute(Qt::WA_QuitOnClose, true);
    InstallQtWindowSystem(main_);
    InstallQtAlertBox();
    main_->installMainMenu(BuildMainMenus(main_));
    main_->installEventFilter(this);
    main_->show();
    idle_ = new IdleTimer(this);
    idle_->start();

    StartCore();
    if (StartupFailed) {
        QMetaObject::invokeMethod(qApp, [] { QApplication::exit(1); }, Qt::QueuedConnection);
        return false;
    }
    running_ = true;
    return true;
}

void AppDelegate::openFiles(const QStringList&)
{
    // Score files are read once the page and score-file subsystems exist; until then nothing opens.
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == main_ && event->type() == QEvent::Close)
        shutDown();
    return QObject::eventFilter(watched, event);
}

void AppDelegate::shutDown()
{
    if (shutDown_ || !running_)
        return;
    shutDown_ = true;
    if (idle_)
        idle_->stop();
    RunShutDownSequence();
}
