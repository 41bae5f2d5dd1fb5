// What lies at the far end of a notehead's stem: the records the note-value steps share (the four
// stem directions, one record per head and direction, the reused scan area) and the measurement of
// one side of one stem on the page image.
#pragma once

#include "reading/stages/NoteCandidate.h"
#include "reading/task/StaveRecord.h"
#include "text/BitImage.h"

#include <cstdint>

enum StemDirection : int32_t { StemUpLeft = 1, StemUpRight = 2, StemDownLeft = 3, StemDownRight = 4 };

constexpr int32_t kStemEndLines = 5;
constexpr int32_t kStemEndStubs = 10;
constexpr int32_t kScanIntervals = 256;
constexpr int32_t kScanSlants = 23;
constexpr int32_t kScanSteepSlants = 4;
constexpr int32_t kHorizontalSlant = 11;
constexpr int32_t kStemUnits = 4;   // a stem's x is given from the head's edge less this many units

struct TStemEndSide {
    uint8_t lineCount, stubCount, beamCount;
    int16_t lineStart[kStemEndLines], lineEnd[kStemEndLines];
    int16_t stubStart[kStemEndStubs], stubEnd[kStemEndStubs];
    int16_t flagExtent[2];
    int16_t lineWidth[kStemEndLines];
    int32_t slope;
};

// Bits of the record's flag byte.
constexpr uint8_t kSide0HoldsLines = 0x02, kSide1HoldsLines = 0x04;
constexpr uint8_t kSide0Confirmed = 0x10, kSide1Confirmed = 0x01;
inline uint8_t HoldsLinesBit(int32_t side) { return side ? kSide1HoldsLines : kSide0HoldsLines; }
inline uint8_t ConfirmedBit(int32_t side) { return side ? kSide1Confirmed : kSide0Confirmed; }

struct TStemEndRecord {
    TStemEndSide side[2];
    uint8_t flags;
};

struct TStemScanArea {
    int32_t scanStart;
    int16_t runStart[kScanSlants][kScanIntervals], runEnd[kScanSlants][kScanIntervals];
    int32_t runWidth[kScanSlants][kScanIntervals];
    int16_t runCount[kScanSlants];
    int16_t stubStart[kScanSlants][kScanIntervals], stubEnd[kScanSlants][kScanIntervals];
    int16_t stubCount[kScanSlants];
    int16_t steepStart[kScanSteepSlants][kScanIntervals], steepEnd[kScanSteepSlants][kScanIntervals];
    int16_t steepCount[kScanSteepSlants];
    uint8_t mark[kScanSlants];
    uint8_t scanDown;
};

// The four record arrays, index = candidate index, in direction order.
struct StemEndArrays {
    TStemEndRecord* dir[4] = {};
    TStemEndRecord* of(int32_t direction) const { return dir[direction - 1]; }
};
TStemEndRecord* StemRecordOfDirection(const StemEndArrays& arrays, int32_t direction);

// Heads that are measured and arbitrated: the filled ones and the kind without time value.
inline bool IsMeasuredKind(int32_t kind) { return kind < 6 || kind == kHeadFretNumber; }
inline bool IsHeadKind(int32_t kind) { return kind < 7 || kind == kHeadFretNumber; }
inline bool ColumnsOverlap(const TNoteCandidate& a, const TNoteCandidate& b)
{
    return a.left <= b.right && b.left <= a.right;
}
inline int32_t SecondEstimate(const TNoteCandidate& c, int32_t slot) { return ((c.stemOffset[slot] >> 8) & 0xff) - 1; }
inline int32_t OffsetByte(const TNoteCandidate& c, int32_t slot) { return c.stemOffset[slot] & 0xff; }
inline bool HasStemSlot(const TNoteCandidate& c, int32_t slot) { return c.stemLength[slot] >= 1; }
// The stem's x of direction 1-4 with the given unit.
int32_t StemXOfDirection(const TNoteCandidate& c, int32_t direction, int32_t unit);
// A stem's length in pixels: its spaces times the gap taken as twice the half gap.
int32_t StemLengthPixels(int32_t spaces, float halfGap);

