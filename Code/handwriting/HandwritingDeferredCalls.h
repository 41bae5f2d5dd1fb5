// The handwriting window's one-shot deferred calls: ids 10000 to 10127, each due at a millisecond
// of the monotonic clock and run once by the window's 0.1 s timer tick, in ascending id order; and
// the event by which the recognition worker hands a finished bar to the main thread.
#pragma once

#include <cstdint>

constexpr int32_t kFirstDeferredCall = 10000;
constexpr int32_t kDeferredCallCount = 128;

// The ids in use and the delays their callers schedule them with.
enum HandwritingDeferredCall : int32_t {
    kCallPenRelease = 10020,          // 201 ms
    kCallPenHold = 10021,             // 350 ms; 200 or 20 ms from horizontal scrolling
    kCallScrollStep = 10030,          // 10 ms
    kCallFlingStep = 10031,           // 10 ms
    kCallHorizontalScrollStep = 10032,
    kCallHorizontalFlingStep = 10033,
    kCallScoreListScrollStep = 10034,
    kCallScoreListFlingStep = 10035,
    kCallTypesetScrollStep = 10036,
    kCallTypesetFlingStep = 10037,
    kCallPaletteStep0 = 10038,
    kCallPaletteStep1 = 10039,
    kCallPaletteFling0 = 10040,
    kCallPaletteFling1 = 10041,
    kCallPlaybackUpdate = 10042,      // 50 ms, then 10 ms
};
constexpr int32_t kPenReleaseDelayMs = 201;
constexpr int32_t kPenHoldDelayMs = 350;
constexpr int32_t kAnimationStepMs = 10;

// Due times, 0 = not scheduled. Touched on the main thread only.
struct DeferredCallTable {
    uint32_t due[kDeferredCallCount] = {};
};
DeferredCallTable& HandwritingDeferredCalls();

// What runs for an id; the window layer installs the handlers at start-up. An empty entry does
// nothing when due.
using DeferredCallHandler = void (*)();
void setDeferredCallHandler(int32_t id, DeferredCallHandler handler);

// Replaces the due time of an id already scheduled; ids outside the table are ignored.
void scheduleDeferredCall(int32_t id, int32_t delayMs);
void cancelDeferredCall(int32_t id);
bool isDeferredCallScheduled(int32_t id);
// Runs every due entry (cleared before its handler runs, so a handler may schedule itself again).
// The clock is read through the view's services.
void handwritingTimerTick();
// Empties the table and forgets the handlers (a new window, tests).
void resetDeferredCalls();

// From the recognition worker: asks the main thread to take over the bar just recognised.
void postReaderEvent();
