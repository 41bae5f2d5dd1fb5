// The application object's delegate: the launch sequence (main window, menus, core start-up), the
// documents given to the program, activation of the floating windows and the clean close.
#pragma once

#include <QObject>
#include <QStringList>

class MainWindow;
class IdleTimer;
class QtWindowSystem;

class AppDelegate : public QObject
{
public:
    AppDelegate();
    ~AppDelegate() override;
    // Shows the main window and runs the core's start-up; false when start-up failed (the
    // program then ends).
    bool applicationDidFinishLaunching();
    void openFiles(const QStringList& paths);
    bool isRunning() const { return running_; }
    // Ends the program for a signal, whatever is on screen: open dialogs and menus are dismissed
    // (their Escape answer) and no box is shown any more; back in the main loop, unsaved changes go
    // to the backup score, which the next start offers to restore, and the program closes. Called
    // again until it has ended; true once the close has run.
    bool endOnSignal();
    MainWindow* mainWindow() const { return main_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void shutDown();
    void installWindowActions();
    MainWindow* main_ = nullptr;
    IdleTimer* idle_ = nullptr;
    QtWindowSystem* windows_ = nullptr;
    bool running_ = false;
    bool shutDown_ = false;
    bool ending_ = false;
};
