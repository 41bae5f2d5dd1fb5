// Pen and mouse input on the handwriting area: the pen's state from press to release, the tests
// that tell a tap, a double tap and a flick, the scroll when writing reaches the right edge, and the
// press, drag, release and hold handlers that write ink, select and move strokes.
#pragma once

#include "handwriting/input/InkRecords.h"

#include <cstdint>

// Thresholds in view units at a view scale of 1, timings in milliseconds.
constexpr int32_t kTapDistance = 8;
constexpr int32_t kHoldTrackMovement = 4;
constexpr int32_t kHoldExtent = 5;
constexpr int32_t kDoubleTapDistance = 12;
constexpr int32_t kFlickHeight = 16;
constexpr int32_t kEdgeZone = 20;
constexpr int32_t kRightWritingMargin = 64;
constexpr int32_t kDragStart = 5;
constexpr int32_t kQuickTapMs = 199;
constexpr int32_t kDoubleTapMs = 699;
constexpr int32_t kFlickSampleMs = 49;
constexpr int32_t kPressBounceMs = 21;
constexpr int32_t kStaleReleaseMs = 200;
constexpr int32_t kEdgeScrollStepMs = 10;
constexpr double kFlickSpeed = 2.5;   // view units per ms

// Where and when the pen was last seen, and the step that brought it there.
struct PenStep {
    uint32_t ms = 0;
    int32_t dt = 0, dx = 0, dy = 0;
    int32_t viewX = 0, viewY = 0;
    // From a standing start at (x, y).
    void restart(uint32_t now, int32_t x, int32_t y) { *this = PenStep{now, 0, 0, 0, x, y}; }
    // The step from the last place to (x, y), which becomes the last.
    void record(uint32_t now, int32_t x, int32_t y)
    {
        *this = PenStep{now, static_cast<int32_t>(now - ms), x - viewX, y - viewY, x, y};
    }
};

// The pen's state, program-wide; positions in row units unless named "view".
struct PenInputState {
    bool penDown = false;
    int32_t penKind = 0;
    int32_t pressX = 0, pressY = 0;             // row units
    int32_t pressViewX = 0, pressViewY = 0;     // as handed in (x includes the scroll)
    int32_t viewX = 0, viewY = 0;               // the pen now
    uint32_t pressMs = 0;
    // Tap memory: the last press, the start of the tap sequence and the number of its presses,
    // and the previous tap of a double tap on a bar (0 time: none).
    uint32_t lastPressMs = 0;
    int32_t lastPressViewX = 0, lastPressViewY = 0;
    uint32_t sequenceStartMs = 0;
    int32_t pressCount = 0;
    uint32_t lastTapMs = 0;
    int32_t lastTapViewX = 0, lastTapViewY = 0;
    // The last move, for flicks; and the last drag step, whose place is the point a selection or a
    // strip is moved on from and whose step the momentum of a strip let go.
    PenStep lastMove;
    PenStep drag;
    bool selectionTap = false;
    CInkBar* strayBar = nullptr;        // the bar left behind, to be cleaned of stray strokes
    bool typesetOnRelease = false;
    uint32_t lastActivityMs = 0;
    uint32_t lastReleaseMs = 0;
    bool edgeScrollActive = false;
    uint32_t lastEdgeScrollMs = 0;
};
PenInputState& PenState();

// What pen input asks of the window's other layers; an entry left empty does not take the event
// (or, for the actions, does nothing).
struct PenInputServices {
    bool (*overlayPress)(int32_t x, int32_t y) = nullptr;
    bool (*overlayDrag)(int32_t x, int32_t y) = nullptr;
    bool (*overlayRelease)() = nullptr;
    bool (*menuPress)(int32_t x, int32_t y) = nullptr;
    bool (*menuDrag)(int32_t x, int32_t y) = nullptr;
    bool (*menuRelease)() = nullptr;
    bool (*canvasPress)(int32_t x, int32_t y, bool hold) = nullptr;
    bool (*canvasDrag)(int32_t x, int32_t y) = nullptr;
    bool (*canvasRelease)(int32_t kind) = nullptr;
    int32_t (*currentTool)() = nullptr;                        // 25 when empty
    void (*openSelectionMenu)(int32_t x, int32_t y) = nullptr;
    void (*openBarMenu)(int32_t x, int32_t y) = nullptr;
    void (*openRangeMenu)(int32_t menu, int32_t x, int32_t y) = nullptr;
    bool (*playbackRunning)() = nullptr;
};
PenInputServices& PenInputHooks();
// State and services as at start (tests).
void resetPenInput();

// The clock pen input reads (the view's clock).
uint32_t penNowMs();

// ---- Decisions -----------------------------------------------------------------------------------
// Whether the pen track so far is a tap: one point is; a track made within the quick-tap time that
// stays within the tap distance is; else one that never turns back on x or y and whose extent stays
// within limit view units (-1: the tap distance).
bool isTapTrack(const InkPoint* points, uint32_t count, int32_t limit);
// A tap at (viewX, viewY) at nowMs is the second of a double tap on a bar.
bool isDoubleTap(uint32_t nowMs, int32_t viewX, int32_t viewY);
// The vertical flick speed of a release at nowMs (view units per ms, 0 for no flick).
double releaseFlickSpeed(uint32_t nowMs);
// How far the view scrolls when writing ends at view x penX (0: it does not).
int32_t writingEndScroll(int32_t viewWidth, int32_t penX, bool tap, double staffSpacingInView);
// The press at nowMs and a pending delayed release: 1 the press is swallowed, 2 the release runs
// first, 0 nothing pending.
int32_t pendingReleaseAtPress(uint32_t nowMs);

// ---- Coordinates ---------------------------------------------------------------------------------
void viewToRowPosition(int32_t* x, int32_t* y);
void penRowPosition(int32_t* x, int32_t* y);
int32_t penX();        // the first touch in the view, without the scroll
int32_t penYInArea();  // the first touch's height in the handwriting area

// ---- Handlers ------------------------------------------------------------------------------------
bool onPenPress(int32_t x, int32_t y, int32_t kind);
bool onPenDrag(int32_t x, int32_t y);
bool onPenRelease();
void onPenHold();
void cancelPenGesture();
bool isPenGestureActive();
void edgeAutoScroll(int32_t mode);

// Fills the deferred calls of the pen (release, hold) and of the view's horizontal scrolling, the
// view's scheduling of them, the view state's pen queries and the window glue's pen press and drag.
void installHandwritingPenInput();
