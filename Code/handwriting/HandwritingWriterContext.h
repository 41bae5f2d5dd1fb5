// What the writer of synthetic ink keeps per staff group of the main score while it writes the
// group's notation into handwriting parts: the target parts and bars, the per-voice horizontal
// cursors in ink units, the clef and key of each staff and the key's accidental at every staff
// position. Main thread, while the writer holds the handwriting score.
#pragma once

#include "handwriting/HandwritingParts.h"
#include "handwriting/input/InkRecords.h"
#include "handwriting/input/InkStandardSymbols.h"

#include <cstdint>
#include <vector>

constexpr int32_t kWriterMaxStaves = 4;
constexpr int32_t kWriterVoices = 4;
constexpr int32_t kStaffPositions = 64;
constexpr uint8_t kKeyFlat = 255;

struct WriterTarget {
    uint8_t part = 0;
    uint8_t staff = 0;
    CInkBar* bar = nullptr;
};

// A chord of a note group being collected, as the synthetic ink draws it.
constexpr int32_t kChordNotes = 32;
constexpr int32_t kChordArticulations = 8;
struct InkChordNote {
    uint8_t position = 0;     // half spacings, 32 the middle line, growing upwards
    uint8_t dots = 0;
    uint8_t accidental = 0;   // 1-7, 0 none
    int32_t tieEndX = 0;      // 0: no tie
    uint8_t side = 0;         // 2 right of the stem's anchor, 3 left (set when drawn)
    InkRect headRect;         // the head item's rectangle, set when drawn
    int32_t headId = 0;
};
struct InkChord {
    uint8_t headType = 0;     // 0 filled, 1 open, 3 cross, 16 small
    uint8_t valueCode = 0;    // 0 128th to 7 whole
    uint8_t mark = 0;         // 1 fermata, 5 staccato dot, 6 wedge
    uint8_t articulationCount = 0;
    uint8_t articulations[kChordArticulations] = {};
    uint8_t direction = 8;    // 0 down, 1 up, 4 and 8 undecided, 7 no stem
    uint8_t beamFlag = 0;     // a single chord's flags drawn as beam stubs
    uint8_t beamSide = 0;     // 2: the stubs point left
    uint8_t noteCount = 0;
    InkChordNote notes[kChordNotes];
    uint16_t position = 0;
    int32_t x = 0;
    // Smallest y, smallest x offset, largest y, largest x offset of the stem.
    InkRect stemExtent = EmptyUnionRect;
    uint8_t entryVoice = 0;   // staff entry in the low 4 bits, voice in bits 4-7
};
constexpr int32_t kWriterGroups = kWriterMaxStaves * kWriterVoices;
constexpr int32_t kWriterSpanSlots = 4;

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
    // Per group (staff entry x 4 + voice) the chords waiting for their group to be drawn.
    std::vector<InkChord> pendingChords[kWriterGroups];
    // Open slurs per staff entry, voice and slot: the start time, bit 31 set above the notes.
    uint32_t slurStarts[kWriterMaxStaves][kWriterVoices][kWriterSpanSlots] = {};
    // The hairpin being written: 0 crescendo, 1 diminuendo; its start, bit 31 set above the staff.
    uint8_t hairpinKind = 0;
    uint32_t hairpinStart = 0;
    // The staff of the main score being walked: its entry among the part's staves, the part's
    // opening symbols as met so far, and the mapping of its page onto the handwriting row (the
    // item-rectangle index of the current item, the origins and the page's staff height).
    uint8_t ownEntry = 0;
    PartHeader header;
    int32_t positionIndex = 0;
    int32_t xOrigin = 0, yOrigin = 0, pageStaffHeight = 0, xShift = 0;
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
