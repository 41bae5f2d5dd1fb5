#include "DesktopTestSupport.h"
#include "../VirtualDisplay.h"
#include "app/Settings.h"
#include "desktop/OutputViewWidget.h"
#include "desktop/OutputWindowController.h"
#include "desktop/ScannedWindowController.h"
#include "pages/OutputPointer.h"
#include "render/ScoreView.h"
#include "render/ScoreZoom.h"

#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Placing windows at screen positions needs an X server: the test runs itself again on xcb, on the
// display it has or else on a virtual X server of its own (Xvfb), and is skipped when there is neither.
class FloatingPlacementOnX11 : public DesktopTest
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") &&
            qEnvironmentVariableIsEmpty("VT_XCB_CHILD")) {
            TestApplication();
            if (qEnvironmentVariableIsEmpty("DISPLAY") && QStandardPaths::findExecutable("Xvfb").isEmpty()) {
                // CI installs it: there a skip would hide the test.
                if (qgetenv("CI") == "true")
                    FAIL() << "no X server and no Xvfb (package xvfb)";
                GTEST_SKIP() << "no X server and no Xvfb (package xvfb)";
            }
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
        // The child's failures are this test's: its output is shown with this run's.
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        QString program = QCoreApplication::applicationFilePath();
        QStringList arguments = {QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())};
        // Without a display, a server of this run's own that picks a free number itself: xvfb-run -a
        // picks one from the lock files, and two runs starting together took the same (the child
        // then met the other run's server and was refused).
        QTemporaryDir folder;
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            if (!folder.isValid())
                return false;
            std::vector<std::string> command = {program.toStdString()};
            for (const QString& a : arguments)
                command.push_back(a.toStdString());
            const std::vector<std::string> shell = OnVirtualDisplay(folder.path().toStdString(), command);
            program = QString::fromStdString(shell.front());
            arguments.clear();
            for (std::size_t i = 1; i < shell.size(); ++i)
                arguments.push_back(QString::fromStdString(shell[i]));
        }
        child.start(program, arguments);
        return child.waitForFinished(120000) && child.exitStatus() == QProcess::NormalExit &&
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

// "Attach the scanned staff panel" on: the detail window keeps its x and moves with the hovered
// staff, its bottom edge 136 pixels below the staff as the output view shows it; off, the pointer
// hooks do not ask for the move.
TEST_F(FloatingPlacementOnX11, TheAttachedDetailWindowMovesBesideTheHoveredStaff)
{
    if (childRun) {
        EXPECT_TRUE(PassesOnXcb());
        return;
    }
    // As the delegate does at launch.
    InstallOutputWindowController();
    InstallScannedWindowController();
    ASSERT_NE(OutputPointerHooks.followHoveredStaff, nullptr);
    ASSERT_NE(OutputPointerHooks.moveDetailToStaff, nullptr);
    General.moveOutputScan = false;
    EXPECT_FALSE(OutputPointerHooks.followHoveredStaff());
    General.moveOutputScan = true;
    EXPECT_TRUE(OutputPointerHooks.followHoveredStaff());

    FloatingSettings.viewFullDetail = true;
    DetailWindowRecord = FloatingWindowRecord{0, 40, 10, 200, 150, 0, {}};
    window_handle h = OutputWindow;
    Wimp_ShowWindow(&h);
    OrderWindowFront(DetailWindow);
    QWidget* detail = system->Widget(DetailWindow);
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(RunEventsUntil([detail] { return detail->isVisible(); }));
    const OutputWindowController* output = OutputWindowController::current();
    ASSERT_TRUE(output && output->outputView());
    const int left = detail->frameGeometry().left();
    const int viewTop = output->outputView()->mapToGlobal(QPoint(0, 0)).y();
    int previousOffset = DetailWindowRecord.yOffset;
    for (double staffY : {150.0, 260.0}) {
        OutputPointerHooks.moveDetailToStaff(staffY);
        const double onScreen = viewTop + GetScoreViewHeaderOffset() + GetCurrentZoom() * staffY - (OutputScrollY - 1);
        const int bottom = int(std::lround(onScreen)) + 136;
        EXPECT_TRUE(RunEventsUntil([&] { return detail->frameGeometry().top() + detail->height() == bottom; }))
            << staffY << ": bottom " << detail->frameGeometry().top() + detail->height() << ", staff at " << onScreen;
        EXPECT_EQ(detail->frameGeometry().left(), left) << staffY;
        // The move is recorded as the window's anchor, as a move by the user is.
        EXPECT_TRUE(RunEventsUntil([&] { return DetailWindowRecord.yOffset != previousOffset; })) << staffY;
        previousOffset = DetailWindowRecord.yOffset;
    }
    OutputPointerHooks = OutputPointerServices{};
    General.moveOutputScan = false;
}

}  // namespace
