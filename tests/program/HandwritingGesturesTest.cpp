// The program under a virtual X display, its handwriting window driven by xdotool as a user's mouse:
// a drawn quarter note, a tap, a lasso, a hold, a double tap and a flick, each seen in a picture of
// the window taken once the gesture is over (or, for the hold, while the button is still down).
#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include "InkPictures.h"
#include "DriveProgram.h"
#include "SpawnProgram.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// xdotool's commands, built up gesture by gesture in window coordinates.
struct Moves
{
    std::vector<std::string> args;
    Moves& to(int x, int y)
    {
        args.insert(args.end(), {"mousemove", "--window", "WIN", std::to_string(x), std::to_string(y)});
        return *this;
    }
    Moves& down() { return add({"mousedown", "1"}); }
    Moves& up() { return add({"mouseup", "1"}); }
    Moves& click() { return add({"click", "1"}); }
    // Ten notches of the horizontal wheel to the right: the rows scroll on by some bars.
    Moves& scrollOn() { return add({"click", "--repeat", "10", "--delay", "30", "7", "sleep", "0.8"}); }
    // The program stopped and continued by a signal (the driver names it PID): what happens between
    // is queued for it.
    Moves& stopProgram() { return add({"exec", "--sync", "--terminator", "END", "kill", "-STOP", "PID", "END"}); }
    Moves& continueProgram() { return add({"exec", "--sync", "--terminator", "END", "kill", "-CONT", "PID", "END"}); }
    Moves& pause(double seconds)
    {
        args.insert(args.end(), {"sleep", std::to_string(seconds)});
        return *this;
    }
    Moves& add(std::initializer_list<const char*> words)
    {
        args.insert(args.end(), words.begin(), words.end());
        return *this;
    }
    // A stroke along the points with the button held, a few milliseconds a point.
    Moves& stroke(const std::vector<QPoint>& path)
    {
        to(path.front().x(), path.front().y()).down();
        for (std::size_t i = 1; i < path.size(); ++i)
            pause(0.005).to(path[i].x(), path[i].y());
        return up();
    }
};

// The selection colour (60, 110, 255), apart from the ink's (101, 101, 206).
bool IsSelected(QRgb c)
{
    return std::abs(qRed(c) - 60) <= 12 && std::abs(qGreen(c) - 110) <= 12 && qBlue(c) >= 235;
}

template <typename Test>
bool Near(const QImage& a, const QPoint& p, int reach, Test test)
{
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
            if (a.rect().contains(p + QPoint(dx, dy)) && test(a.pixel(p + QPoint(dx, dy))))
                return true;
    return false;
}

// The rightmost column whose ink crosses the whole staff: the written barline; -1 without one.
int BarlineColumn(const QImage& a, int top, int bottom)
{
    int barline = -1;
    for (int x = a.width() * 3 / 10; x < a.width(); ++x)
        if (Rows(a, x, top, bottom, IsInk) == bottom - top + 1)
            barline = x;
    return barline;
}

class ProgramGestures : public ProgramHomeTest
{
protected:
    void SetUp() override
    {
        // The display tests are part of CI's run: a tool missing there is a fault, not a skip.
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true")
            for (const char* tool : {"Xvfb", "xdotool", "import"}) {
                ASSERT_TRUE(OnPath(tool)) << tool << " is not installed";
            }
        MakeHome("vt-gestures-", {"Xvfb", "xdotool", "import"});
        if (IsSkipped())
            return;
        score = home / "Sketch.vlm";
        // The untouched window is the same for every test: taken once.
        static QImage untouched;
        if (untouched.isNull())
            untouched = Run("plain", {});
        plain = untouched;
        ASSERT_FALSE(plain.isNull());
        ASSERT_TRUE(StaffRows(plain, &top, &bottom));
        space = (bottom - top) / 4.0;
        barline = BarlineColumn(plain, top, bottom);
        ASSERT_GT(barline, 0) << "the sketch's barline";
    }
    // The program on a fresh copy of the sketch (a quarter note and a barline in its second bar)
    // with its own settings and library, driven by the moves; answers the window's picture.
    QImage Run(const char* name, const Moves& moves)
    {
        fs::remove_all(home / "data");
        fs::remove_all(home / "config");
        fs::copy_file(fs::path(VT_FIXTURES_DIR) / "program" / "sketch.vlm", score, fs::copy_options::overwrite_existing);
        // (PPM: ImageMagick writes no dates into it, so equal windows give equal files)
        const fs::path picture = home / (std::string(name) + ".ppm");
        // The untouched window's picture as the first run took it, byte for byte: later runs wait
        // for it before their moves.
        static std::string untouched;
        const int code = DriveProgram(home, picture, score, moves.args, &untouched);
        if (code != 0) {
            ADD_FAILURE() << name << ": the driven program ended with status " << code;
            return QImage();
        }
        QImage shot(QString::fromStdString(picture.string()));
        shot.save(QString::fromStdString("program-" + std::string(name) + ".png"));   // beside the test run, to look at
        return shot;
    }
    // Staff rows where column x shows the selection colour.
    int SelectedRows(const QImage& a, int x) const { return Rows(a, x, top, bottom, IsSelected); }
    QPoint Middle() const { return QPoint(barline, (top + bottom) / 2); }

