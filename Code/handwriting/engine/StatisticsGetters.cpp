// What the stages read back of the user's statistics: each value with the contexts it may be
// merged from; nothing here learns.
#include "engine/EngineState.h"
#include "engine/ParseDispatcher.h"
#include "engine/ParseStatistics.h"
#include "engine/RegionMap.h"

#include <cmath>
#include <numbers>

namespace {

// Means smaller than this count as nothing learned.
constexpr double kNotLearned = 1e-5;

// The pen width the pen input's map was set up with.
double SetUpPenWidth()
{
    // The running parse's map comes first, then the engine's current one; with neither the width
    // is 0.
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    const TRegionMap* map = d && d->GetRegionMap() ? d->GetRegionMap() : HandwritingEngine.currentRegionMap;
    return map ? double(map->GetSizeThreshold()) : 0.0;
}

// Rounds halves up, so 12.5 gives 13; values under the threshold, negative ones included, give 0.
int32_t RoundedWidth(double w) { return w < kNotLearned ? 0 : int32_t(w + 0.5); }

// An open head: its skin on both sides round a round hole of the mean pixel count.
double OpenHeadWidth(const TDim<int>& skin, int32_t pixels)
{
    // The hole's radius follows from its area as a circle, cut to whole pixels, and the mean skin
    // is added before doubling. Skins 3 and 5 with 320 pixels give (4 + 10) * 2 = 28.
    return ((skin.width + skin.height) * 0.5 + std::trunc(std::sqrt(pixels / std::numbers::pi))) * 2;
}

}  // namespace

// Pen input ignores direction and context, since its width is set rather than measured. For scans
// the context picks the beamed or unbeamed samples. Other contexts merge both for horizontal
// strokes and all four sets for both directions, but vertical strokes answer 0 to a context they
// don't list, so a new context needs its own case there.
double TParseStatistics::GetStrokeThicknessMean(int32_t direction, uint32_t context) const
{
    if (HNPIsInkInput()) return SetUpPenWidth();
    switch (direction)
    {
    case kStatHorizontal:
        if (context == kStatBeamed) return beamedThicknessH.GetMean();
        if (context == kStatUnbeamed) return unbeamedThicknessH.GetMean();
        return MergeStats(beamedThicknessH, unbeamedThicknessH).GetMean();
    case kStatVertical:
        if (context == kStatBeamed) return beamedThicknessV.GetMean();
        if (context == kStatUnbeamed) return unbeamedThicknessV.GetMean();
        if (context == kStatEither) return MergeStats(beamedThicknessV, unbeamedThicknessV).GetMean();
        if (context == kStatBarline) return barlineThickness.GetMean();
        return 0;
    case kStatBothDirections:
        if (context == kStatBeamed) return MergeStats(beamedThicknessH, beamedThicknessV).GetMean();
        if (context == kStatUnbeamed) return MergeStats(unbeamedThicknessH, unbeamedThicknessV).GetMean();
        // Vertical strokes of both kinds plus unbeamed horizontal ones; beamed horizontal
        // thickness stays out of the mean.
        if (context == kStatAllButBeamedH)
            return MergeStats(MergeStats(unbeamedThicknessH, unbeamedThicknessV), beamedThicknessV).GetMean();
        return MergeStats(MergeStats(MergeStats(beamedThicknessH, unbeamedThicknessH), beamedThicknessV),
                          unbeamedThicknessV)
            .GetMean();
    default: return 0;
    }
}

int32_t TParseStatistics::GetStrokeThickness(int32_t direction, uint32_t context) const
{
    return int32_t(GetStrokeThicknessMean(direction, context) + 0.5);
}

// Bit 0 of flags asks for an open head, whose width is computed from skin and hole; bit 0x100 then
// selects the unstemmed samples. That path ignores the context and leaves maxOut unwritten, so a
// caller wanting the maximum must initialise it.
int32_t TParseStatistics::GetBulbHeadWidth(uint32_t context, uint32_t flags, int32_t* maxOut) const
{
    if (flags & 1)
    {
        const bool stemmed = !(flags & 0x100);
        return RoundedWidth(OpenHeadWidth(GetOpenHeadSkin(stemmed), GetOpenHeadClosureMean(stemmed)));
    }
    double max = 0, mean = 0;
    if (context == kStatBeamed)
        mean = beamedBulbHeadWidth.GetMeanAndMax(max);
    else if (context == kStatUnbeamed)
        mean = unbeamedBulbHeadWidth.GetMeanAndMax(max);
    else
        mean = MergeStats(unbeamedBulbHeadWidth, beamedBulbHeadWidth).GetMeanAndMax(max);
    if (maxOut) *maxOut = int32_t(max + 0.5);
    return RoundedWidth(mean);
}

