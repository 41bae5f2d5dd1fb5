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

struct TextPageSize {
    int32_t dpi = 0, width = 0;
};

// lines receives at most kTextLineCapacity lines; lineCount is set to 0 first.
void FindTextLines(TextPiece* pieces, int32_t& pieceCount, TextLine* lines, int32_t& lineCount,
                   const StaffEntry* staves, int32_t staveCount, const TextPageSize& page);
