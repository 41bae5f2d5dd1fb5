// The canvas buttons and the window's own menus drawn with the platform's drawing calls: a disc per
// button with a small vector icon of its own, and a panel of rows per shown menu.
#pragma once

#include <cstdint>

// The visible buttons of a bar that pass the layout filter (as hitCanvasButton takes it), the
// current tool last; yOffset moves the top bar down to the handwriting area.
void drawCanvasButtons(int32_t bar, int32_t filter, int32_t yOffset);
// The shown menus of a kind.
void drawHandMenus(int32_t kind);
bool isHandMenuKindShown(int32_t kind);
// The open overlay panel over the view: its ground, and on the My Scores panel the rows of the
// saved scores under the list's scroll, the selected one tinted.
void drawOverlayPanels();
