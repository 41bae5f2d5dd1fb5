// The pass loop: a statistics pass for scanned pages, then up to four construct passes, each running
// the construct stages in their fixed order and one construct map per claimed region.
#include "engine/ParsePasses.h"

#include "engine/AccidentalStage.h"
#include "engine/ArcConstructs.h"
#include "engine/BarLineConstructs.h"
#include "engine/BeamPass.h"
#include "engine/BitmapRegions.h"
#include "engine/BlockRests.h"
#include "engine/ConstructMap.h"
#include "engine/LinePrimitives.h"
#include "engine/ObjectAccumulator.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"
#include "engine/RestConstructs.h"
#include "engine/SearchPredicates.h"
#include "engine/StemlessHeads.h"
#include "engine/StemsFromLines.h"
#include "engine/TailedRests.h"
#include "engine/SpotLines.h"

#include <algorithm>

TParseStageHooks& ParseStageHooks()
{
    // One set of hooks lives for the whole program, and callers get it by reference, so whatever a
    // test puts in stays in force for later parses until it is taken out.
    static TParseStageHooks hooks;
    return hooks;
}

// One line a stage: a built stage's own file gives its entry here.
TParseStageEntry ProgramStage(TParseStage stage)
{
    // A stage without an entry gives null, which RunStage counts as done and successful. A new
    // stage needs both a value before kStageCount and a case here, or it silently does nothing.
    switch (stage)
    {
    case kStageBeamPass: return BeamPass::RunBeamStage;
    case kStageStemsFromLines:
        // The stage searches with its own code; bit 0 is the pass loop's learning bit.
        return [](TParseDispatcher& d, const TStageRun& run) {
            return StemsFromLines::BuildStemsFromLines(d, run.code & ~uint32_t(1));
        };
    case kStageBarlines: return BuildBarlines;
    case kStageStemlessHeads:
        return [](TParseDispatcher& d, const TStageRun& run) {
            return StemlessHeads::BuildStemlessHeads(d, run.code & ~uint32_t(1));
        };
    case kStageAccidentals: return BuildAccidentals;
    case kStageTailedRests: return BuildTailedRests;
    case kStageBlockRests: return BuildBlockRests;
    case kStageArcsAndHairpins: return BuildArcsAndHairpins;
    case kStageRests: return BuildRests;
    case kStageClefs: return BuildClefs;
    case kStageKeySignatures: return BuildKeySignatures;
    case kStageCount: break;
    }
    return nullptr;
}

void TConstructStore::DestroyPassConstructs()
{
    beamGroups.clear(), beams.clear(), stems.clear(), tails.clear(), heads.clear(), accidentals.clear();
    keySignatures.clear(), dots.clear(), rests.clear(), tailedRests.clear(), barlines.clear(), arcs.clear();
    hairpins.clear(), envelopes.clear(), clefs.clear();
}

namespace {

// Restores the stage code the parse started with, whichever way the passes end.
struct TFilterGuard
{
    // Each RunStage installs its own stage's code, so without this guard the last one would
    // outlive the parse. The code is held by value because it must be read before the first stage
    // runs.
    TParseDispatcher& d;
    uint32_t code;
    ~TFilterGuard() { d.SetPrimitiveFilter(code); }
};

// The list is a snapshot of borrowed pointers, in the map's order and without the regions of other
// kinds. A null map gives an empty list, so callers can loop without a check of their own.
std::vector<TContiguousRegion*> ContiguousRegions(TRegionMap* map)
{
    std::vector<TContiguousRegion*> out;
    if (!map) return out;
    for (TBitmapRegion* r : map->GetRegions())
        if (auto* c = dynamic_cast<TContiguousRegion*>(r)) out.push_back(c);
    return out;
}

}  // namespace

void TRegionMap::BlankMargins()
{
    const TParseMetrics& m = HandwritingEngine.metrics;
    // The two bands differ in size. With a height of 200, a quarter stave of 10 and a half stave
    // of 20, rows 0 to 9 and 180 to 199 lose their labels and rows 10 to 179 keep them. On a map
    // too low for both bands every row is blanked.
    const int32_t below = m.quarterStave, above = m_mapHeight - m.halfStave;
    for (int32_t x = 0; x < m_stride; ++x)
        for (int32_t y = 0; y < m_mapHeight; ++y)
            if (y < below || y >= above) *GetPixelAddress(x, y) = kNoLabel;
}

void TRegionMap::RefreshRegions()
{
    for (TBitmapRegion* r : m_regions)
        if (auto* c = dynamic_cast<TContiguousRegion*>(r)) c->Reset(c->GetBounds());
}

void TParseDispatcher::Progress(int32_t percent)
{
    if (m_progress) m_progress(percent, percent);
}

