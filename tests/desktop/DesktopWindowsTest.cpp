/*
 * Drives the Qt window system through the core's own window calls, then reads back the widgets,
 * scroll records, backing images and click records that result. Each test gets a fresh main window
 * with the window system installed. OutputWindow starts as a placeholder that the first show
 * replaces, so the tests show or switch to a window before they ask for its widget or controller.
 * Effects that need the event loop are awaited with RunEventsUntil. The last test builds the menus
 * alone and follows the key signature entries to their commands.
 */
#include "DesktopTestSupport.h"

#include "desktop/DocumentView.h"

#include <QMouseEvent>
#include <QScrollBar>

#include <thread>

namespace {

using DesktopWindows = DesktopTest;

TEST_F(DesktopWindows, ThePlaceholderIsReplacedOnFirstShow)
{
    // A local copy of the global handle: the call must write the real handle through the pointer
    // and also store it in OutputWindow, which the comparison below checks.
    window_handle h = OutputWindow;
    ASSERT_EQ(h, kOutputPlaceholder);
    Wimp_ShowWindow(&h);
    ASSERT_GE(h, kFirstRealWindowHandle);
    EXPECT_EQ(h, OutputWindow);
    QWidget* output = system->Widget(h);
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(output->isVisible());
    // The top-level ancestor is the main window, so the output view is embedded in it, unlike
    // DetailWindow, which is a window of its own.
    EXPECT_EQ(output->window(), main.get());
    EXPECT_EQ(system->Controller(h)->interfaceName(), "OutputWindow");

    // The companions exist; the tool windows are hidden while their settings are off.
    for (window_handle companion : {OutputImageWindow, DetailWindow, RhythmErrorWindow, KeypadWindow})
        ASSERT_NE(system->Widget(companion), nullptr);
    EXPECT_TRUE(system->Widget(DetailWindow)->isWindow());
    EXPECT_TRUE(system->Widget(DetailWindow)->windowFlags() & Qt::Tool);
    EXPECT_FALSE(system->Widget(RhythmErrorWindow)->isVisible());
    EXPECT_FALSE(system->Widget(DetailWindow)->windowTitle().isEmpty());

    // Showing a handle that is already real must change neither the handle nor the widget behind
    // it, so no second view is built.
    window_handle again = OutputWindow;
    Wimp_ShowWindow(&again);
    EXPECT_EQ(again, h);
    EXPECT_EQ(system->Widget(h), output);
}

TEST_F(DesktopWindows, OneMainWindowIsVisibleAtATime)
{
    // ScannedWindow comes up twice, so the last switch goes back to a window that already exists.
    Wimp_SwitchToWindow(OutputWindow);
    Wimp_SwitchToWindow(ScannedWindow);
    Wimp_SwitchToWindow(HandwritingWindow);
    Wimp_SwitchToWindow(ScannedWindow);
    int visible = 0;
    for (window_handle w : {OutputWindow, ScannedWindow, HandwritingWindow})
        visible += system->Widget(w)->isVisible() ? 1 : 0;
    EXPECT_EQ(visible, 1);
    EXPECT_TRUE(system->Widget(ScannedWindow)->isVisible());
}

TEST_F(DesktopWindows, OrderWindowOutFromAWorkerHidesOnTheMainThread)
{
    // OutputWindow is switched to first so that a main window is left to come forward once the
    // scanned one is hidden.
    Wimp_SwitchToWindow(OutputWindow);
    Wimp_SwitchToWindow(ScannedWindow);
    const window_handle scanned = ScannedWindow;
    std::thread worker([scanned] { OrderWindowOut(scanned); });
    // The main thread runs no events while it waits here, so OrderWindowOut has to queue the
    // hiding and return. If it waited for the main thread, this join would deadlock.
    worker.join();
    QWidget* widget = system->Widget(scanned);
    EXPECT_TRUE(widget->isVisible());  // nothing happens until the main thread runs the call
    EXPECT_TRUE(RunEventsUntil([widget] { return !widget->isVisible(); }));
    // The next main window came forward.
    EXPECT_TRUE(system->Widget(OutputWindow)->isVisible());
}

TEST_F(DesktopWindows, ScrollBarsFollowTheWorkArea)
{
    Wimp_SwitchToWindow(OutputWindow);
    WindowController* c = system->Controller(OutputWindow);
    // The area is 3000 wide and 5000 high and lies below the origin, since the core's y grows
    // upwards.
    Wimp_SetWorkArea(OutputWindow, 0, -5000, 3000, 0);
    QScrollBar* vertical = c->verticalScroller();
    ASSERT_TRUE(RunEventsUntil([vertical] { return vertical->maximum() > 0; }));
    EXPECT_EQ(vertical->maximum(), OutputScroll.verticalMax);
    EXPECT_EQ(c->horizontalScroller()->maximum(), OutputScroll.horizontalMax);
    EXPECT_GT(OutputScroll.horizontalMax, 0);

    // No events run between this and the next check, so the scroll record must follow the bar at
    // once. The redraw block then gives the offset in the core's direction: 120 down becomes -120.
    vertical->setValue(120);
    EXPECT_EQ(OutputScroll.vertical, 120);
    RedrawBlock block;
    block.window = OutputWindow;
    std::uint8_t more = 0;
    Wimp_StartRedraw(&block, &more);
    EXPECT_EQ(block.scrollY, -120);
    const QWidget* w = system->Widget(OutputWindow);
    // A view 800 wide and 600 high would give x1 = 801 and y0 = -600.
    EXPECT_EQ(block.x1, w->width() + 1);
    EXPECT_EQ(block.y0, -w->height());
}

TEST_F(DesktopWindows, TheCoreDrawsIntoTheViewsBackingImage)
{
    Wimp_SwitchToWindow(ScannedWindow);
    // The context may still be null right after the switch, so events run until the view has its
    // image.
    ASSERT_TRUE(RunEventsUntil([] { return GetWindowGraphicsContext(ScannedWindow) != nullptr; }));
    QImage* image = GetWindowGraphicsContext(ScannedWindow);
    const DocumentView* view = system->Controller(ScannedWindow)->view();
    EXPECT_EQ(image->size(), view->size());
    EXPECT_EQ(GetWindowGraphicsContext(KeypadWindow), nullptr);
}

TEST_F(DesktopWindows, ClicksInAViewReachTheDispatcher)
{
    // Static, so the lambda below can reach it without a capture; cleared because it would keep
    // its contents if the test were repeated in one process.
    static std::vector<MouseBlock> clicks;
    clicks.clear();
    CoreWindowClients().OutputWindowClick = [](MouseClickBlock* b) {
        clicks.push_back(b->mouse);
        return false;
    };
    Wimp_SwitchToWindow(OutputWindow);
    DocumentView* view = system->Controller(OutputWindow)->view();
    // Alt with the left button must arrive as kClickSingleOption, and the point (30, 40), measured
    // downwards by Qt, as (30, -40). sendEvent delivers directly, so no waiting is needed.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(30, 40), view->mapToGlobal(QPointF(30, 40)),
                      Qt::LeftButton, Qt::LeftButton, Qt::AltModifier);
    QCoreApplication::sendEvent(view, &press);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].buttons, kClickSingleOption);
    EXPECT_EQ(clicks[0].x, 30);
    EXPECT_EQ(clicks[0].y, -40);
    EXPECT_EQ(clicks[0].window, OutputWindow);
}

}  // namespace

