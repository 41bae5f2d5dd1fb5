// Texts for the user looked up by key (MGS_, ER_, TW_, HELP_MENU_) in the message tables
// "BriskenCommon" then "Common"; a key found in neither is answered as the key itself.
#pragma once

#include "platform/TChar.h"

#include <string>

// The program-wide table reference handed to lookupMessage; start-up sets it to 0.
extern int MessageTableReference;

// The key's text in buffer, at most capacity - 1 units, terminated. The table reference is not used.
void lookupMessage(int tableReference, const char* key, TCHAR* buffer, int capacity);
// lookupMessage with the program-wide table reference; answers true.
bool getMessage(const char* key, TCHAR* buffer, int capacity);

// The folder that holds the tables (BriskenCommon.txt, Common.txt): by default the "Messages"
// folder of the program's resources. Setting it (an empty path restores the default) reloads.
void SetMessageTableFolder(const std::string& folder);
std::string MessageTableFolder();
// True when the table (a file name without ".txt") holds the key; for checks of the tables.
bool MessageTableHasKey(const char* table, const char* key);
