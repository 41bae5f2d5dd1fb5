// The program under a virtual X display, driven as a user draws: xdotool moves the X pointer over
// the handwriting window with the button held, and the window's saved picture shows the new ink.
#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include "InkPictures.h"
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

// $1 program, $2 picture, $3 score; with $4 x, $5 top and $6 bottom, once the window is mapped a
// vertical stroke is drawn at x from top to bottom in window coordinates, about 1 unit a
// millisecond, well before the program takes its picture a second after it settles.
constexpr const char* kDriver = R"sh(
"$1" "$3" --window-image "$2" & pid=$!
if [ -n "$4" ]; then
  n=0
  until w=$(xdotool search --onlyvisible --class vantorelle 2>/dev/null | head -n 1) && [ -n "$w" ]; do
    n=$((n + 1)); [ $n -gt 1000 ] && break
    sleep 0.01
  done
  x=$4 y=$5
  moves="mousemove --window $w $x $y mousedown 1"
  while [ "$y" -lt "$6" ]; do
    y=$((y + 4)); moves="$moves sleep 0.004 mousemove --window $w $x $y"
  done
  [ -n "$w" ] && xdotool $moves mouseup 1
fi
wait $pid
)sh";

// Runs the driver under xvfb-run with the program's own settings and score library; answers the
// exit code (the program's).
int RunDriver(const fs::path& home, const fs::path& picture, const fs::path& score, const std::vector<int>& stroke)
{
    std::vector<std::string> args = {"xvfb-run", "-a",   "-s",           "-screen 0 1280x1024x24",
                                     "sh",       "-c",   kDriver,        "driver",
                                     VT_PROGRAM, picture.string(), score.string()};
    for (int v : stroke)
        args.push_back(std::to_string(v));
    pid_t pid = 0;
    if (SpawnProgram(&pid, "xvfb-run", args, VirtualDisplayEnvironment(home), true) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

class ProgramDrawing : public ProgramHomeTest
{
protected:
    void SetUp() override { MakeHome("vt-draw-", {"xvfb-run", "xdotool"}); }
};

// The sketch holds a quarter note and a barline in its second bar; a barline drawn with the X
// pointer between them is written there and shows in the window's picture.
TEST_F(ProgramDrawing, APointerStrokeInBarTwoShowsAsInk)
{
    const fs::path score = home / "Sketch.vlm";
    fs::copy_file(fs::path(VT_FIXTURES_DIR) / "program" / "sketch.vlm", score);
    const fs::path plainPicture = home / "plain.png";
    ASSERT_EQ(RunDriver(home, plainPicture, score, {}), 0);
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

    // The program takes its picture a second after it settles, whatever the driver is doing: on a
    // loaded machine the stroke may come too late for it, so a run without the stroke's ink is tried
    // again (a window that takes no ink at all fails every time).
    const fs::path drawnPicture = home / "drawn.png";
    QImage drawn;
    for (int attempt = 0; attempt < 3; ++attempt) {
        fs::remove_all(home / "data");
        fs::remove_all(home / "config");
        ASSERT_EQ(RunDriver(home, drawnPicture, score, {x, top - 8, bottom + 8}), 0);
        drawn = QImage(QString::fromStdString(drawnPicture.string()));
        ASSERT_FALSE(drawn.isNull());
        if (Rows(drawn, x, top, bottom, IsInk) * 10 >= rows * 9)
            break;
    }
    drawn.save(QStringLiteral("program-drawn.png"));   // beside the test run, to look at
    EXPECT_GE(Rows(drawn, x, top, bottom, IsInk) * 10, rows * 9) << "of " << rows << " staff rows at x " << x;
    // The sketch's own ink stays.
    EXPECT_EQ(Rows(drawn, barline, top, bottom, IsInk), rows);
}

} // namespace