// Without a callback the parse goes on. A callback that answers 0 makes RunStage return false, and
// that ends the pass and the whole parse.
bool TParseDispatcher::PollCallback() { return !m_poll || m_poll(1) != 0; }

bool TParseDispatcher::ReportSymbol(int32_t code, const void* record)
{
    return !m_symbol || m_symbol(code, record, record) != 0;
}

bool TParseDispatcher::RunStage(TParseStage stage, uint32_t code, int32_t from, int32_t to)
{
    // The code goes in before anything else, so a test's hook and a stage that is left out change
    // the filter just as a real stage does.
    SetPrimitiveFilter(code);
    if (!PollCallback()) return false;
    const TParseStageHooks& hooks = ParseStageHooks();
    // A filled hook wins over everything, then `onlyTheseStages` is asked, and only then is the
    // program's own stage looked up.
    if (const auto& hook = hooks.stages[stage]) return hook(*this, stage, code);
    if (hooks.onlyTheseStages) return true;
    const TParseStageEntry entry = ProgramStage(stage);
    return !entry || entry(*this, TStageRun{code, from, to});
}

bool TParseDispatcher::RunPasses(THNPProgressCallback progress, THNPPollCallback poll, THNPSymbolCallback symbol)
{
    m_progress = progress, m_poll = poll, m_symbol = symbol;
    m_stageRuns = 1;
    // This must stand before the first RunPass, as it captures the code that the stages replace.
    // It also covers the early returns below.
    TFilterGuard guard{*this, m_stageCode};
    if (m_scanned)
    {
        if (!RunPass(0, 0, 40)) return false;
        // The statistics pass leaves constructs that must not mix with the real ones. The
        // accumulator and the sorted primitives are kept, because pass 1 of a scan searches those
        // primitives without building them again.
        Reset(true);
    }
    m_passNumber = 1;
    bool changed = false;
    do
    {
        const int32_t n = m_passNumber;
        // Pass 1 reports from 40 to 55 percent, pass 2 from 55 to 70, pass 3 from 70 to 85 and
        // pass 4 from 85 to 100.
        if (!RunPass(n, 15 * n + 25, 15 * n + 40)) return false;
        changed = false;
        for (TContiguousRegion* r : ContiguousRegions(m_map))
        {
            // Regions that no construct claims have nothing to resolve, and settled ones are
            // finished. Regions owned by a dot are left to EndPass, which settles or frees them.
            if (r->GetConstructInfos().empty() || r->IsSettled() || r->GetOwnerKind() == kConstructDot) continue;
            TConstructMap map(m_accumulator.get(), r);
            // The `|=` matters: with a short-circuiting `||` the first change would keep the
            // remaining regions from being resolved in this pass.
            changed |= map.Resolve(PassCounter(true));
        }
        // This runs after the maps are resolved, so that the dots' final state decides which
        // regions the next pass may claim.
        EndPass(n);
        ++m_passNumber;
    } while (changed && m_passNumber < 5);
    Progress(100);
    if (!m_scanned) m_accumulator->LinkStems();
    m_accumulator->AttachAccidentals();
    return true;
}

bool TParseDispatcher::RunPass(int32_t n, int32_t from, int32_t to)
{
    // For the statistics pass, 0 to 40 percent, the quarter lies at 10 and the half at 20. The
    // first half is spent on the trials, the second on the pass over the joined regions.
    const int32_t span = to - from, quarter = from + span / 4, half = from + span / 2;
    if (!m_map) return false;
    std::vector<TBitmapRegion*>& regions = m_map->GetRegions();
    if (!m_scanned && n == 1)
    {
        // Regions already in the map are used as they are, and labelling is done only when there
        // are none. If labelling finds nothing either, there is nothing to parse and the parse
        // ends with false.
        if (regions.empty() && m_map->LabelComponents() == 0) return false;
        m_map->BlankMargins();
        RefreshPenMetrics(true);
        BuildPrimitives(from, quarter, regions);
        SortPrimitives(regions);
        if (!UpdateMetricsFromStatistics(0, true)) return false;
        return RunConstructStages(from, to, true);
    }
    if (m_scanned && n == 0)
    {
        if (regions.empty() && m_map->LabelComponents() == 0) return false;
        m_map->BlankMargins();
        for (int round = 1;; ++round)
        {
            // Each trial learns afresh.
            m_statistics.Reset();
            RefreshPenMetrics(false);
            BuildPrimitives(from, quarter, regions);
            SortPrimitives(regions);
            if (!UpdateMetricsFromStatistics(0, true)) return false;
            if (!RunConstructStages(quarter, half, false)) return false;
            // An estimate that never settles is taken as it stands after the last round.
            if (AcceptPenEstimate(round) || round >= kMaxStatisticsRounds) break;
            m_map->RefreshRegions();
            Reset(false);
        }
        RefreshPenMetrics(false);
        m_map->RefreshRegions();
        // The last trial's constructs and primitives go, but its statistics stay, so the stages
        // below add to what that trial learned.
        Reset(false);
        const int32_t three = from + span * 75 / 100;
        BuildPrimitives(half, three, regions);
        // Joining needs the fitted lines, so it follows BuildPrimitives. It must come before
        // SortPrimitives, because it deletes the absorbed regions and the sorted lists would
        // otherwise point at their lines.
        JoinRegions(regions);
        SortPrimitives(regions);
        if (!UpdateMetricsFromStatistics(0, true)) return false;
        if (!RunConstructStages(three, to, false)) return false;
        return UpdateMetricsFromStatistics(0, false);
    }
    // Later passes, and the first one after a scan's statistics pass, search the primitives
    // already built. The metrics are updated only when every stage succeeded.
    return RunConstructStages(from, to, true) && UpdateMetricsFromStatistics(n, false);
}

