// The output window on real widgets, offscreen: its controller, the view drawing a typeset page at
// the program's scroll offsets, presses, the wheel and the scrollers reaching the core, the view's
// minimum size, and the main window at its smallest size with the pages pane and a piano page,
// saved as a picture and compared with the committed one.
#include "DesktopTestSupport.h"
#include "StreamBuilder.h"

#include "app/AppDocuments.h"
#include "app/MainWindowEvents.h"
#include "app/MenuCommands.h"
#include "app/ScannedWindowHookup.h"
#include "app/Settings.h"
#include "desktop/AppMenus.h"
#include "desktop/OutputViewWidget.h"
#include "desktop/OutputWindowController.h"
#include "desktop/ScannedWindowController.h"
#include "desktop/XHWVToolbarView.h"
#include "editor/OutputScrolling.h"
#include "editor/OutputView.h"
#include "editor/OutputWindow.h"
#include "editor/EditCommands.h"
#include "editor/KeypadPresses.h"
#include "editor/PerformanceView.h"
#include "desktop/PerformanceViewWindow.h"
#include "export/MidiTimeMap.h"
#include "export/Playback.h"
#include "export/PlaybackPlayer.h"
#include "pages/OutputPointer.h"
#include "pages/PageStore.h"
#include "pages/ScannedWindow.h"
#include "pages/StandIns.h"
#include "platform/Clocks.h"
#include "platform/DrawContext.h"
#include "platform/DrawingServices.h"
#include "platform/FileDrops.h"
#include "platform/FloatingWindows.h"
#include "platform/ScoreFontSet.h"
#include "platform/ShellBridges.h"
#include "render/BraceGroups.h"
#include "render/GlyphTable.h"
#include "render/OutputLayout.h"
#include "render/PageDrawing.h"
#include "render/ScoreCoordinates.h"
#include "render/ScoreDrawingLayer.h"
#include "render/ScorePrimitives.h"
#include "render/ScoreView.h"
#include "render/ScoreZoom.h"
#include "render/StaffWalk.h"
#include "score/OutputPageLayout.h"
#include "score/PageData.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"

#include "PictureCompare.h"
#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>
#include <QScrollBar>
#include <QUrl>
#include <QWheelEvent>

#include <memory>
#include <string>
#include <vector>

namespace {

// Two piano staves over two systems (or more): chords and beamed quavers above, a bass line below.
StreamBuilder PianoStaff(bool treble, int systems = 2)
{
    StreamBuilder b;
    auto n = [](std::vector<int> p, int d, bool down) {
        NoteSpec s;
        s.positions = std::move(p);
        s.duration = d;
        s.down = down;
        return s;
    };
    for (int system = 0; system < systems; ++system) {
        b.StaffRecord(60, treble ? 60 + 130 * system : 120 + 130 * system);
        b.Clef(treble ? 1 : 7).Key(1, true);
        if (system == 0)
            b.Time(4, 5);
        for (int bar = 0; bar < 4; ++bar) {
            if (treble)
                b.Beamed({16, 17, 18, 19}).Note(n({14, 16, 18}, 6, true));
            else
                b.Note(n({9, 13}, 6, false)).Rest(5).Note(n({12}, 5, false));
            b.Bar(bar == 3 && system == systems - 1 ? 7 : 0);
        }
        b.SystemBreak();
    }
    return b;
}

std::vector<MouseBlock> clicks;

class OutputWindowWidgets : public DesktopTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        ResetScorePrimitives();
        ClearColumnExtents();
        ResetScoreView();
        ResetScoreDrawingLayer();
        ResetScoreStreamState();
        ResetPageDrawing();
        ResetBraceGroups();
        ResetOutputView();
        ResetOutputWindow();
        // The page table as a run of its own has it: a score an earlier test's program opened left
        // its pages' sizes and layout stamps, which this made-up page would be measured by.
        ResetScorePages();
        // The page list too: the pages pane of the picture lists none, where an earlier test's
        // program that read a page left that page listed.
        ResetPageStore();
        for (int s = 0; s < 68; ++s)
            StaffLineCount[s] = 5;
        OutputZoom = 1.0;
        InstallScoreViewServices();
        InstallGlyphServices();
        // The fixture's own font set: one a program started by an earlier test left is kept by
        // InitScoreFontSet, and the page's music symbols were drawn with it as nothing.
        FreeScoreFontSet();
        InitScoreFontSet();
        saved = std::make_unique<PageData>(OutputPageData);
        page = std::make_unique<TestPage>(std::vector<StreamBuilder>{StreamBuilder{}, PianoStaff(true), PianoStaff(false)}, 600);
        page->page.pageHeight = 330;
        const std::u16string piano(u"Piano");
        std::copy(piano.begin(), piano.end(), page->page.staffNames[1]);
        std::copy(piano.begin(), piano.end(), page->page.staffNames[2]);
        OutputPageData = page->page;
        ScorePageCount = 1;
        CurrentScorePage = 1;
        clicks.clear();
        CoreWindowClients().OutputWindowClick = [](MouseClickBlock* b) {
            clicks.push_back(b->mouse);
            return false;
        };
        InstallOutputWindowController();
    }
    void TearDown() override
    {
        SetWindowControllerFactory(DocumentWindowKind::Output, nullptr);
        SetWindowControllerFactory(DocumentWindowKind::OutputImage, nullptr);
        DesktopTest::TearDown();
        OutputScrollerHooks = OutputScrollers{};
        OutputPageData = *saved;
        FreeScoreFontSet();
        FreeGlyphTable();
        TheDrawingServices = DrawingServices{};
        CurrentDrawContext = nullptr;
        ResetScorePrimitives();
        ResetScoreView();
        ResetScoreStreamState();
        ResetPageDrawing();
        ResetOutputView();
        ResetOutputWindow();
        InstallPlaybackHooks(PlaybackHooks{});
        ScorePageCount = 0;
        CurrentScorePage = 0;
        ResetPageStore();
    }
    // extent: the work area's width and height (the page metrics give the page's size at the zoom
    // plus a margin).
    OutputWindowController* ShowOutput(QSize extent = QSize(600 + 104, 330 + 1))
    {
        window_handle h = OutputWindow;
        Wimp_ShowWindow(&h);
        auto* c = dynamic_cast<OutputWindowController*>(system->Controller(h));
        EXPECT_NE(c, nullptr);
        Wimp_SetWorkArea(OutputWindow, 0, -extent.height(), extent.width(), 0);
        // The output image window lies over the header band (none here), as the page metrics place it.
        Rect frame{};
        GetWindowRect(OutputWindow, &frame, 0);
        PlaceWindow(OutputImageWindow, 0, frame.left, frame.top, frame.right - frame.left + 1, 2, 12);
        RunQueuedEvents();
        return c;
    }
    std::unique_ptr<PageData> saved;
    std::unique_ptr<TestPage> page;
};

