// One-bit images of ink: the plane buffer the window paints strokes into and the region bitmap a
// bar's strokes are rasterised into for recognition; how both are sized, reused and cleared.
#pragma once

#include "handwriting/input/InkRecords.h"

#include <cstdint>

// Bytes of one row of w pixels: whole bytes, rounded up to a multiple of 4.
int32_t inkRowBytes(int32_t width);

struct InkPlaneBuffer {
    uint8_t* planes[2] = {};
    uint8_t planeCount = 0;
    int32_t planeWidth = 0;
    int32_t planeHeight = 0;

    InkPlaneBuffer() = default;
    ~InkPlaneBuffer();
    InkPlaneBuffer(const InkPlaneBuffer&) = delete;
    InkPlaneBuffer& operator=(const InkPlaneBuffer&) = delete;
};

struct InkRegionBitmap {
    uint8_t* bits = nullptr;
    InkRect area;
    int32_t rowBytes = 0;

    InkRegionBitmap() = default;
    ~InkRegionBitmap();
    InkRegionBitmap(const InkRegionBitmap&) = delete;
    InkRegionBitmap& operator=(const InkRegionBitmap&) = delete;
};

// False (nothing changed) for a size or plane count outside what a plane can hold.
bool adjustInkBitmap(InkPlaneBuffer* buffer, int32_t width, int32_t height, uint8_t planeCount,
                     int32_t* rowBytesOut);
// False for an empty area or one wider than 30,000 or higher than 3,000 units.
bool ensureRegionBitmap(InkRegionBitmap* bitmap, InkPoint topLeft, InkPoint bottomRight);
