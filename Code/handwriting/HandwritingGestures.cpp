/*
 * Turns pen, two-finger and pinch input into scrolling, page turns, zooming and view switches.
 * Separate records hold the typeset view's pen drag, the two-finger swipe and the pinch between
 * calls, and a small state number in the first two tells how far a gesture has been recognised.
 * Presses start a record, moves classify and advance it, and releases act on it and clear its
 * state. A pinch also drives a drag or pan underneath, so the view follows the fingers while it
 * zooms. The effects go through hooks that may be unset, and most steps are then skipped.
 */
#include "handwriting/HandwritingGestures.h"

#include "handwriting/HandwritingDeferredCalls.h"
#include "handwriting/HandwritingPenInput.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "platform/DrawingServices.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// States: 0 idle, 1 down but not yet moved far enough, 4 sideways, 5 up or down, 6 turned back and
// so void.
TwoFingerRecord Fingers;
// A start distance of 0 means that no pinch is running; moves and the end test for it.
PinchRecord PinchState;
// States: 0 idle, 1 pressed and waiting for enough travel, 3 scrolling, 4 page swipe, 6 a swipe
// that turned back. From 3 on, the pen counts as having dragged.
TypesetPenRecord Typeset;
GestureServices GestureCalls;

bool inTypesetView()
{
    return ViewServices().isTypesetView && ViewServices().isTypesetView();
}

bool gestureTaken(int32_t x, int32_t y)
{
    return GestureCalls.menusTakeGesture && GestureCalls.menusTakeGesture(x, y);
}

int32_t msSince(uint32_t then)
{
    // The unsigned subtraction survives the counter's wrap: from 4294967290 to 10 is 16 ms.
    return static_cast<int32_t>(penNowMs() - then);
}

double currentViewZoom()
{
    return ViewServices().currentZoom ? ViewServices().currentZoom() : 1.0;
}

void clearGestureHint(int32_t hint)
{
    if (GestureCalls.clearHint)
        GestureCalls.clearHint(hint);
}

} // namespace

TwoFingerRecord& TwoFingers()
{
    return Fingers;
}

PinchRecord& Pinch()
{
    return PinchState;
}

TypesetPenRecord& TypesetPen()
{
    return Typeset;
}

GestureServices& GestureHooks()
{
    return GestureCalls;
}

// Drops the hooks along with the gesture state, so they must be filled again before gestures have
// their effects.
void resetGestures()
{
    Fingers = {};
    PinchState = {};
    Typeset = {};
    GestureCalls = {};
}

// Scales the start zoom by the ratio of the distances and rounds down to a whole step. If the step
// were 0.1, fingers going from 200 to 300 at zoom 1 would give 15 steps, or 1.5. The limits grow
// with the view scale.
double pinchZoom(double distance, double startDistance, double startZoom)
{
    if (startDistance <= 0)
        return startZoom;
    // A hair added before the floor: a ratio that is exactly a step must not fall one below it.
    const double steps = std::floor(distance * startZoom / startDistance / kPinchZoomStep + 1e-9);
    return std::clamp(steps * kPinchZoomStep, kMinPinchZoom * ViewScale, kMaxPinchZoom * ViewScale);
}

// Applies half of the change the fingers ask for, so that spreading and closing feel alike. From
// height 400 and distance 200, spreading to 400 gives 600 and closing to 100 gives 200. The lower
// bound of 1 on the divisors prevents a division by zero.
int32_t pinchAreaHeight(double distance, double startDistance, int32_t startHeight)
{
    const double h = startHeight;
    const double change = distance >= startDistance ? distance * h / std::max(startDistance, 1.0) - h
                                                    : h - startDistance * h / std::max(distance, 1.0);
    return static_cast<int32_t>(h + change / 2);
}

// ---- The typeset view's pen ----------------------------------------------------------------------

bool onTypesetPenPress(int32_t x, int32_t y)
{
    if (GestureCalls.menusTakeTypesetPress && GestureCalls.menusTakeTypesetPress(x, y))
        return true;
    const uint32_t now = penNowMs();
    Typeset.penDown = true;
    Typeset.state = 0;
    // A press too far from the last one on either axis cannot be the second of a double tap.
    if (Typeset.tapMemory &&
        (std::abs(x - Typeset.lastTapX) > kDoubleTapDistance || std::abs(y - Typeset.lastTapY) > kDoubleTapDistance))
        Typeset.tapMemory = false;
    scheduleDeferredCall(kCallPenHold, kPenHoldDelayMs);
    if (GestureCalls.stopTypesetAnimation)
        GestureCalls.stopTypesetAnimation();
    if (!Typeset.tapMemory || static_cast<int32_t>(now - Typeset.lastTapMs) > kDoubleTapMs) {
        startTypesetDrag(x, y);
    } else if (GestureCalls.jumpToHandwritingBarAt) {
        // With the pen marked as up, the release that follows neither edits text nor highlights a
        // note.
        Typeset.penDown = false;
        GestureCalls.jumpToHandwritingBarAt(x, y);
    }
    Typeset.tapMemory = true;
    Typeset.lastTapMs = now;
    Typeset.lastTapX = x;
    Typeset.lastTapY = y;
    return true;
}

