// Helpers of the tests of safe saving: a file-size limit that makes writes fail, saves killed part
// way, and the count of the temporaries they leave.
#pragma once

#include "platform/FileLayer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// While it lives, files cannot grow past the given size: writes beyond it fail as on a full disc
// (with EFBIG; the signal that would end the process is ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

// Saves of the file killed part way, as a power cut or a killed program leaves them.
inline void KillSavesPartWay(const std::u16string& path, int count)
{
    for (int i = 0; i < count; ++i) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            FileSave save;
            if (File_BeginSave(&save, path.c_str(), false, 0)) {
                File_WriteBytes(save.stream, "half a file", 11);
                std::fflush(save.stream);
            }
            ::raise(SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
}

// The temporaries of saves in the folder: the platform's ("<name>.save-<pid>-<n>") and any
// "<name>.tmp" a writer of its own would leave.
inline int SaveTemporariesIn(const std::string& folder)
{
    int count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        count += name.find(".save-") != std::string::npos ||
                 (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0);
    }
    return count;
}

// The temporaries that saves of the file left beside it.
inline int SaveTemporariesOf(const std::string& path)
{
    const std::filesystem::path file(path);
    const std::string name = file.filename().string();
    int count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), ec)) {
        const std::string other = entry.path().filename().string();
        count += other == name + ".tmp" || other.rfind(name + ".save-", 0) == 0;
    }
    return count;
}
