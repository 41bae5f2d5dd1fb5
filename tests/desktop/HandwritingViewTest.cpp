// The handwriting window's view on real widgets, offscreen: made by its controller, Qt's wheel
// notches reaching the core's scroll steps (Shift, Option), presses of either button beginning a
// touch, and keys no menu took reaching the handwriting window.
#include "DesktopTestSupport.h"

#include "app/HandwritingInputView.h"
#include "desktop/QuiverelView.h"
#include "pages/ScannedKeys.h"
#include "platform/Keys.h"
#include "platform/WindowHandles.h"

#include <QTest>
#include <QWheelEvent>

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

} // namespace
