/*
 * Helpers for reading a line: wiping a connected blob of ink from a line bitmap, finding the
 * prevailing style of a run of records, and logging a recogniser failure.
 */
#include "text/OcrLineSupport.h"

#include "text/OcrKit.h"

#include <cstdio>

namespace {

int32_t FloodNesting = 0;

struct NestingStep {
    // Steps back on every way out of a call, so the count is 0 again once the outermost flood
    // returns.
    NestingStep() { ++FloodNesting; }
    ~NestingStep() { --FloodNesting; }
};

}  // namespace

void FloodClearLineBitmap(uint8_t* bitmap, int32_t rowBytes, int32_t width, int32_t height, int32_t x, int32_t y,
                          int32_t bitsPerPixel)
{
    // Limits the recursion to 33 open calls; a call beyond that, or one outside the bitmap, does
    // nothing.
    if (FloodNesting > 32 || !bitmap || x < 0 || y < 0 || x >= width || y >= height)
        return;
    const NestingStep step;
    uint8_t* row = bitmap + int64_t(y) * rowBytes;
    if (bitsPerPixel == 8) {
        if (row[x] >= 128)
            return;
        // Whitening the pixel before going on to its eight neighbours also marks it as visited,
        // which is what ends the recursion.
        row[x] = 255;
    } else if (bitsPerPixel == 1) {
        // The leftmost pixel is the top bit: x = 10 lies in byte 1 under mask 0x20.
        const uint8_t bit = uint8_t(0x80u >> (x & 7));
        if (!(row[x >> 3] & bit))
            return;
        row[x >> 3] = uint8_t(row[x >> 3] & ~bit);
    } else {
        return;
    }
    const bool above = y > 0, below = y < height - 1;
    auto next = [&](int32_t nx, int32_t ny) {
        FloodClearLineBitmap(bitmap, rowBytes, width, height, nx, ny, bitsPerPixel);
    };
    if (x < width - 1) {
        if (above)
            next(x + 1, y - 1);
        next(x + 1, y);
        if (below)
            next(x + 1, y + 1);
    }
    if (x > 0) {
        if (above)
            next(x - 1, y - 1);
        next(x - 1, y);
        if (below)
            next(x - 1, y + 1);
    }
    if (above)
        next(x, y - 1);
    if (below)
        next(x, y + 1);
}

int32_t MostCommonStyleByte(const OcrCharRecord* records, int32_t first, int32_t count)
{
    if (first < 0 || !records)
        return 0;
    uint8_t counts[25] = {};
    for (int32_t i = first; i < first + count; ++i) {
        const OcrCharRecord& r = records[i];
        if ((r.flags & kOcrFromKit) && !(r.flags & kOcrUnknownCharacter) && r.text.style < 25)
            ++counts[r.text.style];
    }
    int32_t best = 0;
    // Only a strictly greater count takes over, so a tie goes to the lower style number, and style
    // 0 wins when nothing was counted.
    for (int32_t s = 1; s < 25; ++s)
        if (counts[s] > counts[best])
            best = s;
    return counts[best] ? best : 0;
}

int32_t ReportOcrException(const OcrKitError& error)
{
    // Diagnostics go to the program's log (standard error), never to standard output.
    std::fprintf(stderr, "text recogniser failure %d: %s\n", error.code, error.what());
    // Unloading leaves the recogniser kit not started, so the next InitOcrContext starts it again
    // instead of reusing it after a failure.
    ReadingOcrKit().Unload();
    return -1;
}
