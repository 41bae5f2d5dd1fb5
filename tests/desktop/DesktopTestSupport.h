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

#include <functional>
#include <memory>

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

// Lets queued calls and posted events run until the condition holds (at most about 2 s of
// events; the result says whether it held).
inline bool RunEventsUntil(const std::function<bool()>& condition)
{
    for (int i = 0; i < 2000 && !condition(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return condition();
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
