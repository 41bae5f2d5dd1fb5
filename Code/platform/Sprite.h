// Sprites: page bitmaps held in memory in the old sprite-area layout (a stored format), the calls that
// create and describe them, and loading BMP, TIFF and JPEG files into them and writing TIFF and BMP files.
#pragma once

#include "platform/TChar.h"

#include <atomic>
#include <cstdint>

// Pixel formats by mode number. 25, 27 and 28 are stored as 18, 20 and 21.
enum SpriteMode : int32_t {
    SpriteMode1Bit = 18,  // leftmost pixel in bit 0 of each byte; 1 is black (ink)
    SpriteMode4Bit = 20,  // two pixels a byte, leftmost in the high half; 0 black, 15 white
    SpriteMode8Bit = 21,  // one grey level a byte; 0 black, 255 white
    SpriteMode24Bit = 24, // blue, green, red
    SpriteMode32Bit = 32, // blue, green, red and a fourth byte
    SpriteMode1BitAlt = 25,
    SpriteMode4BitAlt = 27,
    SpriteMode8BitAlt = 28,
};

// The one sprite of an area, at offset 16. All fields little-endian.
struct SpriteHeader {
    int32_t nextOffset;   // image size
    char name[12];        // NUL-terminated, at most 11 characters
    int32_t widthWords;   // row length in bytes / 4 - 1
    int32_t heightRows;   // rows - 1
    int32_t firstBit;     // 0
    int32_t unusedBits;   // unused bits at the end of each row
    int32_t imageOffset;  // 44, from the start of this header
    int32_t maskOffset;   // 44: no mask
    int32_t mode;         // a SpriteMode
};

// A sprite area: 16 bytes of area header, the sprite header, then the image (rows top first, each
// padded to a multiple of 4 bytes). The owner allocates the block and sets areaSize to its capacity.
struct SpriteArea {
    int32_t areaSize;
    int32_t spriteCount;
    int32_t firstOffset;
    int32_t freeOffset;
    SpriteHeader sprite;
};

constexpr int32_t SpriteAreaOverhead = 60; // bytes before the image
static_assert(sizeof(SpriteHeader) == 44 && sizeof(SpriteArea) == SpriteAreaOverhead);

// The owner's part of a new area's header, before Sprite_Create: its capacity, and the first sprite
// right behind the 16-byte area header (Sprite_Create leaves that field as the block held it, and a
// stored page keeps the whole header).
inline void InitialiseSpriteArea(SpriteArea* area, int32_t size)
{
    area->areaSize = size;
    area->firstOffset = 16;
}

inline uint8_t* SpriteImage(SpriteArea* area) { return reinterpret_cast<uint8_t*>(area) + SpriteAreaOverhead; }

// The record every failing sprite call returns (one per thread); the number is always 0.
struct ErrorBlock {
    int32_t number;
    TCHAR message[251];
};

struct SpriteInfo {
    int32_t width;  // pixels
    int32_t height; // rows
    int32_t mask;   // always 0
    int32_t mode;
};

// The page image being shown or read and its resolution in dots per inch, kept here for the writers
// (the page input code sets them).
extern std::atomic<SpriteArea*> CurrentPageImage;
extern std::atomic<int32_t> CurrentPageResolution;
// Set by page input while it opens a page that a PDF import rendered (told by its queue entry).
extern std::atomic<bool> OpeningRenderedPdfPage;
// Whether the file is a page rendered from a PDF document: it lies in the score library's "PDF"
// folder, or page input is opening it as one. Never by its name: a user's own "x.pdf.tif" is a
// plain image. Such pages take CurrentPageResolution instead of the resolution in the file.
bool IsRenderedPdfPage(const TCHAR* path);

// Bits per pixel of a mode from 18 to 32, 0 for any other number.
int SpriteModeBits(int32_t mode);
// Whether any sprite call accepts the mode.
bool SpriteModeAccepted(int32_t mode);
// Padded row length in bytes of a sprite of this depth and width (64-bit, never negative for width >= 0).
int64_t SpriteRowBytes(int bits, int64_t width);

ErrorBlock* Sprite_Create(SpriteArea* area, const char* name, int32_t width, int32_t height, int32_t mode);
ErrorBlock* Sprite_Select(SpriteArea* area, const char* name, SpriteHeader** header);
int32_t Sprite_GetName(SpriteArea* area, char* buffer, int32_t n);
ErrorBlock* Sprite_ReadInfo(SpriteArea* area, const char* name, SpriteInfo* info);
ErrorBlock* Sprite_GetPlotTables(SpriteArea* area, int32_t scale[4], uint8_t* table);

// Probes an image file without loading it. With pixelFlag: size = image bytes, width, height, bits
// per pixel, dpi. Without: the figures to reserve and describe an area (size + 1024, words - 1,
// rows - 1, the mode for the depth). `image` is the TIFF directory (page) to probe, 0 the first; the
// other kinds hold one image.
ErrorBlock* Sprite_ReadFileInfo(const TCHAR* path, int32_t* size, int32_t* width, int32_t* height,
                                int32_t* bits, int32_t* dpi, bool pixelFlag, int32_t image = 0);
// Loads a BMP, TIFF or JPEG file into the area as one sprite named "scanned"; colour admits 24- and
// 32-bit BMP files. `image` as for Sprite_ReadFileInfo: each load names its own, so that a page
// opened on the main thread never chooses the image the reading task loads from its page's files.
ErrorBlock* Sprite_LoadFile(SpriteArea* area, const TCHAR* path, bool colour, int32_t image = 0);
// Whether the file this thread's last Sprite_LoadFile loaded ended before its picture did (a JPEG
// cut short: the rows past its end are made up).
bool Sprite_LastFileWasCut();
ErrorBlock* Sprite_SaveTiff(SpriteArea* area, const TCHAR* path);
ErrorBlock* Sprite_SaveBmp(SpriteArea* area, const TCHAR* path);
// As Sprite_SaveBmp, with the rows taken from a buffer laid out like the image, 3780 pixels per metre,
// and every byte of rows deeper than 1 bit inverted.
ErrorBlock* Sprite_SaveBmpFromBuffer(SpriteArea* area, const uint8_t* pixels, const TCHAR* path);

// Writes into buffer (5 units at least) the extension of the kind of image file the first four bytes
// show: ".jpg", ".pdf", ".tif" (either byte order) or ".bmp"; an empty text for any other file or
// one that cannot be read.
void SniffImageFileType(const TCHAR* path, TCHAR* buffer);

// The text after the last '/' of the path, or the whole path.
const TCHAR* PathLeafName(const TCHAR* path);
TCHAR* PathLeafName(TCHAR* path);