bool onTypesetPenDrag(int32_t x, int32_t y)
{
    if (!Typeset.penDown)
        return false;
    onTypesetDragMove(x, y);
    return true;
}

bool onTypesetPenRelease()
{
    if (GestureCalls.menusTakeTypesetRelease && GestureCalls.menusTakeTypesetRelease())
        return true;
    if (!Typeset.penDown)
        return false;
    Typeset.penDown = false;
    cancelHoldTimer();
    // True when the pen had dragged; the tap actions below are then skipped.
    if (endTypesetDrag(true)) {
        requestHandwritingRedraw(true);
        return true;
    }
    if (!(GestureCalls.typesetPlaying && GestureCalls.typesetPlaying())) {
        // Text editing gets the tap first, and a note is highlighted only when no text took it.
        // Both use the press position, since small travel below the swipe threshold still counts
        // as a tap.
        const bool edited = GestureCalls.editTypesetText && GestureCalls.editTypesetText(Typeset.pressX, Typeset.pressY);
        if (!edited && GestureCalls.highlightTypesetNoteAt)
            GestureCalls.highlightTypesetNoteAt(Typeset.pressX, Typeset.pressY);
    }
    requestHandwritingRedraw(true);
    return true;
}

// Also called when a pinch starts, to let the pinch point drag the typeset page.
void startTypesetDrag(int32_t x, int32_t y)
{
    Typeset.state = 1;
    Typeset.pressMs = Typeset.lastStepMs = penNowMs();
    Typeset.pressX = Typeset.lastX = x;
    Typeset.pressY = Typeset.lastY = y;
    Typeset.dt = Typeset.dx = Typeset.dy = 0;
}

void onTypesetDragMove(int32_t x, int32_t y)
{
    const uint32_t now = penNowMs();
    const int32_t dx = x - Typeset.lastX, dy = y - Typeset.lastY;
    if (Typeset.state == 1) {
        const int32_t tx = x - Typeset.pressX, ty = y - Typeset.pressY;
        // The last position is left alone here, so the first scroll step includes the travel since
        // the press.
        if (std::abs(tx) < kSwipeStart && std::abs(ty) < kSwipeStart)
            return;
        cancelHoldTimer();
        const bool horizontal = std::abs(tx) > std::abs(ty);
        const bool atLeft = GestureCalls.typesetAtLeftEdge && GestureCalls.typesetAtLeftEdge();
        const bool atRight = GestureCalls.typesetAtRightEdge && GestureCalls.typesetAtRightEdge();
        // Sideways travel turns the page only when the view is already at the edge being pulled:
        // rightwards at the left edge, leftwards at the right edge. Anything else scrolls.
        Typeset.state = horizontal && ((tx > 0 && atLeft) || (tx < 0 && atRight)) ? 4 : 3;
    } else if (Typeset.state == 4) {
        // A swipe that turns back is no swipe.
        if ((Typeset.dx > 0 && dx < 0) || (Typeset.dx < 0 && dx > 0))
            Typeset.state = 6;
    }
    if (Typeset.state == 3 && msSince(Typeset.lastScrollMs) >= kGestureStepMs) {
        int32_t sx = 0, sy = 0;
        if (GestureCalls.typesetScroll)
            GestureCalls.typesetScroll(&sx, &sy);
        // The scroll moves against the pen, so the page follows it: 10 to the right lowers the
        // horizontal scroll by 10.
        if (GestureCalls.setTypesetScroll)
            GestureCalls.setTypesetScroll(sx - dx, sy - dy);
        Typeset.lastScrollMs = now;
        requestHandwritingRedraw(false);
    } else if (Typeset.state == 3) {
        return;   // the step waits, its travel kept for the next one
    }
    Typeset.dt = static_cast<int32_t>(now - Typeset.lastStepMs);
    // A move without travel keeps the last direction, which the turn-back test and the fling need.
    if (dx || dy) {
        Typeset.dx = dx;
        Typeset.dy = dy;
    }
    Typeset.lastStepMs = now;
    Typeset.lastX = x;
    Typeset.lastY = y;
}

