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

// The sketch opened a second time, into a library that already holds it (and had it open when the
// program last ended), shows its ink as the first time. Before, the start-up had laid the view out
// for the score the library had open, without its parts, and the instrument prompt it opened then
// stayed over the parts read from the file.
TEST_F(ProgramDrawing, ASketchOpenedAgainShowsItsInkWithoutTheInstrumentPrompt)
{
    const fs::path score = home / "Sketch.vlm";
    fs::copy_file(fs::path(VT_FIXTURES_DIR) / "program" / "sketch.vlm", score);
    QImage pictures[2];
    for (int run = 0; run < 2; ++run) {
        const fs::path picture = home / ("opened-" + std::to_string(run) + ".ppm");
        std::string untouched;
        ASSERT_EQ(DriveProgram(home, picture, score, {}, &untouched), 0) << "run " << run;
        pictures[run] = QImage(QString::fromStdString(picture.string()));
        ASSERT_FALSE(pictures[run].isNull());
    }
    pictures[1].save(QStringLiteral("program-opened-again.png"));   // beside the test run, to look at
    int top = 0, bottom = 0;
    ASSERT_TRUE(StaffRows(pictures[0], &top, &bottom));
    // Every column of the first picture with ink on the staff has it in the second too.
    int inked = 0, kept = 0;
    for (int x = pictures[0].width() * 3 / 10; x < pictures[0].width(); x += 2)
        if (Rows(pictures[0], x, top, bottom, IsInk) > 0) {
            ++inked;
            kept += Rows(pictures[1], x, top, bottom, IsInk) > 0;
        }
    ASSERT_GT(inked, 0) << "the sketch's ink";
    EXPECT_EQ(kept, inked) << "of " << inked << " inked columns";
}

} // namespace
