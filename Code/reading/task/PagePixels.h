// Pixel access to the page sprites that preparation works on, and the making and replacing of the
// sprite areas that hold them.
#pragma once

#include "platform/Sprite.h"

#include <cstdint>

struct PageData;

// A view of one sprite's pixels: 1-bit (set bit is ink, leftmost pixel in bit 0) or 8-bit (0 black).
struct PagePixels {
    uint8_t* data = nullptr;
    int32_t width = 0, height = 0;
    int64_t rowBytes = 0;
    int bits = 1;

    uint8_t* row(int32_t y) const { return data + rowBytes * y; }
    bool bit(int32_t x, int32_t y) const { return (row(y)[x >> 3] >> (x & 7)) & 1; }
    void setBit(int32_t x, int32_t y, bool ink) const
    {
        uint8_t& b = row(y)[x >> 3];
        b = ink ? uint8_t(b | (1 << (x & 7))) : uint8_t(b & ~(1 << (x & 7)));
    }
    // Ink on 1-bit images; on 8-bit ones a value below the grey threshold.
    bool ink(int32_t x, int32_t y, int32_t threshold) const
    {
        return bits == 1 ? bit(x, y) : row(y)[x] < threshold;
    }
    bool inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

// The pixels of the area's sprite; an empty view when there is none.
PagePixels PixelsOf(SpriteArea* area);

// The pixel address and row length (the result) of the sprite that the page data names in the area;
// 0 and no address when it has none.
int64_t GetPageSpriteImage(SpriteArea* area, uint8_t** pixels, int64_t* rowBytes, const PageData& page);

// A new area holding one blank sprite (1-bit: no ink; 8-bit: filled with fill) under the name, its
// size computed in 64 bits. A failure shows the message of failKey (none when null) and answers null.
SpriteArea* NewPageArea(int32_t width, int32_t height, int bits, const char* name, const char* failKey,
                        uint8_t fill = 255);

// The largest area NewPageArea will ask for; tests lower it to make allocations fail.
struct PageAreaLimits {
    int64_t largestArea = INT32_MAX;
    void reset() { *this = PageAreaLimits(); }
};
extern PageAreaLimits PageAreaLimit;

// The working image (CurrentPageImage) becomes the area, the same page's image made anew (turned,
// cropped): it stays the scan of the page it was. The old one is freed. The page data's image info
// and sprite name are read again from it.
void ReplaceWorkingImage(SpriteArea* area);
// The same for the image of a page being taken in (opened or scanned): it is no stored page's scan
// until the page is stored.
void TakeInWorkingImage(SpriteArea* area);
// The same for the grey companion (GreyImage), whose info the page data does not keep.
void ReplaceGreyCompanion(SpriteArea* area);
// The page data's width, height and sprite name from the area's sprite.
void ReadPageImageInfo(SpriteArea* area, PageData& page);

// Replaces the working image and its grey companion by new ones of the size whose pixel (x, y) is
// the old pixel source(x, y) gives (through its out arguments); the companion's width is raised to
// whole words and its new columns are paper. False when the 1-bit image cannot be allocated; a
// companion that cannot is left as it was.
using PixelSource = void (*)(const void* context, int32_t x, int32_t y, int32_t* oldX, int32_t* oldY);
bool RemapWorkingImage(int32_t width, int32_t height, PixelSource source, const void* context,
                       const char* progressKey);

// The progress display: the key's text, and a percentage.
void ShowProgressText(const char* key);
