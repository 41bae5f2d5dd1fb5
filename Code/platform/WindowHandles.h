// Window handles: the 64-bit values by which the core names windows, the program's own handles
// (with their placeholders) and the table of dialog handles.
#pragma once

#include <cstdint>

typedef std::uint64_t window_handle;
typedef window_handle HWND;

// Any value below 10 names no window; every real window has a handle of 11 or more, so 10 never
// names one either.
constexpr window_handle kFirstRealWindowHandle = 11;
inline bool IsWindowHandle(window_handle h) { return h >= 10; }
inline bool IsRealWindowHandle(window_handle h) { return h >= kFirstRealWindowHandle; }

// Placeholders of the three main windows until their windows are made.
constexpr window_handle kOutputPlaceholder = 1;
constexpr window_handle kScannedPlaceholder = 2;
constexpr window_handle kHandwritingPlaceholder = 4;

// The page list lives inside the main window rather than as a window of its own; it takes this
// handle (below those the window system hands out) so that redraws asked of it reach it.
constexpr window_handle kPageListHandle = 11;

extern window_handle OutputWindow;       // the output window (score view)
extern window_handle ScannedWindow;      // the scanned-page window
extern window_handle HandwritingWindow;  // the handwriting window
extern window_handle ViewPagesWindow;    // the page list, filled by the main window
extern window_handle OutputImageWindow;  // the page image beside the score
extern window_handle DetailWindow;       // floating windows
extern window_handle RhythmErrorWindow;
extern window_handle KeypadWindow;

bool IsMainWindow(window_handle h);  // output, scanned-page or handwriting window (any value)

constexpr int kDialogHandleCount = 37;
extern window_handle DialogHandleTable[kDialogHandleCount];

// True for a handle of 10 or more that one of the dialogs has entered in the table.
bool IsDialogHandle(window_handle h);
// Membership in the program's fixed lists of dialog handles: windows (the first 35 entries) and
// dialogs proper (the first 22).
bool IsProgramWindow(window_handle h);
bool IsProgramDialog(window_handle h);

// The page list's window announces itself while it exists (ViewPagesWindow is then
// kPageListHandle, else 0).
void SetPageListPresent(bool present);

// Start-up state: placeholders 1, 2 and 4, every other handle and the dialog table empty. The page
// list keeps its handle: it is made with the main window, before the core starts, and a reset
// that dropped the handle would lose every redraw asked of the list for the rest of the session.
void ResetWindowHandles();
