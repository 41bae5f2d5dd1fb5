// The handwriting window's two halves joined: the touch bridge handed to the pen handlers and the
// gestures, and the painting, palette and chrome answered by the canvas buttons, menus, panels and
// selection.
#pragma once

// The window's own installs (pen input, gestures, canvas buttons, menus, My Scores), then
// PenHandlers() and PaintingServices() filled from them.
void installHandwritingWindowHookup();