    fs::path score;
    QImage plain;
    int top = 0, bottom = 0, barline = -1;
    double space = 0;
};

// A filled head wound inwards in the third space at x, then its stem up from the right.
void QuarterNote(int hx, int hy, double space, std::vector<QPoint>* head, std::vector<QPoint>* stem)
{
    for (int i = 0; i <= 36; ++i) {
        const double a = i * 2 * M_PI / 12, r = space * (0.55 - i * 0.012);
        head->push_back(QPoint(hx + static_cast<int>(1.3 * r * std::cos(a)), hy + static_cast<int>(r * std::sin(a))));
    }
    for (int i = 0; i <= 10; ++i)
        stem->push_back(QPoint(hx + static_cast<int>(0.7 * space), hy - static_cast<int>(i * 0.35 * space)));
}

// Columns right of x where the typeset strip's black bar lines cross the whole staff, one a line.
std::vector<int> StripBarLines(const QImage& a, int from, int top, int bottom)
{
    std::vector<int> lines;
    for (int x = from; x < a.width(); ++x) {
        int dark = 0;
        for (int y = top; y <= bottom; ++y)
            dark += qGray(a.pixel(x, y)) < 60;
        if (dark * 10 >= (bottom - top + 1) * 9 && (lines.empty() || x > lines.back() + 3))
            lines.push_back(x);
    }
    return lines;
}

int InkedPoints(const QImage& a, const std::vector<QPoint>& path, QPoint shift = QPoint())
{
    int inked = 0;
    for (const QPoint& p : path)
        inked += Near(a, p + shift, 2, IsInk);
    return inked;
}

// A quarter note written with the pointer between the sketch's note and its barline: both
// strokes show as ink along their paths. So they do when the program is held up while they are
// written (stopped, as a loaded machine keeps it off the processor) and their moves reach it all
// at once: each move is a point of the stroke, not a line from the press to the last one.
TEST_F(ProgramGestures, APointerQuarterNoteInBarTwoShowsAsInk)
{
    const int hx = barline - static_cast<int>(3 * space), hy = static_cast<int>(top + 2.5 * space);
    std::vector<QPoint> head, stem;
    QuarterNote(hx, hy, space, &head, &stem);
    for (const std::vector<QPoint>* path : {&head, &stem})
        for (const QPoint& p : *path)
            ASSERT_FALSE(Near(plain, p, 2, IsInk)) << "the path starts on clean paper";
    const struct {
        const char* name;
        bool heldUp;
    } cases[] = {{"quarter", false}, {"heldup", true}};
    for (const auto& c : cases) {
        Moves moves;
        if (c.heldUp)
            moves.stopProgram();
        moves.stroke(head).pause(0.3).stroke(stem);
        if (c.heldUp)
            moves.pause(0.3).continueProgram();
        const QImage drawn = Run(c.name, moves);
        ASSERT_FALSE(drawn.isNull()) << c.name;
        for (const std::vector<QPoint>* path : {&head, &stem}) {
            int inked = 0;
            for (const QPoint& p : *path)
                inked += Near(drawn, p, 2, IsInk);
            EXPECT_GE(inked * 10, static_cast<int>(path->size()) * 9) << c.name << ": of " << path->size() << " points";
        }
        // The sketch's barline stays where it was, and the paper before the new head stays clean.
        EXPECT_EQ(BarlineColumn(drawn, top, bottom), barline) << c.name;
        EXPECT_FALSE(Near(drawn, QPoint(hx - static_cast<int>(1.5 * space), hy), 2, IsInk)) << c.name;
    }
}

