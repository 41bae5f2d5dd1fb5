// The block-rest stage: every short, thick, isolated horizontal line that no head claimed becomes a
// rest whose value follows from its staff position.
#include "engine/BlockRests.h"

#include "engine/BitmapRegions.h"
#include "engine/EpisodeRegions.h"
#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"
#include "engine/RestConstructs.h"
#include "engine/SearchPredicates.h"
#include "engine/StaffInfo.h"

#include <algorithm>

namespace {

// Bit 29 is one of the kRegionCarriedBits and lies inside the 0xe87001c3 mask the header gives for
// Reset, so the mark is meant to outlast a pass.
constexpr uint32_t kBlockRestRegionSkip = 1u << 29;

// The confidence from the trimmed bar's shape; false when the profile cannot be measured.
bool RateBlockRest(TContiguousDrawnRegion& region, const TSRect& trimmed, int16_t& confidence)
{
    const int32_t S = HandwritingEngine.metrics.staveSize, half = HandwritingEngine.metrics.halfStave;
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    double thickness = 0, top = 0, topSpread = 0, bottom = 0, bottomSpread = 0;
    // On false the caller's confidence is left untouched and the candidate is dropped.
    if (!region.MeasureColumnProfile(&thickness, &top, &topSpread, &bottom, &bottomSpread)) return false;
    // The aspect costs nothing between gBeamMetric40 and gBeamMetric41, both included; outside
    // that band the penalty comes from a ramp on the side that was missed.
    const int32_t aspect = trimmed.AspectPercent(false);
    int32_t r1 = 0;
    if (aspect > m.gBeamMetric41)
        r1 = RampPercent(aspect, m.gBeamMetric41, 900);
    else if (aspect < m.gBeamMetric40)
        r1 = 100 - RampPercent(aspect, 0, m.gBeamMetric40);
    const int32_t r2 = RampPercentReal(topSpread + bottomSpread, m.gBeamMetric42, m.gBeamMetric43);
    const int32_t r3 = RampPercentReal(thickness, half, 1.0);
    // Thickness is rated twice, here and in r3 with another end value, so it weighs more than the
    // region's height in r5.
    const int32_t r4 = RampPercentReal(thickness, half, S);
    const int32_t r5 = RampPercent(region.GetBounds().Height(), half, S);
    const int32_t r6 = region.HasClosureOfSize(half) ? 100 : 0;
    const int16_t middle = int16_t(r5 + r4 + r3);
    // Six penalties are summed but divided by four, so a sum of 400 already gives 0 and max stops
    // anything lower. Penalties adding up to 100 leave 75; a closure alone (r6 = 100) costs 25
    // points.
    confidence = int16_t(std::max(0, 100 - (r6 + middle + r2 + r1) / 4));
    return true;
}

// One candidate line; the rest goes into the dispatcher's rest vector.
void TryBlockRest(TParseDispatcher& d, TLinePrimitive& line)
{
    const int32_t S = HandwritingEngine.metrics.staveSize;
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    // The cast also turns away a line without a region; the code below needs the construct list
    // that only TContiguousRegion has.
    auto* region = dynamic_cast<TContiguousRegion*>(line.GetRegion());
    if (!region) return;
    const TSRect& rb = region->GetBounds();
    if (rb.CentreX() < d.GetStartX()) return;
    if (TConstructInfoVector::FindKind(region->GetConstructInfos(), kConstructHead)) return;
    if ((region->GetFlags() & kBlockRestRegionSkip) || rb.Height() > S) return;
    TSRect trimmed{};
    if (!region->TrimmedInkRect(trimmed) || trimmed.Height() > m.gBeamMetric37) return;
    if (line.GetSpareWord() == kBlockRestSkipMark) return;
    if (!d.FewForeignPixelsAround(*region, m.gBeamMetric38, m.gBeamMetric39)) return;
    const TSPoint s = *line.GetStartPoint(), e = *line.GetEndPoint();
    TStaffInfo* staff = d.NearerStaff(s.y, e.y, nullptr);
    if (!staff) return;
    // The position is taken at the top edge of the trimmed ink, not of the region's bounds, and it
    // alone decides between the two duration codes below.
    const int16_t position = staff->PositionAtY(trimmed.CentreX(), trimmed.top);
    if (position < -999) return;
    // The rest stays a local value until Add, so each early return below simply discards it.
    TRestConstruct rest(region, nullptr);
    rest.durationCode = IsSpacePosition(position) ? 128 : 64;
    rest.SetStaffId(staff->GetId());
    rest.SetPrimitive(&line);
    // The mark is set before the remaining tests, and a return further down does not take it back
    // here.
    line.SetSpareWord(kRestLineMark);
    if (FindRestDots(d, rest) == kTooManyDots) return;
    // Keeps one rest per region. The local rest is not in the vector yet, so it cannot match
    // itself.
    if (FindRestOnRegion(d, region)) return;
    // With pen input a bar drawn by a stroke marked as part of another symbol is no rest.
    if (HNPIsInkInput() && region->GetEpisodeLink() && d.GetRegionMap())
        if (const TEpisodeRegion* ep = d.GetRegionMap()->SelectEpisode(region, 8192))
            if (ep->GetStateFlags() & 0x8) return;
    int16_t confidence = 0;
    if (!RateBlockRest(*region, trimmed, confidence)) return;
    // There is no lower limit: a rest with confidence 0 is still offered to the vector.
    rest.SetConfidence(confidence);
    // A full vector refuses the rest.
    if (TRestConstruct* stored = d.GetConstructs().rests.Add(rest)) region->GetConstructInfos().push_back(stored);
}

}  // namespace