TEST_F(OutputWindowWidgets, TheOutputWindowIsItsControllerWithViewAndScrollers)
{
    OutputWindowController* c = ShowOutput();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->outputView(), nullptr);
    EXPECT_EQ(c->view(), c->outputView());
    EXPECT_EQ(c->verticalScroller()->width(), 15);
    EXPECT_EQ(c->horizontalScroller()->height(), 15);
    EXPECT_TRUE(c->toolbar()->isVisible());
    EXPECT_EQ(c->currentPage()->text(), "1");
    EXPECT_EQ(c->numberPages()->text(), "1");
    EXPECT_FALSE(c->prevOutputPageToolbarItem()->isEnabled());
    EXPECT_FALSE(c->nextOutputPageToolbarItem()->isEnabled());
}

TEST_F(OutputWindowWidgets, TheViewAndItsImageStayTheViewportsSizeWhateverTheDocument)
{
    OutputWindowController* c = ShowOutput();
    ASSERT_NE(c, nullptr);
    const QSize viewport = c->viewport()->size();
    // A document many times the viewport only sets how far the scrollers go.
    c->outputView()->setDocumentMinimumSize(QSize(20532, 13408));
    EXPECT_EQ(c->outputView()->size(), viewport);
    c->outputView()->repaint();
    EXPECT_EQ(c->outputView()->backingImage().size(), viewport);
    c->outputView()->setDocumentMinimumSize(QSize(0, 0));
    EXPECT_EQ(c->outputView()->size(), viewport);
}

TEST_F(OutputWindowWidgets, APressReachesTheCoreWithYNegated)
{
    OutputWindowController* c = ShowOutput();
    ASSERT_NE(c, nullptr);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(30, 40), c->outputView()->mapToGlobal(QPointF(30, 40)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(c->outputView(), &press);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].x, 30);
    EXPECT_EQ(clicks[0].y, -40);
    EXPECT_EQ(clicks[0].buttons, 1024);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(30, 40), c->outputView()->mapToGlobal(QPointF(30, 40)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(c->outputView(), &release);
}

// Tab and Shift-Tab step through the score's items: the view keeps them, with the focus, instead
// of passing the focus on to the next widget of the window, so the keys after them reach it too.
TEST_F(OutputWindowWidgets, TabAndShiftTabReachTheScoreAndTheViewKeepsTheFocus)
{
    OutputWindowController* c = ShowOutput();
    ASSERT_NE(c, nullptr);
    static std::vector<std::uint32_t> keys;
    keys.clear();
    // The Shift press before Shift-Tab comes as a key of its own with no command (0).
    OutputViewHooks.keyCommand = [](std::uint32_t key) {
        if (key != 0) keys.push_back(key);
    };
    // Another widget of the window that takes the focus, as the focus chain would pass it on to.
    c->verticalScroller()->setFocusPolicy(Qt::StrongFocus);
    c->outputView()->setFocus();
    RunQueuedEvents();
    ASSERT_EQ(QApplication::focusWidget(), c->outputView());
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::uint32_t code;
    } presses[] = {{Qt::Key_Tab, Qt::NoModifier, 394}, {Qt::Key_Backtab, Qt::ShiftModifier, 394 + 16},
                   {Qt::Key_Tab, Qt::NoModifier, 394}, {Qt::Key_Right, Qt::NoModifier, 397}};
    std::vector<std::uint32_t> expected;
    for (const auto& p : presses) {
        QTest::keyClick(QApplication::focusWidget(), p.key, p.modifiers);
        expected.push_back(p.code);
        EXPECT_EQ(QApplication::focusWidget(), c->outputView()) << "after key " << p.key;
    }
    EXPECT_EQ(keys, expected);
    OutputViewHooks.keyCommand = nullptr;
}

