// The engine's program-wide state in one record: the label allocator, the parse under way and its
// metric values (all derived from the stave size), with a reset the tests use, and the parse step
// that sets them.
#pragma once
#include "engine/EngineMetricTable.h"
#include "engine/ValueTypes.h"

#include <cstdint>
#include <vector>

class TParseDispatcher;
class TRegionMap;

// Metric values of a parse. Shares that would round to 0 count as 1.
struct TParseMetrics
{
    int32_t staveSize = 0;     // S, the staff gap of the parse
    int32_t halfStave = 0;     // S >> 1
    int32_t quarterStave = 1;  // (S + 1) >> 2, at least 1
    int32_t eighthStave = 1;   // (S + 3) >> 3, at least 1
    TDim<int> minComponentSize{3, 3};
    TDim<int> smallSize{4, 4};
    bool scannedInput = true;
    // Width limits of the dispatcher's wide and narrow primitive lists.
    int32_t wideUpper = 0, wideLower = 0, narrowUpper = 0, narrowLower = 0;
    int32_t relativePositionPercent = 15;
    // The hole analysis (our values, from the stave size): regions below the minimum size are not
    // analysed; a hole of the default size counts as large while no open-head hole is learned; the
    // picked centre's hole may fall short of the reference size by the percentage; holes lower than
    // a height limit stacked closer than its gap are one symbol's (a flat's or a natural's).
    TDim<int> minHoleAnalysisSize{3, 3};
    int32_t defaultHoleSize = 1;
    int32_t holeCentrePercent = 25;
    int32_t smallHoleHeight[2] = {1, 1};
    int32_t stackingGap[2] = {1, 1};
    // How far the end probes of a line look sideways for a clear column.
    int32_t endSearchRange = 1;
    // The region-joining stage (our values until the metric control learns them): a region below
    // the small size joins any neighbour; the second small size applies beside a neighbour of at
    // least the second minimum size.
    TDim<int> joinMinimumSize[2] = {{1, 1}, {1, 1}};
    TDim<int> joinSmallSize[2] = {{1, 1}, {1, 1}};
    // Accidental attachment: a head must lie further right of its accidental than this (negative:
    // the two may overlap a little).
    int32_t accidentalMinimumDistance = 0;

    // Sets every value from the stave size; ink input changes the narrow lower limit.
    void SetFromStaveSize(int32_t s, bool scanned);
};

struct TEngineState
{
    // Label allocator: shared by every region map, it outlives them.
    std::vector<uint16_t> usedLabels;
    uint16_t currentLabel = 0x9f14;
    uint16_t labelStep = 0x6080;

    TParseDispatcher* currentDispatcher = nullptr;
    TRegionMap* currentRegionMap = nullptr;
    TParseMetrics metrics;
    // Set by the parse step: every threshold of the construct stages, the size factor (percent)
    // and option bit 10 of the parse, which the beam pass reads.
    TEngineMetricTable engineMetrics;
    int32_t sizeFactor = 100;
    bool parseOption10 = false;

    // The largest pixel block a label bitmap may ask for; tests lower it to make allocations fail.
    int64_t largestBitmapBlock = INT32_MAX;

    void Reset() { *this = TEngineState(); }
};

extern TEngineState HandwritingEngine;

// True while the parse reads pen strokes (episode regions), false for a scanned page.
inline bool HNPIsInkInput() { return !HandwritingEngine.metrics.scannedInput; }

// The parse step: a prepared parse becomes the engine's current one, and every metric of the
// engine is set from its stave size, the size of the writing and the kind of input.
// The size factor in percent: 100 near a stave size of 29 pixels at 300 dpi, more for smaller
// writing and less for larger.
int32_t SizeFactorFor(int32_t staveSize, int32_t resolution);

// Publishes the dispatcher as the current parse and sets the stave-size values and the metrics.
void RunParseStep(TParseDispatcher& dispatcher, int32_t staveSize);
// The two halves of the metric step, on the current parse.
void InitEngineMetrics();
void AdjustEngineMetrics();
