// The handwriting window's two halves joined: the touch bridge handed to the pen handlers and the
// gestures, and the painting, palette and chrome answered by the canvas buttons, menus, panels and
// selection.
#pragma once

// Fills PenHandlers() and PaintingServices(); run after the window's own installs.
void installHandwritingWindowHookup();
