/*
 * Checks the main menu's command table and how its commands are enabled, check-marked and run. A
 * command is found by its action string; ValidateMenuCommand then says whether it is enabled, and
 * RunMenuCommand carries it out by flipping a setting, calling an installed action or sending a
 * key code to a window. The MenuRouting fixture decides which windows count as visible and logs
 * each code with its receiver, so a test sees which window was served. Menu state, actions and
 * handles are program-wide and are reset before use.
 */
#include "app/MenuCommands.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The kinds that must be enabled with no action installed and no window visible. The table test
// compares each command with this answer, so a new kind that works on its own has to be added
// here.
bool NeedsNothingInstalled(MenuCommandKind kind)
{
    return kind == MenuCommandKind::Quit || kind == MenuCommandKind::FlipOption ||
           kind == MenuCommandKind::Espressivo || kind == MenuCommandKind::Swing || kind == MenuCommandKind::Zoom;
}

class MenuRouting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetMenuActions();
        MenuState() = {};
        ResetWindowHandles();
        // The set is searched at each question, so a test changes what is visible just by
        // assigning to it.
        MenuState().windowVisible = [this](window_handle h) { return visible.count(h) != 0; };
        MenuState().outputKeyCommand = [this](int32_t code) { sent.push_back("output " + std::to_string(code)); };
        MenuState().scannedKeyCommand = [this](int32_t code) { sent.push_back("scanned " + std::to_string(code)); };
        MenuState().handwritingKeyCommand = [this](int32_t code) { sent.push_back("hand " + std::to_string(code)); };
        // Three different values, since visibility is decided by the handle alone.
        OutputWindow = 20;
        ScannedWindow = 21;
        HandwritingWindow = 22;
        ScorePageCount = 0;
        CurrentScorePage = 0;
    }
    void TearDown() override
    {
        ResetMenuActions();
        MenuState() = {};
        ResetWindowHandles();
        ScorePageCount = 0;
        CurrentScorePage = 0;
    }
    bool Enabled(const char* action)
    {
        const MenuCommand* c = FindMenuCommand(action);
        EXPECT_NE(c, nullptr) << action;
        // EXPECT_NE does not stop the test, so a missing command is caught once more before it is
        // dereferenced.
        return c && ValidateMenuCommand(*c, nullptr);
    }
    // The action must be in the table: an unknown one gives null, which is dereferenced here.
    bool Run(const char* action) { return RunMenuCommand(*FindMenuCommand(action)); }

    std::set<window_handle> visible;
    std::vector<std::string> sent;
};

} // namespace

TEST(MenuCommands, ActionsAreUniqueAndUnavailableOnesStayDisabled)
{
    // This test does without the fixture, so it clears the actions and the menu state itself.
    ResetMenuActions();
    MenuState() = {};
    std::size_t count = 0;
    const MenuCommand* commands = MainMenuCommands(&count);
    std::set<std::string> actions;
    for (std::size_t i = 0; i < count; ++i) {
        const MenuCommand& c = commands[i];
        // Separators have no action to compare, and several of them would look like duplicates.
        if (std::string(c.title) == "-")
            continue;
        EXPECT_TRUE(actions.insert(c.action).second) << c.action;
        // Starts as true, so that the check below proves that validation really cleared it.
        bool checked = true;
        bool enabled = ValidateMenuCommand(c, &checked);
        // Nothing installed: only the commands the shell carries out itself are enabled.
        EXPECT_EQ(enabled, NeedsNothingInstalled(c.kind)) << c.action;
        if (!enabled) {
            EXPECT_FALSE(checked);
            EXPECT_FALSE(RunMenuCommand(c));   // never does anything, never crashes
        }
        // Holds in both directions: a command that flips an option names its setting, and no other
        // kind does.
        EXPECT_EQ(c.kind == MenuCommandKind::FlipOption, c.option != nullptr) << c.action;
    }
    // Guards against a table cut short, on which the loop above would pass just the same.
    EXPECT_GE(actions.size(), 150u);
}

