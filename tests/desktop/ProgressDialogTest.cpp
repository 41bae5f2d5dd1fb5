/*
 * Checks that progress updates made on a worker thread wait until the main thread runs its events
 * and are then applied in call order. An update above 100 is dropped whole, and an update without
 * a text keeps the label's last one.
 */
#include "DesktopTestSupport.h"
#include "desktop/ProgressDialog.h"

#include "editor/ProgressDialog.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

#include <thread>

TEST(ProgressDialog, UpdatesFromAnotherThreadArriveOnTheMainThreadInOrder)
{
    TestApplication();
    std::u16string title = u"Exporting";
    std::copy(title.begin(), title.end(), ProgressTitle);
    ProgressCancelAllowed = 0x100;   // only the low byte counts
    ProgressDialogWindowController dialog;
    EXPECT_EQ(dialog.windowTitle(), "Exporting");
    EXPECT_FALSE(dialog.holdEsc->isVisibleTo(&dialog));
    std::thread worker([&] {
        dialog.updateProgress(40, u"half");
        dialog.updateProgress(101, u"too far");
        dialog.updateProgress(-1, std::nullopt);
        dialog.updateProgress(60, std::nullopt);
    });
    // The worker ends before any event runs here, so all four updates are already waiting when the
    // untouched bar is checked.
    worker.join();
    EXPECT_EQ(dialog.progressIndicator->value(), 0);   // nothing touched off the main thread
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.progressIndicator->value(), 60);
    // The update to 101 would have left its own text here, since neither later call brings one.
    EXPECT_EQ(dialog.progressLabel->text(), "half");
    dialog.updateProgress(100, u"done");
    dialog.updateProgress(0, std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.progressIndicator->value(), 0);
    EXPECT_EQ(dialog.progressLabel->text(), "done");
    ProgressCancelAllowed = 1;
    ProgressDialogWindowController cancellable;
    EXPECT_TRUE(cancellable.holdEsc->isVisibleTo(&cancellable));
    ProgressCancelAllowed = 0;
    ProgressTitle[0] = 0;
}
