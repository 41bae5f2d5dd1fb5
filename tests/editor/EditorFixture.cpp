#include "EditorFixture.h"

#include "Clipboard.h"
#include "ItemDrags.h"
#include "KeyboardEditing.h"
#include "MouseEditing.h"
#include "Selection.h"
#include "UndoRing.h"
#include "platform/Keys.h"
#include "platform/MouseClicks.h"
#include "platform/WindowHandles.h"
#include "render/ScoreView.h"
#include "render/ScoreZoom.h"
#include "score/OutputWindowState.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"
#include "platform/Folders.h"
#include "platform/ShellBridges.h"
#include "score/ScoreServices.h"

#include <cmath>
#include <cstdlib>
#include <unistd.h>

int EditorTest::beeps = 0;

void EditorTest::SetUp()
{
    EditPageTest::SetUp();
    // The process number keeps test programs running at the same time out of each other's folders.
    // An earlier run may have left one with the same number, so it is removed first.
    home = std::filesystem::temp_directory_path() / ("vt-editor-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "Tolvereth" / "ZozerEruro_v5");
    // The variable has to be set before the folders are set up on the next line, or they could be
    // placed in the user's real data folder.
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    SetUpFolders();
    ScoreServices services;
    services.relayoutScoreView = [](bool, bool) { edit_test::LayOutTestPage(); };
    // The cast comes before the shift, since shifting a plain int by 40 is undefined.
    services.freeDiskSpace = [] { return int64_t(1) << 40; };
    InstallScoreServices(services);
    beeps = 0;
    ShellHooks hooks;
    // The counter is static, so the lambda can reach it without capturing the fixture.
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

int OutputEditingTest::dialogs = 0;

void OutputEditingTest::SetUp()
{
    EditorTest::SetUp();
    ResetScoreView();
    OutputZoom = 1.0;
    StaffLineCount[1] = StaffLineCount[2] = 5;
    ResetSelection();
    ResetMouseEditing();
    ResetItemDrags();
    ResetKeyboardEditing();
    ResetClipboard();
    InitEditTemplates();
    ClearKeyState();
    CreateDragMutex();
    dialogs = 0;
    // Counts the attach dialogs instead of opening them, so a test can check that a press asked
    // for one.
    ClipboardHooks.openDialog = [](AttachDialog) { ++dialogs; };
}

void OutputEditingTest::TearDown()
{
    ResetClipboard();
    ResetItemDrags();
    ResetMouseEditing();
    ResetSelection();
    ClearKeyState();
    ResetScoreView();
    EditorTest::TearDown();
}

// Shifts the page position by one to reach the view pixel and sends it twice: the pointer gets y
// downwards, the click block gets it negated. Page position (60, 100) is tracked as (59, 101) and
// clicked as (59, -101). Both must name the same point.
bool OutputEditingTest::PressAt(int32_t code, int px, int py)
{
    TrackOutputPointer(px - 1, py + 1);
    MouseClickBlock block;
    block.mouse.window = OutputWindow;
    block.mouse.x = px - 1;
    block.mouse.y = -(py + 1);
    block.mouse.buttons = code;
    block.mouse.icon = -1;
    ScoreModified = false;
    return OutputViewClick(&block);
}

bool OutputEditingTest::PressZoomed(int32_t code, int px, int py)
{
    // Both conversions below depend on the view's origin, so it has to be current before they run.
    SyncViewOrigin();   // as the click itself does
    const int32_t vx = int32_t(std::lround(PageToViewX(px)));
    const int32_t vy = int32_t(std::lround((ViewOriginY - py) * GetCurrentZoom()));   // negative downwards
    TrackOutputPointer(vx, -vy);
    MouseClickBlock block;
    block.mouse.window = OutputWindow;
    block.mouse.x = vx;
    block.mouse.y = vy;
    block.mouse.buttons = code;
    block.mouse.icon = -1;
    return OutputViewClick(&block);
}

int OutputEditingTest::StepsSaved()
{
    return UndoCount + edit_test::Seen.undoSteps;
}