bool TParseDispatcher::RunConstructStages(int32_t from, int32_t to, bool full)
{
    const int32_t span = to - from;
    int32_t at = from;  // the progress last reported
    // Sets the point at which the following stages run as well as reporting it. For pass 1, 40 to
    // 55, step(80) gives 40 + 15 * 80 / 100 = 52.
    auto step = [&](int32_t p) { Progress(at = from + span * p / 100); };
    auto run = [&](TParseStage stage, uint32_t code) { return RunStage(stage, code, at, at); };
    ++m_stageRuns;
    if (!full)
    {
        // A learning run takes samples from at most 8 beam groups, 10 beam lines, 15 stems and 20
        // heads. Its search code has neither the own nor the store bit.
        m_statistics.SetLearningQuota(8, 10, 15, 20);
        if (!RunStage(kStageBeamPass, kSearchLearn, from, from + span * 80 / 100)) return false;
        // Only the variable moves here, without a report, since the beam pass has reported through
        // this span itself.
        at = from + span * 80 / 100;
        if (!run(kStageStemsFromLines, kSearchLearn)) return false;
        step(90);
        return run(kStageBarlines, kSearchLearn) && run(kStageStemlessHeads, kSearchLearn) &&
               run(kStageAccidentals, kSearchLearn);
    }
    const bool barlines = (m_options & kOptionBarlines) != 0;
    if (!RunStage(kStageBeamPass, kSearchOwnStoreLearn, from, from + span * 70 / 100)) return false;
    at = from + span * 70 / 100;
    if (!run(kStageStemsFromLines, kSearchOwnStoreLearn)) return false;
    step(80);
    // Both branches run the same stages in a different order: tailed rests come before stemless
    // heads on a scan and after them with pen input. Barlines store their finds but neither own
    // regions nor learn.
    if (m_scanned)
    {
        if (!run(kStageTailedRests, kSearchOwnStoreLearn)) return false;
        if (barlines && !run(kStageBarlines, kSearchStore)) return false;
        if (!run(kStageStemlessHeads, kSearchOwnStoreLearn)) return false;
    }
    else
    {
        if (!run(kStageStemlessHeads, kSearchOwnStoreLearn)) return false;
        if (!run(kStageTailedRests, kSearchOwnStoreLearn)) return false;
        if (barlines && !run(kStageBarlines, kSearchStore)) return false;
    }
    step(90);
    if (!run(kStageBlockRests, kSearchOwnStore)) return false;
    if (!run(kStageAccidentals, kSearchOwnStoreLearn)) return false;
    // The arc stage installs no code of its own: it works under the accidentals' one.
    if (!run(kStageArcsAndHairpins, kSearchOwnStoreLearn)) return false;
    step(95);
    if (!run(kStageRests, kSearchOwnStore)) return false;
    // Any one of the three clef bits is enough to run the stage.
    if ((m_options & kOptionClefBits) && !run(kStageClefs, kSearchOwnStoreLearn)) return false;
    if ((m_options & kOptionKeySignatures) && !run(kStageKeySignatures, kSearchOwnStoreLearn)) return false;
    return true;
}

void TParseDispatcher::EndPass(int32_t)
{
    auto& dots = m_constructs->dots;
    for (size_t i = 0; i < dots.size(); ++i)
    {
        auto* r = dynamic_cast<TContiguousRegion*>(dots[i].GetRegion());
        if (!r) continue;
        // A dot with bit 0 set keeps its region for good, as RunPasses skips settled regions from
        // then on. Otherwise the region forgets its claims and is open again in the next pass.
        if (dots[i].stateWord & 1)
            r->SetSettled();
        else
            r->ClearConstructInfo();
    }
}

