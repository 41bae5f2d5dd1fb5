// The handwriting view's touches: presses, moves and releases of the mouse, the pen and touch screens
// kept in a table of five, filtered at the view's edges, the first handed to the pen handlers in the
// handwriting area's coordinates and two turned into a two-finger tap or a pinch; and the last
// pointer position.
#pragma once

#include <cstdint>

// What the bridge hands on to; the window controller fills them. An empty entry is left out (an
// empty open-menu test answers false).
struct HandwritingPenHandlers {
    void (*onPenPress)(int32_t x, int32_t y, int32_t button) = nullptr;
    void (*onPenDrag)(int32_t x, int32_t y) = nullptr;
    void (*onPenRelease)() = nullptr;
    void (*beginTwoFingerTap)(int32_t x, int32_t y) = nullptr;
    void (*pinchStart)(int32_t dx, int32_t dy, int32_t cx, int32_t cy) = nullptr;
    void (*pinchMove)(int32_t dx, int32_t dy, int32_t cx, int32_t cy) = nullptr;
    void (*pinchEnd)() = nullptr;
    bool (*isCanvasMenuOpen)() = nullptr;
    bool (*isScoreListOpen)() = nullptr;
    // Ends the pen capture and the pen drag state.
    void (*endPenCapture)() = nullptr;
};
HandwritingPenHandlers& PenHandlers();

constexpr int kMaxTouches = 5;
constexpr int32_t kTwoTouchIntervalMs = 499;
constexpr int32_t kPinchThreshold = 5;

struct TouchEntry {
    int32_t id = 0;
    int32_t startX = 0, startY = 0;
    int32_t currentX = 0, currentY = 0;
    int32_t startTime = 0;
};
struct TouchTable {
    TouchEntry touches[kMaxTouches];
    int count = 0;
    bool twoFingerCandidate = false;
    bool pinchActive = false;
    int32_t pointerX = 0, pointerY = 0;
};
// Main thread only.
TouchTable& HandwritingTouches();

void onHandwritingTouchDown(int32_t id, int32_t x, int32_t y, int32_t button);
void onHandwritingTouchMove(int32_t id, int32_t x, int32_t y);
void onHandwritingTouchEnd(int32_t id, int32_t x, int32_t y);
void resetHandwritingTouches();
void trackPointerPosition(int32_t x, int32_t y);
int32_t pointerX();
int32_t pointerY();

// Empties the table, the pointer and the handlers (tests, a new window layer).
void resetTouchBridge();
