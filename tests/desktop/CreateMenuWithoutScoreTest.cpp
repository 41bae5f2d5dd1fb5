// The program started offscreen with no score shown: the Create menu's items make their record for
// the score in the output window, and with none there they are greyed and do nothing. Chosen anyway
// (a shortcut, a stale menu), a record left waiting was dropped on the first note clicked in the
// score opened next.
#include "ProgramStartTest.h"

#include "app/MenuCommands.h"
#include "editor/MouseEditing.h"
#include "platform/WindowHandles.h"

namespace {

class CreateMenuWithoutScore : public ProgramStartTest
{
protected:
    void SetUp() override { StartProgram("create-menu-empty"); }
};

TEST_F(CreateMenuWithoutScore, ItsItemsAreGreyedAndLeaveNothingWaiting)
{
    ASSERT_FALSE(MainWindowIsVisible(OutputWindow));
    ASSERT_EQ(ScorePageCount, 0);
    const char* const items[] = {
        "menuCreateKeySigMaj9:",        "menuCreateKeySigMin3:",      "menuCreateKeySigByNumber:",
        "menuCreateTimeSig:",           "menuCreateBarRestOne:",      "menuCreateBarRestMultiple:",
        "menuCreateBarlineStandard:",   "menuCreateBarlineFinal:",    "menuCreateClef:",
        "menuCreateSymbol:",            "menuCreateTuplet:",          "menuCreateLineCrescendo:",
        "menuCreateLineSlurAbove:",     "menuCreateLineRepeatEnding:", "menuCreateTextExpression:",
        "menuCreateTextChordSymbol:",   "menuCreateTextFingering:",   "menuCreateRehearsalMark:",
        "menuCreateTextTitle:",         "menuCreateChordDiagram:",
    };
    for (const char* action : items) {
        SCOPED_TRACE(action);
        const MenuCommand* command = FindMenuCommand(action);
        ASSERT_NE(command, nullptr);
        EXPECT_FALSE(ValidateMenuCommand(*command, nullptr));
        PlacingSymbol = 0;
        EXPECT_FALSE(RunMenuCommand(*command));
        EXPECT_EQ(PlacingSymbol, 0);
    }
}

} // namespace
