// The scanned-page window's own commands, shared by its toolbar and the Edit and View menus:
// turning the page's image, finding its staves and setting the window's zoom.
#pragma once

#include <cstdint>

// A quarter turn anticlockwise (0) or clockwise (1), or a half turn (2), of the current page's
// image; the page is stored again without staves (they belonged to the old orientation).
enum class ScannedTurn { OnSide = 0, OnSideClockwise = 1, UpsideDown = 2 };
void TurnScannedPage(ScannedTurn turn);
// The stave search on the current page, its messages included; the window is redrawn.
void FindScannedStaves();
// The window's zoom in percent; 0 fits the page to the window (and keeps it fitted).
void SetScannedZoom(int32_t percent);

// Installs the Edit menu's page commands (turning, finding staves) while the scanned-page window
// is shown, and the View menu's zooms for the output window, else the scanned-page window. Safe to
// run again.
void InstallScannedPageMenuActions();
