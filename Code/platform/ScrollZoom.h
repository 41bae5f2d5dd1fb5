// Between the core and the window controllers: scroll bars in line with the work area, scroller
// actions with auto-repeat and page turning, zoom steps, and the save panel's file-name helpers.
#pragma once

#include "platform/TChar.h"
#include "platform/WindowHandles.h"

#include <cstdint>

// Scroller action codes.
enum : std::uint16_t
{
    kScrollLineUp = 20,
    kScrollLineDown = 21,
    kScrollPageUp = 22,
    kScrollPageDown = 23,
    kScrollThumb = 129,
};

// Scroller handles of the scrolling windows; the controllers drive their own scroll bars on this
// platform, so these stay empty unless something creates them.
extern std::uint64_t OutputVerticalScroller, OutputHorizontalScroller;
extern std::uint64_t ScannedVerticalScroller, ScannedHorizontalScroller;
extern std::uint64_t ViewPagesVerticalScroller, ViewPagesHorizontalScroller;

// The value last given to a scroller (a thumb action goes to it).
void SetScrollerValue(std::uint64_t scroller, std::int32_t value);
std::int32_t ScrollerValue(std::uint64_t scroller);

struct ScrollerRepeatState
{
    bool active = false;
    window_handle window = 0;
    std::uint64_t scroller = 0;
    std::uint16_t action = 0;
    std::int32_t lastStep = 0;  // centiseconds
    bool firstStep = false;
};
extern ScrollerRepeatState ScrollerRepeat;

// Set by ConfirmQuit when quitting was accepted.
extern std::uint8_t QuitRequested;

void ResetScrollZoom();

// For the output and scanned-page windows: scroll maxima, clamped offsets, the document's minimum
// size and the scroll bars' value and knob. Main thread only.
void Wimp_SetScroll(window_handle window);
bool Wimp_HandleScroller(window_handle window, std::uint64_t scroller, std::uint16_t action);
// Zoom step of the output window (0.1 to 8) or the scanned-page window (10 to 897 percent).
void ZoomWindowByFactor(window_handle window, double factor);
// The scanned-page window's zoom and scroll position become the score drawing's zoom and origin.
void SetScannedViewOrigin();

bool OpenHelpPage(const TCHAR* text);
// Replaces a name's extension in place (the buffer holds 2,048 units).
void SetNameExtension(TCHAR* name, const TCHAR* extension);
// The path without its last component (/a/b gives /a, /a gives /); folder holds 1,024 units.
void StripLeafName(const TCHAR* path, TCHAR* folder);
// The text after the last "/" (1,024 units).
void LeafName(const TCHAR* path, TCHAR* leaf);
void StripAmpersands(TCHAR* text);
void ReplacePathSeparators(TCHAR* text);

// 1 refuses quitting (a page is being read, or the score was not let go), 0 accepts.
int ConfirmQuit();
// Looks up the help menu's texts; the items themselves live in the application's main menu.
void BuildHelpMenu();
// Open-documents event to the program that created a file: not available here, answers -43.
int SendOpenDocumentEvent(const TCHAR* path);
std::int32_t RemainderBy100(std::int32_t value);
