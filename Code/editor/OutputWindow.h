// The output window controller's behaviour without its widgets: the toolbar's identifiers, what
// happens when the window resizes, becomes or stops being the key window and closes (the floating
// windows it owns follow it), and the pointer-window notices. The desktop's controller calls these
// and installs the few calls that need its widgets.
#pragma once

#include "platform/WindowHandles.h"

#include <cstdint>
#include <string>
#include <vector>

// The 15 toolbar item identifiers in their order ("vl…" are separators).
extern const char* const OutputToolbarIdentifiers[15];
std::vector<std::string> OutputToolbarAllowedIdentifiers();
// Without an installed Sibelius the default toolbar has no "sendToSibelius".
std::vector<std::string> OutputToolbarDefaultIdentifiers(bool sibeliusInstalled);

// What needs the output window's widgets; each entry may stay empty.
struct OutputWindowWidgets {
    void (*validateToolbar)() = nullptr;
    void (*updatePlayButton)(int state) = nullptr;   // 0 stopped, 1 paused, 2 playing
    void (*updateToolbarViewPosition)() = nullptr;
    void (*showScrollersOfOutputWindow)(bool show) = nullptr;   // the main window's scrollers
    void (*makeMainWindowMain)() = nullptr;
    void (*installDelegateMainMenu)() = nullptr;
    void (*redrawView)() = nullptr;
    void (*startScannedTracking)(bool start) = nullptr;
    void (*startHandwritingTracking)(bool start) = nullptr;
    void (*stopPlayback)() = nullptr;
    bool (*readCancelRequested)() = nullptr;
};
extern OutputWindowWidgets OutputWindowCalls;

void ValidateOutputToolbar();
void UpdateOutputPlayButton(int state);
void UpdateOutputToolbarViewPosition();

// The output image strip docks to the top of the output window's content, as wide as it plus one
// point, at its own height; its order and key state are left alone.
void ReattachOutputImageWindow();
// Resizing: the output image window keeps the output window's left, top and width; the zoom
// follows the window while it is to fit the page (not in the performance view); the scrollers and
// the view's minimum size are brought up to date.
void OutputWindowDidResize();
// Becoming key: the floating windows come to the front (BringOutputToolWindowsToFront), the
// output scrollers are shown, the page's data is loaded again and the view redrawn.
void OutputWindowDidBecomeKey();
// Losing key status hides the four floating windows.
void OutputWindowDidResignKey();
// The window closes only when the score could be emptied.
bool OutputWindowShouldClose();
// Playback stops, the floating windows close and their handles are cleared; the next main window
// gets the focus and the output window's handle is the placeholder again.
void OutputWindowWillClose();

// The pointer moved on to another main window (left) or onto one (entered): hover tracking of that
// window ends or starts. Always true.
bool OutputPointerLeftWindow(window_handle window);
bool OutputPointerEnteredWindow(window_handle window);

void ResetOutputWindow();   // the installed calls (tests)