TEST(MenuCommands, FlipOptionTogglesItsSettingAndCheckMark)
{
    struct Case { const char* action; bool GlobalOptions::*option; } cases[] = {
        {"menuViewBadTiming:", &GlobalOptions::showBadTiming},
        {"menuViewKeypad:", &GlobalOptions::viewPalette},
        {"menuNotesPrintGuitarTabRhythm:", &GlobalOptions::printGuitarTabRhythm},
    };
    for (const Case& c : cases) {
        const MenuCommand* command = FindMenuCommand(c.action);
        ASSERT_NE(command, nullptr) << c.action;
        // Starts on, so the first run must turn the setting off and the second on again, which
        // also leaves it on for later tests.
        Global.*c.option = true;
        EXPECT_TRUE(RunMenuCommand(*command));
        bool checked = true;
        EXPECT_TRUE(ValidateMenuCommand(*command, &checked));
        EXPECT_FALSE(checked) << c.action;
        EXPECT_FALSE(Global.*c.option);
        RunMenuCommand(*command);
        EXPECT_TRUE(Global.*c.option);
    }
    EXPECT_EQ(FindMenuCommand("noSuchAction:"), nullptr);
    EXPECT_EQ(FindMenuCommand(""), nullptr);
}

TEST_F(MenuRouting, UndoGoesToTheOutputWindowFirst)
{
    visible = {OutputWindow, ScannedWindow};
    MenuState().canUndo = [] { return true; };
    EXPECT_TRUE(Enabled("menuEditUndo:"));
    EXPECT_TRUE(Run("menuEditUndo:"));
    // canUndo still answers yes, but the output window is hidden now, so the scanned-page window
    // comes next, before the handwriting one.
    visible = {ScannedWindow, HandwritingWindow};
    MenuState().scannedCanUndo = [] { return true; };
    Run("menuEditUndo:");
    visible = {HandwritingWindow};
    MenuState().handwritingCanUndo = [] { return true; };
    Run("menuEditUndo:");
    // The code is 26 each time; only the receiver changes.
    EXPECT_EQ(sent, (std::vector<std::string>{"output 26", "scanned 26", "hand 26"}));
}

TEST_F(MenuRouting, ValidationFollowsTheVisibleWindow)
{
    struct Case {
        // Indexes, turned into the fixture's handles in the loop below.
        std::set<int> windows;   // 0 output, 1 scanned, 2 handwriting
        const char* action;
        bool enabled;
    } cases[] = {
        {{2}, "cut:", false},
        {{2}, "menuEditUndo:", false},          // HandwritingCanUndo answers no
        {{}, "copy:", false},
        {{}, "menuViewZoomIn:", true},
        {{0}, "copy:", false},                  // no pages
        {{0}, "menuEditRedo:", false},
        {{1}, "paste:", false},
        {{1}, "clear:", false},                 // nothing selected on the page
        {{1}, "menuReadReplaceCurrentPage:", true},
    };
    CurrentScorePage = 2;
    // Serves the last case, the only one expected to be enabled with a window visible: the action
    // is installed and the current page counts as page 1 of the score.
    InstallMenuAction("menuReadReplaceCurrentPage:", [](int32_t) {});
    MenuState().scorePageOfCurrentPage = [] { return 1; };   // already read into the score
    for (const Case& c : cases) {
        visible.clear();
        for (int w : c.windows)
            visible.insert(w == 0 ? OutputWindow : w == 1 ? ScannedWindow : HandwritingWindow);
        EXPECT_EQ(Enabled(c.action), c.enabled) << c.action;
    }
    visible.clear();
    // A result of true means that the command was enabled, not that a window received anything.
    EXPECT_TRUE(Run("menuViewZoomIn:"));   // enabled, and with no window it does nothing
    EXPECT_TRUE(sent.empty());
}

