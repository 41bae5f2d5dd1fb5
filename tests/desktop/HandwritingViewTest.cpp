// The handwriting window's view on real widgets, offscreen: made by its controller, Qt's wheel
// notches reaching the core's scroll steps (Shift, Option), presses of either button beginning a
// touch, mouse, tablet and touch-screen events reaching the pen handlers through the touch bridge
// in the area's coordinates, the painted view showing the ink, and keys no menu took reaching the
// handwriting window.
#include "DesktopTestSupport.h"

#include "app/HandwritingInputView.h"
#include "app/HandwritingViewActions.h"
#include "app/MenuCommands.h"
#include "handwriting/HandwritingDocuments.h"
#include "desktop/QuiverelView.h"
#include "handwriting/HandwritingTouchBridge.h"
#include "handwriting/HandwritingDeferredCalls.h"
#include "handwriting/HandwritingPenInput.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/engine/EditCommands.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "pages/ScannedKeys.h"
#include "platform/MouseClicks.h"
#include "platform/WindowClients.h"
#include "render/HandwritingView.h"
#include "platform/Cursors.h"
#include "platform/FileDrops.h"
#include "platform/Keys.h"
#include "platform/WindowHandles.h"

#include <QPointingDevice>
#include <QTabletEvent>
#include <QTest>
#include <QTouchEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include <string>
#include <vector>

namespace {

std::int32_t ScrollX = 0, ScrollY = 0;
int Begun = 0, Ended = 0;
std::vector<std::int32_t> Keys;

class HandwritingViewTest : public DesktopTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        InstallHandwritingWindowController();
        ScrollX = ScrollY = 1000;
        Begun = Ended = 0;
        Keys.clear();
        HandwritingLayer.getScrollX = [] { return ScrollX; };
        HandwritingLayer.getScrollY = [] { return ScrollY; };
        HandwritingLayer.setScrollX = [](std::int32_t p, bool) { ScrollX = p; };
        HandwritingLayer.setScrollY = [](std::int32_t p, bool) { ScrollY = p; };
        HandwritingLayer.touchBegin = [](std::int32_t touch, std::int32_t, std::int32_t, std::int32_t) {
            EXPECT_EQ(touch, HandwritingMouseTouch);
            ++Begun;
        };
        HandwritingLayer.touchEnd = [](std::int32_t, std::int32_t, std::int32_t) { ++Ended; };
        HandwritingGlueHooks.keyCommand = [](std::int32_t code) {
            Keys.push_back(code);
            return false;
        };
        controller = MakeWindowController(DocumentWindowKind::Handwriting, main.get());
        HandwritingWindow = 44;
        controller->setHandle(HandwritingWindow);
        controller->window()->resize(300, 200);
        controller->window()->show();
    }
    void TearDown() override
    {
        controller.reset();
        SetWindowControllerFactory(DocumentWindowKind::Handwriting, nullptr);
        ResetHandwritingLayerCalls();
        HandwritingGlueHooks = HandwritingGlueServices{};
        ClearKeyState();
        DesktopTest::TearDown();
    }
    void Wheel(QPoint eighths, Qt::KeyboardModifiers modifiers)
    {
        QWidget* view = controller->view();
        QWheelEvent event(QPointF(20, 20), view->mapToGlobal(QPointF(20, 20)), QPoint(), eighths, Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view, &event);
    }
    std::unique_ptr<WindowController> controller;
};

TEST_F(HandwritingViewTest, TheViewIsItsControllersAndTheWheelStepsByNotches)
{
    ASSERT_NE(dynamic_cast<QuiverelView*>(controller->view()), nullptr);
    // A vertical wheel of 1.5 notches with Shift held: 60 sideways, 600 with Option too.
    SetKeyDown(kKeyShift, true);
    Wheel(QPoint(0, 180), Qt::ShiftModifier);
    EXPECT_EQ(ScrollX, 1000 - 60);
    EXPECT_EQ(ScrollY, 1000);
    Wheel(QPoint(0, 180), Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_EQ(ScrollX, 1000 - 60 - 600);
    SetKeyDown(kKeyShift, false);
    Wheel(QPoint(120, 240), Qt::NoModifier);
    EXPECT_EQ(ScrollX, 1000 - 660 - 40);
    EXPECT_EQ(ScrollY, 1000 - 80);
    // Command asks for a zoom and never scrolls.
    SetKeyDown(kKeyCommand, true);
    Wheel(QPoint(0, 120), Qt::ControlModifier);
    EXPECT_EQ(ScrollY, 1000 - 80);
}

TEST_F(HandwritingViewTest, EitherButtonBeginsATouchAndKeysReachTheWindow)
{
    QWidget* view = controller->view();
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(30, 40));
    QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, QPoint(30, 40));
    EXPECT_EQ(Begun, 2);
    EXPECT_EQ(Ended, 2);
    QTest::keyClick(view, Qt::Key_Escape);
    ASSERT_EQ(Keys.size(), 1u);
}

int Ticked = 0;
std::vector<std::u16string> DroppedOnHandwriting;

// The window's tick runs while the view is shown, and stops with it; a file dropped on the view
// goes to the open queue.
TEST_F(HandwritingViewTest, TheShownViewTicksTheDeferredCallsAndTakesDroppedFiles)
{
    resetDeferredCalls();
    Ticked = 0;
    setDeferredCallHandler(kCallPlaybackUpdate, [] { ++Ticked; });
    scheduleDeferredCall(kCallPlaybackUpdate, 0);
    QTRY_COMPARE_WITH_TIMEOUT(Ticked, 1, 10000);
    controller->window()->hide();
    scheduleDeferredCall(kCallPlaybackUpdate, 0);
    QTest::qWait(3 * kHandwritingTickMs);
    EXPECT_EQ(Ticked, 1);   // hidden: no tick
    controller->window()->show();
    QTRY_COMPARE_WITH_TIMEOUT(Ticked, 2, 10000);
    resetDeferredCalls();

    DroppedOnHandwriting.clear();
    OpenQueueHooks hooks;
    hooks.queueFileToOpen = [](const TCHAR* path, bool* queued, bool* full) {
        DroppedOnHandwriting.push_back(path);
        *queued = true;
        *full = false;
    };
    hooks.queuedCount = [] { return static_cast<int32_t>(DroppedOnHandwriting.size()); };
    InstallOpenQueueHooks(hooks);
    QWidget* view = controller->view();
    EXPECT_TRUE(view->acceptDrops());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/scores/b.qxi"))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &drop);
    ResetOpenQueueHooks();
    EXPECT_EQ(DroppedOnHandwriting, std::vector<std::u16string>{u"/scores/b.qxi"});
}

