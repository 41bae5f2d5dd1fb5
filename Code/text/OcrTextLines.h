// The OCR of a page's text lines: each line is cut out of the page with a small margin, cleaned of
// ink that enters from outside and read by the kit; every word read becomes an OcrCharRecord and
// every zone a TextLine, whose levels, lyric flags and styles are then worked out before the lines
// are stored as text items.
#pragma once

#include "text/OcrContext.h"
#include "text/OcrKit.h"
#include "text/OcrLineSupport.h"
#include "text/TextLines.h"

#include "text/TextItems.h"

#include <cstdint>

// The page as the OCR reads it: the 1-bit bits (rows of 4 x (rowWords + 1) bytes, pixel x in bit
// x & 7 of byte x >> 3, set = ink) and an optional grey copy (one byte a pixel, 255 black).
struct OcrPageInput {
    const uint8_t* pageBits = nullptr;
    const uint8_t* greyBits = nullptr;
    int32_t rowWords = 0, greyRowWords = 0;
    int32_t width = 0, height = 0, dpi = 0;
};

// The "Lyrics" text type as the reading task hands it over.
extern bool ReadLyricsSetting;

uint8_t ReverseByteBits(uint8_t b);
// (255 - uncertainty) x 100 / 255.
uint8_t OcrConfidence(uint8_t uncertainty);

// The line image of the pieces' box: its bytes (32-byte aligned rows of stride bytes), where its
// column 0 and row 0 lie on the page, and whether all four margins were added.
struct OcrLineBitmap {
    std::vector<uint8_t> buffer;
    uint8_t* bits = nullptr;
    int32_t stride = 0, used = 0, width = 0, height = 0, bitsPerPixel = 1;
    int32_t x0 = 0, y0 = 0;
    int32_t left = 0, right = 0, top = 0, bottom = 0;   // the box with its margins
    bool allMargins = false;
};
// False for a box under 10 pixels tall or outside the page.
bool MakeOcrLineBitmap(const OcrPageInput& page, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       OcrLineBitmap& line);

// Fills records from one line image's result (boxes moved by the origin); returns false once the
// record table is full. lineCount and lineHeight follow the zones.
bool FillOcrRecords(const OcrKitPage& result, int32_t x0, int32_t y0, OcrCharRecord* records, int32_t& recordCount,
                    TextLine* lines, int32_t& lineCount, int32_t& lineHeight);

void VoteOcrLineStyles(OcrCharRecord* records, TextLine* lines, int32_t lineCount);

// Appends the lines read to the item arrays and answers how the run went; the arrays are unchanged
// unless it answers Read.
OcrStatus OcrTextLines(const OcrPageInput& page, const StaffEntry* staves, int32_t staveCount,
                       const TextItemLists& items, const TextPiece* pieces, int32_t pieceCount, const TextLine* lines,
                       int32_t lineCount);