// Linear search by region identity; the first match wins, and null means the region has no rest
// yet.
TRestConstruct* FindRestOnRegion(TParseDispatcher& d, const TBitmapRegion* region)
{
    auto& rests = d.GetConstructs().rests;
    for (size_t i = 0; i < rests.size(); ++i)
        if (rests[i].GetRegion() == region) return &rests[i];
    return nullptr;
}

// Narrows the listed lines to a width band, then hands the horizontal ones to TryBlockRest one by
// one. The result is true even when no rest was built.
bool BuildBlockRests(TParseDispatcher& d, const TStageRun& run)
{
    // With bit 0 of the code set, the dispatcher's current filter is left alone and nothing is
    // restored at the end.
    const bool setFilter = !(run.code & 1);
    const uint32_t previous = setFilter ? d.SetPrimitiveFilter(run.code) : 0;
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    const int32_t half = HandwritingEngine.metrics.halfStave;
    TPrimitiveList lines;
    for (TPrimitive* p : d.ListedPrimitives())
        if (p && p->HasAllKindBits(kKindLine)) lines.push_back(p);
    // Both erasures below rely on this widest-first order; equal widths keep their listed order.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const TPrimitive* a, const TPrimitive* b) { return a->GetWidth() > b->GetWidth(); });
    auto first = std::find_if(lines.begin(), lines.end(), [&](const TPrimitive* p) { return p->GetWidth() <= m.gBeamMetric36; });
    lines.erase(lines.begin(), first);
    // Both width limits are inclusive. With limits of 10 and 30, widths 40, 30, 12, 8 lose the 40
    // above and the 8 here.
    auto narrow = std::find_if(lines.begin(), lines.end(), [&](const TPrimitive* p) { return p->GetWidth() < m.gBeamMetric35; });
    lines.erase(narrow, lines.end());
    TLineSearchHandle handle(&lines, TSRect{m.gBeamMetric35, 0, m.gBeamMetric36 + 1, 0});
    TLinePrimitiveHCallback horizontal(&d, TSRect{half, half, d.GetBitmapWidth() + half, d.GetBitmapHeight() - half});
    while (TLinePrimitive* line = d.NextLinePrimitive(handle, horizontal)) TryBlockRest(d, *line);
    // No return lies between setting the filter and this line, so the caller's filter comes back
    // however many candidates were refused.
    if (setFilter) d.SetPrimitiveFilter(previous);
    return true;
}