// The real layer: three parts of forty bars, rows 200 units high one below the other.
class HandwritingLayerViewTest : public HandwritingViewTest
{
protected:
    void SetUp() override
    {
        HandwritingViewTest::SetUp();
        resetInkParts();
        resetInkDocument();
        resetHandwritingView();
        InstallHandwritingViewActions();
        // The controller made here is known to no window system: its view gives the frame.
        static QWidget* view;
        view = controller->view();
        ViewServices().viewFrame = [](std::int32_t* width, std::int32_t* height) {
            *width = view->width();
            *height = view->height();
        };
        ViewServices().partRowExtent = [](std::int32_t part, bool, std::int32_t* top, std::int32_t* bottom) {
            *top = part * 200;
            *bottom = *top + 200;
            return true;
        };
        for (std::uint32_t p = 0; p < 3; ++p)
            XHAddTrack(TrackModel, p, 1, false, false, -1, false);
        TrackModel.currentTrack = 0;
        for (std::int32_t p = 0; p < inkPartCount(); ++p)
            for (int b = 0; b < 40; ++b)
                insertBar(nullptr, false, p, false, true);
        updateScrollLimits();
    }
    void TearDown() override
    {
        RemoveHandwritingViewActions();
        HandwritingEditHooks = HandwritingEditServices{};
        HandwritingViewHooks.handwritingAreaMode = nullptr;
        HandwritingViewHooks.handwritingViewSize = nullptr;
        HandwritingViewHooks.inkAreaHeight = nullptr;
        HandwritingViewHooks.canvasButtonBarHeight = nullptr;
        CoreWindowClients().GetHandwritingScrollOffsets = nullptr;
        resetInkParts();
        resetInkDocument();
        resetHandwritingView();
        HandwritingViewTest::TearDown();
    }
    static bool Run(const char* action)
    {
        const MenuCommand* command = FindMenuCommand(action);
        return command && RunMenuCommand(*command);
    }
};

// With only the handwriting window shown and a test history that can go both ways, Edit > Undo and
// Redo are enabled and step it once each; Escape in the view cancels a gesture in progress.
TEST_F(HandwritingLayerViewTest, EditUndoRedoAndEscapeReachTheHistoryAndThePen)
{
    static std::vector<std::int32_t> steps;
    static bool gesture, canStep;
    static int cancelled;
    steps.clear();
    gesture = false, canStep = false, cancelled = 0;
    HandwritingEditHooks.canUndo = [] { return canStep; };
    HandwritingEditHooks.canRedo = [] { return canStep; };
    HandwritingEditHooks.stepUndoHistory = [](std::int32_t undo) {
        steps.push_back(undo);
        return std::int32_t(0);
    };
    HandwritingEditHooks.penGestureActive = [] { return gesture; };
    HandwritingEditHooks.cancelPenGesture = [] { gesture = false, ++cancelled; };
    // The controller here is known to no window system: the menus ask which window shows.
    MenuState().windowVisible = [](window_handle h) { return h == HandwritingWindow; };
    auto enabled = [](const char* action) {
        const MenuCommand* c = FindMenuCommand(action);
        return c && ValidateMenuCommand(*c, nullptr);
    };
    EXPECT_FALSE(enabled("menuEditUndo:"));
    EXPECT_FALSE(enabled("menuEditRedo:"));
    canStep = true;
    EXPECT_TRUE(enabled("menuEditUndo:"));
    EXPECT_TRUE(enabled("menuEditRedo:"));
    ASSERT_TRUE(Run("menuEditUndo:"));
    ASSERT_TRUE(Run("menuEditRedo:"));
    EXPECT_EQ(steps, (std::vector<std::int32_t>{1, 0}));

    gesture = true;
    QTest::keyClick(controller->view(), Qt::Key_Escape);
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(gesture);
    EXPECT_FALSE(HandwritingWindowKeyCommand(27));  // no gesture: nothing to cancel
    gesture = true;
    EXPECT_TRUE(HandwritingWindowKeyCommand(27));
    EXPECT_EQ(cancelled, 2);
    EXPECT_EQ(steps.size(), 2u);
    MenuState().windowVisible = nullptr;
}

TEST_F(HandwritingLayerViewTest, TheWheelScrollsTheRowsAndIsHeldAtBothEnds)
{
    ASSERT_EQ(handwritingViewSize(), 300);
    ASSERT_GT(getContentWidth(), 300 + 1000);
    Wheel(QPoint(-120 * 5, 0), Qt::NoModifier);   // five notches to the right
    EXPECT_EQ(getScrollX(), 200);
    Wheel(QPoint(-120 * 1000, 0), Qt::NoModifier);
    EXPECT_EQ(getScrollX(), getContentWidth() - 300);
    Wheel(QPoint(120 * 1000, 0), Qt::NoModifier);
    EXPECT_EQ(getScrollX(), 0);
    // Down the stack of rows: from half a view above the first row to half a view below the last.
    Wheel(QPoint(0, -120 * 2), Qt::NoModifier);
    EXPECT_EQ(getScrollY(), 80);
    Wheel(QPoint(0, -120 * 1000), Qt::NoModifier);
    EXPECT_EQ(getScrollY(), 600 - 200 + 100);
    Wheel(QPoint(0, 120 * 1000), Qt::NoModifier);
    EXPECT_EQ(getScrollY(), -100);
}