// A menu's key whose item is disabled is not handed to the score as a key of its own: there
// Control with Z makes Undo's code with or without Shift, so Ctrl+Shift+Z with nothing to redo
// undid the last edit. It beeps instead; keys of no menu item still reach the score.
TEST_F(OutputWindowWidgets, ADisabledMenuKeyBeepsAndDoesNotReachTheScore)
{
    main->installMainMenu(BuildMainMenus(main.get()));
    OutputWindowController* c = ShowOutput();
    ASSERT_NE(c, nullptr);
    QAction* redo = nullptr;
    for (QAction* m : main->menuBar()->actions())
        if (m->menu())
            for (QAction* a : m->menu()->actions())
                if (a->text() == QStringLiteral("Redo"))
                    redo = a;
    ASSERT_NE(redo, nullptr);
    static std::vector<std::uint32_t> keys;
    static int beeps;
    keys.clear();
    beeps = 0;
    OutputViewHooks.keyCommand = [](std::uint32_t key) {
        if (key != 0) keys.push_back(key);
    };
    ShellHooks hooks;
    hooks.systemBeep = [] { ++beeps; };
    InstallShellHooks(hooks);
    c->outputView()->setFocus();
    RunQueuedEvents();
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::vector<std::uint32_t> reach;
        int beeps;
    } presses[] = {{Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, {}, 1},
                   {Qt::Key_Y, Qt::ControlModifier, {25}, 0},
                   {Qt::Key_Right, Qt::NoModifier, {397}, 0}};
    for (const auto& p : presses) {
        keys.clear();
        beeps = 0;
        QTest::keyClick(c->outputView(), p.key, p.modifiers);
        RunQueuedEvents();
        EXPECT_FALSE(redo->isEnabled());
        EXPECT_EQ(keys, p.reach) << "key " << p.key;
        EXPECT_EQ(beeps, p.beeps) << "key " << p.key;
    }
    ResetShellHooks();
    OutputViewHooks.keyCommand = nullptr;
}

TEST_F(OutputWindowWidgets, TheWheelAndTheScrollersMoveTheProgramsOffsets)
{
    main->resize(main->minimumSize());
    OutputWindowController* c = ShowOutput(QSize(2000, 2000));
    ASSERT_NE(c, nullptr);
    ASSERT_GT(OutputScrollLimitY, 0);
    // One notch down: three lines of 16 pixels.
    QWheelEvent wheel(QPointF(10, 10), c->outputView()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(c->outputView(), &wheel);
    EXPECT_EQ(OutputScrollY, std::min(48, OutputScrollLimitY));
    // A wheel step up at the top moves nothing.
    OutputScrollY = 0;
    QWheelEvent up(QPointF(10, 10), c->outputView()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(c->outputView(), &up);
    EXPECT_EQ(OutputScrollY, 0);

    // The page step is the viewport's height, clamped to the limit; the bar shows the offset.
    QScrollBar* bar = c->verticalScroller();
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(OutputScrollY, std::min(c->viewport()->height(), OutputScrollLimitY));
    EXPECT_EQ(bar->value(), OutputScrollY);
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(OutputScrollY, 0);
    // A knob drag sets the offset from the knob's place.
    bar->setSliderPosition(bar->maximum());
    bar->triggerAction(QAbstractSlider::SliderMove);
    EXPECT_EQ(OutputScrollY, OutputScrollLimitY);
}

TEST_F(OutputWindowWidgets, TheMainWindowLendsEachWorkWindowItsPairOfScrollers)
{
    QScrollBar* const all[7] = {main->scannedVerticalScroller(), main->scannedHorizontalScroller(),
                                main->outputVerticalScroller(),  main->outputHorizontalScroller(),
                                main->performanceScroller(),     main->scorePreviewScroller(),
                                main->waveviewScroller()};
    const auto shown = [&all] {
        std::vector<int> visible;
        for (int i = 0; i < 7; ++i)
            if (all[i] && !all[i]->isHidden())
                visible.push_back(i);
        return visible;
    };
    EXPECT_TRUE(shown().empty());

    OutputWindowController* c = ShowOutput();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->verticalScroller(), main->outputVerticalScroller());
    EXPECT_EQ(c->horizontalScroller(), main->outputHorizontalScroller());
    EXPECT_TRUE(c->window()->isAncestorOf(main->outputVerticalScroller()));
    EXPECT_EQ(shown(), (std::vector<int>{2, 3}));
    // The view stops at the scrollers' strips.
    EXPECT_EQ(c->viewport()->width(), c->window()->width() - 15);
    EXPECT_EQ(c->viewport()->height(), c->window()->height() - 15);

    // The scanned-page window takes the scanned pair; the output pair goes.
    Wimp_SwitchToWindow(ScannedWindow);
    RunQueuedEvents();
    ASSERT_TRUE(IsRealWindowHandle(ScannedWindow));
    EXPECT_EQ(shown(), (std::vector<int>{0, 1}));
    main->showScrollbarsForWindowController(c);
    EXPECT_EQ(shown(), (std::vector<int>{2, 3}));
    // None: all hidden, as after the output window has closed.
    main->showScrollbarsForWindowController(nullptr);
    EXPECT_TRUE(shown().empty());
    main->showScrollbarsForWindowController(c);
    OutputWindowWillClose();
    EXPECT_TRUE(shown().empty());
}

std::vector<std::u16string> Dropped;

TEST_F(OutputWindowWidgets, FilesDroppedOnTheMainOrTheOutputWindowGoToTheOpenQueue)
{
    Dropped.clear();
    OpenQueueHooks hooks;
    hooks.queueFileToOpen = [](const TCHAR* path, bool* queued, bool* full) {
        Dropped.push_back(path);
        *queued = true;
        *full = false;
    };
    hooks.queuedCount = [] { return static_cast<int32_t>(Dropped.size()); };
    InstallOpenQueueHooks(hooks);
    OutputWindowController* c = ShowOutput();
    ASSERT_NE(c, nullptr);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/scans/a.tif"))});
    for (QWidget* target : {c->window(), static_cast<QWidget*>(main.get())}) {
        EXPECT_TRUE(target->acceptDrops());
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
    }
    ResetOpenQueueHooks();
    EXPECT_EQ(Dropped, (std::vector<std::u16string>{u"/scans/a.tif", u"/scans/a.tif"}));
}

TEST_F(OutputWindowWidgets, TheSidebarToggleMovesTheWorkWindows)
{
    main->resize(main->minimumSize());
    OutputWindowController* c = ShowOutput();
    ASSERT_NE(c, nullptr);
    const std::int32_t saved = Global.viewPagesPaneSizeX;
    Global.viewPagesPaneSizeX = 320;
    MainWindowCalls().toggleViewPagesPane = [this] { main->toggleViewPagesPane(); };
    const int W = main->centralWidget()->width();
    for (int width : {4, 260, 4}) {
        ToggleSidebar();
        EXPECT_EQ(main->viewPagesView()->width(), width);
        EXPECT_EQ(c->window()->x(), width);
        EXPECT_EQ(c->window()->width(), W - width);
    }
    ResetMainWindowCalls();
    Global.viewPagesPaneSizeX = saved;
    main->toggleViewPagesPane();
}

TEST_F(OutputWindowWidgets, ThePlayAndStopOverlaySitsBelowTheHeaderAndShowsThePlayState)
{
    OutputWindowController* c = ShowOutput();
    ASSERT_NE(c, nullptr);
    XHWVToolbarView* t = c->xhwvToolbarView();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->size(), QSize(60, 24));
    EXPECT_EQ(t->playButton()->geometry(), QRect(1, 1, 22, 22));
    EXPECT_EQ(t->stopButton()->geometry(), QRect(25, 1, 22, 22));
    EXPECT_EQ(t->pos(), QPoint(1, 0));
    // A header band of 40 page units at zoom 1: the overlay keeps below it.
    HeaderMargin = 40;
    UpdateOutputToolbarViewPosition();
    EXPECT_EQ(t->pos(), QPoint(1, GetScoreViewHeaderOffset()));
    EXPECT_EQ(GetScoreViewHeaderOffset(), 40);
    HeaderMargin = HeaderMarginUnset;

    // The state reaches the Play button's image on the main queue; 3 clears it.
    const struct {
        int state;
        const char* image;
    } states[] = {{2, "tb_pause"}, {1, "tb_playpause"}, {0, "tb_play"}, {3, ""}};
    for (const auto& s : states) {
        UpdateOutputPlayButton(s.state);
        EXPECT_TRUE(RunEventsUntil([&] { return t->playImage() == QLatin1String(s.image); })) << s.state;
        EXPECT_EQ(t->playButton()->icon().isNull(), s.state == 3);
    }
    // The Stop button stops playback, which shows the Play image again.
    t->stopButton()->click();
    EXPECT_TRUE(RunEventsUntil([&] { return t->playImage() == QLatin1String("tb_play"); }));
}

