// Line tracers on a 1-bit page image, stepping 4 columns at a time: vertical ink runs, walks along
// ink, a line follower that bridges small gaps, and small helpers of the same family. Nothing in
// the reading calls them at present.
#pragma once

#include <cstdint>

struct TracerImage {
    const uint8_t* bytes = nullptr;  // a set bit is ink, pixel x in bit x & 7 of byte x / 8
    int64_t rowBytes = 0;
    int32_t width = 0, height = 0;
    int32_t resolution = 300;
    bool ink(int32_t x, int32_t y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height && ((bytes[rowBytes * y + x / 8] >> (x & 7)) & 1);
    }
};

constexpr int32_t kTracerStep = 4;

// What the last FollowLine* reached: its highest and lowest rows and their columns.
struct FollowedLine {
    int32_t highestRow = 0, highestColumn = 0, lowestRow = 0, lowestColumn = 0;
};
extern FollowedLine LastFollowedLine;

int32_t VerticalInkRun(const TracerImage& image, int32_t x, int32_t y);
int32_t WalkInkLeft(const TracerImage& image, int32_t x, int32_t y, int64_t* sum);
int32_t WalkInkLeftTo(const TracerImage& image, int32_t x, int32_t y, int32_t stop, int64_t* sum);
int32_t WalkInkRight(const TracerImage& image, int32_t x, int32_t y, int64_t* sum);
int32_t WalkInkRightTo(const TracerImage& image, int32_t x, int32_t y, int32_t stop, int64_t* sum);
// The column where the line through (x, y) ends.
int32_t FollowLineLeft(const TracerImage& image, int32_t x, int32_t y);
int32_t FollowLineLeftTo(const TracerImage& image, int32_t x, int32_t y, int32_t stop);
int32_t FollowLineRight(const TracerImage& image, int32_t x, int32_t y);
int32_t FollowLineRightTo(const TracerImage& image, int32_t x, int32_t y, int32_t stop);
void RemoveSegmentEntry(int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t* count, int32_t index);
int32_t PageInkPercent(const uint8_t* bytes, int64_t size);
// Moves *row to the nearest byte of column x / 8 with all eight pixels set within distance rows;
// false (row unchanged) when there is none.
bool FindDenseByteNear(const TracerImage& image, int32_t x, int32_t* row, int32_t distance);