TEST_F(HandwritingLayerViewTest, TheAreaItemsOfTheHandwritingMenuSwitchTheMode)
{
    struct Case {
        const char* action;
        int mode;
    } cases[] = {{"menuQuiverelHandwritingAreaTop:", 0},
                 {"menuQuiverelHandwritingAreaBottom:", 1},
                 {"menuQuiverelHandwritingAreaBarByBar:", 3},
                 {"menuQuiverelHandwritingAreaOverlaid:", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        ASSERT_TRUE(Run(c.action));
        EXPECT_EQ(HandwritingAreaMode, c.mode);
        // Only the item of the mode is checked, and none with the area at the top.
        for (const Case& other : cases) {
            bool checked = true;
            ValidateMenuCommand(*FindMenuCommand(other.action), &checked);
            EXPECT_EQ(checked, other.mode == c.mode && c.mode != 0) << other.action;
        }
        EXPECT_EQ(HandwritingViewHooks.handwritingAreaMode(), c.mode);
        EXPECT_EQ(IsHandwritingAreaBelowScore(), c.mode < 2);
    }
}

// Handwriting > Make Score (and the toolbar button that runs it) is there to be chosen: it makes
// the main score from the handwriting score, refused here by a reading run under way.
TEST_F(HandwritingLayerViewTest, MakeScoreIsEnabledAndMakesTheMainScore)
{
    static int asked;
    asked = 0;
    const auto saved = DocumentServices().readingRunActive;
    DocumentServices().readingRunActive = [] {
        ++asked;
        return true;
    };
    const MenuCommand* command = FindMenuCommand("menuQuiverelMakeScore:");
    ASSERT_NE(command, nullptr);
    EXPECT_TRUE(ValidateMenuCommand(*command, nullptr));
    EXPECT_TRUE(Run("menuQuiverelMakeScore:"));
    EXPECT_EQ(asked, 1);
    DocumentServices().readingRunActive = saved;
    RemoveHandwritingViewActions();
    EXPECT_FALSE(ValidateMenuCommand(*command, nullptr));
    InstallHandwritingViewActions();
}

TEST_F(HandwritingLayerViewTest, PresentationPutsTheWindowOverTheWholeScreenAndBack)
{
    InstallHandwritingWindowController();
    QWidget* top = controller->window()->window();
    ASSERT_FALSE(top->isFullScreen());
    togglePresentationMode();
    EXPECT_TRUE(isPresentationMode());
    EXPECT_TRUE(top->isFullScreen());
    togglePresentationMode();
    EXPECT_FALSE(isPresentationMode());
    EXPECT_FALSE(top->isFullScreen());
    leavePresentationMode();   // not active: nothing
    EXPECT_FALSE(top->isFullScreen());
}

} // namespace

namespace {

std::vector<std::string> PenCalls;

std::string PenCall(const char* name, std::int32_t x, std::int32_t y)
{
    return std::string(name) + " " + std::to_string(x) + "," + std::to_string(y);
}

// The real bridge, installed by the view actions, with the pen handlers recorded.
class HandwritingPenViewTest : public HandwritingLayerViewTest
{
protected:
    void SetUp() override
    {
        HandwritingLayerViewTest::SetUp();
        PenCalls.clear();
        PenHandlers().onPenPress = [](std::int32_t x, std::int32_t y, std::int32_t) { PenCalls.push_back(PenCall("press", x, y)); };
        PenHandlers().onPenDrag = [](std::int32_t x, std::int32_t y) { PenCalls.push_back(PenCall("drag", x, y)); };
        PenHandlers().onPenRelease = [] { PenCalls.push_back("release"); };
    }
    void TearDown() override
    {
        resetTouchBridge();
        HandwritingLayerViewTest::TearDown();
    }
    void Tablet(QEvent::Type type, QPointF at)
    {
        QWidget* view = controller->view();
        const Qt::MouseButtons buttons = type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton;
        QTabletEvent event(type, QPointingDevice::primaryPointingDevice(), at, view->mapToGlobal(at), 0.5, 0, 0, 0,
                           0, 0, Qt::NoModifier, Qt::LeftButton, buttons);
        QCoreApplication::sendEvent(view, &event);
    }
};

TEST_F(HandwritingPenViewTest, MouseAndTabletReachThePenInTheAreasCoordinates)
{
    setScrollX(120, true);
    QWidget* view = controller->view();
    struct Case {
        std::uint8_t mode;
    };
    const Case cases[] = {{2}, {1}};   // overlaid: the view's y; bottom: from the area's top
    for (const Case& c : cases) {
        setHandwritingAreaMode(c.mode);
        setAreaHeights(120, 120);
        const std::int32_t offset = c.mode == 1 ? rowsViewHeight() : 0;
        ASSERT_EQ(offset > 0, c.mode == 1);   // the area lies below a strip of rows
        const std::int32_t y0 = offset + 20, scroll = getScrollX();
        const std::vector<std::string> expected{PenCall("press", 30 + scroll, y0 + 20 - offset),
                                                PenCall("drag", 60 + scroll, y0 + 30 - offset), "release"};
        PenCalls.clear();
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(30, y0 + 20));
        QTest::mouseMove(view, QPoint(60, y0 + 30));
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(60, y0 + 30));
        EXPECT_EQ(PenCalls, expected) << "mouse, mode " << int(c.mode);
        PenCalls.clear();
        Tablet(QEvent::TabletPress, QPointF(30, y0 + 20));
        Tablet(QEvent::TabletMove, QPointF(60, y0 + 30));
        Tablet(QEvent::TabletRelease, QPointF(60, y0 + 30));
        EXPECT_EQ(PenCalls, expected) << "tablet, mode " << int(c.mode);
    }
}

TEST_F(HandwritingPenViewTest, TwoFingersOfATouchScreenPinch)
{
    static std::vector<std::string> pinches;
    pinches.clear();
    PenHandlers().pinchStart = [](std::int32_t dx, std::int32_t, std::int32_t, std::int32_t) {
        pinches.push_back("start " + std::to_string(dx));
    };
    PenHandlers().pinchMove = [](std::int32_t dx, std::int32_t, std::int32_t, std::int32_t) {
        pinches.push_back("move " + std::to_string(dx));
    };
    PenHandlers().pinchEnd = [] { pinches.push_back("end"); };
    // Qt keeps a registered device until the program ends and never frees it: one for the whole
    // program, held here, so that the leak checker sees it reachable.
    static QPointingDevice* const screen = QTest::createTouchDevice();
    QWidget* view = controller->view();
    QTest::touchEvent(view, screen).press(1, QPoint(50, 50)).press(2, QPoint(150, 50));
    QTest::touchEvent(view, screen).move(1, QPoint(40, 50)).stationary(2);
    QTest::touchEvent(view, screen).release(1, QPoint(40, 50)).release(2, QPoint(150, 50));
    EXPECT_EQ(pinches, (std::vector<std::string>{"start 100", "move 110", "end"}));
    ASSERT_FALSE(PenCalls.empty());
    EXPECT_EQ(PenCalls[0], PenCall("press", 50 + getScrollX(), 50));   // the first finger writes until it pinches
    EXPECT_EQ(HandwritingTouches().count, 0);
}

TEST_F(HandwritingPenViewTest, TheGrabbedViewShowsTheInk)
{
    CInkBar* bar = TrackModel.tracks[0].firstBar;
    ASSERT_TRUE(appendStroke(2, bar, true));
    CInkStroke* s = bar->lastStroke;
    s->points[0] = InkPoint{200, 300};
    s->points[1] = InkPoint{1400, 300};
    s->penWidth = 30;
    bar->EndStroke = s;
    HandwritingViewHooks.isTypesetView = nullptr;
    const QImage shot = controller->view()->grab().toImage();
    int ink = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            ink += qBlue(p) > 140 && qRed(p) < 120 && qGreen(p) < 120;
        }
    EXPECT_GT(ink, 20);
}

