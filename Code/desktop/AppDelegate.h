// The application object's delegate: the launch sequence (main window, menus, core start-up), the
// documents given to the program, activation of the floating windows and the clean close.
#pragma once

#include <QObject>
#include <QStringList>

class MainWindow;
class IdleTimer;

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
    MainWindow* mainWindow() const { return main_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void shutDown();
    void installWindowActions();
    MainWindow* main_ = nullptr;
    IdleTimer* idle_ = nullptr;
    bool running_ = false;
    bool shutDown_ = false;
};
