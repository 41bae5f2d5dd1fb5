// Find and replace in the score's texts: the search position, finding the next text item whose
// text matches, replacing the match (or only the text's style), and the command the find and
// replace dialog's buttons call.
#pragma once

#include "platform/TChar.h"
#include "platform/WindowSystem.h"

#include <cstdint>
#include <string>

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
    // The dialog's frame and the screen it is on; false when the dialog is not shown.
    bool (*dialogFrame)(WindowBox* frame, WindowBox* screen) = nullptr;
    // Moves the dialog's top-left corner, keeping its size and stacking order.
    void (*moveDialog)(int32_t left, int32_t top) = nullptr;
};
extern FindReplaceDialogCalls FindReplaceDialog;

constexpr int FindReplaceTextLimit = 512;
enum FindReplaceCommandCode { FindNextCommand = 1, ReplaceCommand = 9, ReplaceAllCommand = 10 };

void ResetFindReplacePosition();
// Where the dialog moves so that it no longer covers a found item's box (left, right, top, bottom,
// on the screen): its left edge at the box's (kept on the screen), its bottom on the box's top, or
// below the box when there is no room above. False when the dialog does not cover the box.
bool FindDialogPlaceOffBox(const WindowBox& dialog, const int32_t box[4], const WindowBox& screen, int32_t* left,
                           int32_t* top);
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

// The names of the nine staff text styles (n 0-8) and the six page text styles (n 0-5), as the
// style menus of the text dialogs show them.
std::u16string StaffTextStyleName(int n);
std::u16string PageTextStyleName(int n);
