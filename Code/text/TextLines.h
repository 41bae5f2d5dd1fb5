// Text lines: the filtered pieces grouped into lines, each grown from its tallest piece to the
// left and right one nearest piece at a time. A line never crosses a stave's left edge. The piece
// table comes back in line order, left to right within each line; pieces in no line are dropped.
#pragma once

#include "text/TextPieces.h"

#include <cstdint>

constexpr int32_t kTextLineCapacity = 300;
constexpr uint64_t kLyricLineFlag = uint64_t(1) << 22;

struct TextLine {
    int16_t lower = -1, secondLower = -1, upper = -1, secondUpper = -1;
    int16_t heightEstimate = -1, descentEstimate = -1, levelTolerance = 0, baselineStart = 0;
    int16_t baselineRow = 0, topRow = 0;
    int16_t end = 0;      // one past the line's last piece; the first is the previous line's end
    int16_t height = 0;   // of the tallest piece
    uint64_t flags = 0;
    double slope = 0;     // rows per column
};

// One word as the OCR read it: its box, its text (cells of a 16-bit character and a 16-bit
// attribute), five alternative texts of the same shape, and a flag word.
struct OcrText {
    struct Cell {
        uint16_t character = 0, attribute = 0;
    } cells[15];
    int16_t length = 0;
    uint8_t style = 0;
    uint8_t confidence = 0;   // 0 to 100
};

struct OcrCharRecord {
    int16_t left = 0, right = 0, top = 0, bottom = 0;
    OcrText text;
    OcrText alternatives[5];
    uint16_t flags = 0;
};

constexpr int32_t kOcrCharCapacity = 6000;

struct TextPageSize {
    int32_t dpi = 0, width = 0;
};

// lines receives at most kTextLineCapacity lines; lineCount is set to 0 first.
void FindTextLines(TextPiece* pieces, int32_t& pieceCount, TextLine* lines, int32_t& lineCount,
                   const StaffEntry* staves, int32_t staveCount, const TextPageSize& page);
