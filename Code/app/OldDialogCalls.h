// The calls of the older dialog manager that the core still makes: a dialog and its window share
// one handle, the drawing-port and list-box calls do nothing (every dialog draws itself here), and
// the one entry of the old preferences path, OpenPreferencesAt.
#pragma once

#include "platform/WindowHandles.h"

#include <cstdint>

struct ColourTriple;

inline window_handle DialogToWindow(window_handle dialog) { return dialog; }
inline window_handle WindowToDialog(window_handle window) { return window; }

// No caller may rely on an effect of these: records and rectangles are left as they were.
inline void SaveDrawingPort(void*) {}
inline void SelectDrawingPort(void*) {}
inline void* DialogDrawingPort(window_handle) { return nullptr; }
inline void SetBackColour(const ColourTriple*) {}
inline void SetDrawingOrigin(int32_t, int32_t) {}
inline void UpdateDrawingArea(window_handle, const void*) {}
inline void GetControlBounds(window_handle, void*) {}

inline void List_SetCellPosition(void*, int32_t, int32_t) {}
inline void List_SetDrawing(int32_t) {}
inline void List_DeleteRows(int32_t, int32_t, window_handle) {}
inline int32_t List_AddRows(int32_t, int32_t, window_handle) { return 0; }
inline void List_SetCellText(const char*, int16_t, const void*, window_handle) {}
inline void List_SelectCell(bool, const void*, window_handle) {}
inline void List_AutoScroll(window_handle) {}

// 0 while no preferences request is pending; 0 again after every OpenPreferencesAt.
extern int32_t PendingPreferencesRequest;
extern uint8_t PendingPreferencesValue;
// Shows the preferences dialog for a request. False without showing anything for a low code (9 or
// less) while the general setting "Quick Prefs" is off, and while another request is pending;
// otherwise true only when something took the request while the dialog was being shown.
bool OpenPreferencesAt(int32_t code, uint8_t value);
