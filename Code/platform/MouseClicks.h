// Pointer and clicks for the core: the click records, the remembered pointer position, the mouse
// tracker that turns a press into a drag, the drag callbacks and the click dispatcher that hands a
// click to the part of the core that owns the window.
#pragma once

#include "platform/Tasks.h"
#include "platform/WindowHandles.h"

#include <cstdint>

// Pointer record: work-area position (y 0 at the top, negative downwards), button code, window and
// icon (-1 for none).
struct MouseBlock
{
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t buttons = 0;
    window_handle window = 0;
    std::int32_t icon = -1;
};

struct MouseClickBlock
{
    std::uint8_t head[8] = {};  // not read by the dispatcher
    MouseBlock mouse;
};

// Button codes of a click record.
enum : std::int32_t
{
    kClickSingle = 1024,
    kClickSingleOption = 256,
    kClickSingleControl = 2,
    kClickDouble = 4,
    kClickDoubleOption = 1,
    kClickDrag = 64,
    kClickDragOption = 16,
    kClickSecondary = 65535,
    kClickOther = 0,
};

constexpr std::int32_t kPressCodeSingle = 104;  // what every view gives TrackMouseDown

struct MouseTrackerState
{
    window_handle window = 0;
    bool pressed = false;
    bool dragging = false;
    std::int32_t x = 0, y = 0;  // view coordinates, y downwards
    std::int32_t time = 0;      // centiseconds
    std::int32_t pressCode = 0;
};
extern MouseTrackerState MouseTracker;

typedef void (*DragCallback)();
struct DragCallbackPair
{
    DragCallback move = nullptr;
    DragCallback end = nullptr;
};
extern DragCallbackPair DragCallbacks;

// The drag mutex: held while the drag callbacks run and by code that draws into a window outside
// its redraw; recursive. Start-up creates it (the drawing set-up's createDragMutex step).
extern MutexHandle DragMutex;
void CreateDragMutex();
void LockDragMutex();  // waits without limit
void UnlockDragMutex();

// A point of the old platform: vertical first, then horizontal.
struct PointerPoint
{
    std::int16_t v = 0, h = 0;
};

// The remembered pointer (y downwards) and the window the pointer is over; the window of the last
// pointer move or drag, handed to idle callbacks.
extern std::int32_t PointerX, PointerY;
extern window_handle PointerWindow;
extern window_handle LastPointerEventWindow;
extern PointerPoint LastPointerEventPosition;

void StorePointerPosition(PointerPoint point);
int Wimp_ReadPointer(MouseBlock* block);  // y negated; buttons and icon left as they were
void ReadPointerPosition(std::int32_t out[2]);

// The last hit test: the window under a screen point (no look-up on this platform) and the point.
struct HitTestRecord
{
    window_handle window = 0;
    PointerPoint point;
};
void RecordHitTest(PointerPoint screenPoint);
HitTestRecord LastHitTest();
void PointToCoordinates(PointerPoint point, std::int32_t* x, std::int32_t* y);
void GlobalPointToLocal(PointerPoint point, std::int32_t* x, std::int32_t* y);

void TrackMouseDown(window_handle window, std::int16_t x, std::int16_t y, std::int32_t pressCode);
// True when this call sent the drag click.
bool TrackMouseDragged(window_handle window, std::int32_t x, std::int32_t y, std::int32_t icon);
void TrackMouseUp(window_handle window);
void CancelMouseTracking();
void SetDragCallbacks(DragCallback move, DragCallback end);
void RefreshDragView(window_handle window);

// Hands a click to its window's handler; true when the press must not become a drag.
bool dispatchMouseClick(MouseClickBlock* block, std::int32_t reserved);

// The centisecond clock of the drag thresholds and the scroller repeat; tests inject their own.
typedef std::int32_t (*CentisecondSource)();
void SetInputClock(CentisecondSource clock);  // none restores the real clock
std::int32_t InputCentiseconds();

void ResetPointerState();
