// Find and replace in the score's texts: the search position, finding the next text item whose
// text matches, replacing the match (or only the text's style), and the command the find and
// replace dialog's buttons call.
#pragma once

#include "platform/TChar.h"

#include <cstdint>

struct FindReplacePositionRecord {
    int32_t item = -1;   // drawn item of the last match, or where the search goes on
    int32_t start = -1;  // the match in that item's text
    int32_t end = -1;    // after the match (0: no match in the item)
    bool wrapped = false;
};
extern FindReplacePositionRecord FindReplacePosition;

// The dialog's own calls (set by the dialog; each may stay null).
struct FindReplaceDialogCalls {
    void (*setReplaceEnabled)(bool enabled) = nullptr;
};
extern FindReplaceDialogCalls FindReplaceDialog;

constexpr int FindReplaceTextLimit = 512;
enum FindReplaceCommandCode { FindNextCommand = 1, ReplaceCommand = 9, ReplaceAllCommand = 10 };

void ResetFindReplacePosition();
// Style 0 any editable or page text kind, 2-10 the staff styles, 12-17 the page styles.
bool IsSearchedTextKind(int32_t findStyle, int32_t kind);
// With a window the search turns pages, asks once whether to start again from the first page and
// reports the end of the search; without one (replace all) it ends quietly after the last page.
bool FindNextText(bool withWindow, int32_t findStyle, const TCHAR* findText, bool matchCase, bool wholeWords);
// Replaces the match; a style of 2 or more with an empty text changes only the style; a text that
// becomes empty deletes its item. False when nothing changed.
bool ReplaceFoundText(int32_t replaceStyle, const TCHAR* replaceText, bool saveUndo);
// Find next (1), Replace (9), Replace all (10); Replace all reports the count of replacements.
bool FindReplaceCommand(bool withWindow, int32_t command, int32_t findStyle, const TCHAR* findText,
                        int32_t replaceStyle, const TCHAR* replaceText, bool matchCase, bool wholeWords);
