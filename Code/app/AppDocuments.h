// What the application delegate does without the toolkit: documents handed to the program (from
// the command line or the desktop), the question before quitting, and the floating windows when
// the program leaves or regains the front.
#pragma once

#include "platform/TChar.h"

#include <cstdint>
#include <string>
#include <vector>

extern bool ApplicationRunning;    // set once start-up has finished well
extern uint8_t ApplicationActive;

// Queues the files (up to the queue's 400) and, once the program runs, opens everything queued;
// files that arrive earlier wait for the next request. Answers how many of these were queued.
int OpenDocumentFiles(const std::vector<std::u16string>& paths);
// Whether the program may end now: at once without an output window, else when the question
// about the unsaved score allows it.
bool ApplicationShouldTerminate();
void ApplicationDidResignActive();
void ApplicationDidBecomeActive();
