// The pass loop with test stages: progress per input kind and per region count, how many passes run,
// which stages the option bits leave out, which regions get a construct map, and how a failing
// stage, a stop and a pen estimate that never settles end their passes; the statistics pass's
// joining of the pieces of a broken line.
#include "EngineFixture.h"

#include "engine/ArticulatedLines.h"
#include "engine/ConstructKinds.h"
#include "engine/EngineFacade.h"
#include "engine/ObjectAccumulator.h"
#include "engine/ParseDispatcher.h"

#include <array>
#include <memory>
#include <vector>

namespace {

struct Report
{
    int32_t pass, value;
};
std::vector<Report> gProgress;

void RecordProgress(int32_t value, int32_t same)
{
    EXPECT_EQ(value, same);
    gProgress.push_back({TParseDispatcher::GetCurrent()->GetPassNumber(), value});
}

struct StageRun
{
    int32_t pass;
    TParseStage stage;
    uint32_t code;
};

class ParsePassesTest : public HandwritingEngineTest
{
protected:
    std::unique_ptr<TRegionMap> map;
    std::unique_ptr<TParseDispatcher> dispatcher;
    std::vector<StageRun> runs;

    void SetUp() override
    {
        HandwritingEngineTest::SetUp();
        HNPCreate();
        gProgress.clear();
    }
    void TearDown() override
    {
        ParseStageHooks() = TParseStageHooks();
        dispatcher.reset();
        map.reset();
        HNPFree();
        HandwritingEngineTest::TearDown();
    }
    // `count` squares of ink in a row; every stage run is recorded.
    void Make(int count, bool scanned, uint64_t options = ~0ull)
    {
        dispatcher.reset();
        auto* bitmap = new TBitmap(30 * count + 20, 120, 32, 0, 300);
        bitmap->Load(nullptr, 0);
        for (int i = 0; i < count; ++i)
            for (int32_t y = 50; y < 56; ++y)
                for (int32_t x = 10 + 30 * i; x < 16 + 30 * i; ++x) bitmap->SetPixel(x, y, 0);
        map = std::make_unique<TRegionMap>(bitmap, 0, 0);
        dispatcher = std::make_unique<TParseDispatcher>(map.get(), 10, scanned);
        dispatcher->SetOptions(options);
        for (auto& stage : ParseStageHooks().stages)
            stage = [this](TParseDispatcher& d, TParseStage s, uint32_t code) {
                runs.push_back({d.GetPassNumber(), s, code});
                return true;
            };
    }
    std::vector<TContiguousRegion*> Regions()
    {
        std::vector<TContiguousRegion*> out;
        for (TBitmapRegion* r : map->GetRegions()) out.push_back(static_cast<TContiguousRegion*>(r));
        return out;
    }
    // A rest stage that claims every region with the given confidence.
    void RestsOfConfidence(int16_t confidence)
    {
        ParseStageHooks().stages[kStageRests] = [confidence](TParseDispatcher& d, TParseStage, uint32_t) {
            for (TBitmapRegion* r : d.GetRegionMap()->GetRegions())
            {
                auto* region = static_cast<TContiguousRegion*>(r);
                if (region->IsSettled()) continue;
                TRestConstruct* rest = d.GetConstructs().rests.Add(r, nullptr);
                rest->SetConfidence(confidence);
                rest->durationCode = 4;
                region->GetConstructInfos().push_back(rest);
            }
            return true;
        };
    }
    int CountRuns(TParseStage stage, uint32_t code) const
    {
        int n = 0;
        for (const StageRun& r : runs) n += r.stage == stage && r.code == code;
        return n;
    }
};

}  // namespace

TEST_F(ParsePassesTest, InkNeverRunsTheStatisticsPass)
{
    Make(3, false);
    ASSERT_TRUE(dispatcher->RunPasses(RecordProgress, nullptr, nullptr));
    ASSERT_FALSE(gProgress.empty());
    for (const Report& r : gProgress)
        if (r.pass == 1)
        {
            EXPECT_TRUE(r.value >= 40 && r.value <= 55) << r.value;
        }
    EXPECT_EQ(gProgress.front().value, 41);  // the first of three regions: 40 + 3 / 3
    EXPECT_EQ(gProgress.back().value, 100);
    EXPECT_EQ(CountRuns(kStageBeamPass, 32), 0);
    EXPECT_EQ(dispatcher->GetStageRuns(), 2);
}

