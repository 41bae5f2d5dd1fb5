/*
 * Gives fuzz programs a throwaway environment, built once on the first request for the scratch
 * folder. Writing an input file triggers that setup by itself, while asking for the library folder
 * does not, so it must come later. A failure to create the folder or a file aborts the program.
 */
#include "FuzzSupport.h"

#include "platform/AlertBox.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/Messages.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

// Answers 1 at once, since nobody is there to press a button.
class SilentAlertBox : public AlertBoxImplementation {
public:
    int RunAlertBox(const TCHAR*, const TCHAR*, int, const TCHAR*, const TCHAR*) override { return 1; }
};

std::string folder;

void RemoveScratch()
{
    // The error code overload keeps a failed removal from throwing inside an exit handler.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

} // namespace

const std::string& FuzzScratchFolder()
{
    if (!folder.empty())
        return folder;
    // scripts/fuzz.sh names a folder of its run, which it removes however the run ends: a program
    // ended by a signal, a time-out or a fault never runs its own clean-up.
    const char* run = std::getenv("VT_FUZZ_SCRATCH");
    const std::filesystem::path base = run && *run && std::filesystem::is_directory(run) ? std::filesystem::path(run)
                                       : std::filesystem::is_directory("/dev/shm")
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "vt-fuzz-XXXXXX").string();
    // mkdtemp fills in the X characters in place, so it needs a writable, terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data()))
        std::abort();
    folder = buffer.data();
    std::atexit(RemoveScratch);
    // Must come before SetUpFolders, so that the library lands in the scratch folder.
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    SetUpFolders();
    std::filesystem::create_directories(WideToUtf8(FuzzLibraryFolder().c_str()));
    SetMessageTableFolder(std::string(VT_RESOURCE_DIR) + "/Messages");
    // Static, because the installed pointer is used after this call returns.
    static SilentAlertBox alerts;
    InstallAlertBox(&alerts);
    return folder;
}

std::u16string FuzzLibraryFolder()
{
    TCHAR library[kFilePathUnits];
    GetLibraryPath(library, u"");
    std::u16string path = library;
    if (!path.empty() && path.back() != u'/')
        path += u'/';
    return path;
}

std::u16string WriteFuzzFile(const std::string& name, const uint8_t* data, std::size_t size)
{
    const std::string path = FuzzScratchFolder() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    // An empty input skips the write and leaves an empty file.
    if (size && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
    return Utf8ToWide(path.c_str());
}