CursorHandle ShownCursor = nullptr;

// The pointer over the handwriting rows is the pen, the thick pen under the plain-underline tool.
TEST_F(HandwritingLayerViewTest, ThePointerShowsThePenOfTheTool)
{
    // Two handles of our own: the test needs no cursor images.
    static const int Dot = 0, Eraser = 0;
    const CursorSet keptCursors = ProgramCursors;
    ProgramCursors.handwritingDot = reinterpret_cast<CursorHandle>(&Dot);
    ProgramCursors.handwritingEraser = reinterpret_cast<CursorHandle>(&Eraser);
    PointerOutput output;
    output.setCursor = [](CursorHandle c) { ShownCursor = c; };
    const PointerOutput kept = InstallPointerOutput(output);
    ASSERT_NE(HandwritingLayer.updateCursor, nullptr);
    EXPECT_EQ(HandwritingGlueHooks.updateCursor, HandwritingLayer.updateCursor);
    HandwritingLayer.updateCursor();
    EXPECT_EQ(ShownCursor, ProgramCursors.handwritingDot);
    PenInputHooks().currentTool = [] { return 30; };
    HandwritingLayer.updateCursor();
    EXPECT_EQ(ShownCursor, ProgramCursors.handwritingEraser);
    PenInputHooks().currentTool = nullptr;
    InstallPointerOutput(kept);
    ProgramCursors = keptCursors;
}

} // namespace

namespace {

// Command and the wheel pinch: in a strip the area grows towards the user and shrinks away; over
// the score the window's zoom steps instead and the area stays.
TEST_F(HandwritingLayerViewTest, CommandAndTheWheelSetTheStripsHeight)
{
    controller->window()->resize(600, 900);
    setHandwritingAreaMode(0);
    setHandwritingAreaHeight((minAreaHeight() + maxAreaHeight()) / 2);
    const int32_t start = handwritingAreaHeight();
    SetKeyDown(kKeyCommand, true);
    Wheel(QPoint(0, -120), Qt::ControlModifier);
    const int32_t taller = handwritingAreaHeight();
    EXPECT_GT(taller, start);
    Wheel(QPoint(0, 240), Qt::ControlModifier);
    EXPECT_LT(handwritingAreaHeight(), taller);
    setHandwritingAreaMode(2);
    const int32_t overlaid = handwritingAreaHeight();
    ASSERT_NE(HandwritingLayer.wheelPinch, nullptr);
    EXPECT_FALSE(HandwritingLayer.wheelPinch(-1));
    EXPECT_EQ(handwritingAreaHeight(), overlaid);
    SetKeyDown(kKeyCommand, false);
}

} // namespace

#include "handwriting/HandwritingCanvasButtons.h"
#include "handwriting/HandwritingGestures.h"
#include "handwriting/HandwritingMenus.h"
#include "handwriting/HandwritingPaintingServices.h"
#include "handwriting/HandwritingPalette.h"
#include "handwriting/HandwritingWindowHookup.h"
#include "handwriting/MyScores.h"
#include "handwriting/input/BarWidths.h"
#include "handwriting/input/InkSelection.h"

#include <cmath>

namespace {

int StrokesOf(const CInkBar* bar)
{
    int n = 0;
    for (const CInkStroke* s = bar->firstStroke; s; s = s->next)
        ++n;
    return n;
}

// The window's own pen, buttons, menus and panels joined to the bridge, as the program installs
// them: the mouse writes into the score.
class HandwritingInkViewTest : public HandwritingLayerViewTest
{
protected:
    void SetUp() override
    {
        // The pen as a program that has not written yet has it: a session test's program ends with
        // its pen's last stroke and time kept.
        resetPenInput();
        HandwritingLayerViewTest::SetUp();
        installHandwritingWindowHookup();
        controller->window()->resize(640, 480);
        setHandwritingAreaMode(0);
        setAreaHeights(240, 240);
        setScrollX(0, true);
        updateScrollLimits();
    }
    void TearDown() override
    {
        resetPenInput();
        resetGestures();
        resetCanvasButtons();
        resetHandwritingMenus();
        resetMyScores();
        resetTouchBridge();
        resetPaintingServices();
        resetDeferredCalls();
        HandwritingGlueHooks = HandwritingGlueServices{};
        HandwritingLayerViewTest::TearDown();
    }
    // Row units of the current row to the view (Top mode: the area starts under the button bar).
    static QPoint ToView(double rowX, double rowY)
    {
        const double s = staffRowScale(99999);
        return QPoint(static_cast<int>(std::lround(rowX * s)) - getScrollX(),
                      static_cast<int>(std::lround(rowY * s)) + canvasButtonBarHeight());
    }
    void Draw(const std::vector<QPoint>& path)
    {
        QWidget* view = controller->view();
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, path.front());
        for (std::size_t i = 1; i < path.size(); ++i) {
            QMouseEvent move(QEvent::MouseMove, path[i], view->mapToGlobal(path[i]), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(view, &move);
        }
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, path.back());
    }
};

bool InkNear(const QImage& shot, const QPoint& p)
{
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const QPoint q = p + QPoint(dx, dy);
            if (!shot.rect().contains(q))
                continue;
            const QRgb c = shot.pixel(q);
            if (qBlue(c) > 140 && qRed(c) < 150 && qGreen(c) < 150)
                return true;
        }
    return false;
}

