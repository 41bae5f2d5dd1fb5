// The handwriting window's view as the core sees it: pointer moves, presses and releases handed on
// to the handwriting layer as touches of the mouse, the scroll wheel moving the handwriting view's
// scroll positions (Shift turns a vertical wheel sideways, Option makes steps ten times as long,
// Command asks for a zoom), and keys that the main menu did not take. The handwriting layer
// installs its calls; while it is absent every call is left out.
#pragma once

#include <cstdint>

struct HandwritingLayerCalls {
    void (*pointerMove)(std::int32_t x, std::int32_t y) = nullptr;   // onHandwritingPointerMove
    void (*touchBegin)(std::int32_t touch, std::int32_t x, std::int32_t y, std::int32_t flag) = nullptr;
    void (*touchMove)(std::int32_t touch, std::int32_t x, std::int32_t y) = nullptr;
    void (*touchEnd)(std::int32_t touch, std::int32_t x, std::int32_t y) = nullptr;
    void (*resetTouches)() = nullptr;
    void (*updateCursor)() = nullptr;   // UpdateHandwritingCursor
    std::int32_t (*getScrollX)() = nullptr;
    std::int32_t (*getScrollY)() = nullptr;
    void (*setScrollX)(std::int32_t position, bool immediate) = nullptr;
    void (*setScrollY)(std::int32_t position, bool immediate) = nullptr;
    bool (*readCancelRequested)() = nullptr;   // a stop of the reading task is pending
    // Command and the wheel as a pinch (notches as the wheel counts them): true when the layer took
    // it (the area's height in the strip modes), else the window zooms.
    bool (*wheelPinch)(double notches) = nullptr;
};
extern HandwritingLayerCalls HandwritingLayer;

// Pen and mouse alike arrive as the mouse.
constexpr std::int32_t HandwritingMouseTouch = -1;
// Pixels of scroll per unit of wheel delta.
constexpr double HandwritingWheelStep = 40;

// x, y: the event's position in the view (y downwards), already cut to 16 bits.
void HandwritingViewPointerMoved(std::int16_t x, std::int16_t y);
// button 0 the primary, 1 the secondary; clickCount as the event gives it.
void HandwritingViewPressed(std::int16_t x, std::int16_t y, int button, int clickCount);
void HandwritingViewReleased(std::int16_t x, std::int16_t y);
// A finger of a touch screen, by the id the screen gives it (never the mouse's): phase 0 down,
// 1 moved, 2 up; a cancelled sequence of touches ends them all.
void HandwritingViewTouched(std::int32_t touch, int phase, std::int16_t x, std::int16_t y);
void HandwritingViewTouchesCancelled();
// dx, dy: the wheel's deltas; option: Option among the event's modifier flags. Command and Shift
// are read from the live key state.
void HandwritingViewWheel(double dx, double dy, bool option);
// A key word (key code in bits 8-15, character in bits 0-7) the main menu did not take.
void HandwritingViewKey(std::uint32_t keyWord);

void ResetHandwritingLayerCalls();
