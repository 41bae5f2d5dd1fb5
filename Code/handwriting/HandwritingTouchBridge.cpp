/*
 * Turns raw touch events into pen strokes, two-finger taps and pinches. A press that passes the
 * edge and strip filters gets a slot in one shared table; slot 0 drives the pen hooks, slots 0 and
 * 1 together drive the pinch, and later slots are merely held. Moves look up their slot by id and
 * do nothing for a touch that has none. The end of a single touch empties the table, so fingers
 * still resting are ignored until they press anew.
 */
#include "handwriting/HandwritingTouchBridge.h"

#include "handwriting/HandwritingDeferredCalls.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "platform/Clocks.h"
#include "platform/DrawingServices.h"

#include <cstdlib>

namespace {

TouchTable BridgeTouches;
HandwritingPenHandlers BridgePenHooks;

// Start times are compared only with each other, so the two clocks need no common zero, but the
// choice between them must not change while a touch is held.
int32_t touchClock()
{
    return ViewServices().nowMs ? ViewServices().nowMs() : MillisecondClock();
}

int32_t edgeMargin()
{
    return static_cast<int32_t>(6 * DrawingInterfaceScale());
}

// The bottom of the handwriting area with its button bar: in Top mode the typeset strip starts here.
int32_t topAreaLimit()
{
    return inkAreaHeight() + canvasButtonBarHeight();
}

// While a canvas menu or the score list is open, touches are not sorted into area and strip; nor
// in the typeset view, whose page fills the view without a writing area.
bool bridgeBlocked()
{
    return (BridgePenHooks.isCanvasMenuOpen && BridgePenHooks.isCanvasMenuOpen()) ||
           (BridgePenHooks.isScoreListOpen && BridgePenHooks.isScoreListOpen()) ||
           (ViewServices().isTypesetView && ViewServices().isTypesetView());
}

bool anyTouchStartedAbove(int32_t limit)
{
    for (int i = 0; i < BridgeTouches.count; ++i)
        if (BridgeTouches.touches[i].startY < limit)
            return true;
    return false;
}

// Compacts the table in place and keeps its order, so the oldest remaining touch becomes slot 0.
// The start position decides, not the current one: a stroke that began above and wandered into the
// strip stays.
void dropTouchesStartedAtOrBelow(int32_t limit)
{
    int kept = 0;
    for (int i = 0; i < BridgeTouches.count; ++i)
        if (BridgeTouches.touches[i].startY < limit)
            BridgeTouches.touches[kept++] = BridgeTouches.touches[i];
    BridgeTouches.count = kept;
}

// In Top mode the strip gets coordinates of its own: with a limit of 400, y 450 becomes 50 while
// 399 stays 399. A blocked view keeps the raw value.
int32_t toAreaY(int32_t y, bool blocked)
{
    if (blocked)
        return y;
    if (HandwritingAreaMode == 1)
        return y - rowsViewHeight();
    if (HandwritingAreaMode == 0 && y >= topAreaLimit())
        return y - topAreaLimit();
    return y;
}

int findTouch(int32_t id)
{
    for (int i = 0; i < BridgeTouches.count; ++i)
        if (BridgeTouches.touches[i].id == id)
            return i;
    return -1;
}

// Either axis is enough: a shift of 5 by 0 counts, 4 by 4 does not.
bool movedFromStart(const TouchEntry& t)
{
    return std::abs(t.currentX - t.startX) >= kPinchThreshold || std::abs(t.currentY - t.startY) >= kPinchThreshold;
}

void penRelease()
{
    if (BridgePenHooks.onPenRelease)
        BridgePenHooks.onPenRelease();
}

} // namespace

HandwritingPenHandlers& PenHandlers()
{
    return BridgePenHooks;
}

TouchTable& HandwritingTouches()
{
    return BridgeTouches;
}

void onHandwritingTouchDown(int32_t id, int32_t x, int32_t y, int32_t button)
{
    const int32_t margin = edgeMargin();
    if (y < margin || x < margin || y > handwritingViewHeight() - margin || x > handwritingViewSize() - margin)
        return;
    const bool blocked = bridgeBlocked();
    if (!blocked && HandwritingAreaMode == 0) {
        const int32_t limit = topAreaLimit();
        if (y >= limit) {
            if (anyTouchStartedAbove(limit)) {
                // A palm or a second finger resting on the strip while the pen writes above.
                dropTouchesStartedAtOrBelow(limit);
                return;
            }
        } else {
            // Writing above takes precedence over touches resting on the strip. With none left the
            // pen is released and the state reset before the new press, which also happens when
            // the table was empty already.
            dropTouchesStartedAtOrBelow(limit);
            if (BridgeTouches.count == 0) {
                penRelease();
                resetHandwritingTouches();
            }
        }
    }
    if (BridgeTouches.count < kMaxTouches) {
        if (BridgeTouches.count == 0) {
            BridgeTouches.twoFingerCandidate = false;
            BridgeTouches.pinchActive = false;
        }
        TouchEntry& t = BridgeTouches.touches[BridgeTouches.count++];
        t.id = id;
        t.startX = t.currentX = x;
        t.startY = t.currentY = y;
        t.startTime = touchClock();
    }
    if (BridgeTouches.count > 2)
        return;
    if (BridgeTouches.count == 2) {
        const TouchEntry& first = BridgeTouches.touches[0];
        // Measured between the two presses: 499 ms apart still makes a two-finger tap, 500 ms does
        // not, and then the first touch simply goes on as the pen.
        if (BridgeTouches.touches[1].startTime - first.startTime <= kTwoTouchIntervalMs) {
            BridgeTouches.twoFingerCandidate = true;
            if (BridgePenHooks.beginTwoFingerTap)
                BridgePenHooks.beginTwoFingerTap(x, y);
        }
        cancelDeferredCall(kCallPenHold);
    }
    const int32_t areaY = toAreaY(y, blocked);
    if (BridgeTouches.count == 1 && BridgePenHooks.onPenPress)
        BridgePenHooks.onPenPress(x + getScrollX(), areaY, button);
}

