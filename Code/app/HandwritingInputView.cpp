/*
 * Passes the handwriting window's pointer, touch, wheel and key events on through the
 * HandwritingLayer table. Mouse events write the shared pointer globals first and call the layer
 * afterwards, so its handlers can read the current position there; finger events leave those
 * globals alone. The wheel either zooms or changes the scroll positions, and keys end in
 * HandwritingWindowKeyCommand. Each table entry is tested before its call, so events may arrive
 * before anything is installed.
 */
#include "app/HandwritingInputView.h"

#include "pages/ScannedKeys.h"
#include "platform/Keys.h"
#include "platform/MouseClicks.h"
#include "platform/ScrollZoom.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"

#include <cmath>

HandwritingLayerCalls HandwritingLayer;

namespace {

void StorePenPosition(std::int16_t x, std::int16_t y)
{
    PointerX = x;
    PointerY = y;
    PointerWindow = HandwritingWindow;
    LastPointerEventWindow = HandwritingWindow;
    // PointerPoint takes the vertical coordinate first, hence y before x.
    LastPointerEventPosition = PointerPoint{y, x};
}

void PointerMove(std::int16_t x, std::int16_t y)
{
    if (HandwritingLayer.pointerMove) HandwritingLayer.pointerMove(x, y);
}

// One axis of a wheel event: the position lowered by the step, at once.
void Scroll(double amount, bool option, std::int32_t (*get)(), void (*set)(std::int32_t, bool))
{
    if (amount == 0 || !get || !set) return;
    // The cast cuts towards zero before Option multiplies: a delta of 0.03 gives 1.2, so 1, and 10
    // with Option, not 12. A delta of 0.02 gives no step.
    std::int32_t step = static_cast<std::int32_t>(amount * HandwritingWheelStep);
    if (option) step *= 10;
    set(get() - step, true);
    Wimp_RefreshWindow(HandwritingWindow);
}

} // namespace

void HandwritingViewPointerMoved(std::int16_t x, std::int16_t y)
{
    StorePointerPosition(PointerPoint{y, x});
    StorePenPosition(x, y);
    PointerMove(x, y);
    if (HandwritingLayer.touchMove) HandwritingLayer.touchMove(HandwritingMouseTouch, x, y);
    if (HandwritingLayer.updateCursor) HandwritingLayer.updateCursor();
}

void HandwritingViewPressed(std::int16_t x, std::int16_t y, int button, int clickCount)
{
    if (button == 0 && clickCount == 0) TrackMouseDown(HandwritingWindow, x, y, kPressCodeSingle);
    // The reset must come before touchBegin, or it would drop the touch this press starts.
    if (HandwritingLayer.resetTouches) HandwritingLayer.resetTouches();
    StorePenPosition(x, y);
    PointerMove(x, y);
    if (HandwritingLayer.touchBegin) HandwritingLayer.touchBegin(HandwritingMouseTouch, x, y, 1);
}

void HandwritingViewReleased(std::int16_t x, std::int16_t y)
{
    StorePenPosition(x, y);
    PointerMove(x, y);
    if (HandwritingLayer.touchEnd) HandwritingLayer.touchEnd(HandwritingMouseTouch, x, y);
}

void HandwritingViewTouched(std::int32_t touch, int phase, std::int16_t x, std::int16_t y)
{
    // The mouse's id is kept for the mouse: a screen that numbers a finger -1 moves it aside.
    if (touch == HandwritingMouseTouch) touch = -2;
    // A phase other than 0 and 1 ends the touch.
    if (phase == 0) {
        if (HandwritingLayer.touchBegin) HandwritingLayer.touchBegin(touch, x, y, 1);
    } else if (phase == 1) {
        if (HandwritingLayer.touchMove) HandwritingLayer.touchMove(touch, x, y);
    } else if (HandwritingLayer.touchEnd) {
        HandwritingLayer.touchEnd(touch, x, y);
    }
    if (HandwritingLayer.updateCursor) HandwritingLayer.updateCursor();
}

void HandwritingViewTouchesCancelled()
{
    if (HandwritingLayer.resetTouches) HandwritingLayer.resetTouches();
}

void HandwritingViewWheel(double dx, double dy, bool option)
{
    if (IsKeyDown(kKeyCommand, 0)) {
        // A zoom request: the larger delta says which way.
        const double d = std::fabs(dy) < std::fabs(dx) ? dx : dy;
        // With dx -3 and dy 2, d is -3 and the window zooms by 4/3; equal sizes take dy. The two
        // factors are reciprocals, so opposite notches cancel out.
        if (d != 0 && HandwritingLayer.wheelPinch && HandwritingLayer.wheelPinch(d))
            return;
        if (d < 0)
            ZoomWindowByFactor(HandwritingWindow, 4.0 / 3.0);
        else if (d > 0)
            ZoomWindowByFactor(HandwritingWindow, 3.0 / 4.0);
        return;
    }
    double h = dx, v = dy;
    // A wheel event that already has a sideways delta keeps both axes; Shift only turns a purely
    // vertical one.
    if (dx == 0 && dy != 0 && IsKeyDown(kKeyShift, 0)) {
        h = dy;
        v = 0;
    }
    Scroll(h, option, HandwritingLayer.getScrollX, HandwritingLayer.setScrollX);
    Scroll(v, option, HandwritingLayer.getScrollY, HandwritingLayer.setScrollY);
}

void HandwritingViewKey(std::uint32_t keyWord)
{
    const std::uint32_t code = TranslateKeyPress(keyWord);
    if (HandwritingLayer.readCancelRequested && HandwritingLayer.readCancelRequested()) return;
    HandwritingWindowKeyCommand(static_cast<std::int32_t>(code));
}

void ResetHandwritingLayerCalls() { HandwritingLayer = HandwritingLayerCalls{}; }