TEST_F(ParsePassesTest, PassesRepeatWhileMapsChangeSomething)
{
    struct Case
    {
        int16_t confidence;
        int32_t endPass;  // the pass number after the loop
        int32_t maps;
    };
    // Confidence 50 settles every region in pass 1; 2 leaves them open, so every pass has maps.
    const Case cases[] = {{50, 2, 3}, {2, 5, 12}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.confidence);
        Make(3, true);
        RestsOfConfidence(c.confidence);
        ASSERT_TRUE(dispatcher->RunPasses(RecordProgress, nullptr, nullptr));
        EXPECT_EQ(dispatcher->GetPassNumber(), c.endPass);
        EXPECT_EQ(dispatcher->PassCounter(false), c.maps);
        int32_t counts[9];
        dispatcher->GetAccumulator().GetSymbolCounts(-1, counts);
        EXPECT_EQ(counts[4], c.confidence >= 3 ? 3 : 0);
        // The statistics pass reports below 40, the construct passes from 40 on.
        for (const Report& r : gProgress) EXPECT_EQ(r.value < 40, r.pass == 0) << r.value;
        ParseStageHooks() = TParseStageHooks();
        gProgress.clear();
        runs.clear();
    }
}

TEST_F(ParsePassesTest, OptionBitsLeaveStagesOut)
{
    struct Case
    {
        uint64_t options;
        int fullBarlines, clefs, keys;
    };
    const Case cases[] = {
        {~0ull, 1, 1, 1},
        {~(1ull << 3), 0, 1, 1},
        {~((1ull << 1) | (1ull << 5) | (1ull << 6) | (1ull << 7)), 1, 0, 0},
        {1ull << 6, 0, 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.options);
        runs.clear();
        Make(2, true, c.options);
        ASSERT_TRUE(dispatcher->RunPasses(nullptr, nullptr, nullptr));
        // One construct pass (no claims), after a statistics pass of two reduced runs.
        EXPECT_EQ(CountRuns(kStageBarlines, 32), 2);
        EXPECT_EQ(CountRuns(kStageBarlines, 8), c.fullBarlines);
        EXPECT_EQ(CountRuns(kStageClefs, 42), c.clefs);
        EXPECT_EQ(CountRuns(kStageKeySignatures, 42), c.keys);
        EXPECT_EQ(CountRuns(kStageRests, 10), 1);
        EXPECT_EQ(CountRuns(kStageBeamPass, 42), 1);
    }
    // The order of a scanned full run.
    std::vector<TParseStage> full;
    for (const StageRun& r : runs)
        if (r.pass == 1) full.push_back(r.stage);
    const std::vector<TParseStage> expected = {kStageBeamPass, kStageStemsFromLines, kStageTailedRests,
                                               kStageStemlessHeads, kStageBlockRests, kStageAccidentals,
                                               kStageArcsAndHairpins, kStageRests, kStageClefs};
    EXPECT_EQ(full, expected);
}

TEST_F(ParsePassesTest, PrimitiveRebuildReportsByRegionCount)
{
    for (int count : {9, 25})
    {
        SCOPED_TRACE(count);
        Make(count, false);
        bool staged = false;
        size_t before = 0;
        ParseStageHooks().stages[kStageBeamPass] = [&](TParseDispatcher&, TParseStage, uint32_t) {
            if (!staged) before = gProgress.size();
            staged = true;
            return true;
        };
        gProgress.clear();
        ASSERT_TRUE(dispatcher->RunPasses(RecordProgress, nullptr, nullptr));
        EXPECT_EQ(before, count == 9 ? 9u : 12u);
        EXPECT_EQ(gProgress[0].value, count == 9 ? 40 : 40);
        EXPECT_EQ(gProgress[before - 1].value, count == 9 ? 43 : 42);  // 40 + 24 * 3 / 25
        ParseStageHooks() = TParseStageHooks();
    }
}