// A tap on the barline and a loop drawn round it both select it: it is drawn in the selection colour
// and no ink is added.
TEST_F(ProgramGestures, ATapAndALassoSelectTheBarline)
{
    const int rows = bottom - top + 1;
    ASSERT_EQ(SelectedRows(plain, barline), 0);
    const QImage tapped = Run("tap", Moves().to(Middle().x(), Middle().y()).click());
    ASSERT_FALSE(tapped.isNull());
    EXPECT_GE(SelectedRows(tapped, barline) * 10, rows * 9) << "of " << rows << " staff rows";

    std::vector<QPoint> loop;
    for (int i = 0; i <= 40; ++i) {
        const double a = i * 2 * M_PI / 40;
        loop.push_back(Middle() + QPoint(static_cast<int>(2 * space * std::cos(a)),
                                         static_cast<int>((bottom - top) * 0.9 * std::sin(a))));
    }
    const QImage lassoed = Run("lasso", Moves().stroke(loop));
    ASSERT_FALSE(lassoed.isNull());
    EXPECT_GE(SelectedRows(lassoed, barline) * 10, rows * 9) << "of " << rows << " staff rows";
    int inked = 0;
    for (const QPoint& p : loop)
        inked += Near(lassoed, p, 1, [](QRgb c) { return IsInk(c) || IsSelected(c); });
    EXPECT_LE(inked, 4) << "the loop became ink";
}

// Holding the button on the barline selects it and opens the selection menu, its Copy button at
// the pointer: the picture is taken while the button is still held.
TEST_F(ProgramGestures, AHoldOnTheBarlineOpensTheSelectionMenu)
{
    const QImage held = Run("hold", Moves().to(Middle().x(), Middle().y()).down().pause(1.0));
    ASSERT_FALSE(held.isNull());
    const int rows = bottom - top + 1;
    EXPECT_GE(SelectedRows(held, barline) * 10, rows * 7) << "of " << rows << " staff rows";
    // The button: a disc of the canvas buttons' slate grey over the paper near the pointer, where
    // the plain window shows paper.
    const auto slate = [](QRgb c) {
        return qRed(c) > 70 && qRed(c) < 130 && qBlue(c) > qRed(c) + 15 && qBlue(c) < 170 && qGreen(c) < qBlue(c);
    };
    int before = 0, after = 0;
    for (int y = top - 4 * static_cast<int>(space); y < top + 2 * static_cast<int>(space); ++y)
        for (int x = barline - 3 * static_cast<int>(space); x <= barline + 3 * static_cast<int>(space); ++x) {
            before += slate(plain.pixel(x, y));
            after += slate(held.pixel(x, y));
        }
    // (the plain window's few are the barline's anti-aliased edge)
    EXPECT_GT(after - before, static_cast<int>(space * space)) << "no button at the pointer";
    // The button shows its icon: light strokes on the disc, where a blank disc would show none.
    int icon = 0;
    for (int y = top - 4 * static_cast<int>(space); y < top + 2 * static_cast<int>(space); ++y)
        for (int x = barline - 3 * static_cast<int>(space); x <= barline + 3 * static_cast<int>(space); ++x) {
            const QRgb c = held.pixel(x, y);
            // (236, 240, 250): bluer than the paper, lighter than the disc and its rings
            icon += std::abs(qRed(c) - 236) <= 12 && std::abs(qGreen(c) - 240) <= 12 && qBlue(c) >= 238 &&
                    qBlue(c) > qRed(c);
        }
    EXPECT_GT(icon, static_cast<int>(space)) << "a blank pop-up";
}

// Two taps on the paper left of the barline open space there: the barline moves right by about
// five staff spaces and no ink is added where the taps were.
TEST_F(ProgramGestures, ADoubleTapOpensSpaceBeforeTheBarline)
{
    const QPoint at(barline - static_cast<int>(2.5 * space), static_cast<int>(top + 2.5 * space));
    const QImage opened = Run("doubletap", Moves().to(at.x(), at.y()).click().pause(0.15).click());
    ASSERT_FALSE(opened.isNull());
    EXPECT_FALSE(Near(opened, at, 2, IsInk));
    const int moved = BarlineColumn(opened, top, bottom);
    EXPECT_EQ(Rows(opened, barline, top, bottom, IsInk), 0) << "the barline is still at " << barline;
    if (moved >= 0) {
        EXPECT_NEAR(moved - barline, 5 * space, 1.5 * space);
    }
}

