// The output image view: the scanned page of the current score page shown above the score,
// scaled and placed to follow the output window and its selection, with the placeholder while the
// image loads and the messages when it is missing. The page image itself, its rendering and the
// selection come from the output window, which installs them.
#pragma once

#include "platform/Colours.h"
#include "platform/TChar.h"

#include <cstdint>

struct IntRect;

// The sprite name that stands for a page image still being loaded.
inline constexpr char16_t PlaceholderImageName[] = u"waitimage!\uFFFD";
bool IsPlaceholderImageName(const TCHAR* name);

struct OutputPageImage {
    enum Kind { None = 0, Placeholder = 1, Image = 2 };
    int kind = None;
    std::int32_t width = 0, height = 0;   // pixels
    double plotX = 1, plotY = 1;          // the sprite's own plot factors
};

// The output window's selection as the image view marks it: a rectangle of the page's placement
// table (scanned-page pixels: left, right, top, bottom) and the selection record's kind value.
struct OutputImageSelection {
    std::int32_t left = 0, right = 0, top = 0, bottom = 0;
    int kind = 0;
};

struct OutputImageViewClients {
    // Whether the page data holds the scanned page of the score's current page, the image then
    // shown and following the selection; none: the output view state's image and link flags.
    bool (*imageShown)() = nullptr;
    bool (*pageImage)(OutputPageImage* out) = nullptr;   // none: no sprite
    // Draws the page image with its bottom-left corner at (x, y) of the drawing layer (y negative
    // downwards), scaleX and scaleY view pixels per image pixel.
    void (*renderPageImage)(std::int32_t x, std::int32_t y, double scaleX, double scaleY, bool noSelection) = nullptr;
    // none: the picked item's placement box, kind 0
    bool (*selection)(OutputImageSelection* out) = nullptr;
};
extern OutputImageViewClients OutputImageViewHooks;
// The two stave-marker colours: the selected item's box and the bar of a selected position.
extern ColourTriple StaveMarkerColours[2];

// The placement entry (index of OutputPageData's rectangle table) of a drawn item, as the editing
// core looks it up (DrawnItemPlacement): -1 for a break, an index outside the drawn items or one
// past the rectangles.
std::int32_t PlacementOfDrawnItem(std::int32_t item);

// x, y: the view position of the page; rect: the update rectangle in view pixels.
void DrawOutputImageView(std::int32_t x, std::int32_t y, const IntRect& rect);

void ResetOutputImageView();
