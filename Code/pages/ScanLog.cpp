/*
 * Appends indented text records to a log and moves the log aside once it outgrows a limit. A
 * record opens and closes the file itself, so no handle stays open between calls. The path is
 * worked out afresh per call, an override coming before the library's folder, and routine names
 * stay per level until reset.
 */
#include "pages/ScanLog.h"

#include "platform/Folders.h"
#include "platform/TChar.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

constexpr int kLevels = 32;
constexpr int kRoutineChars = 63;
char RoutineNames[kLevels][kRoutineChars + 1] = {};
std::string LogPathOverride;

} // namespace

void SetScanLogPath(const std::string& path)
{
    LogPathOverride = path;
}

std::string ScanLogPath()
{
    if (!LogPathOverride.empty())
        return LogPathOverride;
    TCHAR path[kFolderPathUnits];
    GetLibraryPath(path, u"ScanLog.txt");
    return WideToUtf8(path);
}

void ResetScanLogLevels()
{
    std::memset(RoutineNames, 0, sizeof RoutineNames);
}

void WriteScanLog(int level, const char* routine, const char* format, ...)
{
    const std::string path = ScanLogPath();
    if (path.empty())
        return;
    FILE* file = std::fopen(path.c_str(), "a");
    if (!file)
        return;
    if (level < 0) {
        std::fputs("\n*** START OF NEW LOG SESSION ***\n", file);
        std::fclose(file);
        return;
    }
    // Levels from 31 up share the last name slot, while the indent still follows the real level.
    const int slot = level < kLevels ? level : kLevels - 1;
    if (routine) {
        // strncpy writes no terminator when the name fills the count, hence the zero set by hand.
        std::strncpy(RoutineNames[slot], routine, kRoutineChars);
        RoutineNames[slot][kRoutineChars] = 0;
    }
    for (int i = 0; i < level; ++i)
        std::fputs("  ", file);
    std::fprintf(file, "%s() -> ", RoutineNames[slot]);
    if (format) {
        va_list args;
        va_start(args, format);
        std::vfprintf(file, format, args);
        va_end(args);
    } else {
        std::fputs("Last operation successful", file);
    }
    std::fputs("\n", file);
    std::fclose(file);
}

bool RotateScanLog()
{
    namespace fs = std::filesystem;
    const fs::path log = ScanLogPath();
    std::error_code error;
    const auto size = fs::file_size(log, error);
    // A missing log also ends here, through the error code.
    if (error || int64_t(size) <= kScanLogRotateBytes)
        return false;
    fs::rename(log, log.parent_path() / "ScanLog.old.txt", error);
    return !error;
}
