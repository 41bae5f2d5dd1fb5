// Two programs on the offscreen platform with the same library: the second one started while the
// first runs takes the first one's crash marker for a run still going, so it neither offers nor
// deletes the first one's backup score, and its close leaves both to the first. The first one
// killed, its marker stays for the next start to find.
#include <gtest/gtest.h>

#include "SpawnProgram.h"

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

// Waits at most `tenths` tenths of a second; whether the process then holds the file.
bool WaitUntilHeld(pid_t pid, const fs::path& file, int tenths)
{
    for (int i = 0; i < tenths; ++i) {
        if (HoldsOpen(pid, file))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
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
    WaitUntilHeld(first, marker, 50);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // What the first program's auto-save leaves while it runs.
    std::ofstream(backup) << "the running program's backup";

    // Asked, the second program's question would be declined by the signal and the backup deleted.
    ASSERT_EQ(SpawnProgram(&second, VT_PROGRAM, {VT_PROGRAM}, env, false), 0);
    // Its start-up is past the backups once it holds the marker too; one that never takes it is
    // given 10 s.
    WaitUntilHeld(second, marker, 100);
    std::this_thread::sleep_for(std::chrono::seconds(2));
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
