#include "desktop/ScanDialog.h"
#include "desktop/AppDelegate.h"

#include "app/AppDocuments.h"
#include "app/FilePanels.h"
#include "app/MainWindowEvents.h"
#include "app/MenuCommands.h"
#include "app/Settings.h"
#include "app/SettingsStore.h"
#include "app/StartCore.h"
#include "app/ToolbarActions.h"
#include "desktop/AppMenus.h"
#include "desktop/ChordDiagramDialog.h"
#include "desktop/PreferencesDialogWindow.h"
#include "desktop/QuiverelView.h"
#include "desktop/RhythmErrorWindow.h"
#include "desktop/CreationDialogs.h"
#include "desktop/ContextMenus.h"
#include "desktop/DesktopBeep.h"
#include "desktop/DialogLauncher.h"
#include "desktop/IdleTimer.h"
#include "desktop/KeypadWindowController.h"
#include "desktop/MainWindow.h"
#include "desktop/OutputWindowController.h"
#include "desktop/PerformanceViewWindow.h"
#include "desktop/ScannedWindowController.h"
#include "desktop/QtAlertBox.h"
#include "desktop/QtPrintPanel.h"
#include "desktop/QtSettingsBackend.h"
#include "desktop/PdfDialogs.h"
#include "desktop/QtWindowSystem.h"
#include "desktop/ReaderEventReceiver.h"
#include "desktop/RescoreDialog.h"
#include "desktop/SavePanelWrapper.h"
#include "desktop/ToolbarItems.h"
#include "desktop/TransposeDialog.h"
#include "editor/EditingHookup.h"
#include "editor/InstrumentSetup.h"
#include "editor/KeypadPresses.h"
#include "pages/OpenQueue.h"
#include "pages/OutputHousekeeping.h"
#include "pages/SmallHelpers.h"
#include "platform/IdleCallbacks.h"
#include "platform/Messages.h"
#include "platform/ShellBridges.h"
#include "score/ScorePages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>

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
    // The installed actions hold the main window.
    ResetFilePanels();
    ResetMenuActions();
    ResetMainWindowCalls();
    ResetContextMenus();
    ResetDialogLauncher();
    ToolbarHooks() = {};
    MenuState() = {};
    delete main_;
}

bool AppDelegate::applicationDidFinishLaunching()
{
    resetIdleCallbacks();
    // The window manager shows the program's name beside every window's own title, and alone on a
    // box without one, so each dialog and message says whose it is.
    TCHAR name[256];
    getMessage("WT_ZQX_D", name, 256);
    QGuiApplication::setApplicationDisplayName(QString::fromUtf16(name));
    main_ = new MainWindow;
    main_->setAttribute(Qt::WA_QuitOnClose, true);
    windows_ = InstallQtWindowSystem(main_);
    InstallOutputWindowController();
    InstallScannedWindowController();
    InstallOutputEditing();
    InstallKeypadWindowController();
    InstallKeypad();
    InstallQtAlertBox();
    InstallQtPrintPanel();
    installWindowActions();
    main_->installMainMenu(BuildMainMenus(main_));
    InstallDialogLauncher(main_);
    InstallTextAndInstrumentDialogs();
    InstallCreationDialogs();
    InstallChordDiagramDialog();
    InstallScanDialog();
    InstallPreferencesDialog();
    InstallRhythmErrorWindow();
    InstallHandwritingWindowController();
    InstallRescoreAndMessageDialogs();
    InstallPerformanceViewWindow();
    InstallContextMenus(main_);
    ToolbarHooks().notationProgramFound = [] { return !SibeliusApplicationPath().empty(); };
    main_->addToolBar(BuildMainToolbar(main_));
    main_->installEventFilter(this);
    main_->show();
    idle_ = new IdleTimer(this);
    idle_->start();
    InstallOpenQueue();
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            ApplicationDidBecomeActive();
        else if (ApplicationActive)
            ApplicationDidResignActive();
    });

    StartCore();
    if (StartupFailed) {
        QMetaObject::invokeMethod(qApp, [] { QApplication::exit(1); }, Qt::QueuedConnection);
        return false;
    }
    // The instrument dialogs open in the language of the settings; what they choose then lasts
    // until the program quits.
    InstrumentLanguage = General.instrumentDialogLanguage;
    running_ = true;
    ApplicationRunning = true;
    return true;
}

void AppDelegate::installWindowActions()
{
    InstallShellMenuActions();
    InstallFilePanels(QtFilePanels(main_), DesktopSystemBeep);
    InstallQtPdfDialogs(main_);
    MainWindow* main = main_;
    InstallMenuAction("menuWindowMiniaturize:", [main](int32_t) { main->showMinimized(); });
    InstallMenuAction("menuWindowZoom:", [main](int32_t) {
        main->isMaximized() ? main->showNormal() : main->showMaximized();
    });
    InstallMenuAction("menuViewFullScreen:", [main](int32_t) {
        main->isFullScreen() ? main->showNormal() : main->showFullScreen();
    });
    InstallMenuAction("menuViewShowSidebar:", [](int32_t) { ToggleSidebar(); });
    MainWindowCalls().toggleViewPagesPane = [main] { main->toggleViewPagesPane(); };
    MainWindowCalls().terminate = [] { QCoreApplication::exit(0); };
    MenuState().mainWindowMiniaturised = [main] { return main->isMinimized(); };
    MenuState().mainWindowFullScreen = [main] { return main->isFullScreen(); };
}

void AppDelegate::openFiles(const QStringList& paths)
{
    std::vector<std::u16string> files;
    for (const QString& path : paths)
        files.push_back(path.toStdU16String());
    OpenDocumentFiles(files);
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == main_ && event->type() == QEvent::Close) {
        // The question about an unsaved score may cancel the close.
        if (running_ && !shutDown_ && !ApplicationShouldTerminate()) {
            event->ignore();
            return true;
        }
        shutDown();
    }
    return QObject::eventFilter(watched, event);
}

bool AppDelegate::endOnSignal()
{
    if (!ending_) {
        ending_ = true;
        AnswerAlertsWithoutShowing(true);
    }
    if (shutDown_) {
        QCoreApplication::exit(0);
        return true;
    }
    // A dialog's or a menu's own event loop runs this: dismiss it and wait for the main loop.
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        return false;
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        return false;
    }
    if (!running_)
        return false;   // the start-up is not through yet
    if (ScoreModified && ScorePageCount > 0) {
        AutoSaveScore(true, false);
        KeepBackupScoreAtShutDown = true;
        ScoreModified = false;   // kept in the backup: nothing to ask
    }
    shutDown();
    QCoreApplication::exit(0);
    return true;
}

void AppDelegate::shutDown()
{
    if (shutDown_ || !running_)
        return;
    shutDown_ = true;
    ApplicationRunning = false;
    if (idle_)
        idle_->stop();
    // A page being read is stopped before the shut-down frees what it reads. Its last calls to the
    // main thread run meanwhile (a message it shows is answered without being shown), so that it
    // never waits for a thread that waits for it.
    if (ReadingActive) {
        ReadStopFlag = true;
        AnswerAlertsWithoutShowing(true);
        QElapsedTimer waited;
        waited.start();
        while (ReadingActive && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        AnswerAlertsWithoutShowing(ending_);
    }
    // A read that ended before the close may still have its end on the way to the main thread.
    if (windows_)
        windows_->readerEvents()->Close();
    MainWindowWillClose();
}
