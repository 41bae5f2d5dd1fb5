/*
 * Converts packed palette pixels to grey a byte at a time: the palette is averaged into 8-bit
 * greys, and these are expanded into one lookup entry for each possible byte value.
 */
#include "platform/GreyLevelTable.h"

#include "platform/ImageReaders.h"
#include "platform/Messages.h"

void makeGreyLevelTable(const uint8_t* means, int bits, uint8_t table[256])
{
    const int mask = (1 << bits) - 1;
    for (int v = 0; v < 256; ++v) {
        int out = 0;
        for (int shift = 0; shift < 8; shift += bits) {
            // The shift keeps the top bits of the mean: at 4 bits a mean of 200 becomes level 12,
            // at 1 bit it becomes 1 and is then flipped to 0.
            int level = means[(v >> shift) & mask] >> (8 - bits);
            if (bits == 1)
                level ^= 1; // dark entries become ink
            out |= level << shift;
        }
        table[v] = uint8_t(out);
    }
}

const uint8_t* BuildGreyLevelTable(const ColourTriple* colours, int bits)
{
    if (bits > 8) {
        reportMessage(nullptr, "ER_normcol");
        return nullptr;
    }
    // Only these depths divide a byte evenly, and a depth of 0 would never advance the shift loop.
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8)
        return nullptr;
    // One table per thread: the reading task converts pages while the main thread loads others.
    thread_local uint8_t table[256];
    uint8_t means[256] = {};
    for (int i = 0; i < (1 << bits); ++i)
        means[i] = uint8_t(((colours[i].red >> 8) + (colours[i].green >> 8) + (colours[i].blue >> 8)) / 3);
    makeGreyLevelTable(means, bits, table);
    return table;
}
