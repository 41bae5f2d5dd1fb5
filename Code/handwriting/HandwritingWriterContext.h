// What the writer of synthetic ink keeps per staff group of the main score while it writes the
// group's notation into handwriting parts: the target parts and bars, the per-voice horizontal
// cursors in ink units, the clef and key of each staff and the key's accidental at every staff
// position. Main thread, while the writer holds the handwriting score.
#pragma once

#include "handwriting/HandwritingParts.h"
#include "handwriting/input/InkRecords.h"

#include <cstdint>

constexpr int32_t kWriterMaxStaves = 4;
constexpr int32_t kWriterVoices = 4;
constexpr int32_t kStaffPositions = 64;
constexpr uint8_t kKeyFlat = 255;

struct WriterTarget {
    uint8_t part = 0;
    uint8_t staff = 0;
    CInkBar* bar = nullptr;
};

struct NotationWriterContext {
    TCHAR name[kTrackNameUnits] = {};
    int32_t scaleDivisor = 128;
    int16_t staffCount = 1;
    uint8_t partsSetUp = 0;
    WriterTarget targets[kWriterMaxStaves];
    StartSymbolTemplate startTemplate;
    int32_t instrument = kDefaultInstrumentCode;
    // Per staff and voice the time reached in the bar (1,024 units to the whole note).
    uint16_t cursors[kWriterMaxStaves][kWriterVoices] = {};
    uint16_t previousCursors[kWriterVoices] = {};
    int16_t firstNoteX = 0;   // the bar's note origin x
    // The time signature in force and the ids of the items written.
    uint16_t numerator = 4, denominator = 4;
    int32_t nextItemId = 1;
    uint16_t lastEventStart = 0;   // the time position of the last note or rest written
    uint8_t clefCode[kWriterMaxStaves] = {};
    uint8_t keyKind = 0;    // 1 sharps, otherwise flats
    uint8_t keyCount = 0;   // 0 to 7
    uint8_t keyAccidentals[kWriterMaxStaves][kStaffPositions] = {};
    int32_t largestReference = 0;
    uint32_t barState[kWriterMaxStaves] = {};
};

// Asks the largest symbol reference in use in a bar (the recognition driver's count); 0 when empty.
extern int32_t (*WriterLargestReference)(const CInkBar* bar);

void initWriterContext(NotationWriterContext* c, const CInkBar* bar);
void resetWriterContextForBar(NotationWriterContext* c, const CInkBar* bar);
void computeKeyAccidentals(NotationWriterContext* c);
// allowTwoStaffParts: whether the view allows a two-staff part at its current size.
bool setUpTargetParts(NotationWriterContext* c, bool allowTwoStaffParts);
bool advanceTargetBars(NotationWriterContext* c);
int32_t toInkUnits(const NotationWriterContext* c, double distance);
uint16_t advanceCursor(NotationWriterContext* c, int32_t staff, int32_t voice, double distance);
void advanceAllCursors(NotationWriterContext* c, double distance);
uint16_t staffCursorMax(const NotationWriterContext* c, int32_t staff);
uint16_t allStaffCursorMax(const NotationWriterContext* c);
int32_t maxCursorAdvance(const NotationWriterContext* c);
void freeWriterItems(NotationWriterContext* c);
double parseDouble(const char* text);
