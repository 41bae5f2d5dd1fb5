// Which traced strokes of a seed are hairpin lines, slur or tie curves, or neither: joining the two
// directions' paths, the shape tests, the rejection of strokes through notes, symbols, texts and the
// engine's objects, the resolution of duplicates and the adding to the candidate tables.
#pragma once

#include "reading/stages/CurveTracer.h"
#include "reading/stages/NoteCandidate.h"
#include "reading/stages/RecognisedSymbol.h"
#include "reading/task/StaveRecord.h"
#include "text/TextItems.h"

#include <cstdint>

class StaveLineRows;

// One joined stroke: samples at s = 4h columns from its start column.
struct JoinedStroke {
    int32_t y[2 * kMaxPathSamples];
    uint8_t thick[2 * kMaxPathSamples];
    uint8_t onLine[2 * kMaxPathSamples];
    int32_t count = 0;
};

// Everything one stave's evaluations look at and add to.
struct SeedTables {
    const TStaveRecord* staves = nullptr;
    int32_t staveCount = 0, stave = 0, firstStave = 0;
    int32_t D = 1;                        // the stave's rounded staff space
    int32_t bandTop = 0, bandBottom = 0;  // the stave band widened by W
    TCurveCandidate* curves = nullptr;
    int32_t* curveCount = nullptr;
    int32_t firstCurve = 0, engineCurves = 0;
    TLineCandidate* lines = nullptr;
    int32_t* lineCount = nullptr;
    int32_t firstLine = 0;
    const TNoteCandidate* notes = nullptr;
    int32_t noteCount = 0;
    TRecognisedSymbol* symbols = nullptr;
    int32_t* symbolCount = nullptr;
    const TTextItem* texts = nullptr;
    int32_t textCount = 0;
    const TLongTextItem* longTexts = nullptr;
    int32_t longTextCount = 0;
    int32_t W = 1;                        // the page step
    StaveLineRows* lineRows = nullptr;    // the stave's line rows, asked for once a class of columns
};

struct PathVerdict {
    int32_t kind = 0;   // 0 neither, 1 straight line, 2 curve
    uint8_t apexPosition = 0, apexHeight = 0;
    int32_t apexY = 0;
    bool tooFewSamples = false;   // neither only for want of samples
};

// Joins, judges and adds the best stroke of one seed's traces; the stores' on-line flags are set.
// True when nothing was found and a stroke of the seed was refused only for having too few
// samples, although it is long enough for more than five at half the spacing or less.
bool EvaluateSeedTraces(TTracedPathSet& leftward, TTracedPathSet& rightward, int32_t seedX, int32_t h,
                        const SeedTables& t);
// The verdict on a stroke of spacing 4b; it may trim the stroke and move its start column.
PathVerdict ClassifyTracedPath(JoinedStroke& path, int32_t b, int32_t D, int32_t* startX, int32_t bandTop,
                               int32_t bandBottom);
bool IsPathNotFlat(const int32_t* y, int32_t n, int32_t a);
// True when the stroke must be rejected; rests of codes 70-72 it crosses are deleted.
bool PathTouchesOtherObjects(const JoinedStroke& path, int32_t s, int32_t startX, const SeedTables& t);
