// The program under a virtual X display: it opens a score file given on the command line and its
// window, saved as a picture, shows the typeset score as the reference picture does.
#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include "SpawnProgram.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the program under a virtual display of its own with its own settings and score library; answers the exit code.
int RunProgram(const fs::path& home, const std::vector<std::string>& arguments)
{
    const std::vector<std::string> env = VirtualDisplayEnvironment(home);
    std::vector<std::string> command = {VT_PROGRAM};
    command.insert(command.end(), arguments.begin(), arguments.end());

    pid_t pid = 0;
    if (SpawnProgram(&pid, "sh", OnVirtualDisplay(home, command), env, true) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

class ProgramWindow : public ProgramHomeTest
{
protected:
    void SetUp() override { MakeHome("vt-program-", {"Xvfb"}); }
};

// Pixels whose grey levels differ by more than a quarter of the range.
int DifferingPixels(const QImage& a, const QImage& b)
{
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 64;
    return differing;
}

int DarkPixels(const QImage& a)
{
    int dark = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            dark += qGray(a.pixel(x, y)) < 128;
    return dark;
}

// The red of the bad-timing marks.
int RedPixels(const QImage& a)
{
    int red = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor c = a.pixelColor(x, y);
            red += c.red() > 200 && c.red() - c.green() > 60 && c.red() - c.blue() > 30;
        }
    return red;
}

// Opens a fixture score in the program and answers the window's picture.
QImage ShowScore(const fs::path& home, const char* fixture)
{
    const fs::path score = home / "Melody.opt";
    fs::copy_file(fs::path(VT_FIXTURES_DIR) / "program" / fixture, score, fs::copy_options::overwrite_existing);
    const fs::path picture = home / "window.png";
    if (RunProgram(home, {score.string(), "--window-image", picture.string()}) != 0) return QImage();
    return QImage(QString::fromStdString(picture.string()));
}

TEST_F(ProgramWindow, OpensTheScoreOnItsCommandLineAndShowsItTypeset)
{
    const QImage shown = ShowScore(home, "melody.opt");
    ASSERT_FALSE(shown.isNull());
    shown.save(QStringLiteral("program-window.png"));   // beside the test run, to look at
    const QImage reference(QString::fromStdString((fs::path(VT_FIXTURES_DIR) / "program" / "window.png").string()));
    ASSERT_FALSE(reference.isNull());
    ASSERT_EQ(shown.size(), reference.size());
    // A few of the music's dark pixels may differ where text is rasterised otherwise.
    EXPECT_LE(DifferingPixels(shown, reference), DarkPixels(reference) / 50);
    EXPECT_EQ(RedPixels(shown), 0);   // every bar adds up
}

TEST_F(ProgramWindow, OverfullBarsShowTheirBadTimingMarks)
{
    const QImage shown = ShowScore(home, "overfull.opt");
    ASSERT_FALSE(shown.isNull());
    shown.save(QStringLiteral("program-overfull.png"));
    EXPECT_GT(RedPixels(shown), 200);
}

// The blue of handwritten ink, right of the page list and below the menus and tools.
int InkPixels(const QImage& a)
{
    int ink = 0;
    for (int y = 100; y < a.height(); ++y)
        for (int x = a.width() * 3 / 10; x < a.width(); ++x) {
            const QColor c = a.pixelColor(x, y);
            ink += c.blue() > 140 && c.red() < 150 && c.green() < 150 && c.blue() - c.red() > 60;
        }
    return ink;
}

// Rows of the handwriting view crossed by a long dark grey line: the typeset strip's staff lines.
int StaffLineRows(const QImage& a)
{
    int rows = 0;
    for (int y = 100; y < a.height(); ++y) {
        int run = 0, longest = 0;
        for (int x = a.width() * 3 / 10; x < a.width(); ++x) {
            const QColor c = a.pixelColor(x, y);
            const bool grey = qGray(c.rgb()) < 160 && std::abs(c.blue() - c.red()) < 40;
            run = grey ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        rows += longest >= a.width() / 4;
    }
    return rows;
}

// A handwriting score given on the command line opens in the handwriting window, which shows its
// ink (a quarter note and a barline written in its second bar) over the typeset strip's staff.
TEST_F(ProgramWindow, OpensAHandwritingScoreInItsWindowAndShowsTheInk)
{
    const fs::path score = home / "Sketch.vlm";
    fs::copy_file(fs::path(VT_FIXTURES_DIR) / "program" / "sketch.vlm", score, fs::copy_options::overwrite_existing);
    const fs::path picture = home / "sketch.png";
    ASSERT_EQ(RunProgram(home, {score.string(), "--window-image", picture.string()}), 0);
    const QImage shown(QString::fromStdString(picture.string()));
    ASSERT_FALSE(shown.isNull());
    shown.save(QStringLiteral("program-handwriting.png"));   // beside the test run, to look at
    EXPECT_GT(InkPixels(shown), 150);
    EXPECT_GE(StaffLineRows(shown), 5) << "the five lines of the typeset staff under the ink";
    // The file given stays where it was; the library keeps its own copy.
    EXPECT_TRUE(fs::exists(score));
}

TEST_F(ProgramWindow, StartsAndClosesCleanlyWithoutDocuments)
{
    const fs::path picture = home / "empty.png";
    ASSERT_EQ(RunProgram(home, {"--window-image", picture.string()}), 0);
    EXPECT_FALSE(QImage(QString::fromStdString(picture.string())).isNull());
    // The clean close wrote the settings and left no crash marker.
    EXPECT_TRUE(fs::exists(home / "config" / "Tolvereth" / "vantorelle.ini"));
    bool marker = false;
    for (const auto& entry : fs::recursive_directory_iterator(home / "data"))
        marker = marker || entry.path().filename() == "crash_check.log";
    EXPECT_FALSE(marker);
}

} // namespace
