#include "engine/EngineState.h"

TEngineState HandwritingEngine;

void TParseMetrics::SetFromStaveSize(int32_t s, bool scanned)
{
    staveSize = s;
    halfStave = s >> 1;
    // A share that rounds to 0 would make a size test pass everything and a step never advance.
    quarterStave = MaxInt((s + 1) >> 2, 1);
    eighthStave = MaxInt((s + 3) >> 3, 1);
    minComponentSize = TDim<int>(3, 3);
    smallSize = TDim<int>(4, 4);
    scannedInput = scanned;
    wideUpper = 80 * s;
    wideLower = 80 * s / 100;
    narrowUpper = 275 * s / 100;
    narrowLower = scanned ? s / 2 : 34 * s / 100;
    relativePositionPercent = 15;
    minHoleAnalysisSize = TDim<int>(MaxInt(s / 2, 3), MaxInt(s / 2, 3));
    defaultHoleSize = MaxInt(s * s / 16, 1);
    holeCentrePercent = 25;
    smallHoleHeight[0] = MaxInt(s / 2, 1), smallHoleHeight[1] = MaxInt(s, 1);
    stackingGap[0] = MaxInt(s / 4, 1), stackingGap[1] = MaxInt(s / 2, 1);
    endSearchRange = MaxInt(s / 2, 1);
    joinMinimumSize[0] = TDim<int>(MaxInt(s, 1), MaxInt(s, 1));
    joinMinimumSize[1] = TDim<int>(MaxInt(2 * s, 1), MaxInt(2 * s, 1));
    joinSmallSize[0] = TDim<int>(MaxInt(s / 2, 1), MaxInt(s / 2, 1));
    joinSmallSize[1] = TDim<int>(MaxInt(s, 1), MaxInt(s, 1));
    accidentalMinimumDistance = -s * 15 / 100;
}
