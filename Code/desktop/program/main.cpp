// The program: makes the application, hands the documents of the command line to the delegate and
// runs the event loop. SIGTERM and SIGINT end the program cleanly, even while a dialog is up;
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
    // Every move of the pointer is a point of the ink: Qt on X11 would otherwise merge the moves that
    // queue up while the program is busy (or the machine loaded) into the last of them, and a
    // stroke written meanwhile would come out as a straight line from its press to its end. (Set
    // once the application is made: making it turns the merging on for X11.)
    QApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    QApplication::setOrganizationName("Tolvereth");
    QApplication::setApplicationName("vantorelle");
    std::signal(SIGTERM, RequestClose);
    std::signal(SIGINT, RequestClose);

    AppDelegate delegate;
    // Watched from the start: the timer also runs inside a dialog's event loop, so a signal ends
    // the program even while a message box is up; once asked for, the ending is tried at every
    // tick until it has run.
    QTimer closeWatch;
    bool ending = false;
    QObject::connect(&closeWatch, &QTimer::timeout, [&delegate, &ending] {
        ending = ending || closeRequested.exchange(false);
        if (ending && delegate.endOnSignal())
            ending = false;
    });
    closeWatch.start(100);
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

    const int code = app.exec();
    return code != 0 ? code : exitCode;
}
