/*
 * Checks how events posted by a score reader reach their handlers, and when the idle table may
 * run. Events may be posted from any thread but are handled only when the main thread runs its
 * events, in posting order, until the receiver is closed. Idle callbacks are held back while a
 * modal dialog or a popup menu is up.
 */
#include "DesktopTestSupport.h"

#include "desktop/IdleTimer.h"
#include "desktop/ReaderEventReceiver.h"

#include <QDialog>
#include <QMenu>

#include <thread>
#include <vector>

namespace {

std::vector<int> handled;

using ReaderEventsOnQt = DesktopTest;

TEST_F(ReaderEventsOnQt, EventsFromAWorkerReachTheHandlerInOrder)
{
    handled.clear();
    ReaderEventHandlers& h = CoreReaderEventHandlers();
    // Each handler notes the number of the event kind that should call it, so the handled list can
    // be compared directly with the posted one.
    h.FinishReadingOnMainThread = [] { handled.push_back(1); };
    h.InsertReadPageIntoScore = [] { handled.push_back(2); };
    h.ReadNextPage = [] { handled.push_back(4); };
    h.ApplyRecognitionResults = [](std::uint8_t) { handled.push_back(6); };

    std::vector<int> posted;
    for (int i = 0; i < 50; ++i)
        posted.push_back(std::vector<int>{2, 1, 6, 4}[i % 4]);
    std::thread reader([&posted] {
        for (int kind : posted)
            PostReaderEvent(static_cast<std::uint32_t>(kind));
    });
    reader.join();
    EXPECT_TRUE(handled.empty());
    EXPECT_TRUE(RunEventsUntil([&] { return handled.size() == posted.size(); }));
    EXPECT_EQ(handled, posted);
}

TEST_F(ReaderEventsOnQt, UnhandledKindsAreReportedAsNotHandled)
{
    PostReaderEvent(kReaderRegisteredOnly);
    // The status is that of the last event handled, so each post is processed before the next one
    // is made.
    QCoreApplication::processEvents();
    EXPECT_EQ(system->readerEvents()->lastStatus(), kEventNotHandled);
    PostReaderEvent(kReaderProgress);
    QCoreApplication::processEvents();
    EXPECT_EQ(system->readerEvents()->lastStatus(), 0);
}

// After the shut-down the receiver drops what still arrives: a read's end handled then would build
// its windows over a core already shut down.
TEST_F(ReaderEventsOnQt, EventsArrivingAfterTheCloseAreDropped)
{
    handled.clear();
    ReaderEventHandlers& h = CoreReaderEventHandlers();
    h.FinishReadingOnMainThread = [] { handled.push_back(1); };
    h.InsertReadPageIntoScore = [] { handled.push_back(2); };
    PostReaderEvent(kReaderInsertPage);
    // One event is already waiting at the close and one is posted after it; neither may reach a
    // handler.
    system->readerEvents()->Close();
    PostReaderEvent(kReaderPageRead);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(handled.empty());
    EXPECT_EQ(system->readerEvents()->lastStatus(), kEventNotHandled);
}

int ticks = 0;
bool CountTick(IdleEventRecord*, std::uint64_t)
{
    ++ticks;
    return true;
}

TEST_F(ReaderEventsOnQt, TheIdleTableWaitsWhileAModalDialogRuns)
{
    ticks = 0;
    registerIdleCallback(0, 0, CurrentIdleKey, CountTick);
    EXPECT_TRUE(IdleTimer::Tick());
    QDialog dialog;
    dialog.setModal(true);
    dialog.show();
    ASSERT_TRUE(RunEventsUntil([] { return QApplication::activeModalWidget() != nullptr; }));
    EXPECT_FALSE(IdleTimer::Tick());
    dialog.hide();
    EXPECT_TRUE(IdleTimer::Tick());
    // Three calls of Tick but two counts: the one made under the dialog ran no callback, and the
    // registration outlived it.
    EXPECT_EQ(ticks, 2);
}

TEST_F(ReaderEventsOnQt, TheIdleTableWaitsWhileAMenuIsOpen)
{
    ticks = 0;
    registerIdleCallback(0, 0, CurrentIdleKey, CountTick);
    QMenu menu;
    menu.addAction(QStringLiteral("One"));
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(RunEventsUntil([] { return QApplication::activePopupWidget() != nullptr; }));
    EXPECT_FALSE(IdleTimer::Tick());
    menu.hide();
    // The menu is waited out before the last Tick, because that call has to find no popup.
    ASSERT_TRUE(RunEventsUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_TRUE(IdleTimer::Tick());
    EXPECT_EQ(ticks, 1);
}

}  // namespace
