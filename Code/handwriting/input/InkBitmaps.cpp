/*
 * Sizes, allocates and clears two kinds of one-bit image, whose destructors free their pixels.
 * Both sizing functions take the row length from inkRowBytes, allocate only when the size asked
 * for differs from the one held, and then zero the pixels, so a successful call hands back a blank
 * image. Sizes out of range are refused before anything is changed.
 */
#include "handwriting/input/InkBitmaps.h"

#include <cstring>
#include <new>

namespace {

constexpr int32_t kMaxRegionWidth = 100 * BaseUnit;
constexpr int32_t kMaxRegionHeight = 10 * BaseUnit;
// A plane larger than this is no ink image but a broken size.
constexpr int64_t kMaxPlaneBytes = int64_t(1) << 30;

} // namespace

// Width 33 gives (33 + 7) / 8 = 5 bytes, padded to 8; width 32 gives 4 and stays 4.
int32_t inkRowBytes(int32_t width)
{
    int32_t bytes = (width + 7) / 8;
    return (bytes + 3) / 4 * 4;
}

InkPlaneBuffer::~InkPlaneBuffer()
{
    delete[] planes[0];
    delete[] planes[1];
}

InkRegionBitmap::~InkRegionBitmap()
{
    delete[] bits;
}

bool adjustInkBitmap(InkPlaneBuffer* buffer, int32_t width, int32_t height, uint8_t planeCount,
                     int32_t* rowBytesOut)
{
    if (width < 0 || height < 0 || planeCount < 1 || planeCount > 2)
        return false;
    int32_t rowBytes = inkRowBytes(width);
    int64_t size = int64_t(rowBytes) * height;
    if (size > kMaxPlaneBytes)
        return false;
    if (rowBytesOut)
        *rowBytesOut = rowBytes;
    if (width != buffer->planeWidth || height != buffer->planeHeight || planeCount != buffer->planeCount) {
        delete[] buffer->planes[0];
        delete[] buffer->planes[1];
        buffer->planes[0] = buffer->planes[1] = nullptr;
        for (uint8_t i = 0; i < planeCount; ++i) {
            // A plane of zero size still gets one byte, so a null pointer here means just a failed
            // allocation.
            buffer->planes[i] = new (std::nothrow) uint8_t[size > 0 ? size : 1];
            if (!buffer->planes[i]) {
                // A failure on the second plane leaves the first to be freed. Zeroing the recorded
                // count and size makes the next valid call allocate anew.
                delete[] buffer->planes[0];
                buffer->planes[0] = nullptr;
                buffer->planeCount = 0;
                buffer->planeWidth = buffer->planeHeight = 0;
                return false;
            }
        }
        buffer->planeCount = planeCount;
        buffer->planeWidth = width;
        buffer->planeHeight = height;
    }
    for (uint8_t i = 0; i < buffer->planeCount; ++i)
        std::memset(buffer->planes[i], 0, static_cast<size_t>(size));
    return true;
}

bool ensureRegionBitmap(InkRegionBitmap* bitmap, InkPoint topLeft, InkPoint bottomRight)
{
    int64_t width = int64_t(bottomRight.x) - topLeft.x;
    int64_t height = int64_t(bottomRight.y) - topLeft.y;
    if (width < 1 || width > kMaxRegionWidth || height < 1 || height > kMaxRegionHeight)
        return false;
    int32_t rowBytes = inkRowBytes(static_cast<int32_t>(width));
    size_t size = static_cast<size_t>(rowBytes) * static_cast<size_t>(height);
    bool same = bitmap->bits && bitmap->area.right - bitmap->area.left == width &&
                bitmap->area.bottom - bitmap->area.top == height;
    if (!same) {
        // Allocated before the old bits are freed, so a failure leaves the old bitmap whole.
        uint8_t* bits = new (std::nothrow) uint8_t[size];
        if (!bits)
            return false;
        delete[] bitmap->bits;
        bitmap->bits = bits;
        bitmap->area = InkRect{topLeft.y, topLeft.x, bottomRight.y, bottomRight.x};
        bitmap->rowBytes = rowBytes;
    }
    std::memset(bitmap->bits, 0, size);
    return true;
}
