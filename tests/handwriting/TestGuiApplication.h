// An offscreen application object for the tests that paint or print through Qt (fonts, the PDF
// printer), made for the test that needs it and gone with it; one already running is kept. The
// platform loads the resource fonts once a process, into the application of that moment: an
// application made after it is given them again, or a later test paints in fallback faces.
#pragma once

// Without Qt's keywords, which other tests of the program use as names.
#ifndef QT_NO_KEYWORDS
#define QT_NO_KEYWORDS
#endif
#include <QFontDatabase>
#include <QGuiApplication>

#include "platform/Fonts.h"

#include <filesystem>

class TestGuiApplication
{
public:
    void Start()
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (QGuiApplication::instance())
            return;
        app = new QGuiApplication(argc, argv);
        std::error_code ec;
        const std::filesystem::path fonts = std::filesystem::path(Font_ResourcePath("")).parent_path();
        for (auto it = std::filesystem::directory_iterator(fonts, ec); !ec && it != std::filesystem::directory_iterator();
             it.increment(ec))
            if (it->path().extension() == ".ttf" || it->path().extension() == ".otf")
                QFontDatabase::addApplicationFont(QString::fromStdString(it->path().string()));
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
