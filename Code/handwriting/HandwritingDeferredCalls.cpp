#include "handwriting/HandwritingDeferredCalls.h"

#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/QuiverelState.h"
#include "platform/Clocks.h"
#include "platform/ReaderEvents.h"

namespace {

DeferredCallTable Table;
DeferredCallHandler Handlers[kDeferredCallCount] = {};

int32_t slotOf(int32_t id)
{
    int32_t slot = id - kFirstDeferredCall;
    return slot >= 0 && slot < kDeferredCallCount ? slot : -1;
}

uint32_t now()
{
    return static_cast<uint32_t>(ViewServices().nowMs ? ViewServices().nowMs() : MillisecondClock());
}

} // namespace

DeferredCallTable& HandwritingDeferredCalls()
{
    return Table;
}

void setDeferredCallHandler(int32_t id, DeferredCallHandler handler)
{
    if (int32_t slot = slotOf(id); slot >= 0)
        Handlers[slot] = handler;
}

void scheduleDeferredCall(int32_t id, int32_t delayMs)
{
    int32_t slot = slotOf(id);
    if (slot < 0)
        return;
    uint32_t due = now() + static_cast<uint32_t>(delayMs);
    // 0 means unscheduled; a due time that wraps onto it moves one millisecond on.
    Table.due[slot] = due ? due : 1;
}

void cancelDeferredCall(int32_t id)
{
    if (int32_t slot = slotOf(id); slot >= 0)
        Table.due[slot] = 0;
}

bool isDeferredCallScheduled(int32_t id)
{
    int32_t slot = slotOf(id);
    return slot >= 0 && Table.due[slot] != 0;
}

void cancelHoldTimer()
{
    cancelDeferredCall(kCallPenHold);
}

void handwritingTimerTick(int32_t id)
{
    uint32_t t = now();
    int32_t first = 0, last = kDeferredCallCount - 1;
    if (id != 0) {
        first = last = slotOf(id);
        if (first < 0)
            return;
    }
    // One pass in id order: a handler that re-arms its own entry, even for now, waits for a later tick.
    for (int32_t slot = first; slot <= last; ++slot) {
        uint32_t due = Table.due[slot];
        // The difference, not the raw values: the clock wraps after 49 days of 32-bit milliseconds.
        if (!due || static_cast<int32_t>(t - due) < 0)
            continue;
        Table.due[slot] = 0;
        if (Handlers[slot])
            Handlers[slot]();
    }
    if (id == 0)
        viewStateIdleTick();
}

bool anyDeferredCallScheduled()
{
    for (uint32_t due : Table.due)
        if (due)
            return true;
    return false;
}

void clearDeferredCalls()
{
    Table = {};
}

void resetDeferredCalls()
{
    Table = {};
    for (auto& h : Handlers)
        h = nullptr;
}

void postReaderEvent()
{
    PostReaderEvent(kReaderHandwritingReady);
}
