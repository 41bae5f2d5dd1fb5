/*
 * Turns a drag into scrolling of the rows: startRowPan arms the shared Pan state, continueRowPan
 * picks an axis once the travel is long enough and scrolls in steps, and endRowPan clears the
 * state and passes the last step to a fling. They are called in that order; continuing without a
 * start does nothing.
 */
#include "handwriting/HandwritingRowPan.h"

#include "handwriting/HandwritingGestures.h"
#include "handwriting/HandwritingPartRows.h"
#include "handwriting/HandwritingPenInput.h"
#include "handwriting/HandwritingViewGeometry.h"

#include <cstdlib>

namespace {

RowPanState Pan;

int32_t panNowMs()
{
    return static_cast<int32_t>(penNowMs());
}

} // namespace

RowPanState& RowPan()
{
    return Pan;
}

void startRowPan(int32_t x, int32_t y)
{
    Pan = RowPanState{};
    Pan.state = 1;
    Pan.startX = Pan.lastX = x;
    Pan.startY = Pan.lastY = y;
    Pan.lastStepMs = panNowMs();
}

void continueRowPan(int32_t x, int32_t y)
{
    if (Pan.state == 0)
        return;
    if (Pan.state == 1) {
        const int32_t tx = x - Pan.startX, ty = y - Pan.startY;
        if (std::abs(tx) < kTapDistance && std::abs(ty) < kTapDistance)
            return;
        // Equal travel both ways counts as vertical.
        Pan.state = std::abs(tx) > std::abs(ty) ? 2 : 3;
        stopScrolling();
    }
    const int32_t now = panNowMs();
    if (now - Pan.lastStepMs < kGestureStepMs)
        return;   // the travel waits for the next step
    const int32_t d = Pan.state == 2 ? x - Pan.lastX : y - Pan.lastY;
    if (Pan.state == 2)
        setScrollX(getScrollX() - d, true);
    else
        setScrollY(getScrollY() - d, false);
    Pan.stepMs = now - Pan.lastStepMs;
    // A step without movement keeps the earlier distance, though stepMs is renewed.
    if (d != 0)
        Pan.stepDistance = d;
    Pan.lastStepMs = now;
    Pan.lastX = x;
    Pan.lastY = y;
    requestHandwritingRedraw(false);
}

bool endRowPan(bool fling)
{
    const uint8_t state = Pan.state;
    // Copied first, since the reset wipes the step the fling is computed from.
    const RowPanState last = Pan;
    Pan = RowPanState{};
    if (state < 2)
        return false;
    const int32_t since = panNowMs() - last.lastStepMs;
    if (state == 2)
        startFlingScroll(last.stepMs, fling ? last.stepDistance : 0, since);
    else
        startFling(last.stepMs, fling ? last.stepDistance : 0, since);
    return true;
}

bool isHorizontalRowPan()
{
    return Pan.state == 2;
}

bool isVerticalRowPan()
{
    return Pan.state == 3;
}
