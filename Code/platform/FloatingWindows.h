// The floating windows (detail, rhythm errors, keypad): their records, opening and placing them
// relative to a corner of the screen's visible area, sizing them and remembering where the user
// moved them.
#pragma once

#include "platform/TChar.h"
#include "platform/WindowHandles.h"

#include <cstdint>

struct FloatingWindowRecord
{
    window_handle window = 0;
    std::int32_t xOffset = 0;  // distance from the anchor corner
    std::int32_t yOffset = 0;
    std::int32_t width = 0;  // content size
    std::int32_t height = 0;
    std::uint8_t anchor = 0;  // 0 top left, 1 top right, 2 bottom left, 3 bottom right
    std::uint8_t setup[3] = {};  // for the windows' controllers
};

extern FloatingWindowRecord DetailWindowRecord, KeypadWindowRecord, RhythmErrorWindowRecord;

// Move notifications still to be ignored after a resize, and the flag set while the output window
// makes and places its floating windows (moves are not recorded meanwhile).
extern std::int32_t AnchorSkipCount;
extern std::uint8_t WindowSetupFlag;

// Click suppression: clicks reach the detail and rhythm-error windows only while clear.
extern std::uint8_t DetailClicksSuppressed, RhythmErrorClicksSuppressed, KeypadClicksSuppressed;
void AllowDetailClicks();
void AllowRhythmErrorClicks();
void AllowKeypadClicks();

// The settings that decide which floating windows are shown; read at start-up by the shell.
struct FloatingWindowSettings
{
    bool viewFullDetail = false;    // "View full detail"
    bool viewRhythmErrors = false;  // "View rhythm errors"
    bool viewPalette = false;       // "View palette"
    bool translucentWindows = false;  // "Translucent Windows"
};
extern FloatingWindowSettings FloatingSettings;

void ResetFloatingWindows();

// Opens a floating window titled by the text of a message key ("Detail", "RhythmError",
// "VizKeypad"); answers the window, or none for another name.
window_handle OpenFloatingWindowByKey(FloatingWindowRecord* record, const TCHAR* name,
                                      const char* titleKey);
window_handle OpenFloatingWindow(FloatingWindowRecord* record, const TCHAR* name,
                                 const TCHAR* title);
// Places the window from its record, correcting (and storing) offsets that would leave the
// visible area.
void PositionFloatingWindow(FloatingWindowRecord* record);
void SetFloatingWindowSize(FloatingWindowRecord* record, std::int32_t width, std::int32_t height);
// Records the window's corner and offsets after the user moved or resized it.
void Wimp_AnchorFloatingWindow(FloatingWindowRecord* record);
// For the output window: the keypad, detail and rhythm-error windows to the front.
void BringFloatingWindowsToFront(window_handle window);
