// Starting a child program with its own argument list and environment, as the program tests do.
#pragma once
#include <spawn.h>
#include <string>
#include <vector>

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