#include "app/MenuCommands.h"
#include "desktop/AppMenus.h"

#include <QAction>
#include <QMenu>

namespace {

// Every menu of the menu bar fits an ordinary screen (a menu taller than the screen breaks into
// columns or scrolls): the thirty key signatures of the Create menu sit in a submenu,
// the minor keys one level further in, and each still runs its own command.
TEST_F(DesktopWindows, TheMenusFitAScreenAndTheKeysLieInASubmenu)
{
    const QList<QMenu*> menus = BuildMainMenus(main.get());
    QMenu* create = nullptr;
    for (QMenu* m : menus) {
        // sizeHint gives the height the menu would need without showing it.
        EXPECT_LE(m->sizeHint().height(), 800) << m->title().toStdString();
        if (m->title() == QStringLiteral("Create"))
            create = m;
    }
    ASSERT_NE(create, nullptr);
    QMenu* keys = nullptr;
    for (QAction* a : create->actions())
        if (a->menu() && a->text() == QStringLiteral("Key Signature"))
            keys = a->menu();
    ASSERT_NE(keys, nullptr);
    QMenu* minor = nullptr;
    for (QAction* a : keys->actions())
        if (a->menu())
            minor = a->menu();
    ASSERT_NE(minor, nullptr);
    // The index counts from 0 and the number in the command from 1. The keys run from seven flats
    // to seven sharps, so index 9 is two past the middle entry, 7: "2 Sharps", command Maj10.
    struct Case {
        QMenu* menu;
        int index;
        const char* title;
        const char* action;
    } cases[] = {{keys, 0, "7 Flats", "menuCreateKeySigMaj1:"},
                 {keys, 9, "2 Sharps", "menuCreateKeySigMaj10:"},
                 {keys, 14, "7 Sharps", "menuCreateKeySigMaj15:"},
                 {minor, 0, "7 Flats (minor)", "menuCreateKeySigMin1:"},
                 {minor, 14, "7 Sharps (minor)", "menuCreateKeySigMin15:"}};
    for (const Case& c : cases) {
        ASSERT_GT(c.menu->actions().size(), c.index);
        QAction* a = c.menu->actions()[c.index];
        EXPECT_EQ(a->text().toStdString(), c.title);
        // The action carries its command as an untyped pointer, so the cast is right only if
        // exactly a MenuCommand pointer was stored. An action without such data yields null, which
        // the next line catches.
        const auto* command = static_cast<const MenuCommand*>(a->data().value<void*>());
        ASSERT_NE(command, nullptr) << c.title;
        EXPECT_STREQ(command->action, c.action);
    }
    // Fifteen major keys and the entry that opens the minor submenu.
    EXPECT_EQ(keys->actions().size(), 16);
    EXPECT_EQ(minor->actions().size(), 15);
    qDeleteAll(menus);
}

} // namespace
