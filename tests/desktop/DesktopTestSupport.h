// The fixture of the desktop tests: one application for the test program (offscreen unless the
// environment says otherwise), a main window with the Qt window system installed, and every
// program-wide window record reset around each test.
#pragma once

#include "../platform/WindowRecords.h"
#include "desktop/MainWindow.h"
#include "desktop/QtWindowSystem.h"
#include "platform/FloatingWindows.h"
#include "platform/IdleCallbacks.h"
#include "platform/Keys.h"
#include "platform/MouseClicks.h"
#include "platform/ReaderEvents.h"
#include "platform/ScrollZoom.h"
#include "platform/WindowClients.h"
#include "platform/WindowLayer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

inline QApplication* TestApplication()
{
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "test_desktop";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return app;
}

// Lets queued calls and posted events run until the condition holds, for 20 s at most (the result
// says whether it held). The bound is time, not turns of the loop: a turn with nothing to do takes
// microseconds, and what the condition waits for (the X server's answer to a window's placement, a
// worker's result, the window's tick) comes when a loaded machine gets to it.
inline bool RunEventsUntil(const std::function<bool()>& condition, int milliseconds = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // (not a busy wait: the server or the worker waited for needs the processor)
        if (!condition())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// Lets the calls and events already queued run, with those they queue in turn.
inline void RunQueuedEvents()
{
    for (int i = 0; i < 2000; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// Whether the widget paints again once `ask` has run (the paints already due are let through
// first).
inline bool RepaintsAfter(QWidget* widget, const std::function<void()>& ask)
{
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    widget->installEventFilter(&counter);
    QCoreApplication::processEvents();
    counter.paints = 0;
    ask();
    const bool painted = RunEventsUntil([&] { return counter.paints > 0; });
    widget->removeEventFilter(&counter);
    return painted;
}

class DesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApplication();
        ResetWindowRecords();
        main = std::make_unique<MainWindow>();
        main->show();
        system.reset(InstallQtWindowSystem(main.get()));
    }
    void TearDown() override
    {
        QCoreApplication::processEvents();
        system.reset();
        main.reset();
        ResetWindowRecords();
    }

    std::unique_ptr<MainWindow> main;
    std::unique_ptr<QtWindowSystem> system;
};
