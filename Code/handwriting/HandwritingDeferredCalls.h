// The handwriting window's one-shot deferred calls: ids 10000 to 10128, each due at a millisecond
// of the monotonic clock and run once by the window's 0.1 s timer tick, in ascending id order; and
// the event by which the recognition worker hands a finished bar to the main thread.
#pragma once

#include <cstdint>

constexpr int32_t kFirstDeferredCall = 10000;
constexpr int32_t kDeferredCallCount = 129;
constexpr int32_t kBarlinePayloadWords = 23;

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
    kCallRecognitionFollowUp = 10043, // 100 ms, while the score lock is held elsewhere
};
constexpr int32_t kPenReleaseDelayMs = 201;
constexpr int32_t kPenHoldDelayMs = 350;
constexpr int32_t kAnimationStepMs = 10;

// Due times, 0 = not scheduled; the pen's pending delayed release (0 = none) and the payload of the
// barline a press picked up, kept so that the release can tell what the drag changed. Touched on
// the main thread only.
struct DeferredCallTable {
    uint32_t due[kDeferredCallCount] = {};
    uint32_t pendingReleaseMs = 0;
    uint32_t savedBarline[kBarlinePayloadWords] = {};
};
DeferredCallTable& HandwritingDeferredCalls();

// What runs for an id; the window layer installs the handlers at start-up. An empty entry does
// nothing when due.
using DeferredCallHandler = void (*)();
void setDeferredCallHandler(int32_t id, DeferredCallHandler handler);

// Replaces the due time of an id already scheduled; ids outside the table are ignored.
void scheduleDeferredCall(int32_t id, int32_t delayMs);
inline void setDeferredCallDue(int32_t id, int32_t delayMs) { scheduleDeferredCall(id, delayMs); }
void cancelDeferredCall(int32_t id);
bool isDeferredCallScheduled(int32_t id);
void cancelHoldTimer();
// Runs every due entry, or with a non-zero id only that one when due (an entry is cleared before
// its handler runs, so a handler may schedule itself again, for a later tick); then the view
// state's idle step. The clock is read once, through the view's services.
void handwritingTimerTick(int32_t id = 0);
// Whether any entry is scheduled: the window's timer need not run while none is.
bool anyDeferredCallScheduled();
// Empties the table (the handlers stay); the layer's start calls it.
void clearDeferredCalls();
// Empties the table and forgets the handlers (a new window, tests).
void resetDeferredCalls();

// From the recognition worker: asks the main thread to take over the bar just recognised.
void postReaderEvent();
