// The two filters the page-text driver runs over the text pieces before they are grouped into
// lines: faint pieces (specks, ends of other symbols reaching into a box) go first, then rows of
// small dense dots such as dotted leader lines. Both keep the table packed and in its order.
#pragma once

#include "text/TextPieces.h"

#include <cstdint>

// Measures each piece's ink (stored in its ink byte) once the ink entering its box from outside
// is cleared, and removes the pieces below their shape's threshold.
void DropSparsePieces(const TextPageInput& page, TextPiece* pieces, int32_t& count);

// Clears the ink of the current window that is 8-connected to (x, y); called with depth 0. The
// window's size is that of the piece being measured (or set by SetInkWindowSize).
void ClearTouchingInk(uint8_t* window, int32_t rowBytes, int32_t x, int32_t y, int32_t depth);
void SetInkWindowSize(int32_t width, int32_t height);

// Removes rows of more than four like dots (all but the dot the row was found from).
void RemoveDotLeaders(TextPiece* pieces, int32_t& count, int32_t dpi);
