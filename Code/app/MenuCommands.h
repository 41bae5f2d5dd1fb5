// The main menu's commands: one row per item with its menu, title and action, and what the item
// does. Commands of subsystems the program does not have yet are never enabled.
#pragma once

#include "app/Settings.h"

#include <cstddef>

enum class MenuCommandKind : unsigned char {
    Unavailable,   // its subsystem is not part of the program yet: always disabled
    Quit,          // ends the program (the desktop closes the main window)
    FlipOption,    // flips a Global option and shows it as the item's check mark
};

struct MenuCommand {
    const char* menu;
    const char* title;
    const char* action;
    MenuCommandKind kind;
    bool GlobalOptions::*option = nullptr;   // FlipOption only
    const char* shortcut = nullptr;          // a key sequence in the toolkit's portable form
};

// The rows in menu order; a title of "-" is a separator.
const MenuCommand* MainMenuCommands(std::size_t* count);
const MenuCommand* FindMenuCommand(const char* action);
// Whether the item is enabled now; checked (may be null) receives its check mark.
bool ValidateMenuCommand(const MenuCommand& command, bool* checked);
// Runs a FlipOption command; answers false for any other kind.
bool RunMenuCommand(const MenuCommand& command);
