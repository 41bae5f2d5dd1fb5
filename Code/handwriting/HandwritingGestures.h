// The pen on the typeset view (page drags, swipes that turn the page, double taps back to the
// handwriting) and the two-finger gestures of every view: the swipe that toggles the typeset view,
// and the pinch that zooms or sets the handwriting area's height. Device-free: the mouse bridge and
// the tests feed the calls.
#pragma once

#include <cstdint>

constexpr int32_t kSwipeStart = 5;
constexpr int32_t kSwipeMaxMs = 100;
constexpr int32_t kGestureStepMs = 20;
constexpr int32_t kPinchZoomStart = 64;
constexpr int32_t kTypesetPinchZoomStart = 8;
constexpr double kMinPinchZoom = 0.5, kMaxPinchZoom = 8.0, kPinchZoomStep = 0.01;

// 0 none, 1 down, 4 horizontal swipe, 5 vertical swipe, 6 cancelled.
struct TwoFingerRecord {
    uint8_t state = 0;
    int32_t startX = 0, startY = 0, lastX = 0, lastY = 0;
    uint32_t lastStepMs = 0;
    int32_t lastDx = 0, lastDy = 0;
};
struct PinchRecord {
    double startDistance = 0;
    int32_t startY = 0;
    bool zooming = false;
    uint32_t lastStepMs = 0;
    double startZoom = 1;
    int32_t startAreaHeight = 0;
};
// The typeset view's pen: state 1 pressed, 3 free drag, 4 page swipe, 6 cancelled swipe.
struct TypesetPenRecord {
    bool penDown = false;
    uint8_t state = 0;
    int32_t pressX = 0, pressY = 0, lastX = 0, lastY = 0;
    uint32_t pressMs = 0, lastStepMs = 0, lastScrollMs = 0;
    int32_t dt = 0, dx = 0, dy = 0;
    uint32_t lastTapMs = 0;
    int32_t lastTapX = 0, lastTapY = 0;
    bool tapMemory = false;
};
TwoFingerRecord& TwoFingers();
PinchRecord& Pinch();
TypesetPenRecord& TypesetPen();

// What the gestures ask of the typeset view, the canvas bar's pan and the menus; an entry left
// empty does nothing (queries answer false or 0).
struct GestureServices {
    bool (*menusTakeGesture)(int32_t x, int32_t y) = nullptr;
    bool (*menusTakeTypesetPress)(int32_t x, int32_t y) = nullptr;
    bool (*menusTakeTypesetRelease)() = nullptr;
    void (*showTypesetView)() = nullptr;
    void (*hideTypesetView)() = nullptr;
    void (*showProgressText)(const char16_t* text) = nullptr;   // null ends it
    double (*typesetZoom)() = nullptr;                          // 1 when empty
    void (*setTypesetZoom)(double zoom, int32_t keepX, int32_t keepY) = nullptr;
    void (*typesetScroll)(int32_t* x, int32_t* y) = nullptr;
    void (*setTypesetScroll)(int32_t x, int32_t y) = nullptr;
    bool (*typesetAtLeftEdge)() = nullptr;
    bool (*typesetAtRightEdge)() = nullptr;
    void (*turnTypesetPage)(int32_t direction) = nullptr;
    void (*startTypesetFling)(int32_t dt, int32_t dx, int32_t dy, int32_t msSinceStep) = nullptr;
    void (*stopTypesetAnimation)() = nullptr;
    void (*jumpToHandwritingBarAt)(int32_t x, int32_t y) = nullptr;
    bool (*editTypesetText)(int32_t x, int32_t y) = nullptr;
    void (*highlightTypesetNoteAt)(int32_t x, int32_t y) = nullptr;
    bool (*typesetPlaying)() = nullptr;
    void (*startPan)(int32_t x, int32_t y) = nullptr;
    void (*continuePan)(int32_t x, int32_t y) = nullptr;
    void (*endPan)(bool fling) = nullptr;
    void (*clearHint)(int32_t hint) = nullptr;
};
GestureServices& GestureHooks();
void resetGestures();

// The overlay modes' zoom for a pinch: the start zoom scaled by the finger distances, cut to 0.01
// steps and held to 0.5 to 8.
double pinchZoom(double distance, double startDistance, double startZoom);
// The strip modes' area height for a pinch.
int32_t pinchAreaHeight(double distance, double startDistance, int32_t startHeight);

bool onTypesetPenPress(int32_t x, int32_t y);
bool onTypesetPenDrag(int32_t x, int32_t y);
bool onTypesetPenRelease();
void startTypesetDrag(int32_t x, int32_t y);
void onTypesetDragMove(int32_t x, int32_t y);
bool endTypesetDrag(bool fling);

void twoFingerDown(int32_t x, int32_t y);
void twoFingerMove(int32_t x, int32_t y);
void twoFingerUp();
void pinchStart(int32_t dx, int32_t dy, int32_t x, int32_t y);
void pinchMove(int32_t dx, int32_t dy, int32_t x, int32_t y);
void pinchEnd();
bool isPinchZooming();
// Command and the wheel: in the strip modes the area's height as a pinch of a tenth per notch
// (towards the user: taller); false elsewhere, where the window's zoom steps.
bool pinchByWheel(double notches);

// The drawing layer's question whether a zoom gesture runs.
void installHandwritingGestures();
