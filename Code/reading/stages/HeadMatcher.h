// The head matcher of the notehead stage: does a black or white note head of the expected size sit
// in a head window with its left edge at a given column? It delimits the head's box on the 1-bit
// page image, scores a black head against the "Notation" reference blocks and a white one by the
// spread of its ink, and keeps the best box per head shape in the caller's slots.
#pragma once

#include "reading/task/StaveRecord.h"

#include <cstdint>
#include <vector>

// One result slot; slot k belongs to head shape k (0 black, 1 white, 2 whole, 3 breve, 4 a further
// black shape).
struct NoteheadMatch {
    int32_t top, bottom, left;
    int16_t right;
    int32_t score;
    uint8_t isSmall;
};
constexpr int32_t kNoteheadSlots = 8;

// What one reading run's notehead stage shares with its matcher.
struct NoteheadRun {
    int32_t HeadWidthEstimate = 0;   // expected width of a black head, set before each sweep
    int32_t pageWidth = 0, pageHeight = 0;
    int32_t unit = 1;                // the stave's thickness unit T
    int64_t matcherCalls = 0;        // for the benchmark
    // Engine objects overlapping a box of stave n (-1 none); null: the engine has none.
    int32_t (*engineObjectInBox)(const TStaveRecord* staves, int32_t count, int32_t n, int32_t xFrom, int32_t yFrom,
                                 int32_t xTo, int32_t yTo, int32_t exclude, int32_t margin) = nullptr;
    // The matcher's measure of a page column between a head's top and bottom rows (its ink above
    // and below their middle, its longest run and that run's middle), the latest one per column. A
    // matcher is asked at each column of a window and again a few columns on, over the same rows:
    // while columnsKept is set (the notehead stage sets it for one stave's sweeps, its page unchanged
    // meanwhile) a column measured before over the same rows is not measured again.
    struct KeptColumn {
        // The measure's page, sample step, line thickness and space height as keptContext's number
        // (0 for none), and its rows as top << 32 | bottom.
        uint32_t context = 0;
        int64_t rows = 0;
        int32_t upper = 0, lower = 0, runBest = 0, runMiddle = 0;
        // The shares the sweeps compare, of the whole column and of its halves (the stave line's
        // thickness taken off), which depend on the rows and the line thickness alone.
        int32_t share = 0, upperShare = 0, lowerShare = 0;
        // Whether a stem leaves the rows' top or bottom here, and whether the column is a breve's
        // bar beside them (-1 while not yet asked).
        int8_t stem = -1, bar = -1;
    };
    std::vector<KeptColumn> keptColumns;
    bool columnsKept = false;
    // The page, step, thickness and space height the latest call measured its columns with, and
    // their number, a new one (the count of such changes) whenever one of them changes: a kept
    // column is compared with a call's by number and rows alone.
    struct KeptContext {
        const uint8_t* image = nullptr;
        int32_t step = 0, lineThickness = 0, spaceHeight = 0;
        uint32_t number = 0;
    };
    KeptContext keptContext;
    // The last engine object found while columnsKept is set (the engine's results unchanged
    // meanwhile): a query over the same rows from a column between where it was found and the
    // object's right edge meets that object too. The stage clears it with the kept columns.
    struct EngineHit {
        decltype(engineObjectInBox) call = nullptr;
        const TStaveRecord* staves = nullptr;
        int32_t count = 0, stave = 0, yFrom = 0, yTo = 0, exclude = 0, margin = 0, from = 0, end = 0;
    };
    EngineHit engineHit;
};

// How many of a row's pixels c, c + step, ... up to last are ink (0 <= c, last inside the row of
// rowBytes bytes, step at least 1), read up to 64 pixels at a time.
int32_t InkSamples(const uint8_t* row, int32_t rowBytes, int32_t c, int32_t last, int32_t step);

// The stave-position tests of a window from step s to s + 2 (false for TAB and unknown kinds).
bool StepTopOnLine(const TStaveRecord& stave, int32_t step);
bool StepBottomOnLine(const TStaveRecord& stave, int32_t step);
bool StepCentredOnLine(const TStaveRecord& stave, int32_t step);

constexpr int32_t kNotationWorkBytes = 8196, kNotationWideWorkBytes = 16392;

// image: 1 bit per pixel, rows stride bytes apart. True when a shape survived (its slot changed).
bool MatchNoteheadAt(NoteheadRun& run, const uint8_t* image, int32_t x, int32_t windowTop, int32_t windowBottom,
                     int32_t spaceHeight, int32_t stride, int32_t lineThickness, int32_t step, bool skip,
                     int32_t fineStep, NoteheadMatch* slots, uint8_t* work1, uint8_t* work2, uint8_t* work3,
                     const TStaveRecord* staves, int32_t staveCount, int32_t stave, bool smallPass, bool percussion);

// The best "Notation" score (0-100) of a run descriptor over the notehead blocks that serve a
// window centred on a line or not.
int32_t ScoreHeadDescriptor(const uint8_t* descriptor, bool centredOnLine, uint8_t* work1, uint8_t* work2,
                            uint8_t* work3);
