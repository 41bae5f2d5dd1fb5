// The background recognition of handwriting bars: one worker task that recognises the current bar
// when asked, with the flags the window and the scheduler read, and the scheduler that picks the
// marked bars in turn, on the worker one at a time or all at once on the calling thread. The worker
// is started once per run; after it has ended it is never started again, and waits on it return at
// once.
#pragma once

#include <cstdint>

struct CInkBar;

// What one recognition of the current bar runs; the worker calls it for every request.
using BarRecogniser = void (*)();
void setBarRecogniser(BarRecogniser run);

// The engine's reading of the current bar and the building of its notation records from the
// results; false when the bar could not be read (it is then forgotten). None set: a chosen bar is
// unmarked and handed back without notation.
using BarTranscriber = bool (*)();
void setBarTranscriber(BarTranscriber transcribe);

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

// The bar being recognised (null for none), read and written under HandScoreLock. Setting it also
// copies the recognition option word of the part that owns it (0 with none).
CInkBar* recognitionCurrentBar();
void setRecognitionCurrentBar(CInkBar* bar);
// The option word copied with the current bar: the engine's option flags start from it.
uint32_t recognitionOptionWord();

// Bar flag 3: the bar's recognition may adapt the user profile.
constexpr uint8_t BarMayAdapt = 0x08;

// The scheduler: the marked bar nearest to where the user writes goes to the worker; with three or
// more marked, or synchronous, every marked bar is recognised here with a progress text. False when
// it did not start: no parts, the typeset view shown, the score lock held elsewhere, the worker
// busy. markCurrent marks the current bar first, as an adapting sample with adapt.
bool transcribeAllBars(bool markCurrent, bool synchronous, bool adapt);
// Whether the last transcribeAllBars runs (or ran) its bars as a batch.
bool transcriptionBatchRuns();
// The ink's one-word form: bit 0 synchronous, bit 1 markCurrent, bit 2 adapt.
constexpr int32_t kTranscribeSynchronous = 1, kTranscribeMarkCurrent = 2, kTranscribeAdapt = 4;
void transcribeAllBarsWithFlags(int32_t flags);
// One recognition of the current bar, on the worker or in a batch; then the hand-over event.
void recogniseAndBuildBar();
// The main thread's follow-up of a recognition (the hand-over event, or a batch's end with final):
// typesetting as ink where bars ask for it, then the next marked bar unless a batch runs. A score
// lock held elsewhere puts it off to a deferred call instead of dropping the next bar.
void onBarRecognised(bool final);
// The main thread's part of a recognised bar (its synthetic ink, the view state, the busy flag
// cleared), without scheduling the next bar; false when the score lock is held elsewhere.
bool handOverRecognisedBar(bool final);
// Every bar of every part made fit to be read and converted: a bar with a staff that holds no
// notation records is marked for recognition; a bar without a barline gets a plain one at its end
// (its width fitted) and is marked; of several barline strokes in a bar only the one nearest its
// last committed stroke stays. Without the barline a bar's reading has no bar line to close it.
void repairBars();
// Whether the worker is reading this bar now.
bool workerHoldsBar(const CInkBar* bar);
// The ink's, the view's and the reader event's entries, the worker's recogniser and the retry.
void installRecognitionWorker();

// The marked bar (barFlags bit 0) to recognise next: the current part's current bar, else the bar
// at its index in the nearest other part whose row shows, else the marked bar nearest to it by
// part and bar index. On a tie the lower part and bar win. Null when none is marked.
CInkBar* chooseNextMarkedBar();