int16_t TParseStatistics::GetOpenHeadClosureMean(bool stemmed) const
{
    // The fraction is cut off, not rounded.
    return int16_t((stemmed ? openHeadClosureStemmed : openHeadClosureUnstemmed).GetMean());
}

TDim<int> TParseStatistics::GetOpenHeadSkin(bool stemmed) const
{
    const auto& x = stemmed ? skinStemmedX : skinUnstemmedX;
    const auto& y = stemmed ? skinStemmedY : skinUnstemmedY;
    return {int32_t(x.GetMean() + 0.5), int32_t(y.GetMean() + 0.5)};
}

TDim<int> TParseStatistics::GetOpenHeadSkinWithMax(bool stemmed, TDim<int>* maxOut) const
{
    const auto& x = stemmed ? skinStemmedX : skinUnstemmedX;
    const auto& y = stemmed ? skinStemmedY : skinUnstemmedY;
    double maxX = 0, maxY = 0;
    const double meanX = x.GetMeanAndMax(maxX), meanY = y.GetMeanAndMax(maxY);
    // The maxima are cut to whole pixels while the means are rounded, so with a mean and maximum
    // both at 4.6 the mean reads 5 and the maximum 4.
    if (maxOut) maxOut->Set(int32_t(maxX), int32_t(maxY));
    return {int32_t(meanX + 0.5), int32_t(meanY + 0.5)};
}

// Falls back when the exact kind's mean is below one pixel. The fallback merges the beamed and
// unbeamed solid widths, for open heads as well, so open samples count just for their own kind.
int32_t TParseStatistics::GetLedgerWidth(bool beamed, bool open) const
{
    const auto& own = beamed ? (open ? ledgerWidthBeamedOpen : ledgerWidthBeamedSolid)
                             : (open ? ledgerWidthUnbeamedOpen : ledgerWidthUnbeamedSolid);
    const int32_t w = int32_t(own.GetMean());
    return w != 0 ? w : int32_t(MergeStats(ledgerWidthBeamedSolid, ledgerWidthUnbeamedSolid).GetMean());
}

int32_t TParseStatistics::GetLedgerSeparation(bool open) const
{
    const int32_t s = int32_t((open ? ledgerSeparationOpen : ledgerSeparationSolid).GetMean());
    // A kind whose own mean comes to 0 borrows from both kinds merged.
    return s != 0 ? s : int32_t(MergeStats(ledgerSeparationSolid, ledgerSeparationOpen).GetMean());
}

int32_t TParseStatistics::GetBeamedStemSeparation() const { return int32_t(beamedStemSeparation.GetMean()); }

bool TParseStatistics::GetBeamFitQuality(int16_t* hMean, int16_t* vMean, int16_t* hMax, int16_t* vMax) const
{
    int16_t hm = 0, vm = 0;
    // GetMeanAndMax returns the mean and fills its argument with the maximum, so both calls must
    // come before hm and vm are copied out. Each output may be null.
    const int16_t h = beamHFitQm.GetMeanAndMax(hm), v = beamVFitQm.GetMeanAndMax(vm);
    if (hMean) *hMean = h;
    if (vMean) *vMean = v;
    if (hMax) *hMax = hm;
    if (vMax) *vMax = vm;
    return true;
}

double TParseStatistics::GetObliqueSlope() const
{
    const double s = obliqueSlope.GetMean();
    // The test is on magnitude, so negative slopes pass through; a slope near 0 is replaced by 1,
    // one row per column.
    return std::fabs(s) < kNotLearned ? 1.0 : s;
}

int16_t TParseStatistics::GetSuspectOffsidePercent() const
{
    // Under ten heads the share is too coarse to use: 3 suspects among 9 heads still answer 0.
    return headCount.Get() < 10 ? 0 : PercentOfShort(suspectOffsideCount.Get(), headCount.Get());
}

