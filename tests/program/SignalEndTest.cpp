// The program on the offscreen platform ends cleanly on SIGTERM while a message box waits for an
// answer (a damaged score file was given on its command line).
#include <gtest/gtest.h>

#include "SpawnProgram.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool Exists(const fs::path& folder, const char* name)
{
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().filename() == name)
            return true;
    return false;
}

TEST(ProgramSignal, SigtermEndsTheProgramWhileAMessageBoxIsUp)
{
    const fs::path home = fs::temp_directory_path() / ("vt-signal-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "data");
    fs::create_directories(home / "config");
    const fs::path damaged = home / "Damaged.opt";
    std::ofstream(damaged) << "not a score at all";

    const std::vector<std::string> env = OffscreenEnvironment(home);
    std::vector<std::string> args = {VT_PROGRAM, damaged.string()};
    pid_t pid = 0;
    ASSERT_EQ(SpawnProgram(&pid, VT_PROGRAM, args, env, false), 0);

    // The crash marker says the start-up has run; the file's message box follows at once, and the
    // program then waits in the box's event loop for an answer.
    for (int i = 0; i < 300 && !Exists(home / "data", "crash_check.log"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!WaitUntilSleepingInEventLoop(pid, 600)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        FAIL() << "the program never came to wait for events within 60 s";
    }
    ASSERT_EQ(::kill(pid, SIGTERM), 0);

    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 300 && ended == 0; ++i) {
        ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    EXPECT_EQ(ended, pid) << "the program was still running 30 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // It closed as a quit does: settings written, no crash marker left.
    EXPECT_TRUE(fs::exists(home / "config" / "Tolvereth" / "vantorelle.ini"));
    EXPECT_FALSE(Exists(home / "data", "crash_check.log"));
    fs::remove_all(home);
}

} // namespace
