// Real input through the facade with test stages: every region of a scanned page becomes one record
// whose rectangle is its ImageMagick component; on a drawn bar the records the caller's check
// refuses are withdrawn and the others kept; every getter still answers after the clear.
#include "EngineFixture.h"
#include "ScannedPage.h"
#include "StrokeRasteriser.h"

#include "engine/ConstructKinds.h"
#include "engine/EngineFacade.h"
#include "engine/ObjectAccumulator.h"
#include "engine/ParseDispatcher.h"
#include "reading/task/StaveRecord.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Box = std::tuple<int32_t, int32_t, int32_t, int32_t>;  // x, y, w, h
using scanned::ImageMagick;

// Makes a stave from its top line and the gap s between lines. Five lines have four gaps between
// them, so top 40 with a gap of 16 gives bottom 104.
TStaveRecord FacadeStave(int16_t top, int16_t s, int16_t right)
{
    TStaveRecord r;
    r.left = 0, r.right = right, r.top = top, r.bottom = int16_t(top + 4 * s), r.thickness = 2;
    return r;
}

// A rest stage: one rest on staff 0 for every region not settled yet.
bool OneRestPerRegion(TParseDispatcher& d, TParseStage, uint32_t)
{
    for (TBitmapRegion* r : d.GetRegionMap()->GetRegions())
    {
        auto* region = static_cast<TContiguousRegion*>(r);
        if (region->IsSettled()) continue;
        TRestConstruct* rest = d.GetConstructs().rests.Add(r, nullptr);
        // Returning false reports the stage as failed when the store gives no rest.
        if (!rest) return false;
        rest->durationCode = 4;
        rest->SetStaffId(0);
        region->GetConstructInfos().push_back(rest);
    }
    return true;
}

// Base for the facade tests. The stage hooks and the engine are global, so each test starts with
// its own stages only and leaves neither behind for the next one.
class FacadeResultsTest : public HandwritingEngineTest
{
protected:
    // The records are the test stages' alone, whichever stages the program has.
    void SetUp() override
    {
        HandwritingEngineTest::SetUp();
        ParseStageHooks().onlyTheseStages = true;
    }
    void TearDown() override
    {
        // Puts the hooks back to their defaults, or later tests would run with this test's stages.
        ParseStageHooks() = TParseStageHooks();
        // Runs after every test, including those that have already freed the engine or were
        // skipped before creating it, so it must cope with having nothing to free.
        HNPFree();
        HandwritingEngineTest::TearDown();
    }
};

constexpr int32_t kWidth = 300, kHeight = 160, kGap = 16;

// A seeded bar of pen strokes through the facade, prepared on one stave.
void SetUpDrawnBar(uint64_t seed)
{
    // The engine must have been created before this. A failed ASSERT here leaves this helper only,
    // and the calling test goes on to its next statement.
    THNPParameterBlock block;
    block.options = kHNPInkInput;
    ASSERT_TRUE(HNPSetup(nullptr, nullptr, kWidth, kHeight, block));
    strokes::Jitter j(seed);
    auto at = [&](double x) { return x + j.Next(3); };
    const std::vector<strokes::Symbol> bar = {
        strokes::Sharp(at(30), at(70), kGap, j),        strokes::QuarterNote(at(75), at(60), kGap, j),
        strokes::Flat(at(125), at(55), kGap, j),        strokes::QuarterNote(at(170), at(75), kGap, j),
        strokes::QuarterNote(at(215), at(50), kGap, j), strokes::BarLine(at(265), 20, 140, j)};
    // Counts strokes across the whole bar, not per symbol, so a symbol made of several paths takes
    // several consecutive indices.
    int32_t index = 0;
    for (const strokes::Symbol& symbol : bar)
        for (const auto& path : symbol.paths)
        {
            strokes::Stroke s = strokes::Rasterise(path, 1.2, kHeight + 1, index++);
            s.record.mask = s.mask.data();
            HNPAddStroke(s.record);
        }
    const TStaveRecord stave = FacadeStave(40, kGap, kWidth);
    ASSERT_TRUE(HNPPrepareParse(&stave, nullptr, 1));
}

// Globals because the check is a plain function with no argument for the caller's own data. They
// must be cleared before each run, or the alternation and the label lists carry over from the run
// before.
std::vector<int32_t> gKept, gRefused;
int32_t gShown = 0;

// The caller's check: returns 1 to keep a record and 0 to have it withdrawn. It keeps the first,
// third, fifth and so on, so five records end as three kept and two refused.
int32_t RefuseEverySecond(int32_t code, const void* record, const void* same)
{
    EXPECT_EQ(code, 5);
    EXPECT_EQ(record, same);
    const auto* rest = static_cast<const THNPRest*>(record);
    const bool keep = (gShown++ % 2) == 0;
    (keep ? gKept : gRefused).push_back(int32_t(rest->label));
    return keep ? 1 : 0;
}

}  // namespace

class ScannedPageRecords : public FacadeResultsTest, public ::testing::WithParamInterface<const char*>
{
};

