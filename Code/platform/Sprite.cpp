/*
 * Lays out the header of a one-sprite bitmap, finds the sprite by name and works its pixel width
 * back out of the stored row length and unused bits. writeSpriteHeaders stores those figures and
 * Sprite_ReadInfo inverts them, so the padding rule, the unused bits and the mode numbers have to
 * change together. The owner must set areaSize before Sprite_Create, whose room check reads it. A
 * failing call returns a pointer to a record kept per thread, which the next failure on that
 * thread overwrites; null means success.
 */
#include "platform/Sprite.h"

#include "platform/ImageReaders.h"
#include "platform/Messages.h"

#include <cstring>

std::atomic<SpriteArea*> CurrentPageImage{nullptr};
std::atomic<int32_t> CurrentPageResolution{300};

namespace {

// Each thread keeps its own record, so that the reading task's failures never overwrite the message
// the main thread is about to show.
thread_local ErrorBlock spriteErrorBlock;

} // namespace

// Returns null so that it can also serve as a success result. The old message text stays in the
// record; only the number is reset.
ErrorBlock* clearSpriteError()
{
    spriteErrorBlock.number = 0;
    return nullptr;
}

ErrorBlock* spriteError(const char* key)
{
    spriteErrorBlock.number = 0;
    getMessage(key, spriteErrorBlock.message, int(sizeof spriteErrorBlock.message / sizeof(TCHAR)));
    return &spriteErrorBlock;
}

int SpriteModeBits(int32_t mode)
{
    // Indexed by mode - 18, so mode 24 reads entry 6, which is 24. Numbers that no sprite call
    // accepts, such as 19, also give 1 here, so a nonzero depth does not prove that a mode is
    // usable; SpriteModeAccepted decides that.
    static const int8_t bits[15] = {1, 1, 4, 8, 1, 1, 24, 1, 1, 4, 8, 1, 1, 1, 32};
    return mode >= 18 && mode <= 32 ? bits[mode - 18] : 0;
}

bool SpriteModeAccepted(int32_t mode)
{
    switch (mode) {
    case 18: case 20: case 21: case 24: case 25: case 27: case 28: case 32:
        return true;
    default:
        return false;
    }
}

int64_t SpriteRowBytes(int bits, int64_t width)
{
    int64_t row;
    switch (bits) {
    case 1: row = (width + 7) / 8; break;
    // Four-bit pixels are counted in whole words of eight: 10 pixels take 2 words, 8 bytes.
    case 4: row = ((width + 7) / 8) * 4; break;
    case 8: row = width; break;
    case 24: row = width * 3; break;
    case 32: row = width * 4; break;
    default: return 0;
    }
    // Rounds up to a multiple of 4: 100 one-bit pixels need 13 bytes and get a row of 16.
    return (row + 3) & ~int64_t(3);
}

int32_t spriteUnusedBits(int bits, int64_t rowBytes, int64_t width)
{
    // rowBytes must be the padded length from SpriteRowBytes. For 100 one-bit pixels that is 16
    // bytes, 4 words, so 128 - 100 = 28 bits are unused.
    const int64_t words = rowBytes / 4;
    switch (bits) {
    case 1: return int32_t(words * 32 - width);
    case 4: return int32_t((words * 8 - width) * 4);
    case 8: return int32_t((words * 4 - width) * 8);
    // A 24-bit row keeps its padding too, so that the true width can be told from the header; an
    // area with 0 here reads as before, the padded row divided by three.
    case 24: return int32_t(words * 32 - width * 24);
    default: return 0;
    }
}

int32_t spriteModeForBits(int bits)
{
    switch (bits) {
    case 1: return SpriteMode1Bit;
    case 4: return SpriteMode4Bit;
    case 8: return SpriteMode8Bit;
    case 24: return SpriteMode24Bit;
    case 32: return SpriteMode32Bit;
    default: return 0;
    }
}

void writeSpriteHeaders(SpriteArea* area, const char* name, int64_t width, int64_t height, int bits,
                        int32_t mode)
{
    const int64_t row = SpriteRowBytes(bits, width);
    const int32_t imageSize = int32_t(row * height);
    area->spriteCount = 1;
    area->freeOffset = imageSize + 16;
    SpriteHeader& s = area->sprite;
    s.nextOffset = imageSize;
    std::memset(s.name, 0, sizeof s.name);
    // Copies at most 11 characters over the zeroed field, so the last byte stays zero and a longer
    // name is cut.
    std::strncpy(s.name, name, sizeof s.name - 1);
    s.widthWords = int32_t(row / 4 - 1);
    s.heightRows = int32_t(height - 1);
    s.firstBit = 0;
    s.unusedBits = spriteUnusedBits(bits, row, width);
    s.imageOffset = 44;
    s.maskOffset = 44;
    s.mode = mode;
}

