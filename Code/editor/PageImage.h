// Page images on screen: a rectangle of a page's 1-bit (or grey) image turned into a colour
// picture at a scale, the ink shaded by how much of each pixel's source area is black, over the
// tiled paper texture, with an optional frame and drop shadow; and the two region textures.
#pragma once

#include "platform/Colours.h"

#include <cstdint>
#include <vector>

class DrawContext;
struct PageData;
struct SpriteArea;

// A page image as the composer reads it: the 1-bit rows (least significant bit first, 1 ink) and,
// when the page has one, the grey rows (8-bit grey as it looks: 0 black, 255 white).
struct PageImageSource {
    const std::uint8_t* bits = nullptr;
    std::int32_t bitsRowBytes = 0;
    const std::uint8_t* grey = nullptr;
    std::int32_t greyRowBytes = 0;
    std::int32_t width = 0, height = 0;
};

// Numerators and denominators: the picture is numerator / denominator times the image's size.
struct PageImageScale {
    std::int32_t numeratorX = 1, numeratorY = 1, denominatorX = 1, denominatorY = 1;
};

// Top, left, bottom, right in the picture's coordinates (y downwards).
struct PageImageClip {
    std::int32_t top = 0, left = 0, bottom = 0, right = 0;
};

// A texture tile: rows of red, green, blue (3 bytes a pixel), rowBytes apart.
struct RegionTexture {
    const std::uint8_t* rgb = nullptr;
    std::int32_t rowBytes = 0;
    std::int32_t width = 0, height = 0;
};

// While a page is being scanned the scanned area (source pixels) shows normally, the rest lighter.
struct PageImageScanArea {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct PageImagePicture {
    bool anything = false;            // false: nothing of the image lies inside the clip
    std::int32_t left = 0, top = 0;   // where the picture goes
    std::int32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;    // rows top first, 3 bytes a pixel
    // The image's extent in the picture's coordinates.
    std::int32_t imageLeft = 0, imageTop = 0, imageWidth = 0, imageHeight = 0;
};

// The darkness table of the shading while a scan is under way: 32, 64 … 224, 255, then each
// index itself.
std::uint8_t PageImageGrey(int index);

// Builds the picture of the clip (or the whole image). originY is rewritten to −y − (scaled
// height), the far edge's coordinate; the clip is clamped to the image's scaled extent.
PageImagePicture ComposePageImage(const PageImageSource& image, std::int32_t originX, std::int32_t& originY,
                                  const PageImageScale& scale, PageImageClip* clip, bool dim, int darknessShift,
                                  const RegionTexture* texture, ColourTriple tint, const PageImageScanArea* scan);

// Draws a page's image into the drawing port. origin: x and y (y rewritten as above); scale:
// numerator x, numerator y, denominator x, denominator y; clip: top, left, bottom, right or null.
void RenderPageImage(const PageData* page, std::int32_t origin[2], const std::int32_t scale[4], DrawContext* port,
                     std::int32_t* clip, bool frame, bool dim, int darknessShift);

// The size of a page's 1-bit image in pixels; false when the page has none.
bool PageImageSize(const PageData* page, std::int32_t* width, std::int32_t* height);

// The two region textures ("InputRegionTexture", "ScoreRegionTexture", the "_256" pair on a display
// with a backing scale above 1), each a sprite area with one 24-bit sprite "scanned".
struct RegionTextureRecord {
    SpriteArea* area = nullptr;
    std::int32_t tileWidth = 0, tileHeight = 0;
};
extern RegionTextureRecord InputRegionTexture, ScoreRegionTexture;
// The display's backing scale factor; the desktop sets it from the screen.
extern double DisplayScale;
bool LoadRegionTextures();
void FreeRegionTextures();
// The input texture's pixels, or none when it is not loaded.
RegionTexture InputRegionTexturePixels();

// A plain tile in place of a texture: kind 1 grey (248, 248, 248), any other (253, 251, 243).
void FillRegionTile(int kind, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
// Kept where stave markers and highlights are framed; draws nothing here.
void FrameRectHook(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, int colour, int flag,
                   int pen);
std::uint32_t MaxUnsigned(std::uint32_t a, std::uint32_t b);
std::uint32_t MinUnsigned(std::uint32_t a, std::uint32_t b);

// Work of the page list that the picture calls when it is installed (none: skipped): whether the
// page is the page list's current one with found staves, and the markers drawn over it.
struct PageImageServices {
    bool (*showsFoundStaves)(const PageData* page) = nullptr;
    void (*drawStaveMarkers)(const PageData* page, std::int32_t x, std::int32_t y, const std::int32_t scale[4]) = nullptr;
    bool (*scanBusy)(PageImageScanArea* area) = nullptr;
};
extern PageImageServices PageImageHooks;

// The output image view's page image and its drawing (installed into the renderer's image view):
// the current page's image sprite, drawn framed with its bottom-left corner at (x, y) of the
// drawing layer at scaleX, scaleY view pixels per image pixel, dimmed when nothing is selected.
void InstallOutputPageImage();
