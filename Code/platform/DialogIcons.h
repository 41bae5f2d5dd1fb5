// The icon layer of the old dialogs: icon numbers of the icon-mapped dialog mapped to groups and
// kinds, the program-wide icon state of the current dialog, and the control calls, which have no
// control behind them on this platform. Also the standard font kinds, the busy markers and the
// menu calls of the old interface.
#pragma once

#include "platform/TChar.h"
#include "platform/WindowHandles.h"
#include "platform/WindowSystem.h"

#include <cstdint>

// The current icon-mapped dialog, kept by the dialog back-ends: its window (0 while none is
// open), its current group (0-7) with the item number of the group's first item, and per group
// 64 states and 64 texts.
struct DialogRecord {
    window_handle window;
    int32_t currentGroup;
    int32_t firstItem;
    int16_t state[8][64];
    TCHAR text[8][64][256];
};
extern DialogRecord CurrentDialogRecord;
// Clears the record: no dialog, group 0, every state 0 and every text empty.
void ResetCurrentDialogRecord();

// Icon kinds of the map.
enum : int32_t {
    IconKindTwoState = 0,  // its state lives in the state table
    IconKindControl = 1,   // backed by a platform control
    IconKindTextField = 3,
    IconKindIgnored = 4,   // left alone by the selection calls
};

// The icon's index within its group, with group and kind; -1 (all three) for an icon not in the map.
int32_t Icon_Lookup(int32_t icon, int32_t* group, int32_t* kind);

int32_t Icon_GetSelect(window_handle window, int32_t icon);
void Icon_SetSelect(window_handle window, int32_t icon, int32_t value);
void Icon_Select(window_handle window, int32_t icon);
void Icon_Deselect(window_handle window, int32_t icon);

// Calls on the icon's control; none exists here, so they answer 0, false or nothing.
void* Icon_GetControl(window_handle window, int32_t item);
void Icon_SetControlValue(window_handle window, int32_t item, int32_t value);
void Icon_Toggle(window_handle window, int32_t item);
bool Icon_Exists(window_handle window, int32_t item);
void Icon_SetRadio(window_handle window, int32_t first, int32_t last, int32_t selected);
void Icon_SetEnabled(void* control, bool enable);
int32_t Icon_SetFocus(window_handle window, int32_t item);
void Icon_SetText(window_handle window, int32_t item, const TCHAR* text);
void Icon_WriteText(window_handle window, int32_t item, const TCHAR* text);
// Clears the buffer, then copies the item's text (at most length units): it stays empty.
void Icon_GetText(window_handle window, int32_t item, TCHAR* buffer, int32_t length);
void Icon_SetNumber(window_handle window, int32_t item, int32_t number);
int32_t Icon_GetNumber(window_handle window, int32_t item);
double Icon_GetReal(window_handle window, int32_t item);
void Icon_SelectText(window_handle window, int32_t item, int32_t start, int32_t end);
// The item's box (top, left, bottom, right); none is available, so false and a zero box.
bool Icon_GetBox(window_handle window, int32_t item, int32_t box[4]);
int32_t Icon_GetData(void* control, int32_t itemPart, uint32_t dataTag);
void Icon_RefreshWindow(window_handle window);
void Icon_AppendItems(window_handle window, int32_t resourceNumber);
void Icon_TidyNumberFields(window_handle window);
// The text in the system 8-bit encoding, as handed to the platform's text call (none here).
const char* Icon_TextForControl(const TCHAR* text);
// The item count of a dialog: its items are not addressed on this platform.
int32_t Dialog_ItemCount(window_handle window);

// An old list's arrow keys: 125 moves the selection down, 126 up, within the rows; true when the
// key was used.
struct ListSelection {
    int32_t rows;
    int32_t selected;  // -1: no selected cell
};
bool List_HandleArrowKey(ListSelection* list, int32_t keyCode, int32_t fontKind);

// Standard font kinds: 0-4 the interface fonts, 16 and 17 the serif fonts.
struct StandardFont {
    const TCHAR* face;
    int32_t size;
    uint8_t style;  // bit 1 bold, 2 italic, 4 underline
};
// The kind's font; false for a kind without one.
bool StandardFontForKind(int32_t kind, StandardFont* font);
void Font_SetStandardFont(int32_t kind);

// Form 0: the window's content box (the other form is not used and leaves the box as it was).
void GetWindowBox(window_handle window, WindowBox* box, int32_t form);

// Marks around lengthy operations; they do nothing here.
void BeginBusy();
void EndBusy();

// The menu calls of the old interface; the menus are the application's own here, so they change
// nothing. A command number of 12800 or more names menu number / 100 and item number % 100; a
// smaller one a whole menu (item -1).
struct MenuCommandTarget {
    int32_t menu;
    int32_t item;
};
MenuCommandTarget DecodeMenuCommand(int32_t command);
void AppendMenuItem(void* menu, const TCHAR* text, int32_t command);
void InsertMenuItemAt(void* menu, const TCHAR* text, int32_t position, int32_t command);
void SetMenuItemEnabled(int32_t command, bool enable);