ErrorBlock* Sprite_Create(SpriteArea* area, const char* name, int32_t width, int32_t height, int32_t mode)
{
    clearSpriteError();
    if (!area)
        return spriteError("ER_spritenotfound");
    if (!SpriteModeAccepted(mode))
        return spriteError("ER_badscreenmode");
    // The alternative modes lie 7 above the stored ones: 25 becomes 18, 27 becomes 20 and 28
    // becomes 21.
    if (mode == SpriteMode1BitAlt || mode == SpriteMode4BitAlt || mode == SpriteMode8BitAlt)
        mode -= 7;
    const int bits = SpriteModeBits(mode);
    if (width < 0 || height < 0)
        return spriteError("ER_bitmapnomem");
    const int64_t imageSize = SpriteRowBytes(bits, width) * height;
    // The capacity has to cover the 60 header bytes as well as the padded rows. The check comes
    // before the memset, so a refused area is left untouched.
    if (int64_t(area->areaSize) < imageSize + SpriteAreaOverhead)
        return spriteError("ER_bitmapnomem");
    std::memset(SpriteImage(area), 0, std::size_t(imageSize));
    writeSpriteHeaders(area, name ? name : "", width, height, bits, mode);
    return nullptr;
}

// Case counts, and a name of 12 or more characters matches nothing: a sprite created with such a
// name is found only by its first 11 characters.
static bool nameMatches(const SpriteArea* area, const char* name)
{
    return name && std::strncmp(area->sprite.name, name, sizeof area->sprite.name) == 0
        && std::strlen(name) < sizeof area->sprite.name;
}

ErrorBlock* Sprite_Select(SpriteArea* area, const char* name, SpriteHeader** header)
{
    clearSpriteError();
    if (!area || !nameMatches(area, name))
        return spriteError("ER_spritenotfound");
    if (header)
        *header = &area->sprite;
    return nullptr;
}

int32_t Sprite_GetName(SpriteArea* area, char* buffer, int32_t n)
{
    if (!area || !buffer)
        return 0;
    // Sprites are numbered from 1 and an area holds one, so any other number gives an empty name.
    // The buffer needs 12 bytes for the longest name and its terminator.
    if (n != 1) {
        buffer[0] = 0;
        return 0;
    }
    const std::size_t len = strnlen(area->sprite.name, sizeof area->sprite.name - 1);
    std::memcpy(buffer, area->sprite.name, len);
    buffer[len] = 0;
    return int32_t(len);
}

ErrorBlock* Sprite_ReadInfo(SpriteArea* area, const char* name, SpriteInfo* info)
{
    clearSpriteError();
    if (!area || !nameMatches(area, name))
        return spriteError("ER_spritenotfound");
    const SpriteHeader& s = area->sprite;
    // widthWords holds the word count less one. With 4 words and 28 unused bits, a one-bit row
    // gives 4 * 32 - 28 = 100 pixels, the width it was created with.
    const int64_t words = int64_t(s.widthWords) + 1;
    int64_t width;
    switch (s.mode) {
    case 18: case 25: width = words * 32 - s.unusedBits; break;
    case 20: case 27: width = words * 8 - s.unusedBits / 4; break;
    case 21: case 28: width = words * 4 - s.unusedBits / 8; break;
    case 24: width = (words * 32 - s.unusedBits) / 24; break;
    case 32: width = words; break;
    default: return spriteError("ER_badscreenmode");
    }
    info->width = int32_t(width);
    info->height = s.heightRows + 1;
    info->mask = 0;
    info->mode = s.mode;
    return nullptr;
}

ErrorBlock* Sprite_GetPlotTables(SpriteArea* area, int32_t scale[4], uint8_t* table)
{
    clearSpriteError();
    if (!area)
        return spriteError("ER_spritenotfound");
    for (int i = 0; i < 4; ++i)
        scale[i] = 1;
    int entries;
    switch (area->sprite.mode) {
    case 18: case 25: entries = 2; break;
    case 20: case 27: entries = 16; break;
    case 21: case 28: entries = 256; break;
    default: return spriteError("ER_badscreenmode");
    }
    // The table maps each pixel value to itself. The caller's table needs room for 256 entries
    // when the mode is 8-bit; 24- and 32-bit sprites have no table and fail above.
    for (int i = 0; i < entries; ++i)
        table[i] = uint8_t(i);
    return nullptr;
}

const TCHAR* PathLeafName(const TCHAR* path)
{
    // A path that ends in '/' gives an empty text, and the result points into the caller's own
    // string.
    const TCHAR* leaf = path;
    for (const TCHAR* p = path; *p; ++p)
        if (*p == u'/')
            leaf = p + 1;
    return leaf;
}

TCHAR* PathLeafName(TCHAR* path)
{
    return const_cast<TCHAR*>(PathLeafName(static_cast<const TCHAR*>(path)));
}
