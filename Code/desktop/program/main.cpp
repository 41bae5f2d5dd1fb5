// The program: makes the application, hands the documents of the command line to the delegate and
// runs the event loop. SIGTERM and SIGINT close the main window, so the program ends cleanly;
// "--window-image <file.png>" saves the settled window and closes.
#include "desktop/AppDelegate.h"
#include "desktop/MainWindow.h"
#include "desktop/QtPlatformChoice.h"
#include "desktop/WindowImage.h"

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
    // "--window-image <file.png>": once the documents are open and the window has settled, its
    // picture is saved and the program closes (how the tests see the program under a virtual
    // display). The exit code says whether the picture was written.
    QString windowImage;
    if (const qsizetype at = documents.indexOf("--window-image"); at >= 0 && at + 1 < documents.size()) {
        windowImage = documents.at(at + 1);
        documents.remove(at, 2);
    }
    if (!delegate.applicationDidFinishLaunching())
        return 1;
    if (!documents.isEmpty())
        delegate.openFiles(documents);
    int exitCode = 0;
    if (!windowImage.isEmpty())
        SaveWindowImageWhenSettled(delegate.mainWindow(), windowImage, 5, [&delegate, &exitCode](bool saved) {
            exitCode = saved ? 0 : 1;
            delegate.mainWindow()->close();
        });

    QTimer closeWatch;
    QObject::connect(&closeWatch, &QTimer::timeout, [&delegate] {
        if (closeRequested.exchange(false) && delegate.mainWindow())
            delegate.mainWindow()->close();
    });
    closeWatch.start(100);
    const int code = app.exec();
    return code != 0 ? code : exitCode;
}
