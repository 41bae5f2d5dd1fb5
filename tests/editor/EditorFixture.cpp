#include "EditorFixture.h"

#include "UndoRing.h"
#include "platform/Folders.h"
#include "platform/ShellBridges.h"
#include "score/ScoreServices.h"

#include <cstdlib>
#include <unistd.h>

int EditorTest::beeps = 0;

void EditorTest::SetUp()
{
    EditPageTest::SetUp();
    home = std::filesystem::temp_directory_path() / ("vt-editor-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "Tolvereth" / "ZozerEruro_v5");
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    SetUpFolders();
    ScoreServices services;
    services.relayoutScoreView = [](bool, bool) { edit_test::LayOutTestPage(); };
    services.freeDiskSpace = [] { return int64_t(1) << 40; };
    InstallScoreServices(services);
    beeps = 0;
    ShellHooks hooks;
    hooks.systemBeep = [] { ++beeps; };
    InstallShellHooks(hooks);
    ResetUndoRing();
}

void EditorTest::TearDown()
{
    ResetUndoRing();
    ResetShellHooks();
    InstallScoreServices(ScoreServices{});
    unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(home);
    EditPageTest::TearDown();
}
