// The program started offscreen with no score shown: the Create menu's items make their record for
// the score in the output window, and with none there they do nothing (the menu's rules leave most
// of them enabled then, as they leave Zoom In). A record left waiting was dropped on the first note
// clicked in the score opened next, and the dialog items made one on OK.
#include "ProgramStartTest.h"

#include "app/DialogLaunchers.h"
#include "app/MenuCommands.h"
#include "desktop/DialogLauncher.h"
#include "editor/MouseEditing.h"
#include "platform/WindowHandles.h"

namespace {

class CreateMenuWithoutScore : public ProgramStartTest
{
protected:
    void SetUp() override { StartProgram("create-menu-empty"); }
};

TEST_F(CreateMenuWithoutScore, ItsItemsLeaveNothingWaitingAndOpenNoDialog)
{
    ASSERT_FALSE(MainWindowIsVisible(OutputWindow));
    ASSERT_EQ(ScorePageCount, 0);
    int dialogsOpened = 0;
    InstallDialogRunner([&dialogsOpened](DialogId) {
        ++dialogsOpened;
        return DialogCodeCancel;
    });
    const struct {
        const char* action;
        bool enabled;   // as the menu's rules have it with no main window shown
    } items[] = {
        {"menuCreateKeySigMaj9:", true},       {"menuCreateKeySigMin3:", true},
        {"menuCreateKeySigByNumber:", false},  {"menuCreateTimeSig:", false},
        {"menuCreateBarRestOne:", true},       {"menuCreateBarRestMultiple:", true},
        {"menuCreateBarlineStandard:", true},  {"menuCreateBarlineFinal:", true},
        {"menuCreateClef:", true},             {"menuCreateSymbol:", true},
        {"menuCreateTuplet:", true},           {"menuCreateLineCrescendo:", true},
        {"menuCreateLineSlurAbove:", true},    {"menuCreateLineRepeatEnding:", true},
        {"menuCreateTextExpression:", true},   {"menuCreateTextChordSymbol:", true},
        {"menuCreateTextFingering:", true},    {"menuCreateRehearsalMark:", true},
        {"menuCreateTextTitle:", true},        {"menuCreateChordDiagram:", true},
    };
    for (const auto& item : items) {
        SCOPED_TRACE(item.action);
        const MenuCommand* command = FindMenuCommand(item.action);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(ValidateMenuCommand(*command, nullptr), item.enabled);
        PlacingSymbol = 0;
        dialogsOpened = 0;
        RunMenuCommand(*command);
        EXPECT_EQ(PlacingSymbol, 0);
        EXPECT_EQ(dialogsOpened, 0);
    }
    InstallDialogLauncher(delegate->mainWindow());
}

} // namespace
