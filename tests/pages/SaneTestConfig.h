// SANE for the tests: whether the "test" back-end is installed, and a configuration folder whose
// dll.conf names only that back-end, so nothing probes USB or the network.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

inline bool SaneTestBackendInstalled()
{
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/sane", "/usr/lib/aarch64-linux-gnu/sane", "/usr/lib/sane"})
        if (std::filesystem::exists(std::filesystem::path(dir) / "libsane-test.so.1"))
            return true;
    return false;
}

// Makes the folder and points SANE_CONFIG_DIR at it; SANE must be (re)started afterwards.
inline std::filesystem::path UseSaneTestConfig(const std::string& tag)
{
    const auto folder = std::filesystem::temp_directory_path() / (tag + "_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "dll.conf") << "test\n";
    setenv("SANE_CONFIG_DIR", folder.c_str(), 1);
    return folder;
}
