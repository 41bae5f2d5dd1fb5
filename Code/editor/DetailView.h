// The detail window's drawing: the scanned page at one image pixel per view pixel around the item
// under the output view's pointer (or around the page's first staff while the pointer is away),
// the picked item highlighted and a cross on empty paper; and the test every view drawing makes
// before it draws.
#pragma once

#include <cstdint>

// Never set here; kept so that every drawing routine asks the same question first.
extern std::uint8_t DrawingSuspended;
bool IsDrawingSuspended();

// The colour-table entries the drawing uses.
constexpr int DetailEmptyColour = 27, DetailHighlightColour = 15, DetailCrossColour = 8;

// x, y: the origin of the area drawn (0, 0 from the detail view itself).
void DrawDetailView(std::int32_t x, std::int32_t y);

// The highlight of a picked item in image pixels (left, right, top, bottom; y downwards), widened
// for the detail window; false when the item has no rectangle.
struct DetailHighlightBox {
    std::int32_t left = 0, right = 0, top = 0, bottom = 0;
};
bool DetailHighlightFor(std::int32_t item, DetailHighlightBox* box);

// Hooks the drawing into the window drawing dispatch.
void InstallDetailView();
