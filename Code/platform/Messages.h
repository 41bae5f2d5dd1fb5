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

// ---- Reports to the user ----------------------------------------------------------------------
// Boxes are shown only on the main thread: elsewhere a report is dropped and a question answers
// No. Each waits until the user has closed the box. The owner arguments are not used.

// The key's text formatted with the arguments (at most 510 characters), titled "MGS_message".
void reportMessage(void* owner, const char* key, ...);
// A ready text titled "MGS_message".
void reportMessageText(void* owner, const TCHAR* text);
// A ready text titled "MGS_error", in the critical look.
void reportErrorText(void* owner, const TCHAR* text, int unused = 0);
// A Yes/No question titled with the program's name ("WT_ZQX_D"): 1 for Yes, 2 for No (always 2
// off the main thread).
int askErrorQuestion(const TCHAR* text, int unused = 0);

// A box about one file names it: the path in quotes on a line of its own above the text, whose
// explanation stays apart after its blank line.
// reportMessage of the key's text under the file's name.
void reportFileMessage(const TCHAR* path, const char* key, ...);
// reportErrorText of a ready text under the file's name.
void reportFileErrorText(const TCHAR* path, const TCHAR* text);
// reportMessage for a key with no arguments, handed to the main thread and waited for unless the
// caller says it already is there.
void reportMessageOnMainQueue(void* owner, const char* key, bool alreadyOnMain);

// The pending error: when the flag is set, ShowPendingError clears it and shows the text.
extern bool PendingErrorFlag;
extern TCHAR PendingErrorText[512];
void ShowPendingError();