// With the rows scrolled on, a quarter note written into the bar after the first empty one, then a
// quick stroke down that empty bar: the column is deleted and the written bar takes its place, its
// note as far left as the empty bar was wide; the flick leaves no ink.
TEST_F(ProgramGestures, AFlickDeletesAnEmptyColumn)
{
    const QImage scrolled = Run("scrolled", Moves().to(barline - 100, bottom + 200).scrollOn());
    ASSERT_FALSE(scrolled.isNull());
    // The typeset strip's bar lines after the sketch's (scrolled) barline: the end of its bar and of
    // the empty bar after it.
    int shifted = BarlineColumn(scrolled, top, bottom);
    ASSERT_GT(shifted, 0);
    ASSERT_LT(shifted, barline);
    const std::vector<int> lines = StripBarLines(scrolled, shifted + 4, top, bottom);
    ASSERT_GE(lines.size(), 2u) << "the strip's bar lines after the sketch's bar";
    const int emptyLeft = lines[0], emptyRight = lines[1], width = emptyRight - emptyLeft;
    ASSERT_GT(width, 4 * space);
    const int hx = emptyRight + static_cast<int>(2 * space), hy = static_cast<int>(top + 2.5 * space);
    ASSERT_LT(hx + space, scrolled.width() - 70) << "the note would be written at the right edge";
    std::vector<QPoint> head, stem, flick;
    QuarterNote(hx, hy, space, &head, &stem);
    for (int y = top - static_cast<int>(2.5 * space); y <= bottom + static_cast<int>(3 * space); y += 25)
        flick.push_back(QPoint((emptyLeft + emptyRight) / 2, y));
    for (const QPoint& p : flick)
        ASSERT_FALSE(Near(scrolled, p, 2, IsInk)) << "the empty bar starts clean";

    Moves moves;
    moves.to(barline - 100, bottom + 200).scrollOn().stroke(head).pause(0.3).stroke(stem).pause(1.5);
    // The flick as a quick hand makes it with a mouse reporting every few milliseconds: pressed at
    // the top, two reports down to the end (some 75 pixels each) and the release, sent back to back.
    // The program reads its speed from the last report alone, at the X server's time stamps: steps
    // of 25 pixels sent 4 ms apart by xdotool on a loaded machine were stamped 20 to 30 ms apart
    // and read as a slow stroke (under the 2.5 pixels a ms of a flick), written as ink. A step of
    // 75 still reads as a flick stamped 30 ms after the one before.
    const QPoint middle = flick[flick.size() / 2];
    moves.to(flick.front().x(), flick.front().y()).down().to(middle.x(), middle.y());
    const QImage flicked = Run("flick", moves.to(flick.back().x(), flick.back().y()).up());
    ASSERT_FALSE(flicked.isNull());
    const QPoint left(-width, 0);
    EXPECT_GE(InkedPoints(flicked, head, left) * 10, static_cast<int>(head.size()) * 8) << "the head moved left";
    EXPECT_GE(InkedPoints(flicked, stem, left) * 10, static_cast<int>(stem.size()) * 8) << "the stem moved left";
    EXPECT_LE(InkedPoints(flicked, head) + InkedPoints(flicked, stem), 3) << "ink left where it was written";
    EXPECT_EQ(BarlineColumn(flicked, top, bottom), shifted) << "the sketch's bar stays";
    // The typeset strip shows the note read from the ink: a dark (navy) head inside the staff of the bar
    // now in the empty bar's place, where the empty bar showed none. The typeset note stands where its
    // ink was read, under the translucent ink, so its head shows as navy or as ink darkened by navy:
    // bluer than the pen's ink alone gets however often it crosses itself (blue 189 and up).
    const auto headPixels = [&](const QImage& a) {
        int n = 0;
        for (int y = top + 2; y < bottom - 1; ++y)
            for (int x = emptyLeft + 4; x < emptyRight - 4; ++x)
                n += qRed(a.pixel(x, y)) < 60 && qGreen(a.pixel(x, y)) < 60 && qBlue(a.pixel(x, y)) < 180;
        return n;
    };
    EXPECT_LT(headPixels(scrolled), space);
    // Most of the head lies under the ink head, whose own crossings never darken it this far (the pen's
    // ink over itself or the staff keeps blue 180 and up): about 110 to 130 pixels of a typeset head
    // show, a quarter of a space squared at the least.
    EXPECT_GT(headPixels(flicked), space * space / 4) << "no typeset note in the strip";
}

} // namespace
