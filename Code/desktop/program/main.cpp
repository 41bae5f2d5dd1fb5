// The program: makes the application, hands the documents of the command line to the delegate and
// runs the event loop. SIGTERM and SIGINT close the main window, so the program ends cleanly.
#include "desktop/AppDelegate.h"
#include "desktop/MainWindow.h"
#include "desktop/QtPlatformChoice.h"

#include <QApplication>
#include <QTimer>

#include <atomic>
#include <csignal>

namespace {
std::atomic<bool> closeRequested{false};
void RequestClose(int) { closeRequested = true; }
} // namespace

int main(int argc, char** argv)
{
    ChooseWindowPlatform();
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Tolvereth");
    QApplication::setApplicationName("vantorelle");
    std::signal(SIGTERM, RequestClose);
    std::signal(SIGINT, RequestClose);

    AppDelegate delegate;
    QStringList documents = QApplication::arguments().mid(1);
    if (!delegate.applicationDidFinishLaunching())
        return 1;
    if (!documents.isEmpty())
        delegate.openFiles(documents);

    QTimer closeWatch;
    QObject::connect(&closeWatch, &QTimer::timeout, [&delegate] {
        if (closeRequested.exchange(false) && delegate.mainWindow())
            delegate.mainWindow()->close();
    });
    closeWatch.start(100);
    return app.exec();
}