void TParseDispatcher::Reset(bool keepResults)
{
    // The regions forget the constructs about to go: nothing may point at them afterwards.
    for (TContiguousRegion* r : ContiguousRegions(m_map)) r->ClearConstructInfo();
    m_constructs->DestroyPassConstructs();
    m_spotLines->clear();
    if (keepResults) return;
    m_accumulator->Clear();
    // These lists hold pointers to the primitives, so they are emptied along with the main list
    // and never outlast it.
    m_wide.clear(), m_narrow.clear(), m_primitivesDown.clear(), m_primitivesUp.clear();
    DeletePrimitives();
}

void TParseDispatcher::DeletePrimitives()
{
    // The regions own their line primitives; the dispatcher's list only lends them.
    m_primitives.clear();
    ++m_listGeneration;
    m_primitiveCount = 0;
}

bool TParseDispatcher::BuildPrimitives(int32_t from, int32_t to, std::vector<TBitmapRegion*>& regions)
{
    DeletePrimitives();
    const int32_t n = int32_t(regions.size());
    if (n == 0) return true;
    // Gives about ten reports however many regions there are. With 25 regions every second one
    // reports; below ten the step is 1, as 7 / 10 would be 0 and the modulo below would divide by
    // it.
    const int32_t stepEvery = n < 10 ? 1 : n / 10;
    for (int32_t i = 1; i <= n; ++i)
    {
        if (i % stepEvery == 0) Progress(from + i * (to - from) / n);
        if (auto* r = ToDrawnRegion(regions[size_t(i - 1)])) r->RefitLinePrimitives();
    }
    return true;
}

bool TParseDispatcher::SortPrimitives(std::vector<TBitmapRegion*>& regions)
{
    // Expects the list that BuildPrimitives emptied; regions refitted or deleted later need a new
    // build and sort. Both sorted lists are copies of the pointers, one from the highest mid y
    // down and one from the lowest up. Primitives with equal mid y come in no fixed order.
    for (TBitmapRegion* r : regions) AddRegionPrimitives(r, false);
    m_primitiveVersion = 1;
    m_primitivesDown = m_primitives;
    std::sort(m_primitivesDown.begin(), m_primitivesDown.end(),
              [](const TPrimitive* a, const TPrimitive* b) { return a->GetMidY() > b->GetMidY(); });
    m_primitivesUp = m_primitivesDown;
    std::sort(m_primitivesUp.begin(), m_primitivesUp.end(),
              [](const TPrimitive* a, const TPrimitive* b) { return a->GetMidY() < b->GetMidY(); });
    return true;
}

bool TParseDispatcher::JoinRegions(std::vector<TBitmapRegion*>& regions)
{
    if (!m_map) return true;
    const TEngineMetricTable& metrics = HandwritingEngine.engineMetrics;
    // The regions taken into another; kept aside rather than marked in their flag word, whose low
    // bits are the closure analysis's.
    std::vector<TBitmapRegion*> joined;
    auto isJoined = [&](const TBitmapRegion* r) { return std::find(joined.begin(), joined.end(), r) != joined.end(); };
    for (size_t i = 0; i < regions.size(); ++i)
    {
        auto* r = ToDrawnRegion(regions[i]);
        if (!r || isJoined(r) || !r->IsJoinableSize()) continue;
        const int32_t grow = metrics.gBarlineMetric6;
        const TSRect& b = r->GetBounds();
        // The search box is fixed before any join. With a growth of 5, a region from 10 to 30
        // looks from 5 to 35, and ink absorbed on the way does not widen it.
        TSRect key{b.left - grow, b.top - grow, b.right + grow, b.bottom + grow};
        ClampToBitmap(key);
        TRegionCursor cursor;
        TRegionMapNodeOverlapCallback overlap;
        while (TBitmapRegion* found = m_map->NextRegionMatching(cursor, key, overlap))
        {
            auto* p = ToDrawnRegion(found);
            if (!p || p == r || isJoined(p) || r->IsRecentRegion(p) || !r->CanJoinRegion(*p)) continue;
            if (TLinePrimitive* line = r->JoinLinePrimitivesWith(*p, metrics.gRegionMetric7))
                if (r->AbsorbRegion(*p, *line)) joined.push_back(p);
            // The pair is noted whether or not it was joined, so the same neighbour is not tried
            // again for this host.
            r->PushRecentRegion(p);
        }
    }
    // A joined region's ink and lines are its host's now; nothing else holds it.
    regions.erase(std::remove_if(regions.begin(), regions.end(), isJoined), regions.end());
    // Deleting waits until the loops are over and the map's own list, which `regions` refers to,
    // no longer names these regions.
    for (TBitmapRegion* r : joined) delete r;
    return true;
}