// Ends the drag and answers whether the pen had really moved, so a caller can tell it from a tap.
// The state is cleared first, which makes a second call return false. A swipe that turned back
// still returns true but neither turns the page nor flings.
bool endTypesetDrag(bool fling)
{
    const uint8_t state = Typeset.state;
    Typeset.state = 0;
    if (state < 3)
        return false;
    if (state == 4) {
        // The time runs from the press to the last move. A press at 300 ending at 120 passes 180,
        // so a leftward swipe gives a positive number.
        if (static_cast<int32_t>(Typeset.lastStepMs - Typeset.pressMs) <= kSwipeMaxMs && Typeset.lastX != Typeset.pressX &&
            GestureCalls.turnTypesetPage)
            GestureCalls.turnTypesetPage(Typeset.pressX - Typeset.lastX);
    } else if (state == 3) {
        // The last step's time and travel, with the pause since then, are handed on for the fling.
        if (fling && GestureCalls.startTypesetFling)
            GestureCalls.startTypesetFling(Typeset.dt, Typeset.dx, Typeset.dy, msSince(Typeset.lastStepMs));
        else if (!fling && GestureCalls.stopTypesetAnimation)
            GestureCalls.stopTypesetAnimation();
    }
    return true;
}

// ---- Two fingers ---------------------------------------------------------------------------------

void twoFingerDown(int32_t x, int32_t y)
{
    Fingers = {};
    Fingers.state = 1;
    Fingers.startX = Fingers.lastX = x;
    Fingers.startY = Fingers.lastY = y;
    Fingers.lastStepMs = penNowMs();
}

void twoFingerMove(int32_t x, int32_t y)
{
    const int32_t dx = x - Fingers.lastX, dy = y - Fingers.lastY;
    if (Fingers.state == 1) {
        const int32_t tx = x - Fingers.startX, ty = y - Fingers.startY;
        if (std::abs(tx) < kSwipeStart && std::abs(ty) < kSwipeStart)
            return;
        // Equal travel on both axes counts as sideways.
        Fingers.state = std::abs(tx) < std::abs(ty) ? 5 : 4;
        Fingers.lastDx = tx;
        Fingers.lastDy = ty;
    } else if (Fingers.state == 4 || Fingers.state == 5) {
        // A single step against the last direction voids the swipe: after 40 to the right, a step
        // of -3 moves it to state 6.
        const bool against = Fingers.state == 4 ? (dx > 0) != (Fingers.lastDx > 0) && dx != 0
                                                : (dy > 0) != (Fingers.lastDy > 0) && dy != 0;
        if (against)
            Fingers.state = 6;
        else if (dx || dy) {
            Fingers.lastDx = dx;
            Fingers.lastDy = dy;
        }
    } else {
        return;
    }
    Fingers.lastX = x;
    Fingers.lastY = y;
    Fingers.lastStepMs = penNowMs();
}

void twoFingerUp()
{
    // The time is measured from the last recorded move, not from the first touch, so a slow swipe
    // counts if the fingers lift soon after moving. Left and right do the same thing: they switch
    // between the two views.
    const bool swipe = Fingers.state == 4 && msSince(Fingers.lastStepMs) <= kSwipeMaxMs && Fingers.lastDx != 0;
    Fingers.state = 0;
    if (!swipe)
        return;
    cancelPenGesture();
    if (inTypesetView()) {
        if (GestureCalls.hideTypesetView)
            GestureCalls.hideTypesetView();
        return;
    }
    if (GestureCalls.showProgressText)
        GestureCalls.showProgressText(u"Laying out score...");
    if (GestureCalls.showTypesetView)
        GestureCalls.showTypesetView();
    if (GestureCalls.showProgressText)
        GestureCalls.showProgressText(nullptr);
}

// ---- Pinches -------------------------------------------------------------------------------------

void pinchStart(int32_t dx, int32_t dy, int32_t x, int32_t y)
{
    // Fingers at the same point give distance 0, which could not serve as a divisor and would read
    // as no pinch.
    if ((dx == 0 && dy == 0) || gestureTaken(x, y))
        return;
    PinchState = {};
    PinchState.startDistance = std::sqrt(double(dx) * dx + double(dy) * dy);
    PinchState.startY = y;
    PinchState.lastStepMs = penNowMs();
    cancelPenGesture();
    if (inTypesetView()) {
        // The running drag is ended without a fling and begun again at the pinch point, so the
        // page does not jump there from the pen's old position.
        endTypesetDrag(false);
        PinchState.startZoom = GestureCalls.typesetZoom ? GestureCalls.typesetZoom() : 1.0;
        startTypesetDrag(x, y);
        return;
    }
    if (GestureCalls.endPan)
        GestureCalls.endPan(false);
    PinchState.startAreaHeight = handwritingAreaHeight();
    PinchState.startZoom = currentViewZoom();
    if (GestureCalls.startPan)
        GestureCalls.startPan(x, y);
}