TEST_F(HandwritingInkViewTest, TheMouseWritesAQuarterNoteAndABarlineIntoBarTwo)
{
    // The release the bridge sends before the first press in the area finds nothing to end.
    PenHandlers().onPenRelease();
    EXPECT_EQ(PenState().lastActivityMs, 0u);

    CInkBar* first = TrackModel.tracks[0].firstBar;
    CInkBar* second = first->next;
    ASSERT_NE(second, nullptr);
    InkPoint left{};
    barLeftX(&left, 0, second);
    const double barX = left.x, barWidth = second->width;
    // No recognition page lays staves out here: the staff as the rows draw it, mid-row.
    const double top = staffRowHeight(99999) * 0.35, bottom = staffRowHeight(99999) * 0.65, space = (bottom - top) / 4;
    // A filled head in the third space, a tight loop winding inwards, then its stem up from the
    // right; the barline over the whole staff near the bar's end.
    std::vector<QPoint> head, stem, barline;
    const double hx = barX + barWidth * 0.4, hy = top + 2.5 * space;
    for (int i = 0; i <= 36; ++i) {
        const double a = i * 2 * M_PI / 12, r = space * (0.55 - i * 0.012);
        head.push_back(ToView(hx + 1.3 * r * std::cos(a), hy + r * std::sin(a)));
    }
    for (int i = 0; i <= 10; ++i)
        stem.push_back(ToView(hx + 0.7 * space, hy - i * 0.35 * space));
    for (int i = 0; i <= 12; ++i)
        barline.push_back(ToView(barX + barWidth * 0.9, top - 0.2 * space + i * (4.4 * space) / 12));
    Draw(head);
    Draw(stem);
    Draw(barline);
    EXPECT_EQ(StrokesOf(first), 0);
    // The pen track may cut the winding head at a corner: at least one stroke each.
    ASSERT_GE(StrokesOf(second), 3);
    // The last stroke is the barline: tall over the staff and narrow.
    const CInkStroke* line = second->lastStroke;
    std::int32_t minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN;
    for (std::uint32_t i = 0; i < line->pointCount; ++i) {
        minX = std::min(minX, line->points[i].x), maxX = std::max(maxX, line->points[i].x);
        minY = std::min(minY, line->points[i].y), maxY = std::max(maxY, line->points[i].y);
    }
    EXPECT_GT(maxY - minY, 10 * (maxX - minX + 1));

    const QImage shot = controller->view()->grab().toImage();
    for (const std::vector<QPoint>* path : {&head, &stem, &barline}) {
        int inked = 0;
        for (const QPoint& p : *path)
            inked += InkNear(shot, p);
        EXPECT_GE(inked * 10, static_cast<int>(path->size()) * 9) << "of " << path->size() << " points";
    }
    // Away from the path the paper stays clean.
    EXPECT_FALSE(InkNear(shot, ToView(hx - 3 * space, hy)));
}

// A click the window system dispatches reaches the pen where the touch bridge would put it: the
// rows' horizontal scroll added, the height measured from the view's top in Top mode.
TEST_F(HandwritingInkViewTest, ADispatchedClickIsAPenPressAtTheScrolledRowPosition)
{
    setScrollX(120, true);
    ASSERT_EQ(getScrollX(), 120);
    ASSERT_NE(CoreWindowClients().HandwritingWindowClick, nullptr);
    MouseClickBlock click;
    click.mouse.x = 300;
    click.mouse.y = -150;
    click.mouse.buttons = kClickSingle;
    CoreWindowClients().HandwritingWindowClick(&click);
    EXPECT_EQ(PenState().viewX, 300 + 120);
    EXPECT_EQ(PenState().viewY, 150);
    PenHandlers().onPenRelease();
}

// With the writing strip at the top or the bottom, a click on a button where it is drawn presses
// it: the part's plus beside its row in the score area opens the instrument menu in both modes,
// and the top bar above the rows of the Bottom mode takes the press (and lets go when the pen moves
// off).
// The bridge hands the pen on in the writing area's coordinates, and the buttons took no click.
TEST_F(HandwritingInkViewTest, AClickOnAButtonBesideTheRowsOfAStripModePressesIt)
{
    QWidget* view = controller->view();
    const auto click = [view](const CanvasButton* b) {
        const QPoint at((b->rect.left + b->rect.right) / 2, (b->rect.top + b->rect.bottom) / 2);
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, at);
    };
    for (uint8_t mode : {0, 1}) {
        setHandwritingAreaMode(mode);
        setAreaHeights(200, 200);
        layoutCanvasButtons();
        const CanvasButton* add = findCanvasButton(kPartBar, kButtonAddPart);
        ASSERT_TRUE(add && add->visible && add->enabled) << int(mode);
        ASSERT_GE(add->rect.top, mode == 0 ? handwritingAreaHeight() : 0) << "in the score area";
        ASSERT_LE(add->rect.bottom, mode == 0 ? handwritingViewHeight() : rowsViewHeight()) << "in the score area";
        click(add);
        const HandMenu* instruments = findMenu(3, 0);
        ASSERT_NE(instruments, nullptr);
        EXPECT_TRUE(instruments->shown) << "mode " << int(mode);
        closeShownMenus();
    }
    // The Bottom mode's top bar: a press on its first button presses it; the release off it runs
    // nothing.
    layoutCanvasButtons();
    CanvasButton* first = nullptr;
    for (int32_t i = 0; i < CanvasButtonCount && !first; ++i)
        if (CanvasButtons[i].bar == kTopBar && CanvasButtons[i].visible && CanvasButtons[i].enabled &&
            CanvasButtons[i].layout != kLayoutPopup)
            first = &CanvasButtons[i];
    ASSERT_NE(first, nullptr);
    ASSERT_LT(first->rect.bottom, rowsViewHeight()) << "above the rows";
    const QPoint at((first->rect.left + first->rect.right) / 2, (first->rect.top + first->rect.bottom) / 2);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(first->pressed) << "button " << int(first->id);
    QMouseEvent away(QEvent::MouseMove, QPoint(at.x() + 200, at.y()), view->mapToGlobal(QPoint(at.x() + 200, at.y())),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &away);
    EXPECT_FALSE(first->pressed) << "moved off, it lets go";
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(at.x() + 200, at.y()));
}

// In the Top mode a click on the typeset strip under the writing area is no writing: the area's
// current bar stays and no stroke is made, the part under the pen is picked instead. The bridge
// hands such a press on measured from the strip's top, which fell inside the area, and the click
// made the bar under it current (or added a bar column past the last bar) and wrote into it.
TEST_F(HandwritingInkViewTest, AClickOnTheTypesetStripUnderTheTopAreaWritesNothing)
{
    QWidget* view = controller->view();
    CTrack& part = TrackModel.tracks[0];
    part.currentBar = part.firstBar->next;
    const CInkBar* current = part.currentBar;
    const auto strokes = [] {
        int n = 0;
        for (int32_t p = 0; p < inkPartCount(); ++p)
            for (const CInkBar* b = TrackModel.tracks[p].firstBar; b; b = b->next)
                for (const CInkStroke* s = b->firstStroke; s && s != b->EndStroke; s = s->next)
                    ++n;
        return n;
    };
    const int before = strokes();
    const int32_t stripTop = handwritingAreaHeight();
    ASSERT_LT(stripTop + 40, handwritingViewHeight());
    // Far right in the view, where the area's y would fall on a bar of its own.
    for (const int32_t y : {stripTop + 10, stripTop + 40}) {
        const QPoint at(view->width() - 80, y);
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_TRUE(RunEventsUntil([] { return !isDeferredCallScheduled(kCallPenRelease); })) << y;
        EXPECT_EQ(TrackModel.currentTrack, 0) << y;
        EXPECT_EQ(part.currentBar, current) << y;
        EXPECT_EQ(strokes(), before) << y;
    }
}

