// Two programs on the offscreen platform with the same library: the second one started while the
// first runs takes the first one's crash marker for a run still going, so it neither offers nor
// deletes the first one's backup score, and its close leaves both to the first. The first one
// killed, its marker stays for the next start to find. Pages each of them adds stay in the index.
#include <gtest/gtest.h>

#include "SpawnProgram.h"

#include <QImage>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Whether the process holds the file open (the crash marker, once its start-up has taken it).
bool HoldsOpen(pid_t pid, const fs::path& file)
{
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec))
        if (fs::read_symlink(it->path(), ec) == file)
            return true;
    return false;
}

// The exit status, or -1 when the program was still running after 30 s (it is then killed).
int WaitForEnd(pid_t pid)
{
    int status = 0;
    for (int i = 0; i < 300; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

TEST(SecondProgram, ASecondProgramLeavesTheRunningOnesBackupAndAKilledOneLeavesItsMarker)
{
    const fs::path home = fs::temp_directory_path() / ("vt-second-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "data");
    fs::create_directories(home / "config");
    const fs::path library = home / "data" / "Tolvereth" / "ZozerEruro_v5";
    const fs::path marker = library / "crash_check.log", backup = library / "_BackupFile_";

    const std::vector<std::string> env = OffscreenEnvironment(home);

    pid_t first = 0, second = 0;
    ASSERT_EQ(SpawnProgram(&first, VT_PROGRAM, {VT_PROGRAM}, env, false), 0);
    for (int i = 0; i < 300 && !fs::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fs::exists(marker)) << "the first program never made its crash marker";
    // Its own start-up (and its own look for a backup) over before the backup is there.
    if (!WaitUntilSleepingInEventLoop(first, 600)) {
        ::kill(first, SIGKILL);
        WaitForEnd(first);
        FAIL() << "the first program never came to wait for events within 60 s";
    }
    // What the first program's auto-save leaves while it runs.
    std::ofstream(backup) << "the running program's backup";

    // Asked, the second program's question would be declined by the signal and the backup deleted.
    ASSERT_EQ(SpawnProgram(&second, VT_PROGRAM, {VT_PROGRAM}, env, false), 0);
    // It waits for events once its start-up is past the backups: in its main loop, or with the
    // question up that it must not ask.
    if (!WaitUntilSleepingInEventLoop(second, 600)) {
        ::kill(second, SIGKILL);
        ::kill(first, SIGKILL);
        WaitForEnd(second);
        WaitForEnd(first);
        FAIL() << "the second program never came to wait for events within 60 s";
    }
    EXPECT_TRUE(HoldsOpen(second, marker)) << "the second program does not hold the crash marker";
    ASSERT_EQ(::kill(second, SIGTERM), 0);
    EXPECT_EQ(WaitForEnd(second), 0);
    EXPECT_TRUE(fs::exists(backup)) << "the second program deleted the running program's backup";
    EXPECT_TRUE(fs::exists(marker)) << "the second program's close deleted the running program's marker";

    // The first one killed: no close, so its marker stays, held by no one, for the next start.
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    EXPECT_EQ(WaitForEnd(first), 128 + SIGKILL);
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_TRUE(fs::exists(backup));
    fs::remove_all(home);
}

} // namespace

namespace {

// The number of pages the library's page index names (-1 while it cannot be read).
int IndexedPages(const fs::path& index)
{
    std::ifstream in(index, std::ios::binary);
    unsigned char head[9] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head))
        return -1;
    return head[5] | head[6] << 8 | head[7] << 16 | head[8] << 24;
}

// Waits at most `tenths` tenths of a second for the index to name `pages` pages.
bool WaitForIndexedPages(const fs::path& index, int pages, int tenths)
{
    for (int i = 0; i < tenths; ++i) {
        if (IndexedPages(index) == pages)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// A small page at 300 dpi, so that opening it asks nothing.
void WritePage(const fs::path& file)
{
    QImage page(600, 400, QImage::Format_Grayscale8);
    page.fill(255);
    for (int line = 0; line < 5; ++line)
        for (int x = 50; x < 550; ++x)
            page.setPixel(x, 100 + 10 * line, qRgb(0, 0, 0));
    page.setDotsPerMeterX(11811);
    page.setDotsPerMeterY(11811);
    ASSERT_TRUE(page.save(QString::fromStdString(file.string()), "JPG"));
}

} // namespace

// Each program opens a page while the other runs; both close. The index still names both pages:
// the later close once wrote its own list over the other's.
TEST(SecondProgram, PagesAddedByTwoProgramsOnOneLibraryAreBothKept)
{
    const fs::path home = fs::temp_directory_path() / ("vt-two-pages-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "data");
    fs::create_directories(home / "config");
    const fs::path index = home / "data" / "Tolvereth" / "ZozerEruro_v5" / "!Index";
    WritePage(home / "first.jpg");
    WritePage(home / "second.jpg");
    const std::vector<std::string> env = OffscreenEnvironment(home);

    pid_t first = 0, second = 0;
    ASSERT_EQ(SpawnProgram(&first, VT_PROGRAM, {VT_PROGRAM, (home / "first.jpg").string()}, env, false), 0);
    ASSERT_TRUE(WaitForIndexedPages(index, 1, 300)) << "the first program's page never reached the index";
    ASSERT_EQ(SpawnProgram(&second, VT_PROGRAM, {VT_PROGRAM, (home / "second.jpg").string()}, env, false), 0);
    EXPECT_TRUE(WaitForIndexedPages(index, 2, 300)) << "the second program's page did not join the first's";

    ASSERT_EQ(::kill(second, SIGTERM), 0);
    EXPECT_EQ(WaitForEnd(second), 0);
    ASSERT_EQ(::kill(first, SIGTERM), 0);
    EXPECT_EQ(WaitForEnd(first), 0);
    EXPECT_EQ(IndexedPages(index), 2) << "a close wrote the other program's page out of the index";
    fs::remove_all(home);
}
