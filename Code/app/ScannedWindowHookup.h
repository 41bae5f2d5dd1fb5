// Start-up wiring of the scanned-page window's core: the window layer's clients, the Edit menu's
// questions, the output window's link to the page, and the runner that takes the window's stave
// search off the main thread.
#pragma once

// Installs the above; safe to run again.
void InstallScannedWindowCore();

// The background runner: work runs on a task of its own; done runs on the main thread from the
// idle table once work has ended. False (nothing started) while an earlier run is still going.
bool RunScannedWorkInBackground(void (*work)(), void (*done)());
// Whether a run has not yet had its done called.
bool ScannedWorkPending();
