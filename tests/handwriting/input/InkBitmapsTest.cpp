// Ink bitmaps: row sizes, reuse of a buffer of the same size, refused region sizes.
#include "handwriting/input/InkBitmaps.h"

#include <gtest/gtest.h>

namespace {

// Each row is padded to a multiple of 4 bytes at one bit per pixel: width 32 fills one 4-byte word
// exactly, while 33 spills one bit into a second word and takes 8.
TEST(InkBitmaps, RowsAreWholeWordsOfBytes)
{
    struct Case {
        int32_t width, bytes;
    } cases[] = {{1, 4}, {8, 4}, {32, 4}, {33, 8}, {64, 8}, {65, 12}};
    for (const Case& c : cases)
        EXPECT_EQ(inkRowBytes(c.width), c.bytes) << c.width;
}

TEST(InkBitmaps, ThePlaneBufferIsReusedAtTheSameSizeAndClearedEachTime)
{
    InkPlaneBuffer buffer;
    int32_t rowBytes = 0;
    ASSERT_TRUE(adjustInkBitmap(&buffer, 33, 10, 1, &rowBytes));
    EXPECT_EQ(rowBytes, 8);
    uint8_t* plane = buffer.planes[0];
    // Ten rows of 8 bytes make 80, so index 79 is the plane's last byte; finding it zero later
    // shows that the clearing reaches the end.
    plane[79] = 0xFF;
    ASSERT_TRUE(adjustInkBitmap(&buffer, 33, 10, 1, nullptr));
    EXPECT_EQ(buffer.planes[0], plane);
    EXPECT_EQ(plane[79], 0);
    ASSERT_TRUE(adjustInkBitmap(&buffer, 33, 10, 2, nullptr));
    EXPECT_EQ(buffer.planeCount, 2);
    ASSERT_NE(buffer.planes[1], nullptr);
    EXPECT_EQ(buffer.planes[1][79], 0);
    // A refused call, for a negative width or a third plane, leaves the buffer as the last good
    // call set it.
    EXPECT_FALSE(adjustInkBitmap(&buffer, -1, 10, 1, nullptr));
    EXPECT_FALSE(adjustInkBitmap(&buffer, 33, 10, 3, nullptr));
    EXPECT_EQ(buffer.planeCount, 2);
}

TEST(InkBitmaps, RegionBitmapsRefuseEmptyAndOversizedAreas)
{
    // The limits of 30,000 by 3,000 are themselves allowed. In the last case the width is
    // 4,000,000,000, which does not fit in int32_t, so a plain subtraction would overflow.
    struct Case {
        InkPoint topLeft, bottomRight;
        bool ok;
    } cases[] = {
        {{0, 0}, {30000, 3000}, true},
        {{100, 50}, {101, 51}, true},
        {{0, 0}, {30001, 10}, false},
        {{0, 0}, {10, 3001}, false},
        {{10, 0}, {10, 10}, false},
        {{0, 10}, {10, 5}, false},
        {{-2000000000, 0}, {2000000000, 10}, false},
    };
    for (const Case& c : cases) {
        InkRegionBitmap bitmap;
        EXPECT_EQ(ensureRegionBitmap(&bitmap, c.topLeft, c.bottomRight), c.ok)
            << c.topLeft.x << "," << c.topLeft.y << " " << c.bottomRight.x << "," << c.bottomRight.y;
    }
    // The same size again only clears and keeps the stored area.
    InkRegionBitmap bitmap;
    ASSERT_TRUE(ensureRegionBitmap(&bitmap, {0, 0}, {40, 20}));
    uint8_t* bits = bitmap.bits;
    bits[5] = 1;
    // Also 40 by 20 but elsewhere: the area keeps the first call's corner, so its left stays 0 and
    // not 100.
    ASSERT_TRUE(ensureRegionBitmap(&bitmap, {100, 100}, {140, 120}));
    EXPECT_EQ(bitmap.bits, bits);
    EXPECT_EQ(bits[5], 0);
    EXPECT_EQ(bitmap.area.left, 0);
    EXPECT_EQ(bitmap.rowBytes, 8);
}

} // namespace
