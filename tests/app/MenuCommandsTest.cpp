#include "app/MenuCommands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(MenuCommands, ActionsAreUniqueAndUnavailableOnesStayDisabled)
{
    std::size_t count = 0;
    const MenuCommand* commands = MainMenuCommands(&count);
    std::set<std::string> actions;
    for (std::size_t i = 0; i < count; ++i) {
        const MenuCommand& c = commands[i];
        if (std::string(c.title) == "-")
            continue;
        EXPECT_TRUE(actions.insert(c.action).second) << c.action;
        bool checked = true;
        bool enabled = ValidateMenuCommand(c, &checked);
        EXPECT_EQ(enabled, c.kind != MenuCommandKind::Unavailable) << c.action;
        if (c.kind == MenuCommandKind::Unavailable) {
            EXPECT_FALSE(checked);
            EXPECT_FALSE(RunMenuCommand(c));   // never does anything, never crashes
        }
        EXPECT_EQ(c.kind == MenuCommandKind::FlipOption, c.option != nullptr) << c.action;
    }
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
