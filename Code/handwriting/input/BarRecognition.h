// One bar of the handwriting score read by the engine: its strokes as pixel masks on a page round
// the bar, the parameter block of what is in force there, the user profile in and out, the parse,
// and the results written back as the strokes' interpretation items; then the bar's notation built
// from those items through the interpretation of read pages, into the reading streams. Runs on the
// recognition worker, or on the main thread in a batch, one bar at a time.
#pragma once

#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/InkRecords.h"

#include <cstdint>
#include <vector>

struct StreamBufferSet;
struct THNPParameterBlock;

// The page of the bar being recognised: origin, bitmap size and its staves, page-relative.
RecognitionPage& CurrentRecognitionPage();
// The key signature written in the bar itself and the one of the same bar in the other parts, as
// they were when the recognition began.
struct SavedBarKeys {
    InkKeySigPayload own, others;
};
SavedBarKeys& SavedRecognitionKeys();

// Sets up the page for the recognition bar; false with no bar or nothing the engine should see
// (a bar without ink still has its page set up, for its symbols).
bool prepareRecognitionPage(RecognitionPage* page);
// The engine's parameter block for the recognition bar (pen, time, key, start x, clefs, options).
void fillRecognitionParameters(THNPParameterBlock* block);
// The option flags for the part's option word; blocking is set when a shape stroke not yet
// recognised lies in the bar.
uint64_t recognitionOptionFlags(uint32_t optionWord, uint8_t firstClefKind, bool severalVoices, bool blocking);

// Counts the strokes carrying a note item; true when a shape stroke not yet recognised blocks.
bool countNoteStrokes(CInkBar* bar, int32_t* userCount, int32_t* allCount);
// Whether this recognition may adapt the profile; counts adapting bars.
bool prepareAdaptation();
// Masks and ink totals of the bar's strokes; a stroke whose mask cannot be made gets none and is
// not read.
void buildStrokeMasks();
void freeStrokeMasks();
bool feedBarStrokes();
bool offerKnownSymbols();

// The engine on the recognition bar; true when it was handled (read, or nothing to read). The
// engine stays alive for the bar building.
bool recogniseBar();
bool recognitionEngineAlive();
void freeRecognitionEngine();

// Distinct voices of the notes in the reading streams of the page's staves.
int32_t countStreamVoices();
// The recognised bar's items through the interpretation into the reading streams; false while a
// page is read or without a bar.
bool buildBarFromResults();

// A note head of a bar by its staff and box.
struct BarNoteHead {
    uint8_t staff = 0;
    InkRect rect;
};
// The recognised bar's given heads alone, in the clef, key and time they stand in, through the
// interpretation as the bar's reading takes them: one stream a staff of the recognition page in
// the buffers' slots from 1 (slot 0 empty), each ended by the end item. The interpretation and the
// reading streams are the main score's again afterwards. False when none of the heads was emitted.
bool emitBarHeadsAsStreams(CInkBar* bar, const std::vector<BarNoteHead>& heads, StreamBufferSet& out);

// One whole reading of the recognition bar: the engine, the bar building, the notation records.
// False when the bar could not be read.
bool transcribeRecognitionBar();
// Fills the worker's transcriber.
void installBarTranscriber();