// In the Top mode the page header stands in the top bar, where the other modes have it, and not
// over the typeset strip under the writing area, whose first row begins at the strip's top: there
// the score's name covered that row's top staff while the rows stood at their start.
TEST_F(HandwritingInkViewTest, TheTopModesPageHeaderLeavesTheTypesetStripFree)
{
    ASSERT_NE(PaintingServices().headerBox, nullptr);
    int32_t overlaid[4] = {};
    setHandwritingAreaMode(2);
    ASSERT_TRUE(PaintingServices().headerBox(overlaid));
    setHandwritingAreaMode(0);
    setAreaHeights(240, 240);
    int32_t top[4] = {};
    ASSERT_TRUE(PaintingServices().headerBox(top));
    EXPECT_LE(top[2], handwritingAreaHeight()) << "above the typeset strip";
    EXPECT_EQ(std::vector<int32_t>(top, top + 4), std::vector<int32_t>(overlaid, overlaid + 4));
}

// A hold on a stroke selects it and offers Copy beside the pen; the window's tick runs the hold.
TEST_F(HandwritingInkViewTest, HoldingTheMouseOnAStrokeOffersCopy)
{
    CInkBar* second = TrackModel.tracks[0].firstBar->next;
    InkPoint left{};
    barLeftX(&left, 0, second);
    const double top = staffRowHeight(99999) * 0.35, bottom = staffRowHeight(99999) * 0.65;
    const double space = (bottom - top) / 4, hx = left.x + second->width * 0.5, hy = top + 2.5 * space;
    // A short slanting stroke in the staff: no barline, no tap.
    std::vector<QPoint> mark;
    for (int i = 0; i <= 8; ++i)
        mark.push_back(ToView(hx + i * space * 0.25, hy + i * space * 0.12));
    Draw(mark);
    ASSERT_GE(StrokesOf(TrackModel.tracks[0].firstBar->next), 1);
    QTest::qWait(800);   // past the double-tap time of the stroke's own release
    EXPECT_FALSE(isCanvasButtonVisible(kTopBar, kButtonCopy));
    QWidget* view = controller->view();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, mark[4]);
    for (int i = 0; i < 50 && !isCanvasButtonVisible(kTopBar, kButtonCopy); ++i)
        QTest::qWait(kHandwritingTickMs);
    EXPECT_TRUE(isCanvasButtonVisible(kTopBar, kButtonCopy));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, mark[4]);
    EXPECT_TRUE(hasSelectedStroke(false));
}

// A closed loop drawn with the mouse around a stroke selects it (the lasso of the drag) and adds no
// ink; the grabbed view draws it in the selection colour, and a stroke outside the loop stays as it was.
TEST_F(HandwritingInkViewTest, ALassoDrawnWithTheMouseSelectsTheStrokesInsideIt)
{
    CInkBar* second = TrackModel.tracks[0].firstBar->next;
    InkPoint left{};
    barLeftX(&left, 0, second);
    const double top = staffRowHeight(99999) * 0.35, bottom = staffRowHeight(99999) * 0.65;
    const double space = (bottom - top) / 4, hy = top + 2.5 * space;
    const double inX = left.x + second->width * 0.3, outX = left.x + second->width * 0.75;
    // Two short slanting marks in the staff, far apart.
    std::vector<QPoint> inside, outside;
    for (int i = 0; i <= 8; ++i) {
        inside.push_back(ToView(inX + i * space * 0.25, hy + i * space * 0.12));
        outside.push_back(ToView(outX + i * space * 0.25, hy + i * space * 0.12));
    }
    Draw(inside);
    QTest::qWait(800);   // past the double-tap time of each release
    Draw(outside);
    QTest::qWait(800);
    const int strokes = StrokesOf(second);
    ASSERT_GE(strokes, 2);
    const QImage before = controller->view()->grab().toImage();
    // The loop: an ellipse round the first mark only, closed where it began.
    const double cx = inX + space, cy = hy + 0.5 * space, rx = 2.0 * space, ry = 1.4 * space;
    std::vector<QPoint> loop;
    for (int i = 0; i <= 40; ++i) {
        const double a = i * 2 * M_PI / 40;
        loop.push_back(ToView(cx + rx * std::cos(a), cy + ry * std::sin(a)));
    }
    Draw(loop);
    EXPECT_EQ(StrokesOf(second), strokes) << "the lasso became ink";
    ASSERT_TRUE(hasSelectedStroke(false));
    int selected = 0;
    for (const CInkStroke* st = second->firstStroke; st; st = st->next)
        selected += (st->flags & 0x1) != 0;
    EXPECT_GE(selected, 1);
    EXPECT_LT(selected, strokes) << "the mark outside the loop was selected too";
    const QImage after = controller->view()->grab().toImage();
    // The selected mark is drawn in another colour than before; the other mark as before.
    int changedIn = 0, changedOut = 0;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        changedIn += before.pixel(inside[i]) != after.pixel(inside[i]);
        changedOut += before.pixel(outside[i]) != after.pixel(outside[i]);
    }
    EXPECT_GE(changedIn * 10, static_cast<int>(inside.size()) * 7);
    EXPECT_EQ(changedOut, 0);
    // The selection colour, (60, 110, 255), where the ink was (101, 101, 206).
    const QRgb c = after.pixel(inside[4]);
    EXPECT_NEAR(qRed(c), 60, 10);
    EXPECT_NEAR(qGreen(c), 110, 10);
    EXPECT_GE(qBlue(c), 240);
}

