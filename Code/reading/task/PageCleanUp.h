// Tidying the 1-bit working image: pinholes, small holes, isolated pixels and specks; the bounds of
// the page content, cropping to them, and clearing the outermost pixels.
#pragma once

#include "reading/task/PagePixels.h"

#include <cstdint>

// Top row, left column, bottom row, right column, all inclusive.
struct PageBoundsRect {
    int32_t top = -1, left = -1, bottom = -1, right = -1;
};

// Cleans the working image in place at the page's resolution.
void CleanUpPageImage();
// The same on any 1-bit pixels (handwritten: the music is handwritten, so holes are kept).
void CleanUpPixels(const PagePixels& page, int32_t resolution, bool readHandwritten, bool handwrittenPage);
// The content bounds of the working image; false when a side finds no content.
bool FindPageBounds(PageBoundsRect* rect);
bool FindPixelBounds(const PagePixels& page, int32_t resolution, PageBoundsRect* rect);
// The working image (and its companion) cut to the rectangle; false when it is too small or memory
// runs out.
bool CropPageImage(PageBoundsRect rect);
bool AutoCropPageImage();
// Clears the two outermost pixel rows and columns of the area's 1-bit image.
void ClearPageImageEdges(SpriteArea* area);
