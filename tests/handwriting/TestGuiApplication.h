// An offscreen application object for the tests that paint or print through Qt (fonts, the PDF
// printer), made for the test that needs it and gone with it; one already running is kept.
#pragma once

// Without Qt's keywords, which other tests of the program use as names.
#ifndef QT_NO_KEYWORDS
#define QT_NO_KEYWORDS
#endif
#include <QGuiApplication>

class TestGuiApplication
{
public:
    void Start()
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!QGuiApplication::instance())
            app = new QGuiApplication(argc, argv);
    }
    void Stop()
    {
        delete app;
        app = nullptr;
    }

private:
    int argc = 1;
    char name[8] = "tests";
    char* argv[2] = {name, nullptr};
    QGuiApplication* app = nullptr;
};