TEST_F(ParsePassesTest, DotOwnedSettledAndUnclaimedRegionsGetNoMap)
{
    Make(4, true);
    ParseStageHooks().stages[kStageRests] = [this](TParseDispatcher& d, TParseStage, uint32_t) {
        if (d.GetPassNumber() != 1) return true;
        std::vector<TContiguousRegion*> r = Regions();
        TRestConstruct* rest = d.GetConstructs().rests.Add(r[0], nullptr);
        rest->durationCode = 4;
        r[0]->GetConstructInfos().push_back(rest);
        TRestConstruct* settled = d.GetConstructs().rests.Add(r[1], nullptr);
        r[1]->GetConstructInfos().push_back(settled);
        r[1]->SetSettled();
        TDotConstruct* dot = d.GetConstructs().dots.Add(r[2], nullptr);
        dot->stateWord = 1;
        TRestConstruct* overDot = d.GetConstructs().rests.Add(r[2], nullptr);
        r[2]->GetConstructInfos().push_back(overDot);
        r[2]->SetOwner(dot);
        return true;
    };
    ASSERT_TRUE(dispatcher->RunPasses(nullptr, nullptr, nullptr));
    EXPECT_EQ(dispatcher->PassCounter(false), 1);
    int32_t counts[9];
    dispatcher->GetAccumulator().GetSymbolCounts(-1, counts);
    EXPECT_EQ(counts[4], 1);
    // A standing dot settles its region at the pass's end.
    EXPECT_TRUE(Regions()[2]->IsSettled());
    EXPECT_FALSE(Regions()[3]->IsSettled());
}

TEST_F(ParsePassesTest, FailuresStopsAndEndlessEstimates)
{
    // A failing stage ends the parse at once; the primitive filter is back where it was.
    Make(2, true);
    dispatcher->SetPrimitiveFilter(2);
    ParseStageHooks().stages[kStageAccidentals] = [](TParseDispatcher& d, TParseStage, uint32_t) {
        return d.GetPassNumber() != 1;
    };
    gProgress.clear();
    EXPECT_FALSE(dispatcher->RunPasses(RecordProgress, nullptr, nullptr));
    EXPECT_EQ(dispatcher->GetFilterMask(), 2u);
    for (const Report& r : gProgress) EXPECT_NE(r.value, 100);

    // A stop from the caller.
    Make(2, true);
    EXPECT_FALSE(dispatcher->RunPasses(nullptr, [](int32_t) -> int32_t { return 0; }, nullptr));

    // A map without ink has no region: the first pass fails.
    map = BlankMap(100, 100);
    dispatcher = std::make_unique<TParseDispatcher>(map.get(), 10, true);
    EXPECT_FALSE(dispatcher->RunPasses(nullptr, nullptr, nullptr));

    // A pen estimate that never settles: four rounds, then the last reduced run.
    Make(2, true);
    runs.clear();
    int asked = 0;
    ParseStageHooks().acceptPenEstimate = [&](TParseDispatcher&, int) { return ++asked, false; };
    EXPECT_TRUE(dispatcher->RunPasses(nullptr, nullptr, nullptr));
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(CountRuns(kStageBeamPass, 32), 5);
    EXPECT_EQ(dispatcher->GetStatistics().quotaHeads, 20);
}

TEST_F(ParsePassesTest, EveryTrialOfTheStatisticsPassLearnsAfresh)
{
    Make(2, true);
    dispatcher->GetStatistics().unbeamedThicknessV.AddSample(2.0);
    dispatcher->GetStatistics().headCount.Set(7);
    struct Seen
    {
        int32_t count;
        int16_t heads;
        std::array<int16_t, 4> quotas;
    };
    std::vector<Seen> seen;
    ParseStageHooks().stages[kStageBeamPass] = [&](TParseDispatcher& d, TParseStage, uint32_t code) {
        TParseStatistics& s = d.GetStatistics();
        if (code == kSearchLearn)
        {
            seen.push_back({s.unbeamedThicknessV.count, s.headCount.Get(),
                            {s.quotaBeamLines, s.quotaGroups, s.quotaHeads, s.quotaStems}});
            s.unbeamedThicknessV.AddSample(3.0), s.headCount.Increment();
        }
        return true;
    };
    ParseStageHooks().acceptPenEstimate = [](TParseDispatcher&, int round) { return round == 2; };
    EXPECT_TRUE(dispatcher->RunPasses(nullptr, nullptr, nullptr));
    // Two trials, each on a fresh record, then the last reduced run keeps what the second learned.
    ASSERT_EQ(seen.size(), 3u);
    const int32_t counts[] = {0, 0, 1};
    for (size_t i = 0; i < seen.size(); ++i)
    {
        EXPECT_EQ(seen[i].count, counts[i]) << i;
        EXPECT_EQ(seen[i].heads, counts[i]) << i;
        EXPECT_EQ(seen[i].quotas, (std::array<int16_t, 4>{10, 8, 20, 15})) << i;
    }
    EXPECT_EQ(dispatcher->GetStatistics().version.Get(), kStatisticsTextVersion);
}

