// The background recognition of handwriting bars: one worker task that recognises the current bar
// when asked, with the flags the window and the scheduler read. The worker is started once per
// run; after it has ended it is never started again, and waits on it return at once.
#pragma once

#include <cstdint>

struct CInkBar;

// What one recognition of the current bar runs; the worker calls it for every request.
using BarRecogniser = void (*)();
void setBarRecogniser(BarRecogniser run);

// Starts the worker task (1 MB stack, weight 100); false when it has ended before or cannot start.
bool startRecognitionWorker();
// Asks the worker to stop and waits until it has; safe to call more than once.
void endRecognitionWorker();
bool recognitionWorkerEnded();
// Ends the worker and forgets that it ran (a new score in the tests).
void resetRecognitionWorker();

// From the moment a bar is chosen until its result has been handled on the main thread.
bool isRecognitionBusy();
// Clearing the busy flag also forgets the current bar.
void setRecognitionBusy(bool busy);
// True once the worker is idle (or has ended); with 0 only asks; false when the time ran out.
bool waitForRecognitionIdle(int32_t timeoutMs);
// Hands the current bar to the worker; it runs the recogniser once.
void requestBarRecognition();

// The bar being recognised (null for none), read and written under HandScoreLock.
CInkBar* recognitionCurrentBar();
void setRecognitionCurrentBar(CInkBar* bar);

// The marked bar (barFlags bit 0) to recognise next: the current part's current bar, else the bar
// at its index in the nearest other part whose row shows, else the marked bar nearest to it by
// part and bar index. On a tie the lower part and bar win. Null when none is marked.
CInkBar* chooseNextMarkedBar();