// With the object tool the mouse drags a palette entry out of the band under the rows onto the
// staff, where it is placed in the bar the mouse lets it go over, selected, and it drags the strip
// along the band to scroll it. Before, a press on a band that moved did nothing.
TEST_F(HandwritingInkViewTest, TheMouseDragsAPaletteEntryOntoTheStaffAndScrollsTheStrip)
{
    selectTool(26, false, false);
    layoutCanvasButtons();
    const PaletteEntry* crescendo = nullptr;
    for (const PaletteEntry* e = SymbolPaletteTable; e->code && !crescendo; ++e)
        if (e->code == 25)
            crescendo = e;
    ASSERT_NE(crescendo, nullptr);
    ASSERT_EQ(crescendo->strip, 2);
    // The lower band lies along the bottom of the writing area, where the strip is drawn.
    const int32_t bandY = handwritingAreaHeight() - kPaletteBandHeight / 2;
    const int32_t entryX = (crescendo->left + crescendo->right) / 2 - paletteScrollOf(1);
    CInkBar* second = TrackModel.tracks[0].firstBar->next;
    InkPoint left{};
    barLeftX(&left, 0, second);
    const double top = staffRowHeight(99999) * 0.35;
    const QPoint end = ToView(left.x + second->width * 0.5, top);
    ASSERT_LT(end.x(), controller->window()->width());
    const auto hairpins = [second](bool selected) {
        int n = 0;
        for (const CInkStroke* st = second->firstStroke; st; st = st->next)
            n += st->itemCount == 1 && st->items[0]->kind == 12 && (!selected || (st->flags & 0x1));
        return n;
    };
    // High on the staff, then low on it just above the lower band, where the object tool's bands
    // were measured as lying.
    const int lowY = handwritingAreaHeight() - kPaletteBandHeight - 8;
    int placed = 0;
    for (const int y : {end.y(), lowY}) {
        std::vector<QPoint> drop;
        for (int dy = bandY; dy > y; dy -= 8)
            drop.push_back(QPoint(entryX, dy));
        for (int i = 0; i <= 8; ++i)
            drop.push_back(QPoint(entryX + (end.x() - entryX) * i / 8, y));
        Draw(drop);
        ++placed;
        EXPECT_EQ(hairpins(true), 1) << "the crescendo let go at " << y << ", selected";
        EXPECT_EQ(hairpins(false), placed) << "in the bar the mouse let it go over, at " << y;
        // Where the mouse let it go: centred on the pointer.
        for (const CInkStroke* st = second->firstStroke; st; st = st->next)
            if (st->itemCount == 1 && st->items[0]->kind == 12 && (st->flags & 0x1)) {
                InkRect box{};
                getStrokeBounds(st, InkPoint{}, &box, false, false);
                const QPoint centre = ToView(left.x + (box.left + box.right) / 2.0, (box.top + box.bottom) / 2.0);
                const double slack = staffLineSpacing(0, 99999) * staffRowScale(99999);
                EXPECT_NEAR(centre.x(), end.x(), slack) << y;
                EXPECT_NEAR(centre.y(), y, 2 * slack) << y;
            }
        QTest::qWait(50);
    }

    // Along the band, right to left: the strip follows.
    ASSERT_GT(PaletteStripState(1).maxScroll, 100);
    std::vector<QPoint> along;
    for (int x = 500; x >= 300; x -= 20)
        along.push_back(QPoint(x, bandY));
    const int32_t before = paletteScrollOf(1);
    Draw(along);
    EXPECT_GT(paletteScrollOf(1), before);
    stopPaletteScroll(1);
}

} // namespace

#include "desktop/AppMenus.h"

#include <QAction>
#include <QMenu>

namespace {

// The Handwriting menu's area items are ticked in the menu bar as the mode changes; the Top item,
// never ticked, is a plain item.
TEST_F(HandwritingLayerViewTest, TheMenuBarTicksTheAreaItemOfTheMode)
{
    const QList<QMenu*> menus = BuildMainMenus(main.get());
    QMenu* handwriting = nullptr;
    for (QMenu* m : menus)
        if (m->title() == QStringLiteral("Handwriting"))
            handwriting = m;
    ASSERT_NE(handwriting, nullptr);
    auto item = [handwriting](const QString& title) -> QAction* {
        for (QAction* a : handwriting->actions())
            if (a->text() == title)
                return a;
        return nullptr;
    };
    struct Case {
        const char* action;
        bool checkable;
    } cases[] = {{"menuQuiverelHandwritingAreaTop:", false},
                 {"menuQuiverelHandwritingAreaBottom:", true},
                 {"menuQuiverelHandwritingAreaOverlaid:", true},
                 {"menuQuiverelHandwritingAreaBarByBar:", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        const MenuCommand* command = FindMenuCommand(c.action);
        ASSERT_NE(command, nullptr);
        QAction* a = item(QString::fromUtf8(command->title));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->isCheckable(), c.checkable);
        ASSERT_TRUE(Run(c.action));
        emit handwriting->aboutToShow();
        EXPECT_EQ(a->isChecked(), c.checkable);
    }
    qDeleteAll(menus);
}

} // namespace

#include "handwriting/HandwritingCanvasButtons.h"
#include "handwriting/HandwritingMenus.h"
#include "handwriting/HandwritingTypesetView.h"
#include "handwriting/QuiverelState.h"
#include "tracks/ProjectFile.h"
#include "platform/Folders.h"
#include "platform/ShellBridges.h"
#include "reading/interpretation/ReadPageInsertion.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "reading/task/ReadingEvents.h"
#include "render/OutputLayout.h"
#include "score/EditRecords.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