int16_t TParseStatistics::GetObliqueStemPercent() const
{
    return PercentOfShort(obliqueStemCount.Get(), bulbStemCount.Get());
}

TDim<int> TParseStatistics::GetDetachedBulbDim() const { return detachedBulbDim.GetMean(); }

// Changes the statistics as well as reading them: outliers leave the two sideways ranges first, so
// the means and maxima below, and later reads by GetDetachedRangeMean, come from the trimmed
// samples. The vertical ranges and the beam gap are read untrimmed.
bool TParseStatistics::GetDetachedRanges(TDetachedRanges& out)
{
    detachedHeadSideRangeX.DropOutlier(250);
    detachedOffSideRangeX.DropOutlier(250);
    out.headSide = detachedHeadSideRangeX.GetMeanAndMax(out.headSideMax);
    out.offSide = detachedOffSideRangeX.GetMeanAndMax(out.offSideMax);
    out.rangeY = detachedBulbRangeY.GetMeanAndMax(out.rangeYMax);
    out.rangeOfHeight = detachedBulbRangeOfHeightY.GetMeanAndMax(out.rangeOfHeightMax);
    out.beamGap = beamToStemGap.GetMeanAndMax(out.beamGapMax);
    return true;
}

int32_t TParseStatistics::GetDetachedRangeMean() const
{
    const TMeanMaxStat<int> once = MergeStats(detachedOffSideRangeX, detachedHeadSideRangeX);
    // Each side enters the merge twice, so neither is counted more often than the other.
    return MergeStats(MergeStats(once, detachedHeadSideRangeX), detachedOffSideRangeX).GetMean();
}

int32_t TParseStatistics::GetGripWidth(int32_t* maxOut) const
{
    int32_t max = 0;
    const int32_t mean = gripWidth.GetMeanAndMax(max);
    if (maxOut) *maxOut = max;
    return mean;
}

// The means are those LearnFromAccidental feeds, one set per kind. The outputs are written
// whatever the result; true means each of the three kinds has a size, so a caller comparing kinds
// must check it first.
bool TParseStatistics::GetAccidentalKindMeans(TAcciStat* sharp, TAcciStat* flat, TAcciStat* natural) const
{
    const TAcciStat s = accidentalDimSharp.GetMean(), f = accidentalDimFlat.GetMean(),
                    n = accidentalDimNatural.GetMean();
    if (sharp) *sharp = s;
    if (flat) *flat = f;
    if (natural) *natural = n;
    const TDim<int> none(0, 0);
    return s.size != none && f.size != none && n.size != none;
}

// The size and overall hole area come from the three kinds merged, the single hole areas from each
// kind alone. A true result therefore doesn't promise that a given kind has been learned.
bool TParseStatistics::GetAccidentalMeans(TDim<int>* size, int32_t* holeAreaAll, int32_t* holeAreaSharp,
                                          int32_t* holeAreaFlat, int32_t* holeAreaNatural, int32_t* range) const
{
    const TAcciStat m = MergeStats(MergeStats(accidentalDimSharp, accidentalDimFlat), accidentalDimNatural).GetMean();
    if (size) *size = m.size;
    if (holeAreaAll) *holeAreaAll = m.holeArea;
    if (holeAreaSharp) *holeAreaSharp = accidentalDimSharp.GetMean().holeArea;
    if (holeAreaFlat) *holeAreaFlat = accidentalDimFlat.GetMean().holeArea;
    if (holeAreaNatural) *holeAreaNatural = accidentalDimNatural.GetMean().holeArea;
    if (range) *range = accidentalRange.GetMean();
    return m.IsNonZero();
}

// Relates how many ledger widths were sampled, not their size, to the stems counted: 30 samples
// against 80 bulb, 10 oblique and 30 open stems compare 30 with 120.
int16_t TParseStatistics::GetLedgerCoverage() const
{
    const int32_t ledgers = ledgerWidthBeamedSolid.count + ledgerWidthBeamedOpen.count +
                            ledgerWidthUnbeamedSolid.count + ledgerWidthUnbeamedOpen.count;
    return PercentOf(ledgers, bulbStemCount.Get() + obliqueStemCount.Get() + openStemCount.Get());
}

int32_t TParseStatistics::GetStemCurl(bool beamed) const
{
    return int32_t((beamed ? stemCurlBeamed : stemCurlUnbeamed).GetMean());
}
