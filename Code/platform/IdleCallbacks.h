// The idle-callback table: at most 128 callbacks that the main window's timer runs every 0.2 s on
// the main thread (periodic work such as auto-scrolling, delayed refreshes, playback following).
#pragma once

#include "platform/WindowHandles.h"

#include <cstdint>

// The record handed to a callback: a null event and the window of the last pointer move or drag.
struct IdleEventRecord
{
    std::uint8_t reason = 0;
    window_handle window = 0;
};

typedef bool (*IdleCallback)(IdleEventRecord* event, std::uint64_t serial);

struct IdleCallbackEntry
{
    std::uint8_t pauseFlag;  // not 0: kept, but not run
    std::uint64_t owner;
    std::uint32_t key;
    IdleCallback callback;
    std::uint64_t serial;
};

constexpr int kIdleTableSize = 128;
constexpr std::uint64_t kIdleSerialLimit = 65536;  // serials run 1 to 65,536, then from 1 again

struct IdleCallbackTable
{
    IdleCallbackEntry entries[kIdleTableSize];
    std::int32_t count;
};

extern IdleCallbackTable IdleCallbacks;
extern std::uint64_t CurrentIdleOwner;
extern std::uint32_t CurrentIdleKey;

// The window argument is not used; it names the window on whose behalf the work runs.
bool registerIdleCallback(std::uint8_t pauseFlag, window_handle window, std::uint32_t key,
                          IdleCallback callback);
bool removeIdleCallback(std::uint8_t pauseFlag, window_handle window, std::uint32_t key,
                        IdleCallback callback);
// Empties the table and sets the current owner and key to 99 (start-up).
void resetIdleCallbacks();
// Runs the due callbacks; true when at least one was called.
bool runIdleCallbacks(std::uint64_t owner, std::uint32_t key);

// For tests: also restarts the serial counter at 1.
void ResetIdleCallbackState();