// The typeset view as the user meets it in the window: chosen from the start menu with the
// mouse, it shows the parts converted into pages; a double tap on the second part's staff goes
// back to the ink of that part.
class HandwritingTypesetWindowTest : public HandwritingInkViewTest
{
protected:
    std::string root;
    ScoreServices keptServices;
    decltype(ReadingMainThreadHooks().pageInserted) keptPageInserted = nullptr;
    std::unique_ptr<PageData> keptPage;
    void SetUp() override
    {
        // The conversion writes the score's page files: into a library of the test's own.
        std::string templ = "/tmp/vt-hwtypesetview-XXXXXX";
        ASSERT_TRUE(mkdtemp(templ.data()));
        root = templ;
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        SetUpFolders();
        TCHAR library[kFolderPathUnits];
        GetLibraryPath(library, u"");
        std::filesystem::create_directories(WideToUtf8(library));
        // The page files are found and written as the program's start-up has them: in the library,
        // at the place the new page takes. Without them the pages were drawn from what the
        // conversion left in memory (no resolution, a scan waiting), never from their files.
        keptServices = InstalledScoreServices;
        keptPageInserted = ReadingMainThreadHooks().pageInserted;
        InstalledScoreServices.libraryPath = GetLibraryPath;
        InstallReadPageInsertion();
        // A score another test left is not this test's to save.
        ScoreModified = false;
        DiscardScore(nullptr, false, false);
        // Nor is the output page it showed: the composer's record below is placed through the
        // output page's resolution and scale, and after a rescored score (300 dpi, a third of its
        // scale) the composer stood off the converted page's right edge.
        keptPage = std::make_unique<PageData>(OutputPageData);
        OutputPageData = PageData{};
        HandwritingInkViewTest::SetUp();
        // As the program's start-up does: the page's drawing keeps the table of its items.
        InstallRendererPageLayout();
        // No bar reading runs here: each bar holds a whole note, as the reading of a bar leaves it.
        for (std::int32_t p = 0; p < inkPartCount(); ++p)
            for (CInkBar* bar = TrackModel.tracks[p].firstBar; bar; bar = bar->next) {
                CInkStaffNotes& notes = bar->staffNotes[0];
                notes.notes = static_cast<CTrackNote*>(std::calloc(1, sizeof(CTrackNote)));
                notes.count = 1;
                CTrackEvent& e = notes.notes[0].extraEvents[0];
                e.durationExponent = 7;
                e.tupletNormal = e.tupletActual = 1;
                notes.notes[0].extraEventCount = 1;
            }
        // The composer's placeholder among the first bar's page texts, as a new score has it.
        std::uint8_t text[EditTextBufferSize];
        const int length = BuildTextRecord(text, 6, u"Tap here to edit composer", 1270, 254);
        ASSERT_GT(length, 0);
        CInkNotationBlock& block = TrackModel.tracks[0].firstBar->notationBlock;
        block.bytes = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(length)));
        std::memcpy(block.bytes, text, static_cast<std::size_t>(length));
        block.length = static_cast<std::uint32_t>(length);
    }
    void TearDown() override
    {
        resetTypesetView();
        DiscardScore(nullptr, false, false);
        ResetOutputPageLayout();
        InstallTextPromptHook(nullptr);
        HandwritingInkViewTest::TearDown();
        InstalledScoreServices = keptServices;
        ReadingMainThreadHooks().pageInserted = keptPageInserted;
        if (keptPage)
            OutputPageData = *keptPage;
        unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(root);
    }
    // The centre of a shown menu's item, in the view.
    static QPoint ItemCentre(uint8_t kind, uint8_t key, uint16_t id)
    {
        const HandMenu* m = findMenu(kind, key);
        for (int32_t i = 0; m && i < m->itemCount; ++i)
            if (m->items[i].id == id) {
                const InkRect& r = m->items[i].rect;
                return QPoint(m->rect.left + (r.left + r.right) / 2, m->rect.top + (r.top + r.bottom) / 2);
            }
        return QPoint(-1, -1);
    }
    // The view point of the first drawn item that passes `take`; (-1, -1) when none does.
    template <class Take> static QPoint ItemInView(QWidget* view, Take take)
    {
        int32_t ox = 0, oy = 0;
        typesetPageOrigin(&ox, &oy);
        const double z = TypesetView().zoom;
        for (int32_t i = 0; i < DrawnItemCount(); ++i) {
            const DrawnItemEntry* e = DrawnItemAt(i);
            const QPoint centre(ox + static_cast<int>((e->left + e->right) / 2 * z),
                                oy + static_cast<int>((e->top + e->bottom) / 2 * z));
            if (take(*e) && view->rect().adjusted(8, 8, -8, -8).contains(centre))
                return centre;
        }
        return QPoint(-1, -1);
    }
    // The share of pure white in the view under the button bar: the typeset page's paper.
    static double WhiteShare(const QImage& shot)
    {
        int white = 0, all = 0;
        for (int y = 60; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2, ++all) {
                const QRgb c = shot.pixel(x, y);
                white += qRed(c) >= 250 && qGreen(c) >= 250 && qBlue(c) >= 250;
            }
        return all ? double(white) / all : 0;
    }
};

TEST_F(HandwritingTypesetWindowTest, FormattedScoreShowsThePagesAndADoubleTapGoesBackToThatPart)
{
    QWidget* view = controller->view();
    // The rows scrolled sideways: the menus stay where the view shows them.
    setScrollX(300, true);
    ASSERT_EQ(getScrollX(), 300);
    const QImage ink = view->grab().toImage();
    if (const char* keep = std::getenv("VT_KEEP_PICTURES"))
        ink.save(QString::fromUtf8(keep) + "/ink-view.png");
    const double inkWhite = WhiteShare(ink);
    buildCanvasButtons();
    showMenu(3, 1, 0, 0, false);
    const QPoint formatted = ItemCentre(3, 1, 2023);
    ASSERT_GE(formatted.x(), 0);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, formatted);
    ASSERT_TRUE(isTypesetView());
    ASSERT_GE(ScorePageCount, 1);
    EXPECT_EQ(TrackModel.currentTrack, 0);

    // The page's white paper fills the view's width where the ink showed the squares.
    const QImage shot = view->grab().toImage();
    if (const char* keep = std::getenv("VT_KEEP_PICTURES"))
        shot.save(QString::fromUtf8(keep) + "/typeset-view.png");
    EXPECT_LT(inkWhite, 0.2);
    EXPECT_GT(WhiteShare(shot), 0.5);

    // A tap on the composer's placeholder asks for the composer, offering an empty answer.
    static std::u16string asked, offered;
    InstallTextPromptHook([](const TCHAR* title, TCHAR* answer, std::int32_t, const TCHAR*, PromptCallback) {
        asked = title;
        offered = answer;
        std::char_traits<char16_t>::copy(answer, u"Clara Schumann", 15);
        return true;
    });
    const QPoint composer = ItemInView(view, [](const DrawnItemEntry& e) {
        const std::uint8_t* item = e.staff >= 0 && e.staff < StreamSlotCount && StaveStreamTable.data[e.staff] &&
                                           e.offset >= 0 && e.offset < StaveStreamTable.lengths[e.staff]
                                       ? StaveStreamTable.data[e.staff] + e.offset
                                       : nullptr;
        return item && (item[0] & 7) == 7 && (item[0] >> 3) == 6;
    });
    ASSERT_GE(composer.x(), 0) << "the page shows the composer's text";
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, composer);
    EXPECT_EQ(asked, u"Enter composer");
    EXPECT_EQ(offered, u"");
    EXPECT_EQ(std::u16string(ProjectScore.composer), u"Clara Schumann");
    EXPECT_EQ(HandSettings().composerText, u"Clara Schumann");
    EXPECT_TRUE(isTypesetView());
    QTest::qWait(800);   // past the double-tap time

    // Two taps on an item of the second staff within the double-tap time.
    const QPoint at = ItemInView(view, [](const DrawnItemEntry& e) { return e.staff == 1; });
    ASSERT_GE(at.x(), 0) << "the page's drawing lists its items";
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(isTypesetView()) << "one tap stays on the page";
    EXPECT_TRUE(hasTypesetHighlight()) << "and marks the item under it";
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_FALSE(isTypesetView());
    EXPECT_EQ(TrackModel.currentTrack, 1);
    EXPECT_EQ(ScorePageCount, 0) << "the main score held only the conversion";
}

} // namespace