// Runs a scanned page through create, setup, prepare and run, then compares the rest records'
// rectangles with the components ImageMagick finds in the same picture, an independent measure of
// the labelling.
TEST_P(ScannedPageRecords, RegionsGiveRecordsOverTheirComponents)
{
    const std::string name = GetParam(), path = scanned::kPages + name + ".png";
    const std::string tool = ImageMagick();
    // Without the tool there is nothing to compare with. Under CI that counts as a failure, so the
    // check cannot drop out unnoticed; elsewhere the test is skipped.
    if (tool.empty())
    {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << "ImageMagick (convert or magick) is needed under CI";
        GTEST_SKIP() << "ImageMagick (convert or magick) is not installed: records not compared";
    }
    const scanned::PageRows page = scanned::ReadPage(path);
    ASSERT_GT(page.width, 0) << path;
    const int32_t s = scanned::StaveSizeOf(name);
    ASSERT_GT(s, 0);
    ParseStageHooks().stages[kStageRests] = OneRestPerRegion;
    ASSERT_TRUE(HNPCreate());
    ASSERT_TRUE(HNPSetup(page.bytes.data(), nullptr, page.width, page.height, THNPParameterBlock()));
    auto shapes = std::make_unique<TStaffLineShapes>();
    // Level, straight staff lines: every sample of line l is l * s, so with s = 20 the third line
    // is 40 all the way along.
    for (int l = 0; l < kStaffShapeLines; ++l)
        for (int k = 0; k < kStaffShapeSamples; ++k) shapes->lines[l][k] = int16_t(l * s);
    // One stave at half the page height is enough, because the rest stage puts every region on
    // staff 0 wherever it lies.
    const TStaveRecord stave = FacadeStave(int16_t(page.height / 2), int16_t(s), int16_t(page.width - 1));
    ASSERT_TRUE(HNPPrepareParse(&stave, shapes.get(), 1));
    ASSERT_TRUE(HNPRunParse(nullptr, nullptr, nullptr, nullptr));

    THNPSymbolCounts counts;
    ASSERT_TRUE(HNPGetSymbolCounts(0, &counts));
    const size_t regions = gHNPEngine->regionMap->GetRegions().size();
    ASSERT_GT(regions, 0u);
    // Index 4 counts the rests. One per region shows that no region was left out or given two.
    EXPECT_EQ(size_t(counts.counts[4]), regions);
    std::vector<Box> ours;
    for (int16_t n = 0; n < counts.counts[4]; ++n)
    {
        THNPRest rest;
        ASSERT_TRUE(HNPGetResult(kHNPRests, 0, n, &rest));
        // Output rows are page rows: (top row, left, bottom row, right), bottom and right one past.
        ours.emplace_back(rest.rect[1], rest.rect[0], rest.rect[3] - rest.rect[1], rest.rect[2] - rest.rect[0]);
        // A scanned page has no pen strokes, hence -1 here, where pen input gives a stroke index.
        EXPECT_EQ(rest.episode, -1);
        // The stage sets no confidence, so 50 is what a rest carries when nothing has judged it.
        EXPECT_EQ(rest.confidence, 50);
    }
    // Labelling keeps the components of at least a quarter stave in width or height as regions.
    std::vector<Box> theirs;
    // Taken from the engine after the parse was prepared, so that the ImageMagick list is cut at
    // the size in force for this page's stave.
    const int32_t quarter = HandwritingEngine.metrics.quarterStave;
    for (const auto& [x, y, w, h, pixels] : scanned::ImageMagickComponents(tool, path))
        if (w >= quarter || h >= quarter) theirs.emplace_back(x, y, w, h);
    // The two lists come in different orders. Sorting makes them comparable while still counting
    // duplicates, which a set would hide.
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(ours, theirs);
    std::cout << name << ": " << regions << " regions, " << ours.size() << " rest records, " << theirs.size()
              << " ImageMagick components of a quarter stave or more\n";
}

