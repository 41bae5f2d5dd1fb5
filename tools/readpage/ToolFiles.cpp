/*
 * Gives a reading tool a throwaway library to run in and puts its results in place in two passes.
 * The TemporaryLibrary has to exist first, since StartToolCore points XDG_DATA_HOME at its root
 * before the core starts. WriteOutputs comes last, and each Output's temporary path carries state
 * from its writing pass to its moving pass.
 */
#include "ToolFiles.h"

#include "HeadlessWindows.h"

#include "app/Settings.h"
#include "app/SettingsStore.h"
#include "app/StartCore.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

TemporaryLibrary::TemporaryLibrary(const char* tool)
{
    std::string pattern = std::string("/tmp/") + tool + "-XXXXXX";
    // mkdtemp fills in the X's within pattern itself; on failure root stays empty, which
    // StartToolCore reports.
    if (const char* made = mkdtemp(pattern.data()))
        root = made;
}

TemporaryLibrary::~TemporaryLibrary()
{
    std::error_code ignored;
    if (!root.empty())
        fs::remove_all(root, ignored);
}

bool StartToolCore(const char* tool, const TemporaryLibrary& library, HeadlessWindows& windows, void (*beforeStart)())
{
    if (library.root.empty()) {
        std::fprintf(stderr, "%s: no temporary folder\n", tool);
        return false;
    }
    setenv("XDG_DATA_HOME", library.root.c_str(), 1);
    InstallWindowSystem(&windows);
    SetSettingsBackend(nullptr);   // the settings in memory: the user's stay as they are
    StartCoreServices& core = CoreServices();
    core.ask = [](const char*) { return 2; };   // every question answered No
    core.endProcess = [](int) { std::exit(2); };
    if (beforeStart)
        beforeStart();
    StartCore();
    if (StartupFailed) {
        std::fprintf(stderr, "%s: the program's data could not be loaded\n", tool);
        InstallWindowSystem(nullptr);
        return false;
    }
    return true;
}

bool WriteOutputs(const char* tool, std::vector<Output>& outputs)
{
    std::error_code ignored;
    bool whole = true;
    for (Output& o : outputs) {
        if (o.target.empty() || !whole)
            continue;
        const fs::path final = fs::absolute(o.target);
        // In the target's own folder, so the rename stays on one file system: readink's out.mid is
        // first .out.mid.readink-part.
        o.temporary = final.parent_path() / ("." + final.filename().string() + "." + tool + "-part");
        // A leftover from an earlier run would otherwise pass the is_regular_file test below.
        fs::remove(o.temporary, ignored);
        const std::u16string path = Utf8ToWide(o.temporary.c_str());
        whole = o.writer && o.writer(path.c_str()) && fs::is_regular_file(o.temporary, ignored);
        if (!whole)
            std::fprintf(stderr, "%s: the %s could not be written to %s\n", tool, o.what, o.target.c_str());
    }
    for (Output& o : outputs) {
        if (o.temporary.empty())
            continue;
        std::error_code moved;
        if (whole)
            fs::rename(o.temporary, fs::absolute(o.target), moved);
        if (moved) {
            std::fprintf(stderr, "%s: %s: %s\n", tool, o.target.c_str(), moved.message().c_str());
            whole = false;
        }
        // Clears the part file after a failure; after a successful rename there is nothing left to
        // remove.
        fs::remove(o.temporary, ignored);
    }
    return whole;
}

bool OutputFoldersExist(const char* tool, const std::vector<const std::string*>& outputs)
{
    for (const std::string* out : outputs) {
        std::error_code e;
        // Made absolute first, so a bare file name is checked against the current folder, not an
        // empty parent.
        if (!out->empty() && !fs::is_directory(fs::absolute(*out).parent_path(), e)) {
            std::fprintf(stderr, "%s: no folder for %s\n", tool, out->c_str());
            return false;
        }
    }
    return true;
}
