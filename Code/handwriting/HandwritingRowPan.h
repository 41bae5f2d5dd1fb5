// The pan of the part rows with the pen or two fingers (the part bar's drag): once the pen has
// moved the tap distance it scrolls the rows horizontally or vertically, whichever way it went
// further, at most every 20 ms, and ends in a fling in that direction.
#pragma once

#include <cstdint>

struct RowPanState {
    uint8_t state = 0;        // 0 none, 1 armed, 2 horizontal, 3 vertical
    int32_t startX = 0, startY = 0, lastX = 0, lastY = 0;
    int32_t lastStepMs = 0, stepMs = 0, stepDistance = 0;
};
RowPanState& RowPan();

void startRowPan(int32_t x, int32_t y);
void continueRowPan(int32_t x, int32_t y);
// True when a pan had begun to move.
bool endRowPan(bool fling);
bool isHorizontalRowPan();
bool isVerticalRowPan();
