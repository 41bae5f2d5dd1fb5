// SANE for the tests: whether the "test" back-end is installed, a configuration folder whose
// dll.conf names only that back-end, so nothing probes USB or the network, and scanimage's answer.
#pragma once

#include "../SanitizerBuild.h"
#include "pages/SaneScanner.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

inline bool SaneTestBackendInstalled()
{
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/sane", "/usr/lib/aarch64-linux-gnu/sane", "/usr/lib/sane"})
        if (std::filesystem::exists(std::filesystem::path(dir) / "libsane-test.so.1"))
            return true;
    return false;
}

// Why a test that scans from the test device cannot run here, or null. The test back-end forks a
// reader for every scan; under the address sanitizer that child's leak check at its exit reports
// blocks of the back-end, which it sees as an unknown module, so such runs fail now and then.
inline const char* SaneTestDeviceSkipReason()
{
    if (!SaneTestBackendInstalled())
        return "SANE's test back-end (libsane1) is not installed";
    if (kAddressSanitizer)
        return "scans from SANE's test device run only in builds without the address sanitizer";
    return nullptr;
}

// Makes the folder and points SANE_CONFIG_DIR at it; SANE must be (re)started afterwards. SANE
// reads the variable once a process, so the tests of one program use one tag.
inline std::filesystem::path UseSaneTestConfig(const std::string& tag)
{
    const auto folder = std::filesystem::temp_directory_path() / (tag + "_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "dll.conf") << "test\n";
    // The grid, so that a scan through any road shows lines to compare (the back-end's default is
    // solid black).
    std::ofstream(folder / "test.conf") << "test-picture \"Grid\"\n";
    setenv("SANE_CONFIG_DIR", folder.c_str(), 1);
    return folder;
}

// One SANE session over that configuration for a test suite.
struct SaneTestSession {
    std::filesystem::path folder;
    bool started = false;
    void Start(const std::string& tag)
    {
        if (!SaneTestBackendInstalled())
            return;
        folder = UseSaneTestConfig(tag);
        started = SaneStart();
    }
    void Stop()
    {
        SaneStop();
        if (!folder.empty())
            std::filesystem::remove_all(folder);
        folder.clear();
        started = false;
    }
};

struct PnmImage {
    int width = 0, height = 0;
    std::vector<uint8_t> data;
};

// Runs scanimage on the test device and reads its PBM or PGM answer.
inline bool ScanimageReference(const std::string& arguments, PnmImage& out)
{
    const std::string command = "scanimage -d test:0 --format=pnm --test-picture Grid " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    std::string bytes;
    char buffer[65536];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        bytes.append(buffer, got);
    if (pclose(pipe) != 0)
        return false;
    // Header: magic, comment lines, width, height, for PGM the maximum, one white-space byte.
    size_t at = 0;
    std::vector<std::string> fields;
    const size_t wanted = bytes.compare(0, 2, "P5") == 0 ? 4 : 3;
    while (fields.size() < wanted && at < bytes.size()) {
        if (std::isspace(static_cast<unsigned char>(bytes[at]))) {
            ++at;
        } else if (bytes[at] == '#') {
            at = bytes.find('\n', at);
        } else {
            const size_t end = bytes.find_first_of(" \t\r\n", at);
            fields.push_back(bytes.substr(at, end - at));
            at = end;
        }
    }
    if (fields.size() < wanted || at >= bytes.size() || (fields[0] != "P4" && fields[0] != "P5"))
        return false;
    out.width = std::stoi(fields[1]);
    out.height = std::stoi(fields[2]);
    out.data.assign(bytes.begin() + std::ptrdiff_t(at + 1), bytes.end());
    return true;
}