TEST_F(OutputWindowWidgets, TheImageStripDocksToTheTopOfTheOutputWindowWhenBroughtForward)
{
    ASSERT_NE(ShowOutput(), nullptr);
    QWidget* output = system->Widget(OutputWindow);
    QWidget* strip = system->Widget(OutputImageWindow);
    ASSERT_NE(output, nullptr);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->parentWidget(), output) << "a strip inside the output window: it moves with it";
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->geometry(), QRect(0, 0, output->width() + 1, 2));

    // Out of place (as after a resize it was not told of): brought forward it docks again, as wide
    // as the output window plus one point, at its own height.
    strip->setGeometry(30, 40, 100, 7);
    OrderWindowFront(OutputImageWindow);
    EXPECT_EQ(strip->geometry(), QRect(0, 0, output->width() + 1, 7));
    strip->hide();
    strip->setGeometry(5, 5, 50, 7);
    strip->show();
    EXPECT_EQ(strip->geometry(), QRect(0, 0, output->width() + 1, 7));

    // Resizing the output window takes the strip along.
    main->resize(main->width() + 80, main->height());
    EXPECT_TRUE(RunEventsUntil([&] { return strip->width() == output->width() + 1; }));
    EXPECT_EQ(strip->pos(), QPoint(0, 0));

    // It stands over the header band: a band of 40 page units at zoom 1 makes it 40 high.
    HeaderMargin = 40;
    UpdateOutputToolbarViewPosition();
    EXPECT_EQ(strip->geometry(), QRect(0, 0, output->width() + 1, 40));
    HeaderMargin = HeaderMarginUnset;
    UpdateOutputToolbarViewPosition();
    EXPECT_EQ(strip->height(), 0) << "no header band, no strip";
}

TEST_F(OutputWindowWidgets, MainWindowAtItsSmallestSizeShowsThePagesPaneAndTheTypesetPage)
{
    main->resize(main->minimumSize());
    OutputWindowController* c = ShowOutput();
    ASSERT_NE(c, nullptr);
    // Every child is where the layout puts it.
    const QWidget* pane = main->viewPagesView();
    EXPECT_EQ(pane->width(), 320);
    const QWidget* output = c->window();
    EXPECT_EQ(output->x(), 320);
    EXPECT_EQ(output->width(), main->centralWidget()->width() - 320);
    EXPECT_EQ(output->height(), main->centralWidget()->height());

    const QImage shot = main->grab().toImage().convertToFormat(QImage::Format_RGB32);
    shot.save(QStringLiteral("main-window.png"));   // beside the test run, to look at
    ASSERT_EQ(shot.size(), main->minimumSize());

    // Ink on the page: the staves of the piano page are drawn in the output pane.
    const QPoint origin = c->outputView()->mapTo(main.get(), QPoint(0, 0));
    int inked = 0;
    for (int y = 0; y < 330; ++y)
        for (int x = 0; x < 600; ++x)
            inked += qGray(shot.pixel(origin.x() + x, origin.y() + y)) < 96;
    EXPECT_GT(inked, 2000);

    ExpectPictureMatches(shot, std::string(VT_FIXTURES_DIR) + "/desktop/main-window.png", 400);
}

// The output image window's redraws that the pointer asks for.
int ImageRedraws = 0;
void (*InstalledRedraw)(OutputSideWindow) = nullptr;

