// Starting a child program with its own argument list and environment, as the program tests do.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "../VirtualDisplay.h"

extern char** environ;

// posix_spawn (or posix_spawnp when the file is looked up on PATH) of args[0..] with env; the
// answer is posix_spawn's.
inline int SpawnProgram(pid_t* pid, const char* file, std::vector<std::string> args, std::vector<std::string> env,
                        bool searchPath)
{
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    return searchPath ? posix_spawnp(pid, file, nullptr, nullptr, argv.data(), envp.data())
                      : posix_spawn(pid, file, nullptr, nullptr, argv.data(), envp.data());
}

// Whether an executable of that name is in one of PATH's folders.
inline bool OnPath(const char* program)
{
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    for (std::size_t start = 0; start <= rest.size();) {
        const std::size_t end = std::min(rest.find(':', start), rest.size());
        const std::filesystem::path candidate = std::filesystem::path(rest.substr(start, end - start)) / program;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Whether the program's main thread sleeps in its event loop's wait for events (a poll), as it does
// once its start-up is over and nothing is left to do: in the main loop or in a dialog's. Read from
// /proc, so that a test goes on when the program is there and not after a guess of how long a loaded
// machine takes to get it there.
inline bool SleepsInEventLoop(pid_t pid)
{
    const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
    std::string stat;
    std::getline(std::ifstream(task + "/stat"), stat);
    const std::size_t name = stat.rfind(')');
    if (name == std::string::npos || name + 2 >= stat.size() || stat[name + 2] != 'S')
        return false;
    // Where the kernel keeps the system call from other processes, a sleeping main thread is the
    // nearest sign there is.
    std::ifstream calls(task + "/syscall");
    if (!calls)
        return true;
    long call = -1;
    if (!(calls >> call))
        return false;
#ifdef SYS_poll
    if (call == SYS_poll)
        return true;
#endif
    return call == SYS_ppoll;
}

// Waits at most `tenths` tenths of a second for the program to sleep in its event loop, seen so
// twice in a row (a tenth apart); whether it did.
inline bool WaitUntilSleepingInEventLoop(pid_t pid, int tenths)
{
    for (int i = 0, seen = 0; i < tenths; ++i) {
        seen = SleepsInEventLoop(pid) ? seen + 1 : 0;
        if (seen == 2)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// This process's environment for the program under a virtual X display, with its settings and
// score library in home: the tests run with the offscreen platform, the program is to use xcb.
inline std::vector<std::string> VirtualDisplayEnvironment(const std::filesystem::path& home)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("XDG_DATA_HOME=", 0) == 0 ||
            entry.rfind("XDG_CONFIG_HOME=", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0 ||
            entry.rfind("XAUTHORITY=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.push_back("QT_QPA_PLATFORM=xcb");
    return env;
}

// This process's environment for the program on the offscreen platform (no display needed), with
// its settings and score library in home.
inline std::vector<std::string> OffscreenEnvironment(const std::filesystem::path& home)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("QT_QPA_PLATFORM=", 0) && entry.rfind("XDG_DATA_HOME=", 0) && entry.rfind("XDG_CONFIG_HOME=", 0))
            env.push_back(entry);
    }
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    return env;
}

// A test of the program with a home folder of its own, made anew and removed after; skipped visibly
// when a tool it needs is not on PATH.
class ProgramHomeTest : public ::testing::Test
{
protected:
    void MakeHome(const char* prefix, std::initializer_list<const char*> tools)
    {
        for (const char* tool : tools)
            if (!OnPath(tool))
                GTEST_SKIP() << tool << " is not installed";
        home = std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()));
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
    }
    void TearDown() override
    {
        if (!home.empty())
            std::filesystem::remove_all(home);
    }
    std::filesystem::path home;
};
