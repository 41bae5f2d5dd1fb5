#include "DesktopTestSupport.h"

#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>

#include <cstdlib>

namespace {

// Placing windows at screen positions needs an X server: the test runs itself again on xcb, on the
// display it has or else under a virtual X server (xvfb-run), and is skipped when there is neither.
class FloatingPlacementOnX11 : public DesktopTest
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") &&
            qEnvironmentVariableIsEmpty("VT_XCB_CHILD")) {
            TestApplication();
            if (qEnvironmentVariableIsEmpty("DISPLAY") && QStandardPaths::findExecutable("xvfb-run").isEmpty())
                GTEST_SKIP() << "no X server and no xvfb-run (package xvfb)";
            childRun = true;
            return;
        }
        DesktopTest::SetUp();
    }
    void TearDown() override
    {
        if (!childRun)
            DesktopTest::TearDown();
    }
    // Runs this test in a child on xcb; true when it passed there.
    bool PassesOnXcb()
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("VT_XCB_CHILD", "1");
        child.setProcessEnvironment(env);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        QString program = QCoreApplication::applicationFilePath();
        QStringList arguments = {QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())};
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            arguments = QStringList{"-a", "-s", "-screen 0 1280x1024x24", program} + arguments;
            program = QStringLiteral("xvfb-run");
        }
        child.start(program, arguments);
        return child.waitForFinished(60000) && child.exitStatus() == QProcess::NormalExit &&
               child.exitCode() == 0;
    }

    bool childRun = false;
};

TEST_F(FloatingPlacementOnX11, ToolWindowsKeepTheirPlaceFromTheScreenCorner)
{
    if (childRun) {
        EXPECT_TRUE(PassesOnXcb());
        return;
    }
    FloatingSettings.viewFullDetail = true;
    DetailWindowRecord = FloatingWindowRecord{0, 40, 10, 200, 150, 0, {}};
    window_handle h = OutputWindow;
    Wimp_ShowWindow(&h);
    QWidget* detail = system->Widget(DetailWindow);
    ASSERT_NE(detail, nullptr);
    const QRect area = detail->screen()->availableGeometry();
    // Anchored top left with y 10: placed 72 below the top of the visible area.
    EXPECT_TRUE(RunEventsUntil([&] { return detail->frameGeometry().top() == area.top() + 72; }));
    EXPECT_EQ(DetailWindowRecord.yOffset, 72);
    EXPECT_EQ(detail->frameGeometry().left(), area.left() + 40);

    // Shown (the program may not have been active when it opened), then moved by the user into
    // the lower-right quarter: anchored at the bottom right.
    OrderWindowFront(DetailWindow);
    ASSERT_TRUE(RunEventsUntil([detail] { return detail->isVisible(); }));
    detail->move(area.right() - 300, area.bottom() - 250);
    EXPECT_TRUE(RunEventsUntil([] { return DetailWindowRecord.anchor == 3; }));
    WindowBox box;
    Wimp_GetWindowBox(DetailWindow, &box);
    EXPECT_EQ(DetailWindowRecord.xOffset, box.right + 6 - (area.left() + area.width()));
}

}  // namespace