// One side (0 left, 1 right) of the stem of candidate i of length pixels at column x, on image (the
// stave's lines erased); page, the image before the erasure, tells a flag's ink the erasure took.
void MeasureStemUp(const BitImage& image, const TNoteCandidate* candidates, int32_t candidateCount, int32_t i,
                   const TStaveRecord* staves, int32_t staveCount, int32_t stave, TStemScanArea& area, int32_t side,
                   int32_t length, int32_t x, const BitImage* page = nullptr);
void MeasureStemDown(const BitImage& image, const TNoteCandidate* candidates, int32_t candidateCount, int32_t i,
                     const TStaveRecord* staves, int32_t staveCount, int32_t stave, TStemScanArea& area, int32_t side,
                     int32_t length, int32_t x, const BitImage* page = nullptr);

// The steps of a measurement, on the page image.
int32_t SlantRunLength(const BitImage& image, int32_t x, int32_t d, int32_t y, int32_t slope);
// False when a run's list of lengths overflowed.
bool ScanSlantRuns(const BitImage& image, TStemScanArea& area, int32_t from, int32_t to, int32_t step, int32_t x,
                   int32_t d, int32_t minRun);
int32_t RunWidthOfLengths(const int32_t* lengths, int32_t count);
int32_t ProbeSlantSegment(const BitImage& image, int32_t x, int32_t d, int32_t points, int32_t y, int32_t spacing,
                          const double* cosRow, const double* sinRow);
void ScanSlantStubs(const BitImage& image, TStemScanArea& area, const int32_t* limitRows, int32_t step, int32_t x,
                    int32_t d);
int32_t ProbeSteepSegment(const BitImage& image, int32_t x, int32_t d, int32_t points, int32_t y, int32_t spacing,
                          const double* cosRow, const double* sinRow);
// The column flags are probed from beside a stem at x, on the side of d (a unit, signed), over the
// rows from from to to by step: x, or a unit inside the far edge of a stem more than two units wide
// (and less than four).
int32_t FlagProbeColumn(const BitImage& image, int32_t x, int32_t d, int32_t from, int32_t to, int32_t step);
// The ink the erasure of a stave's lines took from strokes crossing them, read from the page before
// the erasure: ink within reach of a line of the stave whose column's ink runs on for more than a
// line's thickness (thick rows), so it is no line's own.
struct ErasedLineInk {
    const BitImage* page = nullptr;
    int32_t count = 0;
    int32_t line[6] = {}, reach = 0, thick = 0;   // each line's row at the column
    bool at(int32_t x, int32_t y) const;
};
// The lines of the stave at column x; none without the page.
ErasedLineInk ErasedLineInkAt(const BitImage* page, const TStaveRecord* staves, int32_t stave, int32_t x);
// With erased, one point of a probe on paper where the erasure took ink is passed over.
void ScanSteepRuns(const BitImage& image, TStemScanArea& area, int32_t to, int32_t step, int32_t x, int32_t d,
                   const ErasedLineInk* erased = nullptr);
void DropThinIntervals(TStemScanArea& area, int32_t thickness);
void DropThinStubs(TStemScanArea& area, int32_t limit);
void DropSteepMisfits(TStemScanArea& area, int32_t longest, int32_t earliest);
void KeepRunsReachingStems(TStemScanArea& area, const TNoteCandidate* candidates, int32_t count, int32_t i, int32_t x,
                           int32_t side, float halfGap);
void DropFlagsOnHeads(TStemScanArea& area, const TNoteCandidate* candidates, int32_t count, int32_t x, float halfGap);
void DropIntervalsOnSlurs(TStemScanArea& area, int32_t system, int32_t x, int32_t side, float halfGap);
// Not in the stage's order: long runs, stubs and steep runs whose boxes meet a text box.
struct TextBox { int32_t left, top, right, bottom; };
void DropIntervalsInTexts(TStemScanArea& area, int32_t x, int32_t side, const TextBox* boxes, int32_t boxCount);
int32_t FindChordEndHead(const TNoteCandidate* candidates, int32_t count, int32_t i, bool down);
// The chord's end head as above, also past a wider interval (a sixth, an octave): a head further on
// in the stem's direction, in the same columns, with a stem of its own that way and lying wholly
// before the stem's end row, belongs to the chord too.
int32_t FindChordEndHeadOnStem(const TNoteCandidate* candidates, int32_t count, int32_t i, bool down, int32_t end,
                               int32_t gap);
