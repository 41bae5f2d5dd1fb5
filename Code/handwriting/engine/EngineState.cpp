/*
 * Holds the engine's global state and derives the sizes and thresholds of a parse from its stave
 * size. RunParseStep publishes the dispatcher and the region map first, because the two metric
 * halves read them from the global record. The first half fills the base table, the second adjusts
 * it and copies some of its limits over the stave-size values.
 */
#include "engine/EngineState.h"

#include "engine/EngineFacade.h"
#include "engine/LabelBitmap.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"

#include <cstdlib>

TEngineState HandwritingEngine;

// For a stave size of 20 the half, quarter and eighth are 10, 5 and 2, and the accidental distance
// is -3. The narrow lower limit is 10 for a page and 6 for pen input.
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

// The size is first brought to 300 dpi, and 26 to 32 pixels give 100. At 300 dpi, size 20 is 31
// percent under 29 and gives 100 + 15 = 115; size 40 is 37 percent over and gives 100 - 9 = 91.
int32_t SizeFactorFor(int32_t staveSize, int32_t resolution)
{
    if (resolution <= 0) resolution = kHNPResolution;
    const int16_t n = int16_t(int64_t(staveSize) * 300 / resolution);
    if (std::abs(n - 29) < 4) return 100;
    const int16_t d = int16_t((int32_t(n) - 29) * 100 / 29);
    return n <= 29 ? 100 - d / 2 : 100 - d / 4;
}

void RunParseStep(TParseDispatcher& dispatcher, int32_t staveSize)
{
    TEngineState& e = HandwritingEngine;
    e.currentDispatcher = &dispatcher;
    e.currentRegionMap = dispatcher.GetRegionMap();
    e.metrics.scannedInput = dispatcher.IsScannedInput();
    e.metrics.staveSize = staveSize;
    const uint64_t options = dispatcher.GetOptions();
    e.parseOption10 = (options >> 10) & 1;
    e.engineMetrics.gStaffMetric4 = uint8_t((options >> 13) & 1);
    InitEngineMetrics();
    AdjustEngineMetrics();
}

// Without a current dispatcher the options count as 0 and the pen width as empty.
void InitEngineMetrics()
{
    TEngineState& e = HandwritingEngine;
    const TParseDispatcher* d = e.currentDispatcher;
    const uint64_t options = d ? d->GetOptions() : 0;
    TEngineMetricInputs in;
    in.staveSize = e.metrics.staveSize;
    in.sizeFactor = 100;
    in.ink = !e.metrics.scannedInput;
    in.inkMetricOption = in.ink && ((options >> 18) & 1);
    in.option14 = (options >> 14) & 1;
    in.penWidth = d ? d->GetInkGap() : kEmptyValue;
    e.sizeFactor = 100;
    // The base set clears the staff flag whatever option bit 13 says.
    e.engineMetrics.Set(in);
}

// Must follow InitEngineMetrics each time: one table value is scaled in place by the size factor,
// so a second run on the same table would scale it twice.
void AdjustEngineMetrics()
{
    TEngineState& e = HandwritingEngine;
    TEngineMetricTable& m = e.engineMetrics;
    const int32_t s = e.metrics.staveSize;
    // Holds these three table values between 1 and 5.
    auto clamp = [](int16_t& v) { v = int16_t(MaxInt(MinInt(v, 5), 1)); };
    clamp(m.gBeamMetric34), clamp(m.gConstructMetric10), clamp(m.gTailedRestMetric1);
    m.gHeadOnStemMetric1 = int32_t(int64_t(s) * 5 * m.gStaffMetric8 / 100);
    m.gHeadOnStemMetric3 = int32_t(int64_t(s) * 5 * m.gBeamMetric31 / 100);
    const TRegionMap* map = e.currentRegionMap;
    const int32_t resolution = map && map->GetBitmap() ? map->GetBitmap()->GetResolution() : kHNPResolution;
    e.sizeFactor = SizeFactorFor(s, resolution);
    m.gTailedRestMetric9 = int32_t(int64_t(e.sizeFactor) * m.gTailedRestMetric9 / 100);
    // The stave-size values of every other stage and the width limits of the primitive lists.
    e.metrics.SetFromStaveSize(s, e.metrics.scannedInput);
    // The table's limits replace the ones just computed, so these lines must stay after
    // SetFromStaveSize.
    e.metrics.wideUpper = m.gBeamMetric8, e.metrics.wideLower = m.gBeamMetric7;
    e.metrics.narrowUpper = m.gStemHeadMetric6, e.metrics.narrowLower = m.gStemHeadMetric5;
    e.metrics.minComponentSize = m.gRegionMetric1, e.metrics.smallSize = m.gRegionMetric2;
}
