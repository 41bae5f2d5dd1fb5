// The scanned-page window's background stave search, held back between its hand-over and its
// work: the main thread acts in between, as it may while the search's task runs, and then the work
// and its end run in order, without a thread and without timing.
#pragma once

#include "pages/ScannedWindow.h"
#include "pages/StaveEditing.h"

#include <gtest/gtest.h>

namespace held_stave_search {
inline void (*work)() = nullptr;
inline void (*done)() = nullptr;
}  // namespace held_stave_search

// Starts the search of the shown page, runs `meanwhile`, then the search and its end. The window's
// runner is left unset.
inline void RunStaveSearchHeldBack(void (*meanwhile)())
{
    namespace held = held_stave_search;
    held::work = held::done = nullptr;
    ScannedWindowHooks.runInBackground = [](void (*work)(), void (*done)()) {
        held::work = work;
        held::done = done;
    };
    StartBackgroundStaveSearch();
    ScannedWindowHooks.runInBackground = nullptr;
    ASSERT_TRUE(held::work && held::done) << "the search was not handed to the runner";
    meanwhile();
    held::work();
    held::done();
}
