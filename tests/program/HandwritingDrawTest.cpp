// The program under a virtual X display, driven as a user draws: xdotool moves the X pointer over
// the handwriting window with the button held, and the window's picture shows the new ink.
#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include "InkPictures.h"
#include "DriveProgram.h"
#include "SpawnProgram.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// xdotool's commands for a vertical stroke at x from top to bottom in window coordinates with the
// button held, about 1 unit a millisecond.
std::vector<std::string> VerticalStroke(int x, int top, int bottom)
{
    std::vector<std::string> commands = {"mousemove", "--window", "WIN", std::to_string(x), std::to_string(top),
                                         "mousedown", "1"};
    for (int y = top + 4; y < bottom + 4; y += 4)
        commands.insert(commands.end(),
                        {"sleep", "0.004", "mousemove", "--window", "WIN", std::to_string(x), std::to_string(y)});
    commands.insert(commands.end(), {"mouseup", "1"});
    return commands;
}

class ProgramDrawing : public ProgramHomeTest
{
protected:
    void SetUp() override { MakeHome("vt-draw-", {"Xvfb", "xdotool", "import"}); }
};

// The sketch holds a quarter note and a barline in its second bar; a barline drawn with the X
// pointer between them is written there and shows in the window's picture.
TEST_F(ProgramDrawing, APointerStrokeInBarTwoShowsAsInk)
{
    const fs::path score = home / "Sketch.vlm";
    fs::copy_file(fs::path(VT_FIXTURES_DIR) / "program" / "sketch.vlm", score);
    const fs::path plainPicture = home / "plain.ppm";
    std::string untouched;
    ASSERT_EQ(DriveProgram(home, plainPicture, score, {}, &untouched), 0);
    const QImage plain(QString::fromStdString(plainPicture.string()));
    ASSERT_FALSE(plain.isNull());
    int top = 0, bottom = 0;
    ASSERT_TRUE(StaffRows(plain, &top, &bottom));
    const int rows = bottom - top + 1;
    // The written barline: the rightmost column whose ink crosses the whole staff.
    int barline = -1;
    for (int x = plain.width() * 3 / 10; x < plain.width(); ++x)
        if (Rows(plain, x, top, bottom, IsInk) == rows)
            barline = x;
    ASSERT_GT(barline, 0) << "the sketch's barline";
    const int x = barline - 50;
    ASSERT_EQ(Rows(plain, x, top, bottom, IsInk), 0) << "the stroke's column starts clean";

    // The stroke starts once the window shows what it showed untouched, and its picture is taken
    // once the window has settled after it.
    const fs::path drawnPicture = home / "drawn.ppm";
    fs::remove_all(home / "data");
    fs::remove_all(home / "config");
    ASSERT_EQ(DriveProgram(home, drawnPicture, score, VerticalStroke(x, top - 8, bottom + 8), &untouched), 0);
    const QImage drawn(QString::fromStdString(drawnPicture.string()));
    ASSERT_FALSE(drawn.isNull());
    drawn.save(QStringLiteral("program-drawn.png"));   // beside the test run, to look at
    EXPECT_GE(Rows(drawn, x, top, bottom, IsInk) * 10, rows * 9) << "of " << rows << " staff rows at x " << x;
    // The sketch's own ink stays.
    EXPECT_EQ(Rows(drawn, barline, top, bottom, IsInk), rows);
}

} // namespace