void onHandwritingTouchMove(int32_t id, int32_t x, int32_t y)
{
    if (BridgeTouches.count == 0)
        return;
    const bool blocked = bridgeBlocked();
    if (!blocked && HandwritingAreaMode == 0) {
        const int32_t limit = topAreaLimit();
        // A stroke that strays from the area into the strip keeps its slot, since it started
        // above; its moves are swallowed until it returns.
        if (y >= limit && anyTouchStartedAbove(limit)) {
            dropTouchesStartedAtOrBelow(limit);
            return;
        }
    }
    const int index = findTouch(id);
    if (index < 0)
        return;
    BridgeTouches.touches[index].currentX = x;
    BridgeTouches.touches[index].currentY = y;
    const TouchEntry& a = BridgeTouches.touches[0];
    const TouchEntry& b = BridgeTouches.touches[1];
    const bool pinching = BridgeTouches.pinchActive ||
                          (BridgeTouches.count >= 2 && BridgeTouches.twoFingerCandidate && (movedFromStart(a) || movedFromStart(b)));
    if (pinching) {
        if (index <= 1) {
            if (!BridgeTouches.pinchActive) {
                // The pinch begins from the start positions, so the movement made before the
                // threshold was reached is not lost. Touches starting at (100, 200) and (300, 200)
                // give a distance of 200 by 0 and the middle (200, 200).
                if (BridgePenHooks.pinchStart)
                    BridgePenHooks.pinchStart(std::abs(a.startX - b.startX), std::abs(a.startY - b.startY),
                                        (a.startX + b.startX) / 2, (a.startY + b.startY) / 2);
                BridgeTouches.pinchActive = true;
            }
            if (BridgePenHooks.pinchMove)
                BridgePenHooks.pinchMove(std::abs(a.currentX - b.currentX), std::abs(a.currentY - b.currentY),
                                   (a.currentX + b.currentX) / 2, (a.currentY + b.currentY) / 2);
        }
        return;
    }
    if (index == 0 && BridgePenHooks.onPenDrag)
        BridgePenHooks.onPenDrag(x + getScrollX(), toAreaY(y, blocked));
}

void onHandwritingTouchEnd(int32_t id, int32_t, int32_t)
{
    if (BridgeTouches.count == 0)
        return;
    const int index = findTouch(id);
    // After a pinch the pen gets no release, only pinchEnd; otherwise lifting slot 0 releases it.
    // Lifting another slot just resets.
    if ((index == 0 || index == 1) && BridgeTouches.pinchActive) {
        if (BridgePenHooks.pinchEnd)
            BridgePenHooks.pinchEnd();
        BridgeTouches.twoFingerCandidate = false;
    } else if (index == 0) {
        penRelease();
    }
    resetHandwritingTouches();
}

void resetHandwritingTouches()
{
    BridgeTouches.twoFingerCandidate = false;
    BridgeTouches.count = 0;
    BridgeTouches.pinchActive = false;
    if (BridgePenHooks.endPenCapture)
        BridgePenHooks.endPenCapture();
    cancelDeferredCall(kCallPenHold);
}

void trackPointerPosition(int32_t x, int32_t y)
{
    if (BridgeTouches.count != 0)
        return;
    BridgeTouches.touches[0].currentX = x;
    BridgeTouches.touches[0].currentY = y;
    BridgeTouches.pointerX = x;
    BridgeTouches.pointerY = y;
}

// Stores the position of slot 0 while a touch is down, so the value read last remains available
// after the table is emptied.
int32_t pointerX()
{
    if (BridgeTouches.count > 0)
        BridgeTouches.pointerX = BridgeTouches.touches[0].currentX;
    return BridgeTouches.pointerX;
}

int32_t pointerY()
{
    if (BridgeTouches.count > 0)
        BridgeTouches.pointerY = BridgeTouches.touches[0].currentY;
    return BridgeTouches.pointerY;
}

void resetTouchBridge()
{
    BridgeTouches = TouchTable{};
    BridgePenHooks = HandwritingPenHandlers{};
}
