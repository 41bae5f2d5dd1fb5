/*
 * Keeps a process-wide, ordered list of callbacks and runs those that match an owner and key.
 * Registering stamps an entry with the current owner, which is also part of its identity, so
 * removal finds it only while the same owner is current. A run walks the shared table in
 * registration order and tolerates callbacks that change it.
 */
#include "platform/IdleCallbacks.h"

#include "platform/MouseClicks.h"
#include "platform/WindowSystem.h"

IdleCallbackTable IdleCallbacks = {};
std::uint64_t CurrentIdleOwner = 99;
std::uint32_t CurrentIdleKey = 99;

namespace {
std::uint64_t serialCounter = 1;
}

bool registerIdleCallback(std::uint8_t pauseFlag, window_handle window, std::uint32_t key,
                          IdleCallback callback)
{
    if (IdleCallbacks.count >= kIdleTableSize) {
        ReportWindowMessage("ER_maxevents");
        return false;
    }
    // Dropping an equal entry first prevents duplicates; the renewed one goes to the end with a
    // new serial. The pause flag is compared too, so a paused and an unpaused entry can coexist.
    removeIdleCallback(pauseFlag, window, key, callback);
    IdleCallbacks.entries[IdleCallbacks.count++] =
        IdleCallbackEntry{pauseFlag, CurrentIdleOwner, key, callback, serialCounter};
    serialCounter = serialCounter >= kIdleSerialLimit ? 1 : serialCounter + 1;
    return true;
}

bool removeIdleCallback(std::uint8_t pauseFlag, window_handle, std::uint32_t key,
                        IdleCallback callback)
{
    IdleCallbackTable& t = IdleCallbacks;
    for (std::int32_t i = 0; i < t.count; ++i) {
        const IdleCallbackEntry& e = t.entries[i];
        if (e.pauseFlag == pauseFlag && e.owner == CurrentIdleOwner && e.key == key &&
            e.callback == callback) {
            // Closing the gap by shifting keeps the remaining entries in registration order.
            for (std::int32_t j = i + 1; j < t.count; ++j)
                t.entries[j - 1] = t.entries[j];
            --t.count;
            return true;
        }
    }
    return false;
}

void resetIdleCallbacks()
{
    IdleCallbacks.count = 0;
    CurrentIdleOwner = 99;
    CurrentIdleKey = 99;
}

bool runIdleCallbacks(std::uint64_t owner, std::uint32_t key)
{
    bool ran = false;
    // The count is read again after every call: a callback may add or remove entries, itself
    // included. An entry that moves down into the place of one that removed itself waits for the
    // next tick.
    for (std::int32_t i = 0; i < IdleCallbacks.count; ++i) {
        // A copy, because the callback may shift or overwrite this slot.
        const IdleCallbackEntry e = IdleCallbacks.entries[i];
        if (e.pauseFlag != 0)
            continue;
        // An entry passes if its owner is either the caller's or the current one; the key is
        // tested the same way, independently.
        if (e.owner != owner && e.owner != CurrentIdleOwner)
            continue;
        if (e.key != key && e.key != CurrentIdleKey)
            continue;
        IdleEventRecord event;
        event.reason = 0;
        event.window = LastPointerEventWindow;
        if (e.callback)
            e.callback(&event, e.serial);
        ran = true;
    }
    return ran;
}

void ResetIdleCallbackState()
{
    resetIdleCallbacks();
    serialCounter = 1;
}