TEST_F(OutputWindowWidgets, HoveringADrawnItemShowsItsSourceOnThePageUntilThePointerLeaves)
{
    struct Restore {
        ~Restore()
        {
            SetWindowControllerFactory(DocumentWindowKind::Scanned, nullptr);
            SetWindowControllerFactory(DocumentWindowKind::Detail, nullptr);
            OutputPointerHooks = OutputPointerServices{};
            ScannedWindowHooks = ScannedWindowServices{};
            ResetScannedWindow();
            ResetOutputHover();
            ResetPageStore();
            PageStoreHooks = PageStoreServices{};
            OutputViewState.imageScaleX = OutputViewState.imageScaleY = 100;
            MenuState() = {};
        }
    } restore;
    InstallScannedWindowCore();
    InstallScannedWindowController();
    InstallRendererPageLayout();
    // The score's page is a page of the page list, the one the scanned-page window shows; the
    // output image window shows it at half its size.
    ResetPageStore();
    PageStore.PageCount = 1;
    PageStore.records[0].pageKey = 4711;
    PageStore.CurrentPageIndex = 0;
    PageStoreHooks.scorePageCount = [] { return 1; };
    PageStoreHooks.scorePageKey = [](int32_t) { return 4711; };
    OutputViewState.imageScaleX = OutputViewState.imageScaleY = 50;
    InstalledRedraw = OutputPointerHooks.redraw;
    ASSERT_NE(InstalledRedraw, nullptr);
    OutputPointerHooks.redraw = [](OutputSideWindow w) {
        ImageRedraws += w == OutputSideWindow::OutputImage;
        InstalledRedraw(w);
    };
    OutputWindowController* c = ShowOutput();
    ASSERT_NE(c, nullptr);
    MeasureOutputPage();
    const int32_t n = std::min<int32_t>(DrawnItemCount(), PageRectangleCapacity);
    ASSERT_GT(n, 0);
    // Each drawn item came from a box on the page four times its size.
    int32_t item = -1;
    for (int32_t i = 0; i < n; ++i) {
        const DrawnItemEntry* e = DrawnItemAt(i);
        int32_t* r = OutputPageData.rectangles[i];
        r[0] = e->left * 4 + 10;
        r[1] = e->right * 4 + 10;
        r[2] = e->top * 4 + 20;
        r[3] = e->bottom * 4 + 20;
        if (item < 0 && e->right - e->left > 4 && e->bottom - e->top > 4)
            item = i;
    }
    OutputPageData.rectangleCount = static_cast<int16_t>(n);
    ASSERT_GE(item, 0);
    const DrawnItemEntry e = *DrawnItemAt(item);
    SyncViewOrigin();
    const double z = GetCurrentZoom();
    const QPointF at(((e.left + e.right) / 2.0 + ViewOriginX) * z,
                     ((e.top + e.bottom) / 2.0 - ViewOriginY) * z + GetScoreViewHeaderOffset());

    ImageRedraws = 0;
    QMouseEvent move(QEvent::MouseMove, at, c->outputView()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(c->outputView(), &move);
    EXPECT_TRUE(ScannedViewState.ScannedLinked);
    const int32_t hovered = OutputHover.HoverItem;
    ASSERT_GE(hovered, 0);
    ASSERT_LT(hovered, n);
    const DrawnItemEntry* h = DrawnItemAt(hovered);
    EXPECT_EQ(OutputHover.HoverRect[0], h->left);
    EXPECT_EQ(OutputHover.HoverRect[3], h->bottom);
    // The source at the image window's scale, widened by two view pixels on every side.
    const int32_t* r = OutputPageData.rectangles[hovered];
    const double widen = ViewToPageLength(2);
    EXPECT_DOUBLE_EQ(OutputHover.SourceRect[0], r[0] * 0.5 - widen);
    EXPECT_DOUBLE_EQ(OutputHover.SourceRect[1], r[1] * 0.5 + widen);
    EXPECT_DOUBLE_EQ(OutputHover.SourceRect[2], r[2] * 0.5 - widen);
    EXPECT_DOUBLE_EQ(OutputHover.SourceRect[3], r[3] * 0.5 + widen);
    EXPECT_GT(ImageRedraws, 0);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(c->outputView(), &leave);
    EXPECT_EQ(OutputHover.HoverItem, -1);
    EXPECT_EQ(OutputHover.HoverStaff, -1);
    EXPECT_EQ(OutputHover.SourceRect[0], -1);
}


// A page of twelve piano systems, taller than the screen: the performance view splits it.
class PerformanceViewWidgets : public OutputWindowWidgets
{
protected:
    void SetUp() override
    {
        OutputWindowWidgets::SetUp();
        page = std::make_unique<TestPage>(
            std::vector<StreamBuilder>{StreamBuilder{}, PianoStaff(true, 12), PianoStaff(false, 12)}, 600);
        page->page.pageHeight = 60 + 130 * 12;
        OutputPageData = page->page;
        InstallPerformanceViewWindow();
        OutputViewHooks.keyCommand = [](std::uint32_t key) { OutputWindowKeyCommand(key); };
    }
    void TearDown() override
    {
        LeavePerformanceView();
        InstallMenuAction("menuViewPerformanceMode:", {});
        MenuState().performanceViewActive = {};
        KeypadHooks.performanceViewActive = nullptr;
        ResetPerformanceView();
        OutputWindowWidgets::TearDown();
    }
    static bool Checked()
    {
        bool checked = false;
        ValidateMenuCommand(*FindMenuCommand("menuViewPerformanceMode:"), &checked);
        return checked;
    }
    static bool PointerHidden()
    {
        return QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::BlankCursor;
    }
};

TEST_F(PerformanceViewWidgets, TheMenuCommandShowsTheScoreFullScreenAndKeysPageByScreens)
{
    OutputWindowController* c = ShowOutput(QSize(600 + 104, 60 + 130 * 12 + 1));
    ASSERT_NE(c, nullptr);
    SetScoreZoom(false, 1.0);
    OutputScrollY = std::min(30, OutputScrollLimitY);
    const std::int32_t scrollBefore = OutputScrollY;
    const int paneWidth = main->viewPagesPaneWidth();
    const MenuCommand* command = FindMenuCommand("menuViewPerformanceMode:");
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(ValidateMenuCommand(*command, nullptr));
    EXPECT_FALSE(Checked());

    ASSERT_TRUE(RunMenuCommand(*command));
    EXPECT_TRUE(RunEventsUntil([this] { return main->isFullScreen(); }));
    RunQueuedEvents();
    EXPECT_TRUE(PerformanceViewActive());
    EXPECT_TRUE(Checked());
    EXPECT_TRUE(PointerHidden());
    // The score alone fills the screen: no menu bar, toolbar, pages pane or scrollers.
    EXPECT_FALSE(main->menuBar()->isVisible());
    EXPECT_FALSE(c->toolbar()->isVisible());
    EXPECT_EQ(main->viewPagesPaneWidth(), 0);
    EXPECT_FALSE(c->verticalScroller()->isVisible());
    EXPECT_LE(GetOutputZoom(), 1.5);
    EXPECT_GT(GetOutputZoom(), 0.1);
    // Twelve systems do not fit one screen; each screen is a run of whole systems.
    const std::vector<PerformanceStaff> rows = PerformancePageStaves();
    ASSERT_EQ(rows.size(), 24u);
    ASSERT_GE(PerformanceScreens.count, 2);
    for (int i = 0; i < PerformanceScreens.count; ++i) {
        EXPECT_EQ(PerformanceScreens.first[i] % 2, 0) << i;
        EXPECT_EQ(PerformanceScreens.last[i] % 2, 1) << i;
    }
    EXPECT_EQ(PerformanceScreens.current, 0);
    const std::int32_t firstScreenY = OutputScrollY;

    QTest::keyClick(c->outputView(), Qt::Key_PageDown);
    EXPECT_EQ(PerformanceScreens.current, 1);
    EXPECT_GT(OutputScrollY, firstScreenY);
    QTest::keyClick(c->outputView(), Qt::Key_PageUp);
    EXPECT_EQ(PerformanceScreens.current, 0);
    EXPECT_EQ(OutputScrollY, firstScreenY);
    // On the first screen of the only page Page Up moves nothing.
    QTest::keyClick(c->outputView(), Qt::Key_PageUp);
    EXPECT_EQ(PerformanceScreens.current, 0);
    EXPECT_EQ(OutputScrollY, firstScreenY);
    // Right turns to the next screen here, as Page Down does.
    QTest::keyClick(c->outputView(), Qt::Key_Right);
    EXPECT_EQ(PerformanceScreens.current, 1);

    // Escape gives the window, the pointer, the page, the zoom and the scroll offset back.
    QTest::keyClick(c->outputView(), Qt::Key_Escape);
    EXPECT_FALSE(PerformanceViewActive());
    EXPECT_FALSE(Checked());
    EXPECT_FALSE(PointerHidden());
    EXPECT_TRUE(RunEventsUntil([this] { return !main->isFullScreen(); }));
    EXPECT_TRUE(c->toolbar()->isVisible());
    EXPECT_EQ(main->viewPagesPaneWidth(), paneWidth);
    EXPECT_TRUE(c->verticalScroller()->isVisible());
    EXPECT_DOUBLE_EQ(GetOutputZoom(), 1.0);
    EXPECT_EQ(OutputScrollY, scrollBefore);
    EXPECT_EQ(CurrentScorePage, 1);
}

// How many pixels of the view's rows y0 .. y1 (clipped to the view) are darker than mid grey, left
// of x = `fromX` excluded.
int DarkPixels(const QImage& image, int y0, int y1, int fromX = 0)
{
    int dark = 0;
    for (int y = std::max(0, y0); y < std::min(image.height(), y1); ++y)
        for (int x = fromX; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    return dark;
}

TEST_F(PerformanceViewWidgets, OnlyTheScreensSystemsAreShownAndTheButtonsLeaveThePageNumberFree)
{
    OutputWindowController* c = ShowOutput(QSize(600 + 104, 60 + 130 * 12 + 1));
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuViewPerformanceMode:")));
    RunQueuedEvents();
    ASSERT_TRUE(PerformanceViewActive());
    // The page number and the page map take the top left corner; the play and stop buttons keep
    // clear of it.
    XHWVToolbarView* buttons = c->xhwvToolbarView();
    ASSERT_NE(buttons, nullptr);
    const QRect header(0, 0, 180, 112);
    for (int screen = 0; screen < 2; ++screen) {
        if (screen == 1)
            QTest::keyClick(c->outputView(), Qt::Key_PageDown);
        RunQueuedEvents();
        ASSERT_EQ(PerformanceScreens.current, screen);
        const QRect onView(c->outputView()->mapFromGlobal(buttons->mapToGlobal(QPoint(0, 0))), buttons->size());
        EXPECT_FALSE(onView.intersects(header)) << screen;
        EXPECT_TRUE(c->outputView()->rect().contains(onView)) << screen;

        // The staves of the rows off the screen are not drawn, as their notes are not; the
        // screen's own staves are.
        c->outputView()->repaint();
        const QImage shot = c->outputView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const auto viewY = [](std::int32_t y) { return int(PageToViewLength(y)) - OutputScrollY; };
        const int f = PerformanceScreens.first[screen], l = PerformanceScreens.last[screen];
        int offRowsSeen = 0;
        for (int r = 0; r < StaffRowCount; ++r) {
            const int top = viewY(StaffRowGeometry[r].top), bottom = viewY(StaffRowGeometry[r].bottom) + 1;
            if (bottom <= 0 || top >= shot.height())
                continue;
            // The header's corner is left out of the count.
            const int dark = DarkPixels(shot, top, bottom, top < header.bottom() ? header.right() : 0);
            if (r >= f && r <= l) {
                EXPECT_GT(dark, 100) << "screen " << screen << " row " << r;
            } else {
                ++offRowsSeen;
                EXPECT_EQ(dark, 0) << "screen " << screen << " row " << r;
            }
        }
        // The screen is centred, so the neighbouring systems lie partly in the view.
        EXPECT_GT(offRowsSeen, 0) << screen;
    }
    // Out of the view the buttons go back to the top left corner.
    LeavePerformanceView();
    RunQueuedEvents();
    buttons->updatePosition();
    EXPECT_EQ(buttons->pos(), QPoint(1, GetScoreViewHeaderOffset()));
}

TEST_F(PerformanceViewWidgets, KeysTurnScreensWhereverTheFocusWasAndTheWindowsStayHidden)
{
    OutputWindowController* c = ShowOutput(QSize(600 + 104, 60 + 130 * 12 + 1));
    ASSERT_NE(c, nullptr);
    // The focus is on another widget of the window when the menu is chosen.
    c->verticalScroller()->setFocusPolicy(Qt::StrongFocus);
    c->verticalScroller()->setFocus();
    RunQueuedEvents();
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuViewPerformanceMode:")));
    RunQueuedEvents();
    ASSERT_TRUE(PerformanceViewActive());
    ASSERT_GE(PerformanceScreens.count, 2);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    EXPECT_EQ(PerformanceScreens.current, 1);
    // The window becoming key again (its activation) leaves the scrollers hidden.
    ASSERT_TRUE(c->verticalScroller()->isHidden());
    OutputWindowDidBecomeKey();
    RunQueuedEvents();
    EXPECT_TRUE(c->verticalScroller()->isHidden());
    EXPECT_TRUE(PerformanceViewActive());
}

// The keypad, rhythm-error and detail windows (their settings on) are put away while the view
// fills the screen, and are up again as soon as it is left, whether or not they were up when it
// began (they are not while the application is in the back when the score comes up); a return to
// the application in the view leaves them away.
TEST_F(PerformanceViewWidgets, TheToolWindowsAreAwayInTheViewAndBackWhenItIsLeft)
{
    const FloatingWindowSettings kept = FloatingSettings;
    const bool keptPalette = Global.viewPalette, keptDetail = Global.viewFullDetail, keptRhythm = Global.viewRhythmErrors;
    FloatingSettings.viewPalette = FloatingSettings.viewFullDetail = FloatingSettings.viewRhythmErrors = true;
    Global.viewPalette = Global.viewFullDetail = Global.viewRhythmErrors = true;
    OutputWindowController* c = ShowOutput(QSize(600 + 104, 60 + 130 * 12 + 1));
    ASSERT_NE(c, nullptr);
    const window_handle tools[] = {KeypadWindow, RhythmErrorWindow, DetailWindow};
    const auto up = [&] {
        int n = 0;
        for (window_handle w : tools)
            n += WindowIsVisible(w);
        return n;
    };
    const struct {
        const char* name;
        bool upBefore;
    } cases[] = {{"brought up by the window's activation", true}, {"never brought up", false}};
    for (const auto& k : cases) {
        if (k.upBefore) {
            OutputWindowDidBecomeKey();
        } else {
            for (window_handle w : tools)
                OrderWindowOut(w);
        }
        RunQueuedEvents();
        ASSERT_EQ(up(), k.upBefore ? 3 : 0) << k.name;
        ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuViewPerformanceMode:")));
        RunQueuedEvents();
        ASSERT_TRUE(PerformanceViewActive());
        EXPECT_EQ(up(), 0) << k.name << ": over the full-screen score";
        ApplicationDidResignActive();
        ApplicationDidBecomeActive();
        EXPECT_EQ(up(), 0) << k.name << ": over the full-screen score after a return to the program";
        QTest::keyClick(c->outputView(), Qt::Key_Escape);
        ASSERT_FALSE(PerformanceViewActive());
        EXPECT_EQ(up(), 3) << k.name << ": not back when the view was left";
    }
    FloatingSettings = kept;
    Global.viewPalette = keptPalette;
    Global.viewFullDetail = keptDetail;
    Global.viewRhythmErrors = keptRhythm;
}

// A player that plays until halted.
class PlayingPlayer : public MidiFilePlayer
{
public:
    bool Open(const std::string&) override { return true; }
    bool Start() override { return playing = true; }
    void Halt() override { playing = false; }
    bool Playing() const override { return playing; }
    bool playing = true;
};

TEST_F(PerformanceViewWidgets, PlaybackTurnsToTheScreenOfTheSystemBeingPlayed)
{
    // The drawn items are those of the renderer's layout tables.
    const OutputPageLayout savedLayout = InstalledOutputPageLayout;
    InstallRendererPageLayout();
    OutputWindowController* c = ShowOutput(QSize(600 + 104, 60 + 130 * 12 + 1));
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuViewPerformanceMode:")));
    RunQueuedEvents();
    ASSERT_GE(PerformanceScreens.count, 2);
    std::int32_t first = -1, last = -1;
    ASSERT_TRUE(PerformanceScreenSystems(&first, &last));
    EXPECT_EQ(first, 0);
    // Playing from the screen starts with its items, and only those.
    c->outputView()->repaint();
    ASSERT_GT(DrawnItemCount(), 0);
    std::vector<DrawnItemEntry> items(64);
    const std::int32_t n = PerformanceScreenItems(items.data(), std::int32_t(items.size()));
    ASSERT_GT(n, 0);
    for (std::int32_t i = 0; i < n; ++i) {
        EXPECT_GE(items[i].row, PerformanceScreens.first[0]);
        EXPECT_LE(items[i].row, PerformanceScreens.last[0]);
    }

    // The bar being played lies in the first system after the screen.
    MidiPlayer holder;
    holder.player = std::make_unique<PlayingPlayer>();
    MidiPlayer* const savedPlayer = ProgramMidiPlayer;
    ProgramMidiPlayer = &holder;
    PlayerOwner = 1;
    PlaybackStartPage = CurrentScorePage;
    PlaybackSystemOffset = PlaybackBarOffset = 0;
    PlaybackStartClock = CentisecondClock();
    ResetMidiTimeMap(1);
    AddPlaybackBar(100000, 1, last + 1, CurrentScorePage - 1);   // the writer counts pages from 0
    PlaybackFollowCallback(nullptr, 0);
    EXPECT_EQ(PerformanceScreens.current, 1);
    std::int32_t shownFirst = -1, shownLast = -1;
    ASSERT_TRUE(PerformanceScreenSystems(&shownFirst, &shownLast));
    EXPECT_LE(shownFirst, last + 1);
    EXPECT_GE(shownLast, last + 1);
    EXPECT_EQ(PlayedSystem, last + 1);
    // Playing on into the next page turns the screens, past the last one to that page.
    ScorePageCount = 2;
    ResetMidiTimeMap(2);
    AddPlaybackBar(100000, 0, 0, 1);
    for (int tick = 0; tick < PerformanceScreenCapacity + 1 && CurrentScorePage != 2; ++tick)
        PlaybackFollowCallback(nullptr, 0);
    EXPECT_EQ(CurrentScorePage, 2);
    EXPECT_TRUE(PerformanceViewActive());

    PlayerOwner = 0;
    ProgramMidiPlayer = savedPlayer;
    ResetMidiTimeMap(0);
    InstalledOutputPageLayout = savedLayout;
}

TEST_F(PerformanceViewWidgets, TurningToTheNextPageShowsNoReadingReportOverTheScore)
{
    static std::vector<std::int32_t> reports;
    reports.clear();
    const auto savedReport = InstalledScoreServices.showPageReadReport;
    InstalledScoreServices.showPageReadReport = [](std::int32_t page) { reports.push_back(page); };
    OutputWindowController* c = ShowOutput(QSize(600 + 104, 60 + 130 * 12 + 1));
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuViewPerformanceMode:")));
    RunQueuedEvents();
    ASSERT_GE(PerformanceScreens.count, 2);
    ScorePageCount = 2;
    // Past the page's last screen Page Down turns to the next page, from its top.
    for (int i = 0; i < PerformanceScreens.count; ++i)
        QTest::keyClick(c->outputView(), Qt::Key_PageDown);
    EXPECT_EQ(CurrentScorePage, 2);
    EXPECT_EQ(PerformanceScreens.current, 0);
    EXPECT_TRUE(PerformanceViewActive());
    EXPECT_TRUE(reports.empty());
    // Page Up on the first screen of a page turns back to the previous page; End goes to the last
    // page, and there Page Down stays.
    QTest::keyClick(c->outputView(), Qt::Key_PageUp);
    EXPECT_EQ(CurrentScorePage, 1);
    QTest::keyClick(c->outputView(), Qt::Key_End);
    EXPECT_EQ(CurrentScorePage, 2);
    QTest::keyClick(c->outputView(), Qt::Key_PageDown);
    EXPECT_EQ(CurrentScorePage, 2);
    EXPECT_TRUE(PerformanceViewActive());
    EXPECT_TRUE(reports.empty());
    // Leaving gives back the page of before.
    LeavePerformanceView();
    EXPECT_EQ(CurrentScorePage, 1);
    InstalledScoreServices.showPageReadReport = savedReport;
}

TEST_F(PerformanceViewWidgets, AReleaseInTheViewOrTheMenuCommandLeavesIt)
{
    OutputWindowController* c = ShowOutput(QSize(600 + 104, 60 + 130 * 12 + 1));
    ASSERT_NE(c, nullptr);
    const double zoomBefore = GetOutputZoom();
    const MenuCommand* command = FindMenuCommand("menuViewPerformanceMode:");
    ASSERT_TRUE(RunMenuCommand(*command));
    ASSERT_TRUE(PerformanceViewActive());
    // Entering again while shown keeps the view saved the first time.
    EnterPerformanceView();
    EXPECT_DOUBLE_EQ(PerformanceSavedView.saved.zoom, zoomBefore);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(30, 40), c->outputView()->mapToGlobal(QPointF(30, 40)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(c->outputView(), &release);
    EXPECT_FALSE(PerformanceViewActive());
    EXPECT_FALSE(PointerHidden());
    EXPECT_DOUBLE_EQ(GetOutputZoom(), zoomBefore);

    ASSERT_TRUE(RunMenuCommand(*command));
    ASSERT_TRUE(PerformanceViewActive());
    ASSERT_TRUE(RunMenuCommand(*command));
    EXPECT_FALSE(PerformanceViewActive());
    EXPECT_FALSE(PointerHidden());
    EXPECT_DOUBLE_EQ(GetOutputZoom(), zoomBefore);
    // Leaving when not shown changes nothing.
    LeavePerformanceView();
    EXPECT_DOUBLE_EQ(GetOutputZoom(), zoomBefore);
}

}  // namespace
