// Monotonic clocks in hundredths and thousandths of a second, the wall-clock time, the machine's
// processor and memory figures, and repeating timers on the main event loop.
#pragma once

#include <cstdint>

// The monotonic microsecond count divided by 10,000 or 1,000, low 31 bits (they wrap to 0).
int32_t CentisecondClock();
int32_t MillisecondClock();
// Hundredths of a second from an earlier reading of CentisecondClock to now, across the wrap:
// the count wraps some 248 days after the machine started, perhaps while the program runs.
int32_t CentisecondsSince(int32_t then);
// A test's own count in place of the monotonic one for CentisecondClock; none: the real count.
void SetCentisecondClockForTests(int32_t (*clock)());
// While an input event is handled, the moment it happened in MillisecondClock's count; the
// MillisecondClock itself at other times. A busy machine hands a pointer's events over late and in
// bursts, and decisions made of their spacing (a tap, a flick, a double tap) read the moments the
// user made them, not those at which their handlers ran.
int32_t InputEventOrMillisecondClock();
// The event's own time stamp (in milliseconds of the window system's clock; 0 when it has none),
// from when its handling begins to when it ends.
class InputEventMoment {
public:
    explicit InputEventMoment(uint64_t timestampMs);
    ~InputEventMoment();
    InputEventMoment(const InputEventMoment&) = delete;
    InputEventMoment& operator=(const InputEventMoment&) = delete;
};
// The window system's clock runs apart from ours: its stamps are carried over by the smallest lag
// seen (the event handed over soonest after it happened), so that no moment lies after the present
// and the spacing of events is theirs. A stamp that lies more than 10 s behind that lag (a clock of
// another source, or one that jumped) starts the lag again from the present. Answers the moment.
struct InputClockLag {
    bool known = false;
    int64_t lag = 0;
};
int64_t CarryInputEventTime(InputClockLag& clock, int64_t timestampMs, int64_t nowMs);
// Seconds since 1 January 1970 00:00 UTC.
int64_t CurrentTimeSeconds();
// Waits until the tick count (sixtieths of a second) changes; answers the new count.
int32_t WaitForNextTick();

struct CpuInfo {
    int32_t physical = 1;
    int32_t logical = 1;
    int32_t mhz = 2500;
};
// Fills the figures (defaults where the machine does not tell) and answers the physical count.
int32_t GetCpuInfo(CpuInfo* figures = nullptr);
int32_t GetMemorySizeMB();

// Repeating timers on the main event loop, by id; the callback receives the timer's reference.
typedef void (*MacTimerCallback)(void* timerReference);
namespace MacTimer {
// Answers the id, or 0 (with a message) for the id 0 or a window other than none or the main one.
uint32_t SetTimer(uint64_t window, uint32_t id, uint32_t milliseconds, MacTimerCallback callback);
bool KillTimer(uint64_t window, uint32_t id);
void KillAll();
// The window that timers may name besides none (handles below 10).
void SetMainWindow(uint64_t window);
} // namespace MacTimer
