// Typeset finder pages through the facade as the reading task hands a scanned page over, their
// stave lines removed, every stage on: the time of a page's parse, and the share of the truth's
// clefs, key signatures, slurs and ties, and hairpins its records give right.
#include <benchmark/benchmark.h>

#include "PageKindsFacade.h"
#include "ScannedPage.h"

#include "engine/EngineFacade.h"
#include "engine/ParsePasses.h"
#include "reading/task/StaveRecord.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string kKindTruths = std::string(VT_FIXTURES_DIR) + "/reading/truth/";

// The options the reading task hands the engine with a page.
constexpr uint64_t kTaskOptions = 2046;

struct PreparedPage
{
    scanned::PageRows work;  // the page without its stave lines
    std::vector<TStaveRecord> staves;
    std::vector<TStaffLineShapes> shapes;
    pagekinds::Truth truth;
};

PreparedPage Prepare(const std::string& name)
{
    PreparedPage p;
    const scanned::PageRows page = scanned::ReadPage(scanned::kPages + name + ".png");
    TStaveRecord records[kStaveRecordSlots];
    int32_t count = 0;
    if (page.width == 0 || !scanned::FindStaves(page, records, count)) return p;
    p.work = scanned::WithoutStaveLines(page, records, count);
    p.staves.assign(records, records + count);
    const auto* shapes = reinterpret_cast<const TStaffLineShapes*>(&OutputPageData.lineShapes[0]);
    p.shapes.assign(shapes, shapes + count);
    p.truth = pagekinds::ReadTruth(kKindTruths + name + ".truth");
    return p;
}

void ReadKindsPage(benchmark::State& state, const char* name)
{
    static PreparedPage marks = Prepare("marks-300"), keys = Prepare("pianokeys-300");
    const PreparedPage& page = std::string(name) == "marks-300" ? marks : keys;
    if (page.work.width == 0)
    {
        state.SkipWithError("the page did not load or its staves were not found");
        return;
    }
    pagekinds::Records read;
    for (auto _ : state)
    {
        HNPCreate();
        THNPParameterBlock block;
        block.options = kTaskOptions;
        HNPSetup(page.work.bytes.data(), nullptr, page.work.width, page.work.height, block);
        HNPPrepareParse(page.staves.data(), page.shapes.data(), int32_t(page.staves.size()));
        HNPRunParse(nullptr, nullptr, nullptr, nullptr);
        read = pagekinds::CollectRecords(int32_t(page.staves.size()));
        HNPFree();
    }
    // Both pages' keys are of sharps (D major).
    const pagekinds::Shares s = pagekinds::Measure(page.truth, read, [](const pagekinds::Mark&) { return true; }, false);
    auto counter = [&](const char* kind, const pagekinds::Share& share) {
        if (share.all) state.counters[kind] = share.Percent();
    };
    counter("clefs %", s.clefs), counter("keys %", s.keys), counter("arcs %", s.arcs), counter("hairpins %", s.hairpins);
    state.counters["chords"] = double(read.chords.size());
    ParseStageHooks() = TParseStageHooks{};
}

void BM_FinderPageOfSlursTiesAndHairpinsThroughTheFacade(benchmark::State& state) { ReadKindsPage(state, "marks-300"); }
BENCHMARK(BM_FinderPageOfSlursTiesAndHairpinsThroughTheFacade)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FinderPageOfKeysAndChordsThroughTheFacade(benchmark::State& state) { ReadKindsPage(state, "pianokeys-300"); }
BENCHMARK(BM_FinderPageOfKeysAndChordsThroughTheFacade)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