INSTANTIATE_TEST_SUITE_P(Pages, ScannedPageRecords, ::testing::Values("single-300", "heads-300"),
                         [](const auto& info) {
                             std::string name = info.param;
                             // GoogleTest does not accept a hyphen in a parameter name, so
                             // "single-300" becomes "single300".
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// Refused records must disappear from both the counts and the results, while the kept ones stay
// readable under consecutive numbers from 0.
TEST_F(FacadeResultsTest, RecordsTheCallerRefusesAreWithdrawn)
{
    for (uint64_t seed = 1; seed <= 4; ++seed)
    {
        SCOPED_TRACE(seed);
        HandwritingEngine.Reset();
        // Starting from 0 shown, the first record of each seed is kept.
        gKept.clear(), gRefused.clear(), gShown = 0;
        ParseStageHooks().stages[kStageRests] = OneRestPerRegion;
        ASSERT_TRUE(HNPCreate());
        SetUpDrawnBar(seed);
        ASSERT_TRUE(HNPRunParse(nullptr, nullptr, nullptr, RefuseEverySecond));
        const size_t regions = gHNPEngine->regionMap->GetRegions().size();
        // With two or more regions at least one record is kept and at least one refused, so both
        // outcomes are tested.
        ASSERT_GE(regions, 2u);
        EXPECT_EQ(size_t(gShown), regions);  // each region's rest shown once
        THNPSymbolCounts counts;
        ASSERT_TRUE(HNPGetSymbolCounts(0, &counts));
        ASSERT_EQ(size_t(counts.counts[4]), gKept.size());
        std::set<int32_t> read;
        for (int16_t n = 0; n < counts.counts[4]; ++n)
        {
            THNPRest rest;
            ASSERT_TRUE(HNPGetResult(kHNPRests, 0, n, &rest));
            read.insert(rest.label);
            EXPECT_GE(rest.episode, 0);  // pen input: the stroke's index
            EXPECT_EQ(rest.minusOne, -1);
        }
        EXPECT_EQ(read, std::set<int32_t>(gKept.begin(), gKept.end()));
        // Holds only because each region has its own label; a label shared by a kept and a refused
        // rest would fail here.
        for (int32_t label : gRefused) EXPECT_EQ(read.count(label), 0u);
        std::cout << "seed " << seed << ": " << regions << " regions, " << gKept.size() << " kept, " << gRefused.size()
                  << " refused\n";
        // The next seed creates a new engine, so this one is freed inside the loop and not left to
        // TearDown.
        HNPFree();
    }
}

TEST_F(FacadeResultsTest, EveryGetterAnswersAfterTheClear)
{
    // Region by region: a rest, a stem with its head, an arc with a triplet.
    ParseStageHooks().stages[kStageRests] = [](TParseDispatcher& d, TParseStage, uint32_t) {
        // Counts the regions given a construct, not those visited: settled ones are passed over
        // without upsetting the cycle of three.
        int i = 0;
        for (TBitmapRegion* r : d.GetRegionMap()->GetRegions())
        {
            auto* region = static_cast<TContiguousRegion*>(r);
            if (region->IsSettled()) continue;
            TConstructStore& store = d.GetConstructs();
            TConstruct* made = nullptr;
            if (i % 3 == 0)
            {
                auto* rest = store.rests.Add(r, nullptr);
                rest->durationCode = 8;
                made = rest;
            }
            else if (i % 3 == 1)
            {
                auto* stem = store.stems.Add(r, nullptr);
                // front() needs a non-empty list, so every region that falls to this branch must
                // have at least one line primitive.
                stem->SetPrimitive(region->GetLinePrimitives().front());
                auto* head = store.heads.Add(r, stem);
                head->staffPosition = 3;
                // The head is tied to its stem in both directions, and the stem alone goes into
                // the region's construct list below.
                stem->heads.push_back(head);
                made = stem;
            }
            else
            {
                auto* arc = store.arcs.Add(r, nullptr);
                // This code is what gives the arc a tuplet record as well; the test later expects
                // as many tuplets as arcs.
                arc->tupletCode = 256;
                arc->start = arc->middle = arc->end = r->GetCentre();
                made = arc;
            }
            made->SetStaffId(0);
            region->GetConstructInfos().push_back(made);
            ++i;
        }
        return true;
    };
    ASSERT_TRUE(HNPCreate());
    SetUpDrawnBar(3);
    ASSERT_TRUE(HNPRunParse(nullptr, nullptr, nullptr, nullptr));
    // Reads every record of all nine kinds on staff 0 as raw bytes, so that the answers before and
    // after the clear can be compared whole.
    auto readAll = [] {
        std::vector<std::vector<uint8_t>> blocks;
        THNPSymbolCounts counts;
        EXPECT_TRUE(HNPGetSymbolCounts(0, &counts));
        // One buffer serves every kind, so no record may be larger than THNPChord. A shorter
        // record leaves bytes of earlier ones behind it; both passes start from zeros and read in
        // the same order, so these leftovers match too.
        std::vector<uint8_t> buffer(sizeof(THNPChord));
        for (int32_t kind = 0; kind < 9; ++kind)
            for (int16_t n = 0; n <= counts.counts[kind]; ++n)
            {
                // The loop goes one past the last record, where the getter has to answer false.
                const bool there = HNPGetResult(kind, 0, n, buffer.data());
                EXPECT_EQ(there, n < counts.counts[kind]) << kind << " " << n;
                if (there) blocks.push_back(buffer);
            }
        return blocks;
    };
    const auto before = readAll();
    THNPSymbolCounts counts;
    HNPGetSymbolCounts(0, &counts);
    // Makes sure there are records to compare, since two empty lists would be equal as well.
    EXPECT_GT(counts.counts[4], 0);
    EXPECT_GT(counts.counts[5], 0);
    EXPECT_EQ(counts.counts[6], counts.counts[7]);  // every arc with its tuplet
    ASSERT_TRUE(HNPClear());
    // With the region map gone, the getters can no longer draw on it and must answer from what was
    // kept apart from it.
    EXPECT_EQ(gHNPEngine->regionMap, nullptr);
    EXPECT_EQ(readAll(), before);
}