void pinchMove(int32_t dx, int32_t dy, int32_t x, int32_t y)
{
    if (PinchState.startDistance <= 0 || msSince(PinchState.lastStepMs) < kGestureStepMs || gestureTaken(x, y))
        return;
    PinchState.lastStepMs = penNowMs();
    const double d = std::sqrt(double(dx) * dx + double(dy) * dy);
    const bool typeset = inTypesetView();
    // Until the distance has changed enough, the pinch only pans. Once set, zooming stays on until
    // the pinch ends, even if the fingers return to their first distance.
    if (!PinchState.zooming &&
        std::abs(d - PinchState.startDistance) >= (typeset ? kTypesetPinchZoomStart : kPinchZoomStart)) {
        PinchState.zooming = true;
        clearGestureHint(typeset ? 1 : 8);
    }
    if (typeset) {
        if (PinchState.zooming && GestureCalls.setTypesetZoom) {
            // The same rounding to steps as in pinchZoom, without its limits.
            const double zoom = std::floor(d * PinchState.startZoom / PinchState.startDistance / kPinchZoomStep + 1e-9) *
                                kPinchZoomStep;
            GestureCalls.setTypesetZoom(zoom, x, y);
        }
        onTypesetDragMove(x, y);
    } else if (HandwritingAreaMode < 2) {
        if (PinchState.zooming)
            resizeHandwritingArea(pinchAreaHeight(d, PinchState.startDistance, PinchState.startAreaHeight), x, false);
        if (GestureCalls.continuePan)
            GestureCalls.continuePan(x, PinchState.startY);
    } else {
        if (PinchState.zooming) {
            // Must be read before the new zoom is set, as the scroll correction needs the ratio of
            // the two.
            const double before = currentViewZoom();
            const double zoom = pinchZoom(d, PinchState.startDistance, PinchState.startZoom);
            if (ViewServices().setZoom)
                ViewServices().setZoom(false, zoom);
            if (ViewServices().layoutParts)
                ViewServices().layoutParts();
            computePartNameMargin();
            // The point under the fingers stays where it is.
            const double r = before > 0 ? zoom / before : 1.0;
            // With scroll 100, fingers at 50 and the zoom doubled, (100 + 50) * 2 - 50 gives
            // scroll 250; the content point moves from 150 to 300 and still lies at 50 on screen.
            setScroll(static_cast<int32_t>((getScrollX() + x) * r) - x, static_cast<int32_t>((getScrollY() + y) * r) - y,
                      false, true);
        }
        if (GestureCalls.continuePan)
            GestureCalls.continuePan(x, y);
        if (ViewServices().layoutCanvasButtons)
            ViewServices().layoutCanvasButtons();
    }
    requestHandwritingRedraw(false);
}

void pinchEnd()
{
    if (PinchState.startDistance <= 0 || gestureTaken(0, 0))
        return;
    const bool zoomed = PinchState.zooming;
    if (inTypesetView()) {
        // A pinch that zoomed ends at rest; one that only dragged may fling.
        endTypesetDrag(!zoomed);
    } else {
        if (GestureCalls.endPan)
            GestureCalls.endPan(!zoomed);
        if (zoomed) {
            // Kept from before the new layout. If the margin grows from 60 to 80, the scroll goes
            // 20 further to make up for it.
            const int32_t margin = partNameMargin();
            if (ViewServices().layoutParts)
                ViewServices().layoutParts();
            computePartNameMargin();
            updateScrollLimits();
            setScrollX(getScrollX() + partNameMargin() - margin, true);
            if (ViewServices().layoutCanvasButtons)
                ViewServices().layoutCanvasButtons();
            // Set once more, so that the zoom snaps to the view's own steps.
            if (ViewServices().setZoom)
                ViewServices().setZoom(false, currentViewZoom());
        }
    }
    // Also makes isPinchZooming answer false, and later moves are ignored until a new pinch
    // starts.
    PinchState = {};
    requestHandwritingRedraw(false);
}

bool isPinchZooming()
{
    return PinchState.zooming;
}

// Plays a wheel turn as a pinch from distance 200. One notch gives 180, which takes a height of
// 400 to 377; one notch the other way gives 220 and 420. The distance is held at 1 or more for
// large turns. False means the wheel was not used here.
bool pinchByWheel(double notches)
{
    if (HandwritingAreaMode >= 2 || inTypesetView() || notches == 0)
        return false;
    constexpr double start = 200;
    const double distance = std::max(1.0, start * (1 - 0.1 * notches));
    resizeHandwritingArea(pinchAreaHeight(distance, start, handwritingAreaHeight()), -1, true);
    return true;
}

void installHandwritingGestures()
{
    // Lets the drawing code ask whether a pinch is zooming without depending on the gesture
    // records.
    TheDrawingServices.isZoomGestureActive = isPinchZooming;
}
