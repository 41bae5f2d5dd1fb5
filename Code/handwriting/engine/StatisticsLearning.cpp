// What the statistics take from the constructs the stages accepted; each construct is read once
// and marked as learned.
#include "engine/BitmapRegions.h"
#include "engine/ConstructKinds.h"
#include "engine/ParseStatistics.h"

bool TParseStatistics::LearnFromAccidental(TAccidentalConstruct& accidental, bool withHole)
{
    TMeanMaxStat<TAcciStat>* kind = nullptr;
    switch (accidental.type)
    {
    case 1: kind = &accidentalDimNatural; break;
    case 2: kind = &accidentalDimSharp; break;
    case 3: kind = &accidentalDimFlat; break;
    default: return false;  // doubles and others would blur the single kinds' sizes
    }
    TAcciStat sample;
    if (const TBitmapRegion* region = accidental.GetRegion())
        sample.size = region->GetSize();
    // Only drawn regions keep the analysis of their holes.
    if (const auto* drawn = ToDrawnRegion(accidental.GetRegion()))
    {
        sample.holeArea = drawn->GetLargestClosureSize();
        if (withHole)
        {
            const TSRect& hole = drawn->GetLargestClosureRect();
            sample.holeSize = TDim<int>(hole.right - hole.left, hole.bottom - hole.top);
            sample.holeWeight = 100;
        }
    }
    kind->AddSample(sample);
    accidental.SetLearned(true);
    return true;
}