TEST_F(ParsePassesTest, ANewDispatcherStartsFromTheResolutionAndThePreviousParse)
{
    // The previous parse left its stave size and accidental area behind.
    HandwritingEngine.metrics.staveSize = 24;
    HandwritingEngine.engineMetrics.gProfileMetric11 = 49;
    const int16_t resolutions[] = {300, 200};
    for (int16_t dpi : resolutions)
    {
        dispatcher.reset();
        map = std::make_unique<TRegionMap>(new TBitmap(40, 120, 32, 0, dpi), 0, 0);
        dispatcher = std::make_unique<TParseDispatcher>(map.get(), 10, true);
        EXPECT_DOUBLE_EQ(dispatcher->GetPenPairDefault()[0], dpi * 0.015) << dpi;
        EXPECT_DOUBLE_EQ(dispatcher->GetPenPairDefault()[1], dpi * 0.025) << dpi;
        EXPECT_EQ(dispatcher->GetPenPair(), dispatcher->GetPenPairDefault());
        for (int i = 0; i < 4; ++i) EXPECT_EQ(dispatcher->GetAccidentalArea(i), 49) << i;
        EXPECT_EQ(dispatcher->GetInkGap(), kEmptyValue);
        HandwritingEngine.metrics.staveSize = 24;
    }
    EXPECT_EQ(dispatcher->GetStaveSizeAtCreation(), 24);
}

TEST_F(ParsePassesTest, PiecesOfABrokenLineBecomeOneRegion)
{
    struct Case
    {
        int32_t shift;  // x of the lower piece against the upper one
        int32_t gap;    // rows between them
        size_t regions;
        bool joined;
    };
    const Case cases[] = {
        {0, 3, 1, true},    // within 30 % of the stave size, in line
        {8, 3, 2, false},   // beside the line
        {0, 9, 2, false},   // beyond the search rectangle
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.shift << " " << c.gap);
        dispatcher.reset();
        auto* bitmap = new TBitmap(80, 160, 32, 0, 300);
        bitmap->Load(nullptr, 0);
        for (int32_t y = 20; y < 60; ++y)
            for (int32_t x = 30; x < 33; ++x) bitmap->SetPixel(x + c.shift, y, 0);
        for (int32_t y = 60 + c.gap; y < 100 + c.gap; ++y)
            for (int32_t x = 30; x < 33; ++x) bitmap->SetPixel(x, y, 0);
        map = std::make_unique<TRegionMap>(bitmap, 0, 0);
        dispatcher = std::make_unique<TParseDispatcher>(map.get(), 10, true);
        RunParseStep(*dispatcher, 10);
        ASSERT_GT(map->LabelComponents(), 0);
        std::vector<TBitmapRegion*>& regions = map->GetRegions();
        ASSERT_EQ(regions.size(), 2u);
        // Each piece's line runs through the middle of its ink.
        for (TBitmapRegion* r : regions)
        {
            auto* region = static_cast<TContiguousRegion*>(r);
            const TSRect& b = region->GetBounds();
            const TSPoint from{b.left + 1, b.top}, to{b.left + 1, b.bottom - 1};
            auto* line = new TArticulatedLinePrimitive(region, TArticulatedLinePrimitive::kVerticalTrace);
            line->GetOrigin() = TArticulate(from, from.x, from.y, 0);
            line->AddArticulate(TArticulate(to, to.x, to.y, 0));
            line->SetEnds(from, to, nullptr);
            region->FreeLinePrimitives();
            region->GetLinePrimitives().push_back(line);
        }
        ASSERT_TRUE(dispatcher->JoinRegions(regions));
        ASSERT_EQ(regions.size(), c.regions);
        if (!c.joined) continue;
        // The survivor holds both pieces' ink under its label, the gap painted over between them.
        const TSRect& b = regions[0]->GetBounds();
        EXPECT_EQ(b.Height(), 80 + c.gap);
        const uint16_t label = regions[0]->GetLabel();
        for (int32_t y : {b.top, b.top + 40, b.bottom - 1})
            EXPECT_EQ(uint16_t(map->ReadPixel(31, y)), label) << y;
    }
}