TEST_F(MenuRouting, OutputSelectionEnablesCutAndPasteNeedsTheClipboard)
{
    visible = {OutputWindow};
    ScorePageCount = 1;
    // A visible window with a page is not enough; the steps below add one condition at a time.
    EXPECT_FALSE(Enabled("cut:"));
    MenuState().selectedCount = [] { return 2; };
    EXPECT_TRUE(Enabled("cut:"));
    // The selection that enables Cut does nothing for Paste, which waits for an item on the
    // clipboard.
    EXPECT_FALSE(Enabled("paste:"));
    MenuState().clipboardItemCount = [] { return 1; };
    EXPECT_TRUE(Enabled("paste:"));
    // An empty page overrules the selection count of 2, which is still in place.
    MenuState().outputPageEmpty = [] { return true; };
    EXPECT_FALSE(Enabled("cut:"));
    EXPECT_FALSE(Enabled("selectAll:"));
}

TEST_F(MenuRouting, DeselectGoesToTheKeypadFirst)
{
    visible = {OutputWindow};
    ScorePageCount = 1;
    MenuState().selectedCount = [] { return 1; };
    bool keypadTakes = true;
    // True means that the keypad has used the key, and the command ends there; false passes it on
    // to the output window as 27. The flag is captured by reference, so it can be changed without
    // installing the call again.
    MenuState().keypadKey = [&keypadTakes](int32_t) { return keypadTakes; };
    Run("deselectAll:");
    EXPECT_TRUE(sent.empty());
    keypadTakes = false;
    Run("deselectAll:");
    EXPECT_EQ(sent, std::vector<std::string>{"output 27"});
}

TEST_F(MenuRouting, PlayStyleItemsStoreTheirValueAndCheckMark)
{
    // The order matters: the last case expects the espressivo value 3 left by the second, which
    // shows that choosing a swing style does not touch it.
    struct Case { const char* action; int espressivo; int swing; } cases[] = {
        {"menuPlayEspressivoMeccanico:", -1, 0},
        {"menuPlayEspressivoMoltoEspress:", 3, 0},
        {"menuPlaySwingDottedEighths:", 3, 5},
    };
    // The fixture does not reset this level, so a test that changes it must not run before this
    // one in the same program.
    EXPECT_EQ(EspressivoLevel, 2);   // "Espressivo" until the user chooses another
    SwingStyle = 0;
    for (const Case& c : cases) {
        EXPECT_TRUE(Run(c.action));
        EXPECT_EQ(EspressivoLevel, c.espressivo) << c.action;
        EXPECT_EQ(SwingStyle, c.swing) << c.action;
        // Starts as false, the opposite of what is expected, so a validation that left it alone
        // would fail.
        bool checked = false;
        ValidateMenuCommand(*FindMenuCommand(c.action), &checked);
        EXPECT_TRUE(checked) << c.action;
    }
}

TEST_F(MenuRouting, DirectCommandsRunTheirInstalledActionWithTheirValue)
{
    std::vector<int32_t> got;
    InstallMenuAction("menuCreateBarlineFinal:", [&got](int32_t v) { got.push_back(v); });
    InstallMenuAction("menuCreateKeySigMaj1:", [&got](int32_t v) { got.push_back(v); });
    EXPECT_TRUE(Run("menuCreateBarlineFinal:"));
    EXPECT_TRUE(Run("menuCreateKeySigMaj1:"));
    // The numbers come from the command table, 2 for the final barline and 0 for the key
    // signature; the caller passes none.
    EXPECT_EQ(got, (std::vector<int32_t>{2, 0}));
    // Installing an empty function removes the action, and the command can no longer run.
    InstallMenuAction("menuCreateBarlineFinal:", {});
    EXPECT_FALSE(Run("menuCreateBarlineFinal:"));
}

TEST_F(MenuRouting, SaveTagsFollowTheFirstVisibleWindow)
{
    // With no window visible there is nothing to save, and the tag is 0.
    EXPECT_EQ(VisibleWindowSaveTag(), 0);
    visible = {ScannedWindow, HandwritingWindow};
    EXPECT_EQ(VisibleWindowSaveTag(), 23906);
    EXPECT_EQ(VisibleWindowSaveAsTag(), 23907);
    // The scanned-page window is still visible, but the output window goes before it.
    visible.insert(OutputWindow);
    EXPECT_EQ(VisibleWindowSaveAsTag(), 23807);
    visible = {HandwritingWindow};
    EXPECT_EQ(VisibleWindowSaveTag(), 26206);
}
